/*
 * Bridges script calls on the runtime class to the store platform: each registered lambda calls
 * the static method of the matching name and, where there is an answer, stores it in the
 * invocation's result. The one piece of state kept here is the relogin flag, which login sets or
 * clears and needLogin reads. Switching accounts takes two login calls, the second made once
 * loginState has dropped to 0.
 */
#include "SdkManager.h"

#include "ScriptFields.h"
#include "StorePlatform.h"
#include "platform/runtime/ClassRuntime.h"
#include "quellan/BuildSettings.h"

namespace {

bool s_needLogin = false;  // the relogin flag

}  // namespace

void SdkManager::registerClass()
{
    using plat::rt::Invocation;
    using plat::rt::Object;
    plat::rt::Class& c = plat::rt::registerClass("SdkManager");
    c.addClassMethod("getChannelId", {'i', ""},
                     [](Object*, Invocation& inv) { inv.result.value = plat::Value(getChannelId()); });
    c.addClassMethod("login", {'v', ""}, [](Object*, Invocation&) { login(); });
    c.addClassMethod("logout", {'v', ""}, [](Object*, Invocation&) { logout(); });
    c.addClassMethod("pay:", {'v', "@"},
                     [](Object*, Invocation& inv) { pay(host::ScriptFields(inv.args.at(0), "SdkManager pay:")); });
    c.addClassMethod("needLogin", {'B', ""}, [](Object*, Invocation& inv) { inv.result.value = plat::Value(needLogin()); });
}

std::int32_t SdkManager::getChannelId()
{
    return QUELLAN_CHANNEL;
}

void SdkManager::login()
{
    if (storePlatform().loginState() != 0) {
        // Set before logout is called, so a log-off callback that runs inside that call already
        // finds the flag set.
        s_needLogin = true;
        storePlatform().logout();
    } else {
        s_needLogin = false;
        storePlatform().login();
    }
}

void SdkManager::logout()
{
    // Leaves the relogin flag as it is.
    storePlatform().logout();
}

void SdkManager::pay(const host::ScriptFields& fields)
{
    // Read in the table's order, so that the lines about refused values come in that order.
    const std::int32_t price = fields.intValue("price");
    const auto billNo = fields.text("billNO");
    const auto billTitle = fields.text("billTitle");
    const auto roleId = fields.text("roleId");
    const std::int32_t zoneId = fields.intValue("zoneId");
    storePlatform().exchangeGoods(price, billNo, billTitle, roleId, zoneId);
}

bool SdkManager::needLogin()
{
    return s_needLogin;
}

void SdkManager::resetForTesting()
{
    s_needLogin = false;
}
