// The README's "Your own game" followed as a new user would: its shell lines make a game
// folder in a fresh home folder, its ten-line main.lua goes in, and its quellan line runs the
// game, which draws its sprite, hides it in the background, and exits 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "TempFolder.h"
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

TEST(ReadmeGame, TheTenLineGameRunsDrawsItsSpriteAndExitsZero)
{
    std::ifstream file(README_PATH);
    ASSERT_TRUE(file) << README_PATH;
    std::stringstream readme;
    readme << file.rdbuf();
    const auto blocks = sectionBlocks(readme.str(), "## Your own game");
    ASSERT_EQ(blocks.size(), 3u) << "the section's blocks: the set-up, main.lua, the run";
    ASSERT_EQ(blocks[0].first, "sh");
    ASSERT_EQ(blocks[1].first, "lua");
    ASSERT_EQ(blocks[2].first, "sh");

    // A clean home for the new user; "B" is this build's folder (the README's is the clone's
    // build/, whichever configuration this test program belongs to).
    TempFolder folder{"readme-game"};
    const std::string user = folder.path();
    std::string setup = blocks[0].second;
    const std::string bLine = "B=$PWD/build\n";
    ASSERT_EQ(setup.rfind(bLine, 0), 0u) << setup;
    setup = "B=" + qtest::shellQuoted(BUILD_DIR) + "\n" + setup.substr(bLine.size());
    const std::string env = "env -u XDG_DATA_HOME HOME=" + qtest::shellQuoted(user) + " ";

    const qtest::CommandRun made = qtest::runCommand(env + "bash -euc " + qtest::shellQuoted(setup));
    ASSERT_EQ(made.status, 0) << made.all();
    int lines = 0;
    for (char c : blocks[1].second) lines += c == '\n';
    EXPECT_EQ(lines, 10) << "the README promises ten lines";
    ASSERT_TRUE(plat::fs::writeFileAtomic(user + "/mygame/scripts/main.lua", std::string_view(blocks[1].second)));

    const qtest::CommandRun run = qtest::runCommand(
        env + "bash -euc " + qtest::shellQuoted("B=" + qtest::shellQuoted(BUILD_DIR) + "\n" + blocks[2].second));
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
    auto image = plat::readPNG(user + "/mygame/shot.png");
    ASSERT_TRUE(image) << image.error();
    std::filesystem::copy_file(user + "/mygame/shot.png", std::string(BUILD_DIR) + "/readme-game.png",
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

}  // namespace
