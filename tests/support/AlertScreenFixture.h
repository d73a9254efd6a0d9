#pragma once
// A views test that reads and presses the kit's alert on screen, letting the alert's
// transitions run to their end on the manual clock first.
#include <gtest/gtest.h>

#include <string>

#include "ViewsFixture.h"
#include "UI/UIControls/AlertView/ZKStaticPellAlertView.h"
#include "Views/ZKPellAlertButton.h"
#include "platform/ui/Touch.h"

class AlertScreenTest : public ViewsTest {
protected:
    // The alert on screen once the transitions are over: "title|message|button,button", or "".
    std::string alert() {
        advanceInSteps(1.5);
        auto a = ZKStaticPellAlertView::currentAlertView();
        if (!a || !a->visible()) return "";
        std::string out = a->title().value_or("<none>") + "|" + a->message().value_or("<none>") + "|";
        for (std::size_t i = 0; i < a->items().size(); ++i) out += (i ? "," : "") + a->items()[i].title;
        return out;
    }
    // Presses button `index` of the alert on screen.
    void press(std::size_t index) {
        advanceInSteps(1.5);
        auto a = ZKStaticPellAlertView::currentAlertView();
        ASSERT_TRUE(a && a->visible()) << "no alert on screen";
        ASSERT_LT(index, a->buttons().size());
        EXPECT_EQ(plat::simulateTap(*a->buttons()[index]), a->buttons()[index].get());
        advanceInSteps(1.5);
    }
};
