// The local notification service's lookups by user information, and sends and cancels that
// never copy the whole scheduled list (a long list made each call slower in proportion).
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LocalNotificationIOS.h"
#include "platform/base/Clock.h"
#include "platform/services/LocalNotifications.h"
#include "platform/base/Log.h"

using cocos2d::extension::LocalNotificationIOS;

namespace {

// Checks lookups by integer user information in the in-memory service while entries are added,
// cancelled and replaced, then checks that many sends and cancels through LocalNotificationIOS
// avoid the calls that pass the whole list. The helpers reduce entries to their alert bodies, so
// entries with equal user information can still be told apart. Cost is measured by counting calls,
// not by timing.
plat::ScheduledNotification note(const std::string& body, plat::Dictionary userInfo)
{
    plat::ScheduledNotification n;
    n.alertBody = body;
    n.userInfo = std::move(userInfo);
    return n;
}

// Turns a missing match into the text "(none)", so a failed lookup shows up as a plain text
// mismatch.
std::string firstBody(const plat::LocalNotificationService& service, long long type, long long id)
{
    std::optional<plat::ScheduledNotification> n = service.firstScheduledWith({{"type", type}, {"id", id}});
    return n ? n->alertBody : "(none)";
}

std::vector<std::string> bodies(const plat::LocalNotificationService& service)
{
    std::vector<std::string> out;
    // value_or returns the vector by value, so the loop keeps it alive after the optional from
    // scheduled() is gone. An unreported list looks the same here as one without entries.
    for (const auto& n : service.scheduled().value_or(std::vector<plat::ScheduledNotification>{}))
        out.push_back(n.alertBody);
    return out;
}

TEST(NotificationLookupTest, FirstMatchFollowsScheduleCancelAndReplace)
{
    plat::LogCapture log;
    plat::InMemoryLocalNotifications service;
    service.schedule(note("a", {{"type", plat::Value(1)}, {"id", plat::Value(5)}}));
    service.schedule(note("bare", {}));
    // Stands before "b", so once "a" is cancelled a lookup for {1, 5} would stop here if the text
    // "5" matched the number 5.
    service.schedule(note("text id", {{"type", plat::Value(1)}, {"id", plat::Value("5")}}));
    service.schedule(note("b", {{"type", plat::Value(1)}, {"id", plat::Value(5)}}));

    struct Case {
        long long type, id;
        const char* expected;
    };
    // A missing key counts as 0, and so does a text value: {0, 0} finds "bare", and {1, 0} finds
    // the entry whose id is the text "5".
    const Case before[] = {{1, 5, "a"}, {0, 0, "bare"}, {1, 0, "text id"}, {2, 5, "(none)"}};
    for (const Case& c : before) EXPECT_EQ(firstBody(service, c.type, c.id), c.expected) << c.type << "," << c.id;

    service.cancel(*service.firstScheduledWith({{"type", 1}, {"id", 5}}));
    EXPECT_EQ(firstBody(service, 1, 5), "b") << "the later of two equal entries is next";
    service.schedule(note("c", {{"type", plat::Value(1)}, {"id", plat::Value(5)}}));
    EXPECT_EQ(firstBody(service, 1, 5), "b") << "a new entry goes last";
    EXPECT_EQ(bodies(service), (std::vector<std::string>{"bare", "text id", "b", "c"}));

    // Another key set is looked up as well, and the first one again after it.
    EXPECT_EQ(service.firstScheduledWith({{"id", 5}})->alertBody, "b");
    EXPECT_EQ(firstBody(service, 0, 0), "bare");

    // A replaced list is searched in its new order; a repeated serial is a second entry.
    std::vector<plat::ScheduledNotification> list = *service.scheduled();
    // list holds bare, text id, b, c, so the new order is c, text id, b, c: "bare" is dropped and
    // "c" is there twice.
    service.setScheduled({list[3], list[1], list[2], list[3]});
    EXPECT_EQ(bodies(service), (std::vector<std::string>{"c", "text id", "b", "c"}));
    EXPECT_EQ(firstBody(service, 1, 5), "c");
    // Of the two identical "c" entries only the first goes; the one at the end stays.
    service.cancel(*service.firstScheduledWith({{"type", 1}, {"id", 5}}));
    EXPECT_EQ(bodies(service), (std::vector<std::string>{"text id", "b", "c"}));
    EXPECT_EQ(firstBody(service, 0, 0), "(none)");

    service.setListReported(false);
    EXPECT_FALSE(service.reportsScheduled());
    EXPECT_EQ(firstBody(service, 1, 5), "(none)") << "no list, no match";
}

// Forwards to an in-memory service and counts the calls that hand over the whole list.
class ListCopyCounter final : public plat::LocalNotificationService {
public:
    std::optional<plat::ScheduledNotification> makeNotification() override { return inner.makeNotification(); }
    void schedule(const plat::ScheduledNotification& n) override { inner.schedule(n); }
    std::optional<std::vector<plat::ScheduledNotification>> scheduled() const override
    {
        ++wholeListCalls;
        return inner.scheduled();
    }
    void cancel(const plat::ScheduledNotification& n) override { inner.cancel(n); }
    void setScheduled(const std::vector<plat::ScheduledNotification>& list) override
    {
        ++wholeListCalls;
        inner.setScheduled(list);
    }
    int badgeNumber() const override { return inner.badgeNumber(); }
    void setBadgeNumber(int number) override { inner.setBadgeNumber(number); }
    bool reportsScheduled() const override { return inner.reportsScheduled(); }
    void rewriteScheduled() override { inner.rewriteScheduled(); }
    // Not counted, since it hands over at most one entry. Work done inside the inner service does
    // not show in the counter.
    std::optional<plat::ScheduledNotification> firstScheduledWith(const IntegerMatch& match) const override
    {
        return inner.firstScheduledWith(match);
    }

    // Public so that a test can read the final list directly without raising the count.
    plat::InMemoryLocalNotifications inner;
    // Mutable because scheduled() is const and still has to count.
    mutable int wholeListCalls = 0;
};

TEST(NotificationListCostTest, SendAndCancelNeverCopyTheWholeList)
{
    plat::LogCapture log;
    plat::ManualClock clock(1784138400.0);
    plat::setClock(&clock);
    ListCopyCounter service;
    plat::setLocalNotifications(&service);
    LocalNotificationIOS notifications;
    for (int id = 0; id < 2000; ++id) notifications.send(60, "reminder", 0, id, 0, 0);
    // Set to a nonzero value after the sends, so the 0 expected below has to come from the
    // cancels.
    service.setBadgeNumber(7);
    // Cancels the 1000 even ids and leaves the 1000 odd ones, which is why id 1 is found below and
    // id 2 is not.
    for (int id = 0; id < 2000; id += 2) notifications.cancel(0, id);
    notifications.cancel(0, 1000000);  // no match
    EXPECT_EQ(service.wholeListCalls, 0);
    EXPECT_EQ(service.badgeNumber(), 0);
    EXPECT_EQ(service.inner.scheduled()->size(), 1000u);
    EXPECT_EQ(firstBody(service.inner, 0, 1), "reminder");
    EXPECT_EQ(firstBody(service.inner, 0, 2), "(none)");
    // Both globals point at locals of this test, so they are reset before those go out of scope.
    plat::setLocalNotifications(nullptr);
    plat::setClock(nullptr);
}

}  // namespace
