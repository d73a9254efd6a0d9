// quellan: runs the game on Linux as the phone would.
#include <cstdio>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "Runner.h"

// The one engine application object of the process; its construction registers it as the
// engine's shared application.
static AppDelegate s_sharedApplication;

int main(int argc, char* argv[])
{
    auto options = parseRunnerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "quellan: %s\n(quellan --help tells the options)\n", options.error().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(runnerUsage(), stdout);
        return 0;
    }
    return runQuellan(*options, argc, argv);
}
