// The host's classes that scripts call through the bridge: SdkManager (store platform) and
// VeldrinManager (analytics), with the value rules at the boundary, the channel, the relogin
// flag and the analytics client's report lines.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "ScriptFields.h"
#include "ScriptedKit.h"
#include "VeldrinManager.h"
#include "platform/services/Analytics.h"

using namespace qtest;

namespace {

// Runs script text that calls SdkManager and VeldrinManager by name through the bridge, and checks
// the globals ok and ret, the calls recorded by the scripted kit, and the log lines. The number
// readers and some login steps are called straight from C++ instead. Calls and log lines pile up
// during a test, so the tables clear what they compare before each row. The kit is installed when
// the fixture is constructed, before SetUp registers the classes, and taken out when it is
// destroyed.
class ScriptClassTest : public LuaEngineTest {
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        SdkManager::registerClass();
        VeldrinManager::registerClass();
        plat::setAnalytics(nullptr);
    }

    // Runs `ok, ret = CCLuaObjcBridge.callStaticMethod(<args>)` and answers "ok ret".
    std::string call(const std::string& args)
    {
        // `args` is pasted in as script source, so texts in it need their own quotes. ok and ret
        // are globals so that they can still be read after the chunk ends.
        engine->executeString(("ok, ret = CCLuaObjcBridge.callStaticMethod(" + args + ")").c_str());
        return globalText(L, "ok") + " " + globalText(L, "ret");
    }

    std::vector<std::string> platformLines() const { return log.texts(plat::LogChannel::Platform); }

    // Must be declared before `kit`, which refers to a member of it. Its constructor and
    // destructor also clear the relogin flag, so none carries over to the next test.
    ScriptedKitInstalled installed;
    ScriptedKit& kit = installed.kit;
};

