#pragma once
// The tests' HTTP server: cpp-httplib on 127.0.0.1 and a free port, on a thread of its own,
// until stopped or destroyed. Add routes through server() before start().
//
// httplib's Server::stop() only acts on a server whose accept loop already runs: a stop() that
// comes before the listening thread has entered the loop is lost, and the thread then accepts
// for ever. start() therefore returns only once the loop runs, and stop() waits for that as
// well before it stops the server, so a test that ends at once cannot leave the thread behind.
// Every wait is bounded. One request per connection: the server never holds a client's idle
// connection open, so stopping it does not wait for a keep-alive time-out.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace qtest {

class LoopbackServer {
public:
    // How long the listening thread may take to enter its accept loop.
    static constexpr std::chrono::seconds kStartWait{30};

    LoopbackServer() : server_(std::make_unique<httplib::Server>()) { server_->set_keep_alive_max_count(1); }
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    // A TLS server with this certificate and key (the caller keeps them alive); https addresses.
    LoopbackServer(X509* cert, EVP_PKEY* key) : server_(std::make_unique<httplib::SSLServer>(cert, key)), tls_(true)
    {
        server_->set_keep_alive_max_count(1);
    }
#endif
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }

    // Binds a free loopback port and starts the accept loop; throws when it does not run.
    void start()
    {
        if (thread_.joinable()) return;
        if (!server_->is_valid()) throw std::runtime_error("the loopback server cannot be made");
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            port_ = 0;
            throw std::runtime_error("the loopback server found no free port");
        }
        ended_ = false;
        thread_ = std::thread([this] {
            server_->listen_after_bind();
            ended_ = true;
        });
        if (!waitForLoop() || ended_) throw std::runtime_error("the loopback server did not start");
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
        server_->stop();
        thread_.join();
    }

    bool running() const { return server_->is_running(); }
    int port() const { return port_; }
    std::string base() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }

private:
    // Waits (bounded) until the accept loop runs or the listening thread has ended.
    bool waitForLoop() const
    {
        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        while (!server_->is_running() && !ended_) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    int port_ = 0;
};

}  // namespace qtest
