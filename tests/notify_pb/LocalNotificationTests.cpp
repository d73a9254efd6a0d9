// Local notifications from scripts: what send schedules, what cancel removes, the badge, and
// the refusals, on a manual clock in a fixed time zone.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LocalNotificationIOS.h"
#include "LuaLocalNotification.h"
#include "SavedVariable.h"
#include "lua.hpp"
#include "platform/base/Clock.h"
#include "platform/services/LocalNotifications.h"
#include "platform/base/Log.h"

using cocos2d::extension::LocalNotification;
using cocos2d::extension::LocalNotificationIOS;

namespace {

// 2026-07-15 14:00:00 EDT (18:00 UTC).
constexpr double kJulyAfternoon = 1784138400.0;
// 2026-03-08 12:00:00 EDT: New York moved its clocks from 02:00 to 03:00 that morning.
constexpr double kSpringForwardNoon = 1772985600.0;

// Fixture that gives each test its own Lua state, a clock standing at 14:00 in New York, an
// in-memory notification service and a log capture. The clock and the service are handed over as
// raw pointers to members, so TearDown has to detach them before the fixture dies.
class LocalNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old TZ is saved before useZone overwrites it; the other way round, New York would be
        // what gets restored.
        savedTZ_.emplace("TZ");
        useZone("America/New_York");
        plat::setClock(&clock_);
        plat::setLocalNotifications(&service_);
        L_ = luaL_newstate();
        luaL_openlibs(L_);
        tolua_LocalNotification_open(L_);
    }
    void TearDown() override {
        // The Lua state is closed while the test service and clock are still installed. TZ is
        // given back last, and tzset then makes the C library read it again.
        lua_close(L_);
        plat::setLocalNotifications(nullptr);
        plat::setClock(nullptr);
        savedTZ_.reset();
        ::tzset();
    }
    // Changing the variable alone is not enough: the C library keeps its zone data until tzset
    // reads TZ again.
    static void useZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

    // Runs a chunk; "" on success, else the error text. Results stay on the stack.
    std::string run(const std::string& chunk) {
        // A syntax error and a runtime error are reported the same way. The message is copied
        // before the pop, since Lua may free its string once it has left the stack.
        if (luaL_loadstring(L_, chunk.c_str()) != 0 || lua_pcall(L_, 0, LUA_MULTRET, 0) != 0) {
            std::string err = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "(no message)";
            lua_pop(L_, 1);
            return err;
        }
        return "";
    }
    // Runs `return LocalNotification:sharedLocalNotification():send(args)`; the text returned.
    std::string send(const std::string& args) {
        // Remembers the stack height because run leaves the script's results on the stack. The
        // settop below drops them after the text has been copied, so the sends in a loop do not
        // pile up values.
        const int top = lua_gettop(L_);
        std::string err = run("return LocalNotification:sharedLocalNotification():send(" + args + ")");
        EXPECT_EQ(err, "") << args;
        std::string result = lua_isstring(L_, -1) ? lua_tostring(L_, -1) : "(not a string)";
        lua_settop(L_, top);
        return result;
    }
    // The chunk has no return statement, so there is nothing to take off the stack afterwards.
    void cancel(const std::string& args) {
        EXPECT_EQ(run("LocalNotification:sharedLocalNotification():cancel(" + args + ")"), "") << args;
    }
    // A service that reports no list gives an empty vector here, just like a service with nothing
    // scheduled. Tests that switch reporting off must switch it on again before they look at the
    // list.
    std::vector<plat::ScheduledNotification> list() { return service_.scheduled().value_or(std::vector<plat::ScheduledNotification>{}); }
    std::vector<std::string> bodies() {
        std::vector<std::string> out;
        for (const auto& n : list()) out.push_back(n.alertBody);
        return out;
    }
    // Picks out the engine's lines. The service writes its own line for a scheduled notification
    // on the Platform channel, which would otherwise mix with these.
    std::vector<std::string> engineLines() { return log_.texts(plat::LogChannel::Engine); }

    // Optional, so that SetUp and TearDown decide when the variable is saved and restored, not the
    // fixture's construction and destruction.
    std::optional<qtest::SavedVariable> savedTZ_;
    plat::ManualClock clock_{kJulyAfternoon};
    plat::InMemoryLocalNotifications service_;
    plat::LogCapture log_;
    lua_State* L_ = nullptr;
};

// One send and everything it must leave behind. The text is expected twice, as the return value to
// the script and as the body of the notification.
struct SendCase {
    const char* args;            // delay, text, type, id, hour, minute as the script passes them
    const char* text;
    int type;
    int id;
    double fireDate;
    plat::RepeatInterval repeat;
    const char* logLine;
};

