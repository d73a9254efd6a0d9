/*
 * Builds the request packets for an app update check, a component update check and a component
 * call report, posts them and turns the binary replies into records or errors. Each public call
 * takes a snapshot of the settings through facts(), writes a packet with ZKBuffer and hands it to
 * send, the two checks by way of sendCheck. The reply parsers share one order: size limit,
 * bufferCheck, command, status, then the fields. The mutex guards the facts source, endpoint,
 * time-out and manager, and is released before a facts source or a caller's callback runs.
 */
#include "ZKStaticNetService.h"

#include "ZKBuffer.h"
#include "ZKGlobalConfig.h"
#include "ZKHttpOperationManager.h"
#include "ZKHttpRequestOperation.h"
#include "ZKPrintLog.h"
#include "ZKUserHelper.h"
#include "ZKUtil.h"
#include "platform/runtime/Dispatch.h"
#include "platform/base/Log.h"
#include "quellan/BuildSettings.h"

namespace {

// A null `message` leaves the error's message as NetError creates it, so a code can be reported
// without a text.
NetError kitError(std::int64_t code, const char* message)
{
    NetError e;
    e.domain = kKitErrorDomain;
    e.code = code;
    if (message) e.message = std::string(message);
    return e;
}

const char* const kReplyMalformed = "接口返回数据错误";
const char* const kWrongCommand = "接口调用错误";
const char* const kReportWrongCommand = "数据错误";
const char* const kReportRefused = "提交调用日志失败";
// Every failure of the component call report carries this code.
constexpr std::int64_t kReportFailure = -1;

// The error texts of the component check's statuses; nullptr where the status has none.
const char* dylibStatusText(std::uint16_t status)
{
    // Called for statuses other than 0 and 1, which the parser handles itself. A status without a
    // text, such as 7, still becomes an error with that code.
    switch (status) {
    case 2: return "bundleid不正确";
    case 3: return "更新库不存在";
    case 4: return "正版库不存在";
    case 5: return "无效的数据";
    case 6: return "渠道App不存在";
    case 8: return "没有可用动态库";
    default: return nullptr;
    }
}

// Settings and device facts of this process, read from the settings object at this moment.
// Settings missing then are sent as empty texts and 0.
StoreRequestFacts defaultStoreRequestFacts()
{
    StoreRequestFacts f;
    // Holding the shared pointer keeps the settings object alive while its fields are copied.
    if (std::shared_ptr<ZKGlobalConfig> c = ZKGlobalConfig::share()) {
        f.appId = c->appId();
        f.bundleId = c->bundleId();
        f.baseBundleId = c->baseBundleId();
        f.gameVersion = c->gameVersion();
        f.appKey = c->appKey();
        f.channelCode = c->channelCode();
        f.jailBreak = c->jailBreak();
        f.staticLibVersion = c->staticLibVersion();
        f.staticLibSignIdentifier = c->staticLibSignIdentifier();
        f.docDylibVersion = c->docDylibVersion();
        f.bundleDylibVersion = c->bundleDylibVersion();
    }
    f.packedSystemVersion = ParseIOSVersion(ZKUtil::getSystemVersion().c_str());
    return f;
}

// Works on a copy, so the caller's dictionary is unchanged, but a "requestFlag" entry of the
// caller's own is overwritten in that copy. The flag travels with the operation and comes back in
// the reply callback, where flagFrom reads it to choose the reply layout.
plat::Dictionary callerData(const plat::Dictionary* userInfo, std::int32_t flag)
{
    plat::Dictionary d = userInfo ? *userInfo : plat::Dictionary{};
    d["requestFlag"] = plat::Value(static_cast<std::int64_t>(flag));
    return d;
}

std::int32_t flagFrom(const plat::Dictionary& userInfo)
{
    auto it = userInfo.find("requestFlag");
    // A missing or non-integer entry counts as flag 0.
    if (it == userInfo.end()) return 0;
    return static_cast<std::int32_t>(it->second.asInteger().value_or(0));
}

std::optional<plat::Data> finishPacket(ZKBuffer& writer)
{
    // The length must be stored after the last field. The single failed() test then covers every
    // write before it, and just the used bytes are copied out, not the writer's whole capacity;
    // the copy is needed because the block goes away with the writer.
    writer.writeLen();
    if (writer.failed()) return std::nullopt;
    return plat::Data(writer.body(), writer.body() + writer.bufferLen());
}

}  // namespace

