/*
 * Turns each analytics call into one platform log line. A LogAnalyticsClient method builds a
 * temporary Report, chains the fields in the order they are to appear, and the line goes out when
 * that temporary dies at the end of the statement. Callers reach a client through analytics(),
 * which picks the installed one or falls back to the process's own. The installed pointer is a
 * plain global without a lock, so installing and reporting belong on one thread.
 */
#include "platform/services/Analytics.h"

#include <cmath>
#include <cstdio>

#include "platform/base/Log.h"

namespace plat {
namespace {

AnalyticsClient* s_installed = nullptr;

// An absent text gives a bare nil, while a present text reading nil gives "nil" in quotes, so a
// log reader can tell them apart.
std::string quoted(const OptText& text)
{
    if (!text) return "nil";
    std::string out = "\"";
    for (const char c : *text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the u < 0x20 test;
        // unsigned, they reach the last branch and UTF-8 text is copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            // Holds a backslash, x, two hex digits and the terminator: byte 0x1b becomes \x1b.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string number(double value)
{
    // The C library may print a NaN with a sign, so one spelling is fixed here.
    if (std::isnan(value)) return "nan";
    char buffer[32];
    // Fifteen significant digits hide binary rounding and drop trailing zeros: 0.1 prints as 0.1
    // and 6.0 as 6.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// One report line: "Analytics <report>" and its fields, each " name=value".
class Report {
public:
    explicit Report(const char* name) : line_(std::string("Analytics ") + name) {}
    Report& text(const char* field, const OptText& value) { return add(field, quoted(value)); }
    Report& integer(const char* field, std::int32_t value) { return add(field, std::to_string(value)); }
    Report& real(const char* field, double value) { return add(field, number(value)); }
    // Writing happens here, so a Report kept in a variable logs only at the end of its scope, and
    // a copy would log the line again.
    ~Report() { platformLog(line_); }

private:
    Report& add(const char* field, const std::string& value)
    {
        line_ += ' ';
        line_ += field;
        line_ += '=';
        line_ += value;
        return *this;
    }
    std::string line_;
};

}  // namespace

void LogAnalyticsClient::start(const std::string& appId, const std::string& channel)
{
    started_ = true;
    appId_ = appId;
    Report("start").text("channel", channel);
}

void LogAnalyticsClient::setAccount(const OptText& accountId)
{
    Report("account").text("accountId", accountId);
}

void LogAnalyticsClient::setAccountType(std::int32_t type)
{
    Report("accountType").integer("type", type);
}

void LogAnalyticsClient::setLevel(std::int32_t level)
{
    Report("level").integer("level", level);
}

void LogAnalyticsClient::setGameServer(const OptText& server)
{
    Report("gameServer").text("server", server);
}

void LogAnalyticsClient::setAccountName(const OptText& name)
{
    Report("accountName").text("name", name);
}

void LogAnalyticsClient::onChargeRequest(const OptText& orderId, const OptText& iapId, double currencyAmount,
                                         const OptText& currencyType, double virtualCurrencyAmount,
                                         const OptText& paymentType)
{
    Report("chargeRequest")
        .text("orderId", orderId)
        .text("iapId", iapId)
        .real("currencyAmount", currencyAmount)
        .text("currencyType", currencyType)
        .real("virtualCurrencyAmount", virtualCurrencyAmount)
        .text("paymentType", paymentType);
}

void LogAnalyticsClient::onChargeSuccess(const OptText& orderId)
{
    Report("chargeSuccess").text("orderId", orderId);
}

void LogAnalyticsClient::onPurchase(const OptText& item, std::int32_t number, double priceInVirtualCurrency)
{
    Report("purchase").text("item", item).integer("number", number).real("price", priceInVirtualCurrency);
}

void LogAnalyticsClient::onUse(const OptText& item, std::int32_t number)
{
    Report("use").text("item", item).integer("number", number);
}

void LogAnalyticsClient::onBegin(const OptText& missionId)
{
    Report("missionBegin").text("missionId", missionId);
}

void LogAnalyticsClient::onCompleted(const OptText& missionId)
{
    Report("missionCompleted").text("missionId", missionId);
}

void LogAnalyticsClient::onFailed(const OptText& missionId, const OptText& cause)
{
    Report("missionFailed").text("missionId", missionId).text("cause", cause);
}

LogAnalyticsClient& processAnalytics()
{
    // Never deleted, so the reference stays valid while static destructors run.
    static LogAnalyticsClient* client = new LogAnalyticsClient;  // used during exit too
    return *client;
}

AnalyticsClient& analytics()
{
    return s_installed ? *s_installed : processAnalytics();
}

// An installed client must be replaced before it is destroyed, because analytics() dereferences
// whatever pointer is stored.
void setAnalytics(AnalyticsClient* client)
{
    s_installed = client;
}

}  // namespace plat
