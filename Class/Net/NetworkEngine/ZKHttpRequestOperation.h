#pragma once
// One HTTP request run as an operation: ready (1) at creation, executing (2) from start()
// until its connection finishes, fails or is cancelled, finished (3) for good. Connections run
// on the single network thread "ZKNetworkEngine" (libcurl multi interface). Every HTTP status
// counts as a finished load: a 404 or 500 reply reaches the success callback with its body.
// Success and failure callbacks run on the operation's completion queue (the main queue when
// it has none), at most one of them, once.
//
// Create operations with the init... factories (they return shared pointers); an operation is
// used once. Thread-safe: a recursive lock guards the state, the body being received and the
// completion block.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HttpOperationTypes.h"

namespace plat::net {
class TransferLoop;
struct TransferOutcome;
}

// True when an operation may move from `from` to `to`: nothing leaves 3; 2 goes to 3 only;
// 1 goes to 2, or to 3 only when cancelled; any other value goes to 1, 2 or 3.
bool ZKStateTransitionIsValid(std::int64_t from, std::int64_t to, bool cancelled);
// "isReady", "isExecuting", "isFinished" for 1, 2, 3; "state" for anything else.
const char* ZKKeyPathFromOperationState(std::int64_t state);

class ZKHttpRequestOperation : public std::enable_shared_from_this<ZKHttpRequestOperation> {
public:
    using Ptr = std::shared_ptr<ZKHttpRequestOperation>;
    // Called with the operation and its responseData.
    using SuccessBlock = std::function<void(const Ptr& operation, const plat::Data& responseData)>;
    // Called with the operation and its error.
    using FailureBlock = std::function<void(const Ptr& operation, const NetError& error)>;
    using CompletionBlock = std::function<void()>;
    // Change announcements: `will` true before a change, false after; `key` is the state key
    // of ZKKeyPathFromOperationState or "isCancelled". Called with the operation's lock held.
    using StateObserver = std::function<void(bool will, const char* key)>;

    enum : std::int64_t { kStateReady = 1, kStateExecuting = 2, kStateFinished = 3 };
    static constexpr double kPostTimeoutInterval = 20.0;
    // Largest response body kept; a longer one fails the operation with -1103.
    static constexpr std::size_t kDefaultMaxResponseBytes = 1024 * 1024;

    static Ptr initWithRequest(HttpRequest request);
    static Ptr initWithRequest(HttpRequest request, plat::Dictionary userInfo);
    static Ptr initWithRequest(HttpRequest request, plat::Dictionary userInfo,
                               SuccessBlock success, FailureBlock failure);
    // A POST of `bodyData` to `url` (no header of its own, cache policy 0), time-out 20 s
    // unless `timeoutInterval` says otherwise. Logs "test NSMutableURLRequest".
    static Ptr initWithPostUrl(const std::string& url, plat::Data bodyData, plat::Dictionary userInfo,
                               SuccessBlock success, FailureBlock failure,
                               double timeoutInterval = kPostTimeoutInterval);

    ~ZKHttpRequestOperation();
    ZKHttpRequestOperation(const ZKHttpRequestOperation&) = delete;
    ZKHttpRequestOperation& operator=(const ZKHttpRequestOperation&) = delete;

    // Installs the completion handling: once finished, a task on the processing queue queues
    // failure(op, error) when there is an error, else success(op, responseData), on the
    // completion queue. Either may be empty; a failed operation never reaches `success`.
    void setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure);
    // Runs `block` once the operation is finished, then clears itself; empty clears at once.
    void setCompletionBlock(CompletionBlock block);
    CompletionBlock completionBlock() const;

    // The operation protocol. start() may be called from any thread (the queue calls it on a
    // global queue); cancel() from any thread, and never touches a connection off the network
    // thread: a running operation finishes at once with -999 and its transfer is dropped.
    void start();
    void cancel();
    bool isReady() const { return state() == kStateReady; }
    bool isExecuting() const { return state() == kStateExecuting; }
    bool isFinished() const { return state() == kStateFinished; }
    bool isCancelled() const { return cancelled_.load(); }
    std::int64_t state() const { return state_.load(); }

    // The network thread, created and started on first call.
    static plat::net::TransferLoop& networkRequestThread();

    // "<ZKHttpRequestOperation: %p, state: %s, cancelled: YES|NO request: <method URL>,
    // response: ...>": never the body.
    std::string description() const;

    const HttpRequest& request() const { return request_; }
    std::optional<HttpResponse> response() const;
    plat::Data responseData() const;
    void setResponseData(const plat::Data& data);
    std::optional<NetError> error() const;
    std::uint64_t tag() const { return tag_.load(); }
    void setTag(std::uint64_t tag) { tag_ = tag; }
    plat::Dictionary userInfo() const;
    void setUserInfo(plat::Dictionary userInfo);
    std::optional<DispatchQueue> completionQueue() const;
    void setCompletionQueue(std::optional<DispatchQueue> queue);
    void setMaxResponseBytes(std::size_t bytes);
    const char* lockName() const { return "com.varnel.operation.lock"; }

    // Registers a change observer for the operation's life (the queue uses it).
    void addStateObserver(StateObserver observer);

private:
    struct Connection;
    explicit ZKHttpRequestOperation(HttpRequest request);

    void setState(std::int64_t state);
    void announce(bool will, const char* key);
    void finish();
    void cancelConnection();
    void operationDidStart();
    void failConnection(NetError error);
    void deliverResponse(Connection& connection);
    bool connectionDidReceiveResponse(Connection& connection);
    bool connectionDidReceiveData(Connection& connection, const char* bytes, std::size_t count);
    void connectionDidEnd(Connection& connection, const plat::net::TransferOutcome& outcome);

    mutable std::recursive_mutex lock_;
    const HttpRequest request_;
    std::optional<HttpResponse> response_;
    plat::Data responseData_;
    std::optional<NetError> error_;
    std::atomic<std::int64_t> state_{kStateReady};
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> tag_{0};
    plat::Dictionary userInfo_;
    std::optional<DispatchQueue> completionQueue_;
    CompletionBlock completionBlock_;
    std::optional<plat::Data> outputStream_;  // the body being received
    std::shared_ptr<Connection> connection_;
    std::size_t maxResponseBytes_ = kDefaultMaxResponseBytes;
    std::vector<StateObserver> observers_;
};
