/*
 * Turns script calls into analytics reports by way of a table. Each row pairs a class method's
 * name with a function that reads named fields from the script's table and passes them to the
 * analytics client; registerClass walks the rows and registers one class method for each.
 */
#include "VeldrinManager.h"

#include "ScriptFields.h"
#include "platform/services/Analytics.h"
#include "platform/runtime/ClassRuntime.h"

using host::ScriptFields;

namespace {

// The account of "accountID": its type 0, level "level" and game server "svrId".
void reportAccount(const ScriptFields& f)
{
    plat::AnalyticsClient& a = plat::analytics();
    a.setAccount(f.text("accountID"));
    a.setAccountType(0);
    a.setLevel(f.intValue("level"));
    a.setGameServer(f.text("svrId"));
}

struct Report {
    const char* method;
    void (*report)(const ScriptFields& f);
};

// A new report needs only a row here. The name ends in a colon because registerClass gives each
// method one object argument.
const Report kReports[] = {
    {"account_NO_Init:", reportAccount},
    {"accountInit:",
     [](const ScriptFields& f) {
         reportAccount(f);
         plat::analytics().setAccountName(f.text("accountName"));
     }},
    {"addLevel:",
     [](const ScriptFields& f) {
         // Unlike reportAccount, this leaves the account's type and game server as they were.
         plat::analytics().setAccount(f.text("accountID"));
         plat::analytics().setLevel(f.intValue("level"));
     }},
    {"onChargeRequest:",
     [](const ScriptFields& f) {
         // Read one by one into locals because C++ does not fix the order in which call arguments
         // are evaluated; this keeps the fields read in the order written here.
         const auto orderId = f.text("orderId");
         const auto iapId = f.text("iapId");
         const double currencyAmount = f.doubleValue("currencyAmount");
         const auto currencyType = f.text("currencyType");
         const double virtualCurrencyAmount = f.doubleValue("virtualCurrencyAmount");
         const auto paymentType = f.text("paymentType");
         plat::analytics().onChargeRequest(orderId, iapId, currencyAmount, currencyType, virtualCurrencyAmount,
                                           paymentType);
     }},
    {"onChargeSuccess:", [](const ScriptFields& f) { plat::analytics().onChargeSuccess(f.text("orderId")); }},
    {"onPurchase:",
     [](const ScriptFields& f) {
         const auto item = f.text("item");
         const std::int32_t number = f.intValue("itemNumber");
         // With the other two fields already in locals, this last read can stand in the call and
         // still come third.
         plat::analytics().onPurchase(item, number, f.doubleValue("priceInVirtualCurrency"));
     }},
    {"onUse:",
     [](const ScriptFields& f) {
         const auto item = f.text("item");
         plat::analytics().onUse(item, f.intValue("itemNumber"));
     }},
    {"onBegin:", [](const ScriptFields& f) { plat::analytics().onBegin(f.text("missionId")); }},
    {"onCompleted:", [](const ScriptFields& f) { plat::analytics().onCompleted(f.text("missionId")); }},
    {"onFailed:",
     [](const ScriptFields& f) {
         const auto missionId = f.text("missionId");
         plat::analytics().onFailed(missionId, f.text("cause"));
     }},
};

}  // namespace

void VeldrinManager::registerClass()
{
    plat::rt::Class& c = plat::rt::registerClass("VeldrinManager");
    for (const Report& r : kReports) {
        const std::string method = r.method;
        const auto report = r.report;
        // Name and function are captured by value, since the lambda is called long after the
        // loop's variables are gone. The name also labels the fields, for example "VeldrinManager
        // onUse:".
        c.addClassMethod(method, {'v', "@"}, [method, report](plat::rt::Object*, plat::rt::Invocation& inv) {
            report(ScriptFields(inv.args.at(0), "VeldrinManager " + method));
        });
    }
}
