// The additions as scripts reach them through the Lua engine's bindings.
#include "AdditionsFixture.h"
#include "CCArmature.h"
#include "CCArmatureDataManager.h"
#include "CCSpriteFrameCacheHelper.h"
#include "CCEditBox.h"
#include "CCLuaEngine.h"
#include "LuaGlobals.h"
#include "platform/files/PropertyList.h"
#include "tolua++.h"

using namespace cocos2d;
using namespace cocos2d::extension;
using namespace qtest;

namespace {

// Scripts run in the shared Lua engine leave their results in Lua globals, and the C++ side reads
// those back as text or as the engine object behind them. The scripts share one Lua state, so a
// global set by one run is still there for the next, while a script's locals are gone when it
// ends. Calls that should be refused are wrapped in pcall and their messages stored, as an
// uncaught error would fail the run itself. The order is fixed: SetUp installs the engine, a
// script runs, then its globals are read.
class BindingTest : public AdditionsTest {
protected:
    void SetUp() override
    {
        AdditionsTest::SetUp();
        engine = CCLuaEngine::defaultEngine();
        // Engine objects look up the script engine through this manager when they have an event
        // for a Lua handler, so without this line the edit box's events would not reach the
        // script.
        CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    }

    // A failing script is reported with its full text. The assertion returns from this helper
    // only, so the calling test carries on and its later reads see whatever globals the script had
    // set by then.
    void run(const char* script) { ASSERT_EQ(engine->executeString(script), 0) << script; }

    std::string global(const char* name)
    {
        return qtest::globalText(engine->getLuaStack()->getLuaState(), name);
    }

    // The cast from tolua's untyped pointer is unchecked, so T must be the type the script stored
    // under that name. A global that was never set gives null, which callers test before use.
    template <class T>
    T* globalObject(const char* name)
    {
        lua_State* L = engine->getLuaStack()->getLuaState();
        lua_getglobal(L, name);
        T* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
        // Takes off the value lua_getglobal pushed, so that repeated calls leave the Lua stack at
        // its old height.
        lua_pop(L, 1);
        return object;
    }