ZKStaticNetService& ZKStaticNetService::share()
{
    // Never deleted, so the reply parsers that capture `this` can still run for replies arriving
    // late in the life of the process.
    static ZKStaticNetService* instance = new ZKStaticNetService();
    return *instance;
}

ZKStaticNetService::ZKStaticNetService()
    : factsSource_(defaultStoreRequestFacts),
      endpoint_(QUELLAN_STORE_ENDPOINT),
      timeoutInterval_(ZKHttpRequestOperation::kPostTimeoutInterval) {}

void ZKStaticNetService::setRequestFactsSource(StoreRequestFactsSource source)
{
    std::lock_guard<std::mutex> l(mutex_);
    // An empty source brings back the default one; stored as it is, it would throw when facts()
    // calls it.
    factsSource_ = source ? std::move(source) : StoreRequestFactsSource(defaultStoreRequestFacts);
}

void ZKStaticNetService::setEndpoint(std::string endpoint)
{
    std::lock_guard<std::mutex> l(mutex_);
    endpoint_ = std::move(endpoint);
}

std::string ZKStaticNetService::requestUrl() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return endpoint_ + "/i";
}

void ZKStaticNetService::setTimeoutInterval(double seconds)
{
    std::lock_guard<std::mutex> l(mutex_);
    // Applies to later requests; send copies the value into each operation as it creates it.
    timeoutInterval_ = seconds;
}

void ZKStaticNetService::setOperationManager(ZKHttpOperationManager* manager)
{
    std::lock_guard<std::mutex> l(mutex_);
    // The pointer is not owned. send uses it after releasing the lock, so the manager must outlive
    // the calls that use it; nullptr goes back to the shared manager.
    manager_ = manager;
}

StoreRequestFacts ZKStaticNetService::facts() const
{
    // The source is copied under the lock and called outside it. The mutex is not recursive, so a
    // source that used this service's setters would otherwise deadlock.
    StoreRequestFactsSource source;
    {
        std::lock_guard<std::mutex> l(mutex_);
        source = factsSource_;
    }
    return source();
}

// ---- requests

std::optional<plat::Data> ZKStaticNetService::checkAppUpdatePacket(const StoreRequestFacts& f) const
{
    auto w = ZKBuffer::defaultZKBuffer();
    if (!w) return std::nullopt;
    const std::int32_t flag = kCheckAppUpdateFlag;
    // The writer already stands behind the 4-byte length slot, so the command fills bytes 4..7 and
    // the flags bytes 8..11. The order of the writes below is the wire layout.
    w->writeInt32(kCheckAppUpdateCommand);
    // Bit 4 is added for the wire only; callerData keeps the plain constant for the reply parser.
    w->writeInt32(flag | 4);
    w->writeInt32(f.appId);
    w->writeString(f.bundleId);
    w->writeString(f.gameVersion);
    w->writeInt32(f.channelCode);
    w->writeInt8(f.jailBreak ? 1 : 0);
    w->writeString(f.appKey);
    // The same bit decides in parseCheckAppUpdateData whether the reply carries a bundle id, so
    // both places must change together.
    if (flag & 1) w->writeString(f.baseBundleId);
    w->writeInt32(static_cast<std::int32_t>(f.packedSystemVersion));
    return finishPacket(*w);
}

std::optional<plat::Data> ZKStaticNetService::checkDylibUpdatePacket(const StoreRequestFacts& f,
                                                                     const std::optional<std::string>& version,
                                                                     const std::optional<std::string>& fixedVersion,
                                                                     bool isRelease) const
{
    auto w = ZKBuffer::defaultZKBuffer();
    if (!w) return std::nullopt;
    w->writeInt32(kCheckDylibUpdateCommand);
    // Bit 1 is set in the packet only. The reply is parsed with the plain constant that callerData
    // stored.
    w->writeInt32(kCheckDylibUpdateFlag | 1);
    w->writeInt32(f.appId);
    w->writeString(f.bundleId);
    w->writeString(f.gameVersion);
    w->writeString(f.staticLibVersion);
    // `fixedVersion` goes before `version`, the reverse of the parameter order. Both are texts, so
    // a swap would still produce a well-formed packet.
    w->writeString(fixedVersion);
    w->writeString(version);
    w->writeString(f.staticLibSignIdentifier);
    // Coded as 1 or 2, unlike the 0 or 1 used for the jailBreak byte in the other packets.
    w->writeInt8(isRelease ? 1 : 2);
    w->writeInt32(static_cast<std::int32_t>(f.packedSystemVersion));
    return finishPacket(*w);
}

