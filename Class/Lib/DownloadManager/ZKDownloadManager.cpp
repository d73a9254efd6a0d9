/*
 * Each task travels through here as a request: addTask wraps it, the queue and the request report
 * back on the network thread, and the handlers find the task again through the request's userInfo.
 * A handler writes what changed into the shared task first and then calls post, which moves the
 * event to the main thread, so the delegate reads values at least as new as the event. The
 * recursive mutex lock_ keeps taskArray_ and the queue in step, while the delegate has a mutex of
 * its own.
 */
#include "ZKDownloadManager.h"

#include <algorithm>

#include "platform/runtime/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/runtime/TimeBase.h"

namespace {

// The pointer form of any_cast gives null for a value of another type instead of throwing, so the
// stored value must be exactly a ZKDownloadTaskRef, as addTask puts it. The handlers drop an event
// whose request yields no task.
ZKDownloadTaskRef taskOf(const plat::http::FileRequest& request) {
    auto it = request.userInfo().find("task");
    if (it == request.userInfo().end()) return nullptr;
    const ZKDownloadTaskRef* task = std::any_cast<ZKDownloadTaskRef>(&it->second);
    return task ? *task : nullptr;
}

// Monotonic ticks for a sample; never 0, which means "no sample yet".
std::int64_t sampleTicks() {
    return static_cast<std::int64_t>(std::max<std::uint64_t>(1, plat::monotonicTicks()));
}

}  // namespace

ZKDownloadManager::ZKDownloadManager() : networkQueue_(std::make_unique<plat::http::RequestQueue>()) {
    plat::http::QueueCallbacks callbacks;
    // The callbacks hold a bare this, which stays valid because the destructor ends the queue
    // before the other members go.
    callbacks.requestDidStart = [this](plat::http::FileRequest& r) { qeueRequestStarted(r); };
    callbacks.requestDidReceiveResponseHeaders = [this](plat::http::FileRequest& r, const plat::http::Headers& h) {
        qeueRequest(r, h);
    };
    callbacks.requestDidFinish = [this](plat::http::FileRequest& r) { qeueRequestFinished(r); };
    callbacks.requestDidFail = [this](plat::http::FileRequest& r) { qeueRequestFailed(r); };
    networkQueue_->setCallbacks(std::move(callbacks));
    // One failed download must not take the others in the queue down with it.
    networkQueue_->setShouldCancelAllRequestsOnFailure(false);
    networkQueue_->setMaxConcurrentOperationCount(maxTaskCount_.load());
    plat::http::setShouldUpdateNetworkActivityIndicator(false);
}

// networkQueue_ is declared first and would by itself be destroyed last, after the mutexes,
// delegate_ and alive_ that its callbacks use; the explicit reset turns that order round.
ZKDownloadManager::~ZKDownloadManager() {
    // The queue goes first: it waits for an event in progress and lets no later one through.
    networkQueue_.reset();
}

void ZKDownloadManager::setMaxTaskCount(std::int32_t count) {
    maxTaskCount_.store(count);
    networkQueue_->setMaxConcurrentOperationCount(count);
}

void ZKDownloadManager::setRetryCount(std::int32_t count) { retryCount_.store(count); }
void ZKDownloadManager::setConnectTimeout(std::int32_t seconds) { connectTimeout_.store(seconds); }

void ZKDownloadManager::setMaxTaskSpeed(std::int32_t bytesPerSecond) {
    maxTaskSpeed_.store(bytesPerSecond);
    plat::http::setMaxBandwidthPerSecond(bytesPerSecond);
}

std::int32_t ZKDownloadManager::getMaxTaskSpeed() {
    if (maxTaskSpeed_.load() == 0) {
        // The process-wide limit is cut to fit the 32-bit field: 3,000,000,000 is stored as
        // 2,147,483,647. If that limit is 0, the stored value stays 0 and the next call asks
        // again.
        std::int64_t limit = plat::http::maxBandwidthPerSecond();
        maxTaskSpeed_.store(static_cast<std::int32_t>(std::min<std::int64_t>(limit, INT32_MAX)));
    }
    return maxTaskSpeed_.load();
}

std::weak_ptr<ZKDownloadManagerDelegate> ZKDownloadManager::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_;
}

