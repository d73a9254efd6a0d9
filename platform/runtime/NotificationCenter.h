#pragma once
// The application's notification centre: observers by name, posts with an optional object.
// Removing an observer (even itself) while a post runs is safe: a removed observer is not
// called again. Posts run the observers synchronously on the posting thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Value.h"

namespace plat {

using ObserverId = std::uint64_t;

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, when any
    Dictionary userInfo;
};

class NotificationCenter {
public:
    static NotificationCenter& defaultCenter();
    NotificationCenter();
    ~NotificationCenter();

    ObserverId addObserver(const std::string& name, std::function<void(const Notification&)> fn);
    void removeObserver(ObserverId id);
    void post(const Notification& n);
    void post(const std::string& name, const void* object = nullptr) { post(Notification{name, object, {}}); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