std::optional<plat::Data> ZKStaticNetService::reportDylibCallPacket(const StoreRequestFacts& f,
                                                                    const std::optional<std::string>& method,
                                                                    const std::string& deviceKey,
                                                                    const std::optional<std::string>& remark) const
{
    auto w = ZKBuffer::defaultZKBuffer();
    if (!w) return std::nullopt;
    // An empty version counts as absent: with docDylibVersion "" and bundleDylibVersion "1.2", the
    // packet carries "1.2".
    const bool hasDocCopy = f.docDylibVersion && !f.docDylibVersion->empty();
    w->writeInt32(kReportDylibCallCommand);
    w->writeInt32(0);
    w->writeInt32(f.appId);
    w->writeString(f.bundleId);
    w->writeString(f.gameVersion);
    w->writeString(f.staticLibVersion);
    w->writeString(hasDocCopy ? f.docDylibVersion : f.bundleDylibVersion);
    w->writeInt32(f.channelCode);
    w->writeInt8(f.jailBreak ? 1 : 0);
    // An absent method or remark still takes one zero byte, so the number and order of the fields
    // stay the same.
    w->writeString(method);
    w->writeString(deviceKey);
    w->writeString(remark);
    return finishPacket(*w);
}

void ZKStaticNetService::send(plat::Data body, plat::Dictionary userInfo,
                              std::function<void(const plat::Data&, const plat::Dictionary&)> onReply,
                              std::function<void(const NetError&, const plat::Dictionary&)> onFailure)
{
    double timeout;
    ZKHttpOperationManager* manager;
    {
        // The lock covers just these copies. requestUrl() below takes the same non-recursive
        // mutex, so calling it inside this block would deadlock.
        std::lock_guard<std::mutex> l(mutex_);
        timeout = timeoutInterval_;
        manager = manager_ ? manager_ : &ZKHttpOperationManager::share();
    }
    // The operation carries `userInfo`, and both callbacks read it back from there when they run,
    // so they see what the operation holds at that time.
    auto op = ZKHttpRequestOperation::initWithPostUrl(
        requestUrl(), std::move(body), std::move(userInfo),
        [onReply](const ZKHttpRequestOperation::Ptr& o, const plat::Data& data) { onReply(data, o->userInfo()); },
        [onFailure](const ZKHttpRequestOperation::Ptr& o, const NetError& e) { onFailure(e, o->userInfo()); },
        timeout);
    manager->addOperation(op);
}

void ZKStaticNetService::sendCheck(std::optional<plat::Data> packet, plat::Dictionary userInfo, ReplyParser parse,
                                   SuccessBlock success, FailedBlock failed)
{
    // The failure is passed through dispatchGlobal rather than called from here, so this callback
    // does not run on the operation's completion queue as the ones for sent requests do.
    if (!packet) {
        // A setting that cannot go into a packet: the request is not sent.
        plat::dispatchGlobal([failed, userInfo] { if (failed) failed(-1, std::nullopt, userInfo); });
        return;
    }
    send(std::move(*packet), std::move(userInfo),
         [parse, success, failed](const plat::Data& reply, const plat::Dictionary& info) {
             std::optional<NetError> error;
             auto record = parse(reply, error, flagFrom(info));
             // The error alone decides the outcome, not the record: a null record without an error
             // goes to `success`. The error's text is dropped here, so `failed` gets the code and
             // nullopt.
             if (error) {
                 if (failed) failed(error->code, std::nullopt, info);
             } else if (success) {
                 success(record, info);
             }
         },
         [failed](const NetError& e, const plat::Dictionary& info) {
             if (failed) failed(e.code, std::nullopt, info);
         });
}

void ZKStaticNetService::checkAppUpdateWithUserInfo(const plat::Dictionary* userInfo, SuccessBlock success,
                                                    FailedBlock failed)
{
    // The facts are read during this call, so later changes of the settings do not affect the
    // packet.
    sendCheck(checkAppUpdatePacket(facts()), callerData(userInfo, kCheckAppUpdateFlag),
              [this](const plat::Data& reply, std::optional<NetError>& error, std::int32_t flag) {
                  return std::shared_ptr<ZKStaticBaseDataModel>(parseCheckAppUpdateData(reply, error, flag));
              },
              std::move(success), std::move(failed));
}

