// A picture of a purchase under way: the busy indicator in the middle of a green game frame,
// in build/iap-busy.png; stopped, the frame shows through again.
#include <string>

#include "IapFixture.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/CairoContext.h"

using namespace qtest;

namespace {

plat::Image shoot(const std::string& name)
{
    plat::Image frame;
    frame.width = 1;
    frame.height = 1;
    frame.rgba = {40, 120, 40, 255};
    const std::string path = std::string(IAP_SHOT_DIR) + "/" + name;
    EXPECT_TRUE(plat::writeScreenPNG(path, &frame));
    auto shot = plat::readPNG(path);
    EXPECT_TRUE(shot) << shot.error();
    return shot ? *shot : plat::Image{};
}

// The brightest of the pixel's three colour channels.
int brightness(const plat::Image& image, int x, int y)
{
    const std::uint8_t* p = image.rgba.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
    return std::max({p[0], p[1], p[2]});
}

}  // namespace

TEST_F(IapTest, TheBusyIndicatorSpinsInTheMiddleOfTheGameView)
{
    gameView().setBackgroundColor(plat::Color::rgba(0, 0, 0, 0));  // the game's GL frame shows through
    buyFromScript(kGems);
    const plat::Image busy = shoot("iap-busy.png");
    ASSERT_EQ(busy.width, 480);
    ASSERT_EQ(busy.height, 320);
    // The last, brightest spoke points up and to the right of the centre (240, 160); the
    // indicator covers 30 x 30 points, so 20 points away the frame is untouched.
    EXPECT_GT(brightness(busy, 249, 155), 200);
    EXPECT_LT(brightness(busy, 260, 160), 130);
    EXPECT_LT(brightness(busy, 10, 10), 130);

    script("CCLuaObjcBridge.callStaticMethod('IOSPayUtil', 'staticStopAnimating', nil)");
    const plat::Image stopped = shoot("iap-stopped.png");
    EXPECT_LT(brightness(stopped, 249, 155), 130);
}

// A bought product that no script can take stays unfinished, but the purchase is over for the
// player: the indicator stops and the game takes touches again (nothing else would stop it).
TEST_F(IapTest, AnUnfinishedPurchaseStillStopsTheIndicatorAndGivesTouchesBack)
{
    struct Case {
        const char* what;
        const char* script;
        const char* shot;
    };
    const Case cases[] = {
        {"IOSIapManager is not a table", "IOSIapManager = 7", "iap-unfinished-no-table.png"},
        {"IOSIapManager without checkTransaction", "IOSIapManager = {}", "iap-unfinished-no-function.png"},
        {"checkTransaction is no function", "IOSIapManager = { checkTransaction = 'soon' }",
         "iap-unfinished-not-callable.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IOSPayUtil::resetForTesting();
        plat::LocalStoreConfig config;
        config.products.push_back(storeProduct(kGems));
        useStore(config);
        script(c.script);
        gameView().setBackgroundColor(plat::Color::rgba(0, 0, 0, 0));
        buyFromScript(kGems);
        ASSERT_NE(indicator(), nullptr);
        EXPECT_TRUE(indicator()->isAnimating());
        EXPECT_FALSE(gameTakesTouches());

        settle();
        EXPECT_TRUE(store->finished.empty());
        EXPECT_EQ(store->transactions().size(), 1u);
        EXPECT_FALSE(indicator()->isAnimating());
        EXPECT_TRUE(indicator()->hidden());
        EXPECT_TRUE(gameTakesTouches());
        const plat::Image after = shoot(c.shot);
        ASSERT_EQ(after.width, 480);
        EXPECT_LT(brightness(after, 249, 155), 130);
    }
}
