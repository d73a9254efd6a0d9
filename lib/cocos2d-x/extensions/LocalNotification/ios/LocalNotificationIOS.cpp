#include "LocalNotificationIOS.h"

#include <cmath>
#include <ctime>

#include "CCCommon.h"
#include "platform/base/Clock.h"
#include "platform/services/LocalNotifications.h"

NS_CC_EXT_BEGIN

namespace {

bool isTimeOfDay(int hour, int minute)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

}  // namespace

LocalNotification* LocalNotification::sharedLocalNotification()
{
    static LocalNotification* instance = new LocalNotificationIOS();
    return instance;
}

void LocalNotificationIOS::send(unsigned int delay, const char* text, int type, int id, int hour, int minute)
{
    plat::LocalNotificationService& service = plat::localNotifications();
    std::optional<plat::ScheduledNotification> notification = service.makeNotification();
    if (!notification) {
        CCLog("ERROR: cannot alloc UILocalNotification");
        return;
    }
    const char* body = text ? text : "";
    notification->timeZone = plat::defaultTimeZoneName();
    notification->soundName = "default";
    notification->alertBody = body;
    notification->userInfo = {{"type", plat::Value(type)}, {"id", plat::Value(id)}};

    if (type == 2 || type == 1) {
        // A time that is no time of day today is not scheduled; the badge is reset all the
        // same, as after every send that got this far.
        const int fireMinute = type == 2 ? minute : 0;
        if (!isTimeOfDay(hour, fireMinute)) {
            CCLog("[LocalNotification] SEND skipped, type:%d, id:%d: %d:%d is not a time of day", type, id, hour, fireMinute);
            resetIconNumber();
            return;
        }
        std::optional<double> date = getDateWithHour(hour, fireMinute);
        if (!date) {
            CCLog("[LocalNotification] SEND skipped, type:%d, id:%d: %02d:%02d does not exist today in time zone %s",
                  type, id, hour, fireMinute, notification->timeZone.c_str());
            resetIconNumber();
            return;
        }
        notification->repeatInterval = plat::RepeatInterval::Day;
        notification->fireDate = *date;
    } else {
        notification->fireDate = plat::clock().wallSeconds() + static_cast<double>(delay);
    }

    service.schedule(*notification);
    CCLog("[LocalNotification] SEND, type:%d, id:%d, delay:%u, send: %s", type, id, delay, body);
    resetIconNumber();
}

std::optional<double> LocalNotificationIOS::getDateWithHour(int hour, int minute)
{
    if (!isTimeOfDay(hour, minute)) return std::nullopt;
    const double now = plat::clock().wallSeconds();
    if (!std::isfinite(now) || std::fabs(now) > 1e15) return std::nullopt;
    const std::time_t nowSeconds = static_cast<std::time_t>(std::floor(now));
    std::tm today{};
    if (!::localtime_r(&nowSeconds, &today)) return std::nullopt;

    std::tm wanted = today;
    wanted.tm_hour = hour;
    wanted.tm_min = minute;
    wanted.tm_sec = 0;
    wanted.tm_isdst = -1;  // whichever offset the zone has at that time
    std::tm normalised = wanted;
    const std::time_t at = std::mktime(&normalised);
    // mktime moves a time inside a daylight-saving gap to another hour: that time does not
    // exist today, and no date is the right answer.
    if (normalised.tm_year != wanted.tm_year || normalised.tm_mon != wanted.tm_mon ||
        normalised.tm_mday != wanted.tm_mday || normalised.tm_hour != hour || normalised.tm_min != minute) {
        return std::nullopt;
    }
    return static_cast<double>(at);
}

// The service finds the first match and rewrites its list without copying it: a send or a
// cancel costs the same however many notifications are scheduled.
void LocalNotificationIOS::cancel(int type, int id)
{
    plat::LocalNotificationService& service = plat::localNotifications();
    if (!service.reportsScheduled()) return;
    if (std::optional<plat::ScheduledNotification> n = service.firstScheduledWith({{"type", type}, {"id", id}})) {
        service.cancel(*n);
        CCLog("[LocalNotification] CANCEL, type:%d, id:%d", type, id);
    }
    resetIconNumber();
}

void LocalNotificationIOS::resetIconNumber()
{
    plat::LocalNotificationService& service = plat::localNotifications();
    if (!service.reportsScheduled()) return;
    service.rewriteScheduled();
    service.setBadgeNumber(0);
}

NS_CC_EXT_END