TEST_F(ScriptClassTest, EveryKindOfValueReadsByTheSameRulesInTextIntAndDoubleFields)
{
    struct Case {
        const char* value;        // a script expression
        const char* text;         // what a text field passes on
        const char* integer;      // what an int field passes on
        const char* real;         // what a double field passes on (as the report writes it)
        const char* refusedKind;  // logged for each field, or nullptr
    };
    // An int field reads leading digits and clamps: '99999999999' gives 2147483647, and ' +2.5e1z'
    // gives 2 because it stops at the point, while a double field takes the exponent too and gives
    // 25. A number in a text field gets 14 significant digits, a double in the report 15, hence
    // the two spellings of 2^53. The text '__nil__' counts as nil.
    const Case cases[] = {
        {"'abc'", "'abc'", "0", "0", nullptr},
        {"'  -42xyz'", "'  -42xyz'", "-42", "-42", nullptr},
        {"' +2.5e1z'", "' +2.5e1z'", "2", "25", nullptr},
        {"'99999999999'", "'99999999999'", "2147483647", "99999999999", nullptr},
        {"12", "'12'", "12", "12", nullptr},
        {"2.75", "'2.75'", "2", "2.75", nullptr},
        {"-2.75", "'-2.75'", "-2", "-2.75", nullptr},
        {"0.1", "'0.1'", "0", "0.1", nullptr},
        {"2^53", "'9.007199254741e+15'", "2147483647", "9.00719925474099e+15", nullptr},
        {"-1e300", "'-1e+300'", "-2147483648", "-1e+300", nullptr},
        {"0/0", "'nan'", "0", "nan", nullptr},
        {"1/0", "'inf'", "2147483647", "inf", nullptr},
        {"nil", "nil", "0", "0", nullptr},
        {"'__nil__'", "nil", "0", "0", nullptr},
        {"true", "nil", "0", "0", "a boolean"},
        {"false", "nil", "0", "0", "a boolean"},
        {"{1, 2}", "nil", "0", "0", "a table"},
        {"{a = 1}", "nil", "0", "0", "a table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        kit.calls.clear();
        log.clear();
        const std::string v = c.value;
        // The same value goes into an int field (price), a text field (billNO) and, in the next
        // call, a double field (currencyAmount).
        EXPECT_EQ(call("'SdkManager', 'pay', {price = " + v + ", billNO = " + v +
                       ", billTitle = 'gold', roleId = 'r1', zoneId = 3}"),
                  "true nil");
        EXPECT_EQ(call("'VeldrinManager', 'onChargeRequest', {currencyAmount = " + v + ", orderId = 'o1'}"),
                  "true nil");
        ASSERT_EQ(kit.calls.size(), 1u);
        EXPECT_EQ(kit.calls[0], std::string("exchangeGoods ") + c.integer + " " + c.text + " 'gold' 'r1' 3");
        std::vector<std::string> expected;
        // nil and a refused value reach the kit alike, as 0 or nil; only the refused one is
        // logged. The refusals come in the order price, billNO, currencyAmount, and before the
        // report.
        if (c.refusedKind) {
            const std::string kind = c.refusedKind;
            expected.push_back("SdkManager pay: \"price\" is " + kind + ", not a number; it reads as absent");
            expected.push_back("SdkManager pay: \"billNO\" is " + kind + ", not a text; it reads as absent");
            expected.push_back("VeldrinManager onChargeRequest: \"currencyAmount\" is " + kind +
                               ", not a number; it reads as absent");
        }
        expected.push_back(std::string("Analytics chargeRequest orderId=\"o1\" iapId=nil currencyAmount=") + c.real +
                           " currencyType=nil virtualCurrencyAmount=0 paymentType=nil");
        EXPECT_EQ(platformLines(), expected);
    }
}

TEST_F(ScriptClassTest, NumberTextIsWhatTheScriptsOwnTostringWrites)
{
    const char* numbers[] = {"0",      "-0",      "1",         "-7",     "0.1",   "1/3",    "-2.5",
                             "1e15",   "1e16",    "2^53",      "2^63",   "1e-5",  "123456789012345678",
                             "1e300",  "-1e-300", "3.14159265358979", "0/0", "1/0", "-1/0"};
    for (const char* n : numbers) {
        // The expected text comes from the engine's own tostring on the same value, so n is stored
        // first and read back as a double.
        engine->executeString((std::string("n = ") + n + " s = tostring(n)").c_str());
        lua_getglobal(L, "n");
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        EXPECT_EQ(host::scriptNumberText(value), globalText(L, "s")) << n;
    }
}

TEST_F(ScriptClassTest, NumericTextFollowsOneRule)
{
    struct IntCase {
        const char* text;
        std::int32_t value;
    };
    // The rule is to skip white space, take one sign, then decimal digits up to the first other
    // character. Without a digit right after the sign the result is 0, as for "- 3". Values past
    // either end clamp, however long the text.
    const IntCase ints[] = {
        {"", 0},           {"abc", 0},         {"42", 42},          {" \t\n-42abc", -42},     {"+7", 7},
        {"+-3", 0},        {"- 3", 0},         {"3.9", 3},          {"0x10", 0},              {"007", 7},
        {"2147483647", INT_MAX},    {"2147483648", INT_MAX},        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},   {"99999999999999999999999999", INT_MAX},
        {"-99999999999999999999999999", INT_MIN},
    };
    for (const IntCase& c : ints) EXPECT_EQ(host::intFromNumericText(c.text), c.value) << "'" << c.text << "'";
    // The length is passed because a plain C string would end at the zero byte, and the literal is
    // split so that \0 does not take in 3 and 4 as octal digits.
    EXPECT_EQ(host::intFromNumericText(std::string_view("12\0" "34", 5)), 12);

    struct DoubleCase {
        const char* text;
        double value;
    };
    // Unlike with strtod, nan, inf and hexadecimal give 0. An exponent counts only with digits
    // behind it, so "1e+" is 1, and "2e3.5" ends at the point with 2000. Too large a number
    // becomes infinity, too small a one 0.
    const DoubleCase doubles[] = {
        {"", 0},          {".", 0},          {"abc", 0},         {"nan", 0},           {"inf", 0},
        {"0x1p3", 0},     {".5", 0.5},       {"5.", 5},          {"  +3.25E2x", 325},  {"-1.5e-1", -0.15},
        {"1e", 1},        {"1e+", 1},        {"2e3.5", 2000},    {"1e-400", 0},        {"12,5", 12},
        {"1e400", HUGE_VAL},              {"-1e400", -HUGE_VAL},
    };
    for (const DoubleCase& c : doubles) EXPECT_EQ(host::doubleFromNumericText(c.text), c.value) << "'" << c.text << "'";
}

