// Reading scrambled data files back, in C++ and from scripts.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include <quellan/BuildSettings.h>

#include "LuaTestSupport.h"
#include "CCFileUtils.h"
#include "CCMD5.h"
#include "SparseFile.h"

using namespace qtest;
using cocos2d::CCFileUtils;

namespace {

const std::uint8_t kKey[3] = {static_cast<std::uint8_t>(QUELLAN_SCRAMBLE_KEY_0 & 0xFF),
                              static_cast<std::uint8_t>(QUELLAN_SCRAMBLE_KEY_1 & 0xFF),
                              static_cast<std::uint8_t>(QUELLAN_SCRAMBLE_KEY_2 & 0xFF)};

Bytes scramble(std::string_view plain)
{
    Bytes out(plain.begin(), plain.end());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] ^= kKey[i % 3];
    return out;
}

// Runs the data-file tool on `path` and returns its exit status (-1 when it did not exit).
int runDataFileTool(const std::string& path)
{
    std::string program = SORVIK_TOOL;
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class ScrambledDataTest : public ::testing::Test {
protected:
    AppFixture app;
    CCFileUtils* utils = CCFileUtils::sharedFileUtils();
};

TEST_F(ScrambledDataTest, EachByteUsesTheKeyEntryOfItsOffsetModuloThree)
{
    // Zero bytes come back as the key itself: entries 0, 1, 2, 0, 1, 2, 0.
    writeFile(app.bundle("zeros.dat"), Bytes(7, 0));
    std::unique_ptr<unsigned char[]> data(utils->getCrytoFileData("zeros.dat"));
    ASSERT_TRUE(data);
    const std::uint8_t expected[8] = {kKey[0], kKey[1], kKey[2], kKey[0], kKey[1], kKey[2], kKey[0], 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(data[i], expected[i]) << "offset " << i;
}

TEST_F(ScrambledDataTest, RestoresTextsOfEveryLengthAndFindsHashedNames)
{
    for (const std::string plain : {"", "a", "ab", "abc", "abcd", "{\"level\": 12, \"name\": \"qq\"}"}) {
        writeFile(app.bundle("cfg.json"), scramble(plain));
        std::unique_ptr<unsigned char[]> data(utils->getCrytoFileData("cfg.json"));
        ASSERT_TRUE(data) << plain;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), plain.size() + 1),
                  plain + std::string(1, '\0'));
    }
    writeFile(app.bundle(CCMD5::md5("data/items.json") + ".json"), scramble("[1,2,3]"));
    std::unique_ptr<unsigned char[]> hashed(utils->getCrytoFileData("data/items.json"));
    ASSERT_TRUE(hashed);
    EXPECT_STREQ(reinterpret_cast<const char*>(hashed.get()), "[1,2,3]");
}

TEST_F(ScrambledDataTest, ReadsBackWhatTheDataFileToolScrambled)
{
    // The tool and the reader are built apart from the one key setting; this is where they meet.
    const std::string texts[] = {"", "a", "ab", "abc", "abcd", "abcde",
                                 "{\"name\": \"Forêt d'été\", \"level\": 12, \"tags\": [\"a\", \"b\"]}\r\n",
                                 std::string(4099, 'x')};
    int index = 0;
    for (const std::string& plain : texts) {
        const std::string name = "data" + std::to_string(index++) + ".json";
        writeFile(app.bundle(name), Bytes(plain.begin(), plain.end()));
        ASSERT_EQ(runDataFileTool(app.bundle(name)), 0) << name;
        if (plain.size() >= 3) {
            const auto onDisk = plat::fs::readFile(app.bundle(name));
            ASSERT_TRUE(onDisk) << name;
            EXPECT_EQ(onDisk.value().size(), plain.size()) << name;
            EXPECT_NE(onDisk.value(), Bytes(plain.begin(), plain.end())) << name << " left plain";
        }
        std::unique_ptr<unsigned char[]> data(utils->getCrytoFileData(name.c_str()));
        ASSERT_TRUE(data) << name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), plain.size() + 1),
                  plain + std::string(1, '\0'))
            << name;
    }
}

