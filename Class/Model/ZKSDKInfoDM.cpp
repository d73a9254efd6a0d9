/*
 * Archives, restores and copies the record field by field through the zk_archive helpers. Encoding
 * and decoding must use identical key strings, or a field silently comes back as 0 or absent.
 */
#include "ZKSDKInfoDM.h"

using namespace zk_archive;

void ZKSDKInfoDM::encodeWithCoder(plat::Dictionary& coder) const
{
    putInt32(coder, "channelCode", channelCode_);
    putInt32(coder, "sourceCode", sourceCode_);
    putInt32(coder, "JaiBreakCode", JailBreakCode_);
    putText(coder, "SDKVersion", SDKVersion_);
    putText(coder, "subSource", subSource_);
    putText(coder, "dylibVersion", dylibVersion_);
}

// A missing key does not fail the restore; the record is always returned.
std::shared_ptr<ZKSDKInfoDM> ZKSDKInfoDM::initWithCoder(const plat::Dictionary& coder)
{
    auto r = std::make_shared<ZKSDKInfoDM>();
    r->channelCode_ = int32(coder, "channelCode");
    r->sourceCode_ = int32(coder, "sourceCode");
    r->JailBreakCode_ = int32(coder, "JaiBreakCode");
    r->SDKVersion_ = text(coder, "SDKVersion");
    r->subSource_ = text(coder, "subSource");
    r->dylibVersion_ = text(coder, "dylibVersion");
    return r;
}

// Builds a separate record, so later setter calls on either one do not affect the other.
std::shared_ptr<ZKStaticBaseDataModel> ZKSDKInfoDM::copyWithZone() const
{
    auto r = std::make_shared<ZKSDKInfoDM>();
    r->SDKVersion_ = SDKVersion_;
    r->subSource_ = subSource_;
    r->dylibVersion_ = dylibVersion_;
    r->channelCode_ = channelCode_;
    r->sourceCode_ = sourceCode_;
    r->JailBreakCode_ = JailBreakCode_;
    return r;
}
