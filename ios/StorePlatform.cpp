/*
 * Decides which store kit the host's calls reach. storePlatform() answers the kit given to
 * setStorePlatform, or else a facade that passes each call on, arguments unchanged, to the shared
 * XQAppPlatformKit.
 */
#include "StorePlatform.h"

#include <utility>

#include "XQAppPlatformKit.h"

namespace {

StorePlatform* s_installed = nullptr;

// The kit's facade.
class FacadeStorePlatform final : public StorePlatform {
public:
    void setupWithDelegate(plat::rt::ObjectRef delegate, std::int32_t appId,
                           const std::optional<std::string>& appKey) override
    {
        XQAppPlatformKit::share().setupWithDelegate(std::move(delegate), appId, appKey);
    }
    void startXQSDK() override { XQAppPlatformKit::share().startXQSDK(); }
    void login() override { XQAppPlatformKit::share().login(); }
    void logout() override { XQAppPlatformKit::share().logout(); }
    std::int32_t loginState() override { return XQAppPlatformKit::share().loginState(); }
    void exchangeGoods(std::int32_t price, const std::optional<std::string>& billNo,
                       const std::optional<std::string>& billTitle, const std::optional<std::string>& roleId,
                       std::int32_t zoneId) override
    {
        XQAppPlatformKit::share().exchangeGoods(price, billNo, billTitle, roleId, zoneId);
    }
    void alixPayResult(const std::optional<std::string>& url) override { XQAppPlatformKit::share().alixPayResult(url); }
};

}  // namespace

StorePlatform& storePlatform()
{
    // Made on the first call, even when another kit is installed, and kept from then on. It has no
    // state of its own.
    static FacadeStorePlatform facade;
    return s_installed ? *s_installed : facade;
}

void setStorePlatform(StorePlatform* kit)
{
    // Only the pointer is kept, so an installed kit must stay alive until it is replaced or
    // nullptr is set.
    s_installed = kit;
}
