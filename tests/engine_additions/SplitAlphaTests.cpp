// Split-alpha ETC textures: the phone's failing loader, and a working test loader that
// uploads a solid colour per file, for the two-texture drawing paths.
#include <map>

#include "AdditionsFixture.h"

using namespace cocos2d;
using namespace qtest;

namespace {

// The tests that install a loader need no ETC files: paths serve as keys into a map of colours,
// and the lists show what the cache asked for and which GL textures came of it.
class SplitAlphaTest : public AdditionsTest {
protected:
    void TearDown() override
    {
        // The loader is shared by the whole process and holds a pointer to this fixture, so it
        // must be gone before the fixture is. With null the built-in loader, which fails each
        // image, is back for the next test.
        CCTextureETC::setLoader(nullptr);
        AdditionsTest::TearDown();
    }

    // Installs a loader that uploads a 4x4 texture of the colour listed for a path and fails
    // every other path; each path asked for is recorded, each name made is remembered.
    void installTestLoader()
    {
        CCTextureETC::setLoader([this](const std::string& path, CCTextureETC::Upload* out) {
            // Recorded before the lookup, so that paths which then fail are listed too.
            requested.push_back(path);
            auto it = files.find(path);
            // Fails before any GL name is made. A failed plane therefore leaves no entry in made,
            // which the test of the failing alpha plane counts on.
            if (it == files.end()) return false;
            std::vector<std::uint8_t> rgba(4 * 4 * 4);
            for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(it->second[i % 4]);
            GLuint name = 0;
            glGenTextures(1, &name);
            // Bound through the engine's function so that its record of the bound texture stays
            // right. A plain glBindTexture could make it skip a bind that is needed later.
            ccGLBindTexture2D(name);
            // The default minifying filter wants mipmaps, and with level 0 alone the texture would
            // be incomplete. GL_LINEAR is also the value that the texture parameter test expects
            // to find untouched on the alpha plane.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            made.push_back(name);
            // From here on the name belongs to the caller, which deletes it with the texture or
            // when the other plane fails. The copy in made is for checking.
            out->name = name;
            out->width = 4;
            out->height = 4;
            return true;
        });
    }

    // Path to texel colour. A path that is not listed is one that fails to load.
    std::map<std::string, Pixel> files;
    std::vector<std::string> requested;
    // In the order of loading: for one image, entry 0 is the colour plane and entry 1 the alpha
    // plane.
    std::vector<GLuint> made;
};

}  // namespace

TEST_F(SplitAlphaTest, ThePhonesLoaderFailsEveryEtcImageAndNothingIsCached)
{
    ASSERT_TRUE(attachSurface(8, 8));
    CCTextureCache* cache = CCTextureCache::sharedTextureCache();
    const std::string path = tempDir() + "/ui/bg.pkm";
    // Twice, because a failure must not be remembered: an entry in the cache would answer the
    // second call without the two log lines.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Opened anew in each round, so that both are compared with the same two lines: first the
        // loader's, then the cache's.
        plat::LogCapture log;
        EXPECT_EQ(cache->addETCImage(path.c_str()), nullptr);
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"cocos2d: Couldn't load ETC image " + path,
                                                         "cocos2d: Couldn't add ETCImage:" + path + " in TextureCache"}))
            << "attempt " << attempt << ": nothing cached, so tried again";
    }
    // addImage sends ".pkm" names the same way.
    plat::LogCapture log;
    EXPECT_EQ(cache->addImage(path.c_str()), nullptr);
    EXPECT_EQ(log.texts().size(), 2u);
    EXPECT_EQ(cache->textureForKey(path.c_str()), nullptr);
    // Both kinds of sprite give null when their texture cannot be loaded, not a sprite without a
    // texture.
    EXPECT_EQ(CCSprite::create(path.c_str()), nullptr);
    EXPECT_EQ(CCGraySprite::create(path.c_str()), nullptr);
}

TEST_F(SplitAlphaTest, NullPathAssertsAndReturnsNull)
{
    ASSERT_TRUE(attachSurface(8, 8));
    plat::LogCapture log;
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->addETCImage(nullptr), nullptr);
    // One line and no more: the call ended at the check, as a failing loader would have added a
    // message of its own.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Assert failed: TextureCache: fileimage MUST not be nil"}));
}

