/*
 * Carries one HTTP request from start to callback as a state machine that moves from ready to
 * executing to finished. start() marks the operation executing and posts operationDidStart() to
 * the network thread, which sets up a Connection whose handlers collect the response head and
 * body. The transfer's end, a failure or a cancel stores the result first and then calls finish(),
 * and setState() tells the observers and schedules the completion block. A recursive lock guards
 * the fields, since these methods call one another, and observers may call back, while it is held.
 */
#include "ZKHttpRequestOperation.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/base/Log.h"
#include "platform/net/TransferLoop.h"

namespace {

// The processing queue: a concurrent queue where completion handling runs, so that the
// network thread only moves bytes.
void processingQueue(plat::Task task)
{
    plat::dispatchGlobal(std::move(task));
}

}  // namespace

std::string NetError::description() const
{
    char head[96];
    // The longest number takes 20 characters, so 96 bytes suffice; the domain and message, which
    // have no fixed length, are joined as strings. Code -1 in ZKStaticNetService without a message
    // gives: Error Domain=ZKStaticNetService Code=-1 ""
    std::snprintf(head, sizeof head, " Code=%" PRId64 " \"", code);
    return "Error Domain=" + domain + head + message.value_or("") + "\"";
}

// Decides which moves setState() carries out. Finished is final, so completion is scheduled once
// at most; an operation goes from ready straight to finished only when it was cancelled; and
// ready, executing and finished cannot be entered again from themselves.
bool ZKStateTransitionIsValid(std::int64_t from, std::int64_t to, bool cancelled)
{
    switch (from) {
    case ZKHttpRequestOperation::kStateFinished:
        return false;
    case ZKHttpRequestOperation::kStateExecuting:
        return to == ZKHttpRequestOperation::kStateFinished;
    case ZKHttpRequestOperation::kStateReady:
        if (to == ZKHttpRequestOperation::kStateExecuting) return true;
        return to == ZKHttpRequestOperation::kStateFinished && cancelled;
    default:
        return to == ZKHttpRequestOperation::kStateReady || to == ZKHttpRequestOperation::kStateExecuting ||
               to == ZKHttpRequestOperation::kStateFinished;
    }
}

// The texts are the keys observers receive; HttpOperationQueue compares them by content, so a
// changed spelling would stop it from reacting.
const char* ZKKeyPathFromOperationState(std::int64_t state)
{
    switch (state) {
    case 1: return "isReady";
    case 2: return "isExecuting";
    case 3: return "isFinished";
    default: return "state";
    }
}

// One transfer on the network thread. It is created, run and freed only there: the last
// reference is always dropped on that thread (by the transfer's end or by a posted task).
struct ZKHttpRequestOperation::Connection {
    std::shared_ptr<ZKHttpRequestOperation> operation;  // kept alive while the transfer runs
    plat::net::Transfer transfer;
    // Set by the first deliverResponse(), which can be reached both from the headers handler and
    // from the end of a completed transfer.
    bool responseDelivered = false;

    explicit Connection(const std::string& url) : transfer(url) {}

    // Network thread: takes the transfer out of the loop; nothing of it follows.
    void cancel() { networkRequestThread().remove(transfer); }
};

ZKHttpRequestOperation::ZKHttpRequestOperation(HttpRequest request) : request_(std::move(request))
{
    tag_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
}

ZKHttpRequestOperation::~ZKHttpRequestOperation()
{
    outputStream_.reset();
    plat::logf(plat::LogChannel::Platform, "%s", "-[ZKHttpRequestOperation dealloc]");
}

ZKHttpRequestOperation::Ptr ZKHttpRequestOperation::initWithRequest(HttpRequest request)
{
    return Ptr(new ZKHttpRequestOperation(std::move(request)));
}

ZKHttpRequestOperation::Ptr ZKHttpRequestOperation::initWithRequest(HttpRequest request, plat::Dictionary userInfo)
{
    Ptr op = initWithRequest(std::move(request));
    op->userInfo_ = std::move(userInfo);
    return op;
}

