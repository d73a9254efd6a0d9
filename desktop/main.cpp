// quellan: runs the game on Linux as the phone would.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "Runner.h"

// The one engine application object of the process; its construction registers it as the
// engine's shared application.
static AppDelegate s_sharedApplication;

// Opens /dev/null on each of the standard descriptors the caller left closed (`>&-`), so that
// the first file the game opens does not become the standard output and take the log.
static void openClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so this one is the lowest free.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

int main(int argc, char* argv[])
{
    openClosedStandardDescriptors();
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
