/*
 * Checks by table which names may be joined to a base folder, and the reason given for each one
 * refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/files/PathSafety.h"

using plat::RelativePathProblem;

TEST(PathSafety, NamesUnderABaseFolder)
{
    using namespace std::string_literals;
    // The name is a std::string because two rows contain a zero byte: as a C string, "a\0b" would
    // end after "a".
    struct Case {
        std::string name;
        RelativePathProblem expected;
    };
    // Only a part that is exactly ".." is refused, so "a..b" passes. A colon counts after a
    // leading letter, as in "a:b", but not in "1:2". The last row has both problems, and the zero
    // byte is the one reported.
    const Case cases[] = {
        {"", RelativePathProblem::None},
        {"a.txt", RelativePathProblem::None},
        {"update/res/a.png", RelativePathProblem::None},
        {"folder/", RelativePathProblem::None},
        {"./a/./b", RelativePathProblem::None},
        {"a..b/c...", RelativePathProblem::None},
        {"..a/b..", RelativePathProblem::None},
        {"a//b", RelativePathProblem::None},
        {"1:2", RelativePathProblem::None},
        {"a:b", RelativePathProblem::DriveLetter},
        {"/etc/passwd", RelativePathProblem::Absolute},
        {"/", RelativePathProblem::Absolute},
        {"\\server\\share", RelativePathProblem::Absolute},
        {"C:\\Windows\\win.ini", RelativePathProblem::DriveLetter},
        {"c:relative", RelativePathProblem::DriveLetter},
        {"..", RelativePathProblem::ParentPart},
        {"../a", RelativePathProblem::ParentPart},
        {"a/..", RelativePathProblem::ParentPart},
        {"a/../b", RelativePathProblem::ParentPart},
        {"a\\..\\b", RelativePathProblem::ParentPart},
        {"a/..\\b", RelativePathProblem::ParentPart},
        {"..\\a", RelativePathProblem::ParentPart},
        {"a\0b"s, RelativePathProblem::Nul},
        {"../\0"s, RelativePathProblem::Nul},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::checkRelativePath(c.name), c.expected) << "name: " << c.name;
        // The short form must agree with the detailed one.
        EXPECT_EQ(plat::isSafeRelativePath(c.name), c.expected == RelativePathProblem::None) << "name: " << c.name;
    }
}
