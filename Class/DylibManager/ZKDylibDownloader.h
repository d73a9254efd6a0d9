#pragma once
// Downloads the component's archive, resumably, through a download manager of its own:
// from the record's downloadUrl to Documents/"XQAppPlatformKitDylib.framework.zip", with the
// partial file <home>/Documents/update.cache. Main thread only; its delegate hears of each
// event on the main thread.
#include <memory>
#include <mutex>

#include "ZKDownloadManager.h"
#include "ZKDylibInfo.h"

class ZKDylibDownloader;

class ZKDylibDownloaderDelegate {
public:
    virtual ~ZKDylibDownloaderDelegate() = default;
    virtual void dylibDownloaderDidDownling(ZKDylibDownloader& downloader, const ZKDownloadTaskRef& task) = 0;
    virtual void dylibDownloaderDidSuccess(ZKDylibDownloader& downloader, const ZKDownloadTaskRef& task) = 0;
    virtual void dylibDownloaderDidFailed(ZKDylibDownloader& downloader, const plat::ErrorRef& error) = 0;
};

class ZKDylibDownloader : public ZKDownloadManagerDelegate, public std::enable_shared_from_this<ZKDylibDownloader> {
public:
    // A downloader with its download manager (5 tasks, 2 retries, 20 seconds) whose delegate
    // it is. Always held by a shared pointer.
    static std::shared_ptr<ZKDylibDownloader> create(std::weak_ptr<ZKDylibDownloaderDelegate> delegate = {});
    ~ZKDylibDownloader() override;

    // The archive's final path and its partial file.
    static std::string archivePath();  // Documents/XQAppPlatformKitDylib.framework.zip
    static std::string cachePath();    // <home>/Documents/update.cache

    // Stores the record and queues its task. Anything but a regular file at the archive's or
    // the partial file's path is removed first (a link as itself, never followed).
    void downloadDylib(const std::shared_ptr<ZKDylibInfo>& info);
    // A new task for the stored record's downloadUrl (every caller passes that record); tag 0.
    ZKDownloadTaskRef taskForDylibInfo(const std::shared_ptr<ZKDylibInfo>& info) const;
    // Removes the task, deletes the archive, "update.cache" and what the partial file belonged
    // to ("update.cache.resume"), clears the record.
    void cancelDownloadDylib();
    // Removes the task and clears the record; both files stay, so the next download resumes.
    void pauseDownloadDylib();

    std::shared_ptr<ZKDylibInfo> dylibInfo() const;
    void setDylibInfo(std::shared_ptr<ZKDylibInfo> info);
    std::weak_ptr<ZKDylibDownloaderDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<ZKDylibDownloaderDelegate> delegate) { delegate_ = std::move(delegate); }
    ZKDownloadManager& downloadManager() { return *downloadManager_; }

    // The download manager's events (main thread).
    void downloadManagerDidStart(const ZKDownloadTaskRef& task) override;
    void downloadManagerDidReceiveData(const ZKDownloadTaskRef& task) override;
    void downloadManagerDidRequestStarted(const ZKDownloadTaskRef& task) override;
    void downloadManagerDidReceiveResponse(const ZKDownloadTaskRef& task) override;
    void downloadManagerDidFinishLoading(const ZKDownloadTaskRef& task) override;
    void downloadManagerDidFailWithError(const ZKDownloadTaskRef& task) override;

    ZKDylibDownloader(const ZKDylibDownloader&) = delete;
    ZKDylibDownloader& operator=(const ZKDylibDownloader&) = delete;

private:
    ZKDylibDownloader();

    std::unique_ptr<ZKDownloadManager> downloadManager_;
    std::weak_ptr<ZKDylibDownloaderDelegate> delegate_;
    mutable std::mutex mutex_;
    std::shared_ptr<ZKDylibInfo> dylibInfo_;
};
