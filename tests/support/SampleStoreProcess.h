#pragma once
// The sample store as a child process on a free loopback port, for tests that talk to it as
// the runner does. It starts with the build's certificate and a copy of the answers the test
// writes; its log lines are collected as they come. Every wait is bounded; the destructor
// ends the process (SIGTERM, then SIGKILL when it does not go) and reaps it.
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace qtest {

class SampleStoreProcess {
public:
    // `program`: the sample_store executable; `storeDir`: the build's store folder (with the
    // certificate, its key and files/); `answersFile`: the answers the store reads.
    SampleStoreProcess(const std::string& program, const std::string& storeDir, const std::string& answersFile)
        : process_(program, {"--cert", storeDir + "/store-cert.pem", "--key", storeDir + "/store-key.pem", "--answers",
                             answersFile, "--files", storeDir + "/files"})
    {
        const std::string marker = "sample store: listening on ";
        std::string line;
        if (!waitForLine([&](const std::string& l) { return l.rfind(marker, 0) == 0; }, &line)) {
            stop();
            throw std::runtime_error("the sample store did not start: " + joinedLog());
        }
        base_ = line.substr(marker.size());
    }

    // "https://127.0.0.1:PORT".
    const std::string& base() const { return base_; }

    std::vector<std::string> log() const { return process_.log(); }
    std::string joinedLog() const { return process_.joinedLog(); }

    // Waits (bounded) for a log line that `match` accepts; its text in `found`.
    template <typename Match>
    bool waitForLine(Match match, std::string* found = nullptr, std::chrono::seconds bound = std::chrono::seconds(30))
    {
        return process_.waitForLine(match, found, bound);
    }

    // Ends the store: SIGTERM, a bounded wait for its output to close, SIGKILL if it did not.
    void stop() { process_.stop(); }

private:
    ChildProcess process_;
    std::string base_;
};

}  // namespace qtest
