/*
 * Builds an argument list and an environment, runs the program as a child under timeout(1), and
 * returns its exit status, both output streams and a failure text. Tool runs and Wine server calls
 * all go through runBounded, which collects output in temporary capture files and removes them
 * before returning. Wine runs share the prefix that childEnvironment sets, so startWineServer
 * belongs before them and stopWineServer after. A failed child is reported through the failure and
 * status fields, not by an exception.
 */
#include "ToolRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr uid_t kNobody = 65534;

// Seconds a run may take; the first Wine run of a fresh prefix is the slow one.
constexpr const char* kNativeTimeout = "60";
constexpr const char* kWineTimeout = "300";
// Seconds the Wine server may take to start or to end.
constexpr const char* kServerTimeout = "60";

std::string readWholeFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty text, so runBounded can read its captures
    // even after a failed start.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string withoutCarriageReturns(std::string text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a "\r" directly before "\n" is dropped: "a\r\nb\rc" becomes "a\nb\rc", and a "\r"
        // at the very end stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        result += text[i];
    }
    return result;
}

std::vector<std::string> childEnvironment(bool underWine)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item = *entry;
        // Inherited values are removed before the fixed ones are appended, since a duplicate name
        // would leave it open which value counts.
        if (underWine && (item.rfind("DISPLAY=", 0) == 0 || item.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                          item.rfind("WINEPREFIX=", 0) == 0 || item.rfind("WINEDEBUG=", 0) == 0 ||
                          item.rfind("WINEDLLOVERRIDES=", 0) == 0)) {
            continue;
        }
        env.push_back(item);
    }
    if (underWine) {
        env.push_back(std::string("WINEPREFIX=") + SORVIK_WINE_PREFIX);
        env.push_back("WINEDEBUG=-all");
        // An empty load order disables both libraries, which keeps Wine from offering to install
        // Mono and Gecko in a fresh prefix.
        env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    }
    return env;
}

// The result points into `items`, so those strings must outlive it and stay unchanged; exec finds
// the end by the closing null.
std::vector<char*> pointers(std::vector<std::string>& items)
{
    std::vector<char*> result;
    for (std::string& item : items) {
        result.push_back(item.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

std::string winePath()
{
    return SORVIK_WINE;
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

// Walks upwards from the path itself: "/a/b/c" checks "/a/b/c", "/a/b" and "/a", but not "/". One
// failed stat or missing search bit for others gives false.
bool reachableByOthers(const std::string& path)
{
    std::string folder = path;
    while (!folder.empty()) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
        const std::size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            break;
        }
        folder.resize(slash);
    }
    return true;
}

namespace {

// Runs `command` (the program first) as a child bounded by `seconds`, in `workingFolder`.
ToolRun runBounded(std::vector<std::string> command, const char* seconds, bool underWine,
                   const std::string& workingFolder, const ToolLimits& limits)
{
    ToolRun run;
    // At the bound timeout sends SIGTERM, and SIGKILL 10 seconds later if the program is still
    // there, so a 60-second run is cut by about 70.
    std::vector<std::string> argv = {"timeout", "-k", "10", seconds};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<std::string> env = childEnvironment(underWine);
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);

    // Output goes to files beside the working folder, never into it.
    char captureTemplate[] = "/tmp/sorvik-run-XXXXXX";
    const char* captureFolder = mkdtemp(captureTemplate);
    if (captureFolder == nullptr) {
        run.failure = std::string("mkdtemp: ") + std::strerror(errno);
        return run;
    }
    const std::string outPath = std::string(captureFolder) + "/out";
    const std::string errPath = std::string(captureFolder) + "/err";
    // The parent opens the files before the fork, so a child that becomes "nobody" can still write
    // to them despite mode 0600. With files instead of pipes, a background process that keeps its
    // output open cannot delay the return.
    const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);

    const pid_t child = (outFd < 0 || errFd < 0 || nullFd < 0) ? -1 : fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        if (chdir(workingFolder.c_str()) != 0) {
            _exit(126);
        }
        if (limits.fileSizeLimit > 0) {
            // Writing past the limit must fail with EFBIG, not kill the process.
            signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limit are equal, so an unprivileged child cannot raise it again. Limit
            // and ignored signal both survive exec and thus reach the tool through timeout.
            const rlimit limit{limits.fileSizeLimit, limits.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        if (limits.unprivileged) {
            // The user ID goes last: once it is given up, the process may no longer change its
            // groups.
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                _exit(126);
            }
        }
        // The copies made by dup2 do not carry O_CLOEXEC, so only descriptors 0, 1 and 2 stay open
        // across exec.
        dup2(nullFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
        _exit(127);
    }

    if (child < 0) {
        run.failure = std::string("cannot start the child: ") + std::strerror(errno);
    } else {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
            // These codes are read as timeout's own, so a tool that itself exits with 124 is also
            // reported as too slow.
            if (run.status == 124 || run.status == 137) {
                run.failure = "the run took too long";
            } else if (run.status == 126 || run.status == 127) {
                run.failure = "the child could not be set up or started";
            }
        } else {
            run.failure = "the child ended by signal " + std::to_string(WTERMSIG(status));
        }
    }
    for (const int fd : {outFd, errFd, nullFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    run.output = readWholeFile(outPath);
    run.errors = withoutCarriageReturns(readWholeFile(errPath));
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    rmdir(captureFolder);
    return run;
}

// Runs the Wine server program of the prefix with `arguments`.
ToolRun runWineServer(const std::vector<std::string>& arguments, const char* seconds)
{
    std::vector<std::string> command = {SORVIK_WINESERVER};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The root folder as working folder keeps a lasting server from holding a test's folder in
    // use.
    return runBounded(command, seconds, true, "/", {});
}

} // namespace

ToolRun runTool(const ToolBuild& build, const std::vector<std::string>& arguments,
                const std::string& workingFolder, const ToolLimits& limits)
{
    std::vector<std::string> command;
    if (build.underWine) {
        command.push_back(winePath());
    }
    command.push_back(build.program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runBounded(command, build.underWine ? kWineTimeout : kNativeTimeout, build.underWine,
                      workingFolder, limits);
}

std::string startWineServer()
{
    if (std::string(SORVIK_WINESERVER).empty()) {
        return "the Wine server program was not found";
    }
    // Whatever server the prefix still has (the one that made it, or one left by an earlier run
    // that ended abnormally) is ended first, so that the persistent one below is the one used.
    runWineServer({"-k"}, kServerTimeout);
    // "-k" only asks the server to end; "-w" waits until it has, so the new one does not meet the
    // old one shutting down.
    const ToolRun waited = runWineServer({"-w"}, kServerTimeout);
    if (!waited.failure.empty()) {
        return "the prefix's previous Wine server did not end: " + waited.failure;
    }
    // Started from here, so it has none of the limits a single run may carry.
    const ToolRun started = runWineServer({"-p"}, kServerTimeout);
    if (!started.failure.empty() || started.status != 0) {
        return "cannot start the Wine server (status " + std::to_string(started.status) + "): " +
               started.failure + started.errors;
    }
    return {};
}

void stopWineServer()
{
    // Both results are dropped, as the caller gets no report; the wait is still bounded by
    // kServerTimeout.
    runWineServer({"-k"}, kServerTimeout);
    runWineServer({"-w"}, kServerTimeout);
}
