#pragma once
// The loopback server standing in for the store: "/i" answers every request packet with the
// packet the test set for its command, else with the one set for all, and "/files/<name>"
// serves the bodies the test registered (with Range). A body can be made to stop part-way and
// wait until the test releases it. Every request is recorded.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "LoopbackServer.h"

namespace qtest {

// Packet pieces written by hand, independent of the kit's writer (the store's packet library,
// StorePackets.h, writes whole replies).
inline std::string le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
inline std::string le32(std::uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)}; }
inline std::string text(const std::string& s) { return s + std::string(1, '\0'); }
// A reply packet: the length field over the whole packet, then the parts.
inline std::string reply(std::initializer_list<std::string> parts) {
    std::string body;
    for (const auto& p : parts) body += p;
    return le32(static_cast<std::uint32_t>(body.size() + 4)) + body;
}
inline const std::string kAppCheck = le32(0xFEC00111u);
inline const std::string kDylibCheck = le32(0xFEC00112u);

class DeliveryServer {
public:
    struct Seen {
        std::string path;
        std::string range;  // the Range header, empty when none
    };

    DeliveryServer() {
        httplib::Server& server = server_.server();
        server.Post("/i", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back({req.path, req.get_header_value("Range")});
            packets_.push_back(req.body);
            res.status = storeStatus_;
            // The command follows the packet's length field.
            auto byCommand = req.body.size() >= 8 ? commandAnswers_.find(req.body.substr(4, 4)) : commandAnswers_.end();
            res.set_content(byCommand != commandAnswers_.end() ? byCommand->second : storeAnswer_,
                            "application/octet-stream");
        });
        server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) { serveFile(req, res); });
        server_.start();
    }
    ~DeliveryServer() {
        release();
        server_.stop();
    }

    std::string url(const std::string& path) const { return server_.url(path); }
    std::string base() const { return server_.base(); }

    void answerStore(std::string packet, int status = 200) {
        std::lock_guard<std::mutex> lock(mutex_);
        storeAnswer_ = std::move(packet);
        storeStatus_ = status;
    }
    // The answer to requests of one command (kAppCheck, kDylibCheck), before answerStore's.
    void answerStoreFor(const std::string& command, std::string packet) {
        std::lock_guard<std::mutex> lock(mutex_);
        commandAnswers_[command] = std::move(packet);
    }
    void putFile(const std::string& name, std::string body) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[name] = std::move(body);
    }
    // Whether file replies carry an ETag (they do unless the test turns it off); they never
    // carry Last-Modified.
    void sendETags(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        sendETags_ = on;
    }
    // The next whole (not ranged) reply of a file stops after `bytes` and waits for release().
    void stallNextAt(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        stallAt_ = bytes;
        released_ = false;
        stalled_ = false;
    }
    bool waitUntilStalled(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return stalled_; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }
    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<std::string> packets() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }

private:
    void serveFile(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(mutex_);
        seen_.push_back({req.path, req.get_header_value("Range")});
        auto it = files_.find(req.matches[1]);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        const std::string body = it->second;
        const bool stall = stallAt_ > 0 && !req.has_header("Range");
        const std::size_t stallAt = stallAt_;
        if (stall) stallAt_ = 0;
        const bool etags = sendETags_;
        lock.unlock();
        if (etags) res.set_header("ETag", "\"" + std::to_string(body.size()) + "\"");  // lets a download resume
        if (!stall) {
            res.set_content(body, "application/zip");
            return;
        }
        // Sends the first part, then waits (bounded) and cuts the connection.
        res.set_content_provider(body.size(), "application/zip",
                                 [this, body, stallAt](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset < stallAt) {
                                         sink.write(body.data() + offset, stallAt - offset);
                                         return true;
                                     }
                                     std::unique_lock<std::mutex> l(mutex_);
                                     stalled_ = true;
                                     cv_.notify_all();
                                     cv_.wait_for(l, std::chrono::seconds(20), [&] { return released_; });
                                     return false;
                                 });
    }

    qtest::LoopbackServer server_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::string storeAnswer_;
    std::map<std::string, std::string> commandAnswers_;
    int storeStatus_ = 200;
    std::map<std::string, std::string> files_;
    std::size_t stallAt_ = 0;
    bool sendETags_ = true;
    bool stalled_ = false;
    bool released_ = true;
    std::vector<Seen> seen_;
    std::vector<std::string> packets_;
};

}  // namespace qtest