TEST_F(SplitAlphaTest, AlphaPathReplacesTheFileNamesExtensionOnly)
{
    struct Case {
        std::string full;
        std::string alpha;
    };
    // The extension starts at the last dot after the last slash. So "bg.v2.pkm" loses just ".pkm",
    // and the dot in "/res.v2/ui/bg" is left alone. For ".hidden" the whole name counts as
    // extension, and after a trailing slash the name is empty, so both end in plain "_alpha.pkm".
    const Case cases[] = {
        {"/res/ui/bg.pkm", "/res/ui/bg_alpha.pkm"},
        {"/res/ui/bg.v2.pkm", "/res/ui/bg.v2_alpha.pkm"},
        {"/res.v2/ui/bg", "/res.v2/ui/bg_alpha.pkm"},
        {"/res/ui/bg", "/res/ui/bg_alpha.pkm"},
        {"bg", "bg_alpha.pkm"},
        {"bg.pkm", "bg_alpha.pkm"},
        {"/res/.hidden", "/res/_alpha.pkm"},
        {"/res/ui.d/", "/res/ui.d/_alpha.pkm"},
    };
    for (const Case& c : cases) EXPECT_EQ(CCTextureCache::alphaPathForETCFile(c.full), c.alpha) << c.full;

    // The cache asks the loader for exactly that path.
    ASSERT_TRUE(attachSurface(8, 8));
    installTestLoader();
    // A dot in the directory and none in the file name: a cut at the last dot of the whole path
    // would ask for "/res_alpha.pkm" in place of "/res.v2/bg_alpha.pkm".
    const std::string dir = tempDir() + "/res.v2";
    files[dir + "/bg"] = {255, 0, 0, 255};
    files[dir + "/bg_alpha.pkm"] = {128, 0, 0, 255};
    // Called directly, because addImage takes the ETC route by the name's extension and this name
    // has none.
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addETCImage((dir + "/bg").c_str());
    ASSERT_NE(texture, nullptr);
    // Colour plane first, then alpha plane, and no other path tried in between.
    EXPECT_EQ(requested, (std::vector<std::string>{dir + "/bg", dir + "/bg_alpha.pkm"}));
}

TEST_F(SplitAlphaTest, AWorkingLoaderGivesACachedTextureWithAnAlphaPlane)
{
    ASSERT_TRUE(attachSurface(8, 8));
    installTestLoader();
    const std::string colour = tempDir() + "/bg.pkm";
    files[colour] = {255, 0, 0, 255};
    files[tempDir() + "/bg_alpha.pkm"] = {128, 0, 0, 255};

    CCTextureCache* cache = CCTextureCache::sharedTextureCache();
    plat::LogCapture log;
    CCTexture2D* texture = cache->addImage(colour.c_str());
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(log.texts().empty());
    ASSERT_EQ(made.size(), 2u);
    // The texture took over the loader's names as they are, the first as its colour plane and the
    // second as its alpha plane.
    EXPECT_EQ(texture->getName(), made[0]);
    EXPECT_EQ(texture->getAlphaName(), made[1]);
    EXPECT_EQ(texture->getPixelsWide(), 4u);
    EXPECT_EQ(texture->getContentSizeInPixels().height, 4);
    EXPECT_EQ(texture->getMaxS(), 1);
    EXPECT_TRUE(texture->hasPremultipliedAlpha());
    // The texture brings its program with it, so the drawing code can use the one that reads both
    // planes.
    EXPECT_EQ(texture->getShaderProgram(),
              CCShaderCache::sharedShaderCache()->programForKey("ShaderPositionTextureColorAlphaTestEtc1"));
    EXPECT_EQ(cache->addETCImage(colour.c_str()), texture) << "cached under the path";
    // The count of names made is what proves it: a reload would have added two more.
    EXPECT_EQ(made.size(), 2u) << "no second load";

    // Both GL names go with the texture.
    const GLuint name = texture->getName();
    const GLuint alpha = texture->getAlphaName();
    // Both names were copied out first, because the texture may no longer be touched after this.
    // Clearing the cache drops the cache's reference and draining the pool the pending ones, which
    // lets the texture delete its planes.
    cache->removeAllTextures();
    CCPoolManager::sharedPoolManager()->pop();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_FALSE(glIsTexture(alpha));
}

TEST_F(SplitAlphaTest, AFailedAlphaPlaneLeavesNoColourTextureBehind)
{
    ASSERT_TRUE(attachSurface(8, 8));
    installTestLoader();
    const std::string colour = tempDir() + "/bg.pkm";
    files[colour] = {255, 0, 0, 255};  // no alpha plane file
    plat::LogCapture log;
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->addETCImage(colour.c_str()), nullptr);
    // The messages name the colour path even though it was the alpha plane that failed to load.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"cocos2d: Couldn't load ETC image " + colour,
                                                     "cocos2d: Couldn't add ETCImage:" + colour + " in TextureCache"}));
    // Just the colour plane got a GL name. It has to be deleted on this path, as no texture was
    // returned that could do it later.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FALSE(glIsTexture(made[0])) << "the colour plane's GL texture was deleted";
}