void ZKStaticNetService::checkDylibUpdateWithVersion(const std::optional<std::string>& version,
                                                     const std::optional<std::string>& fixedVersion, bool isRelease,
                                                     const plat::Dictionary* userInfo, SuccessBlock success,
                                                     FailedBlock failed)
{
    sendCheck(checkDylibUpdatePacket(facts(), version, fixedVersion, isRelease),
              callerData(userInfo, kCheckDylibUpdateFlag),
              [this](const plat::Data& reply, std::optional<NetError>& error, std::int32_t flag) {
                  return std::shared_ptr<ZKStaticBaseDataModel>(parseCheckDylibUpdateData(reply, error, flag));
              },
              std::move(success), std::move(failed));
}

void ZKStaticNetService::reportDylibCallWithMethod(const std::optional<std::string>& method,
                                                   const std::optional<std::string>& remark,
                                                   const plat::Dictionary* userInfo, SuccessBlock success,
                                                   FailedBlock failed)
{
    // No "requestFlag" is added, because the reply to a report has one layout and its parser takes
    // no flag.
    plat::Dictionary info = userInfo ? *userInfo : plat::Dictionary{};
    std::optional<plat::Data> packet = reportDylibCallPacket(facts(), method, ZKUserHelper::sendDeviceKey(), remark);
    if (!packet) {
        plat::dispatchGlobal([failed, info] { if (failed) failed(kReportFailure, std::nullopt, info); });
        return;
    }
    // `info` is moved away here; the `info` inside the two callbacks is their own parameter, taken
    // from the operation.
    send(std::move(*packet), std::move(info),
         [this, success, failed](const plat::Data& reply, const plat::Dictionary& info) {
             std::optional<NetError> error;
             parseReportDylibInvacationData(reply, error);
             if (error) {
                 // Unlike the two checks, a report hands the parser's text on to the caller.
                 if (failed) failed(error->code, error->message, info);
             } else if (success) {
                 // The reply holds nothing beyond its status, so there is no record to pass.
                 success(nullptr, info);
             }
         },
         [failed](const NetError&, const plat::Dictionary& info) {
             // The transport's own code is replaced, so callers see -1 for a time-out as well as
             // for a refused report.
             if (failed) failed(kReportFailure, std::nullopt, info);
         });
}

// ---- replies

bool ZKStaticNetService::bufferCheck(ZKBuffer& buffer, std::int64_t buffLen) const
{
    // A reply of 4 bytes or fewer has nothing behind its length. Testing this first also keeps a
    // negative `buffLen` away from the unsigned comparison.
    if (buffLen <= 4 || static_cast<std::uint64_t>(buffLen) > buffer.size()) return false;
    // Must be the first read on the buffer: it consumes bytes 0..3 and leaves the position at the
    // command, where the parsers go on.
    const std::int32_t field = buffer.readInt32();
    if (buffer.failed()) return false;
    ZKPLog(256, 1, "BuffLen:%d == dataLen:%lld", field, static_cast<long long>(buffLen));
    // The match must be exact, so both a cut-off reply and one with extra bytes are rejected. A
    // 10-byte reply has to start with 0A 00 00 00.
    return static_cast<std::int64_t>(field) == buffLen;
}

std::shared_ptr<ZKGameInfoDM> ZKStaticNetService::parseCheckAppUpdateData(const plat::Data& data,
                                                                          std::optional<NetError>& error,
                                                                          std::int32_t flag) const
{
    error.reset();
    auto malformed = [&error]() -> std::shared_ptr<ZKGameInfoDM> {
        error = kitError(-1, kReplyMalformed);
        return nullptr;
    };
    if (data.size() > kMaxReplyBytes) return malformed();
    auto r = ZKBuffer::initWithBuffNoCopy(data.data(), data.size());
    if (!bufferCheck(*r, static_cast<std::int64_t>(data.size()))) return malformed();
    const std::int32_t command = r->readInt32();
    if (r->failed()) return malformed();
    // A well-formed reply to another command gets the same code as a malformed one, but no text.
    if (command != kCheckAppUpdateCommand) {
        error = kitError(-1, nullptr);
        return nullptr;
    }
    const std::int16_t status = r->readInt16();
    if (r->failed()) return malformed();

    auto info = std::make_shared<ZKGameInfoDM>();
    info->setUpdateStatus(status);
    // A non-zero status is not an error here: the record comes back with just its status set and
    // reaches the success callback, so callers must look at the status before using other fields.
    if (status != 0) return info;

    info->setIsUpdateForce(r->readInt8() != 0);
    info->setAppId(r->readInt32());
    // Without bit 1 the reply has no bundle id field, and the id is taken from the settings as
    // they are when the reply is parsed. Reading a field that is not there would shift all the
    // later ones.
    if (flag & 1) info->setBundleId(r->readString());
    else info->setBundleId(facts().bundleId);
    info->setAppVersion(r->readString());
    info->setFilesize(r->readString());
    info->setIpaUrl(r->readString());
    info->setIconUrl(r->readString());
    info->setBigIconUrl(r->readString());
    info->setUpdateDesc(r->readString());
    // A count of zero or less gives an empty history. With a count of 1000 and 6 bytes left, at
    // most three entries of two empty texts can be read; the fourth fails and the whole reply is
    // malformed.
    const std::int32_t count = r->readInt32();
    std::vector<std::shared_ptr<ZKGameVersionDM>> history;
    // The count comes from the reply: entries are read one by one and never reserved ahead;
    // each takes at least two bytes, so the loop ends with the bytes.
    for (std::int32_t i = 0; i < count && !r->failed(); ++i) {
        auto v = std::make_shared<ZKGameVersionDM>();
        v->setHistoryVerson(r->readString());
        v->setGameDescription(r->readString());
        if (!r->failed()) history.push_back(std::move(v));
    }
    // One test covers the fields since the status, because a refused read makes the following ones
    // fail too. A text that is not valid UTF-8 does not fail, so a returned record may still lack
    // some texts.
    if (r->failed()) return malformed();
    info->setHistoryVersions(std::move(history));
    return info;
}

