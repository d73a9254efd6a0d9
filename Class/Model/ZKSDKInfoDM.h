#pragma once
// The kit and channel facts of a game record. Nothing in the kit creates one; a ZKGameInfoDM
// only carries and archives it.
#include <cstdint>

#include "ZKStaticBaseDataModel.h"

class ZKSDKInfoDM : public ZKStaticBaseDataModel {
public:
    ZKSDKInfoDM() = default;

    std::int32_t channelCode() const { return channelCode_; }
    void setChannelCode(std::int32_t v) { channelCode_ = v; }
    const ZKText& SDKVersion() const { return SDKVersion_; }
    void setSDKVersion(ZKText v) { SDKVersion_ = std::move(v); }
    std::int32_t sourceCode() const { return sourceCode_; }
    void setSourceCode(std::int32_t v) { sourceCode_ = v; }
    const ZKText& subSource() const { return subSource_; }
    void setSubSource(ZKText v) { subSource_ = std::move(v); }
    std::int32_t JailBreakCode() const { return JailBreakCode_; }
    void setJailBreakCode(std::int32_t v) { JailBreakCode_ = v; }
    const ZKText& dylibVersion() const { return dylibVersion_; }
    void setDylibVersion(ZKText v) { dylibVersion_ = std::move(v); }
    const ZKText& dylibDownloadUrl() const { return dylibDownloadUrl_; }
    void setDylibDownloadUrl(ZKText v) { dylibDownloadUrl_ = std::move(v); }

    // Keys "channelCode", "sourceCode", "JaiBreakCode" (sic, the archive format), "SDKVersion",
    // "subSource", "dylibVersion". The download address has no key.
    void encodeWithCoder(plat::Dictionary& coder) const override;
    // Copies every field but the download address.
    std::shared_ptr<ZKStaticBaseDataModel> copyWithZone() const override;
    static std::shared_ptr<ZKSDKInfoDM> initWithCoder(const plat::Dictionary& coder);

private:
    std::int32_t channelCode_ = 0;
    ZKText SDKVersion_;
    std::int32_t sourceCode_ = 0;
    ZKText subSource_;
    std::int32_t JailBreakCode_ = 0;
    ZKText dylibVersion_;
    ZKText dylibDownloadUrl_;
};