TEST_F(SplitAlphaTest, SpriteAtlasAndProgressTimerDrawBothPlanesWithTheTexturesProgram)
{
    const int W = 48, H = 16;
    ASSERT_TRUE(attachSurface(W, H));
    installTestLoader();
    const std::string colour = tempDir() + "/bg.pkm";
    files[colour] = {200, 100, 50, 255};
    files[tempDir() + "/bg_alpha.pkm"] = {102, 0, 0, 255};  // alpha 0.4
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(colour.c_str());
    ASSERT_NE(texture, nullptr);

    CCScene* scene = CCScene::create();
    // A sprite whose own program is the grey one still draws with the texture's program.
    CCSprite* sprite = CCSprite::createWithTexture(texture);
    sprite->setShaderProgram(CCShaderCache::sharedShaderCache()->programForKey("ShaderPositionTextureGray"));
    // Source times one and destination times zero: the program's output lands in the frame
    // unchanged, so its alpha of 102 can be read back.
    sprite->setBlendFunc(ccBlendFunc{GL_ONE, GL_ZERO});
    sprite->setPosition(ccp(4, 8));  // x 2..6
    scene->addChild(sprite);

    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(texture);
    // A batch draws its children with its own blend function, so it is set here and not on the
    // child.
    batch->setBlendFunc(ccBlendFunc{GL_ONE, GL_ZERO});
    CCSprite* batched = CCSprite::createWithTexture(texture);
    batched->setPosition(ccp(16, 8));  // x 14..18
    batch->addChild(batched);
    scene->addChild(batch);

    CCSprite* timerSprite = CCSprite::createWithTexture(texture);
    // Set on the sprite, since the timer draws by way of the sprite it was given.
    timerSprite->setBlendFunc(ccBlendFunc{GL_ONE, GL_ZERO});
    CCProgressTimer* timer = CCProgressTimer::create(timerSprite);
    timer->setType(kCCProgressTimerTypeBar);
    // With the midpoint at the left and change along x alone, the bar grows to the right. At 100
    // percent it covers the whole sprite.
    timer->setMidpoint(ccp(0, 0));
    timer->setBarChangeRate(ccp(1, 0));
    timer->setPercentage(100);
    timer->setPosition(ccp(28, 8));  // x 26..30
    scene->addChild(timer);

    // A grey sprite of the texture uses the grey split-alpha program.
    CCGraySprite* grey = CCGraySprite::createWithTexture(texture);
    // The grey sprite picks its program by its texture: with an alpha plane it gets this one,
    // without one the plain grey program seen in the other grey sprite tests.
    EXPECT_EQ(grey->getShaderProgram(), CCShaderCache::sharedShaderCache()->programForKey("ShaderPositionTextureColorGrayEtc1"));
    grey->setBlendFunc(ccBlendFunc{GL_ONE, GL_ZERO});
    grey->setColor(ccc3(0, 0, 255));
    grey->setPosition(ccp(40, 8));  // x 38..42
    scene->addChild(grey);

    // The counter has been running since earlier draws, so the check at the end uses the
    // difference.
    const unsigned int drawsBefore = g_uNumberOfDraws;
    const std::vector<std::uint8_t> frame = drawFrame(scene);
    // Colour times the vertex colour (opaque white), alpha from the alpha plane's red.
    EXPECT_TRUE(near(pixel(frame, 4, 8), {200, 100, 50, 102}, 1)) << "sprite";
    EXPECT_TRUE(near(pixel(frame, 16, 8), {200, 100, 50, 102}, 1)) << "batch node";
    EXPECT_TRUE(near(pixel(frame, 28, 8), {200, 100, 50, 102}, 1)) << "progress timer";
    // 59.8 + 58.7 + 5.7 = 124.2. Adding 0.5 before the cast, which cuts off the fraction, rounds
    // to the nearest whole number, 124.
    const int g = static_cast<int>(0.299 * 200 + 0.587 * 100 + 0.114 * 50 + 0.5);
    EXPECT_TRUE(near(pixel(frame, 40, 8), {g, g, g, 102}, 1)) << "grey sprite ignores its colour";
    EXPECT_TRUE(near(pixel(frame, 10, 8), {0, 0, 0, 255}, 0)) << "between them";
    // One draw for each of the four nodes at least: sprite, batch, timer and grey sprite.
    EXPECT_GE(g_uNumberOfDraws - drawsBefore, 4u);
}

