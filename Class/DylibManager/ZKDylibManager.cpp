#include "ZKDylibManager.h"

#include <algorithm>
#include "ZKComponentCopies.h"

#include <cmath>
#include <limits>

#include <quellan/BuildSettings.h>

#include "XQAppPlatformKitDylib.h"
#include "ZKFileUtil.h"
#include "ZKGlobalConfig.h"
#include "ZKPrintLog.h"
#include "ZKStaticNetService.h"
#include "platform/files/Crypto.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Folder.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"
#include "platform/files/PropertyList.h"
#include "platform/base/TextCompare.h"
#include "platform/files/ZipArchive.h"

namespace Copies = ZKComponentCopies;

std::optional<std::string> ZKDylibManager::bundleDylibFolderPath() { return Copies::bundleFolderPath(); }
std::optional<std::string> ZKDylibManager::bundleDylibExecutablePath() { return Copies::bundleExecutablePath(); }
std::optional<std::string> ZKDylibManager::bundleDylibInfoPlistPath() { return Copies::bundleInfoPlistPath(); }
std::string ZKDylibManager::docDylibFolderPath() { return Copies::docFolderPath(); }
std::string ZKDylibManager::docDylibExecutablePath() { return Copies::docExecutablePath(); }
std::string ZKDylibManager::docDylibInfoPlistPath() { return Copies::docInfoPlistPath(); }
std::string ZKDylibManager::tmpDylibFolderPath() { return Copies::tmpFolderPath(); }
std::string ZKDylibManager::tmpDylibExecutablePath() { return Copies::tmpExecutablePath(); }
std::string ZKDylibManager::tmpDylibInfoPlistPath() { return Copies::tmpInfoPlistPath(); }
std::optional<std::string> ZKDylibManager::staticLibInfoPlistPath() { return Copies::staticLibInfoPlistPath(); }

std::optional<std::string> ZKDylibManager::getStaticLibSignIdentifier() const { return Copies::staticLibSignIdentifier(); }

std::optional<std::string> ZKDylibManager::getBundleDylibVersion() const { return Copies::versionIn(bundleDylibInfoPlistPath()); }
std::optional<std::string> ZKDylibManager::getDocDylibVersion() const { return Copies::versionIn(docDylibInfoPlistPath()); }
std::optional<std::string> ZKDylibManager::getTmpDylibVersion() const { return Copies::versionIn(tmpDylibInfoPlistPath()); }

std::int32_t ZKDylibManager::getBundleDylibDigitVersion() const { return Copies::digitVersionIn(bundleDylibInfoPlistPath()); }
std::int32_t ZKDylibManager::getDocDylibDigitVersion() const { return Copies::digitVersionIn(docDylibInfoPlistPath()); }
std::int32_t ZKDylibManager::getTmpDylibDigitVersion() const { return Copies::digitVersionIn(tmpDylibInfoPlistPath()); }

std::optional<plat::Data> ZKDylibManager::getBundleDylibCode() const { return Copies::hashCodeIn(bundleDylibInfoPlistPath()); }
std::optional<plat::Data> ZKDylibManager::getDocDylibCode() const { return Copies::hashCodeIn(docDylibInfoPlistPath()); }
std::optional<plat::Data> ZKDylibManager::getTmpDylibCode() const { return Copies::hashCodeIn(tmpDylibInfoPlistPath()); }

bool ZKDylibManager::checkDylibExistInDoc() const { return plat::fs::exists(docDylibFolderPath()); }
bool ZKDylibManager::checkDylibExistInTmp() const { return plat::fs::exists(tmpDylibFolderPath()); }
bool ZKDylibManager::checkDylibExistInBundle() const { return bundleDylibFolderPath().has_value(); }

// ---- versions ------------------------------------------------------------------------------

int ZKCompareDylibVersions(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    return plat::compareNumeric(*a, *b);
}

// ---- verification, copies and set-up -------------------------------------------------------

