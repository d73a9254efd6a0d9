#pragma once
// The download tests' loopback server: serves one body under "/file" with Range and If-Range
// support, and misbehaves on request: cut the body, stall, ignore Range, answer 416 to
// ranged requests, answer a fixed status, omit Content-Length, redirect elsewhere. It records
// every request it saw and how many body bytes it sent for each.
#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"

class LoopbackFileServer {
public:
    struct Plan {
        int status = 0;              // non-zero: answer every request with this status
        int cutTimes = 0;            // the next cutTimes replies stop at cutAt of the body
        double cutAt = 0.4;
        int stallTimes = 0;          // the next stallTimes replies stop at stallAt and wait
        double stallAt = 0.5;
        bool ignoreRange = false;    // always answer 200 with the whole body
        bool answer416ToRange = false;
        bool noContentLength = false;
        bool noContentRange = false;  // a 206 without its Content-Range header
        std::string etag = "\"v1\"";  // empty: no ETag header
        std::string body;              // non-empty: served in place of the constructor's body
        std::string redirectTo;      // "/redirect" answers 302 to this
    };
    struct Seen {
        std::string path;
        std::string range;     // Range header as sent, empty when none
        std::string ifRange;   // If-Range header as sent
        int status = 0;
        std::int64_t start = 0;  // first body offset sent
        std::int64_t sent = 0;   // body bytes written
    };

    explicit LoopbackFileServer(std::string body) : body_(std::move(body)) {
        httplib::Server& server = server_.server();
        server.Get("/file", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        server.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
            record(req, 302);
            std::lock_guard<std::mutex> lock(mutex_);
            res.status = 302;
            res.set_header("Location", plan_.redirectTo);
        });
        server_.start();
    }

    ~LoopbackFileServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
        server_.stop();
    }

    std::string url(const std::string& path = "/file") const {
        return server_.url(path);
    }
    void setPlan(const Plan& p) {
        std::lock_guard<std::mutex> lock(mutex_);
        plan_ = p;
    }
    Plan plan() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return plan_;
    }
    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // Lets stalled replies end (they close their connection).
    void releaseStalls() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::size_t record(const httplib::Request& req, int status) {
        std::lock_guard<std::mutex> lock(mutex_);
        Seen s;
        s.path = req.path;
        s.range = req.get_header_value("Range");
        s.ifRange = req.get_header_value("If-Range");
        s.status = status;
        seen_.push_back(s);
        return seen_.size() - 1;
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        Plan p;
        bool cut = false, stall = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            p = plan_;
            if (plan_.status == 0) {
                if (plan_.cutTimes > 0) { --plan_.cutTimes; cut = true; }
                else if (plan_.stallTimes > 0) { --plan_.stallTimes; stall = true; }
            }
        }
        auto content = std::make_shared<const std::string>(p.body.empty() ? body_ : p.body);
        const std::int64_t size = static_cast<std::int64_t>(content->size());
        if (p.status != 0) {
            record(req, p.status);
            res.status = p.status;
            res.set_content("error page", "text/plain");
            return;
        }
        std::int64_t start = 0;
        bool ranged = false;
        std::string range = req.get_header_value("Range");
        if (!range.empty() && !p.ignoreRange && range.rfind("bytes=", 0) == 0 && range.back() == '-') {
            std::string ifRange = req.get_header_value("If-Range");
            if (ifRange.empty() || ifRange == p.etag) {
                ranged = true;
                start = std::stoll(range.substr(6, range.size() - 7));
            }
        }
        if (ranged && (p.answer416ToRange || start >= size)) {
            record(req, 416);
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        const int status = ranged ? 206 : 200;
        const std::size_t index = record(req, status);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_[index].start = start;
        }
        res.status = status;
        if (!p.etag.empty()) res.set_header("ETag", p.etag);
        if (!p.noContentLength) res.set_header("Content-Length", std::to_string(size - start));
        if (ranged && !p.noContentRange)
            res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" +
                                                std::to_string(size));
        std::int64_t stopAt = size;
        if (cut) stopAt = static_cast<std::int64_t>(static_cast<double>(size) * p.cutAt);
        if (stall) stopAt = static_cast<std::int64_t>(static_cast<double>(size) * p.stallAt);
        stopAt = std::max(stopAt, start);
        auto provider = [this, content, start, stopAt, size, index, cut, stall](std::size_t, httplib::DataSink& sink) {
            std::int64_t pos = start;
            while (pos < stopAt) {
                std::int64_t n = std::min<std::int64_t>(64 * 1024, stopAt - pos);
                if (!sink.write(content->data() + pos, static_cast<std::size_t>(n))) return false;
                pos += n;
                std::lock_guard<std::mutex> lock(mutex_);
                seen_[index].sent += n;
            }
            if (stall) {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return released_; });
                return false;
            }
            if (cut && stopAt < size) return false;
            sink.done();
            return true;
        };
        // Without a length the body goes chunked, so its size is unknown until the end.
        if (p.noContentLength) res.set_chunked_content_provider("application/octet-stream", provider);
        else res.set_content_provider("application/octet-stream", provider);
    }

    std::string body_;
    qtest::LoopbackServer server_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    Plan plan_;
    std::vector<Seen> seen_;
};
