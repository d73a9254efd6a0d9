// Skin and XML lookup: Documents copy first, the "_ipad" rule on tablets, caches that never
// forget, failures that log and are not remembered.
#include <gtest/gtest.h>

#include <string>

#include "KitFixture.h"
#include "DylibManager/ZKSourcesManager.h"
#include "SkinImages.h"
#include "XQAppPlatformKit.h"
#include "platform/services/Device.h"
#include "platform/base/Log.h"

namespace {

// Fixture for the lookup tests. The manager is one shared object that outlives each test, so SetUp
// and TearDown both clear it and put the device kind back to phone. Without that, an image cached
// by one test could be served to the next one, whose files lie in another sandbox.
class SourcesManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZKSourcesManager::share().resetForTesting();
        ZKSourcesManager::setIsIphone(true);
    }
    void TearDown() override {
        ZKSourcesManager::share().resetForTesting();
        ZKSourcesManager::setIsIphone(true);
    }
    // The four helpers spell out the folders by hand instead of asking the manager, so
    // FolderOfEachType checks its answers against independent text. Documents and the kit bundle
    // hold the same tree below their roots.
    std::string docImages() const { return sandbox.documents() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/image"; }
    std::string appImages() const { return sandbox.kitBundle() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/image"; }
    std::string docXml() const { return sandbox.documents() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/xml"; }
    std::string appXml() const { return sandbox.kitBundle() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/xml"; }
    // Writes a 4 by 4 image. LoadedImagesAreKeptForTheProcess relies on that width to tell this
    // image from a later 8 by 8 one.
    void png(const std::string& folder, const std::string& name) {
        qtest::write(folder, name, 4, 4, plat::Color::white(1), false, false);
    }
    // Built before SetUp and destroyed after TearDown, so the folders exist for as long as the
    // test can use the manager.
    Sandbox sandbox;
};

// Type 0 is the image folder and type 1 the xml folder. Types outside these, here 2 and -1, give
// no path, and each failed call logs one line.
TEST_F(SourcesManagerTest, FolderOfEachType) {
    auto& m = ZKSourcesManager::share();
    EXPECT_EQ(m.typeToDocPath(0), docImages());
    EXPECT_EQ(m.typeToAppBundlePath(0), appImages());
    EXPECT_EQ(m.typeToDocPath(1), docXml());
    EXPECT_EQ(m.typeToAppBundlePath(1), appXml());
    plat::LogCapture log;
    EXPECT_EQ(m.typeToDocPath(2), std::nullopt);
    EXPECT_EQ(m.typeToAppBundlePath(-1), std::nullopt);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"找不到文件type路径!", "找不到文件type路径!"}));
}