TEST_F(SplitAlphaTest, ATextureWithoutAlphaPlaneDrawsAsBefore)
{
    const int W = 16, H = 16;
    ASSERT_TRUE(attachSurface(W, H));
    const std::string path = writeSolidPng("plain.png", 4, 4, {0, 255, 0, 255});
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(path.c_str());
    ASSERT_NE(texture, nullptr);
    // 0 is no valid GL texture, so it marks a texture without a second plane. The tests below then
    // expect the ordinary one-texture result from both a batched and a single sprite.
    EXPECT_EQ(texture->getAlphaName(), 0u);
    CCSpriteBatchNode* batch = CCSpriteBatchNode::createWithTexture(texture);
    CCSprite* sprite = CCSprite::createWithTexture(texture);
    sprite->setColor(ccc3(255, 128, 255));  // tints green to half green
    sprite->setPosition(ccp(4, 8));
    batch->addChild(sprite);
    CCSprite* alone = CCSprite::createWithTexture(texture);
    alone->setPosition(ccp(12, 8));
    CCScene* scene = CCScene::create();
    scene->addChild(batch);
    scene->addChild(alone);
    const std::vector<std::uint8_t> frame = drawFrame(scene);
    EXPECT_TRUE(near(pixel(frame, 12, 8), {0, 255, 0, 255}, 1));
    // Green is 255 * 128 / 255 = 128 and the alpha remains 255, so the child's colour reaches the
    // program through the batch.
    EXPECT_TRUE(near(pixel(frame, 4, 8), {0, 128, 0, 255}, 1)) << "batched";
    EXPECT_TRUE(near(pixel(frame, 4, 1), {0, 0, 0, 255}, 0));
}

TEST_F(SplitAlphaTest, RadialProgressSweepsClockwiseFromTwelveOClock)
{
    const int W = 32, H = 32;
    ASSERT_TRUE(attachSurface(W, H));
    const std::string path = writeSolidPng("disc.png", 16, 16, {0, 0, 255, 255});
    CCProgressTimer* timer = CCProgressTimer::create(CCSprite::create(path.c_str()));
    ASSERT_NE(timer, nullptr);
    // A quarter of the circle. The edge of the sweep then meets the right side of the 16 x 16
    // sprite at half its height and has passed one corner on the way.
    timer->setPercentage(25);
    // Fan: centre, twelve o'clock, the top-right corner, three o'clock.
    const std::vector<ccV2F_C4B_T2F>& fan = timer->getVertexData();
    // Centre, start, one corner and end: the corner is needed because a straight line from start
    // to end would cut it off.
    ASSERT_EQ(fan.size(), 4u);
    const float expected[4][2] = {{8, 8}, {8, 16}, {16, 16}, {16, 8}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(fan[i].vertices.x, expected[i][0], 1e-3) << i;
        EXPECT_NEAR(fan[i].vertices.y, expected[i][1], 1e-3) << i;
    }
    timer->setReverseProgress(true);
    // Fetched again after the change. Entry 2 is the corner, and in the mirrored sweep it moves
    // from x 16 to x 0.
    EXPECT_NEAR(timer->getVertexData()[2].vertices.x, 0, 1e-3) << "counter-clockwise: the top-left corner";

    // Back to clockwise before drawing, as the pixels below expect the top-right quarter.
    timer->setReverseProgress(false);
    timer->setPosition(ccp(16, 16));  // x and y 8..24
    CCScene* scene = CCScene::create();
    scene->addChild(timer);
    const std::vector<std::uint8_t> frame = drawFrame(scene);
    // The sprite covers 8..24 with its centre at 16, so 20, 20 lies in the top-right quarter. The
    // next two samples lie in the quarters on either side of it.
    EXPECT_TRUE(near(pixel(frame, 20, 20), {0, 0, 255, 255}, 1)) << "top-right quarter shown";
    EXPECT_TRUE(near(pixel(frame, 12, 20), {0, 0, 0, 255}, 0)) << "top-left quarter not yet";
    EXPECT_TRUE(near(pixel(frame, 20, 12), {0, 0, 0, 255}, 0)) << "bottom-right quarter not yet";
}

