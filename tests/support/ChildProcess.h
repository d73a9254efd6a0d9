#pragma once
// A program run as a child process for tests that talk to it while it runs: its standard output
// and error are collected line by line as they come, the test waits for a line, sends signals
// and waits for the end. Every wait is bounded; the destructor ends a child still running
// (SIGTERM, then SIGKILL when it does not go) and reaps it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qtest {

class ChildProcess {
public:
    // Starts `program` with `args` (without the program's name).
    ChildProcess(const std::string& program, const std::vector<std::string>& args)
    {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("no pipe for " + program);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start " + program);
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
        reader_ = std::thread([this] { readLines(); });
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int sig)
    {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    // Sends `sig` from a short-lived process of its own, as another sender would (a second job,
    // a user at a terminal): the child tells one sender's two signals from two senders'.
    void signalFromAnotherProcess(int sig)
    {
        if (pid_ <= 0) return;
        const pid_t target = pid_;
        const pid_t sender = ::fork();
        if (sender == 0) ::_exit(::kill(target, sig) == 0 ? 0 : 1);
        if (sender > 0) ::waitpid(sender, nullptr, 0);
    }

    // Waits (bounded) until the child has taken `sig` sent to it: the signal no longer waits
    // in the process's pending set (/proc/PID/status "ShdPnd"). True when it was taken.
    bool waitSignalTaken(int sig, std::chrono::seconds bound = std::chrono::seconds(10)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        const unsigned long long bit = 1ull << (sig - 1);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            if (!status) return false;  // the child is gone
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("ShdPnd:", 0) == 0 && !(std::stoull(line.substr(7), nullptr, 16) & bit)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the child's state, polled
        }
        return false;
    }

    // The lines so far.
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

    // Waits (bounded) for a line that `match` accepts, or the end of the output; its text in
    // `found`.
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

    // Waits (bounded, then SIGKILL) for the child to end; its exit code, -1 when it did not
    // exit by itself (killed, or by a signal).
    int wait(std::chrono::seconds bound)
    {
        if (pid_ <= 0) return status_;
        bool ended;  // its output closes when it ends
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ended = cv_.wait_for(lock, bound, [&] { return ended_; });
        }
        if (!ended) ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        pid_ = -1;
        if (reader_.joinable()) reader_.join();
        status_ = ended && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status_;
    }

    // Ends the child: SIGTERM and a bounded wait, SIGKILL when it did not go.
    void stop()
    {
        signal(SIGTERM);
        wait(std::chrono::seconds(10));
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
    int status_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

}  // namespace qtest
