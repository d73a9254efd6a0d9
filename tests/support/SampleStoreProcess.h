#pragma once
// The sample store as a child process on a free loopback port, for tests that talk to it as
// the runner does. It starts with the build's certificate and a copy of the answers the test
// writes; its log lines are collected as they come. Every wait is bounded; the destructor
// ends the process (SIGTERM, then SIGKILL when it does not go) and reaps it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qtest {

class SampleStoreProcess {
public:
    // `program`: the sample_store executable; `storeDir`: the build's store folder (with the
    // certificate, its key and files/); `answersFile`: the answers the store reads.
    SampleStoreProcess(const std::string& program, const std::string& storeDir, const std::string& answersFile)
    {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("no pipe for the sample store");
        const std::string cert = storeDir + "/store-cert.pem", key = storeDir + "/store-key.pem",
                          files = storeDir + "/files";
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start the sample store");
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(program.c_str(), program.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), "--answers",
                    answersFile.c_str(), "--files", files.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
        reader_ = std::thread([this] { readLines(); });
        const std::string marker = "sample store: listening on ";
        std::string line;
        if (!waitForLine([&](const std::string& l) { return l.rfind(marker, 0) == 0; }, &line)) {
            stop();
            throw std::runtime_error("the sample store did not start: " + joinedLog());
        }
        base_ = line.substr(marker.size());
    }
    ~SampleStoreProcess() { stop(); }
    SampleStoreProcess(const SampleStoreProcess&) = delete;
    SampleStoreProcess& operator=(const SampleStoreProcess&) = delete;

    // "https://127.0.0.1:PORT".
    const std::string& base() const { return base_; }

    std::vector<std::string> log() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::string joinedLog() const
    {
        std::string all;
        for (const std::string& l : log()) all += l + "\n";
        return all;
    }

    // Waits (bounded) for a log line that `match` accepts; its text in `found`.
    template <typename Match>
    bool waitForLine(Match match, std::string* found = nullptr, std::chrono::seconds bound = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto search = [&] {
            for (const std::string& l : lines_) {
                if (!match(l)) continue;
                if (found) *found = l;
                return true;
            }
            return false;
        };
        cv_.wait_for(lock, bound, [&] { return search() || ended_; });
        return search();
    }

    // Ends the store: SIGTERM, a bounded wait for its output to close, SIGKILL if it did not.
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            bool ended;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ended = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
            }
            if (!ended) ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    void readLines()
    {
        std::string partial;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    partial += buffer[i];
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(partial);
                partial.clear();
                cv_.notify_all();
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!partial.empty()) lines_.push_back(partial);
        ended_ = true;
        cv_.notify_all();
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool ended_ = false;
    std::string base_;
};

}  // namespace qtest
