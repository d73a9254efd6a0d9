// The whole start-up against a loopback store and download server with real component
// libraries: from startXQSDK to xqDylibLoadSucceedCallBack, through a component update that
// downloads, verifies, unpacks and loads the newer component.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <quellan/BuildSettings.h>

#include "../kit_delivery/DeliveryServer.h"
#include "ComponentFolder.h"
#include "KitSandbox.h"
#include "MainLoopWait.h"
#include "StorePackets.h"
#include "TempFolder.h"
#include "XQAppPlatformKit.h"
#include "ZKDylibManager.h"
#include "ZKStaticNetService.h"
#include "ZipBuilder.h"
#include "platform/ui/Application.h"
#include "platform/base/Clock.h"
#include "platform/files/Crypto.h"
#include "platform/runtime/Dispatch.h"
#include "platform/files/FileSystem.h"
#include "platform/net/NetPolicy.h"
#include "platform/runtime/RunLoop.h"

namespace {

using namespace qtest;

// Collects callbacks as words in arrival order, so a test can compare the whole sequence in one
// step. Arguments are dropped, and the function handed to the login callback is not called.
class HostDelegate : public XQAppPlatformKitDelegate {
public:
    std::vector<std::string> calls;
    void xqDylibLoadSucceedCallBack() override { calls.push_back("loaded"); }
    void xqPayResultCallBack(std::int32_t) override { calls.push_back("pay"); }
    void xqLoginSuccessCallBack(const std::optional<std::string>&, std::function<void(bool)>) override {
        calls.push_back("login");
    }
    void xqCenterDidShowCallBack() override { calls.push_back("center shown"); }
    void xqCenterDidCloseCallBack() override { calls.push_back("center closed"); }
    void xqLogOffCallBack() override { calls.push_back("logged off"); }
};

// A file that can't be read and an empty one both come back as an empty string, so a caller that
// needs content has to check for it.
std::string readAll(const std::string& path) {
    auto data = plat::fs::readFile(path);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

class WholeChain : public ::testing::Test {
protected:
    void SetUp() override {
        // Run loop, clock and application are shared by the whole process, so leftovers of an
        // earlier test would show up here.
        plat::RunLoop::resetMainForTesting();
        plat::setClock(nullptr);
        plat::Application::resetForTesting();
        // A quit ends up as a status in quits, where the test's wait can see it. The hook captures
        // this fixture, so TearDown has to put the earlier one back.
        previousExit_ = plat::setExitHookForTesting([this](int status) { quits.push_back(status); });
        plat::net::setPlainHttpAllowedForTesting(true);
        auto& net = ZKStaticNetService::share();
        net.setEndpoint(server.base());
        net.setTimeoutInterval(10);
    }
    void TearDown() override {
        server.release();
        // Background work can queue main-loop work and the other way round, so both are drained in
        // turn until a main-loop round runs nothing, at most 100 times. This comes before the
        // endpoint and the exit hook are restored, so late work still meets the test's settings.
        for (int round = 0; round < 100; ++round) {
            plat::waitGlobalIdle();
            if (plat::RunLoop::main().runOnce() == 0) break;
        }
        ZKStaticNetService::share().setEndpoint(QUELLAN_STORE_ENDPOINT);
        plat::net::setPlainHttpAllowedForTesting(false);
        plat::setExitHookForTesting(previousExit_);
        plat::Application::resetForTesting();
        plat::RunLoop::resetMainForTesting();
    }

    Sandbox box;
    DeliveryServer server;
    TempFolder work{"whole-chain"};
    std::vector<int> quits;

private:
    plat::ExitHook previousExit_;
};

TEST_F(WholeChain, StartToLoadedThroughAComponentUpdate) {
    // The application bundle carries the sample component; Documents holds none yet.
    ASSERT_TRUE(plat::fs::createDirectories(box.kitBundle()));
    auto copied = plat::fs::copyTree(KIT_SAMPLE_BUNDLE_COPY, box.kitBundle() + "/XQAppPlatformKitDylib.framework");
    ASSERT_TRUE(copied) << copied.error;

    // The store: no newer game package; a newer component, to be installed before the game goes on.
    const std::string newer = readAll(KIT_NEWER_COMPONENT);
    ASSERT_FALSE(newer.empty());
    const std::string archive = work / "update.zip";
    {
        // The inner braces end the builder before the archive is read back below.
        qtest::ZipBuilder zip(archive);
        zip.add("XQAppPlatformKitDylib.framework/XQAppPlatformKitDylib.xq", newer);
        zip.add("XQAppPlatformKitDylib.framework/XQSource.bundle/sdk_dylib_Info.plist",
                qtest::componentInfoPlist({std::string("2.0")}, newer));
    }
    // The same bytes give the served file, the size in the offer and its MD5, so the offer agrees
    // with what is downloaded.
    const std::string archiveBytes = readAll(archive);
    server.putFile("component.zip", archiveBytes);
    server.answerStoreFor(kAppCheck, store::statusReply(store::kGamePackageCheck, 1));
    auto offer = store::componentOfferReply({true, "2.0", store::sizeText(archiveBytes.size()),
                                             server.url("/files/component.zip"),
                                             plat::crypto::toHex(plat::crypto::md5(archiveBytes))});
    ASSERT_TRUE(offer);
    server.answerStoreFor(kDylibCheck, *offer);

    auto service = std::make_shared<XQAppPlatformService>();
    // The kit shares the service with the test, which reads the update and load state from it at
    // the end.
    XQAppPlatformKit kit(service);
    auto host = std::make_shared<HostDelegate>();
    kit.setupWithDelegate(host, 5, std::string("k"));
    kit.startXQSDK();
    // Either a callback or a quit ends the wait, so an unwanted quit shows in the checks below
    // without using up the limit of 60.
    ASSERT_TRUE(qtest::pumpMainUntil([&] { return !host->calls.empty() || !quits.empty(); }, 60));

    EXPECT_EQ(host->calls, (std::vector<std::string>{"loaded"}));
    EXPECT_TRUE(quits.empty());
    // One request of each kind, then the archive.
    auto packets = server.packets();
    // Characters 4 to 7 of a packet carry the kind of request. The game package is asked about
    // first, the component second; the archive download is not among the packets and is looked up
    // in seen() instead.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].substr(4, 4), kAppCheck);
    EXPECT_EQ(packets[1].substr(4, 4), kDylibCheck);
    bool fetched = false;
    for (const auto& seen : server.seen()) fetched = fetched || seen.path == "/files/component.zip";
    EXPECT_TRUE(fetched);
    // The newer copy is in place and is the one that runs.
    ZKDylibManager copies;
    EXPECT_EQ(copies.getDocDylibVersion(), std::optional<std::string>("2.0"));
    EXPECT_TRUE(copies.vedifyDocDylib());
    // Compares the bytes as well as the version, since the version text alone would not prove that
    // the executable was replaced.
    EXPECT_EQ(readAll(ZKDylibManager::docDylibExecutablePath()), newer);
    EXPECT_FALSE(plat::fs::exists(box.documents() + "/tmp"));
    EXPECT_TRUE(service->dylibBlockingUpdate());
    EXPECT_TRUE(service->isDylibLoaded());
    EXPECT_EQ(kit.get_XQSDK_Dylib_Digit_Version(), KIT_NEWER_COMPONENT_DIGIT_VERSION);
    EXPECT_FALSE(plat::Application::shared().idleTimerDisabled());
}

}  // namespace
