#pragma once
// An HTTP request queue with resumable file downloads, on libcurl.
//
// A FileRequest downloads one address into a partial file and renames it to its destination
// when the whole body has arrived. With resume on, what arrived stays in the partial file when
// a transfer fails, and a later request for the same paths continues from it: it asks for the
// rest with a Range request, only when the partial file belongs to the same address and the
// server can be checked to still send the same file: by its validator (a strong ETag or
// Last-Modified), sent as If-Range, or else by the whole size its first reply gave, which the
// ranged reply's Content-Range must repeat. The address (as its SHA-256), the validator and
// the size are kept beside the partial file, in "<partial>.resume". A 200 reply to a ranged
// request replaces the partial file; a 416 reply, or a 206 for another start or another file,
// discards it and starts again. A reply of any status outside 2xx is a failure and never a
// finished file.
//
// A RequestQueue runs its requests on one network thread of its own with one libcurl multi
// handle (TransferLoop), at most maxConcurrentOperationCount at once, starting them in the
// order they were added; a request whose partial file an earlier request of the queue still
// holds waits for it. A new queue starts suspended; go() starts it. Every event of the queue
// is called on its network thread, so events never run at the same time, and those of one
// request come in order. Transfers are set up by net::Transfer (https, and http only when
// allowed); times come from the process clock.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Error.h"
#include "platform/net/Transfer.h"

namespace plat::http {

// Response header lines of the final reply, in arrival order, names as the server sent them.
using net::Headers;
using net::findHeader;

// Domain of the failure of a reply whose status is outside 2xx; the code is the status.
inline constexpr const char* kHTTPStatusErrorDomain = "HTTPStatusErrorDomain";
// Extra URL error code (kURLErrorDomain): the address is not one the program may fetch.
inline constexpr int kURLErrorUnsupportedURL = net::kURLErrorUnsupportedURL;

// The file kept beside a partial file: the address and the validator it belongs to.
std::string resumeInfoPath(const std::string& partialPath);

class FileRequest;
using FileRequestRef = std::shared_ptr<FileRequest>;
using UserInfo = std::map<std::string, std::any>;

// Receives a request's download progress, on a network thread of the queue.
class DownloadProgressReceiver {
public:
    virtual ~DownloadProgressReceiver() = default;
    // `bytes` more bytes of the body were received and written (one report for what arrived
    // in one turn of the network loop, or about every 512 KiB on a fast network).
    virtual void requestDidReceiveBytes(FileRequest& request, std::int64_t bytes) = 0;
    // The reply announced `size` bytes of body. On a resumed download this is the size of the
    // rest (what this reply carries), not the size of the whole file.
    virtual void requestIncrementDownloadSizeBy(FileRequest& request, std::int64_t size) = 0;
    // A later attempt of the request (a retry, or the server refused to resume) writes the body
    // again from its first byte: the bytes reported so far are not part of the file. Only sent
    // when bytes were reported before.
    virtual void requestDidRestartBody(FileRequest& request) { (void)request; }
};

// The queue's events, called on a network thread of the queue.
struct QueueCallbacks {
    std::function<void(FileRequest&)> requestDidStart;
    std::function<void(FileRequest&, const Headers&)> requestDidReceiveResponseHeaders;
    std::function<void(FileRequest&)> requestDidFinish;
    std::function<void(FileRequest&)> requestDidFail;  // request.error() says why
};

class FileRequest {
public:
    static FileRequestRef create(std::string url);
    ~FileRequest();

    // Settings; set them before the request is added to a queue.
    void setAllowResumeForFileDownloads(bool on);
    void setTimeOutSeconds(double seconds);  // no byte for this long: time-out (default 10)
    void setNumberOfTimesToRetryOnTimeout(int count);
    void setDownloadDestinationPath(std::string path);
    // The partial file; empty means "<destination>.download".
    void setTemporaryFileDownloadPath(std::string path);
    void setDownloadProgressDelegate(DownloadProgressReceiver* receiver);  // not owned
    void setUserInfo(UserInfo info);
    void setTag(int tag);