std::shared_ptr<ZKDylibInfo> ZKStaticNetService::parseCheckDylibUpdateData(const plat::Data& data,
                                                                          std::optional<NetError>& error,
                                                                          std::int32_t flag) const
{
    error.reset();
    auto malformed = [&error]() -> std::shared_ptr<ZKDylibInfo> {
        error = kitError(kProtocolFailure, kReplyMalformed);
        return nullptr;
    };
    if (data.size() > kMaxReplyBytes) return malformed();
    auto r = ZKBuffer::initWithBuffNoCopy(data.data(), data.size());
    if (!bufferCheck(*r, static_cast<std::int64_t>(data.size()))) return malformed();
    const std::int32_t command = r->readInt32();
    if (r->failed()) return malformed();
    if (command != kCheckDylibUpdateCommand) {
        error = kitError(kProtocolFailure, kWrongCommand);
        return nullptr;
    }
    // Read as unsigned, so bytes FF FF give error code 65535, not -1, and cannot be mixed up with
    // a negative code.
    const auto status = static_cast<std::uint16_t>(r->readInt16());
    if (r->failed()) return malformed();

    // Null without an error is a result of its own: sendCheck passes it to `success`, whose caller
    // must expect a null record.
    if (status == 1) return nullptr;
    if (status != 0) {
        error = kitError(status, dylibStatusText(status));
        return nullptr;
    }
    auto info = std::make_shared<ZKDylibInfo>();
    // Only flags 0 and 1 have the forced byte; for other flags the version text follows the status
    // directly. A wrong choice would move the start of the version by one byte.
    if (flag == 0 || flag == 1) info->setIsForced(r->readInt8() != 0);
    info->setVersion(r->readString());
    info->setFilesize(r->readString());
    info->setDownloadUrl(r->readString());
    info->setMd5Code(r->readString());
    // Checked before the record is handed out, so one cut off in the middle of a field is never
    // returned.
    if (r->failed()) return malformed();
    return info;
}

// The result lies entirely in `error`: empty on return means the report was accepted. The shortest
// reply that passes has 10 bytes: 4 for the length, 4 for the command and 2 for the status.
void ZKStaticNetService::parseReportDylibInvacationData(const plat::Data& data, std::optional<NetError>& error) const
{
    error.reset();
    auto fail = [&error](const char* text) { error = kitError(kReportFailure, text); };
    if (data.size() > kMaxReplyBytes) return fail(kReplyMalformed);
    auto r = ZKBuffer::initWithBuffNoCopy(data.data(), data.size());
    if (!bufferCheck(*r, static_cast<std::int64_t>(data.size()))) return fail(kReplyMalformed);
    const std::int32_t command = r->readInt32();
    if (r->failed()) return fail(kReplyMalformed);
    if (command != kReportDylibCallCommand) return fail(kReportWrongCommand);
    const std::int16_t status = r->readInt16();
    if (r->failed()) return fail(kReplyMalformed);
    // Every non-zero status ends in the same code and text; the status value itself is not kept.
    if (status != 0) fail(kReportRefused);
}