void ZKDownloadManager::setDelegate(std::weak_ptr<ZKDownloadManagerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::vector<ZKDownloadTaskRef> ZKDownloadManager::taskArray() const {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return taskArray_;
}

// A live request for the address: its address (or its address before redirects) matches and it
// still reports its progress here (a removed request has lost its receiver).
bool ZKDownloadManager::isDuplicate(plat::http::FileRequest& request, const std::string& address) const {
    std::string original = request.originalUrl();
    bool sameAddress = request.url() == address || (!original.empty() && original == address);
    return sameAddress && request.hasDownloadProgressDelegate();
}

void ZKDownloadManager::addTask(const ZKDownloadTaskRef& task) {
    if (!task) return;
    const std::string address = task->urlStr();
    plat::platformLog("ZKDownloadManager addTask: " + address);

    // Held over both the search and the insertion, so two calls with the same address cannot both
    // find the queue free of it.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto& request : networkQueue_->operations()) {
        if (isDuplicate(*request, address)) {
            plat::platformLog("ZKDownloadManager: the request for " + address + " is a duplicate");
            return;
        }
    }

    // State and list entry come before addOperation: the request may start on the network thread
    // at once, and a later write of Added would then overwrite Started.
    task->setState(ZKDownloadTaskStateAdded);
    taskArray_.push_back(task);

    auto request = plat::http::FileRequest::create(address);
    request->setAllowResumeForFileDownloads(true);
    request->setTimeOutSeconds(connectTimeout_.load());
    request->setDownloadDestinationPath(task->destinationPath());
    request->setTemporaryFileDownloadPath(task->cachePath());
    request->setNumberOfTimesToRetryOnTimeout(retryCount_.load());
    request->setDownloadProgressDelegate(this);
    request->setUserInfo({{"task", task}});
    request->setTag(task->tag());
    networkQueue_->addOperation(std::move(request));

    if (networkQueue_->isSuspended()) networkQueue_->go();
}

void ZKDownloadManager::removeTask(const ZKDownloadTaskRef& task) {
    if (!task) return;
    const std::string address = task->urlStr();
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (const auto& request : networkQueue_->operations()) {
        if (!isDuplicate(*request, address)) continue;
        // The erase below compares pointers, so it needs the request's own task; the argument may
        // be a different object with the same address.
        ZKDownloadTaskRef listed = taskOf(*request);
        if (listed) listed->setState(ZKDownloadTaskStateRemoved);
        request->clearDelegatesAndCancel();
        if (listed) taskArray_.erase(std::remove(taskArray_.begin(), taskArray_.end(), listed), taskArray_.end());
    }
}

void ZKDownloadManager::removeAllTask() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    networkQueue_->reset();
    taskArray_.clear();
}

void ZKDownloadManager::post(const ZKDownloadTaskRef& task, Callback callback) {
    std::weak_ptr<char> alive = alive_;
    plat::dispatchMain([this, alive, task, callback] {
        // The manager is destroyed on the main thread, where this also runs, so it cannot vanish
        // between this test and the use of this.
        if (alive.expired()) return;  // the manager is gone: its events go with it
        // The delegate is looked up at delivery, so one set after the event still receives it. The
        // locked pointer keeps it alive during the call, and delegateMutex_ is already released,
        // so the callback may call setDelegate.
        if (auto d = delegate().lock()) ((*d).*callback)(task);
    });
}

void ZKDownloadManager::qeueRequestStarted(plat::http::FileRequest& request) {
    ZKDownloadTaskRef task = taskOf(request);
    if (!task) return;
    task->setState(ZKDownloadTaskStateStarted);
    post(task, &ZKDownloadManagerDelegate::downloadManagerDidRequestStarted);
}

void ZKDownloadManager::qeueRequest(plat::http::FileRequest& request, const plat::http::Headers& didReceiveResponseHeaders) {
    (void)didReceiveResponseHeaders;
    ZKDownloadTaskRef task = taskOf(request);
    if (!task) return;
    if (request.responseStatusCode() == 404) {
        // Cancelling also takes away the progress receiver, so isDuplicate no longer matches this
        // request and the same address can be added again.
        request.clearDelegatesAndCancel();
        task->setError(plat::makeError("404 not found", 404));
        post(task, &ZKDownloadManagerDelegate::downloadManagerDidFailWithError);
        return;
    }
    post(task, &ZKDownloadManagerDelegate::downloadManagerDidReceiveResponse);
}

