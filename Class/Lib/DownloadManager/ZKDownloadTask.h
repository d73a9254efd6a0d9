#pragma once
// The record of one download: where from, where to, how far, how fast, how it ended.
// Shared (ZKDownloadTaskRef): the caller, the manager and every pending callback hold it.
// The numbers are written on the network thread and read on the main thread, so each is an
// atomic; the texts, the error and the info are guarded by a mutex.
#include <any>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Error.h"

// The caller's data handed back with the task (the game-package download keeps its record under
// "game").
using ZKDownloadTaskInfo = std::map<std::string, std::any>;

// Where a download stands. There is no state 3.
enum ZKDownloadTaskState : std::int32_t {
    ZKDownloadTaskStateAdded = 0,         // addTask accepted it, before its request is queued
    ZKDownloadTaskStateQueueStarted = 1,  // only queueStartd, which nothing calls
    ZKDownloadTaskStateStarted = 2,       // its request started
    ZKDownloadTaskStateFinished = 4,      // the file is at destinationPath
    ZKDownloadTaskStateRemoved = 5,       // removeTask cancelled it
    ZKDownloadTaskStateFailed = 6,        // error says why
};

class ZKDownloadTask {
public:
    ZKDownloadTask() = default;  // every number 0, every text empty, no error, no info

    std::int32_t tag() const { return tag_.load(); }
    void setTag(std::int32_t v) { tag_.store(v); }
    std::int32_t state() const { return state_.load(); }
    void setState(std::int32_t v) { state_.store(v); }

    std::string urlStr() const;
    void setUrlStr(const std::string& v);
    std::string destinationPath() const;
    void setDestinationPath(const std::string& v);
    std::string cachePath() const;  // the partial file that makes the download resumable
    void setCachePath(const std::string& v);

    double percent() const { return percent_.load(); }  // 0 while the expected size is unknown
    void setPercent(double v) { percent_.store(v); }
    std::int64_t totalSize() const { return totalSize_.load(); }  // expected bytes; only grows
    void setTotalSize(std::int64_t v) { totalSize_.store(v); }
    std::int64_t curSize() const { return curSize_.load(); }  // bytes received by this manager
    void setCurSize(std::int64_t v) { curSize_.store(v); }
    std::int64_t speed() const { return speed_.load(); }  // bytes per second, last sample
    void setSpeed(std::int64_t v) { speed_.store(v); }
    // Monotonic clock ticks of the last speed sample; 0 until the first progress report.
    std::int64_t lastReceiveDataTime() const { return lastReceiveDataTime_.load(); }
    void setLastReceiveDataTime(std::int64_t v) { lastReceiveDataTime_.store(v); }

    plat::ErrorRef error() const;
    void setError(plat::ErrorRef e);
    ZKDownloadTaskInfo info() const;
    void setInfo(ZKDownloadTaskInfo v);

    ZKDownloadTask(const ZKDownloadTask&) = delete;
    ZKDownloadTask& operator=(const ZKDownloadTask&) = delete;

private:
    friend class ZKDownloadManager;

    std::atomic<std::int32_t> tag_{0};
    std::atomic<std::int32_t> state_{0};
    std::atomic<double> percent_{0.0};
    std::atomic<std::int64_t> totalSize_{0};
    std::atomic<std::int64_t> curSize_{0};
    std::atomic<std::int64_t> speed_{0};
    std::atomic<std::int64_t> lastReceiveDataTime_{0};
    // Bytes received since the last speed sample (the speed rule's count; nothing else reads it).
    std::atomic<std::int64_t> bytesSinceLastSample_{0};

    mutable std::mutex mutex_;
    std::string urlStr_;
    std::string destinationPath_;
    std::string cachePath_;
    plat::ErrorRef error_;
    ZKDownloadTaskInfo info_;
};

using ZKDownloadTaskRef = std::shared_ptr<ZKDownloadTask>;