namespace {

// The serial queue of every piece of component file work; never destroyed.
plat::SerialQueue& componentFileQueue() {
    static plat::SerialQueue* queue = new plat::SerialQueue();
    return *queue;
}

constexpr char kTmpFolderName[] = "tmp";
// An archive is unpacked and verified here, beside "tmp", and becomes "tmp" only whole.
constexpr char kStagingFolderName[] = "tmp.unpacking";

std::string tmpFolderPath() { return plat::joinPath(plat::documentsPath(), kTmpFolderName); }

// Removes the staging folder that an unpack cut short (a failure, or a process killed in the
// middle of it) left in Documents.
void removeStagingFolder() {
    if (auto documents = plat::fs::Folder::open(plat::documentsPath())) (void)documents->remove(kStagingFolderName);
}

enum class UnpackResult { Done, CannotOpen, Failed };

// Unpacks the archive into the staging folder `staging` beneath Documents through the
// platform's checked unzip: unsafe entry names and archives larger than `maxUnpackedBytes`
// are refused before anything is written, no link is followed and each file is renamed into
// place once its CRC checks out.
UnpackResult unpackComponentArchive(const std::string& zipPath, const plat::fs::Folder& documents,
                                    std::uint64_t maxUnpackedBytes) {
    auto file = plat::fs::ReadableFile::open(zipPath);
    if (!file) return UnpackResult::CannotOpen;
    plat::ZipArchive archive;
    if (!archive.open(std::move(file.value())).ok()) return UnpackResult::CannotOpen;
    auto staging = documents.openFolderCreating(kStagingFolderName);
    if (!staging) return UnpackResult::Failed;
    plat::UnzipOptions options;
    options.maxTotalSize = maxUnpackedBytes;
    plat::UnzipOutcome outcome = archive.extractTo(staging.value(), options);
    return outcome.ok() ? UnpackResult::Done : UnpackResult::Failed;
}

// Whether the staging folder holds a component copy whose executable verifies.
bool stagedCopyVerifies(const plat::fs::Folder& documents) {
    auto names = documents.list(kStagingFolderName);
    if (!names || std::find(names->begin(), names->end(), kXQDylibFrameworkName) == names->end()) return false;
    const std::string copy = std::string(kStagingFolderName) + "/" + kXQDylibFrameworkName;
    if (documents.typeOf(copy) != plat::fs::EntryType::Folder) return false;
    const std::string folder = plat::joinPath(plat::documentsPath(), copy);
    return ZKDylibManager().verifyHashCodeForFilePath(plat::joinPath(folder, kXQDylibExecutableName),
                                                      Copies::hashCodeIn(Copies::infoPlistPathIn(folder)));
}

// Puts the verified staging folder in the place of "tmp": one exchange of the two names when
// a "tmp" is there (the old one is then left under the staging name, which the caller
// removes), one rename when none is.
bool promoteStagingFolder(const plat::fs::Folder& documents) {
    if (documents.typeOf(kTmpFolderName) == plat::fs::EntryType::Missing)
        return static_cast<bool>(documents.rename(kStagingFolderName, documents, kTmpFolderName));
    if (documents.exchange(kStagingFolderName, kTmpFolderName)) return true;
    // A file system without the exchange: the old "tmp" goes first. A process killed in
    // between leaves no "tmp" and a staging folder that the next set-up removes.
    if (!documents.remove(kTmpFolderName)) return false;
    return static_cast<bool>(documents.rename(kStagingFolderName, documents, kTmpFolderName));
}

}  // namespace

ZKDylibManager::~ZKDylibManager() = default;

void ZKDylibManager::dispatchComponentFileWork(plat::Task task) { componentFileQueue().async(std::move(task)); }

void ZKDylibManager::updateDocDylibVersion(const std::optional<std::string>& version) {
    if (auto config = ZKGlobalConfig::share()) config->setDocDylibVersion(version);
}

