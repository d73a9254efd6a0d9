// The README's "Your own game" followed as a new user would: its shell lines make a game
// folder in a fresh home folder, its ten-line main.lua goes in, and its quellan line runs the
// game, which draws its sprite, hides it in the background, and exits 0. Then every example of
// its script calls runs at the end of that main.lua and prints what its "-->" comment shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "TempFolder.h"
#include "ZipBuilder.h"
#include "platform/files/FileSystem.h"
#include "platform/ui/GLSurface.h"

namespace {

// The fenced blocks ("```lang" ... "```") of the README's section `heading`, in order, with
// their language.
std::vector<std::pair<std::string, std::string>> sectionBlocks(const std::string& readme, const std::string& heading)
{
    std::vector<std::pair<std::string, std::string>> blocks;
    std::istringstream in(readme);
    std::string line;
    bool inSection = false;
    std::string lang;
    std::string body;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (!inBlock && line.rfind("## ", 0) == 0) inSection = line == heading;
        if (!inSection) continue;
        if (line.rfind("```", 0) == 0) {
            if (inBlock) {
                blocks.emplace_back(lang, body);
                body.clear();
            } else {
                lang = line.substr(3);
            }
            inBlock = !inBlock;
        } else if (inBlock) {
            body += line + "\n";
        }
    }
    return blocks;
}

// The section "Your own game" as a new user meets it: its blocks (the set-up, main.lua, the run,
// then the examples of the script calls) and a fresh home folder in which the set-up made the
// game folder.
class ReadmeGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream file(README_PATH);
        ASSERT_TRUE(file) << README_PATH;
        std::stringstream readme;
        readme << file.rdbuf();
        blocks = sectionBlocks(readme.str(), "## Your own game");
        ASSERT_GE(blocks.size(), 3u) << "the section's blocks: the set-up, main.lua, the run, the examples";
        ASSERT_EQ(blocks[0].first, "sh");
        ASSERT_EQ(blocks[1].first, "lua");
        ASSERT_EQ(blocks[2].first, "sh");

        // "B" is this build's folder (the README's is the clone's build/, whichever
        // configuration this test program belongs to).
        std::string setup = blocks[0].second;
        const std::string bLine = "B=$PWD/build\n";
        ASSERT_EQ(setup.rfind(bLine, 0), 0u) << setup;
        setup = "B=" + qtest::shellQuoted(BUILD_DIR) + "\n" + setup.substr(bLine.size());
        const qtest::CommandRun made = qtest::runCommand(env() + "bash -euc " + qtest::shellQuoted(setup));
        ASSERT_EQ(made.status, 0) << made.all();
    }

    // Runs a command as the new user, with the README's "B".
    qtest::CommandRun runAsUser(const std::string& commands) const
    {
        return qtest::runCommand(env() + "bash -euc " +
                                 qtest::shellQuoted("B=" + qtest::shellQuoted(BUILD_DIR) + "\n" + commands));
    }
    std::string env() const { return "env -u XDG_DATA_HOME HOME=" + qtest::shellQuoted(user) + " "; }
    std::string game() const { return user + "/mygame"; }
    std::string documents() const { return user + "/.local/share/quellan/mygame/Documents"; }

    std::vector<std::pair<std::string, std::string>> blocks;
    TempFolder folder{"readme-game"};
    const std::string user = folder.path();
};