TEST_F(SplitAlphaTest, TheColourProgramTintsByTheVertexColourAndDiscardsNothing)
{
    const int W = 32, H = 16;
    ASSERT_TRUE(attachSurface(W, H));
    installTestLoader();
    const std::string colour = tempDir() + "/bg.pkm";
    files[colour] = {200, 100, 50, 255};
    files[tempDir() + "/bg_alpha.pkm"] = {102, 0, 0, 255};
    const std::string clear = tempDir() + "/clear.pkm";
    files[clear] = {200, 100, 50, 255};
    files[tempDir() + "/clear_alpha.pkm"] = {0, 0, 0, 255};  // alpha 0 everywhere
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(colour.c_str());
    CCTexture2D* transparent = CCTextureCache::sharedTextureCache()->addImage(clear.c_str());
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(transparent, nullptr);

    CCScene* scene = CCScene::create();
    // A blue backdrop makes a discarded fragment visible: blue would remain where the transparent
    // sprite should have written its own colour.
    scene->addChild(CCLayerColor::create(ccc4(0, 0, 255, 255), W, H));
    CCSprite* tinted = CCSprite::createWithTexture(texture);
    tinted->setBlendFunc(ccBlendFunc{GL_ONE, GL_ZERO});
    tinted->setColor(ccc3(128, 255, 255));
    tinted->setPosition(ccp(8, 8));
    scene->addChild(tinted, 1);
    CCSprite* invisible = CCSprite::createWithTexture(transparent);
    // With these factors a written fragment replaces the backdrop whatever its alpha. What the
    // frame shows there depends just on whether the fragment was discarded.
    invisible->setBlendFunc(ccBlendFunc{GL_ONE, GL_ZERO});
    invisible->setPosition(ccp(24, 8));
    scene->addChild(invisible, 1);

    const std::vector<std::uint8_t> frame = drawFrame(scene);
    // Red is 200 * 128 / 255 = 100.4, so 100. Green and blue are multiplied by one, and the alpha
    // 102 comes from the other plane.
    EXPECT_TRUE(near(pixel(frame, 8, 8), {100, 100, 50, 102}, 1)) << "colour times the vertex colour";
    // An alpha-test program would discard these fragments and leave the blue backdrop.
    EXPECT_TRUE(near(pixel(frame, 24, 8), {200, 100, 50, 0}, 1)) << "a zero alpha is still written";
}

TEST_F(SplitAlphaTest, TextureParametersReachTheTextureAfterATwoTextureDraw)
{
    ASSERT_TRUE(attachSurface(16, 16));
    installTestLoader();
    const std::string colour = tempDir() + "/bg.pkm";
    files[colour] = {200, 100, 50, 255};
    files[tempDir() + "/bg_alpha.pkm"] = {102, 0, 0, 255};
    CCTexture2D* texture = CCTextureCache::sharedTextureCache()->addImage(colour.c_str());
    ASSERT_NE(texture, nullptr);
    CCSprite* sprite = CCSprite::createWithTexture(texture);
    sprite->setPosition(ccp(8, 8));
    CCScene* scene = CCScene::create();
    scene->addChild(sprite);
    drawFrame(scene);  // leaves the colour plane on unit 0 and the alpha plane on unit 1

    // The colour plane is still bound on unit 0: its parameters must go to it, not to
    // whatever the last active unit holds.
    texture->setAliasTexParameters();
    // Asks GL itself for the filter, with plain calls on unit 0, so that the answer does not
    // depend on what the engine believes is bound.
    auto magFilter = [](GLuint name) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
        GLint filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
        return filter;
    };
    EXPECT_EQ(magFilter(texture->getName()), GL_NEAREST) << "colour plane";
    // Still the loader's GL_LINEAR. Had the parameters gone to the texture on unit 1, this one
    // would read GL_NEAREST and the colour plane would not.
    EXPECT_EQ(magFilter(texture->getAlphaName()), GL_LINEAR) << "alpha plane untouched";
    // The lambda bound textures behind the engine's back. Its record of the bound names is
    // dropped, so that a later draw binds afresh and does not rely on an old entry.
    ccGLInvalidateStateCache();
}

TEST_F(SplitAlphaTest, AnUpperCaseEtcNameTakesTheEtcRoute)
{
    ASSERT_TRUE(attachSurface(8, 8));
    // No loader is installed and no file is written: the two ETC messages are enough to show which
    // route addImage took.
    const std::string path = tempDir() + "/ui/BG.PKM";
    plat::LogCapture log;
    EXPECT_EQ(CCTextureCache::sharedTextureCache()->addImage(path.c_str()), nullptr);
    // The path appears with its capitals, so the upper case is accepted when the route is chosen
    // but the name itself is not changed.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"cocos2d: Couldn't load ETC image " + path,
                                                     "cocos2d: Couldn't add ETCImage:" + path + " in TextureCache"}));
}
