#pragma once
// The runner's command line:
//   quellan --bundle DIR [--home DIR] [--seconds S | --frames N] [--screenshot FILE.png]
//           [--event NAME@SECONDS ...] [--products FILE]
// NAME is resign-active, become-active, background, foreground or open-url=URL; SECONDS are
// counted from the start of the program, up to 1e9. A frame of --frames is a frame the game
// draws, or, while it draws none (animation stopped), each 1/60 s of the clock.
#include <optional>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Result.h"

struct RunnerEvent {
    plat::AppEvent event;
    std::string url;  // open-url only
    double seconds = 0;
};

struct RunnerOptions {
    std::string bundle;
    std::string home;                   // empty: a folder under the user's data folder
    std::optional<double> seconds;      // run this long, then exit 0
    std::optional<unsigned> frames;     // or until this many frames of the run loop went by
    std::string screenshot;             // PNG of the game view at exit
    std::vector<RunnerEvent> events;
    std::string products;               // the local store's product file; empty: no store
};

// Parses the arguments after the program name; an error line for bad input.
plat::Result<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& args);

// The usage text.
const char* runnerUsage();
