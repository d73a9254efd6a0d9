// Loading script chunks: plain, bytecode, encrypted, in zips, and the ones that must be
// refused.
#include <gtest/gtest.h>

#include <quellan/BuildSettings.h>

#include <cstring>
#include <functional>

#include "ChunkPack.h"
#include "LuaTestSupport.h"
#include "SparseFile.h"

extern "C" {
#include "lauxlib.h"
}

using namespace qtest;

namespace {

// The same key and sign that SetUp gives to the stack, so whatever seal() makes by default can be
// opened by the stack under test.
const chunkpack::KeyAndSign kBuild{QUELLAN_CHUNK_KEY, QUELLAN_CHUNK_SIGN};

// A sealing error is thrown, not returned, so a broken set-up fails the test at once instead of
// passing for a refused chunk. The source may hold zero bytes, which is why bytecode and whole
// zips can go through it as strings.
Bytes seal(const std::string& source, const chunkpack::KeyAndSign& ks = kBuild)
{
    auto sealed = chunkpack::sealChunk(bytesOf(source), ks);
    if (!sealed) throw std::runtime_error(sealed.error());
    return *sealed;
}

Bytes zipOf(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    auto zip = chunkpack::makeZip(entries);
    if (!zip) throw std::runtime_error(zip.error());
    return *zip;
}

// stack and L are borrowed from the engine inside app and must not be used beyond its life.
// Members are built in declaration order, so log is created after app and destroyed before it.
class ChunkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lengths 32 and 10 are written out, so they must be changed together with the build's
        // key and sign if those ever change size.
        stack = app.engine()->getLuaStack();
        stack->setXXTEAKeyAndSign(QUELLAN_CHUNK_KEY, 32, QUELLAN_CHUNK_SIGN, 10);
        L = stack->getLuaState();
    }

    // Compiles the source without running it and passes the function to string.dump. The call
    // replaces dump and its argument with the result, leaving the string table and the dumped text
    // on the stack, hence the final pop of 2. The bytes are copied out before that pop, because
    // Lua guarantees the pointer only while the string is on the stack, and by length, because
    // bytecode contains zeros.
    Bytes bytecodeOf(const std::string& source)
    {
        lua_getglobal(L, "string");
        lua_getfield(L, -1, "dump");
        EXPECT_EQ(luaL_loadstring(L, source.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 1, 1, 0), 0);
        size_t len = 0;
        const char* dumped = lua_tolstring(L, -1, &len);
        Bytes out(dumped, dumped + len);
        lua_pop(L, 2);
        return out;
    }

    AppFixture app;
    cocos2d::CCLuaStack* stack = nullptr;
    lua_State* L = nullptr;
    plat::LogCapture log;
};