ZKHttpRequestOperation::Ptr ZKHttpRequestOperation::initWithRequest(HttpRequest request, plat::Dictionary userInfo,
                                                                    SuccessBlock success, FailureBlock failure)
{
    // The callbacks are attached after construction because they need weak_from_this(), which is
    // empty until a shared_ptr owns the object.
    Ptr op = initWithRequest(std::move(request), std::move(userInfo));
    op->setCompletionBlockWithSuccess(std::move(success), std::move(failure));
    return op;
}

ZKHttpRequestOperation::Ptr ZKHttpRequestOperation::initWithPostUrl(const std::string& url, plat::Data bodyData,
                                                                    plat::Dictionary userInfo, SuccessBlock success,
                                                                    FailureBlock failure, double timeoutInterval)
{
    plat::platformLog("test NSMutableURLRequest");
    HttpRequest request;
    request.url = url;
    request.cachePolicy = 0;
    request.timeoutInterval = timeoutInterval;
    request.method = "POST";
    request.body = std::move(bodyData);
    return initWithRequest(std::move(request), std::move(userInfo), std::move(success), std::move(failure));
}

plat::net::TransferLoop& ZKHttpRequestOperation::networkRequestThread()
{
    // Created once, on first use, and never ended.
    static plat::net::TransferLoop* thread = new plat::net::TransferLoop("ZKNetworkEngine");
    return *thread;
}

// ---- accessors

std::optional<HttpResponse> ZKHttpRequestOperation::response() const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    return response_;
}

plat::Data ZKHttpRequestOperation::responseData() const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    return responseData_;
}

void ZKHttpRequestOperation::setResponseData(const plat::Data& data)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    responseData_ = data;
}

std::optional<NetError> ZKHttpRequestOperation::error() const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    return error_;
}

plat::Dictionary ZKHttpRequestOperation::userInfo() const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    return userInfo_;
}

void ZKHttpRequestOperation::setUserInfo(plat::Dictionary userInfo)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    userInfo_ = std::move(userInfo);
}

std::optional<DispatchQueue> ZKHttpRequestOperation::completionQueue() const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    return completionQueue_;
}

void ZKHttpRequestOperation::setCompletionQueue(std::optional<DispatchQueue> queue)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    completionQueue_ = std::move(queue);
}

void ZKHttpRequestOperation::setMaxResponseBytes(std::size_t bytes)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    maxResponseBytes_ = bytes;
}

void ZKHttpRequestOperation::addStateObserver(StateObserver observer)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    observers_.push_back(std::move(observer));
}

std::string ZKHttpRequestOperation::description() const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    std::string response = "(null)";
    if (response_) {
        response = "{ URL: " + response_->url + " } { status code: " + std::to_string(response_->statusCode) + " }";
    }
    char head[128];
    std::snprintf(head, sizeof head, "<ZKHttpRequestOperation: %p, state: %s, cancelled: %s request: ",
                  static_cast<const void*>(this), ZKKeyPathFromOperationState(state()), isCancelled() ? "YES" : "NO");
    return head + request_.method + " " + request_.url + ", response: " + response + ">";
}

// ---- completion

ZKHttpRequestOperation::CompletionBlock ZKHttpRequestOperation::completionBlock() const
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    return completionBlock_;
}

void ZKHttpRequestOperation::setCompletionBlock(CompletionBlock block)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!block) {
        completionBlock_ = nullptr;
        return;
    }
    // The operation owns this block, so a strong reference to the operation in it would be a
    // cycle.
    std::weak_ptr<ZKHttpRequestOperation> weak = weak_from_this();
    completionBlock_ = [weak, block = std::move(block)] {
        block();
        // Clearing the stored block once it has run releases what the callbacks captured. The copy
        // running now is the one setState() took, so it is not destroyed under itself.
        if (auto self = weak.lock()) self->setCompletionBlock(nullptr);
    };
}

