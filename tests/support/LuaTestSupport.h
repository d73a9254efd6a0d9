#pragma once
// Shared fixture pieces: a temporary home and bundle, file helpers and a fresh engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "CCFileUtils.h"
#include "CCLuaEngine.h"
#include "CCScriptSupport.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"
#include "LuaGlobals.h"
#include "TempFolder.h"

namespace qtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos) plat::fs::createDirectories(path.substr(0, slash));
    auto st = plat::fs::writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!st) throw std::runtime_error(st.error);
}

inline void writeFile(const std::string& path, std::string_view text)
{
    writeFile(path, bytesOf(text));
}

// A fresh home (Documents under it) and bundle in a temporary folder; the file utilities and
// the script engine are rebuilt on top of them and torn down at the end.
class AppFixture {
public:
    AppFixture()
    {
        root_ = qtest::makeTempFolder("quellan-lua");
        plat::fs::createDirectories(root_ + "/App.app");
        plat::setAppLocations({root_ + "/home", root_ + "/App.app", {}});
        cocos2d::CCFileUtils::purgeFileUtils();
    }
    ~AppFixture()
    {
        cocos2d::CCScriptEngineManager::purgeSharedManager();
        cocos2d::CCFileUtils::purgeFileUtils();
        plat::setAppLocations({});
        plat::fs::removeTree(root_);
    }
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    const std::string& root() const { return root_; }
    std::string bundle(const std::string& rel = "") const { return root_ + "/App.app" + (rel.empty() ? "" : "/" + rel); }
    std::string documents(const std::string& rel = "") const
    {
        return plat::documentsPath() + (rel.empty() ? "" : "/" + rel);
    }

    // The shared Lua engine, installed with the manager.
    cocos2d::CCLuaEngine* engine()
    {
        auto* e = cocos2d::CCLuaEngine::defaultEngine();
        cocos2d::CCScriptEngineManager::sharedManager()->setScriptEngine(e);
        return e;
    }

private:
    std::string root_;
};

// A test on the shared Lua engine of a fresh AppFixture, with the log captured.
class LuaEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = app.engine();
        stack = engine->getLuaStack();
        L = stack->getLuaState();
    }
    AppFixture app;
    cocos2d::CCLuaEngine* engine = nullptr;
    cocos2d::CCLuaStack* stack = nullptr;
    lua_State* L = nullptr;
    plat::LogCapture log;
};

using qtest::globalText;

inline bool logHas(const plat::LogCapture& log, const std::string& fragment)
{
    for (const std::string& line : log.texts(plat::LogChannel::Engine))
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace qtest
