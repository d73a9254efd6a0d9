// The offer of a newer game package: the store's companion installer, the system's install
// link or, on jail-broken devices from system 9 on, the store's install page; or ignoring it
// unless the update is forced, in which case every choice quits.
#include <optional>
#include <string>
#include <vector>

#include <quellan/BuildSettings.h>

#include "XQAppPlatformService.h"
#include "ZKAlertPresenter.h"
#include "ZKKitPanels.h"
#include "ZKReachabilityManager.h"
#include "platform/ui/Application.h"
#include "platform/base/Log.h"
#include "platform/base/UrlEscape.h"

namespace {

const char kOfferTitle[] = "温馨提示";
const char kOtherPackageMessage[] =
    "XQ君很抱歉的通知你，该版本的游戏\n\n包出现闪退的几率极大，建议更新并\n\n只保留新版，以确保使用流畅。";
const char kNotOnWiFiMessage[] = "您当前处于非WIFI环境";
const char kNoNetworkMessage[] = "检测到您未连接网络，没有网络臣妾什么都做不到啊！";

// The companion installer's two schemes, first choice first.
const char* const kCompanionSchemes[] = {"xqhelperNS", "xqappinstall"};

void quit() { plat::exitProcessNow(0); }

// What a choice of the offer does; shared by the offer and the network alert.
struct OfferChoices {
    std::weak_ptr<XQAppPlatformService> service;
    bool forced = false;
    bool jailBreakCase = false;
    std::string installLink;
    std::optional<std::string> companionURL;
    std::string cancelTitle;
    std::function<void()> cancelBlock;
};

// The companion installer's address for a package: the server's bundle identifier as one
// query value (escaped, so it cannot add a field), d always 1.
std::string companionURL(const char* scheme, const std::string& bundleId) {
    return std::string(scheme) + "://duzuz?b=" + plat::escapeQueryValue(bundleId) + "&d=1&m=103";
}

void cancelOffer(const OfferChoices& c) {
    if (c.forced) return quit();
    if (c.cancelBlock) c.cancelBlock();
}

// After a choice that hands the update to another application: quit when forced, else the
// start-up waits for the application to leave the foreground.
void acceptedOffer(const OfferChoices& c, void (*markBegun)(XQAppPlatformService&)) {
    if (c.forced) return quit();
    if (auto s = c.service.lock()) markBegun(*s);
}

}  // namespace

void XQAppPlatformService::updateGame(const ZKGameInfoRef& info, std::function<void()> cancelBlock) {
    if (!info) {
        if (cancelBlock) cancelBlock();
        return;
    }
    auto choices = std::make_shared<OfferChoices>();
    choices->service = weakSelf();
    choices->forced = info->isUpdateForce();
    choices->cancelBlock = std::move(cancelBlock);
    choices->installLink = ZKGameIpaManager::createServerPlistURL(*info);

    // Both schemes are asked; the first one that can be opened wins.
    auto& app = plat::Application::shared();
    const std::string bundleId = info->bundleId().value_or(std::string());
    std::vector<std::string> candidates;
    std::vector<bool> openable;
    for (const char* scheme : kCompanionSchemes) {
        candidates.push_back(companionURL(scheme, bundleId));
        openable.push_back(app.canOpenURL(candidates.back()));
    }
    for (std::size_t i = 0; i < candidates.size() && !choices->companionURL; ++i)
        if (openable[i]) choices->companionURL = candidates[i];

    auto config = ZKGlobalConfig::share();
    const auto appBundleId = config ? config->bundleId() : std::nullopt;
    std::optional<std::string> message = info->updateDesc();
    if (!(appBundleId && info->bundleId() && *appBundleId == *info->bundleId())) message = kOtherPackageMessage;

    choices->jailBreakCase = config && static_cast<float>(config->systemVersion()) >= 9.0f && config->jailBreak();
    choices->cancelTitle = choices->forced ? " 退出 " : " 忽略 ";

    ZKKitPanels::current().hideStatus(true, {});

    // Button 1 (and 2) after the cancel button: the companion installer, the install action.
    enum class Choice { Companion, Install };
    std::vector<std::string> titles{choices->cancelTitle};
    std::vector<Choice> meaning;
    if (choices->companionURL) {
        if (!choices->jailBreakCase) {
            titles.push_back(" 更新 ");
            meaning.push_back(Choice::Install);
        }
        titles.push_back("高速下载更新");
        meaning.push_back(Choice::Companion);
    } else {
        titles.push_back(choices->jailBreakCase ? "高速下载更新" : "更新");
        meaning.push_back(Choice::Install);
    }

    auto markBegun = [](XQAppPlatformService& s) { s.gameBeginUpdate_ = true; };
    // The install action: the store's page in the jail-break case, else the install link;
    // then the application goes to the background.
    auto install = [choices, markBegun] {
        auto& application = plat::Application::shared();
        if (choices->jailBreakCase) application.openURL(std::string(QUELLAN_STORE_WEB_HOST) + "/zavir.html");
        else application.openURL(choices->installLink);
        application.suspend();
        acceptedOffer(*choices, markBegun);
    };
    auto companion = [choices, markBegun] {
        const bool opened = plat::Application::shared().openURL(*choices->companionURL);
        if (choices->forced) return quit();
        if (!opened) {
            // No resign-active will come: go on as if the offer were ignored.
            plat::platformLog("XQAppPlatformService: the companion installer did not open; the start-up goes on");
            return cancelOffer(*choices);
        }
        acceptedOffer(*choices, markBegun);
    };
    auto installOnNetwork = [choices, install] {
        const auto type = ZKReachabilityManager::share().reachabilityType();
        if (type == 1) return install();
        ZKKitPanels::current().hideStatus(true, {});
        ZKShowAlert({kOfferTitle, std::string(type != 0 ? kNotOnWiFiMessage : kNoNetworkMessage),
                     {choices->cancelTitle, "继续"}, 0, [choices, install](long index) {
                         if (index == 0) cancelOffer(*choices);
                         else install();
                     }});
    };

    ZKShowAlert({kOfferTitle, std::move(message), std::move(titles), 1,
                 [choices, meaning, companion, installOnNetwork](long index) {
                     if (index <= 0) return cancelOffer(*choices);
                     if (static_cast<std::size_t>(index) > meaning.size()) return;
                     if (meaning[index - 1] == Choice::Companion) companion();
                     else installOnNetwork();
                 }});
}
