// The verification of the component copies and the start-up set-up that decides which copy
// the Documents copy becomes, on real folders.
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>
#include <string>

#include "DeliveryFixture.h"
#include "ZKDylibManager.h"
#include "ZKGlobalConfig.h"
#include "platform/files/FileSystem.h"

namespace {

using qtest::ComponentCode;
using qtest::ComponentSpec;

// A copy on disk: its version and whether its hash code matches.
struct CopyOnDisk {
    std::string version;
    bool valid = true;
};
using Maybe = std::optional<CopyOnDisk>;

enum class Source { None, Doc, Tmp, Bundle };

class ComponentSetup : public DeliveryTest {
protected:
    void put(const std::string& folder, const Maybe& copy) {
        if (!copy) return;
        qtest::writeComponentFolder(folder, {copy->version, copy->valid ? ComponentCode::Matching : ComponentCode::Broken});
    }

    // Runs one set-up and returns its result; checks the completion came once, on the main
    // thread, and only after the set-up's background work.
    bool runSetup() {
        auto manager = std::make_shared<ZKDylibManager>();
        int calls = 0;
        bool result = false;
        bool onMain = false;
        manager->setupDylibWithCompleteBlock([&](bool ok) {
            ++calls;
            result = ok;
            onMain = plat::RunLoop::isMainThread();
        });
        EXPECT_EQ(calls, 0) << "the caller's thread only posts the work";
        settle();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMain);
        return result;
    }

    std::string docExecutable() {
        auto bytes = plat::fs::readFile(docFolder() + "/XQAppPlatformKitDylib.xq");
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
    }
};

