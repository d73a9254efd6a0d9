// The plist dictionary cache: hits, misses, slot order, eviction and reference counts, and
// the armature sprite-frame helper on top of it.
#include "AdditionsFixture.h"
#include "CCArmatureDataManager.h"
#include "CCSpriteFrameCacheHelper.h"
#include "DictCache.h"
#include "platform/files/FileSystem.h"
#include "platform/files/PropertyList.h"

using namespace cocos2d;
using namespace cocos2d::extension;
using namespace qtest;

namespace {

// Small plists written to a temporary folder are loaded through the cache, and the returned
// pointer, hit flag, slot names and retain counts are checked after each step. Slots are listed
// from the lowest up: a new file goes on top, a hit swaps its entry with the one above, and a full
// cache drops slot 0. Most of the tests build a local cache of two or three slots to make
// evictions easy to reach, while the last goes through the shared armature helper. That shared
// state is why the fixture purges after every test.
class DictCacheTest : public AdditionsTest {
protected:
    void TearDown() override
    {
        // The purge comes first, while the engine is still up; the base tear-down then ends it and
        // removes the temporary folder.
        CCArmatureDataManager::purgeArmatureSystem();
        AdditionsTest::TearDown();
    }

    // A plist whose dictionary holds "name" = name; its path.
    std::string writePlist(const std::string& name)
    {
        const std::string path = tempDir() + "/" + name + ".plist";
        plat::Dictionary dict;
        // One string, one integer and one boolean, so that a test can see how each kind reads back
        // as text.
        dict["name"] = plat::Value(name);
        dict["size"] = plat::Value(3);
        dict["flag"] = plat::Value(true);
        EXPECT_TRUE(plat::writePropertyList(path, plat::Value(dict)).ok);
        return path;
    }

    // The file names of the slots, by their short name (a, b, ...).
    static std::vector<std::string> shortNames(const DictCache& cache)
    {
        std::vector<std::string> names;
        for (const std::string& full : cache.getSlotNames()) {
            const size_t slash = full.rfind('/');
            // The last 6 is the length of ".plist". For "/tmp/x/a.plist", 14 characters with the
            // last slash at 6, this takes 14 - 6 - 1 - 6 = 1 character from position 7: "a".
            names.push_back(full.substr(slash + 1, full.size() - slash - 1 - 6));
        }
        return names;
    }
};

}  // namespace

TEST_F(DictCacheTest, FirstLoadIsAMissThenTheSameObjectIsAHit)
{
    DictCache cache(3);
    const std::string a = writePlist("a");
    // Starts as the opposite of what is expected, so the check fails if a miss leaves the flag
    // unwritten.
    bool hit = true;
    CCDictionary* first = cache.getDict(a.c_str(), &hit);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(hit);
    EXPECT_STREQ(first->valueForKey("name")->getCString(), "a");
    EXPECT_STREQ(first->valueForKey("size")->getCString(), "3");
    // A plist true becomes the string "1" in the engine's dictionary.
    EXPECT_STREQ(first->valueForKey("flag")->getCString(), "1");
    EXPECT_EQ(first->retainCount(), 2u) << "the cache's own reference and the container's";

    // With the file gone, a second successful result can only come from memory.
    ASSERT_TRUE(plat::fs::removeFile(a).ok) << "a hit does not read the file";
    CCDictionary* second = cache.getDict(a.c_str(), &hit);
    EXPECT_TRUE(hit);
    EXPECT_EQ(second, first);
    EXPECT_EQ(cache.getDict(a.c_str()), first) << "no hit flag asked for";
    // Hits add no reference for the caller, so whoever needs the dictionary beyond its stay in the
    // cache must retain it.
    EXPECT_EQ(first->retainCount(), 2u);
}