void ZKHttpRequestOperation::setCompletionBlockWithSuccess(SuccessBlock success, FailureBlock failure)
{
    std::weak_ptr<ZKHttpRequestOperation> weak = weak_from_this();
    // Reaches the callback in two hops: the completion block passes to the processing queue, and
    // that passes to the completion queue. The completion queue is read only at that point, so one
    // set up to then still counts; without one the callback goes to the main queue. An error means
    // failure, its absence success, and either callback may be empty.
    setCompletionBlock([weak, success = std::move(success), failure = std::move(failure)] {
        Ptr self = weak.lock();
        if (!self) return;
        processingQueue([self, success, failure] {
            DispatchQueue queue = self->completionQueue().value_or(DispatchQueue(plat::dispatchMain));
            if (std::optional<NetError> err = self->error()) {
                if (failure) queue([self, failure, e = std::move(*err)] { failure(self, e); });
            } else if (success) {
                queue([self, success] { success(self, self->responseData()); });
            }
        });
    });
}

// ---- state machine

void ZKHttpRequestOperation::announce(bool will, const char* key)
{
    // Callers hold lock_, so an observer may call the operation's own methods on this thread but
    // must not add another observer, which could move the vector during the loop.
    for (const StateObserver& o : observers_) o(will, key);
}

void ZKHttpRequestOperation::setState(std::int64_t state)
{
    if (!ZKStateTransitionIsValid(state_.load(), state, isCancelled())) return;
    CompletionBlock runWhenFinished;
    {
        std::lock_guard<std::recursive_mutex> l(lock_);
        const char* oldKey = ZKKeyPathFromOperationState(state_.load());
        const char* newKey = ZKKeyPathFromOperationState(state);
        // The two keys are nested, new outside old: going from 2 to 3 announces will isFinished,
        // will isExecuting, then after the store did isExecuting, did isFinished. Observers acting
        // on the second round therefore see the new state.
        announce(true, newKey);
        announce(true, oldKey);
        state_ = state;
        announce(false, oldKey);
        announce(false, newKey);
        if (state == kStateFinished) runWhenFinished = completionBlock_;
    }
    if (runWhenFinished) {
        // As the operation framework does: the completion block runs on another thread once
        // the operation is finished; the task keeps the operation alive until then.
        plat::dispatchGlobal([self = shared_from_this(), block = std::move(runWhenFinished)] { block(); });
    }
}

void ZKHttpRequestOperation::finish()
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    setState(kStateFinished);
}

void ZKHttpRequestOperation::start()
{
    Ptr self = shared_from_this();
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (isCancelled()) {
        cancelConnection();
    } else if (isReady()) {
        // Must come before the post, because operationDidStart() gives up unless the operation is
        // executing. A second start() finds it no longer ready and does nothing.
        setState(kStateExecuting);
        networkRequestThread().post([self] { self->operationDidStart(); });
    }
}

void ZKHttpRequestOperation::cancel()
{
    Ptr self = shared_from_this();
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (isFinished() || isCancelled()) return;
    announce(true, "isCancelled");
    cancelled_ = true;
    announce(false, "isCancelled");
    // A waiting operation is only flagged here. The announcement makes the queue start it, and
    // start() waits for this lock, sees the flag and finishes it.
    if (isExecuting()) cancelConnection();
}

void ZKHttpRequestOperation::cancelConnection()
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    NetError err{kURLErrorDomain, kURLErrorCancelled, std::string("cancelled"), request_.url};
    if (isFinished()) return;
    if (connection_) {
        // The transfer is taken out of the loop on the network thread; this operation is done
        // now, and anything the transfer still delivers is dropped.
        networkRequestThread().post([c = connection_] { c->cancel(); });
        failConnection(std::move(err));
    } else {
        // Either start() met the cancellation first, or operationDidStart() is still posted and
        // will return when it finds the operation cancelled.
        error_ = std::move(err);
        finish();
    }
}

// ---- the connection (network thread)

