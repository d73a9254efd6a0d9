#pragma once
// Runs a shell command line, bounded by timeout(1), and collects its output lines and exit code.
// A command that outlives its bound gets SIGTERM, and SIGKILL 10 s later when it ignores that.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qtest {

struct CommandRun {
    int status = -1;  // the exit code; -1 when it did not exit normally (124 or 137: cut at the bound)
    std::vector<std::string> lines;

    bool has(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
    std::string all() const
    {
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
};

inline CommandRun runCommand(const std::string& command, int limitSeconds = 60)
{
    CommandRun run;
    FILE* pipe = ::popen(("timeout -k 10 " + std::to_string(limitSeconds) + " " + command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            run.lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) run.lines.push_back(line);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A word for the shell, in single quotes.
inline std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace qtest