TEST_F(ComponentSetup, DecisionTable) {
    struct Case {
        const char* what;
        Maybe doc, tmp, bundle;
        bool result;
        Source endsInDocuments;  // whose copy Documents holds afterwards
        bool tmpRemains;
    };
    const CopyOnDisk broken9{"9.0", false};
    const Case cases[] = {
        // Row 1: all three valid.
        {"row 1, bundle below Tmp, Documents differs: Tmp", CopyOnDisk{"1.0"}, CopyOnDisk{"2.0"}, CopyOnDisk{"1.5"}, true, Source::Tmp, false},
        {"row 1, Documents equals Tmp: nothing", CopyOnDisk{"2.0"}, CopyOnDisk{"2.0"}, CopyOnDisk{"1.5"}, true, Source::Doc, true},
        {"row 1, bundle not below Tmp: bundle replaces a newer Documents copy", CopyOnDisk{"2.0"}, CopyOnDisk{"1.0"}, CopyOnDisk{"1.5"}, true, Source::Bundle, true},
        {"row 1, bundle not below Tmp, Documents equals bundle: nothing", CopyOnDisk{"1.5"}, CopyOnDisk{"1.0"}, CopyOnDisk{"1.5"}, true, Source::Doc, true},
        // Row 2: Documents and Tmp valid.
        {"row 2, Tmp replaces a newer Documents copy", CopyOnDisk{"3.0"}, CopyOnDisk{"2.0"}, CopyOnDisk{"4.0", false}, true, Source::Tmp, false},
        {"row 2, Documents equals Tmp: nothing", CopyOnDisk{"2.0"}, CopyOnDisk{"2.0"}, std::nullopt, true, Source::Doc, true},
        // Row 3: Documents and bundle valid.
        {"row 3, 1.2 below 1.10: bundle", CopyOnDisk{"1.2"}, std::nullopt, CopyOnDisk{"1.10"}, true, Source::Bundle, false},
        {"row 3, newer Documents copy stays", CopyOnDisk{"2.0"}, std::nullopt, CopyOnDisk{"1.5"}, true, Source::Doc, false},
        {"row 3, altered Tmp copy ignored", CopyOnDisk{"2.0"}, CopyOnDisk{"5.0", false}, CopyOnDisk{"1.5"}, true, Source::Doc, true},
        // Row 4: only Documents valid.
        {"row 4", CopyOnDisk{"2.0"}, std::nullopt, std::nullopt, false, Source::Doc, false},
        {"row 4 with invalid others", CopyOnDisk{"2.0"}, CopyOnDisk{"3.0", false}, CopyOnDisk{"3.0", false}, false, Source::Doc, true},
        // Row 5: Tmp and bundle valid.
        {"row 5, bundle below Tmp: Tmp", std::nullopt, CopyOnDisk{"2.0"}, CopyOnDisk{"1.5"}, true, Source::Tmp, false},
        {"row 5, equal versions: bundle", std::nullopt, CopyOnDisk{"1.7"}, CopyOnDisk{"1.7"}, true, Source::Bundle, true},
        {"row 5 over a broken Documents copy", broken9, CopyOnDisk{"1.0"}, CopyOnDisk{"1.5"}, true, Source::Bundle, true},
        // Row 6, 7, 8.
        {"row 6", std::nullopt, CopyOnDisk{"2.0"}, std::nullopt, true, Source::Tmp, false},
        {"row 7", std::nullopt, std::nullopt, CopyOnDisk{"1.5"}, true, Source::Bundle, false},
        {"row 7 over a broken Documents copy", broken9, std::nullopt, CopyOnDisk{"1.5"}, true, Source::Bundle, false},
        {"row 8", std::nullopt, std::nullopt, std::nullopt, false, Source::None, false},
        {"row 8 with broken copies", broken9, CopyOnDisk{"1.0", false}, CopyOnDisk{"1.0", false}, false, Source::Doc, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.reset();  // the old sandbox clears the locations when it goes
        box = std::make_unique<Sandbox>();
        put(docFolder(), c.doc);
        put(tmpFolder(), c.tmp);
        put(bundleFolder(), c.bundle);
        auto config = ZKGlobalConfig::share();
        config->setDocDylibVersion(std::string("sentinel"));
        config->setDocDylibHashCode(std::nullopt);

        EXPECT_EQ(runSetup(), c.result);

        const Maybe& expected = c.endsInDocuments == Source::Doc      ? c.doc
                                : c.endsInDocuments == Source::Tmp    ? c.tmp
                                : c.endsInDocuments == Source::Bundle ? c.bundle
                                                                      : Maybe();
        ZKDylibManager m;
        if (expected) {
            EXPECT_EQ(docExecutable(), qtest::componentExecutable(expected->version));
            EXPECT_EQ(m.getDocDylibVersion(), expected->version);
        } else {
            EXPECT_FALSE(m.checkDylibExistInDoc());
        }
        EXPECT_EQ(plat::fs::exists(tmpFolder()), c.tmpRemains);
        // The settings hold the Documents copy's version and code after a YES (written by
        // the copy and reloaded on the main thread); a NO leaves them alone.
        if (c.result) {
            EXPECT_EQ(config->docDylibVersion(), expected->version);
            EXPECT_EQ(config->docDylibHashCode(), m.getDocDylibCode());
            EXPECT_TRUE(m.vedifyDocDylib());
        } else {
            EXPECT_EQ(config->docDylibVersion(), std::optional<std::string>("sentinel"));
        }
    }
}

TEST_F(ComponentSetup, CopyWithoutVersionCountsAsLowest) {
    // A valid Documents copy without a version text is below the bundle's 0.1.
    qtest::writeComponentFolder(docFolder(), {std::nullopt, ComponentCode::Matching, std::string("doc exe")});
    qtest::writeComponentFolder(bundleFolder(), {std::string("0.1")});
    EXPECT_TRUE(runSetup());
    EXPECT_EQ(ZKDylibManager().getDocDylibVersion(), std::optional<std::string>("0.1"));
}

TEST_F(ComponentSetup, FailedCopyPartWayKeepsTheOldDocumentsCopy) {
    qtest::writeComponentFolder(docFolder(), {std::string("1.0")});
    qtest::writeComponentFolder(tmpFolder(), {std::string("2.0")});
    // Something in the Tmp copy that no copy can take: the copy fails once it gets there.
    ASSERT_EQ(::mkfifo((tmpFolder() + "/XQSource.bundle/zz-pipe").c_str(), 0600), 0);
    auto config = ZKGlobalConfig::share();
    config->setDocDylibVersion(std::string("sentinel"));

    // The result is whether the old Documents copy still verifies.
    EXPECT_TRUE(runSetup());
    EXPECT_EQ(docExecutable(), qtest::componentExecutable("1.0"));
    ZKDylibManager m;
    EXPECT_EQ(m.getDocDylibVersion(), std::optional<std::string>("1.0"));
    EXPECT_TRUE(m.vedifyDocDylib());
    EXPECT_TRUE(plat::fs::exists(tmpFolder()));
    EXPECT_EQ(config->docDylibVersion(), std::optional<std::string>("1.0"));  // reloaded, not the Tmp's
    auto names = plat::fs::list(documents());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"XQAppPlatformKitDylib.framework", "tmp"}));
}

