#pragma once
// Runs one build of the tool as a child process, bounded in time, and collects its exit status
// and error output. Windows builds run under Wine with a prefix inside the build folder.

#include <cstdint>
#include <string>
#include <vector>

struct ToolBuild
{
    std::string name;      // shown in test names
    std::string program;   // the executable (a .exe for the Windows builds); empty: not built
    bool underWine = false;
    std::int32_t key[3] = {};
};

struct ToolLimits
{
    // Largest file the child may write, in bytes (RLIMIT_FSIZE, which binds root too); 0: none.
    std::uint64_t fileSizeLimit = 0;
    // Run as the unprivileged user "nobody" (only possible when the test runs as root).
    bool unprivileged = false;
};

struct ToolRun
{
    int status = -1;       // exit status; -1 when the child did not exit normally
    std::string errors;    // error output, "\r\n" turned into "\n"
    std::string output;    // standard output
    std::string failure;   // set when the child could not be run or ran out of time
};

// The path of Wine, or empty when Wine is not installed.
std::string winePath();

// Runs `build` with `arguments` in the folder `workingFolder`.
ToolRun runTool(const ToolBuild& build, const std::vector<std::string>& arguments,
                const std::string& workingFolder, const ToolLimits& limits = {});

// Wine's server ends itself shortly after what it takes for the last client, and a run that
// starts meanwhile races its shutdown: the run is killed (status 1, no message), crashes, or
// waits for the old server and starts a new one, which then carries that run's limits (a
// RLIMIT_FSIZE of 4 KiB makes it crash). The Windows rows therefore share one persistent server
// that the test program starts before them and ends after them.
// startWineServer returns an empty text on success, else what went wrong.
std::string startWineServer();
void stopWineServer();

// True when this process runs as root.
bool runningAsRoot();

// True when the user "nobody" can reach `path` (every folder above it searchable by others).
bool reachableByOthers(const std::string& path);