TEST_F(SourcesManagerTest, LookupTableOverDevicesAndPlaces) {
    // One row gives the device kind, which of the four possible files exist, and the copy that
    // must win. The four flags are in the order Documents plain, bundle plain, Documents tablet,
    // bundle tablet.
    struct Case {
        const char* name;
        bool phone;
        bool docPlain, appPlain, docTablet, appTablet;
        const char* expected;  // "doc", "app", "doc_ipad", "app_ipad" or nullptr
    };
    // The deciding row is the tablet image found only in the bundle: it wins over a plain image in
    // Documents, so on a tablet the "_ipad" name is tried in both places before the plain name is
    // tried at all.
    const Case cases[] = {
        {"phone, both copies: Documents", true, true, true, false, false, "doc"},
        {"phone, bundle only", true, false, true, false, false, "app"},
        {"phone ignores tablet images", true, false, true, true, true, "app"},
        {"tablet with only the plain image", false, true, false, false, false, "doc"},
        {"tablet image only in the bundle beats the plain one in Documents", false, true, false, false, true, "app_ipad"},
        {"tablet image in Documents first", false, true, true, true, true, "doc_ipad"},
        {"nothing anywhere", true, false, false, false, false, nullptr},
        {"tablet, nothing anywhere", false, false, false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        // Both trees are removed and the manager is reset for every row. A leftover file or a
        // cached image from the row before would otherwise answer the lookup, as all rows ask for
        // the same name.
        plat::fs::removeTree(sandbox.documents() + "/XQAppPlatformKitDylib.framework");
        plat::fs::removeTree(sandbox.kitBundle());
        ZKSourcesManager::share().resetForTesting();
        ZKSourcesManager::setIsIphone(c.phone);
        if (c.docPlain) png(docImages(), "common_alert_win_bg");
        if (c.appPlain) png(appImages(), "common_alert_win_bg");
        if (c.docTablet) png(docImages(), "common_alert_win_bg_ipad");
        if (c.appTablet) png(appImages(), "common_alert_win_bg_ipad");
        auto img = ZKSourcesManager::share().image(std::string("common_alert_win_bg"));
        // A null expectation means that the lookup must fail. The loop moves on here because the
        // code below builds a path from the expected text.
        if (!c.expected) {
            EXPECT_EQ(img, nullptr) << c.name;
            continue;
        }
        ASSERT_TRUE(img) << c.name;
        const std::string exp = c.expected;
        // Splits the expected word into folder and file. For "app_ipad" the text does not start
        // with "doc", so the folder is the bundle's, and "_ipad" is present, so the file is
        // common_alert_win_bg_ipad.png.
        const std::string folder = exp.rfind("doc", 0) == 0 ? docImages() : appImages();
        const std::string file = exp.find("_ipad") != std::string::npos ? "common_alert_win_bg_ipad.png" : "common_alert_win_bg.png";
        EXPECT_EQ(img->path(), folder + "/" + file) << c.name;
    }
}

// The facade's creation decides the device kind for the lookup: on a tablet the "_ipad" skin
// is found, on a phone the plain one.
TEST_F(SourcesManagerTest, FacadeCreationSelectsTheSkinsOfTheDevice) {
    // The device profile is global to the process, so it is saved here and put back at the end for
    // the tests that follow.
    const plat::DeviceProfile saved = plat::deviceProfile();
    png(docImages(), "common_alert_win_bg");
    png(docImages(), "common_alert_win_bg_ipad");
    struct Case {
        const char* machine;
        const char* file;
    };
    const Case cases[] = {{"iPad4,1", "common_alert_win_bg_ipad.png"}, {"iPhone7,2", "common_alert_win_bg.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        plat::DeviceProfile profile = saved;
        profile.machine = c.machine;
        plat::setDeviceProfile(profile);
        // The order matters: the profile is set first, then the cache is cleared, then the facade
        // is created, which reads the profile. Without the reset the iPhone round would be served
        // the tablet image cached by the iPad round.
        ZKSourcesManager::share().resetForTesting();
        XQAppPlatformKit facade(std::make_shared<XQAppPlatformService>());
        auto img = ZKSourcesManager::share().image(std::string("common_alert_win_bg"));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->path(), docImages() + "/" + c.file);
    }
    plat::setDeviceProfile(saved);
}

// With no file in either place the log names the bundle path, the last place tried. Writing the
// file afterwards makes the same call succeed, which shows that the failure was not cached. A
// missing name is a separate case with its own message.
TEST_F(SourcesManagerTest, MissingImageLogsTheBundlePathAndIsNotRemembered) {
    plat::LogCapture log;
    EXPECT_EQ(ZKSourcesManager::share().image(std::string("line_horizontal_2")), nullptr);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"读取图片出错!=" + appImages() + "/line_horizontal_2.png"}));
    png(appImages(), "line_horizontal_2");
    EXPECT_NE(ZKSourcesManager::share().image(std::string("line_horizontal_2")), nullptr);
    log.clear();
    EXPECT_EQ(ZKSourcesManager::share().image(std::nullopt), nullptr);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"图片名字不能为空"}));
}