TEST_F(DictCacheTest, HitsMoveUpOneSlotAndTheLowestSlotIsEvicted)
{
    // Four files for three slots, so that loading d into a full cache forces an eviction.
    const std::string a = writePlist("a"), b = writePlist("b"), c = writePlist("c"), d = writePlist("d");
    struct Step {
        std::string file;
        bool hit;
        // The expected slots after the step, lowest first; the first name is the next to be
        // evicted.
        std::vector<std::string> slots;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // In the first case the hit on a swaps it with b, giving b, a, c; d then pushes out b, the
    // others move down and the result is a, c, d. Moving a hit straight to the top would give c,
    // a, d instead, so the cases tell the two policies apart.
    const Case cases[] = {
        {"hit on a, then d evicts b",
         {{a, false, {"a"}}, {b, false, {"a", "b"}}, {c, false, {"a", "b", "c"}}, {a, true, {"b", "a", "c"}},
          {d, false, {"a", "c", "d"}}}},
        {"d evicts a, then a hit on c",
         {{a, false, {"a"}}, {b, false, {"a", "b"}}, {c, false, {"a", "b", "c"}}, {d, false, {"b", "c", "d"}},
          {c, true, {"b", "d", "c"}}}},
        {"a hit on the highest slot changes nothing",
         {{a, false, {"a"}}, {b, false, {"a", "b"}}, {c, false, {"a", "b", "c"}}, {c, true, {"a", "b", "c"}}}},
        {"repeated hits climb one slot each",
         {{a, false, {"a"}}, {b, false, {"a", "b"}}, {c, false, {"a", "b", "c"}}, {a, true, {"b", "a", "c"}},
          {a, true, {"b", "c", "a"}}, {a, true, {"b", "c", "a"}}}},
    };
    for (const Case& cs : cases) {
        // Each case starts from an empty cache, so its slots depend on its own steps only.
        DictCache cache(3);
        for (size_t i = 0; i < cs.steps.size(); ++i) {
            const Step& step = cs.steps[i];
            // Set to the wrong answer first, so a call that never writes the flag is caught.
            bool hit = !step.hit;
            ASSERT_NE(cache.getDict(step.file.c_str(), &hit), nullptr) << cs.what << ", step " << i;
            EXPECT_EQ(hit, step.hit) << cs.what << ", step " << i;
            EXPECT_EQ(shortNames(cache), step.slots) << cs.what << ", step " << i;
        }
    }
}

TEST_F(DictCacheTest, ReferenceCountsReturnToTheirStart)
{
    const std::string a = writePlist("a"), b = writePlist("b"), c = writePlist("c");
    CCDictionary* dictA = nullptr;
    CCDictionary* dictB = nullptr;
    {
        // Two slots, in a scope of its own so that the cache is destroyed before the last count is
        // checked.
        DictCache cache(2);
        dictA = cache.getDict(a.c_str());
        dictB = cache.getDict(b.c_str());
        dictA->retain();  // the test's own hold, to watch the counts
        dictB->retain();
        // Two references from the cache and one from the test.
        EXPECT_EQ(dictA->retainCount(), 3u);
        // A swap keeps both at their counts.
        cache.getDict(a.c_str());
        // The hit on a swaps the slots to b, a. Had the swap released an entry or retained it once
        // too often, one of these counts would differ from 3.
        EXPECT_EQ(dictA->retainCount(), 3u);
        EXPECT_EQ(dictB->retainCount(), 3u);
        // c evicts b (now in slot 0): the cache gives up both of its references.
        cache.getDict(c.c_str());
        EXPECT_EQ(dictB->retainCount(), 1u);
        EXPECT_EQ(dictA->retainCount(), 3u);
    }
    // Only the test's own references are left, and the releases below give them up; neither
    // pointer may be used after that.
    EXPECT_EQ(dictA->retainCount(), 1u) << "destroying the cache gives up both references";
    dictA->release();
    dictB->release();
}

TEST_F(DictCacheTest, AFileThatCannotBeParsedLeavesTheCacheAsItWas)
{
    DictCache cache(3);
    const std::string a = writePlist("a");
    // One good entry is loaded first, so that there is something a failed load could disturb.
    cache.getDict(a.c_str());
    const std::string broken = tempDir() + "/broken.plist";
    ASSERT_TRUE(plat::fs::writeFileAtomic(broken, std::string_view("<plist><dict><key>x</key>")).ok);
    const std::string notDict = tempDir() + "/array.plist";
    // A well-formed plist whose root is an array, so it fails for its type and not for its syntax.
    ASSERT_TRUE(plat::writePropertyList(notDict, plat::Value(plat::Array{plat::Value(1)})).ok);
    for (const std::string& file : {broken, notDict, tempDir() + "/missing.plist"}) {
        // A new capture for each file, so the exact comparison below also proves that the message
        // is logged once per failure.
        plat::LogCapture log;
        bool hit = true;
        EXPECT_EQ(cache.getDict(file.c_str(), &hit), nullptr) << file;
        EXPECT_FALSE(hit) << file;
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"Assert failed: Can not create dictionary"})) << file;
        // A failed load takes no slot and evicts nothing.
        EXPECT_EQ(shortNames(cache), (std::vector<std::string>{"a"})) << file;
    }
}

