#pragma once
// The kit's download manager: turns each ZKDownloadTask into one resumable file request on the
// platform's request queue, keeps the task's sizes, percent and speed current, and hands every
// event to its delegate on the main thread, one at a time, in the order they happened.
//
// Create, call and destroy it on the main thread. A destroyed manager's pending callbacks are
// dropped: none reaches its delegate afterwards.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/net/HttpDownloadQueue.h"
#include "ZKDownloadTask.h"

// Every callback is optional (the defaults do nothing) and runs on the main thread.
class ZKDownloadManagerDelegate {
public:
    virtual ~ZKDownloadManagerDelegate() = default;
    virtual void downloadManagerDidStart(const ZKDownloadTaskRef& task) { (void)task; }  // never sent
    virtual void downloadManagerDidReceiveData(const ZKDownloadTaskRef& task) { (void)task; }
    virtual void downloadManagerDidRequestStarted(const ZKDownloadTaskRef& task) { (void)task; }
    virtual void downloadManagerDidReceiveResponse(const ZKDownloadTaskRef& task) { (void)task; }
    virtual void downloadManagerDidFinishLoading(const ZKDownloadTaskRef& task) { (void)task; }
    virtual void downloadManagerDidFailWithError(const ZKDownloadTaskRef& task) { (void)task; }
};

class ZKDownloadManager : public plat::http::DownloadProgressReceiver {
public:
    ZKDownloadManager();  // 5 tasks at once, 2 retries after a time-out, 20 seconds
    ~ZKDownloadManager() override;

    void setMaxTaskCount(std::int32_t count);  // also the queue's concurrency
    std::int32_t maxTaskCount() const { return maxTaskCount_.load(); }
    void setRetryCount(std::int32_t count);  // for tasks added later
    std::int32_t retryCount() const { return retryCount_.load(); }
    void setConnectTimeout(std::int32_t seconds);  // for tasks added later
    std::int32_t connectTimeout() const { return connectTimeout_.load(); }
    // Bytes per second for every request of the process (0: no limit).
    void setMaxTaskSpeed(std::int32_t bytesPerSecond);
    std::int32_t getMaxTaskSpeed();  // reads the process-wide limit first while the stored one is 0
    std::int32_t maxTaskSpeed() const { return maxTaskSpeed_.load(); }

    // Queues the task unless a live request for the same address is queued already (then only
    // logs). Starts a suspended queue.
    void addTask(const ZKDownloadTaskRef& task);
    // Cancels every live request for the task's address (only the address is used) and forgets
    // their tasks, which get state 5. Files on disk stay as they are.
    void removeTask(const ZKDownloadTaskRef& task);
    // Cancels everything queued and empties the task list.
    void removeAllTask();

    std::weak_ptr<ZKDownloadManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<ZKDownloadManagerDelegate> delegate);

    // The tasks accepted and not removed, in order of adding.
    std::vector<ZKDownloadTaskRef> taskArray() const;
    plat::http::RequestQueue& networkQueue() { return *networkQueue_; }

    // The queue's callbacks (network thread).
    void qeueRequestStarted(plat::http::FileRequest& request);
    void qeueRequest(plat::http::FileRequest& request, const plat::http::Headers& didReceiveResponseHeaders);
    void qeueRequestFinished(plat::http::FileRequest& request);
    void qeueRequestFailed(plat::http::FileRequest& request);
    // Sets state 1 and sends downloadManagerDidStart; not registered with the queue.
    void queueStartd(plat::http::FileRequest& request);

    // Download progress of the requests (network thread).
    void requestDidReceiveBytes(plat::http::FileRequest& request, std::int64_t bytes) override;
    void requestIncrementDownloadSizeBy(plat::http::FileRequest& request, std::int64_t size) override;
    // The body starts again from byte 0: curSize and percent count only the new attempt.
    void requestDidRestartBody(plat::http::FileRequest& request) override;

    ZKDownloadManager(const ZKDownloadManager&) = delete;
    ZKDownloadManager& operator=(const ZKDownloadManager&) = delete;

private:
    using Callback = void (ZKDownloadManagerDelegate::*)(const ZKDownloadTaskRef&);
    void post(const ZKDownloadTaskRef& task, Callback callback);
    bool isDuplicate(plat::http::FileRequest& request, const std::string& address) const;

    std::unique_ptr<plat::http::RequestQueue> networkQueue_;
    mutable std::recursive_mutex lock_;  // taskArray_ and the queue's contents
    std::vector<ZKDownloadTaskRef> taskArray_;
    std::atomic<std::int32_t> maxTaskCount_{5};
    std::atomic<std::int32_t> retryCount_{2};
    std::atomic<std::int32_t> maxTaskSpeed_{0};
    std::atomic<std::int32_t> connectTimeout_{20};

    mutable std::mutex delegateMutex_;
    std::weak_ptr<ZKDownloadManagerDelegate> delegate_;

    // Pending main-thread callbacks hold this weakly; it dies with the manager.
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};