TEST_F(SourcesManagerTest, LoadedImagesAreKeptForTheProcess) {
    png(docImages(), "common_alert_win_bg");
    auto first = ZKSourcesManager::share().image(std::string("common_alert_win_bg"));
    ASSERT_TRUE(first);
    // A new skin arriving in the same place later is not read: the first image is served.
    qtest::write(docImages(), "common_alert_win_bg", 8, 8, plat::Color::black(), false, false);
    // Asks again after the file has been overwritten at 8 by 8. The same pointer and the old width
    // of 4 show that the cache answered and the file was not read again.
    auto second = ZKSourcesManager::share().image(std::string("common_alert_win_bg"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->pixelWidth(), 4);
    // A broken file is a failure, not a crash.
    writeText(docImages() + "/common_alert_win_midButn_normal.png", "not a png");
    EXPECT_EQ(ZKSourcesManager::share().image(std::string("common_alert_win_midButn_normal")), nullptr);
}

TEST_F(SourcesManagerTest, XmlTextsAndTables) {
    auto& m = ZKSourcesManager::share();
    plat::LogCapture log;
    EXPECT_EQ(m.city(), nullptr);
    // Two lines for one failure: the text lookup reports that it could not read the file, then the
    // table lookup reports that it has no city text.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"读取XML出错!", "读取cityXML出错!"}));
    writeText(appXml() + "/ip_city_dictionary.xml",
              "<cities><city code=\"010\">北京</city><city code=\"021\">上海</city></cities>");
    const plat::Dictionary* city = m.city();
    ASSERT_NE(city, nullptr);
    // Repeated elements with the same name become an array under that name. Each entry keeps its
    // character data under "text" and its attributes under their own names, so the second city has
    // "上海" as text and the first has "010" as code.
    const plat::Value* list = city->at("cities").find("city");
    ASSERT_TRUE(list && list->asArray());
    ASSERT_EQ(list->asArray()->size(), 2u);
    EXPECT_EQ(*(*list->asArray())[1].textAt("text"), "上海");
    EXPECT_EQ(*(*list->asArray())[0].textAt("code"), "010");
    // Kept once parsed.
    plat::fs::removeTree(sandbox.kitBundle());
    // The file is gone by now, so an equal pointer can come only from the table kept in memory.
    EXPECT_EQ(m.city(), city);
    log.clear();
    writeText(docXml() + "/ip_province_dictionary.xml", "<provinces><p>unclosed</provinces>");
    EXPECT_EQ(m.province(), nullptr);
    ASSERT_EQ(log.texts().size(), 1u);
    // Checks just the start of the message, up to the line number, so the parser's own wording
    // after it may change without breaking the test.
    EXPECT_EQ(log.texts()[0].rfind("解析provinceXML出错!Error:XML: line 1: ", 0), 0u) << log.texts()[0];
    // The text is cached even though it did not parse; the table is not.
    EXPECT_EQ(m.XMLDataString(std::string("ip_province_dictionary")), "<provinces><p>unclosed</provinces>");
    log.clear();
    EXPECT_EQ(m.XMLDataString(std::nullopt), std::nullopt);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"xml名字不能为空"}));
}

// The document declares an entity that points at a file which really exists in the sandbox. If the
// reader followed it, the file's text would turn up in the parsed table.
TEST_F(SourcesManagerTest, XmlReaderLoadsNoExternalEntities) {
    const std::string secret = sandbox.home() + "/secret.txt";
    writeText(secret, "do not read");
    writeText(docXml() + "/ip_city_dictionary.xml",
              "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY x SYSTEM \"file://" + secret + "\">]><c>&x;</c>");
    const plat::Dictionary* city = ZKSourcesManager::share().city();
    // Both outcomes are accepted: the reader may refuse the document, giving null, or parse it and
    // leave the entity out. The one thing ruled out is the file's content in the result.
    if (city) {
        const plat::Value* c = &city->at("c");
        const std::string* text = c->textAt("text");
        EXPECT_TRUE(!text || text->find("do not read") == std::string::npos);
    }
}

}  // namespace