TEST_F(ScriptClassTest, EachAnalyticsMethodMakesItsReports)
{
    struct Case {
        const char* call;
        std::vector<std::string> lines;
    };
    // Escapes pass through two layers: four backslashes here are two in the script and one in the
    // text, which the report doubles again. A number given for a text field arrives as text (svrId
    // 2 as "2"). The account type is reported as 0 though the script gives none.
    const Case cases[] = {
        {"'account_NO_Init', {accountID = 'A1', level = 5, svrId = 2}",
         {"Analytics account accountId=\"A1\"", "Analytics accountType type=0", "Analytics level level=5",
          "Analytics gameServer server=\"2\""}},
        {"'accountInit', {accountID = 'A1', level = '6', svrId = 's1', accountName = 'Ann \"the\" \\\\ one'}",
         {"Analytics account accountId=\"A1\"", "Analytics accountType type=0", "Analytics level level=6",
          "Analytics gameServer server=\"s1\"", "Analytics accountName name=\"Ann \\\"the\\\" \\\\ one\""}},
        {"'addLevel', {accountID = 'A1', level = 30}", {"Analytics account accountId=\"A1\"", "Analytics level level=30"}},
        {"'onChargeRequest', {orderId = 'o9', iapId = 'gold.6', currencyAmount = 6, currencyType = 'CNY', "
         "virtualCurrencyAmount = '60.5', paymentType = 'XQ'}",
         {"Analytics chargeRequest orderId=\"o9\" iapId=\"gold.6\" currencyAmount=6 currencyType=\"CNY\" "
          "virtualCurrencyAmount=60.5 paymentType=\"XQ\""}},
        {"'onChargeSuccess', {orderId = 'o9'}", {"Analytics chargeSuccess orderId=\"o9\""}},
        {"'onPurchase', {item = 'sword', itemNumber = 2, priceInVirtualCurrency = 12.5}",
         {"Analytics purchase item=\"sword\" number=2 price=12.5"}},
        {"'onUse', {item = 'potion', itemNumber = '3'}", {"Analytics use item=\"potion\" number=3"}},
        {"'onBegin', {missionId = 'm1'}", {"Analytics missionBegin missionId=\"m1\""}},
        {"'onCompleted', {missionId = 'm1'}", {"Analytics missionCompleted missionId=\"m1\""}},
        {"'onFailed', {missionId = 'm2', cause = 'line\\nbreak'}",
         {"Analytics missionFailed missionId=\"m2\" cause=\"line\\nbreak\""}},
        {"'onFailed', {cause = 'timeout'}", {"Analytics missionFailed missionId=nil cause=\"timeout\""}},
        // One text given positionally is no table of named fields.
        {"'onBegin', {'m1'}",
         {"VeldrinManager onBegin: the argument is not a table of named fields; every field reads as absent",
          "Analytics missionBegin missionId=nil"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        log.clear();
        EXPECT_EQ(call(std::string("'VeldrinManager', ") + c.call), "true nil");
        EXPECT_EQ(platformLines(), c.lines);
    }
}

TEST_F(ScriptClassTest, ChannelAndReloginFlagThroughTheBridge)
{
    EXPECT_EQ(call("'SdkManager', 'getChannelId', nil"), "true 13");
    // The relogin flag is a BOOL, a result type the bridge does not hand to scripts.
    const std::vector<std::string> notConverted{"not support return type = B"};
    log.clear();
    // The call itself succeeds and only its result is dropped, so a script gets nil whether the
    // flag is set or not.
    EXPECT_EQ(call("'SdkManager', 'needLogin', nil"), "true nil");
    EXPECT_EQ(log.texts(plat::LogChannel::Engine), notConverted);

    // With a state of 1, login asks the kit to log out and raises the flag instead of logging in;
    // with 0 it logs in and clears the flag.
    kit.state = 1;
    EXPECT_EQ(call("'SdkManager', 'login', nil"), "true nil");
    EXPECT_TRUE(SdkManager::needLogin());
    log.clear();
    EXPECT_EQ(call("'SdkManager', 'needLogin', nil"), "true nil");
    EXPECT_EQ(log.texts(plat::LogChannel::Engine), notConverted);
    kit.state = 0;
    EXPECT_EQ(call("'SdkManager', 'login', nil"), "true nil");
    EXPECT_FALSE(SdkManager::needLogin());
    EXPECT_EQ(call("'SdkManager', 'logout', nil"), "true nil");
    EXPECT_EQ(kit.calls, (std::vector<std::string>{"logout", "login", "logout"}));
    EXPECT_FALSE(SdkManager::needLogin()) << "logout leaves the flag alone";
}

TEST_F(ScriptClassTest, ReloginLogsOutAgainForAsLongAsSomeoneIsLoggedIn)
{
    kit.state = 1;
    // The scripted kit's logout does not change its state, so each round still finds someone
    // logged in.
    for (int round = 0; round < 3; ++round) SdkManager::login();
    EXPECT_EQ(kit.calls, (std::vector<std::string>{"logout", "logout", "logout"}));
    EXPECT_TRUE(SdkManager::needLogin());
    kit.state = 0;
    SdkManager::login();
    EXPECT_EQ(kit.calls.back(), "login");
    EXPECT_FALSE(SdkManager::needLogin());
}

TEST_F(ScriptClassTest, PaymentFieldsMissingOrGivenAsTextReachTheKitAsTheRulesSay)
{
    EXPECT_EQ(call("'SdkManager', 'pay', {price = '600', billNO = 'B-1', billTitle = 'Gold', roleId = 77, zoneId = '2'}"),
              "true nil");
    EXPECT_EQ(call("'SdkManager', 'pay', {billNO = 'B-2'}"), "true nil");
    // Text in a number field is converted ('600' to 600), a number in a text field becomes text
    // (77 to '77'), and missing fields become 0 or nil.
    EXPECT_EQ(kit.calls, (std::vector<std::string>{"exchangeGoods 600 'B-1' 'Gold' '77' 2",
                                                   "exchangeGoods 0 'B-2' nil nil 0"}));
    // Missing fields and convertible values are not refusals, so nothing is logged.
    EXPECT_TRUE(platformLines().empty());
}

}  // namespace