    CCLuaEngine* engine = nullptr;
};

// Lua's messages carry positions and details around the part that matters, so the tests look for a
// fragment rather than compare the whole text.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST_F(BindingTest, EditBoxReturnEventsReachTheScriptHandler)
{
    // The handler marks an event whose sender is not the box itself, so a wrong sender would show
    // up in the joined list below and fail the comparison.
    run(R"lua(
        local box = CCEditBox:create(CCSizeMake(100, 20))
        theBox = box
        firstType = box:getReturnType()
        events = {}
        box:registerScriptEditBoxHandler(function(name, sender)
            events[#events + 1] = name .. (sender == box and "" or "(other sender)")
        end)
        box:setReturnType(kKeyboardReturnTypeSearch)
        returnType = box:getReturnType()
    )lua");
    EXPECT_EQ(global("firstType"), "0");
    // Globals are compared as text: the enum value kKeyboardReturnTypeSearch reaches Lua as the
    // number 3, and the untouched default as 0.
    EXPECT_EQ(global("returnType"), "3");
    CCEditBox* box = globalObject<CCEditBox>("theBox");
    ASSERT_NE(box, nullptr);
    // No frame is run between these calls and the next script, so the events must have been
    // delivered by the time the calls return.
    box->openKeyboard();
    box->closeKeyboard();
    run("eventList = table.concat(events, ',')");
    EXPECT_EQ(global("eventList"), "began,returnSearch,ended");

    // Two ways to be refused: one argument too many on a proper object, and a nil self passed by
    // calling with a dot instead of a colon.
    run(R"lua(
        local ok, err = pcall(function() return theBox:getReturnType(1) end)
        argError = err
        local ok2, err2 = pcall(function() return CCEditBox.getReturnType(nil) end)
        selfError = err2
    )lua");
    EXPECT_TRUE(contains(global("argError"), "error in function 'getReturnType'.")) << global("argError");
    EXPECT_TRUE(contains(global("selfError"), "invalid 'self' in function 'getReturnType'")) << global("selfError");
}

TEST_F(BindingTest, GreySpriteFactoriesFollowTheOverloadChain)
{
    // The sprites and textures below need a working GL surface, so this comes before any script
    // runs.
    ASSERT_TRUE(attachSurface(8, 8));
    // The image is 4 x 4 and the cut rectangles are 2 x 3 and 1 x 2, so the sizes 4, 3 and 2 tell
    // the use of the whole texture from that of each rectangle.
    const std::string path = writeSolidPng("grey.png", 4, 4, {255, 0, 0, 255});
    // The path is spliced into Lua string literals, so it must hold no quote or backslash.
    const std::string script = R"(
        local path = ...
        local empty = CCGraySprite:create()
        emptyType = tolua.type(empty)
        local fromFile = CCGraySprite:create(")" + path + R"(")
        fileWidth = fromFile:getContentSize().width
        local part = CCGraySprite:create(")" + path + R"(", CCRectMake(0, 0, 2, 3))
        partHeight = part:getContentSize().height
        local tex = CCTextureCache:sharedTextureCache():addImage(")" + path + R"(")
        local whole = CCGraySprite:createWithTexture(tex)
        wholeWidth = whole:getContentSize().width
        local cut = CCGraySprite:createWithTexture(tex, CCRectMake(1, 1, 1, 2))
        cutHeight = cut:getContentSize().height
        local ok, err = pcall(function() return CCGraySprite:create(12, 13) end)
        createError = err
        local ok2, err2 = pcall(function() return CCGraySprite:createWithTexture(12) end)
        textureError = err2
        local ok3, err3 = pcall(function() return CCGraySprite:createWithSpriteFrameName("nope.png") end)
        frameError = err3
        etc = tostring(CCTextureCache:sharedTextureCache():addETCImage("nothing.pkm"))
    )";
    // The capture must exist before the script runs, because the failed ETC load logs its message
    // during the run.
    plat::LogCapture log;
    run(script.c_str());
    EXPECT_EQ(global("emptyType"), "CCGraySprite");
    EXPECT_EQ(global("fileWidth"), "4");
    EXPECT_EQ(global("partHeight"), "3");
    EXPECT_EQ(global("wholeWidth"), "4");
    EXPECT_EQ(global("cutHeight"), "2");
    EXPECT_TRUE(contains(global("createError"), "error in function 'create'.")) << global("createError");
    EXPECT_TRUE(contains(global("textureError"), "error in function 'createWithTexture'.")) << global("textureError");
    // Here the argument has the right type and the frame name is what cannot be found; that
    // failure also reaches the script as an error pcall can catch.
    EXPECT_TRUE(contains(global("frameError"), "Invalid spriteFrameName: nope.png")) << global("frameError");
    EXPECT_EQ(global("etc"), "nil");
    EXPECT_TRUE(log.contains("cocos2d: Couldn't add ETCImage:nothing.pkm in TextureCache"));
}

TEST_F(BindingTest, LinkPositionAndOutsideTestFromScripts)
{
    // The link is only started and stopped; no frame runs, so this checks the running count going
    // from 1 to 0 and not the movement.
    run(R"lua(
        local follower = CCNode:create()
        local followed = CCNode:create()
        local link = CCLinkPosition:create(followed)
        linkType = tolua.type(link)
        follower:runAction(link)
        running = follower:numberOfRunningActions()
        follower:stopAllActions()
        afterStop = follower:numberOfRunningActions()
        local ok, err = pcall(function() return CCLinkPosition:create(12) end)
        linkError = err

        theArmature = CCArmature:create()
        theArmature:setOutsideTest(false)
        local ok2, err2 = pcall(function() CCArmature.setOutsideTest(nil, true) end)
        selfError = err2
        local ok3, err3 = pcall(function() theArmature:setOutsideTest("yes") end)
        argError = err3
    )lua");
    EXPECT_EQ(global("linkType"), "CCLinkPosition");
    EXPECT_EQ(global("running"), "1");
    EXPECT_EQ(global("afterStop"), "0");
    EXPECT_TRUE(contains(global("linkError"), "error in function 'create'.")) << global("linkError");
    CCArmature* armature = globalObject<CCArmature>("theArmature");
    ASSERT_NE(armature, nullptr);
    // Still false after the rejected call with "yes": a string counts as true in Lua, so a binding
    // that converted it would have changed the flag.
    EXPECT_FALSE(armature->getOutsideTest());
    EXPECT_TRUE(contains(global("selfError"), "invalid 'self' in function 'setOutsideTest'")) << global("selfError");
    EXPECT_TRUE(contains(global("argError"), "error in function 'setOutsideTest'.")) << global("argError");
}

TEST_F(BindingTest, ScriptsLoadSheetsThroughTheCacheAndPurgeIt)
{
    ASSERT_TRUE(attachSurface(8, 8));
    const std::string image = writeSolidPng("sheet.png", 8, 8, {255, 0, 0, 255});
    const std::string plist = tempDir() + "/sheet.plist";
    ASSERT_TRUE(writeSpriteSheet(plist, "hero_1.png", "{{0,0},{4,4}}", "{4,4}"));

    const std::string load = "theManager:addSpriteFrameFromFile('" + plist + "', '" + image + "')";
    // Kept in a global so that the same Lua reference can be used again after the purge.
    run("theManager = CCArmatureDataManager:sharedArmatureDataManager()");
    run(load.c_str());
    EXPECT_NE(CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("hero_1.png"), nullptr);
    bool hit = false;
    CCDictionary* dict =
        CCSpriteFrameCacheHelper::sharedSpriteFrameCacheHelper()->getDictCache()->getDict(plist.c_str(), &hit);
    // getDict loads the file itself on a miss, so a non-null result would prove nothing; only the
    // hit flag shows that the script's load had filled the cache.
    ASSERT_TRUE(hit) << "the script's load went through the cache";
    // The test's own reference keeps the dictionary alive through the purge, so its count can
    // still be read: the cache's two go and this one is left.
    dict->retain();

    run("CCArmatureDataManager:purgeArmatureSystem()");
    EXPECT_EQ(dict->retainCount(), 1u) << "the purge gave up both of the cache's references";
    dict->release();

    // The manager a script kept from before the purge still works (on the current one).
    run(load.c_str());
    // The helper is fetched again instead of being kept from before the purge, and a hit shows
    // that the reload filled the cache now in use.
    EXPECT_TRUE(CCSpriteFrameCacheHelper::sharedSpriteFrameCacheHelper()->getDictCache()->getDict(plist.c_str(), &hit));
    EXPECT_TRUE(hit);
    run(R"lua(
        local ok, err = pcall(function() theManager:addSpriteFrameFromFile(1) end)
        argError = err
    )lua");
    EXPECT_TRUE(contains(global("argError"), "error in function 'addSpriteFrameFromFile'.")) << global("argError");
    // The reload filled the shared cache again and BindingTest has no tear-down of its own that
    // purges it, so the test does so here.
    CCArmatureDataManager::purgeArmatureSystem();
}
