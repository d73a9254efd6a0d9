#pragma once
// The component manager. Where the three copies of the downloadable component lie (bundle,
// Documents, Tmp) and the queries that read their version files; the verification of a copy
// against its own hash code; the copies into Documents and the start-up set-up that chooses
// which copy Documents must hold; the check for, download and unpacking of an update into
// Documents/"tmp". Every value is read from disk each time it is asked for.
//
// The queries, verifications and copies run on the caller's thread and may be used from a
// plain manager on the stack. The set-up, the check and the update hand work to other threads
// and report on the main thread: for them the manager is held by a std::shared_ptr (the
// service's manager). The calls the service makes are virtual, so its tests can script a
// manager. Every piece of component file work that runs in the background (each
// set-up, each unpacking) runs on one serial queue, so two of them never overlap.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ZKDownloadTask.h"
#include "ZKDylibDownloader.h"
#include "ZKDylibInfo.h"
#include "platform/runtime/Dispatch.h"
#include "platform/base/Value.h"

class ZKDylibManager;

// Compares two version texts: runs of digits by value ("1.2" below "1.10"); a missing version
// is below every text, two missing versions are equal. Negative, 0 or positive.
int ZKCompareDylibVersions(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The service's view of the manager. Every callback is optional and arrives on the main thread.
class ZKDylibManagerDelegate {
public:
    virtual ~ZKDylibManagerDelegate() = default;
    // The check was answered: whether an update exists, and its record (null when none).
    virtual void dylibManagerDidCheckUpdateSuccess(ZKDylibManager& manager, bool hasUpdate,
                                                   const std::shared_ptr<ZKDylibInfo>& info) {
        (void)manager, (void)hasUpdate, (void)info;
    }
    // The check failed: the server's status, 999 for a malformed reply, or the transport code.
    virtual void dylibManagerDidCheckUpdateFailed(ZKDylibManager& manager, std::int64_t errorCode) {
        (void)manager, (void)errorCode;
    }
    // A block of the archive was received (the task carries sizes, percent and speed).
    virtual void dylibManagerDownloading(ZKDylibManager& manager, const std::shared_ptr<ZKDylibInfo>& info,
                                         const ZKDownloadTaskRef& task) {
        (void)manager, (void)info, (void)task;
    }
    // The archive is complete, before its MD5 is compared.
    virtual void dylibManagerWillReplaceDylib(ZKDylibManager& manager) { (void)manager; }
    // The archive was unpacked into Documents/"tmp" and its executable verified.
    virtual void dylibManagerDidUpdateSuccess(ZKDylibManager& manager) { (void)manager; }
    // The download, the MD5 comparison, the unpacking or the verification failed.
    virtual void dylibManagerDidUpdateFailed(ZKDylibManager& manager) { (void)manager; }
};

class ZKDylibManager : public ZKDylibDownloaderDelegate, public std::enable_shared_from_this<ZKDylibManager> {
public:
    ZKDylibManager() = default;
    ~ZKDylibManager() override;

    // Framework folders, executables and version files of the copies. The bundle's are
    // nullopt when the application bundle does not hold them.
    static std::optional<std::string> bundleDylibFolderPath();
    static std::optional<std::string> bundleDylibExecutablePath();
    static std::optional<std::string> bundleDylibInfoPlistPath();
    static std::string docDylibFolderPath();   // <home>/Documents/XQAppPlatformKitDylib.framework
    static std::string docDylibExecutablePath();
    static std::string docDylibInfoPlistPath();
    static std::string tmpDylibFolderPath();   // <home>/Documents/tmp/XQAppPlatformKitDylib.framework
    static std::string tmpDylibExecutablePath();
    static std::string tmpDylibInfoPlistPath();
    // The kit's own property list "xqhelper_sdk_Info.plist" in "XQAppPlatformKit.bundle".
    static std::optional<std::string> staticLibInfoPlistPath();

    // "SDK_Sign_Identifier" of the kit's own property list; nullopt when missing.
    std::optional<std::string> getStaticLibSignIdentifier() const;
    // "SDK_Dylib_Version": nullopt when missing or not a text.
    virtual std::optional<std::string> getBundleDylibVersion() const;
    virtual std::optional<std::string> getDocDylibVersion() const;
    std::optional<std::string> getTmpDylibVersion() const;
    // "SDK_Dylib_Digit_Version" (a real cut to its integer part): 0 when missing, not a number,
    // or beyond the 32-bit range.
    std::int32_t getBundleDylibDigitVersion() const;
    std::int32_t getDocDylibDigitVersion() const;
    std::int32_t getTmpDylibDigitVersion() const;
    // "SDK_Dylib_HashCode": nullopt when missing or not data.
    virtual std::optional<plat::Data> getBundleDylibCode() const;
    virtual std::optional<plat::Data> getDocDylibCode() const;
    std::optional<plat::Data> getTmpDylibCode() const;

    virtual bool checkDylibExistInDoc() const;
    bool checkDylibExistInTmp() const;
    bool checkDylibExistInBundle() const;

    // ---- verification, copies and set-up (caller's thread unless said otherwise)

    // The settings object's Documents hash code and version.
    virtual void updateDocDylibCode(const std::optional<plat::Data>& code);
    virtual void updateDocDylibVersion(const std::optional<std::string>& version);
    // Whether a copy's executable matches the copy's own hash code. The Documents and Tmp
    // copies first need their framework folder.
    bool vedifyBundleDylib() const;
    virtual bool vedifyDocDylib() const;
    bool vedifyTmpDylib() const;
    // NO without a file at `path` or without a hash code; else whether the keyed digest of
    // the file's lower-case hexadecimal MD5 equals `hashCode`.
    bool verifyHashCodeForFilePath(const std::string& path, const std::optional<plat::Data>& hashCode) const;
    // Replaces the Documents copy by a copy of the bundle or the Tmp copy, all or nothing:
    // new files are written beside it and renamed into place (a loaded executable is never
    // rewritten), and a failed copy leaves the previous Documents copy.
    virtual bool copyDylibFromBundleToDoc() const;
    bool copyDylibFromTmpToDoc() const;
    // Decides on the component file queue which copy Documents must hold, copies it there,
    // updates the settings, and calls `complete` exactly once on the main thread (after
    // ZKGlobalConfig's reloadDylibInfo when the result is YES). Returns at once.
    virtual void setupDylibWithCompleteBlock(std::function<void(bool)> complete);
    // The set-up's work, on the calling thread; returns its result. It first removes the
    // staging folder of an unpack that was cut short, so that none of it is ever used.
    bool setupDylibCopies();
    // Runs `task` on the one serial queue of component file work.
    static void dispatchComponentFileWork(plat::Task task);

    // ---- update (main thread unless said otherwise; the manager is held by a shared_ptr)

    std::weak_ptr<ZKDylibManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ZKDylibManagerDelegate> delegate);
    std::shared_ptr<ZKDylibInfo> lastVersionDylib() const;
    void setLastVersionDylib(std::shared_ptr<ZKDylibInfo> info);
    // The downloader, made with the manager as its delegate on first use.
    ZKDylibDownloader& dylibDownloader();

    // YES unless Documents/"sdk_dylib_check.plist" exists; then the `boolValue` of its
    // "Dylib_Release" (a boolean, a number or a text such as "YES"; a missing or unreadable
    // value reads as NO).
    bool dylibTypeToCheckFromConfig() const;
    // Asks the store for a newer component (command 0xFEC00112). A record found is kept as
    // lastVersionDylib; nothing clears it.
    virtual void checkDylibUpdate();
    // Downloads lastVersionDylib (only logs when there is none).
    virtual void updateLastVersionDylib();
    void downLastVersionDylib();
    // Unpacks the archive at `zipPath` into the staging folder Documents/"tmp.unpacking" (the
    // total unpacked size bounded by the build setting) on the component file queue, verifies
    // the unpacked executable there and only then puts the staging folder in the place of
    // Documents/"tmp" in one step; on any other outcome the staging folder goes and an earlier
    // "tmp" stays as it was. Deletes the archive; then dylibManagerDidUpdateSuccess or ...Failed.
    void replaceDylibFromZipPath(const std::string& zipPath);
    // The same work on the calling thread; returns whether the update succeeded.
    static bool unpackAndVerify(const std::string& zipPath, std::uint64_t maxUnpackedBytes);
    void cancelUpdateDylib();
    void pauseUpdateDylib();
    // Sends the component call report (command 0xFEC00113) of `method` with `remark`; its
    // answer is not acted on. Nothing in the system calls it, and the component, handed only
    // the settings object, cannot reach a manager. Any thread.
    void reportDylibCallWithMethod(const std::optional<std::string>& method, const std::optional<std::string>& remark,
                                   const plat::Dictionary* userInfo);

    // The downloader's events (main thread).
    void dylibDownloaderDidDownling(ZKDylibDownloader& downloader, const ZKDownloadTaskRef& task) override;
    void dylibDownloaderDidSuccess(ZKDylibDownloader& downloader, const ZKDownloadTaskRef& task) override;
    void dylibDownloaderDidFailed(ZKDylibDownloader& downloader, const plat::ErrorRef& error) override;

    ZKDylibManager(const ZKDylibManager&) = delete;
    ZKDylibManager& operator=(const ZKDylibManager&) = delete;

private:
    static void notifyOnMain(std::shared_ptr<ZKDylibManager> self,
                             std::function<void(ZKDylibManagerDelegate&, ZKDylibManager&)> call);

    mutable std::mutex mutex_;
    std::weak_ptr<ZKDylibManagerDelegate> delegate_;
    std::shared_ptr<ZKDylibInfo> lastVersionDylib_;
    std::shared_ptr<ZKDylibDownloader> dylibDownloader_;
};