void ZKDylibManager::updateDocDylibCode(const std::optional<plat::Data>& code) {
    if (auto config = ZKGlobalConfig::share()) config->setDocDylibHashCode(code);
}

bool ZKDylibManager::verifyHashCodeForFilePath(const std::string& path, const std::optional<plat::Data>& hashCode) const {
    return hashCode && ZKFileUtil::verifyHashCodeForFilePath(path, *hashCode);
}

bool ZKDylibManager::vedifyBundleDylib() const {
    auto executable = bundleDylibExecutablePath();
    return executable && verifyHashCodeForFilePath(*executable, getBundleDylibCode());
}

bool ZKDylibManager::vedifyDocDylib() const {
    return checkDylibExistInDoc() && verifyHashCodeForFilePath(docDylibExecutablePath(), getDocDylibCode());
}

bool ZKDylibManager::vedifyTmpDylib() const {
    return checkDylibExistInTmp() && verifyHashCodeForFilePath(tmpDylibExecutablePath(), getTmpDylibCode());
}

bool ZKDylibManager::copyDylibFromBundleToDoc() const {
    auto source = bundleDylibFolderPath();
    return source && ZKFileUtil::copyFileInTrasaction(docDylibFolderPath(), *source);
}

bool ZKDylibManager::copyDylibFromTmpToDoc() const {
    return ZKFileUtil::copyFileInTrasaction(docDylibFolderPath(), tmpDylibFolderPath());
}

bool ZKDylibManager::setupDylibCopies() {
    enum class Source { None, Tmp, Bundle };
    removeStagingFolder();
    const bool docValid = vedifyDocDylib();
    const bool tmpValid = vedifyTmpDylib();
    const bool bundleValid = vedifyBundleDylib();
    const auto docVersion = getDocDylibVersion();
    const auto tmpVersion = tmpValid ? getTmpDylibVersion() : std::nullopt;
    const auto bundleVersion = bundleValid ? getBundleDylibVersion() : std::nullopt;
    auto lower = [](const auto& a, const auto& b) { return ZKCompareDylibVersions(a, b) < 0; };
    auto differs = [](const auto& a, const auto& b) { return ZKCompareDylibVersions(a, b) != 0; };

    // With a valid Tmp copy the Documents copy is replaced whenever its version differs (a
    // newer Documents copy included); without one only when it is lower than the bundle's.
    Source source = Source::None;
    bool result = false;
    if (docValid) {
        if (tmpValid && bundleValid && !lower(bundleVersion, tmpVersion)) {
            source = differs(docVersion, bundleVersion) ? Source::Bundle : Source::None;
        } else if (tmpValid) {
            source = differs(docVersion, tmpVersion) ? Source::Tmp : Source::None;
        } else if (bundleValid) {
            source = lower(docVersion, bundleVersion) ? Source::Bundle : Source::None;
        }
        result = (tmpValid || bundleValid) && source == Source::None;
    } else if (tmpValid) {
        source = bundleValid && !lower(bundleVersion, tmpVersion) ? Source::Bundle : Source::Tmp;
    } else if (bundleValid) {
        source = Source::Bundle;
    }
    if (source == Source::None) return result;

    const bool fromTmp = source == Source::Tmp;
    const auto code = fromTmp ? getTmpDylibCode() : getBundleDylibCode();
    const auto version = fromTmp ? tmpVersion : bundleVersion;
    if (!(fromTmp ? copyDylibFromTmpToDoc() : copyDylibFromBundleToDoc())) return vedifyDocDylib();
    updateDocDylibCode(code);
    updateDocDylibVersion(version);
    if (fromTmp) (void)plat::fs::removeTree(tmpFolderPath());
    return true;
}

