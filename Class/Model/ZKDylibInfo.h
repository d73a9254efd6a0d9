#pragma once
// The reply of the component check when a component is offered.
#include "ZKStaticBaseDataModel.h"

class ZKDylibInfo : public ZKStaticBaseDataModel {
public:
    ZKDylibInfo() = default;

    const ZKText& version() const { return version_; }
    void setVersion(ZKText v) { version_ = std::move(v); }
    // Size of the archive as the server writes it.
    const ZKText& filesize() const { return filesize_; }
    void setFilesize(ZKText v) { filesize_ = std::move(v); }
    // Address of the archive, as the server sent it; the downloader checks it before use.
    const ZKText& downloadUrl() const { return downloadUrl_; }
    void setDownloadUrl(ZKText v) { downloadUrl_ = std::move(v); }
    // Expected digest of the archive.
    const ZKText& md5Code() const { return md5Code_; }
    void setMd5Code(ZKText v) { md5Code_ = std::move(v); }
    // Nothing sets it: always false.
    bool isRelease() const { return isRelease_; }
    void setIsRelease(bool v) { isRelease_ = v; }
    // The update must be installed before the game goes on.
    bool isForced() const { return isForced_; }
    void setIsForced(bool v) { isForced_ = v; }

    // No copying of its own: a new empty record of this class.
    std::shared_ptr<ZKStaticBaseDataModel> copyWithZone() const override { return std::make_shared<ZKDylibInfo>(); }
    // No archive keys of its own: the coder is ignored and a new empty record of this class given.
    static std::shared_ptr<ZKDylibInfo> initWithCoder(const plat::Dictionary&) { return std::make_shared<ZKDylibInfo>(); }

private:
    ZKText version_;
    ZKText filesize_;
    ZKText downloadUrl_;
    ZKText md5Code_;
    bool isRelease_ = false;
    bool isForced_ = false;
};
