/*
 * Turns a component record into a task for its own download manager and passes the manager's data,
 * finish and failure events on to a delegate; the earlier events are only logged. The stored
 * record is the state the steps share: a download stores it before building its task, and cancel
 * and pause clear it only after removing theirs. Both file paths are fixed, so successive
 * downloads use the same archive and partial file.
 */
#include "ZKDylibDownloader.h"

#include "XQAppPlatformKitDylib.h"
#include "ZKFileUtil.h"
#include "platform/files/FileSystem.h"
#include "platform/net/HttpDownloadQueue.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"

std::shared_ptr<ZKDylibDownloader> ZKDylibDownloader::create(std::weak_ptr<ZKDylibDownloaderDelegate> delegate) {
    // The constructor is private, so make_shared cannot reach it. The manager's delegate is set
    // here because no shared pointer to the object exists while it is being constructed.
    std::shared_ptr<ZKDylibDownloader> downloader(new ZKDylibDownloader());
    downloader->delegate_ = std::move(delegate);
    downloader->downloadManager_->setDelegate(downloader);
    return downloader;
}

ZKDylibDownloader::ZKDylibDownloader() : downloadManager_(std::make_unique<ZKDownloadManager>()) {}

// As the first member declared, the manager would otherwise be destroyed last; the reset ends it
// while the delegate, mutex and record still exist.
ZKDylibDownloader::~ZKDylibDownloader() { downloadManager_.reset(); }

std::string ZKDylibDownloader::archivePath() {
    return ZKFileUtil::getAbsoluteUrlOnDocumentDirectory(std::string(kXQDylibFrameworkName) + ".zip");
}

std::string ZKDylibDownloader::cachePath() { return plat::joinPath(plat::homePath(), "Documents/update.cache"); }

void ZKDylibDownloader::downloadDylib(const std::shared_ptr<ZKDylibInfo>& info) {
    // Only a regular file of ours may stand at the archive's and the partial file's paths:
    // anything else there (a link, a FIFO, a folder) goes, never followed, and the download
    // starts afresh.
    (void)plat::fs::removeUnlessRegularFile(archivePath());
    (void)plat::fs::removeUnlessRegularFile(cachePath());
    // Must precede the task's construction, which takes its URL from the stored record.
    setDylibInfo(info);
    downloadManager_->addTask(taskForDylibInfo(info));
}

// The argument is ignored. Without a stored record or a downloadUrl the task is still made, with
// an empty URL.
ZKDownloadTaskRef ZKDylibDownloader::taskForDylibInfo(const std::shared_ptr<ZKDylibInfo>&) const {
    auto stored = dylibInfo();
    auto task = std::make_shared<ZKDownloadTask>();
    task->setCachePath(cachePath());
    task->setDestinationPath(archivePath());
    task->setUrlStr(stored ? stored->downloadUrl().value_or(std::string()) : std::string());
    return task;
}

void ZKDylibDownloader::cancelDownloadDylib() {
    // This is a newly built task with the same paths and URL, not the queued object, so the record
    // has to be still in place here.
    downloadManager_->removeTask(taskForDylibInfo(dylibInfo()));
    (void)ZKFileUtil::removeFile(archivePath());
    (void)ZKFileUtil::removeFile(cachePath());
    // What the partial file belonged to goes with it.
    (void)ZKFileUtil::removeFile(plat::http::resumeInfoPath(cachePath()));
    setDylibInfo(nullptr);
}

void ZKDylibDownloader::pauseDownloadDylib() {
    downloadManager_->removeTask(taskForDylibInfo(dylibInfo()));
    // With the record gone, resuming takes a new downloadDylib call that passes it again.
    setDylibInfo(nullptr);
}

std::shared_ptr<ZKDylibInfo> ZKDylibDownloader::dylibInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dylibInfo_;
}

void ZKDylibDownloader::setDylibInfo(std::shared_ptr<ZKDylibInfo> info) {
    std::lock_guard<std::mutex> lock(mutex_);
    dylibInfo_ = std::move(info);
}

void ZKDylibDownloader::downloadManagerDidStart(const ZKDownloadTaskRef&) { plat::platformLog("download 1111!!"); }
void ZKDylibDownloader::downloadManagerDidRequestStarted(const ZKDownloadTaskRef&) { plat::platformLog("download 3333!!"); }
void ZKDylibDownloader::downloadManagerDidReceiveResponse(const ZKDownloadTaskRef&) { plat::platformLog("download 4444!!"); }

void ZKDylibDownloader::downloadManagerDidReceiveData(const ZKDownloadTaskRef& task) {
    // The delegate may drop the last outside hold on this downloader during the call; `keep` holds
    // it until the method returns.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->dylibDownloaderDidDownling(*this, task);
}

// The record stays stored, so the delegate can still read dylibInfo() to check the archive's
// digest.
void ZKDylibDownloader::downloadManagerDidFinishLoading(const ZKDownloadTaskRef& task) {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->dylibDownloaderDidSuccess(*this, task);
}

void ZKDylibDownloader::downloadManagerDidFailWithError(const ZKDownloadTaskRef& task) {
    auto keep = shared_from_this();
    plat::platformLog("download Error!!");
    // Only the error is passed on, not the task; the record and both files are left as they are
    // here.
    if (auto d = delegate_.lock()) d->dylibDownloaderDidFailed(*this, task->error());
}
