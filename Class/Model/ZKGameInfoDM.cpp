/*
 * Turns a game record into a dictionary, rebuilds it from one, and copies it. Encoding and
 * decoding must use the same key for a field, or its value is lost on the way back; fields without
 * a key return with their defaults.
 */
#include "ZKGameInfoDM.h"

using namespace zk_archive;

void ZKGameInfoDM::encodeWithCoder(plat::Dictionary& coder) const
{
    putInt32(coder, "appId", appId_);
    putText(coder, "bundleId", bundleId_);
    putText(coder, "UCST", UCST_);
    putText(coder, "appkey", appkey_);
    putText(coder, "appVersion", appVersion_);
    // A null SDKInfo writes no key, and decoding then leaves the pointer null.
    if (SDKInfo_) {
        plat::Dictionary nested;
        SDKInfo_->encodeWithCoder(nested);
        coder["SDKInfo"] = plat::Value(std::move(nested));
    }
    putText(coder, "filesize", filesize_);
}

std::shared_ptr<ZKGameInfoDM> ZKGameInfoDM::initWithCoder(const plat::Dictionary& coder)
{
    auto r = std::make_shared<ZKGameInfoDM>();
    r->appId_ = int32(coder, "appId");
    r->bundleId_ = text(coder, "bundleId");
    r->UCST_ = text(coder, "UCST");
    r->appkey_ = text(coder, "appkey");
    r->appVersion_ = text(coder, "appVersion");
    auto it = coder.find("SDKInfo");
    if (it != coder.end()) {
        // An entry that is not a dictionary is skipped, and SDKInfo_ stays null.
        if (const plat::Dictionary* nested = it->second.asDictionary()) {
            r->SDKInfo_ = ZKSDKInfoDM::initWithCoder(*nested);
        }
    }
    r->filesize_ = text(coder, "filesize");
    return r;
}

std::shared_ptr<ZKStaticBaseDataModel> ZKGameInfoDM::copyWithZone() const
{
    auto r = std::make_shared<ZKGameInfoDM>();
    r->appkey_ = appkey_;
    r->appVersion_ = appVersion_;
    // The nested record gets its own copy, so changing one side does not alter the other's.
    if (SDKInfo_) r->SDKInfo_ = std::static_pointer_cast<ZKSDKInfoDM>(SDKInfo_->copyWithZone());
    r->UCST_ = UCST_;
    r->appId_ = appId_;
    r->bundleId_ = bundleId_;
    r->filesize_ = filesize_;
    return r;
}