TEST_F(ComponentSetup, ReplacementRenamesNewFilesOverTheLoadedOnes) {
    // The executable of the running copy keeps its inode: the new one arrives by rename.
    qtest::writeComponentFolder(docFolder(), {std::string("1.0")});
    qtest::writeComponentFolder(bundleFolder(), {std::string("1.5")});
    struct stat before {};
    ASSERT_EQ(::stat((docFolder() + "/XQAppPlatformKitDylib.xq").c_str(), &before), 0);
    std::string old = docExecutable();
    EXPECT_TRUE(runSetup());
    struct stat after {};
    ASSERT_EQ(::stat((docFolder() + "/XQAppPlatformKitDylib.xq").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(docExecutable(), qtest::componentExecutable("1.5"));
}

TEST(ComponentFileWork, RunsOneAtATimeInOrder) {
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> running{0}, most{0};
    for (int i = 0; i < 40; ++i) {
        ZKDylibManager::dispatchComponentFileWork([&, i] {
            int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            for (int k = 0; k < 50; ++k) std::this_thread::yield();  // room for an overlap to show
            {
                std::lock_guard<std::mutex> lock(m);
                order.push_back(i);
            }
            --running;
        });
    }
    plat::waitGlobalIdle();
    EXPECT_EQ(most.load(), 1);
    ASSERT_EQ(order.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(order[i], i);
}

TEST(ComponentVerification, HashCodeOfTheExecutable) {
    Sandbox box;
    ZKDylibManager m;
    const std::string folder = box.documents() + "/XQAppPlatformKitDylib.framework";
    EXPECT_FALSE(m.vedifyDocDylib());  // no folder
    qtest::writeComponentFolder(folder, {std::string("1.0")});
    EXPECT_TRUE(m.vedifyDocDylib());
    const std::string exe = folder + "/XQAppPlatformKitDylib.xq";
    EXPECT_TRUE(m.verifyHashCodeForFilePath(exe, qtest::componentHashCode(qtest::componentExecutable("1.0"))));
    EXPECT_FALSE(m.verifyHashCodeForFilePath(exe, std::nullopt));
    EXPECT_FALSE(m.verifyHashCodeForFilePath(folder + "/missing", qtest::componentHashCode("")));
    // The executable altered after the fact no longer verifies.
    ASSERT_TRUE(plat::fs::writeFileAtomic(exe, "altered"));
    EXPECT_FALSE(m.vedifyDocDylib());
    // A copy without its hash code never verifies.
    qtest::writeComponentFolder(folder, {std::string("1.0"), ComponentCode::Missing});
    EXPECT_FALSE(m.vedifyDocDylib());
    // The bundle copy has no folder test; a missing one fails on its executable.
    EXPECT_FALSE(m.vedifyBundleDylib());
}

}  // namespace