void ZKDylibManager::setupDylibWithCompleteBlock(std::function<void(bool)> complete) {
    dispatchComponentFileWork([complete = std::move(complete)]() mutable {
        ZKDylibManager worker;
        const bool result = worker.setupDylibCopies();
        plat::dispatchMain([result, complete = std::move(complete)] {
            if (result) {
                if (auto config = ZKGlobalConfig::share()) config->reloadDylibInfo();
            }
            if (complete) complete(result);
        });
    });
}

// ---- update ----------------------------------------------------------------------------------

std::weak_ptr<ZKDylibManagerDelegate> ZKDylibManager::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_;
}

void ZKDylibManager::setDelegate(std::weak_ptr<ZKDylibManagerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<ZKDylibInfo> ZKDylibManager::lastVersionDylib() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastVersionDylib_;
}

void ZKDylibManager::setLastVersionDylib(std::shared_ptr<ZKDylibInfo> info) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastVersionDylib_ = std::move(info);
}

ZKDylibDownloader& ZKDylibManager::dylibDownloader() {
    if (!dylibDownloader_) dylibDownloader_ = ZKDylibDownloader::create(weak_from_this());
    return *dylibDownloader_;
}

bool ZKDylibManager::dylibTypeToCheckFromConfig() const {
    const std::string path = ZKFileUtil::getAbsoluteUrlOnDocumentDirectory("sdk_dylib_check.plist");
    if (!plat::fs::exists(path)) return true;
    auto list = plat::readPropertyList(path);
    const plat::Value* release = list ? list->find("Dylib_Release") : nullptr;
    return release && plat::boolValue(*release);
}

// Posts a delegate callback to the main thread. The hold on the manager moves into the posted
// task, so the manager lives until the callback has run and is never destroyed off the main
// thread.
void ZKDylibManager::notifyOnMain(std::shared_ptr<ZKDylibManager> self,
                                  std::function<void(ZKDylibManagerDelegate&, ZKDylibManager&)> call) {
    plat::dispatchMain([self = std::move(self), call = std::move(call)] {
        if (auto d = self->delegate().lock()) call(*d, *self);
    });
}

void ZKDylibManager::checkDylibUpdate() {
    ZKPLog(-1, 1, "%s", "-[ZKDylibManager checkDylibUpdate]");
    const std::string docVersion = getDocDylibVersion().value_or(std::string());
    const auto bundleVersion = getBundleDylibVersion();
    const bool isRelease = dylibTypeToCheckFromConfig();
    // The success path keeps the manager alive until the reply has been handled; the failure
    // path holds it only weakly, so a manager its owner released before a failed reply hears
    // nothing. Exactly one of the two runs. The request's own hold is always let go on the
    // main thread, where the owner lives and where the manager may be destroyed.
    auto keep = std::make_shared<std::shared_ptr<ZKDylibManager>>(shared_from_this());
    ZKStaticNetService::share().checkDylibUpdateWithVersion(
        docVersion, bundleVersion, isRelease, nullptr,
        [keep](std::shared_ptr<ZKStaticBaseDataModel> record, const plat::Dictionary&) {
            std::shared_ptr<ZKDylibManager> self = std::move(*keep);
            if (!self) return;
            auto info = std::dynamic_pointer_cast<ZKDylibInfo>(record);
            if (info) self->setLastVersionDylib(info);
            notifyOnMain(std::move(self), [info](ZKDylibManagerDelegate& d, ZKDylibManager& m) {
                d.dylibManagerDidCheckUpdateSuccess(m, info != nullptr, info);
            });
        },
        [keep](std::int64_t code, const std::optional<std::string>&, const plat::Dictionary&) {
            plat::dispatchMain([held = std::move(*keep), code] {
                if (!held || held.use_count() == 1) return;  // released by its owner meanwhile
                if (auto d = held->delegate().lock()) d->dylibManagerDidCheckUpdateFailed(*held, code);
            });
        });
}

void ZKDylibManager::updateLastVersionDylib() { downLastVersionDylib(); }

