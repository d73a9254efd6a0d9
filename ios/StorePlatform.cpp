#include "StorePlatform.h"

namespace {

StorePlatform* s_installed = nullptr;

// Until the kit's facade is built in: nobody logged in, and nothing happens.
class NoStorePlatform final : public StorePlatform {
public:
    void setupWithDelegate(plat::rt::ObjectRef, std::int32_t, const std::optional<std::string>&) override {}
    void startXQSDK() override {}
    void login() override {}
    void logout() override {}
    std::int32_t loginState() override { return 0; }
    void exchangeGoods(std::int32_t, const std::optional<std::string>&, const std::optional<std::string>&,
                       const std::optional<std::string>&, std::int32_t) override
    {
    }
    void alixPayResult(const std::optional<std::string>&) override {}
};

}  // namespace

StorePlatform& storePlatform()
{
    static NoStorePlatform facade;
    return s_installed ? *s_installed : facade;
}

void setStorePlatform(StorePlatform* kit)
{
    s_installed = kit;
}
