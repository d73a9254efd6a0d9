#pragma once
// How the kit's service puts a message in front of the player: one alert with a title, an
// optional message and a row of buttons. Pressing a button runs the handler with the button's
// index (0 for the first title) and takes the alert away; the service never dismisses an
// alert itself. An alert asked for while another is coming in or leaving waits for it; one
// asked for while another rests on screen takes its place, and the other comes back once the
// newer ones are gone (ZKStaticPellAlertView keeps the queue). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZKStaticPellAlertView;

struct ZKAlertRequest {
    std::optional<std::string> title;
    // Markup (text from the server is welcome: unknown or broken tags show as plain text).
    // Absent: the title band and the buttons only.
    std::optional<std::string> message;
    std::vector<std::string> buttonTitles;
    // 1: the message in the grey, left-aligned content style; 0: the message as given.
    long msgAlignStyle = 0;
    // Runs once, with the pressed button's index, before the alert leaves. Optional.
    std::function<void(long index)> handler;
};

// Creates the alert (initWithTitle:andMessage:), sets its message alignment style, adds the
// buttons with one index handler (addButtonWithTitles:handler:) and shows it. Returns the
// alert, which the queue keeps until a button dismissed it (tests press its buttons).
std::shared_ptr<ZKStaticPellAlertView> ZKShowAlert(ZKAlertRequest request);
