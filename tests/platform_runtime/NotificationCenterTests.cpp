/*
 * Checks a center that hands named notifications to the observers registered for that name,
 * synchronously and in the order they were added. A post carries a name, an optional sender
 * pointer and an optional dictionary. The harder cases change the center from inside a callback:
 * removal takes effect at once, even for observers still to run in the same post, while additions
 * count only from the next post. Callbacks capture locals by reference, so those locals must
 * outlive their last call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/NotificationCenter.h"

using plat::Notification;
using plat::NotificationCenter;
using plat::ObserverId;

TEST(NotificationCenterTest, ObserversOfTheNameRunInOrderWithTheObject) {
    NotificationCenter center;
    std::vector<std::string> seen;
    int sender = 0;
    center.addObserver("APP_ENTER_BACKGROUND", [&](const Notification& n) {
        seen.push_back("first");
        EXPECT_EQ(n.object, &sender);
    });
    center.addObserver("APP_ENTER_FOREGROUND", [&](const Notification&) { seen.push_back("other"); });
    center.addObserver("APP_ENTER_BACKGROUND", [&](const Notification& n) {
        seen.push_back("second:" + n.name);
    });
    center.post("APP_ENTER_BACKGROUND", &sender);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second:APP_ENTER_BACKGROUND"}));
    // A post that no observer listens for is no error; the list keeps its two entries.
    center.post("nobody listens");
    EXPECT_EQ(seen.size(), 2u);
}

TEST(NotificationCenterTest, UserInfoReachesObservers) {
    NotificationCenter center;
    std::string got;
    center.addObserver("done", [&](const Notification& n) {
        // The count() check comes first because at() throws for an absent key.
        if (auto* v = n.userInfo.count("file") ? n.userInfo.at("file").asText() : nullptr) got = *v;
    });
    center.post(Notification{"done", nullptr, {{"file", plat::Value("a.zip")}}});
    EXPECT_EQ(got, "a.zip");
}

TEST(NotificationCenterTest, RemovalDuringAPostIsSafe) {
    NotificationCenter center;
    std::vector<std::string> seen;
    // Both ids are declared before the callbacks because the first callback captures them by
    // reference. The third id is filled in only after registration, which is still before the post
    // that reads it.
    ObserverId self = 0, later = 0;
    // The first observer removes itself and the third; the second still runs, the third not.
    self = center.addObserver("n", [&](const Notification&) {
        seen.push_back("self");
        center.removeObserver(self);
        center.removeObserver(later);
    });
    center.addObserver("n", [&](const Notification&) { seen.push_back("kept"); });
    later = center.addObserver("n", [&](const Notification&) { seen.push_back("removed"); });
    center.post("n");
    EXPECT_EQ(seen, (std::vector<std::string>{"self", "kept"}));
    seen.clear();
    center.post("n");
    EXPECT_EQ(seen, std::vector<std::string>{"kept"});
}

TEST(NotificationCenterTest, SelfRemovalReleasesCapturesOnlyAfterTheCall) {
    NotificationCenter center;
    auto token = std::make_shared<std::string>("alive");
    std::weak_ptr<std::string> watch = token;
    std::string seenInside;
    ObserverId id = 0;
    // The token is captured by value, so the callback owns a share of the string. After the reset
    // below, that share is what keeps the string alive.
    id = center.addObserver("n", [&, token](const Notification&) {
        center.removeObserver(id);
        seenInside = *token;  // the capture must still be valid here
    });
    token.reset();
    center.post("n");
    EXPECT_EQ(seenInside, "alive");
    // An expired watch shows that the callback itself was destroyed by the end of the post, not
    // merely skipped from then on.
    EXPECT_TRUE(watch.expired());
}

TEST(NotificationCenterTest, ObserverAddedDuringAPostWaitsForTheNext) {
    NotificationCenter center;
    int added = 0, adder = 0;
    center.addObserver("n", [&](const Notification&) {
        // Only the first call adds an observer, so the second post finds exactly one added
        // observer and the count ends at 1, not 2.
        if (++adder == 1) center.addObserver("n", [&](const Notification&) { ++added; });
    });
    center.post("n");
    EXPECT_EQ(added, 0);
    center.post("n");
    EXPECT_EQ(added, 1);
}

TEST(NotificationCenterTest, ObserverMayPostAgain) {
    NotificationCenter center;
    std::vector<std::string> seen;
    center.addObserver("outer", [&](const Notification&) {
        seen.push_back("outer");
        // The nested post runs its observers before it returns, so no run loop is needed for
        // "inner" to appear.
        center.post("inner");
    });
    center.addObserver("inner", [&](const Notification&) { seen.push_back("inner"); });
    center.post("outer");
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenterTest, RemovingUnknownObserversIsHarmless) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    int calls = 0;
    const ObserverId id = center.addObserver("n", [&](const Notification&) { ++calls; });
    // The default center is shared by the whole process, so the observer must be gone before the
    // local counter it refers to.
    center.removeObserver(id);
    center.removeObserver(id);
    center.removeObserver(987654);
    center.post("n");
    EXPECT_EQ(calls, 0);
}