// One script file per case, run with executeScriptFile; a refused chunk never runs and leaves
// a load error in the engine log.
TEST_F(ChunkTest, ChunkTable)
{
    const std::string run = "chunkResult = 'ran'";
    Bytes good = seal(run);
    std::string shortKey("short");
    // 5 characters plus 11 zeros make the full 16 bytes. Sealing with this and opening with the
    // bare 5-byte key must agree.
    std::string paddedShortKey = shortKey + std::string(11, '\0');

    // make is a function so that the bytes are produced inside the loop, when the case's turn
    // comes. An empty before keeps the default key, and a null logFragment means the engine log
    // must stay empty.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        std::function<void()> before;  // key set-up of the case, when it differs
        bool runs;
        const char* logFragment;  // expected in the engine log when refused
    };
    // A sealed chunk is the 10 sign bytes and then a body in 4-byte words. Dropping 1 byte breaks
    // the word size; dropping 4 keeps it, so only the stored length reveals the cut, as it does
    // for a wrong key. Keeping 14 bytes leaves a body of 4, under the minimum of 8. Without a key
    // the signed bytes go to the Lua loader as they are, so that case expects just the start of
    // the message, the rest being Lua's wording.
    const std::vector<Case> cases = {
        {"plain source", [&] { return bytesOf(run); }, nullptr, true, nullptr},
        {"LuaJIT bytecode", [&] { return bytecodeOf(run); }, nullptr, true, nullptr},
        {"signed and encrypted", [&] { return good; }, nullptr, true, nullptr},
        {"encrypted bytecode", [&] { return seal(std::string(reinterpret_cast<const char*>(bytecodeOf(run).data()),
                                                             bytecodeOf(run).size())); },
         nullptr, true, nullptr},
        {"wrong key", [&] { return seal(run, {"another-key-of-thirty-two-bytes!", QUELLAN_CHUNK_SIGN}); }, nullptr,
         false, "stored plain length does not fit"},
        {"truncated body", [&] { return Bytes(good.begin(), good.end() - 4); }, nullptr, false,
         "stored plain length does not fit"},
        {"length not a multiple of 4", [&] { return Bytes(good.begin(), good.end() - 1); }, nullptr, false,
         "not a multiple of 4"},
        {"exactly the sign bytes", [&] { return bytesOf(QUELLAN_CHUNK_SIGN); }, nullptr, false,
         "shorter than 8 bytes"},
        {"sign and one word", [&] { return Bytes(good.begin(), good.begin() + 14); }, nullptr, false,
         "shorter than 8 bytes"},
        {"key shorter than 16 bytes is zero-padded", [&] { return seal(run, {paddedShortKey, QUELLAN_CHUNK_SIGN}); },
         [&] { stack->setXXTEAKeyAndSign(shortKey.data(), 5, QUELLAN_CHUNK_SIGN, 10); }, true, nullptr},
        {"only the first 16 key bytes count",
         [&] { return seal(run, {std::string(QUELLAN_CHUNK_KEY).substr(0, 16), QUELLAN_CHUNK_SIGN}); }, nullptr, true,
         nullptr},
        {"no key set: signed chunk is not decrypted", [&] { return good; },
         [&] { stack->cleanupXXTEAKeyAndSign(); }, false, "load \""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have replaced or removed the key, so the default is restored before
        // the case makes its own change.
        stack->setXXTEAKeyAndSign(QUELLAN_CHUNK_KEY, 32, QUELLAN_CHUNK_SIGN, 10);
        if (c.before) c.before();
        // Otherwise 'ran' from the previous case would make a refused chunk look as if it had run.
        stack->executeString("chunkResult = nil");
        writeFile(app.bundle("scripts/case.lua"), c.make());
        // Cleared only after the file is written, so that what is found below comes from
        // executeScriptFile alone.
        log.clear();
        const int top = lua_gettop(L);
        stack->executeScriptFile("scripts/case.lua");
        // The stack height must be the same after success and after refusal; a leftover error
        // message would pile up with each failed load.
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(globalText(L, "chunkResult"), c.runs ? "ran" : "nil");
        if (c.logFragment) {
            EXPECT_TRUE(logHas(log, c.logFragment));
            // A refusal must give the reason and also name the script by its full path.
            EXPECT_TRUE(logHas(log, "[LUA ERROR] load \"" + app.bundle("scripts/case.lua")));
        } else {
            EXPECT_TRUE(log.texts(plat::LogChannel::Engine).empty());
        }
    }
}

TEST_F(ChunkTest, EncryptedModuleFoundThroughTheSearchPath)
{
    // The dot in the module name stands for a directory, so game.enc_mod is looked up as
    // game/enc_mod.lua under the added path.
    writeFile(app.documents("scripts/game/enc_mod.lua"), seal("return { answer = 42 }"));
    stack->addSearchPath((app.documents("scripts")).c_str());
    stack->executeString("local m = require 'game.enc_mod'; moduleAnswer = m.answer");
    EXPECT_EQ(globalText(L, "moduleAnswer"), "42");
}

TEST_F(ChunkTest, ModuleThroughResourceSearchPathsAndRejectedModuleIsALoadError)
{
    writeFile(app.bundle("scripts/plainmod.lua"), std::string_view("return 'plain'"));
    const Bytes good = seal("return 'bad'");
    writeFile(app.bundle("scripts/badmod.lua"), Bytes(good.begin(), good.end() - 1));
    // Here the path is added to the file utilities rather than to the Lua stack as in the previous
    // test, and require must search there too.
    cocos2d::CCFileUtils::sharedFileUtils()->addSearchPath("scripts");
    stack->executeString("plainValue = require 'plainmod'");
    EXPECT_EQ(globalText(L, "plainValue"), "plain");

    log.clear();
    const int top = lua_gettop(L);
    // require raises an error, so the assignment never happens and badValue stays nil. Both the
    // decryption reason and Lua's own "error loading module" text must reach the log.
    stack->executeString("badValue = require 'badmod'");
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(globalText(L, "badValue"), "nil");
    EXPECT_TRUE(logHas(log, "not a multiple of 4"));
    EXPECT_TRUE(logHas(log, "error loading module 'badmod'"));
}

