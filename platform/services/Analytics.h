#pragma once
// The game-analytics reporting client: started once with the application's identifier and a
// channel, then account, virtual-currency, item and mission reports. An absent text
// (nullopt) is reported as absent. Main thread only.
//
// On Linux the client writes one platform log line per report (the runner prints the log):
// "Analytics <report>" and the report's fields as name=value, texts quoted with \" \\ and
// control characters escaped, absent texts as nil. The application identifier is never
// written.
#include <cstdint>
#include <optional>
#include <string>

namespace plat {

using OptText = std::optional<std::string>;

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;

    virtual void start(const std::string& appId, const std::string& channel) = 0;

    // Makes accountId the current account; the four setters after it report on that account.
    virtual void setAccount(const OptText& accountId) = 0;
    virtual void setAccountType(std::int32_t type) = 0;
    virtual void setLevel(std::int32_t level) = 0;
    virtual void setGameServer(const OptText& server) = 0;
    virtual void setAccountName(const OptText& name) = 0;

    // Virtual currency: a charge asked for (amounts in real and in virtual currency), and its
    // success by order.
    virtual void onChargeRequest(const OptText& orderId, const OptText& iapId, double currencyAmount,
                                 const OptText& currencyType, double virtualCurrencyAmount,
                                 const OptText& paymentType) = 0;
    virtual void onChargeSuccess(const OptText& orderId) = 0;

    // Items: bought for virtual currency (unit price), and used.
    virtual void onPurchase(const OptText& item, std::int32_t number, double priceInVirtualCurrency) = 0;
    virtual void onUse(const OptText& item, std::int32_t number) = 0;

    // Missions.
    virtual void onBegin(const OptText& missionId) = 0;
    virtual void onCompleted(const OptText& missionId) = 0;
    virtual void onFailed(const OptText& missionId, const OptText& cause) = 0;
};

// The platform's client: one log line per report.
class LogAnalyticsClient final : public AnalyticsClient {
public:
    void start(const std::string& appId, const std::string& channel) override;
    void setAccount(const OptText& accountId) override;
    void setAccountType(std::int32_t type) override;
    void setLevel(std::int32_t level) override;
    void setGameServer(const OptText& server) override;
    void setAccountName(const OptText& name) override;
    void onChargeRequest(const OptText& orderId, const OptText& iapId, double currencyAmount,
                         const OptText& currencyType, double virtualCurrencyAmount,
                         const OptText& paymentType) override;
    void onChargeSuccess(const OptText& orderId) override;
    void onPurchase(const OptText& item, std::int32_t number, double priceInVirtualCurrency) override;
    void onUse(const OptText& item, std::int32_t number) override;
    void onBegin(const OptText& missionId) override;
    void onCompleted(const OptText& missionId) override;
    void onFailed(const OptText& missionId, const OptText& cause) override;

    // Whether start was called, and the identifier it was given ("" before).
    bool started() const { return started_; }
    const std::string& appId() const { return appId_; }

private:
    bool started_ = false;
    std::string appId_;
};

// The process's client: a LogAnalyticsClient unless one is installed.
AnalyticsClient& analytics();
// Installs `client` (not owned); nullptr returns to the process's own.
void setAnalytics(AnalyticsClient* client);
// The process's own client (what analytics() answers when none is installed).
LogAnalyticsClient& processAnalytics();

}  // namespace plat