TEST_F(LocalNotificationTest, SendSchedulesByTypeAndReturnsTheText) {
    // Type 2 fires today at hour and minute: 20:30 is 6.5 hours after 14:00, so 1784138400 + 23400
    // = 1784161800. Type 1 drops the minute, so 20:45 becomes 20:00, or 1784160000. Types 0 and 7
    // fire after the delay, do not repeat and ignore the time, even 99 and -5. "Morning" at 09:15
    // has already passed at 14:00, yet it keeps today's date and is not moved to tomorrow.
    const SendCase cases[] = {
        {"60, 'Energy is full', 0, 1, 20, 30", "Energy is full", 0, 1, kJulyAfternoon + 60, plat::RepeatInterval::None,
         "[LocalNotification] SEND, type:0, id:1, delay:60, send: Energy is full"},
        {"60, 'Dinner', 2, 2, 20, 30", "Dinner", 2, 2, 1784161800.0, plat::RepeatInterval::Day,
         "[LocalNotification] SEND, type:2, id:2, delay:60, send: Dinner"},
        {"0, 'Hourly', 1, 3, 20, 45", "Hourly", 1, 3, 1784160000.0, plat::RepeatInterval::Day,
         "[LocalNotification] SEND, type:1, id:3, delay:0, send: Hourly"},
        {"3600, '体力已满', 7, 4, 99, -5", "体力已满", 7, 4, kJulyAfternoon + 3600, plat::RepeatInterval::None,
         "[LocalNotification] SEND, type:7, id:4, delay:3600, send: 体力已满"},
        {"0, 'Morning', 2, 5, 9, 15", "Morning", 2, 5, 1784121300.0, plat::RepeatInterval::Day,
         "[LocalNotification] SEND, type:2, id:5, delay:0, send: Morning"},
        {"0, 'Late', 2, 6, 23, 59", "Late", 2, 6, 1784174340.0, plat::RepeatInterval::Day,
         "[LocalNotification] SEND, type:2, id:6, delay:0, send: Late"},
    };
    for (const SendCase& c : cases) {
        service_.reset();
        // A badge other than 0 is set first, so the 0 expected at the end proves that send reset
        // it.
        service_.setBadgeNumber(9);
        log_.clear();
        EXPECT_EQ(send(c.args), c.text) << c.args;
        const auto scheduled = list();
        ASSERT_EQ(scheduled.size(), 1u) << c.args;
        const plat::ScheduledNotification& n = scheduled[0];
        EXPECT_EQ(n.alertBody, c.text) << c.args;
        EXPECT_DOUBLE_EQ(n.fireDate, c.fireDate) << c.args;
        EXPECT_EQ(n.repeatInterval, c.repeat) << c.args;
        EXPECT_EQ(n.soundName, "default") << c.args;
        EXPECT_EQ(n.timeZone, "America/New_York") << c.args;
        // The type and id stored here are what cancel later compares, so both must arrive exactly
        // as the script passed them.
        EXPECT_EQ(n.userInfo, (plat::Dictionary{{"type", plat::Value(c.type)}, {"id", plat::Value(c.id)}})) << c.args;
        EXPECT_EQ(engineLines(), std::vector<std::string>{c.logLine}) << c.args;
        EXPECT_EQ(service_.badgeNumber(), 0) << c.args;
    }
}

// Reads the service's own line, on the Platform channel. It shows the fire date as local time with
// the zone's abbreviation, and the time of day 20:30 in place of the delay of 60.
TEST_F(LocalNotificationTest, TheServiceLogsWhatItSchedules) {
    send("60, 'Dinner', 2, 2, 20, 30");
    EXPECT_EQ(log_.texts(plat::LogChannel::Platform),
              std::vector<std::string>{"Local notification #1 scheduled for 2026-07-15 20:30:00 EDT (America/New_York), "
                                       "repeat daily, sound \"default\", body \"Dinner\", userInfo {id=2, type=2}"});
}

