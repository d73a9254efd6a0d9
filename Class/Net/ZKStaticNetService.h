#pragma once
// The kit's client of the store's request endpoint: each check, and the component call report,
// is one packet POSTed as the whole body to "<endpoint>/i"; the reply body is one packet turned
// into a record (the report's into an accepted or failed answer). The HTTP status of the reply
// is not looked at; only the packet decides.
//
// Callbacks run on the request's completion queue (a global queue, never the main thread);
// callers hand results to the main thread themselves. Every request ends in exactly one
// callback. No retries here: the start-up sequence decides on those.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "HttpOperationTypes.h"
#include "ZKDylibInfo.h"
#include "ZKGameInfoDM.h"
#include "ZKStaticBaseDataModel.h"
#include "platform/base/Value.h"

class ZKBuffer;
class ZKHttpOperationManager;

// The settings and device facts a request carries, read at the moment it is built.
struct StoreRequestFacts {
    std::int32_t appId = 0;
    std::optional<std::string> bundleId;
    std::optional<std::string> baseBundleId;
    std::optional<std::string> gameVersion;
    std::optional<std::string> appKey;           // sent, never logged
    std::int32_t channelCode = 0;
    bool jailBreak = false;
    std::optional<std::string> staticLibVersion;
    std::optional<std::string> staticLibSignIdentifier;
    std::uint32_t packedSystemVersion = 0;       // one byte per dotted part, first part highest
    std::optional<std::string> docDylibVersion;     // the Documents copy's component version
    std::optional<std::string> bundleDylibVersion;  // the bundle copy's component version
};
using StoreRequestFactsSource = std::function<StoreRequestFacts()>;

class ZKStaticNetService {
public:
    static constexpr std::int32_t kCheckAppUpdateCommand = static_cast<std::int32_t>(0xFEC00111u);
    static constexpr std::int32_t kCheckDylibUpdateCommand = static_cast<std::int32_t>(0xFEC00112u);
    static constexpr std::int32_t kReportDylibCallCommand = static_cast<std::int32_t>(0xFEC00113u);
    static constexpr std::int32_t kCheckAppUpdateFlag = 3;
    static constexpr std::int32_t kCheckDylibUpdateFlag = 0;
    // The code of a reply that is not a well-formed packet of the component check.
    static constexpr std::int64_t kProtocolFailure = 999;
    // Replies longer than this are refused before they are read.
    static constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

    // Called with the record (absent when the component check finds no update) and the
    // caller data (the caller's entries plus "requestFlag").
    using SuccessBlock = std::function<void(std::shared_ptr<ZKStaticBaseDataModel> record, const plat::Dictionary& userInfo)>;
    // Called with the code (a server status, 999, -1, or a negative transport code), a
    // message (absent for the checks; the report's parser error text, absent on an HTTP
    // failure) and the caller data.
    using FailedBlock = std::function<void(std::int64_t code, const std::optional<std::string>& message, const plat::Dictionary& userInfo)>;

    // The single service, created on first call (thread-safe).
    static ZKStaticNetService& share();
    ZKStaticNetService();

    // Sends the game-package check (0xFEC00111). Returns at once. Any thread.
    void checkAppUpdateWithUserInfo(const plat::Dictionary* userInfo, SuccessBlock success, FailedBlock failed);
    // Sends the component check (0xFEC00112): `version` is the Documents copy's version (empty
    // when there is none), `fixedVersion` the bundle copy's. Returns at once. Any thread.
    void checkDylibUpdateWithVersion(const std::optional<std::string>& version, const std::optional<std::string>& fixedVersion,
                                     bool isRelease, const plat::Dictionary* userInfo, SuccessBlock success, FailedBlock failed);

    // Sends the component call report (0xFEC00113): the method, this device's key
    // (ZKUserHelper::sendDeviceKey, read now on the calling thread) and the remark. The caller
    // data reaches the callbacks unchanged; success gets no record. Every failure has code -1.
    // Returns at once. Any thread.
    void reportDylibCallWithMethod(const std::optional<std::string>& method, const std::optional<std::string>& remark,
                                   const plat::Dictionary* userInfo, SuccessBlock success, FailedBlock failed);

    // True when the reply is well formed: more than 4 bytes and a first int32 equal to
    // `buffLen`. Leaves the reader past the length field.
    bool bufferCheck(ZKBuffer& buffer, std::int64_t buffLen) const;
    // Parses a game-package reply; nullptr with `error` set when the reply is malformed.
    std::shared_ptr<ZKGameInfoDM> parseCheckAppUpdateData(const plat::Data& data, std::optional<NetError>& error,
                                                          std::int32_t flag) const;
    // Parses a component reply; nullptr when there is no update (no error) or with `error`.
    std::shared_ptr<ZKDylibInfo> parseCheckDylibUpdateData(const plat::Data& data, std::optional<NetError>& error,
                                                           std::int32_t flag) const;
    // Parses the report's answer: `error` stays empty when the report was accepted (status 0).
    void parseReportDylibInvacationData(const plat::Data& data, std::optional<NetError>& error) const;

    // The request packets, as sent (exposed for the tests of their layout). nullopt when a
    // field cannot be written (a text holding a zero byte, or too long for a packet).
    std::optional<plat::Data> checkAppUpdatePacket(const StoreRequestFacts& facts) const;
    std::optional<plat::Data> checkDylibUpdatePacket(const StoreRequestFacts& facts, const std::optional<std::string>& version,
                                                     const std::optional<std::string>& fixedVersion, bool isRelease) const;
    std::optional<plat::Data> reportDylibCallPacket(const StoreRequestFacts& facts, const std::optional<std::string>& method,
                                                    const std::string& deviceKey,
                                                    const std::optional<std::string>& remark) const;

    // Where the facts come from: by default ZKGlobalConfig::share() and the device's system
    // version packed by ParseIOSVersion; empty `source` returns to that.
    void setRequestFactsSource(StoreRequestFactsSource source);
    // The endpoint, scheme and host (the build setting QUELLAN_STORE_ENDPOINT by default);
    // requests go to endpoint + "/i".
    void setEndpoint(std::string endpoint);
    std::string requestUrl() const;
    // Whole-request time-out in seconds (20 by default).
    void setTimeoutInterval(double seconds);
    // The manager requests are queued on (ZKHttpOperationManager::share() by default).
    void setOperationManager(ZKHttpOperationManager* manager);

private:
    StoreRequestFacts facts() const;
    void send(plat::Data body, plat::Dictionary userInfo,
              std::function<void(const plat::Data& reply, const plat::Dictionary& userInfo)> onReply,
              std::function<void(const NetError& error, const plat::Dictionary& userInfo)> onFailure);
    using ReplyParser = std::function<std::shared_ptr<ZKStaticBaseDataModel>(
        const plat::Data& data, std::optional<NetError>& error, std::int32_t flag)>;
    // Sends an update check and hands its parsed reply to `success`, or its code to `failed`
    // (-1, on a later turn, when there is no packet to send).
    void sendCheck(std::optional<plat::Data> packet, plat::Dictionary userInfo, ReplyParser parse,
                   SuccessBlock success, FailedBlock failed);

    mutable std::mutex mutex_;
    StoreRequestFactsSource factsSource_;
    std::string endpoint_;
    double timeoutInterval_;
    ZKHttpOperationManager* manager_ = nullptr;
};
