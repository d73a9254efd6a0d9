#pragma once
// The store platform kit's calls that the host makes: the kit's facade in the program, a
// scripted kit in tests. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/runtime/ClassRuntime.h"

class StorePlatform {
public:
    virtual ~StorePlatform() = default;

    // Hands the kit its delegate (held by the kit), application identifier and key.
    virtual void setupWithDelegate(plat::rt::ObjectRef delegate, std::int32_t appId,
                                   const std::optional<std::string>& appKey) = 0;
    // Starts the kit (once per process; later calls do nothing).
    virtual void startXQSDK() = 0;
    virtual void login() = 0;
    virtual void logout() = 0;
    // Non-zero while someone is logged in.
    virtual std::int32_t loginState() = 0;
    // A payment; the kit checks the arguments and reports the outcome to its delegate.
    virtual void exchangeGoods(std::int32_t price, const std::optional<std::string>& billNo,
                               const std::optional<std::string>& billTitle, const std::optional<std::string>& roleId,
                               std::int32_t zoneId) = 0;
    // A URL another application opened us with (the payment application's return).
    virtual void alixPayResult(const std::optional<std::string>& url) = 0;
};

// The kit the host's calls go to: the installed one, else the kit's facade.
StorePlatform& storePlatform();
// Installs `kit` (not owned); nullptr returns to the kit's facade.
void setStorePlatform(StorePlatform* kit);