TEST_F(LocalNotificationTest, DelayOutsideTheUnsignedRangeIsClamped) {
    // The delay ends up as a whole number from 0 to 4294967295, the largest 32-bit unsigned value.
    // Negative numbers and 0/0, which is not a number in Lua, become 0; 1e12 is cut to the maximum
    // and 2.9 loses its fraction. The log shows the value after clamping, not the one passed.
    struct { const char* delay; double fireDate; const char* logged; } cases[] = {
        {"-30", kJulyAfternoon, "0"},
        {"-1e300", kJulyAfternoon, "0"},
        {"0/0", kJulyAfternoon, "0"},
        {"1e12", kJulyAfternoon + 4294967295.0, "4294967295"},
        {"2.9", kJulyAfternoon + 2, "2"},
    };
    for (const auto& c : cases) {
        service_.reset();
        log_.clear();
        send(std::string(c.delay) + ", 'x', 0, 1, 0, 0");
        ASSERT_EQ(list().size(), 1u) << c.delay;
        EXPECT_DOUBLE_EQ(list()[0].fireDate, c.fireDate) << c.delay;
        EXPECT_EQ(engineLines(), std::vector<std::string>{std::string("[LocalNotification] SEND, type:0, id:1, delay:") +
                                                          c.logged + ", send: x"}) << c.delay;
    }
}

// An id of 1e300 is stored as 2147483647, the largest 32-bit signed int. Ids beyond the range
// therefore share one value and can no longer be told apart by cancel.
TEST_F(LocalNotificationTest, IntegersOutsideTheIntRangeSaturate) {
    send("0, 'x', 0, 1e300, 0, 0");
    ASSERT_EQ(list().size(), 1u);
    EXPECT_EQ(list()[0].userInfo.at("id"), plat::Value(2147483647));
}

