// Scripts driving the engine through the bindings: the scene graph, node events, scheduled
// script functions, notifications, file utilities, and a director restart asked for from
// inside a script callback.
#include <gtest/gtest.h>

#include "ScriptAppFixture.h"
#include "SparseFile.h"

using namespace qtest;
using namespace cocos2d;

namespace {

using BindingTest = ScriptAppTest;

// The script builds the whole tree with literal numbers, then reads them back through the getters,
// so setter and getter bindings are checked together. The C++ side then looks at the same scene
// through the director and the drawn pixels.
TEST_F(BindingTest, SceneGraphBuiltFromScript)
{
    launch(R"(
        local director = CCDirector:sharedDirector()
        local scene = CCScene:create()
        local layer = CCLayerColor:create(ccc4(255, 0, 0, 255), 100, 50)
        layer:setPosition(10, 20)
        layer:setTag(5)
        scene:addChild(layer, 2)
        local node = CCNode:create()
        node:setAnchorPoint(ccp(0.25, 0.75))
        node:setContentSize(CCSizeMake(30, 40))
        node:setScale(2)
        node:setRotation(45)
        node:setVisible(false)
        layer:addChild(node, 1, 9)
        events = {}
        scene:registerScriptHandler(function(event) events[#events + 1] = event end)
        director:runWithScene(scene)

        local x, y = layer:getPosition()
        local size = layer:getContentSize()
        local anchor = node:getAnchorPoint()
        summary = table.concat({x, y, size.width, size.height, layer:getZOrder(), scene:getChildrenCount(),
                                anchor.x, anchor.y, node:getContentSize().height, node:getScale(),
                                node:getRotation(), tostring(node:isVisible()),
                                tostring(layer:getChildByTag(9) == node), tolua.type(node:getParent())}, ",")  -- the layer's own userdata
        missingSprite = tostring(CCSprite:create("no/such/image.png"))
        local ok, message = pcall(function() layer:addChild() end)
        badCall = message
    )");
    // Joining everything into one string lets a single comparison cover all values. The 1 after
    // z-order 2 is the scene's child count: node hangs under layer, not under the scene. 0.25 and
    // 0.75 are exact in binary, so they print unchanged even after a trip through float.
    EXPECT_EQ(global("summary"), "10,20,100,50,2,1,0.25,0.75,40,2,45,false,true,CCLayerColor");
    EXPECT_EQ(global("missingSprite"), "nil");
    // The pcall in the script catches the error of the call without arguments, so the chunk runs
    // to its end and the message is left in a global to be read here.
    EXPECT_NE(global("badCall").find("error in function 'addChild'"), std::string::npos) << global("badCall");

    // runWithScene only hands the scene to the director; it becomes the running scene, and gets
    // its enter events, when a frame is run.
    frame();
    CCScene* running = CCDirector::sharedDirector()->getRunningScene();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->getChildrenCount(), 1u);
    // events is a Lua table, so a second chunk joins it into text that global() can compare.
    CCLuaEngine::defaultEngine()->executeString("eventList = table.concat(events, ',')");
    EXPECT_EQ(global("eventList"), "enter,enterTransitionFinish");
    // The layer spans x 10 to 110 and y 20 to 70 (position 10,20 plus size 100 by 50). The point
    // 50,40 lies within both ranges, and 150,90 lies past both.
    EXPECT_EQ(pixel(50, 40), "255,0,0") << "inside the colour layer";
    EXPECT_EQ(pixel(150, 90), "0,0,0") << "outside it";
}

TEST_F(BindingTest, ScheduledScriptFunctionsAndNotifications)
{
    // entry, ticks and heard are globals on purpose: the chunks executed later must reach them,
    // and a local would be gone when this chunk ends.
    launch(R"(
        local scheduler = CCDirector:sharedDirector():getScheduler()
        ticks = 0
        entry = scheduler:scheduleScriptFunc(function(dt) ticks = ticks + 1; lastDt = dt end, 0, false)
        heard = {}
        CCNotificationCenter:sharedNotificationCenter():registerScriptObserver(nil,
            function(name) heard[#heard + 1] = name end, "APP_ENTER_BACKGROUND")
        CCDirector:sharedDirector():runWithScene(CCScene:create())
    )");
    frame();
    frame();
    frame();
    // Interval 0 asks for a call on each frame, so the three frames give calls in the second and
    // third only.
    EXPECT_EQ(global("ticks"), "2") << "the first frame after launch has no elapsed time to report";
    CCLuaEngine::defaultEngine()->executeString(
        "CCDirector:sharedDirector():getScheduler():unscheduleScriptEntry(entry)");
    // One more frame after unscheduling would raise ticks to 3 if the entry were still active.
    frame();
    EXPECT_EQ(global("ticks"), "2");

    // Both names are posted but the observer registered for just one, so the list must hold a
    // single entry. No frame is run before reading it: delivery happens inside postNotification.
    CCNotificationCenter::sharedNotificationCenter()->postNotification("APP_ENTER_BACKGROUND");
    CCNotificationCenter::sharedNotificationCenter()->postNotification("APP_ENTER_FOREGROUND");
    CCLuaEngine::defaultEngine()->executeString("heardList = table.concat(heard, ',')");
    EXPECT_EQ(global("heardList"), "APP_ENTER_BACKGROUND");
}

TEST_F(BindingTest, FileUtilitiesFromScript)
{
    // The file must exist before launch, because the script looks it up while launch runs.
    writeFile(app.bundle("res/a.txt"), std::string_view("x"));
    launch(R"(
        local fu = CCFileUtils:sharedFileUtils()
        writable = fu:getWritablePath()
        fu:addSearchPath("res")
        found = fu:fullPathForFilename("a.txt")
        exists = tostring(fu:isFileExist(found))
    )");
    // The writable path ends in a slash, so scripts can append a file name directly.
    EXPECT_EQ(global("writable"), plat::documentsPath() + "/");
    EXPECT_EQ(global("found"), app.bundle("res/a.txt"));
    EXPECT_EQ(global("exists"), "true");
}

// Files far larger than any whole read may take: the scripts get the failure answers (nil),
// not an error raised from the native side.
TEST_F(BindingTest, HugeFilesGiveTheFailureAnswer)
{
    qtest::makeSparseFile(app.bundle("huge.png"));
    qtest::makeSparseFile(app.bundle("huge.dat"));
    launch(R"(
        local fu = CCFileUtils:sharedFileUtils()
        local ok, result = pcall(function() return CCSprite:create("huge.png") end)
        sprite = tostring(ok) .. "," .. tostring(result)
        ok, result = pcall(function() return fu:getCrytoFileData("huge.dat") end)
        data = tostring(ok) .. "," .. tostring(result)
    )");
    // The first word is pcall's status: true means no error was raised, and nil is then the
    // ordinary return value.
    EXPECT_EQ(global("sprite"), "true,nil");
    EXPECT_EQ(global("data"), "true,nil");
    // The two messages name their file differently: the image by its full path, the data file by
    // the name the script passed.
    EXPECT_TRUE(log.contains("Get data from file(" + app.bundle("huge.png") + ") failed!"));
    EXPECT_TRUE(log.contains("Get cryto data from file(huge.dat) failed!"));
}

// The scripts ask for a restart from a scheduled function: nothing is torn down inside that
// call; at the start of the next frame the old Lua state is closed (giving back the objects it
// held) and the launch runs again on a fresh engine.
TEST_F(BindingTest, RestartAskedFromInsideAScriptCallback)
{
    launch(R"(
        generation = (generation or 0) + 1
        local scene = CCScene:create()
        CCDirector:sharedDirector():runWithScene(scene)
        heldScene = scene
        CCDirector:sharedDirector():getScheduler():scheduleScriptFunc(function()
            CCDirector:sharedDirector():restartDirector()
            restartAsked = true
        end, 0, false)
    )");
    CCLuaEngine* first = CCLuaEngine::defaultEngine();
    // Two frames are needed because the scheduled function is first called in the second one. By
    // then the restart has been asked for, yet the launch count and the engine pointer must be
    // unchanged.
    frame();
    frame();
    EXPECT_EQ(global("restartAsked"), "true");
    EXPECT_EQ(application->launches, 1);
    EXPECT_EQ(CCLuaEngine::defaultEngine(), first);

    // Only the relaunched script must not ask again.
    application->launchScript = "generation = (generation or 0) + 1\n"
                                "CCDirector:sharedDirector():runWithScene(CCScene:create())";
    // The new launchScript has to be in place before this frame, since the relaunch happens within
    // it.
    frame();
    EXPECT_EQ(application->launches, 2);
    // The script adds one to whatever generation it finds, so a Lua state carried over from the
    // first launch would give 2 here.
    EXPECT_EQ(global("generation"), "1") << "a fresh Lua state";
    EXPECT_EQ(global("restartAsked"), "nil");
    EXPECT_EQ(CCScriptEngineManager::sharedManager()->getScriptEngine(), CCLuaEngine::defaultEngine());
    // The relaunched script has only queued its scene, so another frame is run before asking for
    // the running one.
    frame();
    EXPECT_NE(CCDirector::sharedDirector()->getRunningScene(), nullptr);
}

}  // namespace
