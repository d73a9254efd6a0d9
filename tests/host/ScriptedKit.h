#pragma once
// A store kit whose login state the test sets, recording what the host asks of it.
#include <optional>
#include <string>
#include <vector>

#include "SdkManager.h"
#include "StorePlatform.h"

namespace qtest {

class ScriptedKit final : public StorePlatform {
public:
    void setupWithDelegate(plat::rt::ObjectRef delegate_, std::int32_t appId,
                           const std::optional<std::string>& appKey) override
    {
        delegate = std::move(delegate_);
        calls.push_back("setupWithDelegate " + std::to_string(appId) + " " + shown(appKey));
    }
    void startXQSDK() override { calls.push_back("startXQSDK"); }
    void alixPayResult(const std::optional<std::string>& url) override { calls.push_back("alixPayResult " + shown(url)); }
    void login() override { calls.push_back("login"); }
    void logout() override { calls.push_back("logout"); }
    std::int32_t loginState() override { return state; }
    void exchangeGoods(std::int32_t price, const std::optional<std::string>& billNo,
                       const std::optional<std::string>& billTitle, const std::optional<std::string>& roleId,
                       std::int32_t zoneId) override
    {
        calls.push_back("exchangeGoods " + std::to_string(price) + " " + shown(billNo) + " " + shown(billTitle) +
                        " " + shown(roleId) + " " + std::to_string(zoneId));
    }

    static std::string shown(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "nil"; }

    std::int32_t state = 0;  // what loginState answers
    std::vector<std::string> calls;
    plat::rt::ObjectRef delegate;  // as setupWithDelegate gave it
};

// Installs a ScriptedKit for the host for the life of the object, the relogin flag cleared.
class ScriptedKitInstalled {
public:
    ScriptedKitInstalled()
    {
        SdkManager::resetForTesting();
        setStorePlatform(&kit);
    }
    ~ScriptedKitInstalled()
    {
        setStorePlatform(nullptr);
        SdkManager::resetForTesting();
    }
    ScriptedKitInstalled(const ScriptedKitInstalled&) = delete;
    ScriptedKitInstalled& operator=(const ScriptedKitInstalled&) = delete;

    ScriptedKit kit;
};

}  // namespace qtest
