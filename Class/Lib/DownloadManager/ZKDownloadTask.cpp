/*
 * Guards the task's texts, error and info with one mutex, so the network and main threads can use
 * them at once. Getters return copies made before the lock is released, so no caller holds a
 * reference into guarded data. Each call locks alone: two fields read in turn may come from
 * different moments.
 */
#include "ZKDownloadTask.h"

std::string ZKDownloadTask::urlStr() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return urlStr_;
}

void ZKDownloadTask::setUrlStr(const std::string& v) {
    std::lock_guard<std::mutex> lock(mutex_);
    urlStr_ = v;
}

std::string ZKDownloadTask::destinationPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return destinationPath_;
}

void ZKDownloadTask::setDestinationPath(const std::string& v) {
    std::lock_guard<std::mutex> lock(mutex_);
    destinationPath_ = v;
}

std::string ZKDownloadTask::cachePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cachePath_;
}

void ZKDownloadTask::setCachePath(const std::string& v) {
    std::lock_guard<std::mutex> lock(mutex_);
    cachePath_ = v;
}

plat::ErrorRef ZKDownloadTask::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void ZKDownloadTask::setError(plat::ErrorRef e) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::move(e);
}

// Copying the map copies each std::any, so a shared_ptr inside still points to the same object.
ZKDownloadTaskInfo ZKDownloadTask::info() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return info_;
}

void ZKDownloadTask::setInfo(ZKDownloadTaskInfo v) {
    std::lock_guard<std::mutex> lock(mutex_);
    info_ = std::move(v);
}