// A refused send still resets the badge whenever a list is reported, like every send; with
// no list reported the badge stays.
TEST_F(LocalNotificationTest, TimeOfDayOutOfRangeSchedulesNothing) {
    // Hours run from 0 to 23 and minutes from 0 to 59; each row steps just outside one end. The
    // refused numbers are logged without padding, as in 24:0, unlike the 02:30 form used for a
    // time lost to daylight saving.
    struct { const char* args; const char* logLine; } cases[] = {
        {"0, 'x', 2, 1, 24, 0", "[LocalNotification] SEND skipped, type:2, id:1: 24:0 is not a time of day"},
        {"0, 'x', 2, 1, -1, 0", "[LocalNotification] SEND skipped, type:2, id:1: -1:0 is not a time of day"},
        {"0, 'x', 2, 1, 8, 60", "[LocalNotification] SEND skipped, type:2, id:1: 8:60 is not a time of day"},
        {"0, 'x', 2, 1, 8, -1", "[LocalNotification] SEND skipped, type:2, id:1: 8:-1 is not a time of day"},
        {"0, 'x', 1, 1, 24, 0", "[LocalNotification] SEND skipped, type:1, id:1: 24:0 is not a time of day"},
    };
    for (const auto& c : cases) {
        // Each refusal runs twice, with and without a reported list, because the badge reset
        // depends on the list and not on whether anything was scheduled.
        for (const bool listReported : {true, false}) {
            service_.reset();
            service_.setListReported(listReported);
            service_.setBadgeNumber(5);
            log_.clear();
            // The script gets its text back even when the send is refused, so the return value
            // does not tell it whether a notification was scheduled.
            EXPECT_EQ(send(c.args), "x");
            // Reporting is switched on again before the check; without a list, list() would be
            // empty whatever had been scheduled.
            service_.setListReported(true);
            EXPECT_TRUE(list().empty()) << c.args;
            EXPECT_EQ(engineLines(), std::vector<std::string>{c.logLine}) << c.args;
            EXPECT_EQ(service_.badgeNumber(), listReported ? 0 : 5) << c.args << (listReported ? " list reported" : " no list");
        }
    }
    // Type 1 uses the full hour: its minute is not looked at.
    service_.reset();
    // Minute 99 would be refused for type 2. Here it is dropped and the notification is set for
    // 08:00.
    send("0, 'x', 1, 1, 8, 99");
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(LocalNotificationTest, ATimeSkippedByDaylightSavingSchedulesNothing) {
    // A clock of its own for this test, at noon on the day of the change. It is a local object, so
    // the fixture's clock is installed again before the function ends.
    plat::ManualClock springDay(kSpringForwardNoon);
    plat::setClock(&springDay);
    service_.setBadgeNumber(6);
    send("0, 'gap', 2, 1, 2, 30");
    EXPECT_EQ(service_.badgeNumber(), 0);
    // The first send has already set the badge to 0, so it is raised again to show that the second
    // refusal resets it as well.
    service_.setBadgeNumber(6);
    send("0, 'gap hour', 1, 2, 2, 0");
    EXPECT_EQ(service_.badgeNumber(), 0);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(engineLines(), (std::vector<std::string>{
        "[LocalNotification] SEND skipped, type:2, id:1: 02:30 does not exist today in time zone America/New_York",
        "[LocalNotification] SEND skipped, type:1, id:2: 02:00 does not exist today in time zone America/New_York"}));

    // The minutes either side of the gap exist.
    send("0, 'before', 2, 3, 1, 59");
    // Local time jumps from 01:59 to 03:00, but the two fire dates are just 60 seconds apart:
    // 1772953140 and 1772953200.
    send("0, 'after', 1, 4, 3, 0");
    ASSERT_EQ(list().size(), 2u);
    EXPECT_DOUBLE_EQ(list()[0].fireDate, 1772953140.0);  // 01:59 EST
    EXPECT_DOUBLE_EQ(list()[1].fireDate, 1772953200.0);  // 03:00 EDT
    plat::setClock(&clock_);
}

TEST_F(LocalNotificationTest, GetDateWithHourIsTodayInTheProcessZone) {
    // Calls the method directly on an object of its own, without going through Lua or the shared
    // instance.
    LocalNotificationIOS ios;
    EXPECT_EQ(ios.getDateWithHour(20, 30), 1784161800.0);
    EXPECT_EQ(ios.getDateWithHour(0, 0), 1784088000.0);  // 2026-07-15 00:00 EDT
    // Hour 24 has no answer; it is not rolled over to 00:00 of the next day.
    EXPECT_EQ(ios.getDateWithHour(24, 0), std::nullopt);
    // The clock stays put while the zone changes, so the same 20:30 gives another moment: 18:00
    // UTC plus 2.5 hours is 1784147400. In Tokyo it is 03:00 on the 16th, so 20:30 lies 17.5 hours
    // ahead, at 1784201400. The zone is thus read at each call and not remembered.
    useZone("UTC");  // 18:00 UTC on the same day
    EXPECT_EQ(ios.getDateWithHour(20, 30), 1784147400.0);
    useZone("Asia/Tokyo");  // already 2026-07-16 03:00 there
    EXPECT_EQ(ios.getDateWithHour(20, 30), 1784201400.0);
}

// Sending the same type and id twice does not replace the earlier entry; both stay in the list.
// Each cancel takes out one match, the oldest first, so a script that sent twice must also cancel
// twice.
TEST_F(LocalNotificationTest, CancelRemovesOnlyTheFirstOfTwoEqualEntries) {
    send("0, 'first', 1, 5, 8, 0");
    send("0, 'other', 1, 6, 8, 0");
    send("0, 'second', 1, 5, 8, 0");
    service_.setBadgeNumber(3);
    log_.clear();
    cancel("1, 5");
    EXPECT_EQ(bodies(), (std::vector<std::string>{"other", "second"}));
    EXPECT_EQ(engineLines(), std::vector<std::string>{"[LocalNotification] CANCEL, type:1, id:5"});
    EXPECT_EQ(service_.badgeNumber(), 0);

    cancel("1, 5");
    EXPECT_EQ(bodies(), std::vector<std::string>{"other"});
}

TEST_F(LocalNotificationTest, AMissingUserInfoKeyReadsAsZero) {
    plat::ScheduledNotification bare;
    bare.alertBody = "no user info";
    // Scheduled straight on the service, since a send from a script would fill in both the type
    // and the id.
    service_.schedule(bare);
    plat::ScheduledNotification typeOnly;
    typeOnly.alertBody = "type only";
    typeOnly.userInfo = {{"type", plat::Value(3)}};
    service_.schedule(typeOnly);
    service_.setBadgeNumber(2);
    log_.clear();

    // The second entry has type 3 and no id, so it matches 3 and 0. The first has neither key and
    // reads as type 0, id 0, so this call leaves it alone and the next one removes it.
    cancel("3, 0");
    EXPECT_EQ(bodies(), std::vector<std::string>{"no user info"});
    cancel("0, 0");
    EXPECT_TRUE(bodies().empty());
    EXPECT_EQ(engineLines(), (std::vector<std::string>{"[LocalNotification] CANCEL, type:3, id:0",
                                                       "[LocalNotification] CANCEL, type:0, id:0"}));
    EXPECT_EQ(service_.badgeNumber(), 0);
}

TEST_F(LocalNotificationTest, CancelWithoutMatchKeepsTheListAndResetsTheBadge) {
    send("0, 'a', 2, 1, 8, 0");
    service_.setBadgeNumber(4);
    log_.clear();
    cancel("2, 2");
    EXPECT_EQ(bodies(), std::vector<std::string>{"a"});
    // The CANCEL line stands for a real removal; a search that finds nothing logs nothing on this
    // channel, although the badge is still reset.
    EXPECT_TRUE(engineLines().empty());
    EXPECT_EQ(service_.badgeNumber(), 0);

    // An empty list is still a list.
    service_.reset();
    // The service was reset, so its list is reported but has no entries. That is enough for cancel
    // to reset the badge.
    service_.setBadgeNumber(4);
    cancel("2, 2");
    EXPECT_EQ(service_.badgeNumber(), 0);
}

TEST_F(LocalNotificationTest, WithoutAListNothingIsCancelledAndTheBadgeStays) {
    send("0, 'a', 2, 1, 8, 0");
    // From here on the service answers with no list at all, which is different from an empty one:
    // cancel can neither search nor reset the badge.
    service_.setListReported(false);
    service_.setBadgeNumber(4);
    log_.clear();
    cancel("2, 1");
    EXPECT_TRUE(engineLines().empty());
    EXPECT_EQ(service_.badgeNumber(), 4);

    // A send still schedules; only the badge reset has nothing to work on.
    send("0, 'b', 2, 2, 8, 0");
    EXPECT_EQ(service_.badgeNumber(), 4);
    // Needed before bodies(), which would otherwise come back empty. Both entries are there: "a"
    // survived the cancel and "b" was added while no list was reported.
    service_.setListReported(true);
    EXPECT_EQ(bodies(), (std::vector<std::string>{"a", "b"}));
}

// When the notification object cannot be created, send stops before the badge reset, so the badge
// stays at 5 although a list is reported. A refused time of day does reset it. The script still
// gets its text back.
TEST_F(LocalNotificationTest, AFailedAllocationSchedulesNothing) {
    service_.setCreationFails(true);
    service_.setBadgeNumber(5);
    EXPECT_EQ(send("60, 'lost', 0, 1, 0, 0"), "lost");
    // Compares the whole log, not one channel, so it also shows that no SEND line was written for
    // the lost notification.
    EXPECT_EQ(log_.texts(), std::vector<std::string>{"ERROR: cannot alloc UILocalNotification"});
    EXPECT_EQ(service_.badgeNumber(), 5);
    service_.setCreationFails(false);
    EXPECT_TRUE(list().empty());
}

TEST_F(LocalNotificationTest, WrongArgumentsRaiseTheBindingErrors) {
    // Besides wrong types, the rows cover one argument too few and one too many: send takes
    // exactly six and cancel two. Calls written with a dot put 1 or nil where the colon would pass
    // the object, which tests the check on self.
    struct { const char* chunk; const char* error; } cases[] = {
        {"LocalNotification:sharedLocalNotification():send('soon', 'x', 0, 1, 0, 0)", "error in function 'send'."},
        {"LocalNotification:sharedLocalNotification():send(1, 'x', 0, 1, 0)", "error in function 'send'."},
        {"LocalNotification:sharedLocalNotification():send(1, 'x', 0, 1, 0, 0, 0)", "error in function 'send'."},
        {"LocalNotification:sharedLocalNotification():cancel(1)", "error in function 'cancel'."},
        {"LocalNotification:sharedLocalNotification():cancel('a', 1)", "error in function 'cancel'."},
        {"LocalNotification.sharedLocalNotification(1)", "error in function 'sharedLocalNotification'."},
        {"LocalNotification.send(nil, 1, 'x', 0, 1, 0, 0)", "invalid 'self' in function 'send'"},
        {"LocalNotification.cancel(nil, 1, 1)", "invalid 'self' in function 'cancel'"},
    };
    for (const auto& c : cases) {
        const std::string err = run(c.chunk);
        // Searches within the message, because the full error text may carry more than the part
        // listed in the row.
        EXPECT_NE(err.find(c.error), std::string::npos) << c.chunk << " gave: " << err;
    }
    // A call that raised an error must not have scheduled anything before it failed.
    EXPECT_TRUE(list().empty());
}

TEST_F(LocalNotificationTest, TheInstanceIsShared) {
    // rawequal compares the two Lua values without any metamethod, so a script sees one and the
    // same object, not merely two that count as equal. The next line checks the same for the C++
    // pointer.
    EXPECT_EQ(run("assert(rawequal(LocalNotification:sharedLocalNotification(), LocalNotification:sharedLocalNotification()))"), "");
    EXPECT_EQ(LocalNotification::sharedLocalNotification(), LocalNotification::sharedLocalNotification());
}

}  // namespace
