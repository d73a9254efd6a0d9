// Version texts: runs of digits compare by value; a missing version is below every text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ZKDylibManager.h"
#include "platform/base/TextCompare.h"

namespace {

// Reduces a comparison result to -1, 0 or 1, so the tables depend on its sign and not on its size.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(VersionCompare, NumericRunsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // In "1.2" against "1.10" the runs 2 and 10 decide, so the first is lower, though character
    // order would say otherwise. Leading zeros carry no weight, as "1.01" equals "1.1". The row of
    // nines holds numbers too long for a 64-bit integer.
    const Case cases[] = {
        {"1.2", "1.10", -1},
        {"1.10", "1.9", 1},
        {"2.0.1", "2.0.1", 0},
        {"1.8", "1.10", -1},
        {"1.01", "1.1", 0},
        {"1.0", "1.0.0", -1},
        {"", "0", -1},
        {"", "", 0},
        {"v9", "v10", -1},
        {"1.a", "1.b", -1},
        {"1.2b", "1.2a", 1},
        {"99999999999999999999999", "100000000000000000000000", -1},
        {"10", "9a", 1},
        {"1.2-beta", "1.2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(plat::compareNumeric(c.a, c.b)), c.expected);
        // Swapping the operands must flip the sign, and equal texts must stay at 0.
        EXPECT_EQ(sign(plat::compareNumeric(c.b, c.a)), -c.expected);
    }
}

TEST(VersionCompare, MissingVersionIsBelowEveryText) {
    using V = std::optional<std::string>;
    // An empty text still counts as a version, so it ranks above a missing one.
    EXPECT_LT(ZKCompareDylibVersions(std::nullopt, V("")), 0);
    EXPECT_LT(ZKCompareDylibVersions(std::nullopt, V("0")), 0);
    EXPECT_GT(ZKCompareDylibVersions(V("0"), std::nullopt), 0);
    EXPECT_EQ(ZKCompareDylibVersions(std::nullopt, std::nullopt), 0);
    EXPECT_LT(ZKCompareDylibVersions(V("1.2"), V("1.10")), 0);
}

}  // namespace
