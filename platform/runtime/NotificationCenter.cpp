// Observers are kept per name in the order they were added. A post takes a snapshot of the
// observers of its name and, before calling each one, checks that it is still registered,
// so an observer removed meanwhile (even by itself) is skipped and one added meanwhile waits
// for the next post. No lock is held while observers run: they may post, add and remove.
#include "platform/runtime/NotificationCenter.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {

using ObserverFn = std::function<void(const Notification&)>;

struct NotificationCenter::Impl {
    std::mutex mutex;
    ObserverId nextId = 1;
    // name -> observers by id (ids grow, so this is the order of addition)
    std::unordered_map<std::string, std::map<ObserverId, std::shared_ptr<ObserverFn>>> byName;
    std::unordered_map<ObserverId, std::string> nameOf;
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may be removed by objects that outlive static destruction.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

ObserverId NotificationCenter::addObserver(const std::string& name, std::function<void(const Notification&)> fn) {
    std::lock_guard lock(impl_->mutex);
    const ObserverId id = impl_->nextId++;
    if (!fn) return id;  // an empty observer is never called; its id is still valid to remove
    impl_->byName[name].emplace(id, std::make_shared<ObserverFn>(std::move(fn)));
    impl_->nameOf.emplace(id, name);
    return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    std::shared_ptr<ObserverFn> doomed;  // released after the lock
    std::lock_guard lock(impl_->mutex);
    auto named = impl_->nameOf.find(id);
    if (named == impl_->nameOf.end()) return;
    auto list = impl_->byName.find(named->second);
    if (list != impl_->byName.end()) {
        auto it = list->second.find(id);
        if (it != list->second.end()) {
            doomed = std::move(it->second);
            list->second.erase(it);
        }
        if (list->second.empty()) impl_->byName.erase(list);
    }
    impl_->nameOf.erase(named);
}

void NotificationCenter::post(const Notification& n) {
    std::vector<std::pair<ObserverId, std::shared_ptr<ObserverFn>>> snapshot;
    {
        std::lock_guard lock(impl_->mutex);
        auto list = impl_->byName.find(n.name);
        if (list == impl_->byName.end()) return;
        snapshot.assign(list->second.begin(), list->second.end());
    }
    for (const auto& [id, fn] : snapshot) {
        {
            std::lock_guard lock(impl_->mutex);
            if (!impl_->nameOf.count(id)) continue;  // removed while this post ran
        }
        (*fn)(n);  // our copy keeps the function alive even if it removes itself
    }
}

}  // namespace plat
