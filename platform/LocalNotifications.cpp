// The application's local notification service, kept in memory on Linux.
#include "platform/LocalNotifications.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "platform/Log.h"

namespace plat {

namespace {

// Value's getters match only the type actually held, so at most one of these tests succeeds. Text
// gets quotes to tell it from a number: integer 5 prints 5, text 5 prints "5". Null, data, arrays
// and nested dictionaries print only their type name.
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
        // The opening brace already counts as one character, so a size above 1 means an entry has
        // been written and a separator is due.
        if (out.size() > 1) out += ", ";
        out += key + "=" + describe(value);
    }
    return out + "}";
}

// Not owned: whoever installs a service must keep it alive while it is installed. Null selects the
// built-in in-memory service.
std::atomic<LocalNotificationService*> gInstalled{nullptr};

}  // namespace

std::optional<ScheduledNotification> InMemoryLocalNotifications::makeNotification() {
    if (creationFails_) return std::nullopt;
    return ScheduledNotification{};
}

// The serial goes on the stored copy only, so the caller's object can't be used to cancel this
// entry. Take the entry from scheduled() instead.
void InMemoryLocalNotifications::schedule(const ScheduledNotification& n) {
    ScheduledNotification copy = n;
    copy.serial = nextSerial_++;
    logf(LogChannel::Platform, "Local notification #%llu scheduled for %s (%s), repeat %s, sound \"%s\", body \"%s\", userInfo %s",
         static_cast<unsigned long long>(copy.serial), formatLocalDate(copy.fireDate).c_str(),
         copy.timeZone.c_str(), copy.repeatInterval == RepeatInterval::Day ? "daily" : "none",
         copy.soundName.c_str(), copy.alertBody.c_str(), describe(copy.userInfo).c_str());
    list_.push_back(std::move(copy));
}

// An empty optional means the list could not be obtained, which differs from an empty list.
std::optional<std::vector<ScheduledNotification>> InMemoryLocalNotifications::scheduled() const {
    if (!listReported_) return std::nullopt;
    return list_;
}

// Matches on the serial alone. Serial 0 marks a notification that was never scheduled, so it is
// ignored.
void InMemoryLocalNotifications::cancel(const ScheduledNotification& n) {
    if (n.serial == 0) return;
    for (auto it = list_.begin(); it != list_.end(); ++it) {
        if (it->serial == n.serial) {
            list_.erase(it);
            return;
        }
    }
}

void InMemoryLocalNotifications::setScheduled(const std::vector<ScheduledNotification>& list) {
    list_ = list;
    // Entries that already carry a serial keep it; the rest get one so that cancel() can find
    // them.
    for (ScheduledNotification& n : list_) {
        if (n.serial == 0) n.serial = nextSerial_++;
    }
}

void InMemoryLocalNotifications::reset() {
    list_.clear();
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
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        return tz[0] == ':' ? std::string(tz + 1) : std::string(tz);
    }
    char target[512];
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
        // readlink adds no terminator, so the length must come from its result. A target of
        // /usr/share/zoneinfo/Europe/Paris yields Europe/Paris.
        const std::string path(target, static_cast<std::size_t>(n));
        const std::string marker = "zoneinfo/";
        if (auto at = path.rfind(marker); at != std::string::npos) return path.substr(at + marker.size());
    }
    return "UTC";
}

std::string formatLocalDate(double wallSeconds) {
    // The range test comes before the cast because converting NaN or an oversized double to an
    // integer type is undefined.
    if (!std::isfinite(wallSeconds) || std::fabs(wallSeconds) > 1e15) return "(no date)";
    // Rounds down rather than toward zero, so -0.5 becomes -1, the second that contains it.
    const std::time_t t = static_cast<std::time_t>(std::floor(wallSeconds));
    std::tm local{};
    if (!::localtime_r(&t, &local)) return "(no date)";
    char text[64];
    const std::size_t len = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return std::string(text, len);
}

}  // namespace plat
