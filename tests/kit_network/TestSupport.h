#pragma once
// Helpers of the kit network tests: a bounded waiter, a log sink that signals lines, and a
// loopback port nobody listens on.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Gate.h"
#include "platform/base/Log.h"

namespace qtest {

constexpr auto kWait = std::chrono::seconds(10);

// Collects values from other threads; waits for a count with a bounded time-out.
template <typename T>
class Collector {
public:
    void add(T v)
    {
        std::lock_guard<std::mutex> l(m_);
        items_.push_back(std::move(v));
        cv_.notify_all();
    }
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout = kWait)
    {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, timeout, [&] { return items_.size() >= n; });
    }
    std::vector<T> items() const
    {
        std::lock_guard<std::mutex> l(m_);
        return items_;
    }
    std::size_t size() const
    {
        std::lock_guard<std::mutex> l(m_);
        return items_.size();
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<T> items_;
};

// Captures log lines and lets a test wait until a given line was written.
class LogWatch {
public:
    LogWatch()
    {
        previous_ = plat::setLogSink([this](const plat::LogLine& line) { lines_.add(line.text); });
    }
    ~LogWatch() { plat::setLogSink(previous_); }
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout = kWait)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (std::size_t seen = 0;;) {
            auto all = lines_.items();
            for (; seen < all.size(); ++seen)
                if (all[seen] == text) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !lines_.waitFor(seen + 1, left)) return false;
        }
    }
    // Waits until `text` was written at least `n` times.
    bool waitForCount(const std::string& text, std::size_t n, std::chrono::milliseconds timeout = kWait)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto all = lines_.items();
            std::size_t found = 0;
            for (auto& l : all) found += (l == text);
            if (found >= n) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !lines_.waitFor(all.size() + 1, left)) return false;
        }
    }
    std::vector<std::string> lines() const { return lines_.items(); }
    bool contains(const std::string& text) const
    {
        for (auto& l : lines_.items())
            if (l == text) return true;
        return false;
    }
    std::size_t count(const std::string& text) const
    {
        std::size_t n = 0;
        for (auto& l : lines_.items()) n += (l == text);
        return n;
    }

private:
    Collector<std::string> lines_;
    plat::LogSink previous_;
};

// A loopback port that nobody listens on (bound once to pick it, then closed).
inline int unusedLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace qtest