    // Any thread.
    std::string url() const;          // the address, after redirects once the reply came
    std::string originalUrl() const;  // the address before redirects; empty when none happened
    bool hasDownloadProgressDelegate() const;
    const UserInfo& userInfo() const { return userInfo_; }
    int tag() const { return tag_; }
    int responseStatusCode() const { return status_.load(); }
    ErrorRef error() const;
    const std::string& downloadDestinationPath() const { return destination_; }
    std::string temporaryFileDownloadPath() const;
    double timeOutSeconds() const { return timeout_; }
    int numberOfTimesToRetryOnTimeout() const { return retries_; }
    bool allowResumeForFileDownloads() const { return allowResume_; }

    // Stops the request; it fails with kURLErrorDomain -999 unless its delegates are cleared.
    void cancel();
    // Forgets the progress receiver and the queue's callbacks, then cancels: once this returns
    // no event of this request reaches anyone (an event running on the network thread is
    // waited for). Safe from inside one of the request's own events.
    void clearDelegatesAndCancel();
    bool isCancelled() const { return cancelled_.load(); }
    bool isFinished() const { return finished_.load(); }

private:
    explicit FileRequest(std::string url);
    void clearDelegates();  // no event of this request reaches anyone from now on
    void leaveQueue();      // the queue's side of a cancellation (the flag is already set)
    friend class RequestQueue;
    friend struct QueueCore;
    friend struct Attempt;

    std::string startUrl_;
    std::string destination_;
    std::string partial_;
    double timeout_ = 10.0;
    int retries_ = 0;
    bool allowResume_ = false;
    int tag_ = 0;
    UserInfo userInfo_;

    mutable std::mutex mutex_;  // guards the fields below
    std::string effectiveUrl_;
    ErrorRef error_;

    // Held while an event of this request runs and while its delegates are cleared.
    mutable std::recursive_mutex deliveryMutex_;
    DownloadProgressReceiver* progress_ = nullptr;
    bool delegatesCleared_ = false;

    std::atomic<int> status_{0};
    std::atomic<std::int64_t> reportedBytes_{0};  // reported to the receiver since the body began
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::weak_ptr<struct QueueCore> queue_;
};

class RequestQueue {
public:
    RequestQueue();   // suspended, at most 4 requests at once, cancels all on a failure
    ~RequestQueue();  // clears the delegates of and cancels every request, joins the threads

    void setCallbacks(QueueCallbacks callbacks);  // main thread, before requests are added
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;
    // When on, a failed request cancels every other request of the queue.
    void setShouldCancelAllRequestsOnFailure(bool on);

    void addOperation(FileRequestRef request);
    // The requests queued or running, in the order they were added.
    std::vector<FileRequestRef> operations() const;
    bool isSuspended() const;
    void go();     // starts a suspended queue
    void reset();  // clears the delegates of and cancels every request in the queue

    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

private:
    std::shared_ptr<struct QueueCore> core_;
};

// Stops the network thread of every queue of the process and waits for it, for the end of the
// process: running transfers end where they are (their partial files stay, so that a later run
// continues them), no event of any queue is delivered any more and no queue starts again. Runs
// by itself during static destruction too; call it earlier, once nothing waits for a download,
// so that no transfer outlives what its events reach. Any thread but a network thread.
void stopAllRequestQueues();

// Process-wide bandwidth limit over every request of every queue, in bytes per second; 0 means
// no limit. A request takes its share when it starts.
void setMaxBandwidthPerSecond(std::int64_t bytesPerSecond);
std::int64_t maxBandwidthPerSecond();

// Process-wide switch for showing network activity on the status bar (there is none on this
// platform; the switch is kept so callers can turn it off).
void setShouldUpdateNetworkActivityIndicator(bool on);
bool shouldUpdateNetworkActivityIndicator();

}  // namespace plat::http
