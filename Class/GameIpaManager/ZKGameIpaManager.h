#pragma once
// The kit's link to newer versions of the game package: the store's update check, the install
// link handed to the system's over-the-air installer, the package download into Documents and
// the list of ignored versions ("updateIgnore.plist" in Documents).
//
// Create, call and destroy it on the main thread. The calls the service makes are virtual, so
// its tests can script a manager. Every delegate callback arrives on the main
// thread; none arrives after the manager is destroyed.
#include <memory>
#include <string>

#include "ZKDownloadManager.h"
#include "ZKGameInfoDM.h"

class ZKGameIpaManager;
using ZKGameInfoRef = std::shared_ptr<ZKGameInfoDM>;

class XQGameIpaManagerDelegate {
public:
    virtual ~XQGameIpaManagerDelegate() = default;
    // The check was answered, whatever the record's status.
    virtual void xqGameIpaManagerDidCheckUpdate(ZKGameIpaManager& manager, const ZKGameInfoRef& info) = 0;
    // The check failed (the code and error are not passed on).
    virtual void xqGameIpaManagerDidFailedCheckUpdate(ZKGameIpaManager& manager) = 0;
    // Each block of the package was received.
    virtual void xqGameIpaManagerDidDownloadling(ZKGameIpaManager& manager, const ZKGameInfoRef& info,
                                                 const ZKDownloadTaskRef& task) {
        (void)manager, (void)info, (void)task;
    }
    // The package download failed (a 404 included); both files stay.
    virtual void xqGameIpaManagerDidDownloadlingFailed(ZKGameIpaManager& manager, const ZKGameInfoRef& info) {
        (void)manager, (void)info;
    }
    // The package is at its destination.
    virtual void xqGameIpaManagerDidDownloadlingSuccess(ZKGameIpaManager& manager, const ZKGameInfoRef& info) {
        (void)manager, (void)info;
    }
};

class ZKGameIpaManager {
public:
    // The tag of a package download task, and the key of the record in its info.
    static constexpr std::int32_t kDownloadTag = 11;
    static constexpr char kGameInfoKey[] = "game";

    // One download at a time, one retry after a time-out, 60 seconds; makes sure the settings
    // object exists.
    ZKGameIpaManager();
    // Cancels every package download first.
    virtual ~ZKGameIpaManager();

    std::weak_ptr<XQGameIpaManagerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<XQGameIpaManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Asks the store whether a newer game package exists (command 0xFEC00111).
    virtual void checkGameUpdate();

    // The install link: "itms-services://?action=download-manifest&url=" + the manifest host +
    // "/c/" + the URL-safe base64 of the escaped install query + ".plist". Inside each value,
    // "&", "=", "#" and "+" are escaped first, so no value can add or cut a field of the query;
    // a "%" is left to the escape of the whole query. A null field is written as "". Any thread.
    static std::string createServerPlistURL(const ZKGameInfoDM& info);
    // The query before its escaping and encoding (for the tests of its layout).
    static std::string installQuery(const ZKGameInfoDM& info);
    // Opens the install link with the application's URL opener.
    virtual void installGameUpdateIpa(const ZKGameInfoDM& info);

    // The package download task of a record: from `ipaUrl` to Documents/<md5 of ipaUrl>,
    // resuming from that path + "_tmp"; tag 11; the record under "game" in its info.
    static ZKDownloadTaskRef taskForGameInfo(const ZKGameInfoRef& info);
    // Starts or resumes the package download (a second one for the same address is ignored
    // while the first runs).
    virtual void downloadGameIpa(const ZKGameInfoRef& info);
    // Removes the package download for the record's address; both files stay.
    virtual void cancelDownload(const ZKGameInfoRef& info);
    // The download manager's removeAllTask.
    void removeLoadTask();
    ZKDownloadManager& downloadManager() { return *downloadManager_; }

    // Appends the record's appVersion to "updateIgnore.plist" (a record without one changes
    // nothing); an unreadable list counts as empty.
    void ignoreGameUpdate(const ZKGameInfoDM& info);
    // Whether "updateIgnore.plist" holds the record's appVersion.
    bool isGameUpdateIgnored(const ZKGameInfoDM& info) const;

    ZKGameIpaManager(const ZKGameIpaManager&) = delete;
    ZKGameIpaManager& operator=(const ZKGameIpaManager&) = delete;

private:
    class DownloadEvents;
    std::shared_ptr<DownloadEvents> downloadEvents_;
    std::unique_ptr<ZKDownloadManager> downloadManager_;
    std::weak_ptr<XQGameIpaManagerDelegate> delegate_;
    // Pending check results hold this weakly; it dies with the manager.
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};