TEST_F(ReadmeGame, TheTenLineGameRunsDrawsItsSpriteAndExitsZero)
{
    int lines = 0;
    for (char c : blocks[1].second) lines += c == '\n';
    EXPECT_EQ(lines, 10) << "the README promises ten lines";
    ASSERT_TRUE(plat::fs::writeFileAtomic(game() + "/scripts/main.lua", std::string_view(blocks[1].second)));

    const qtest::CommandRun run = runAsUser(blocks[2].second);
    ASSERT_EQ(run.status, 0) << run.all();
    EXPECT_TRUE(run.has("quellan: home " + user + "/.local/share/quellan/mygame (delete it to reset the game)"))
        << run.all();
    EXPECT_TRUE(run.has("mygame: background")) << run.all();
    EXPECT_TRUE(run.has("mygame: foreground")) << run.all();
    EXPECT_TRUE(run.has("quellan: screenshot " + user + "/mygame/shot.png")) << run.all();
    for (const std::string& l : run.lines) {
        EXPECT_NE(l.rfind("quellan: alert", 0), 0u) << "the kit raised an alert over the game: " << l;
        EXPECT_NE(l.rfind("[LUA ERROR] /", 0), 0u) << l;
    }

    // The sprite (the sample's sun) on the left, shown again after the trip to the background;
    // nothing else drawn.
    auto image = plat::readPNG(game() + "/shot.png");
    ASSERT_TRUE(image) << image.error();
    std::filesystem::copy_file(game() + "/shot.png", std::string(BUILD_DIR) + "/readme-game.png",
                               std::filesystem::copy_options::overwrite_existing);  // where a person can look
    ASSERT_EQ(image->width, 1136);
    ASSERT_EQ(image->height, 640);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &image->rgba[(static_cast<std::size_t>(y) * image->width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> sun = pixel(284 - 25, 320 + 20);  // inside the disc, off its hand
    EXPECT_GT(sun[0], 200) << sun[0] << "," << sun[1] << "," << sun[2];
    EXPECT_GT(sun[1], 150);
    EXPECT_LT(sun[2], 120);
    EXPECT_EQ(pixel(1000, 600), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(100, 100), (std::vector<int>{0, 0, 0}));
}

// One example of the script calls: a line of Lua and what it prints ("..." for varying text).
struct Example {
    std::string code;
    std::string prints;
};

// The examples: every line of the blocks after the run, each "<code>  --> <what it prints>".
std::vector<Example> examplesOf(const std::vector<std::pair<std::string, std::string>>& blocks)
{
    std::vector<Example> out;
    for (std::size_t b = 3; b < blocks.size(); ++b) {
        EXPECT_EQ(blocks[b].first, "lua") << blocks[b].second;
        std::istringstream lines(blocks[b].second);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t arrow = line.rfind("  --> ");
            EXPECT_NE(arrow, std::string::npos) << "an example without what it prints: " << line;
            if (arrow == std::string::npos) continue;
            out.push_back({line.substr(0, arrow), line.substr(arrow + 6)});
        }
    }
    return out;
}

// Whether a printed line is what the README shows, "..." standing for any text.
bool printsAsShown(const std::string& printed, const std::string& shown)
{
    std::string pattern;
    for (std::size_t i = 0; i < shown.size();) {
        if (shown.compare(i, 3, "...") == 0) {
            pattern += ".*";
            i += 3;
            continue;
        }
        if (std::string("\\^$.|?*+()[]{}").find(shown[i]) != std::string::npos) pattern += '\\';
        pattern += shown[i++];
    }
    return std::regex_match(printed, std::regex(pattern));
}

// Runs each example line in a function environment of its own whose print writes one line
// "readme-example <n>: <values separated by spaces>", also when it prints later (from a timer
// or a callback); globals it defines land in the real globals, where the host looks for them.
std::string harness(const std::vector<Example>& examples)
{
    std::string lua = "local examples = {\n";
    for (const Example& e : examples) lua += "[==[" + e.code + "]==],\n";
    lua += R"(}
for n, code in ipairs(examples) do
    local function say(...)
        local out = {}
        for i = 1, select("#", ...) do out[i] = tostring((select(i, ...))) end
        print("readme-example " .. n .. ": " .. table.concat(out, " "))
    end
    local env = setmetatable({print = say}, {__index = _G, __newindex = _G})
    local chunk, err = loadstring(code, "=example " .. n)
    if chunk then
        local ok, raised = pcall(setfenv(chunk, env))
        if not ok then say("raised", raised) end
    else
        say("does not compile", err)
    end
end
)";
    return lua;
}

TEST_F(ReadmeGame, TheCallExamplesPrintWhatTheySay)
{
    const std::vector<Example> examples = examplesOf(blocks);
    ASSERT_FALSE(examples.empty());

    // What the examples want besides the game: two archives, and a store that sells the gems.
    ASSERT_TRUE(plat::fs::createDirectories(documents()));
    qtest::ZipBuilder(documents() + "/update.zip").add("update/res/news.txt", "new levels");
    qtest::ZipBuilder(game() + "/res/level.zip").add("levels/1.json", "{}");
    ASSERT_TRUE(plat::fs::writeFileAtomic(
        user + "/products.plist",
        std::string_view("<plist version=\"1.0\"><dict><key>products</key><array><dict>"
                         "<key>identifier</key><string>com.example.gems.g100</string></dict></array></dict></plist>")));
    ASSERT_TRUE(plat::fs::writeFileAtomic(game() + "/scripts/main.lua", blocks[1].second + harness(examples)));

    const qtest::CommandRun run = runAsUser("$B/desktop/quellan --bundle ~/mygame --seconds 5 --products ~/products.plist");
    EXPECT_EQ(run.status, 0) << run.all();
    std::map<std::size_t, std::vector<std::string>> printed;
    const std::regex said("readme-example ([0-9]+): (.*)");
    for (const std::string& line : run.lines) {
        std::smatch m;
        if (std::regex_match(line, m, said)) printed[std::stoul(m[1])].push_back(m[2]);
        EXPECT_NE(line.rfind("[LUA ERROR] /", 0), 0u) << line;
    }
    for (std::size_t n = 1; n <= examples.size(); ++n) {
        const Example& e = examples[n - 1];
        SCOPED_TRACE(e.code);
        const std::vector<std::string>& lines = printed[n];
        if (lines.size() != 1) {
            ADD_FAILURE() << "each example prints one line, this one " << lines.size() << "\n" << run.all();
            continue;
        }
        EXPECT_TRUE(printsAsShown(lines[0], e.prints)) << "printed: " << lines[0] << "\nshown:   " << e.prints;
    }
}

}  // namespace
