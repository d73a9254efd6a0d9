// The command-line tool, one table of cases run against every build: native and Windows (under
// Wine), each with the build's key and with a key whose entries lie above 255.

#include "ScratchFolder.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <quellan/BuildSettings.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t keyEntry(long long value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

const ToolBuild kBuilds[] = {
    {"native", SORVIK_NATIVE, false,
     {keyEntry(QUELLAN_SCRAMBLE_KEY_0), keyEntry(QUELLAN_SCRAMBLE_KEY_1), keyEntry(QUELLAN_SCRAMBLE_KEY_2)}},
    {"native_wide_key", SORVIK_NATIVE_WIDE_KEY, false,
     {keyEntry(SORVIK_WIDE_KEY_0), keyEntry(SORVIK_WIDE_KEY_1), keyEntry(SORVIK_WIDE_KEY_2)}},
    {"windows", SORVIK_WINDOWS, true,
     {keyEntry(QUELLAN_SCRAMBLE_KEY_0), keyEntry(QUELLAN_SCRAMBLE_KEY_1), keyEntry(QUELLAN_SCRAMBLE_KEY_2)}},
    {"windows_wide_key", SORVIK_WINDOWS_WIDE_KEY, true,
     {keyEntry(SORVIK_WIDE_KEY_0), keyEntry(SORVIK_WIDE_KEY_1), keyEntry(SORVIK_WIDE_KEY_2)}},
};

bool isWideKeyBuild(const ToolBuild& build)
{
    return build.name.find("wide_key") != std::string::npos;
}

enum class Target
{
    File,          // a file holding `content`, named by its full path
    RelativeFile,  // the same, named relative to the working folder
    MissingFile,   // a name with nothing behind it
    Folder,        // a folder
    NoArgument,    // the tool is given no path at all
    Help           // the tool is given "--help" alone
};

enum class Restriction
{
    None,
    ReadOnlyFolder,  // the file is writable, its folder is not
    ReadOnlyFile,    // the folder is writable, the file is not
    FileSizeLimit,   // the run may not write files longer than 4 KiB (binds root too)
    FileSizeLimitPastOneBlock  // the same at 1.5 MiB: the write fails in the second block
};

enum class Outcome
{
    Scrambled,     // status 0, nothing printed, content scrambled `runs` times
    ReadFailure,   // status 1, the exact read failure text and why
    WriteFailure,  // status 1, a write failure line, the file untouched
    Usage,         // status 2, what is wrong and the usage, the file untouched
    Help           // status 0, the usage on the standard output
};

struct ToolCase
{
    const char* name;
    Target target;
    std::string content;
    Outcome outcome;
    Restriction restriction = Restriction::None;
    int runs = 1;
    bool extraArgument = false;
    bool keyCase = false;  // also run against the wide-key builds
    const char* why = "";  // ReadFailure: the reason line's text after "sorvik: <path>: "
};

const std::string kBigContent = patternBytes(100003, 7);
// Larger than two of the tool's 1 MiB blocks, with a tail.
const std::string kSeveralBlocks = patternBytes((5u << 19) + 2, 5);

const ToolCase kCases[] = {
    {"empty_file_stays_empty", Target::File, "", Outcome::Scrambled},
    {"four_bytes_use_entries_0_1_2_0", Target::File, "abcd", Outcome::Scrambled,
     Restriction::None, 1, false, true},
    {"twice_gives_back_the_original", Target::File, "{\"level\": 3, \"name\": \"forest\"}\n",
     Outcome::Scrambled, Restriction::None, 2, false, true},
    {"large_file_keeps_its_size", Target::File, kBigContent, Outcome::Scrambled,
     Restriction::None, 1, false, true},
    {"several_blocks_scramble_as_one", Target::File, kSeveralBlocks, Outcome::Scrambled,
     Restriction::None, 1, false, true},
    {"line_ends_and_control_bytes_are_plain_bytes", Target::File, std::string("a\r\nb\n\x1a\r\0z", 9),
     Outcome::Scrambled},
    {"relative_path", Target::RelativeFile, "relative", Outcome::Scrambled},
    // A second file would be left plain without a word: the whole command is refused.
    {"a_second_argument_is_refused", Target::File, "extra", Outcome::Usage,
     Restriction::None, 1, true},
    {"missing_file", Target::MissingFile, "", Outcome::ReadFailure, Restriction::None, 1, false, false,
     "no such file"},
    {"folder_path", Target::Folder, "", Outcome::ReadFailure, Restriction::None, 1, false, false,
     "a folder, not a file"},
    {"no_argument", Target::NoArgument, "", Outcome::Usage},
    {"help", Target::Help, "", Outcome::Help},
    {"read_only_folder", Target::File, "keep me", Outcome::WriteFailure, Restriction::ReadOnlyFolder},
    {"read_only_file", Target::File, "keep me too", Outcome::WriteFailure, Restriction::ReadOnlyFile},
    {"write_cut_short", Target::File, patternBytes(65536, 3), Outcome::WriteFailure,
     Restriction::FileSizeLimit},
    {"write_cut_short_past_the_first_block", Target::File, kSeveralBlocks, Outcome::WriteFailure,
     Restriction::FileSizeLimitPastOneBlock},
};

