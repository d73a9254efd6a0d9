#pragma once
// The application's local notification service: reminders the system shows while the game is
// not in front, scheduled and cancelled by the application, and the icon's badge number.
// On Linux the service keeps the scheduled notifications in memory and logs each one it
// schedules (the runner prints the log). Dates come from the platform clock's wall time and
// are shown in the process time zone (TZ). Main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/Value.h"

namespace plat {

enum class RepeatInterval { None, Day };

// One local notification. A copy taken from scheduled() names the scheduled one by serial.
struct ScheduledNotification {
    std::uint64_t serial = 0;       // given by the service when scheduled; 0 before
    double fireDate = 0;            // wall seconds since 1970-01-01 UTC
    std::string timeZone;           // zone the fire date is meant in (name, e.g. "Europe/Paris")
    RepeatInterval repeatInterval = RepeatInterval::None;
    std::string soundName;
    std::string alertBody;          // UTF-8
    Dictionary userInfo;
};

class LocalNotificationService {
public:
    virtual ~LocalNotificationService() = default;
    // A new, unscheduled notification; nullopt when the system cannot make one.
    virtual std::optional<ScheduledNotification> makeNotification() = 0;
    // Schedules a copy of n under a new serial.
    virtual void schedule(const ScheduledNotification& n) = 0;
    // The scheduled notifications in the order they were scheduled; nullopt when the system
    // reports no list.
    virtual std::optional<std::vector<ScheduledNotification>> scheduled() const = 0;
    // Cancels the scheduled notification with n's serial; nothing when there is none.
    virtual void cancel(const ScheduledNotification& n) = 0;
    // Replaces every scheduled notification by `list` (entries without a serial get one).
    virtual void setScheduled(const std::vector<ScheduledNotification>& list) = 0;
    virtual int badgeNumber() const = 0;
    virtual void setBadgeNumber(int number) = 0;

    // Whether the system reports a list of scheduled notifications (scheduled() != nullopt).
    virtual bool reportsScheduled() const { return scheduled().has_value(); }
    // Writes the scheduled list back as it is: setScheduled(*scheduled()), when there is one.
    virtual void rewriteScheduled()
    {
        if (auto list = scheduled()) setScheduled(*list);
    }
    // The first scheduled notification, in schedule order, whose user information holds each
    // given integer under its key (a missing key or a value that is not an integer reads as
    // 0); nullopt when none does or there is no list.
    using IntegerMatch = std::vector<std::pair<std::string, long long>>;
    virtual std::optional<ScheduledNotification> firstScheduledWith(const IntegerMatch& match) const;
};

// The integer under `key` in a notification's user information; 0 when missing or not an
// integer.
long long userInfoInteger(const ScheduledNotification& n, const std::string& key);

// Scheduling, cancelling, rewriting and looking up by user information cost the same however
// many notifications are scheduled (logarithmic at most); scheduled() copies the list.
class InMemoryLocalNotifications final : public LocalNotificationService {
public:
    std::optional<ScheduledNotification> makeNotification() override;
    void schedule(const ScheduledNotification& n) override;
    std::optional<std::vector<ScheduledNotification>> scheduled() const override;
    void cancel(const ScheduledNotification& n) override;
    void setScheduled(const std::vector<ScheduledNotification>& list) override;
    int badgeNumber() const override { return badge_; }
    void setBadgeNumber(int number) override { badge_ = number; }
    bool reportsScheduled() const override { return listReported_; }
    void rewriteScheduled() override {}  // every entry has its serial already: nothing changes
    std::optional<ScheduledNotification> firstScheduledWith(const IntegerMatch& match) const override;

    // Test hooks: makeNotification answers nullopt while `fails`; scheduled() answers nullopt
    // while the list is not reported (what is scheduled stays kept).
    void setCreationFails(bool fails) { creationFails_ = fails; }
    void setListReported(bool reported) { listReported_ = reported; }
    // Forgets everything: list, badge, hooks.
    void reset();

private:
    using Key = std::vector<long long>;  // the indexed keys' integers, in indexKeys_ order
    void add(ScheduledNotification n);
    Key keyOf(const ScheduledNotification& n) const;
    // Indexes the entries by these user-information keys (rebuilt when other keys are asked).
    void indexBy(const std::vector<std::string>& keys) const;

    std::map<std::uint64_t, ScheduledNotification> byPosition_;  // schedule order
    std::unordered_map<std::uint64_t, std::uint64_t> positionOfSerial_;
    std::uint64_t nextPosition_ = 1;
    mutable std::vector<std::string> indexKeys_;
    mutable std::map<Key, std::set<std::uint64_t>> index_;  // key -> positions
    std::uint64_t nextSerial_ = 1;
    int badge_ = 0;
    bool creationFails_ = false;
    bool listReported_ = true;
};

// The process's service: an InMemoryLocalNotifications unless one is installed.
LocalNotificationService& localNotifications();
// Installs `s` (not owned); nullptr returns to the process's in-memory service.
void setLocalNotifications(LocalNotificationService* s);

// The name of the process time zone: TZ when set, else the zone /etc/localtime names, else "UTC".
std::string defaultTimeZoneName();

// "2026-03-08 20:30:00 EDT": wall seconds in the process time zone, for log lines.
std::string formatLocalDate(double wallSeconds);

}  // namespace plat
