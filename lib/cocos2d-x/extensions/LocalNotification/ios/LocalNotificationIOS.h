#pragma once
// LocalNotification on the application's local notification service (plat::localNotifications),
// in the process time zone. Every send (also one refused for its time of day) and every cancel
// also resets the icon's badge.
#include <optional>

#include "LocalNotification.h"

NS_CC_EXT_BEGIN

class LocalNotificationIOS : public LocalNotification {
public:
    void send(unsigned int delay, const char* text, int type, int id, int hour, int minute) override;
    void cancel(int type, int id) override;

    // Today's date at hour:minute:00 in the process time zone, as wall seconds since 1970 UTC,
    // even when that time has passed. nullopt when hour is outside 0-23, minute outside 0-59,
    // or that time does not exist today (skipped by a daylight-saving change).
    std::optional<double> getDateWithHour(int hour, int minute);

    // Writes the scheduled list back as it is and sets the badge to 0; nothing when the
    // service reports no list.
    void resetIconNumber();
};

NS_CC_EXT_END