void ZKDownloadManager::qeueRequestFinished(plat::http::FileRequest& request) {
    ZKDownloadTaskRef task = taskOf(request);
    if (!task) return;
    task->setState(ZKDownloadTaskStateFinished);
    post(task, &ZKDownloadManagerDelegate::downloadManagerDidFinishLoading);
}

void ZKDownloadManager::qeueRequestFailed(plat::http::FileRequest& request) {
    ZKDownloadTaskRef task = taskOf(request);
    if (!task) return;
    task->setState(ZKDownloadTaskStateFailed);
    task->setError(request.error());
    post(task, &ZKDownloadManagerDelegate::downloadManagerDidFailWithError);
}

void ZKDownloadManager::queueStartd(plat::http::FileRequest& request) {
    ZKDownloadTaskRef task = taskOf(request);
    if (!task) return;
    task->setState(ZKDownloadTaskStateQueueStarted);
    post(task, &ZKDownloadManagerDelegate::downloadManagerDidStart);
}

void ZKDownloadManager::requestIncrementDownloadSizeBy(plat::http::FileRequest& request, std::int64_t size) {
    ZKDownloadTaskRef task = taskOf(request);
    if (!task) return;
    // The size is taken as a whole, not added: a report of 1000 followed by one of 400 leaves
    // 1000.
    task->setTotalSize(std::max(task->totalSize(), size));
}

void ZKDownloadManager::requestDidRestartBody(plat::http::FileRequest& request) {
    ZKDownloadTaskRef task = taskOf(request);
    if (!task) return;
    // Without this, a body of 1000 bytes restarted after 600 would end at 1600 received, or 160
    // percent.
    task->setCurSize(0);
    task->setPercent(0.0);
}

void ZKDownloadManager::requestDidReceiveBytes(plat::http::FileRequest& request, std::int64_t bytes) {
    ZKDownloadTaskRef task = taskOf(request);
    if (!task) return;
    // This read and the store further down are separate steps, so the sum is right only while a
    // task's progress arrives on one thread.
    const std::int64_t received = task->curSize() + bytes;
    const std::int64_t total = task->totalSize();
    // With 500 received of 2000 this gives 25.0; an unknown total gives 0 rather than a division
    // by zero.
    const double percent = total > 0 ? static_cast<double>(received) / static_cast<double>(total) * 100.0 : 0.0;

    bool newSample = false;
    const std::int64_t last = task->lastReceiveDataTime();
    if (last == 0) {
        task->setSpeed(bytes);
        newSample = true;
    } else {
        auto timeBase = plat::monotonicTimeBase();
        if (!timeBase) return;  // no time, no report
        const std::int64_t now = static_cast<std::int64_t>(plat::monotonicTicks());
        // Ticks times numer / denom are nanoseconds. With 125/3, 24,000,000 ticks make 1e9 ns, or
        // 1.0 second. The cast comes before the multiplication, so the product is not bound by
        // integer range or rounding.
        const double elapsed = static_cast<double>(now - last) * timeBase->numer / timeBase->denom / 1e9;
        if (elapsed < 1.0) {
            // Within the same second the speed stays as it was and the bytes are only counted,
            // though size and percent are still reported below.
            task->bytesSinceLastSample_.fetch_add(bytes);
        } else {
            const std::int64_t counted = task->bytesSinceLastSample_.load();
            if (counted == 0) {
                // No earlier block was counted since the last sample, so this one stands for the
                // whole interval: 3000 bytes after 1.5 seconds give 2000 per second.
                task->setSpeed(static_cast<std::int64_t>(static_cast<double>(bytes) / elapsed));
            } else {
                task->setSpeed(static_cast<std::int64_t>(static_cast<double>(counted) / elapsed));
                task->bytesSinceLastSample_.store(0);
            }
            newSample = true;
        }
    }
    // The clock restarts only with a new sample; moving it on every block would keep elapsed under
    // a second in a steady stream, and the speed would never be renewed.
    if (newSample) task->setLastReceiveDataTime(sampleTicks());
    task->setCurSize(received);
    task->setPercent(percent);
    post(task, &ZKDownloadManagerDelegate::downloadManagerDidReceiveData);
}
