// The application's local notification service, kept in memory on Linux.
#include "platform/services/LocalNotifications.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "platform/base/Log.h"

namespace plat {

namespace {

// The first accessor that answers decides the form; a real prints with six decimals, 1.5 as
// 1.500000, and a value none of them accepts shows only its type name.
std::string describe(const Value& v) {
    if (auto i = v.asInteger()) return std::to_string(*i);
    if (auto r = v.asReal()) return std::to_string(*r);
    if (auto b = v.asBool()) return *b ? "true" : "false";
    if (const std::string* s = v.asText()) return "\"" + *s + "\"";
    return Value::typeName(v.type());
}

std::string describe(const Dictionary& d) {
    std::string out = "{";
    for (const auto& [key, value] : d) {
        // Anything longer than the opening brace means an entry was already written.
        if (out.size() > 1) out += ", ";
        out += key + "=" + describe(value);
    }
    return out + "}";
}

std::atomic<LocalNotificationService*> gInstalled{nullptr};

}  // namespace

// A stored 0 and a missing key read the same, so a match asking for 0 also finds notifications
// without that key.
long long userInfoInteger(const ScheduledNotification& n, const std::string& key) {
    auto it = n.userInfo.find(key);
    if (it == n.userInfo.end()) return 0;
    if (auto i = it->second.asInteger()) return *i;
    return 0;
}

// Scans a copy of the whole list. An empty match rules nothing out, so it returns the first
// scheduled notification.
std::optional<ScheduledNotification> LocalNotificationService::firstScheduledWith(const IntegerMatch& match) const {
    std::optional<std::vector<ScheduledNotification>> list = scheduled();
    if (!list) return std::nullopt;
    for (const ScheduledNotification& n : *list) {
        bool all = true;
        for (const auto& [key, value] : match) all = all && userInfoInteger(n, key) == value;
        if (all) return n;
    }
    return std::nullopt;
}

std::optional<ScheduledNotification> InMemoryLocalNotifications::makeNotification() {
    if (creationFails_) return std::nullopt;
    return ScheduledNotification{};
}

void InMemoryLocalNotifications::schedule(const ScheduledNotification& n) {
    ScheduledNotification copy = n;
    // Any serial n already carries is replaced, so scheduling a copy taken from scheduled() adds a
    // second entry instead of changing the first.
    copy.serial = nextSerial_++;
    logf(LogChannel::Platform, "Local notification #%llu scheduled for %s (%s), repeat %s, sound \"%s\", body \"%s\", userInfo %s",
         static_cast<unsigned long long>(copy.serial), formatLocalDate(copy.fireDate).c_str(),
         copy.timeZone.c_str(), copy.repeatInterval == RepeatInterval::Day ? "daily" : "none",
         copy.soundName.c_str(), copy.alertBody.c_str(), describe(copy.userInfo).c_str());
    add(std::move(copy));
}

// schedule() and setScheduled() both insert through here, which keeps the position map, the serial
// map and the index in step. The entry is moved last because the serial and the index key are read
// from it first.
void InMemoryLocalNotifications::add(ScheduledNotification n) {
    const std::uint64_t position = nextPosition_++;
    positionOfSerial_[n.serial] = position;
    if (!indexKeys_.empty()) index_[keyOf(n)].insert(position);
    byPosition_.emplace(position, std::move(n));
}

InMemoryLocalNotifications::Key InMemoryLocalNotifications::keyOf(const ScheduledNotification& n) const {
    Key key;
    key.reserve(indexKeys_.size());
    for (const std::string& k : indexKeys_) key.push_back(userInfoInteger(n, k));
    return key;
}

// One index exists at a time, built on the first look-up that needs it and then kept current by
// add() and cancel(). The same keys in another order count as different keys and cause a rebuild
// over all entries.
void InMemoryLocalNotifications::indexBy(const std::vector<std::string>& keys) const {
    if (keys == indexKeys_) return;
    indexKeys_ = keys;
    index_.clear();
    if (keys.empty()) return;
    for (const auto& [position, n] : byPosition_) index_[keyOf(n)].insert(position);
}

std::optional<std::vector<ScheduledNotification>> InMemoryLocalNotifications::scheduled() const {
    if (!listReported_) return std::nullopt;
    std::vector<ScheduledNotification> list;
    list.reserve(byPosition_.size());
    for (const auto& entry : byPosition_) list.push_back(entry.second);
    return list;
}

std::optional<ScheduledNotification> InMemoryLocalNotifications::firstScheduledWith(const IntegerMatch& match) const {
    // The base version handles both cases: it answers nullopt without a list, and an empty match
    // has no keys to index by.
    if (!listReported_ || match.empty()) return LocalNotificationService::firstScheduledWith(match);
    std::vector<std::string> keys;
    Key wanted;
    for (const auto& [key, value] : match) {
        keys.push_back(key);
        wanted.push_back(value);
    }
    // For the match id=7, kind=2 the index keys are (id, kind) and the wanted key is (7, 2); both
    // follow the match's order, as keyOf() does.
    indexBy(keys);
    auto it = index_.find(wanted);
    if (it == index_.end() || it->second.empty()) return std::nullopt;
    // The set is sorted by position, so its first element is the earliest scheduled match.
    return byPosition_.at(*it->second.begin());
}

void InMemoryLocalNotifications::cancel(const ScheduledNotification& n) {
    if (n.serial == 0) return;
    auto found = positionOfSerial_.find(n.serial);
    if (found == positionOfSerial_.end()) return;
    auto entry = byPosition_.find(found->second);
    // The index key is computed from the stored entry, not from n, whose user information may have
    // been changed by the caller. This must come before the entry is erased.
    if (!indexKeys_.empty()) {
        auto slot = index_.find(keyOf(entry->second));
        slot->second.erase(found->second);
        // Dropping empty slots keeps the index from growing with keys that no entry has any more.
        if (slot->second.empty()) index_.erase(slot);
    }
    byPosition_.erase(entry);
    positionOfSerial_.erase(found);
}

void InMemoryLocalNotifications::setScheduled(const std::vector<ScheduledNotification>& list) {
    byPosition_.clear();
    positionOfSerial_.clear();
    // Only the index contents go; indexKeys_ stays, so add() fills the index again for the same
    // keys.
    index_.clear();
    for (ScheduledNotification n : list) {
        // A serial names one entry: a repeated one is a new notification.
        if (n.serial == 0 || positionOfSerial_.count(n.serial)) n.serial = nextSerial_++;
        add(std::move(n));
    }
}

void InMemoryLocalNotifications::reset() {
    byPosition_.clear();
    positionOfSerial_.clear();
    indexKeys_.clear();
    index_.clear();
    // Numbering starts over, so copies held from before a reset must not be passed to cancel():
    // their serials may name new entries.
    nextPosition_ = 1;
    nextSerial_ = 1;
    badge_ = 0;
    creationFails_ = false;
    listReported_ = true;
}

LocalNotificationService& localNotifications() {
    if (LocalNotificationService* s = gInstalled.load()) return *s;
    static InMemoryLocalNotifications processService;
    return processService;
}

void setLocalNotifications(LocalNotificationService* s) { gInstalled.store(s); }

std::string defaultTimeZoneName() {
    // An empty TZ counts as unset. The leading colon POSIX allows is removed, so ":Europe/Paris"
    // gives "Europe/Paris".
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        return tz[0] == ':' ? std::string(tz + 1) : std::string(tz);
    }
    char target[512];
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        const std::string path(target, static_cast<std::size_t>(n));
        const std::string marker = "zoneinfo/";
        // A link to /usr/share/zoneinfo/Europe/Paris gives "Europe/Paris"; a target without the
        // marker falls through to UTC.
        if (auto at = path.rfind(marker); at != std::string::npos) return path.substr(at + marker.size());
    }
    return "UTC";
}

std::string formatLocalDate(double wallSeconds) {
    // Converting a NaN, an infinity or a value too large for time_t is undefined, so these are
    // turned away before the cast.
    if (!std::isfinite(wallSeconds) || std::fabs(wallSeconds) > 1e15) return "(no date)";
    // Rounding down keeps times before 1970 in the right second: -0.5 becomes -1, where a plain
    // cast would give 0.
    const std::time_t t = static_cast<std::time_t>(std::floor(wallSeconds));
    std::tm local{};
    if (!::localtime_r(&t, &local)) return "(no date)";
    char text[64];
    const std::size_t len = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified; using the
    // length then gives an empty string.
    return std::string(text, len);
}

}  // namespace plat
