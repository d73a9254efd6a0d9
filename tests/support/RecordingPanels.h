/*
 * Stands in for ZKKitPanels wherever its virtual methods are called, turning the calls into text
 * lines a test can compare in order. Each override appends its line to a list the test owns, then
 * passes the same arguments to the base class, so the panels still do their own work. Should a
 * base method call another of these virtuals, that line lands after its caller's.
 */
#pragma once
// The kit's real panels with every call the service makes recorded first, one event a call,
// named after the call: "showStatus <msg>", "hideStatus[ animated][ with completion]",
// "showProgress", "setProgressMsg <msg>", "setProgressValue <whole percent>",
// "setProgressSizes <total> <finished> <speed> <state>", "hideProgress[ animated][ with
// completion]", "setDownloadSizes <total> <finished> <speed> <state>", "hideDownloadPanel".
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZKKitPanels.h"

class RecordingPanels : public ZKKitPanels {
public:
    // Keeps a reference, so the list must outlive this object; lines already in it stay.
    explicit RecordingPanels(std::vector<std::string>& events) : events_(events) {}

    void showStatus(const std::string& msg) override {
        events_.push_back("showStatus " + msg);
        ZKKitPanels::showStatus(msg);
    }
    void hideStatus(bool animated, std::function<void()> completion) override {
        // The line is built before the std::move below, since a moved-from std::function has no
        // specified state and the completion mark could be lost.
        events_.push_back(hiding("hideStatus", animated, completion));
        ZKKitPanels::hideStatus(animated, std::move(completion));
    }
    void showProgress() override {
        events_.push_back("showProgress");
        ZKKitPanels::showProgress();
    }
    void setProgressMsg(const std::string& msg) override {
        events_.push_back("setProgressMsg " + msg);
        ZKKitPanels::setProgressMsg(msg);
    }
    void setProgressValue(double percent) override {
        // int() cuts toward zero: 99.9 is recorded as 99, while the base class still gets 99.9.
        events_.push_back("setProgressValue " + std::to_string(int(percent)));
        ZKKitPanels::setProgressValue(percent);
    }
    void setProgressSizes(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state) override {
        events_.push_back(sizes("setProgressSizes", total, finished, speed, state));
        ZKKitPanels::setProgressSizes(total, finished, speed, state);
    }
    void hideProgress(bool animated, std::function<void()> completion) override {
        events_.push_back(hiding("hideProgress", animated, completion));
        ZKKitPanels::hideProgress(animated, std::move(completion));
    }
    void setDownloadSizes(std::int64_t total, std::int64_t finished, std::int64_t speed, std::int32_t state) override {
        events_.push_back(sizes("setDownloadSizes", total, finished, speed, state));
        ZKKitPanels::setDownloadSizes(total, finished, speed, state);
    }
    void hideDownloadPanel() override {
        events_.push_back("hideDownloadPanel");
        ZKKitPanels::hideDownloadPanel();
    }

private:
    static std::string hiding(const char* call, bool animated, const std::function<void()>& completion) {
        // An empty std::function tests false, so an animated call without one gives "hideStatus
        // animated".
        return std::string(call) + (animated ? " animated" : "") + (completion ? " with completion" : "");
    }
    static std::string sizes(const char* call, std::int64_t total, std::int64_t finished, std::int64_t speed,
                             std::int32_t state) {
        // Total 100, finished 40, speed 8 and state 1 give "setDownloadSizes 100 40 8 1".
        return std::string(call) + " " + std::to_string(total) + " " + std::to_string(finished) + " " +
               std::to_string(speed) + " " + std::to_string(state);
    }

    std::vector<std::string>& events_;
};
