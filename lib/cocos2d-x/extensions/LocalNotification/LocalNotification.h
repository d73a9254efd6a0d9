#pragma once
// Local notifications for scripts: a one-off reminder after a delay, or a daily one at a fixed
// time of day, shown by the system while the game is not in front. Main thread only.
#include "ExtensionMacros.h"

NS_CC_EXT_BEGIN

class LocalNotification {
public:
    virtual ~LocalNotification() {}

    // Schedules a notification showing `text` (UTF-8; NULL reads as "").
    //   type 2: daily at hour:minute, from today; type 1: daily at hour:00, from today;
    //   any other type: once, `delay` seconds from now (hour and minute unused).
    // The pair (type, id) is stored with it for cancel; nothing keeps the pair unique.
    // An hour outside 0-23, a minute outside 0-59 or a time that does not exist today in the
    // time zone (a daylight-saving gap) schedules nothing and logs why. Either way the badge is
    // reset to 0 whenever the system reports a list of scheduled notifications.
    virtual void send(unsigned int delay, const char* text, int type, int id, int hour, int minute) = 0;

    // Cancels the first scheduled notification carrying (type, id); a stored notification
    // without those values counts as carrying 0.
    virtual void cancel(int type, int id) = 0;

    // The one instance, created on first use and never freed.
    static LocalNotification* sharedLocalNotification();
};

NS_CC_EXT_END