void ZKDylibManager::downLastVersionDylib() {
    auto info = lastVersionDylib();
    if (!info) {
        ZKPLog(2048, 1, "%s", "没有可下载的动态库版本");
        return;
    }
    dylibDownloader().downloadDylib(info);
}

void ZKDylibManager::cancelUpdateDylib() { dylibDownloader().cancelDownloadDylib(); }
void ZKDylibManager::pauseUpdateDylib() { dylibDownloader().pauseDownloadDylib(); }

void ZKDylibManager::reportDylibCallWithMethod(const std::optional<std::string>& method,
                                               const std::optional<std::string>& remark, const plat::Dictionary* userInfo) {
    ZKStaticNetService::share().reportDylibCallWithMethod(
        method, remark, userInfo, [](std::shared_ptr<ZKStaticBaseDataModel>, const plat::Dictionary&) {},
        [](std::int64_t, const std::optional<std::string>&, const plat::Dictionary&) {});
}

void ZKDylibManager::dylibDownloaderDidDownling(ZKDylibDownloader& downloader, const ZKDownloadTaskRef& task) {
    auto keep = shared_from_this();
    if (auto d = delegate().lock()) d->dylibManagerDownloading(*this, downloader.dylibInfo(), task);
}

void ZKDylibManager::dylibDownloaderDidFailed(ZKDylibDownloader&, const plat::ErrorRef&) {
    auto keep = shared_from_this();
    if (auto d = delegate().lock()) d->dylibManagerDidUpdateFailed(*this);
}

void ZKDylibManager::dylibDownloaderDidSuccess(ZKDylibDownloader& downloader, const ZKDownloadTaskRef& task) {
    auto keep = shared_from_this();
    if (auto d = delegate().lock()) d->dylibManagerWillReplaceDylib(*this);
    // The archive's digest is compared letter for letter with the announced one, so only
    // lower-case digits from the server ever match.
    const std::string path = task->destinationPath();
    auto info = downloader.dylibInfo();
    auto digest = plat::crypto::md5File(path);
    const bool matches = digest && info && info->md5Code() && plat::crypto::toHex(*digest) == *info->md5Code();
    if (matches) {
        replaceDylibFromZipPath(path);
        return;
    }
    (void)ZKFileUtil::removeFile(path);
    if (auto d = delegate().lock()) d->dylibManagerDidUpdateFailed(*this);
}

void ZKDylibManager::replaceDylibFromZipPath(const std::string& zipPath) {
    dispatchComponentFileWork([self = shared_from_this(), zipPath]() mutable {
        const bool ok = unpackAndVerify(zipPath, QUELLAN_COMPONENT_UNPACK_LIMIT);
        notifyOnMain(std::move(self), [ok](ZKDylibManagerDelegate& d, ZKDylibManager& m) {
            if (ok) d.dylibManagerDidUpdateSuccess(m);
            else d.dylibManagerDidUpdateFailed(m);
        });
    });
}

bool ZKDylibManager::unpackAndVerify(const std::string& zipPath, std::uint64_t maxUnpackedBytes) {
    bool ok = false;
    auto documents = plat::fs::Folder::open(plat::documentsPath());
    // Nothing of an earlier attempt joins the new copy, and an earlier "tmp" stays as it is
    // unless the new copy is complete and verified.
    if (documents) (void)documents->remove(kStagingFolderName);
    switch (documents ? unpackComponentArchive(zipPath, *documents, maxUnpackedBytes) : UnpackResult::Failed) {
        case UnpackResult::CannotOpen: plat::platformLog("打开压缩文件失败"); break;
        case UnpackResult::Failed: plat::platformLog("解压失败"); break;
        case UnpackResult::Done: ok = stagedCopyVerifies(*documents) && promoteStagingFolder(*documents); break;
    }
    if (documents) (void)documents->remove(kStagingFolderName);
    (void)ZKFileUtil::removeFile(zipPath);
    return ok;
}
