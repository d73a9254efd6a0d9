#pragma once
// Runs an httplib server (plain or TLS) on 127.0.0.1 and a free port, on a thread of its own.
//
// httplib's Server::stop() only acts on a server whose accept loop already runs: a stop() that
// comes before the listening thread has entered the loop is lost, and the thread then accepts
// for ever. start() therefore returns only once the loop runs, and stop() waits for that as
// well before it stops the server, so a test that ends at once cannot leave the thread behind.
// Every wait is bounded.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace quellan_test {

class LoopbackListener {
public:
    // How long the listening thread may take to enter its accept loop.
    static constexpr std::chrono::seconds kStartWait{30};

    explicit LoopbackListener(httplib::Server& server) : server_(server) {}
    ~LoopbackListener() { stop(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Binds a free loopback port and starts the accept loop. True once the loop runs; false when
    // no port could be bound or the loop ended or did not start in time.
    bool start()
    {
        if (thread_.joinable()) return server_.is_running();
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            port_ = 0;
            return false;
        }
        ended_ = false;
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            ended_ = true;
        });
        return waitForLoop() && !ended_;
    }

    // Stops the server and joins its thread; does nothing when it was not started.
    void stop()
    {
        if (!thread_.joinable()) return;
        if (!waitForLoop()) {
            // Neither running nor ended: stopping now would be lost and joining would hang.
            std::fprintf(stderr, "loopback server on port %d never entered its accept loop\n", port_);
            std::abort();
        }
        server_.stop();
        thread_.join();
    }

    bool running() const { return server_.is_running(); }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }

private:
    // Waits (bounded) until the accept loop runs or the listening thread has ended.
    bool waitForLoop() const
    {
        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        while (!server_.is_running() && !ended_) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    httplib::Server& server_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    int port_ = 0;
};

}  // namespace quellan_test