void ZKHttpRequestOperation::operationDidStart()
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (isCancelled() || !isExecuting()) return;

    auto c = std::make_shared<Connection>(request_.url);
    c->operation = shared_from_this();
    plat::net::Transfer& t = c->transfer;
    plat::net::TransferLimits limits;
    // Seconds become whole milliseconds, cut off: 2.5 gives 2500, and zero or a negative value
    // gives 0.
    limits.total = std::chrono::milliseconds(
        request_.timeoutInterval > 0 ? static_cast<long>(request_.timeoutInterval * 1000.0) : 0L);
    limits.maxBodyBytes = static_cast<std::int64_t>(maxResponseBytes_);
    t.setLimits(limits);
    // The body is sent for POST only; other methods besides GET pass just their name.
    if (request_.method == "POST") t.setPostBody(request_.body);
    else if (request_.method != "GET") t.setCustomMethod(request_.method);
    // The handlers are stored in the connection's own transfer, so a shared pointer here would
    // make the connection keep itself alive. The captured operation stays valid through
    // c->operation.
    Connection* raw = c.get();
    t.setHeadersHandler([this, raw](long, const plat::net::Headers&) { return connectionDidReceiveResponse(*raw); });
    t.setBodyHandler([this, raw](const char* bytes, std::size_t count) {
        return connectionDidReceiveData(*raw, bytes, count);
    });

    // Set before the transfer is added, because the handlers stop a transfer whose connection is
    // not the one stored here. The operation and its connection now hold each other until
    // connectionDidEnd() or failConnection() clears connection_.
    connection_ = c;
    outputStream_.emplace();
    const bool started = networkRequestThread().add(t, [c](const plat::net::TransferOutcome& outcome) {
        c->operation->connectionDidEnd(*c, outcome);
    });
    // A transfer the loop does not take is ended here with its own outcome, so the operation still
    // finishes.
    if (!started) connectionDidEnd(*c, t.outcome());
}

void ZKHttpRequestOperation::deliverResponse(Connection& c)
{
    if (c.responseDelivered) return;
    c.responseDelivered = true;
    HttpResponse r;
    r.statusCode = c.transfer.status();
    r.url = c.transfer.effectiveUrl();
    if (const std::string* type = plat::net::findHeader(c.transfer.headers(), "Content-Type")) r.contentType = *type;
    response_ = std::move(r);
    if (!outputStream_) outputStream_.emplace();
}

bool ZKHttpRequestOperation::connectionDidReceiveResponse(Connection& c)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (isFinished() || connection_.get() != &c) return false;  // dropped: stop the transfer
    deliverResponse(c);
    return true;
}

bool ZKHttpRequestOperation::connectionDidReceiveData(Connection& c, const char* bytes, std::size_t count)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (isFinished() || connection_.get() != &c) return false;  // dropped: stop the transfer
    plat::logf(plat::LogChannel::Platform, "%s", "-[ZKHttpRequestOperation connection:didReceiveData:]");
    // outputStream_ is set whenever connection_ matches, since the two are filled and cleared
    // together under the lock.
    outputStream_->insert(outputStream_->end(), bytes, bytes + count);
    return true;
}

void ZKHttpRequestOperation::connectionDidEnd(Connection& c, const plat::net::TransferOutcome& outcome)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (isFinished() || connection_.get() != &c) return;  // already failed or cancelled
    if (outcome.completed()) {
        deliverResponse(c);
        plat::logf(plat::LogChannel::Platform, "%s", "-[ZKHttpRequestOperation connectionDidFinishLoading:]");
        // The HTTP status is not examined: a completed reply with status 404 also reaches the
        // success callback, with the status in response().
        responseData_ = outputStream_ ? std::move(*outputStream_) : plat::Data();
        outputStream_.reset();
        connection_.reset();
        finish();
        return;
    }
    failConnection(NetError{kURLErrorDomain, outcome.urlError, outcome.message, request_.url});
}

void ZKHttpRequestOperation::failConnection(NetError error)
{
    std::lock_guard<std::recursive_mutex> l(lock_);
    plat::logf(plat::LogChannel::Platform, "%s:%s", "-[ZKHttpRequestOperation connection:didFailWithError:]",
               error.description().c_str());
    // Set before finish(), as the presence of an error selects the failure callback. A partly
    // received body is thrown away and responseData_ stays as it was.
    error_ = std::move(error);
    outputStream_.reset();
    connection_.reset();
    finish();
}