TEST_F(ScrambledDataTest, FailuresLogOneLineAndGiveNull)
{
    plat::fs::createDirectories(app.bundle("folder.dat"));
    ASSERT_EQ(::mkfifo(app.bundle("pipe.dat").c_str(), 0600), 0);
    qtest::makeSparseFile(app.bundle("huge.dat"));
    const std::string shortRead = "/sys/devices/system/cpu/online";  // claims 4096 bytes, holds fewer
    // By absolute path a FIFO with no writer reaches the open itself, which must not wait.
    const std::string cases[] = {"missing.dat", "folder.dat", "pipe.dat", app.bundle("pipe.dat"), "/dev/zero",
                                 shortRead, "huge.dat"};
    for (const std::string& name : cases) {
        if (name == shortRead && !plat::fs::isRegularFile(shortRead)) continue;
        plat::LogCapture log;
        unsigned char* data = utils->getCrytoFileData(name.c_str());
        EXPECT_EQ(data, nullptr) << name;
        delete[] data;
        EXPECT_EQ(log.texts(plat::LogChannel::Engine),
                  std::vector<std::string>{"Get cryto data from file(" + name + ") failed!"});
    }
    // A name found in no search path is not read from the working folder instead.
    {
        writeFile(app.root() + "/cwd-only.json", scramble("{}"));
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(::chdir(app.root().c_str()), 0);
        plat::LogCapture log;
        unsigned char* data = utils->getCrytoFileData("cwd-only.json");
        EXPECT_EQ(data, nullptr);
        delete[] data;
        EXPECT_EQ(log.texts(plat::LogChannel::Engine),
                  std::vector<std::string>{"Get cryto data from file(cwd-only.json) failed!"});
        ASSERT_EQ(::chdir(cwd), 0);
    }
    plat::LogCapture log;
    EXPECT_EQ(utils->getCrytoFileData(nullptr), nullptr);
    EXPECT_EQ(log.texts(plat::LogChannel::Engine), std::vector<std::string>{"Invalid parameters."});
}

TEST_F(ScrambledDataTest, ScriptsGetTextUpToTheFirstNulOrNil)
{
    writeFile(app.bundle("plain.json"), scramble("{\"a\":1}"));
    writeFile(app.bundle("nul.json"), scramble(std::string_view("ab\0cd", 5)));
    writeFile(app.bundle("empty.json"), Bytes{});
    auto* engine = app.engine();
    lua_State* L = engine->getLuaStack()->getLuaState();
    engine->executeString(
        "local fu = CCFileUtils:sharedFileUtils()\n"
        "plain = fu:getCrytoFileData('plain.json')\n"
        "nul = fu:getCrytoFileData('nul.json')\n"
        "empty = fu:getCrytoFileData('empty.json')\n"
        "missing = tostring(fu:getCrytoFileData('missing.json'))\n"
        "local ok, e = pcall(function() return fu:getCrytoFileData(42, 1) end)\n"
        "badArgs = e\n"
        "ok, e = pcall(function() return CCFileUtils.getCrytoFileData(nil, 'plain.json') end)\n"
        "badSelf = e\n");
    EXPECT_EQ(globalText(L, "plain"), "{\"a\":1}");
    EXPECT_EQ(globalText(L, "nul"), "ab");
    EXPECT_EQ(globalText(L, "empty"), "");
    EXPECT_EQ(globalText(L, "missing"), "nil");
    EXPECT_NE(globalText(L, "badArgs").find("]:6: error in function 'getCrytoFileData'."), std::string::npos)
        << globalText(L, "badArgs");
    EXPECT_NE(globalText(L, "badSelf").find("invalid 'self' in function 'getCrytoFileData'"), std::string::npos)
        << globalText(L, "badSelf");
}

}  // namespace