struct Row
{
    const ToolBuild* build;
    const ToolCase* toolCase;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.build->name << " / " << row.toolCase->name;
}

std::vector<Row> allRows()
{
    std::vector<Row> rows;
    for (const ToolBuild& build : kBuilds) {
        for (const ToolCase& toolCase : kCases) {
            if (!isWideKeyBuild(build) || toolCase.keyCase) {
                rows.push_back({&build, &toolCase});
            }
        }
    }
    return rows;
}

mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

bool windowsRowsRun()
{
    return !winePath().empty() && !std::string(SORVIK_WINDOWS).empty();
}

// One Wine server for all Windows rows (see startWineServer), ended after the last test.
class WineServer : public testing::Environment
{
public:
    void SetUp() override
    {
        if (windowsRowsRun()) {
            failure = startWineServer();
            started = failure.empty();
        }
    }
    void TearDown() override
    {
        if (started) {
            stopWineServer();
            started = false;
        }
    }

    std::string failure;
    bool started = false;
};

WineServer* const wineServer = static_cast<WineServer*>(testing::AddGlobalTestEnvironment(new WineServer));

class SorvikTool : public testing::TestWithParam<Row>
{
};

TEST_P(SorvikTool, Run)
{
    const ToolBuild& build = *GetParam().build;
    const ToolCase& c = *GetParam().toolCase;

    if (build.program.empty()) {
        GTEST_SKIP() << "Sorvik.exe was not built (no MinGW-w64 cross compiler found)";
    }
    if (build.underWine && winePath().empty()) {
        GTEST_SKIP() << "Wine not found: the Windows build's rows are skipped (scripts/setup installs wine64)";
    }
    if (build.underWine) {
        ASSERT_TRUE(wineServer->started) << wineServer->failure;
    }

    ScratchFolder scratch;
    const fs::path folder = scratch.path() / "data";
    fs::create_directory(folder);
    const std::string fileName = "level data.json";
    const fs::path file = folder / fileName;

    std::vector<std::string> arguments;
    switch (c.target) {
    case Target::File:
    case Target::RelativeFile:
        writeBytes(file, c.content);
        // A mode the umask would not give, to see it kept.
        ASSERT_EQ(chmod(file.c_str(), 0664), 0);
        arguments.push_back(c.target == Target::File ? file.string() : fileName);
        break;
    case Target::MissingFile:
        arguments.push_back(file.string());
        break;
    case Target::Folder:
        fs::create_directory(folder / "inner");
        arguments.push_back((folder / "inner").string());
        break;
    case Target::NoArgument:
        break;
    case Target::Help:
        arguments.push_back("--help");
        break;
    }
    if (c.extraArgument) {
        arguments.push_back("second.json");
    }

    ToolLimits limits;
    switch (c.restriction) {
    case Restriction::None:
        break;
    case Restriction::ReadOnlyFolder:
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        break;
    case Restriction::ReadOnlyFile:
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(file.c_str(), 0444), 0);
        break;
    case Restriction::FileSizeLimit:
        limits.fileSizeLimit = 4096;
        break;
    case Restriction::FileSizeLimitPastOneBlock:
        limits.fileSizeLimit = 3u << 19;
        break;
    }
    if ((c.restriction == Restriction::ReadOnlyFolder || c.restriction == Restriction::ReadOnlyFile) &&
        runningAsRoot()) {
        // Root writes through permission bits, so the tool runs as "nobody" here.
        if (build.underWine) {
            GTEST_SKIP() << "running as root: permission bits do not bind root, and Wine will not "
                            "run as another user in this prefix; the native builds cover this row";
        }
        if (!reachableByOthers(folder.string())) {
            GTEST_SKIP() << "running as root and " << folder << " is out of reach of \"nobody\"";
        }
        limits.unprivileged = true;
    }
    const mode_t modeBefore = (c.target == Target::File || c.target == Target::RelativeFile) ? modeOf(file) : 0;

    ToolRun run;
    for (int i = 0; i < c.runs; ++i) {
        run = runTool(build, arguments, folder.string(), limits);
        ASSERT_TRUE(run.failure.empty()) << run.failure << "\nerror output: " << run.errors;
        if (c.outcome == Outcome::Scrambled) {
            ASSERT_EQ(run.status, 0) << "error output: " << run.errors;
        }
    }

    const std::string path = arguments.empty() ? "" : arguments.front();
    switch (c.outcome) {
    case Outcome::Scrambled: {
        EXPECT_EQ(run.errors, "");
        std::string expected = c.content;
        for (int i = 0; i < c.runs; ++i) {
            expected = scrambledBytes(expected, build.key, 3);
        }
        const std::string actual = readBytes(file);
        EXPECT_EQ(actual.size(), c.content.size());
        EXPECT_TRUE(actual == expected) << "content differs from the scrambled data file format";
        if (c.content == "abcd") {
            // Spelled out: entries 0, 1, 2 and 0 again.
            const auto low = [&](int entry) { return static_cast<std::uint32_t>(build.key[entry]) & 0xFFu; };
            ASSERT_EQ(actual.size(), 4u);
            EXPECT_EQ(static_cast<unsigned char>(actual[0]), 'a' ^ low(0));
            EXPECT_EQ(static_cast<unsigned char>(actual[1]), 'b' ^ low(1));
            EXPECT_EQ(static_cast<unsigned char>(actual[2]), 'c' ^ low(2));
            EXPECT_EQ(static_cast<unsigned char>(actual[3]), 'd' ^ low(0));
        }
        if (!build.underWine) {
            // Windows keeps only the read-only attribute.
            EXPECT_EQ(modeOf(file), modeBefore) << "permission bits";
        }
        break;
    }
    case Outcome::ReadFailure:
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "Get data from file(" + path + ") failed!\nsorvik: " + path + ": " + c.why + "\n");
        break;
    case Outcome::WriteFailure: {
        EXPECT_EQ(run.status, 1);
        const std::string prefix = "Write data to file(" + path + ") failed: ";
        EXPECT_EQ(run.errors.rfind(prefix, 0), 0u) << "error output: " << run.errors;
        EXPECT_EQ(run.errors.back(), '\n');
        EXPECT_TRUE(readBytes(file) == c.content) << "the file was changed";
        EXPECT_EQ(modeOf(file), modeBefore);
        break;
    }
    case Outcome::Usage:
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors.rfind("sorvik: ", 0), 0u) << "error output: " << run.errors;
        EXPECT_NE(run.errors.find("\nusage: sorvik FILE\n"), std::string::npos) << "error output: " << run.errors;
        if (c.target == Target::File) {
            EXPECT_TRUE(readBytes(file) == c.content) << "the file was changed";
        }
        break;
    case Outcome::Help:
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output.rfind("usage: sorvik FILE", 0), 0u) << "output: " << run.output;
        EXPECT_NE(run.output.find("--help"), std::string::npos);
        break;
    }
    if (c.outcome != Outcome::Help) {
        EXPECT_EQ(run.output, "");
    }

    // Nothing left behind: no temporary files, nothing created for a missing file.
    std::vector<std::string> expectedEntries;
    if (c.target == Target::File || c.target == Target::RelativeFile) {
        expectedEntries = {fileName};
    } else if (c.target == Target::Folder) {
        expectedEntries = {"inner"};
    }
    EXPECT_EQ(folderEntries(folder), expectedEntries);
    if (c.target == Target::Folder) {
        EXPECT_TRUE(fs::is_directory(folder / "inner"));
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, SorvikTool, testing::ValuesIn(allRows()),
                         [](const testing::TestParamInfo<Row>& info) {
                             return info.param.build->name + "_" + info.param.toolCase->name;
                         });

} // namespace
