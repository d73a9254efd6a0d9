#pragma once
// The reply of the game-package check. Only `updateStatus` is filled for a non-zero status.
#include <cstdint>
#include <memory>
#include <vector>

#include "ZKGameVersionDM.h"
#include "ZKSDKInfoDM.h"
#include "ZKStaticBaseDataModel.h"

class ZKGameInfoDM : public ZKStaticBaseDataModel {
public:
    ZKGameInfoDM() = default;

    std::int32_t appId() const { return appId_; }
    void setAppId(std::int32_t v) { appId_ = v; }
    const ZKText& bundleId() const { return bundleId_; }
    void setBundleId(ZKText v) { bundleId_ = std::move(v); }
    const ZKText& appkey() const { return appkey_; }
    void setAppkey(ZKText v) { appkey_ = std::move(v); }
    const ZKText& appVersion() const { return appVersion_; }
    void setAppVersion(ZKText v) { appVersion_ = std::move(v); }
    const ZKText& UCST() const { return UCST_; }
    void setUCST(ZKText v) { UCST_ = std::move(v); }
    const std::shared_ptr<ZKSDKInfoDM>& SDKInfo() const { return SDKInfo_; }
    void setSDKInfo(std::shared_ptr<ZKSDKInfoDM> v) { SDKInfo_ = std::move(v); }
    // The reply's status, widened with its sign: 0 an update is offered.
    std::int64_t updateStatus() const { return updateStatus_; }
    void setUpdateStatus(std::int64_t v) { updateStatus_ = v; }
    bool isUpdateForce() const { return isUpdateForce_; }
    void setIsUpdateForce(bool v) { isUpdateForce_ = v; }
    const ZKText& filesize() const { return filesize_; }
    void setFilesize(ZKText v) { filesize_ = std::move(v); }
    // Address of the package, as the server sent it; the downloader checks it before use.
    const ZKText& ipaUrl() const { return ipaUrl_; }
    void setIpaUrl(ZKText v) { ipaUrl_ = std::move(v); }
    const ZKText& iconUrl() const { return iconUrl_; }
    void setIconUrl(ZKText v) { iconUrl_ = std::move(v); }
    const ZKText& bigIconUrl() const { return bigIconUrl_; }
    void setBigIconUrl(ZKText v) { bigIconUrl_ = std::move(v); }
    const ZKText& updateDesc() const { return updateDesc_; }
    void setUpdateDesc(ZKText v) { updateDesc_ = std::move(v); }
    // Earlier versions in reply order.
    const std::vector<std::shared_ptr<ZKGameVersionDM>>& historyVersions() const { return historyVersions_; }
    void setHistoryVersions(std::vector<std::shared_ptr<ZKGameVersionDM>> v) { historyVersions_ = std::move(v); }

    // Keys "appId", "bundleId", "UCST", "appkey", "appVersion", "SDKInfo" (nested), "filesize";
    // the other fields have no key.
    void encodeWithCoder(plat::Dictionary& coder) const override;
    // Copies appkey, appVersion, SDKInfo (as a copy), UCST, appId, bundleId and filesize.
    std::shared_ptr<ZKStaticBaseDataModel> copyWithZone() const override;
    static std::shared_ptr<ZKGameInfoDM> initWithCoder(const plat::Dictionary& coder);

private:
    std::int32_t appId_ = 0;
    ZKText bundleId_;
    ZKText appkey_;
    ZKText appVersion_;
    ZKText UCST_;
    std::shared_ptr<ZKSDKInfoDM> SDKInfo_;
    std::int64_t updateStatus_ = 0;
    bool isUpdateForce_ = false;
    ZKText filesize_;
    ZKText ipaUrl_;
    ZKText iconUrl_;
    ZKText bigIconUrl_;
    ZKText updateDesc_;
    std::vector<std::shared_ptr<ZKGameVersionDM>> historyVersions_;
};
