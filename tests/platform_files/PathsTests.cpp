/*
 * Checks how paths are joined and split, and how the app's folders and bundle are found. The first
 * two tests run tables through plain string functions. The last one sets the shared app locations
 * to a temporary folder, reads them back through the lookup functions and resets them at the end.
 */
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Paths.h"

TEST(Paths, JoinPutsExactlyOneSlash) {
    struct Case { const char* a; const char* b; const char* joined; };
    // Slashes at the seam shrink to one, so "a//" and "//b/c" give "a/b/c"; an empty side adds no
    // slash.
    const Case cases[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a//", "//b/c", "a/b/c"},
        {"/", "b", "/b"}, {"", "b", "b"}, {"a", "", "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::joinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(Paths, ParentFolderAndLastPart) {
    struct Case { const char* path; const char* parent; const char* last; };
    // A trailing slash means an empty last part, so "a/b/" has the parent "a/b"; a bare name has
    // the parent ".", and the root is its own parent.
    const Case cases[] = {
        {"/a/b/c.txt", "/a/b", "c.txt"}, {"/c.txt", "/", "c.txt"}, {"c.txt", ".", "c.txt"},
        {"a/b/", "a/b", ""},             {"/", "/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::parentFolderOf(c.path), c.parent) << c.path;
        EXPECT_EQ(plat::lastPathPart(c.path), c.last) << c.path;
    }
}

TEST(Paths, HomeFoldersBundleAndInfo) {
    TempFolder tmp;
    ASSERT_TRUE(plat::fs::createDirectories(tmp / "App.app/Kit.bundle"));
    plat::setAppLocations({tmp / "home/", tmp / "App.app", {{"CFBundleIdentifier", plat::Value("com.example.game")}}});

    EXPECT_EQ(plat::homePath(), tmp / "home");
    EXPECT_EQ(plat::documentsPath(), tmp / "home/Documents");
    EXPECT_EQ(plat::cachesPath(), tmp / "home/Library/Caches");
    EXPECT_EQ(plat::tmpPath(), tmp / "home/tmp");
    // The test never creates these folders, yet they have to exist once their paths were asked
    // for.
    for (const std::string& folder : {plat::documentsPath(), plat::cachesPath(), plat::tmpPath()})
        EXPECT_TRUE(plat::fs::isDirectory(folder)) << folder;

    EXPECT_EQ(plat::bundlePath(), tmp / "App.app");
    EXPECT_EQ(plat::resourceBundlePath("Kit"), tmp / "App.app/Kit.bundle");
    EXPECT_EQ(plat::resourceBundlePath("Absent"), std::nullopt);
    ASSERT_NE(plat::bundleInfoValue("CFBundleIdentifier"), nullptr);
    EXPECT_EQ(*plat::bundleInfoValue("CFBundleIdentifier")->asText(), "com.example.game");
    EXPECT_EQ(plat::bundleInfoValue("CFBundleVersion"), nullptr);
    // The locations outlive the test, so they are cleared before they point into a folder that is
    // gone.
    plat::setAppLocations({});
}
