// The engine's Lua state offers the "pb" module and the LocalNotification class.
#include <gtest/gtest.h>

#include "CCLuaEngine.h"
#include "CCScriptSupport.h"
#include "platform/services/LocalNotifications.h"
#include "platform/base/Log.h"

namespace {

// Runs Lua chunks through the shared script engine, checks the numbers executeString hands back,
// then sends a notification from Lua and looks for it in an in-memory service. The service has to
// be installed before the send and removed at the end, because it lives on this test's stack.
TEST(LuaStackRegistration, EngineStateHasPbAndLocalNotification) {
    plat::LogCapture log;
    plat::InMemoryLocalNotifications service;
    plat::setLocalNotifications(&service);
    auto* engine = cocos2d::CCLuaEngine::defaultEngine();
    cocos2d::CCScriptEngineManager::sharedManager()->setScriptEngine(engine);

    // Read big-endian, the bytes 1 and 2 give 1 * 256 + 2 = 258.
    EXPECT_EQ(engine->executeString("return require('pb').readShort('\\1\\2')"), 258);
    EXPECT_EQ(engine->executeString("local io = require('pb').new_iostring(); io:writeInt(7); "
                                    "return require('pb').readInt(tostring(io))"), 7);
    // The encoded text is [1,2], five characters.
    EXPECT_EQ(engine->executeString("return #require('cjson').encode({1, 2})"), 5);
    engine->executeString("LocalNotification:sharedLocalNotification():send(60, 'from the engine', 0, 1, 0, 0)");
    const auto list = service.scheduled();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].alertBody, "from the engine");

    cocos2d::CCScriptEngineManager::purgeSharedManager();
    plat::setLocalNotifications(nullptr);
}

}  // namespace