TEST_F(ChunkTest, ChunkZips)
{
    const std::vector<std::pair<std::string, Bytes>> plainEntries = {
        {"framework.init", bytesOf("return { name = 'framework' }")},
        {"framework.util", bytesOf("return function() return 'util' end")},
    };
    // Encryption can apply to the entries, to the archive, to both or to neither. The four
    // combinations are built from the same two modules, so each has to give the same result.
    std::vector<std::pair<std::string, Bytes>> encryptedEntries;
    for (const auto& [name, bytes] : plainEntries)
        encryptedEntries.emplace_back(name, seal(std::string(bytes.begin(), bytes.end())));
    const Bytes plainZip = zipOf(plainEntries);
    const Bytes entriesZip = zipOf(encryptedEntries);
    const Bytes wholeZip = seal(std::string(entriesZip.begin(), entriesZip.end()));
    const Bytes wholePlainEntries = seal(std::string(plainZip.begin(), plainZip.end()));

    struct Case {
        const char* what;
        Bytes file;
        bool loads;
    };
    const Case cases[] = {
        {"zip of plain entries", plainZip, true},
        {"zip of encrypted entries", entriesZip, true},
        {"zip encrypted as a whole, entries encrypted", wholeZip, true},
        {"zip encrypted as a whole, entries plain", wholePlainEntries, true},
        {"encrypted zip cut short", Bytes(wholeZip.begin(), wholeZip.end() - 2), false},
        {"not a zip", bytesOf("this is not a zip archive at all"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // require first looks in package.loaded and then in package.preload. Modules left there by
        // an earlier case would satisfy it and hide a zip that failed to load, so both tables and
        // the two result globals are reset.
        stack->executeString("package.preload['framework.init'] = nil; package.preload['framework.util'] = nil;"
                             "package.loaded['framework.init'] = nil; package.loaded['framework.util'] = nil;"
                             "zipName, zipUtil = nil, nil");
        writeFile(app.bundle("res/framework_precompiled.zip"), c.file);
        log.clear();
        EXPECT_EQ(stack->loadChunksFromZIP("res/framework_precompiled.zip"), c.loads);
        // After a failed load the first require raises an error and ends the chunk, leaving both
        // globals nil. framework.util returns a function, hence the extra call.
        stack->executeString("zipName = require('framework.init').name; zipUtil = require('framework.util')()");
        EXPECT_EQ(globalText(L, "zipName"), c.loads ? "framework" : "nil");
        EXPECT_EQ(globalText(L, "zipUtil"), c.loads ? "util" : "nil");
        if (c.loads) EXPECT_TRUE(log.contains("loadChunksFromZIP() - loaded chunks count: 2"));
        else EXPECT_TRUE(logHas(log, "[LUA ERROR] loadChunksFromZIP()"));
    }
}

TEST_F(ChunkTest, ZipEntryThatFailsIsSkippedAndTheOthersLoad)
{
    Bytes bad = seal("return 1");
    // One byte less leaves a body that is not a whole number of words. Only this entry fails: the
    // load still returns true and the count is 1, not 2.
    bad.pop_back();
    writeFile(app.bundle("chunks.zip"), zipOf({{"good", bytesOf("return 'good'")}, {"bad", bad}}));
    EXPECT_TRUE(stack->loadChunksFromZIP("chunks.zip"));
    EXPECT_TRUE(logHas(log, "[LUA ERROR] load \"bad\": encrypted body length not a multiple of 4"));
    EXPECT_TRUE(log.contains("loadChunksFromZIP() - loaded chunks count: 1"));
    stack->executeString("goodValue = require 'good'");
    EXPECT_EQ(globalText(L, "goodValue"), "good");
}

// Scripts may have replaced package or package.preload: the zip is refused with a log line,
// the process goes on and the stack keeps its height.
TEST_F(ChunkTest, ZipWithoutAPreloadTableIsRefused)
{
    writeFile(app.bundle("chunks.zip"), zipOf({{"good", bytesOf("return 'good'")}}));
    // The two ways fail at different depths: a number in place of package has no fields to index,
    // while a string as preload is found but is not a table. Each saves the original in a global
    // for the repair below.
    for (const char* breakIt : {"savedPackage = package; package = 42", "savedPreload = package.preload; package.preload = 'x'"}) {
        SCOPED_TRACE(breakIt);
        stack->executeString(breakIt);
        log.clear();
        const int top = lua_gettop(L);
        EXPECT_FALSE(stack->loadChunksFromZIP("chunks.zip"));
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_TRUE(logHas(log, "[LUA ERROR] loadChunksFromZIP() - package.preload is not a table"));
        // Puts back whichever value was saved. Without it the second round would start with
        // package still 42, and its own script would fail when indexing it.
        stack->executeString("if savedPackage then package = savedPackage; savedPackage = nil end;"
                             "if savedPreload then package.preload = savedPreload; savedPreload = nil end");
    }
    // The same file loads once the tables are back, so the refusals came from the tables and not
    // from the zip.
    EXPECT_TRUE(stack->loadChunksFromZIP("chunks.zip"));
}

TEST_F(ChunkTest, MissingZipIsReported)
{
    EXPECT_FALSE(stack->loadChunksFromZIP("res/absent.zip"));
    EXPECT_TRUE(logHas(log, "loadChunksFromZIP() - can not load file res/absent.zip"));
}

TEST_F(ChunkTest, HugeZipIsRefusedWithoutReadingItWhole)
{
    // An ASSERT, because without the directory the file could not be made, and a missing zip gives
    // the same log line as a huge one: the test would pass without trying the large size.
    ASSERT_TRUE(plat::fs::createDirectories(app.bundle("res")));
    qtest::makeSparseFile(app.bundle("res/huge.zip"));
    EXPECT_FALSE(stack->loadChunksFromZIP("res/huge.zip"));
    EXPECT_TRUE(logHas(log, "loadChunksFromZIP() - can not load file res/huge.zip"));
}

TEST_F(ChunkTest, KeyIsNeverLogged)
{
    // Two sources of log output are provoked: a chunk sealed with another key, and an error raised
    // by a running script.
    writeFile(app.bundle("wrong.lua"), seal("x = 1", {"another-key-of-thirty-two-bytes!", QUELLAN_CHUNK_SIGN}));
    stack->executeScriptFile("wrong.lua");
    stack->executeString("error('boom')");
    // With an empty log the loop below would check nothing and still pass.
    ASSERT_FALSE(log.texts().empty());
    const std::string key = QUELLAN_CHUNK_KEY;
    for (const std::string& line : log.texts()) {
        // Searching for the first 16 bytes also catches the whole key, and these are the bytes
        // that decryption depends on.
        EXPECT_EQ(line.find(key.substr(0, 16)), std::string::npos) << line;
    }
}

}  // namespace

// More entries than are read ahead, failures among them: each is logged where it stands in the
// archive, the count follows them, and every other module loads.
TEST_F(ChunkTest, ZipEntriesLoadAndFailInArchiveOrder)
{
    std::vector<std::pair<std::string, Bytes>> entries;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "m" + std::to_string(i);
        // The two bad entries fail at different stages: m5 in decryption, as its body is a byte
        // short, and m23 in the Lua compiler, as it is plain text with a syntax error.
        if (i == 5) {
            Bytes bad = seal("return 5");
            bad.pop_back();
            entries.emplace_back(name, bad);
        } else if (i == 23) {
            entries.emplace_back(name, bytesOf("return ("));
        } else {
            entries.emplace_back(name, seal("return " + std::to_string(i)));
        }
    }
    writeFile(app.bundle("many.zip"), zipOf(entries));
    log.clear();
    EXPECT_TRUE(stack->loadChunksFromZIP("many.zip"));
    // Keeps only the loader's own lines, in the order they were logged, so that their positions
    // can be compared.
    std::vector<std::string> lines;
    for (const std::string& text : log.texts())
        if (text.find("loadChunksFromZIP") != std::string::npos || text.find("[LUA ERROR]") != std::string::npos)
            lines.push_back(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[LUA ERROR] load \"m5\": encrypted body length not a multiple of 4");
    // Only the beginning is compared, since the rest is the compiler's wording.
    EXPECT_EQ(lines[1].rfind("[LUA ERROR] load \"m23\": ", 0), 0u) << lines[1];
    // 40 entries less the 2 failures.
    EXPECT_EQ(lines[2], "loadChunksFromZIP() - loaded chunks count: 38");
    // The first and last entries return their own index, which shows that loading went on past
    // both failures and that each module kept its own code.
    stack->executeString("firstValue, lastValue = require 'm0', require 'm39'");
    EXPECT_EQ(globalText(L, "firstValue"), "0");
    EXPECT_EQ(globalText(L, "lastValue"), "39");
}
