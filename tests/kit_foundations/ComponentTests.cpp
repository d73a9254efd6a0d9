/*
 * Exercises the component manager and the component's runtime interface. The first tests place
 * property lists in the bundle, documents and temporary copies inside a sandbox, then compare what
 * the manager reports with what was written, including missing, mistyped and out-of-range values.
 * The last test registers a fake component through an entry point, obtains its instance from the
 * class by name and sends it messages. The fake records its calls, so the test can check that
 * arguments and results survive the trip in both directions.
 */
#include <gtest/gtest.h>

#include "KitFixture.h"
#include "XQAppPlatformKitDylib.h"
#include "ZKDylibManager.h"
#include "platform/runtime/ClassRuntime.h"

namespace {

using plat::Value;

// Builds the dictionary of a component's property list. A null version pointer or a null Value
// leaves its key out altogether, which is how the tests express a missing entry.
Value info(const char* version, Value digit, Value code) {
    plat::Dictionary d;
    if (version) d["SDK_Dylib_Version"] = Value(version);
    if (!digit.isNull()) d["SDK_Dylib_Digit_Version"] = digit;
    if (!code.isNull()) d["SDK_Dylib_HashCode"] = code;
    return Value(d);
}

// The bytes all differ, so a shortened or reordered code can't compare equal.
const plat::Data kCode{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST(ComponentCopies, Locations) {
    Sandbox box;
    EXPECT_EQ(ZKDylibManager::docDylibFolderPath(), box.documents() + "/XQAppPlatformKitDylib.framework");
    EXPECT_EQ(ZKDylibManager::docDylibExecutablePath(),
              box.documents() + "/XQAppPlatformKitDylib.framework/XQAppPlatformKitDylib.xq");
    EXPECT_EQ(ZKDylibManager::docDylibInfoPlistPath(),
              box.documents() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/sdk_dylib_Info.plist");
    EXPECT_EQ(ZKDylibManager::tmpDylibFolderPath(), box.documents() + "/tmp/XQAppPlatformKitDylib.framework");
    EXPECT_EQ(ZKDylibManager::tmpDylibInfoPlistPath(),
              box.documents() + "/tmp/XQAppPlatformKitDylib.framework/XQSource.bundle/sdk_dylib_Info.plist");
    // The bundle's are looked up as resources: absent until they exist.
    EXPECT_FALSE(ZKDylibManager::bundleDylibFolderPath().has_value());
    EXPECT_FALSE(ZKDylibManager::bundleDylibInfoPlistPath().has_value());
    // Writing the list also brings its parent folders into being, which is enough for the bundle
    // lookups below. No executable is written, yet its path is expected too.
    writePlist(box.kitBundle() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/sdk_dylib_Info.plist",
               info("1.0", Value(1), Value()));
    EXPECT_EQ(ZKDylibManager::bundleDylibFolderPath(), box.kitBundle() + "/XQAppPlatformKitDylib.framework");
    EXPECT_EQ(ZKDylibManager::bundleDylibExecutablePath(),
              box.kitBundle() + "/XQAppPlatformKitDylib.framework/XQAppPlatformKitDylib.xq");
    EXPECT_EQ(ZKDylibManager::bundleDylibInfoPlistPath(),
              box.kitBundle() + "/XQAppPlatformKitDylib.framework/XQSource.bundle/sdk_dylib_Info.plist");
}

enum class Copy { Bundle, Doc, Tmp };

// One copy's answers side by side. The member order matters, because readCopy and the case table
// fill it by position.
struct Read {
    std::optional<std::string> version;
    std::int32_t digit;
    std::optional<plat::Data> code;
    bool exists;
};

// Picks the getters that belong to one copy, so a single table can test all three families.
Read readCopy(const ZKDylibManager& m, Copy c) {
    switch (c) {
        case Copy::Bundle:
            return {m.getBundleDylibVersion(), m.getBundleDylibDigitVersion(), m.getBundleDylibCode(), m.checkDylibExistInBundle()};
        case Copy::Doc:
            return {m.getDocDylibVersion(), m.getDocDylibDigitVersion(), m.getDocDylibCode(), m.checkDylibExistInDoc()};
        case Copy::Tmp:
            return {m.getTmpDylibVersion(), m.getTmpDylibDigitVersion(), m.getTmpDylibCode(), m.checkDylibExistInTmp()};
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enumeration.
    return {};
}

TEST(ComponentCopies, PropertyListTable) {
    enum class Shape { AllKeys, NoDigit, WrongTypes, RealDigit, NotADictionary, Corrupt, FolderOnly, NoFolder };
    struct Case {
        const char* what;
        Shape shape;
        Read expected;
    };
    // Existence follows the folder and not the list: a corrupt or absent list still gives true. An
    // unreadable version or code is an empty optional, while an unreadable digit version is 0.
    const Case cases[] = {
        {"all keys", Shape::AllKeys, {"1.6.2", 16200, kCode, true}},
        {"digit version missing", Shape::NoDigit, {"1.6.2", 0, kCode, true}},
        {"wrong types", Shape::WrongTypes, {std::nullopt, 0, std::nullopt, true}},
        {"real digit version", Shape::RealDigit, {"1.6.2", 16200, kCode, true}},
        {"not a dictionary", Shape::NotADictionary, {std::nullopt, 0, std::nullopt, true}},
        {"corrupt list", Shape::Corrupt, {std::nullopt, 0, std::nullopt, true}},
        {"folder without its list", Shape::FolderOnly, {std::nullopt, 0, std::nullopt, true}},
        {"no folder", Shape::NoFolder, {std::nullopt, 0, std::nullopt, false}},
    };
    // Three copies times eight shapes give 24 combinations, each with its own sandbox, because the
    // final loop requires the other two copies to be absent.
    for (Copy copy : {Copy::Bundle, Copy::Doc, Copy::Tmp}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in copy " + std::to_string(static_cast<int>(copy)));
            Sandbox box;
            std::string folder = copy == Copy::Bundle ? box.kitBundle() + "/XQAppPlatformKitDylib.framework"
                                 : copy == Copy::Doc  ? box.documents() + "/XQAppPlatformKitDylib.framework"
                                                      : box.documents() + "/tmp/XQAppPlatformKitDylib.framework";
            std::string plist = folder + "/XQSource.bundle/sdk_dylib_Info.plist";
            switch (c.shape) {
                case Shape::AllKeys: writePlist(plist, info("1.6.2", Value(16200), Value(kCode))); break;
                case Shape::NoDigit: writePlist(plist, info("1.6.2", Value(), Value(kCode))); break;
                // Each key is present but holds another kind of value: a number for the text, a
                // text for the number and a text for the bytes. The text "16200" must not be
                // converted, so the digit version reads as 0.
                case Shape::WrongTypes:
                    writePlist(plist, Value(plat::Dictionary{{"SDK_Dylib_Version", Value(162)},
                                                            {"SDK_Dylib_Digit_Version", Value("16200")},
                                                            {"SDK_Dylib_HashCode", Value("000102")}}));
                    break;
                // A real with no fraction gives the same digit version as the integer, 16200.
                case Shape::RealDigit: writePlist(plist, info("1.6.2", Value(16200.0), Value(kCode))); break;
                case Shape::NotADictionary: writePlist(plist, Value(plat::Array{Value("1.6.2")})); break;
                case Shape::Corrupt: writeText(plist, "<plist><dict><key>SDK_"); break;
                case Shape::FolderOnly: plat::fs::createDirectories(folder); break;
                case Shape::NoFolder: break;
            }
            ZKDylibManager manager;
            Read got = readCopy(manager, copy);
            EXPECT_EQ(got.version, c.expected.version);
            EXPECT_EQ(got.digit, c.expected.digit);
            EXPECT_EQ(got.code, c.expected.code);
            EXPECT_EQ(got.exists, c.expected.exists);
            // The other copies are untouched by this one.
            for (Copy other : {Copy::Bundle, Copy::Doc, Copy::Tmp}) {
                if (other == copy) continue;
                Read r = readCopy(manager, other);
                EXPECT_FALSE(r.exists);
                EXPECT_FALSE(r.version.has_value());
            }
        }
    }
}

// A digit version stored as a real is cut to its integer part; one that no 32-bit integer
// holds reads as missing. The version text beside it shows that the list itself was read.
TEST(ComponentCopies, DigitVersionsBeyondTheIntegerRangeReadAsMissing) {
    // Cutting goes toward zero and comes before the range check: -2147483648.5 becomes
    // -2147483648, which still fits, while 2147483648.0 is one too large and gives 0. In the row
    // with 2^32 + 16200, keeping only the low 32 bits would wrongly give 16200. The lowest value
    // is written as a subtraction because 2147483648 doesn't fit a 32-bit int literal.
    const struct {
        const char* value;  // the property list's element
        std::int32_t digit;
    } cases[] = {
        {"<integer>16200</integer>", 16200},
        {"<real>16200.9</real>", 16200},
        {"<real>-3.7</real>", -3},
        {"<real>2147483647.0</real>", 2147483647},
        {"<real>-2147483648.5</real>", -2147483647 - 1},
        {"<real>2147483648.0</real>", 0},
        {"<real>-2147483649.0</real>", 0},
        {"<real>1e300</real>", 0},
        {"<real>-1e300</real>", 0},
        {"<real>nan</real>", 0},
        {"<real>+infinity</real>", 0},
        {"<real>-infinity</real>", 0},
        {"<integer>4294983496</integer>", 0},  // 2^32 + 16200
        {"<integer>-9223372036854775808</integer>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Sandbox box;
        // The list is written as raw text so that each element reaches the parser exactly as
        // spelled, including nan and the infinities.
        writeText(ZKDylibManager::docDylibInfoPlistPath(),
                  std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>SDK_Dylib_Version</key><string>1.6.2</string><key>SDK_Dylib_Digit_Version</key>") +
                      c.value + "</dict></plist>\n");
        ZKDylibManager manager;
        ASSERT_EQ(manager.getDocDylibVersion(), "1.6.2");
        EXPECT_EQ(manager.getDocDylibDigitVersion(), c.digit);
    }
}

TEST(ComponentCopies, ValuesAreReadAfreshEachTime) {
    Sandbox box;
    // The same manager serves every read below, so a value it kept from an earlier read would show
    // up as a stale answer.
    ZKDylibManager manager;
    EXPECT_FALSE(manager.getStaticLibSignIdentifier().has_value());
    // The identifier was absent a moment ago; finding it now shows that a failed read isn't
    // remembered either.
    writePlist(box.kitBundle() + "/xqhelper_sdk_Info.plist", Value(plat::Dictionary{{"SDK_Sign_Identifier", Value("b-42")}}));
    EXPECT_EQ(manager.getStaticLibSignIdentifier(), "b-42");
    std::string plist = ZKDylibManager::docDylibInfoPlistPath();
    writePlist(plist, info("1.0", Value(10000), Value()));
    EXPECT_EQ(manager.getDocDylibVersion(), "1.0");
    // Overwrites the list at the same path; both the version and the digit version must follow.
    writePlist(plist, info("2.0", Value(20000), Value()));
    EXPECT_EQ(manager.getDocDylibVersion(), "2.0");
    EXPECT_EQ(manager.getDocDylibDigitVersion(), 20000);
}

// ---- the component's interface through the class runtime --------------------------------

class FakeComponent : public XQAppPlatformKitDylibInterface {
public:
    // Log of the calls in order of arrival, with their arguments as text. The three integer
    // getters don't write to it.
    std::vector<std::string> calls;
    // Keeps the very reference it was given, so the test can compare identity and not just
    // content.
    plat::rt::ObjectRef config;
    void initSDKWithConfig(const plat::rt::ObjectRef& c) override { config = c; calls.push_back("init"); }
    void showSDKCenter() override { calls.push_back("center"); }
    void login() override { calls.push_back("login"); }
    void logout() override { calls.push_back("logout"); }
    // The getters return 3, 16200 and -5, all different, so a name bound to the wrong getter is
    // noticed; the negative one also checks the sign.
    std::int32_t getLoginState() override { return 3; }
    void alixPayResult(const std::string& url) override { calls.push_back("pay " + url); }
    void exchangeGoods(std::int32_t amount, const std::string& billNo, const std::string& billTitle,
                       const std::string& roleId, std::int32_t zoneId) override {
        // The fields are logged in parameter order, so two swapped arguments would change the
        // text.
        calls.push_back("goods " + std::to_string(amount) + " " + billNo + " " + billTitle + " " + roleId + " " +
                        std::to_string(zoneId));
    }
    void exchangeBollView(double x, double y) override {
        calls.push_back("boll " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    }
    void showBollView(bool show) override { calls.push_back(show ? "show" : "hide"); }
    std::int32_t getDylibDigitVersion() override { return 16200; }
    std::int32_t privateDylibContext() override { return -5; }
};

// Global because the entry point is a plain function and can't capture the test's object. It must
// be set before the class is asked for its shared instance.
std::shared_ptr<FakeComponent> gComponent;

// What a component library's entry point does.
extern "C" int fakeEntry(const XQDylibHostContext* host) {
    // Refuses a null host, a version other than 1 or a missing registration callback with 1;
    // success is 0.
    if (!host || host->version != 1 || !host->registerClass) return 1;
    plat::rt::Class& cls = host->registerClass(kXQDylibClassName, "");
    // The lambda reads the global when it is called, not when the class is bound.
    xqDylibBindInterface(cls, [] { return gComponent; });
    return 0;
}

TEST(ComponentInterface, EntryPointRegistersAClassDrivenByName) {
    gComponent = std::make_shared<FakeComponent>();
    // Assigning to the declared function type makes the compiler check that the entry point's
    // signature matches.
    XQAppPlatformKitDylibEntryFn entry = fakeEntry;
    XQDylibHostContext host;
    // The return type is spelled out because a deduced one would drop the reference.
    host.registerClass = [](const std::string& n, const std::string& s) -> plat::rt::Class& {
        return plat::rt::registerClass(n, s);
    };
    ASSERT_EQ(entry(&host), 0);

    plat::rt::Invocation share;
    ASSERT_TRUE(plat::rt::sendClass("XQAppPlatformKitDylib", "share", share));
    ASSERT_NE(share.result.object, nullptr);
    // The raw pointer stays usable because share holds the object until the test ends.
    plat::rt::Object* instance = share.result.object.get();
    EXPECT_EQ(instance->cls, plat::rt::findClass("XQAppPlatformKitDylib"));
    // Checks the whole method table against the instance, so an entry that was listed but not
    // bound is named in the failure.
    for (const XQDylibMethod& m : xqDylibInstanceMethods()) EXPECT_TRUE(plat::rt::respondsTo(instance, m.name)) << m.name;

    auto config = std::make_shared<plat::rt::Object>();
    plat::rt::Invocation init;
    // An argument is a pair of plain value and object reference. The configuration is an object,
    // so its value half is null; the plain arguments below do the reverse.
    init.args.push_back({Value(), config});
    EXPECT_TRUE(plat::rt::send(instance, "initSDKWithConfig:", init));
    EXPECT_EQ(gComponent->config, config);

    plat::rt::Invocation goods;
    // The order follows the parts of the method name: amount, bill number, title, role and zone.
    goods.args = {{Value(600), nullptr}, {Value("B1"), nullptr}, {Value("Gems"), nullptr}, {Value("R9"), nullptr}, {Value(3), nullptr}};
    EXPECT_TRUE(plat::rt::send(instance, "exchangeGoods:BillNo:BillTitle:RoleId:ZoneId:", goods));
    plat::rt::Invocation boll;
    // A point travels as one argument, an array of two numbers, and reaches the component as
    // separate x and y.
    boll.args = {{Value(plat::Array{Value(30.0), Value(40.0)}), nullptr}};
    EXPECT_TRUE(plat::rt::send(instance, "exchangeBollView:", boll));
    plat::rt::Invocation show;
    show.args = {{Value(true), nullptr}};
    EXPECT_TRUE(plat::rt::send(instance, "showBollView:", show));
    plat::rt::Invocation url;
    url.args = {{Value("xq://pay?ok"), nullptr}};
    EXPECT_TRUE(plat::rt::send(instance, "alixPayResult:", url));
    // Each getter has its own invocation, because the result is stored in it and is read only
    // after all three calls.
    plat::rt::Invocation state, digit, context;
    EXPECT_TRUE(plat::rt::send(instance, "getLoginState", state));
    EXPECT_TRUE(plat::rt::send(instance, "getDylibDigitVersion", digit));
    EXPECT_TRUE(plat::rt::send(instance, "privateDylibContext", context));
    EXPECT_EQ(state.result.value.asInteger(), 3);
    EXPECT_EQ(digit.result.value.asInteger(), 16200);
    EXPECT_EQ(context.result.value.asInteger(), -5);
    // Compares the complete log, so a lost, repeated or misordered call fails as well.
    EXPECT_EQ(gComponent->calls, (std::vector<std::string>{"init", "goods 600 B1 Gems R9 3", "boll 30,40", "show",
                                                           "pay xq://pay?ok"}));

    plat::rt::Invocation nothing;
    // An unknown name is reported through the return value.
    EXPECT_FALSE(plat::rt::send(instance, "noSuchMethod", nothing));
    // The registration and the global component outlive this function, so both are removed here.
    plat::rt::unregisterClassForTesting("XQAppPlatformKitDylib");
    gComponent.reset();
}

}  // namespace