TEST_F(DictCacheTest, HelperAddsFramesOnceAndPurgingFreesEachSheetOnce)
{
    ASSERT_TRUE(attachSurface(8, 8));
    const std::string image = writeSolidPng("sheet.png", 8, 8, {255, 0, 0, 255});
    const std::string plist = tempDir() + "/sheet.plist";
    // The frame starts at x = 4 and is 4 wide and 6 high, so the checks below can tell its
    // rectangle from the whole 8 x 8 image.
    ASSERT_TRUE(writeSpriteSheet(plist, "hero_0.png", "{{4,0},{4,6}}", "{4,6}"));

    CCArmatureDataManager::sharedArmatureDataManager()->addSpriteFrameFromFile(plist.c_str(), image.c_str());
    CCSpriteFrame* heroFrame = CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("hero_0.png");
    ASSERT_NE(heroFrame, nullptr);
    EXPECT_EQ(heroFrame->getRect().origin.x, 4);
    EXPECT_EQ(heroFrame->getRect().size.height, 6);
    CCSprite* sprite = CCGraySprite::createWithSpriteFrameName("hero_0.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize().width, 4);

    DictCache* cache = CCSpriteFrameCacheHelper::sharedSpriteFrameCacheHelper()->getDictCache();
    EXPECT_EQ(cache->getCapacity(), 128);
    bool hit = false;
    CCDictionary* dict = cache->getDict(plist.c_str(), &hit);
    // The sheet was loaded through the manager only, so a hit here means that the manager and this
    // helper use the same cache.
    EXPECT_TRUE(hit) << "the sheet stayed cached";
    // Held by the test so the count can be read after the purge: 2 + 1 = 3 before it, 1 after.
    dict->retain();
    EXPECT_EQ(dict->retainCount(), 3u);
    CCArmatureDataManager::purgeArmatureSystem();
    EXPECT_EQ(dict->retainCount(), 1u) << "the purge gave up the cache's two references, once each";
    dict->release();

    // A sheet that cannot be parsed adds no frames.
    const std::string broken = tempDir() + "/broken.plist";
    ASSERT_TRUE(plat::fs::writeFileAtomic(broken, std::string_view("not a plist")).ok);
    // Clears frames left from the first sheet; otherwise the lookup at the end could find the old
    // hero_0.png and say nothing about the failed load.
    CCSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrames();
    plat::LogCapture log;
    CCArmatureDataManager::sharedArmatureDataManager()->addSpriteFrameFromFile(broken.c_str(), image.c_str());
    EXPECT_TRUE(log.contains("Assert failed: Can not create dictionary"));
    EXPECT_EQ(CCSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("hero_0.png"), nullptr);
}
