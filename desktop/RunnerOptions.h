#pragma once
// The runner's command line:
//   quellan --bundle DIR [--home DIR] [--seconds S | --frames N] [--screenshot FILE.png]
//           [--store URL] [--ca-file FILE.pem] [--event NAME@SECONDS ...] [--products FILE]
// NAME is resign-active, become-active, background, foreground, open-url=URL, press=N (a
// tap on button N, from 0, of the kit's alert on screen) or screenshot=FILE.png (a picture of
// the screen at that moment); SECONDS are counted from the start of the program, up to 1e9,
// and not after the end --seconds gives. --store points the kit's requests at another store for this run
// (https, scheme and host with an optional port); --ca-file trusts the certificates of a PEM
// file besides the system's. A frame of --frames is a frame the game
// draws, or, while it draws none (animation stopped), each 1/60 s of the clock.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/base/Result.h"

struct RunnerEvent {
    plat::AppEvent event = plat::AppEvent::OpenURL;
    std::string url;  // open-url only
    std::optional<unsigned> pressButton;  // press=N: the alert's button N, instead of `event`
    std::string screenshot;               // screenshot=FILE.png: a picture then, instead of `event`
    double seconds = 0;
};

struct RunnerOptions {
    std::string bundle;
    std::string home;                   // empty: the game's own folder under the user's data folder
    std::optional<double> seconds;      // run this long, then end
    std::optional<unsigned> frames;     // or until this many frames of the run loop went by
    std::string screenshot;             // PNG of the game view at exit
    std::vector<RunnerEvent> events;
    std::string products;               // the local store's product file; empty: no store
    std::string store;                  // the kit's store endpoint for this run; empty: the build's
    std::string caFile;                 // extra trusted certificates; empty: the system's only
    bool help = false;                  // --help or -h: print the usage, run nothing
};

// Parses the arguments after the program name; an error line for bad input (an option but
// --event given twice among it). "--help" or "-h" (before any bad argument) answers options
// with `help` set and nothing else checked.
plat::Result<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& args);

// The usage text.
const char* runnerUsage();
