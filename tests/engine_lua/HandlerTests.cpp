// Script handlers that change what the engine is working on while it calls them: node event
// handlers, per-frame functions and observers that take their node, its parent or its children
// out of the tree and let them be collected; scene handlers that pop, replace or push scenes
// while the director changes scene; children that would make the tree a cycle; observers whose
// targets the scripts drop; and scene handlers that ask the director for more while a restart
// tears the old scripts down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptAppFixture.h"

using namespace qtest;
using namespace cocos2d;

namespace {

class HandlerTest : public ScriptAppTest {
protected:
    // Runs a script outside any frame, as the runner's string calls do.
    void run(const std::string& script) { CCLuaEngine::defaultEngine()->executeString(script.c_str()); }

    // The script errors logged so far.
    std::vector<std::string> scriptErrors()
    {
        std::vector<std::string> errors;
        for (const std::string& line : log.texts(plat::LogChannel::Engine))
            if (line.find("[LUA ERROR]") != std::string::npos) errors.push_back(line);
        return errors;
    }
};

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

// ---- a node freed or changed by its own handler

// holder > parent > node > leaf. buildTree(handler, action) gives node a handler of that kind
// ("enter", "exit", ... for its script handler, "update" for its per-frame function, "observer"
// for an observer of "TREE" with node as target) which does the action once, then drops every
// reference the scripts have to the three nodes and collects them.
const char* const kTreeScript = R"(
trail = {}
local function note(text) trail[#trail + 1] = text end
local actions = {
    ['removes itself'] = function(node, parent) node:removeFromParentAndCleanup(true) end,
    ['empties its parent'] = function(node, parent) parent:removeAllChildrenWithCleanup(true) end,
    ['removes its parent'] = function(node, parent) parent:removeFromParentAndCleanup(true) end,
    ['removes its children'] = function(node, parent) node:removeAllChildrenWithCleanup(true) end,
}
function buildTree(handler, action)
    local parent, node, leaf = CCNode:create(), CCNode:create(), CCNode:create()
    node:addChild(leaf)
    parent:addChild(node)
    holder = CCNode:create()
    holder:addChild(parent)
    leaf:registerScriptHandler(function(event) note('leaf ' .. event) end)
    -- A function of its own, so that no register of the handler still holds the nodes.
    local function drop()
        actions[action](node, parent)
        parent, node, leaf = nil, nil, nil
    end
    local function act(what)
        note('node ' .. what)
        if what ~= handler or not parent then return end
        drop()
        collectgarbage('collect')
    end
    if handler == 'update' then
        node:scheduleUpdateWithPriorityLua(function() act('update') end, 0)
    elseif handler == 'observer' then
        CCNotificationCenter:sharedNotificationCenter():registerScriptObserver(node, function() act('observer') end, 'TREE')
    else
        node:registerScriptHandler(act)
    end
end
)";

struct TreeCase {
    std::string handler;
    std::string trigger;
    std::string action;
};

std::ostream& operator<<(std::ostream& out, const TreeCase& c)
{
    return out << "the " << c.handler << " handler " << c.action << " when " << c.trigger;
}

std::vector<TreeCase> treeCases()
{
    struct Kind {
        std::vector<std::string> handlers;
        std::vector<std::string> triggers;
    };
    const Kind kinds[] = {
        {{"enter", "enterTransitionFinish"}, {"the scene enters", "the tree is added to the running scene"}},
        {{"exitTransitionStart", "exit", "cleanup"}, {"the scene is replaced", "an ancestor is removed"}},
        {{"update"}, {"a frame runs"}},
        {{"observer"}, {"a notification is posted"}},
    };
    std::vector<TreeCase> cases;
    for (const Kind& kind : kinds)
        for (const std::string& handler : kind.handlers)
            for (const std::string& trigger : kind.triggers)
                for (const char* action : {"removes itself", "empties its parent", "removes its parent", "removes its children"})
                    cases.push_back({handler, trigger, action});
    return cases;
}

class TreeHandlerTest : public HandlerTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeHandlerTest, TheEngineGoesOnSafely)
{
    const TreeCase& c = GetParam();
    // The tree is built at the launch; the frame after it lets go of what the autorelease pool
    // held, so that only the tree and the scripts keep the nodes.
    const std::string build = "buildTree(" + quoted(c.handler) + ", " + quoted(c.action) + ")\n";
    const std::string director = "local director = CCDirector:sharedDirector()\n";
    if (c.trigger == "the scene enters" || c.trigger == "the tree is added to the running scene") {
        launch(kTreeScript + build + director + "director:runWithScene(CCScene:create())");
        frame();
        if (c.trigger == "the scene enters") {
            run(director + "local scene = CCScene:create()\nscene:addChild(holder)\nholder = nil\n"
                           "director:replaceScene(scene)");
        } else {
            run(director + "director:getRunningScene():addChild(holder)\nholder = nil");
        }
    } else {
        const bool keepHolder = c.trigger == "an ancestor is removed";
        launch(kTreeScript + build + director + "local scene = CCScene:create()\nscene:addChild(holder)\n" +
               (keepHolder ? "" : "holder = nil\n") + "director:runWithScene(scene)");
        frame();
        if (c.trigger == "the scene is replaced") run(director + "director:replaceScene(CCScene:create())");
        if (c.trigger == "an ancestor is removed") run("holder:removeFromParentAndCleanup(true)\nholder = nil");
        if (c.trigger == "a notification is posted")
            run("CCNotificationCenter:sharedNotificationCenter():postNotification('TREE')");
    }
    frame();
    frame();
    run("collectgarbage('collect')\ntrailText = ',' .. table.concat(trail, ',') .. ','");
    EXPECT_NE(global("trailText").find(",node " + c.handler + ","), std::string::npos) << global("trailText");
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
    EXPECT_NE(CCDirector::sharedDirector()->getRunningScene(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, TreeHandlerTest, ::testing::ValuesIn(treeCases()));

// A handler that moves its node to another parent: the node leaves and enters again, and its
// handler hears of each (it must not move the node again on its second "enter").
TEST_F(HandlerTest, AnEnterHandlerMayMoveItsNode)
{
    launch(R"(
        local scene = CCScene:create()
        elsewhere = CCNode:create()
        scene:addChild(elsewhere)
        CCDirector:sharedDirector():runWithScene(scene)
        node, leaf = CCNode:create(), CCNode:create()
        node:addChild(leaf)
        events = {}
        node:registerScriptHandler(function(event)
            events[#events + 1] = event
            if event == 'enter' and not moved then
                moved = true
                node:removeFromParentAndCleanup(false)
                elsewhere:addChild(node)
            end
        end)
    )");
    frame();
    run("CCDirector:sharedDirector():getRunningScene():addChild(node)\n"
        "state = table.concat(events, ',') .. ';' .. tostring(rawequal(node:getParent(), elsewhere)) .. ',' .. "
        "tostring(node:isRunning()) .. ',' .. tostring(leaf:isRunning())");
    EXPECT_EQ(global("state"), "enter,exitTransitionStart,exit,enter,enterTransitionFinish;true,true,true");
}

// ---- scene handlers that change the scene stack while the director changes scene

struct SceneChangeCase {
    const char* change;   // how the director leaves scene 1 for scene 2
    const char* event;    // the event of scene 1 whose handler acts
    const char* action;   // what the handler does
    const char* outcome;  // the running scene's tag afterwards ("ended": the director ended)
    const char* events;   // the events scene 1 got
};

std::ostream& operator<<(std::ostream& out, const SceneChangeCase& c)
{
    return out << c.change << " with " << c.action << " in the " << c.event << " handler";
}

class SceneChangeTest : public HandlerTest, public ::testing::WithParamInterface<SceneChangeCase> {};

TEST_P(SceneChangeTest, TheDirectorGoesWhereTheHandlerLeftIt)
{
    const SceneChangeCase& c = GetParam();
    launch(std::string(R"(
        heldDirector = CCDirector:sharedDirector()
        function makeScene(tag)
            local scene = CCScene:create()
            scene:setTag(tag)
            return scene
        end
        events = {}
        local first = makeScene(1)
        first:registerScriptHandler(function(event)
            events[#events + 1] = event
            if event ~= ')") + c.event + R"(' or acted then return end
            acted = true
            heldDirector:)" + c.action + R"(
        end)
        heldDirector:runWithScene(first)
    )");
    frame();
    run(std::string("events = {}\nheldDirector:") + c.change + "(makeScene(2))");
    frame();
    frame();
    run("eventList = table.concat(events, ',')\n"
        "ended = tostring(not rawequal(heldDirector, CCDirector:sharedDirector()))");
    CCScene* running = CCDirector::sharedDirector()->getRunningScene();
    const std::string outcome = global("ended") == "true" ? "ended" : running ? std::to_string(running->getTag()) : "none";
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(global("eventList"), c.events);
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
}

const char* const kLeftWithCleanup = "exitTransitionStart,exit,cleanup";

const SceneChangeCase kSceneChangeCases[] = {
    {"replaceScene", "exitTransitionStart", "popScene()", "ended", kLeftWithCleanup},
    {"replaceScene", "exit", "popScene()", "ended", kLeftWithCleanup},
    {"replaceScene", "cleanup", "popScene()", "ended", kLeftWithCleanup},
    {"replaceScene", "exit", "replaceScene(makeScene(3))", "3", kLeftWithCleanup},
    {"replaceScene", "cleanup", "replaceScene(makeScene(3))", "3", kLeftWithCleanup},
    {"replaceScene", "exit", "pushScene(makeScene(3))", "3", kLeftWithCleanup},
    // Pushed over, scene 1 stays on the stack and is not cleaned up, whatever the handler does.
    {"pushScene", "exit", "popScene()", "1", "exitTransitionStart,exit,enter,enterTransitionFinish"},
    {"pushScene", "exitTransitionStart", "replaceScene(makeScene(3))", "3", "exitTransitionStart,exit"},
    {"pushScene", "exit", "pushScene(makeScene(3))", "3", "exitTransitionStart,exit"},
};

INSTANTIATE_TEST_SUITE_P(Table, SceneChangeTest, ::testing::ValuesIn(kSceneChangeCases));


// ---- children that would make the tree a cycle

TEST_F(HandlerTest, AChildThatIsTheNodeOrAnAncestorIsRefused)
{
    launch(R"(
        runningScene = CCScene:create()
        layer = CCLayer:create()
        runningScene:addChild(layer)
        CCDirector:sharedDirector():runWithScene(runningScene)
    )");
    frame();
    struct Case {
        const char* what;
        const char* nodes;  // sets target and child: target:addChild(child) is tried
    };
    const Case cases[] = {
        {"a node under itself", "target = CCNode:create(); child = target"},
        {"a parent under its child", "child = CCNode:create(); target = CCNode:create(); child:addChild(target)"},
        {"a root under its grandchild",
         "child = CCNode:create(); local b = CCNode:create(); target = CCNode:create(); child:addChild(b); "
         "b:addChild(target)"},
        {"the running scene under its own layer", "target = layer; child = runningScene"},
        {"a root under the end of a long chain",
         "child = CCNode:create(); target = child; for i = 1, 1000 do local n = CCNode:create(); "
         "target:addChild(n); target = n end"},
    };
    for (const Case& c : cases) {
        run(std::string(c.nodes) + R"(
            local parentBefore = child:getParent()
            local ok, message = pcall(function() target:addChild(child) end)
            answer = ok and 'accepted' or message
            unchanged = tostring(rawequal(child:getParent(), parentBefore))
            target, child = nil, nil
        )");
        EXPECT_NE(global("answer").find("ASSERT FAILED ON LUA EXECUTE: child is this node or one of its ancestors"),
                  std::string::npos)
            << c.what << ": " << global("answer");
        EXPECT_EQ(global("unchanged"), "true") << c.what;
    }
    frame();
    EXPECT_EQ(CCDirector::sharedDirector()->getRunningScene()->getChildrenCount(), 1u);
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
}


// ---- observers whose targets the scripts let go

// An observer holds its target: the scripts name an observer by its target and its name alone,
// so the target stays (and no other object can take its place) until the observer goes.
TEST_F(HandlerTest, AnObserverHoldsItsTargetUntilItIsUnregistered)
{
    launch(R"(
        center = CCNotificationCenter:sharedNotificationCenter()
        function hear(tag) return function() heard[#heard + 1] = tag end end
        function post(name)
            heard = {}
            center:postNotification(name)
            return table.concat(heard, ',')
        end
    )");
    struct Case {
        const char* what;
        const char* before;  // run, then a frame lets go of what the autorelease pool held
        const char* after;   // sets result
        const char* expected;
    };
    const Case cases[] = {
        {"the target's count while it is observed and after", "",
         "local n = CCNode:create(); local before = n:retainCount()\n"
         "center:registerScriptObserver(n, hear('a'), 'COUNT')\n"
         "local during = n:retainCount()\n"
         "center:unregisterScriptObserver(n, 'COUNT')\n"
         "result = (during - before) .. ',' .. (n:retainCount() - before)",
         "1,0"},
        {"a target the scripts drop", "center:registerScriptObserver(CCNode:create(), hear('dropped'), 'DROPPED')",
         "collectgarbage('collect'); result = post('DROPPED')", "dropped"},
        {"a new node after a dropped target", "center:registerScriptObserver(CCNode:create(), hear('old'), 'AFTER')",
         "collectgarbage('collect')\n"
         "local n = CCNode:create()\n"
         "center:registerScriptObserver(n, hear('new'), 'AFTER')\n"
         "result = post('AFTER')\n"
         "center:unregisterScriptObserver(n, 'AFTER')\n"
         "result = result .. ';' .. post('AFTER')",
         "old,new;old"},
        {"the same target and name twice", "",
         "local n = CCNode:create()\n"
         "center:registerScriptObserver(n, hear('first'), 'TWICE')\n"
         "center:registerScriptObserver(n, hear('second'), 'TWICE')\n"
         "result = post('TWICE')",
         "first"},
        {"an observer that unregisters itself and lets its target go",
         "self = CCNode:create()\n"
         "center:registerScriptObserver(self, function()\n"
         "    center:unregisterScriptObserver(self, 'SELF')\n"
         "    self = nil\n"
         "    collectgarbage('collect')\n"
         "    heard[#heard + 1] = 'once'\n"
         "end, 'SELF')",
         "result = post('SELF') .. ';' .. post('SELF')", "once;"},
    };
    for (const Case& c : cases) {
        run(c.before);
        frame();
        run(c.after);
        EXPECT_EQ(global("result"), c.expected) << c.what;
    }
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
}


// ---- scene handlers that ask for more while a restart tears the old scripts down

struct TeardownCase {
    std::string node;    // "scene" or "child" (of the scene): whose handler asks
    std::string event;   // the event whose handler asks
    std::string action;  // what it asks the director for
};

std::ostream& operator<<(std::ostream& out, const TeardownCase& c)
{
    return out << "the " << c.node << "'s " << c.event << " handler asks " << c.action;
}

std::vector<TeardownCase> teardownCases()
{
    std::vector<TeardownCase> cases;
    const std::pair<const char*, const char*> handlers[] = {
        {"scene", "exitTransitionStart"}, {"scene", "exit"}, {"scene", "cleanup"}, {"child", "exit"}};
    for (const auto& handler : handlers)
        for (const char* action :
             {"restartDirector()", "popScene()", "getScheduler():scheduleScriptFunc(function() end, 0, false)"})
            cases.push_back({handler.first, handler.second, action});
    return cases;
}

class TeardownTest : public HandlerTest, public ::testing::WithParamInterface<TeardownCase> {};

// Every launch sets the handler up again; only the first restart is asked for by the test.
TEST_P(TeardownTest, OneRestartRelaunchesTheGameOnce)
{
    const TeardownCase& c = GetParam();
    launch(R"(
        local director = CCDirector:sharedDirector()
        local scene = CCScene:create()
        local child = CCNode:create()
        scene:addChild(child)
        local asking = )" + c.node + R"(
        asking:registerScriptHandler(function(event)
            if event == ')" + c.event + R"(' then CCDirector:sharedDirector():)" + c.action + R"( end
        end)
        director:runWithScene(scene)
    )");
    frame();
    run("CCDirector:sharedDirector():restartDirector()");
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(application->launches, 2);
    EXPECT_NE(CCDirector::sharedDirector()->getRunningScene(), nullptr) << "the relaunched game runs";
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, TeardownTest, ::testing::ValuesIn(teardownCases()));

}  // namespace
