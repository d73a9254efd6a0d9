// MD5 and the hashed resource name.
#include <gtest/gtest.h>

#include <string>

#include "CCFileUtils.h"
#include "CCMD5.h"

namespace {

struct HashCase {
    const char* name;
    const char* hashed;  // "" when the name has no hashed name
};

TEST(HashedName, WorkedValues)
{
    const HashCase cases[] = {
        // the ending starts at the first point, also inside a folder name
        {"data/v1.2/cfg.json", "67922a1e7577abcf66addd914bfb039b.2/cfg.json"},
        {"res/ui/button.png", "252bd9bdc0bc716297ce0bb0b4942cc2.png"},
        {"ui/bg.tar.gz", "263048b4fada8bfe020e83a0d41278f2.tar.gz"},
        // ".zip" and ".ttf" are compared case for case, and only as the whole ending
        {"res/font.ZIP", "f646a92b107d3a185f8e41036937999c.ZIP"},
        {"res/pack.zip.bak", "d5e1f05aa7397e18c7993e5cf01f1ec6.zip.bak"},
        {"res/pack.zip", ""},
        {"fonts/a.ttf", ""},
        {"README", ""},
        {"", ""},
        // the start-up file keeps its folder and hashes only its file name
        {"scripts/main.lua", "scripts/51de066f3a8584bd8f49fa5beb5c3f80.lua"},
        {"other/main.lua", "7672a0cf620f81378ac37a861f992978.lua"},
    };
    for (const HashCase& c : cases) {
        EXPECT_EQ(cocos2d::CCFileUtils::hashedResourceName(c.name), c.hashed) << "name: \"" << c.name << "\"";
    }
}

TEST(CCMD5Test, KnownAnswersFromRfc1321)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(CCMD5::md5(text), digest) << "text: \"" << text << "\"";
        EXPECT_EQ(CCMD5(text).hexdigest(), digest);
    }
}

TEST(CCMD5Test, IncrementalUpdatesMatchOneShotAndFinishOnce)
{
    const std::string text(200, 'x');
    CCMD5 md5;
    EXPECT_EQ(md5.hexdigest(), "");  // not finished yet
    // Pieces that straddle the 64-byte block boundary.
    md5.update(reinterpret_cast<const unsigned char*>(text.data()), 63);
    md5.update(reinterpret_cast<const unsigned char*>(text.data()) + 63, 2);
    md5.update(reinterpret_cast<const unsigned char*>(text.data()) + 65, 135);
    const std::string digest = md5.finalize().hexdigest();
    EXPECT_EQ(digest, CCMD5::md5(text));
    md5.update(reinterpret_cast<const unsigned char*>("more"), 4);  // ignored once finished
    md5.finalize();
    EXPECT_EQ(md5.hexdigest(), digest);
}

}  // namespace
