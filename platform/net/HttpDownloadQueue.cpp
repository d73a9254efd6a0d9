#include "platform/net/HttpDownloadQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/runtime/BackgroundWriter.h"
#include "platform/base/Clock.h"
#include "platform/files/Crypto.h"
#include "platform/runtime/Dispatch.h"
#include "platform/files/FileSystem.h"
#include "platform/net/NetPolicy.h"
#include "platform/files/PartialFile.h"
#include "platform/net/TransferLoop.h"

namespace plat::http {

namespace {

std::atomic<std::int64_t> gMaxBandwidth{0};
std::atomic<bool> gActivityIndicator{true};
std::atomic<int> gRunningTransfers{0};

// Partial files being written by a transfer, across every queue of the process.
std::mutex gPartialsMutex;
std::set<std::string> gPartialsInUse;

constexpr long kReceiveBufferSize = 512 * 1024;
// A fast network hands over far more per loop turn than a progress display needs; report at
// least every this many bytes.
constexpr std::int64_t kReportEvery = 512 * 1024;
constexpr long kMaxRedirects = 5;
constexpr int kMaxRestarts = 2;  // 416 or a mismatched partial file: start afresh at most twice
// A transfer that receives nothing for this long has its gathered bytes written out.
constexpr auto kFlushWhenIdle = std::chrono::milliseconds(50);

using net::trimBlanks;

// A non-negative decimal integer that fits; nullopt otherwise.
std::optional<std::int64_t> parseCount(std::string_view s) {
    if (s.empty() || s.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// First byte position of "bytes FIRST-LAST/TOTAL".
std::optional<std::int64_t> contentRangeStart(const std::string& value) {
    std::string_view v(value);
    if (v.size() < 6 || !net::equalsIgnoringCase(v.substr(0, 6), "bytes ")) return std::nullopt;
    v.remove_prefix(6);
    std::size_t dash = v.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return parseCount(trimBlanks(v.substr(0, dash)));
}

// TOTAL of "bytes FIRST-LAST/TOTAL"; nullopt when it is missing or "*".
std::optional<std::int64_t> contentRangeTotal(const std::string& value) {
    const std::size_t slash = value.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return parseCount(trimBlanks(std::string_view(value).substr(slash + 1)));
}

// The validator If-Range may carry: a strong ETag, else Last-Modified.
std::string validatorOf(const Headers& headers) {
    if (const std::string* etag = findHeader(headers, "ETag")) {
        if (!etag->empty() && etag->rfind("W/", 0) != 0) return *etag;
    }
    if (const std::string* lm = findHeader(headers, "Last-Modified")) return *lm;
    return {};
}

struct ResumeInfo {
    std::string address;    // addressKey of the address the partial file came from
    std::string validator;  // empty when the server gave none
    std::optional<std::int64_t> total;  // the whole file's size, when the reply said it
};

// What the resume file keeps of an address: its SHA-256, so that an address carrying a token
// is not stored in clear.
std::string addressKey(const std::string& url) { return "sha256:" + crypto::toHex(crypto::sha256(url)); }

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

std::optional<ResumeInfo> readResumeInfo(const std::string& path) {
    auto data = fs::readFile(path);
    if (!data) return std::nullopt;
    std::string text(data->begin(), data->end());
    std::size_t nl = text.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::size_t nl2 = text.find('\n', nl + 1);
    if (nl2 == std::string::npos) return std::nullopt;
    ResumeInfo info{text.substr(0, nl), text.substr(nl + 1, nl2 - nl - 1), std::nullopt};
    // A third line, when there is one, holds the whole file's size.
    if (std::size_t nl3 = text.find('\n', nl2 + 1); nl3 != std::string::npos)
        info.total = parseCount(std::string_view(text).substr(nl2 + 1, nl3 - nl2 - 1));
    return info;
}

// A partial file can be continued when the server can tell that the file is still the same:
// by its validator (sent as If-Range), else by its whole size (checked against Content-Range).
bool resumable(const ResumeInfo& info) {
    return (!info.validator.empty() && !hasLineBreak(info.validator)) || info.total.has_value();
}


ErrorRef urlError(int code, const std::string& description, const std::string& url) {
    Dictionary info{{kLocalizedDescriptionKey, Value(description)}};
    if (!url.empty()) info[kErrorFailingURLStringKey] = Value(url);
    return makeError(kURLErrorDomain, code, std::move(info));
}

// A failure of the partial file, with the writer's one-line reason.
ErrorRef fileError(const std::string& why) {
    return makeError(kPOSIXErrorDomain, EIO, Dictionary{{kLocalizedDescriptionKey, Value(why)}});
}

}  // namespace

std::string resumeInfoPath(const std::string& partialPath) { return partialPath + ".resume"; }

// ---------------------------------------------------------------------------------------------
// Queue state shared by the queue object, its requests and its network thread.

struct Attempt;

struct QueueCore {
    mutable std::mutex mutex;  // guards everything down to `loop`
    std::vector<FileRequestRef> ops;              // queued and running, in order of adding
    std::vector<FileRequestRef> cancelledWaiting;  // cancelled before they ran: owe a failure event
    std::set<const FileRequest*> claimed;         // started on the network thread
    std::set<std::string> claimedPartials;        // their partial files
    int maxConcurrent = 4;
    bool suspended = true;
    bool cancelAllOnFailure = true;
    bool stopping = false;
    std::unique_ptr<net::TransferLoop> loop;  // made when the queue starts

    // Held while any event runs; `callbacksCleared` makes every later event a no-op.
    std::recursive_mutex deliveryMutex;
    bool callbacksCleared = false;
    QueueCallbacks callbacks;

    // Network thread only: the running requests.
    std::map<FileRequest*, std::unique_ptr<Attempt>> active;

    // Wakes the network thread. Never call it holding `mutex`.
    void wake() {
        std::lock_guard<std::mutex> lock(mutex);
        if (loop) loop->wake();
    }
    // Starts the network thread. Holding `mutex`.
    void startLoop() {
        if (!loop) loop = std::make_unique<net::TransferLoop>("HttpDownloads", [this] { return turn(); });
    }
    // The request leaves the queue (and frees its slot and partial file).
    void erase(const FileRequest* r) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ops.erase(std::remove_if(ops.begin(), ops.end(), [r](const FileRequestRef& x) { return x.get() == r; }),
                      ops.end());
            if (claimed.erase(r)) claimedPartials.erase(r->temporaryFileDownloadPath());
        }
        wake();  // a request waiting for this partial file or slot may start now
    }

    // Network thread: one turn after the transfers' step; answers how long it may wait.
    std::chrono::milliseconds turn();
    // Network thread: starts an attempt of the request, replacing the running one; false (the
    // request failed) when it could not start.
    bool startAttempt(const FileRequestRef& r, int retriesLeft, int restarts);
    // Network thread: the running attempt of the request ended.
    void attemptEnded(Attempt& attempt, const net::TransferOutcome& outcome);
    void finishFailed(const FileRequestRef& r, ErrorRef error);

    // Calls `fn` unless the queue's callbacks or the request's delegates were cleared; says
    // whether it ran.
    template <typename Fn>
    bool deliver(FileRequest& r, Fn&& fn) {
        std::lock_guard<std::recursive_mutex> coreLock(deliveryMutex);
        if (callbacksCleared) return false;
        std::lock_guard<std::recursive_mutex> reqLock(r.deliveryMutex_);
        if (r.delegatesCleared_) return false;
        fn();
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// One attempt of a request on the network thread: a transfer into the request's partial file.

struct Attempt {
    // Why the network thread stopped it early.
    enum class Stop {
        None,
        Cancelled,  // the request was cancelled
        Restart,    // the partial file was refused (416, mismatch): start afresh
        Failed,     // `failure` holds why (status, file error)
    };

    QueueCore& core;
    FileRequestRef req;
    std::unique_ptr<net::Transfer> transfer;
    std::unique_ptr<fs::PartialFile> file;     // the request's partial file, kept unless committed
    std::unique_ptr<BackgroundWriter> writer;  // writes `file` on the global pool
    std::string writeError;                    // why a write failed (set on the pool)
    bool receiving = false;     // the final reply was accepted; the body goes to the file
    bool holdsPartial = false;  // listed in gPartialsInUse
    bool counted = false;       // counted in gRunningTransfers

    std::string partialPath;
    std::int64_t resumeFrom = 0;
    std::string validatorSent;
    std::optional<std::int64_t> totalExpected;  // the whole size a ranged reply must name
    Stop stop = Stop::None;
    ErrorRef failure;
    int retriesLeft = 0;
    int restarts = 0;
    std::int64_t unreported = 0;  // written since the last progress report
    Clock::Duration lastActivity{};

    Attempt(QueueCore& c, FileRequestRef r, int retries, int restartCount)
        : core(c), req(std::move(r)), retriesLeft(retries), restarts(restartCount) {
        partialPath = req->temporaryFileDownloadPath();
    }
    ~Attempt() { release(); }

    // Stops the transfer and closes the partial file (which stays on disk).
    void release() {
        if (transfer && core.loop) core.loop->remove(*transfer);
        transfer.reset();
        writer.reset();  // every queued byte reaches the file first
        file.reset();    // closed; a resumable partial file stays on disk
        if (counted) gRunningTransfers.fetch_sub(1);
        counted = false;
        if (holdsPartial) {
            std::lock_guard<std::mutex> lock(gPartialsMutex);
            gPartialsInUse.erase(partialPath);
        }
        holdsPartial = false;
    }

    void discardPartial() {
        fs::removeFile(partialPath);
        fs::removeFile(resumeInfoPath(partialPath));
    }

    // Sets the transfer up and starts it; false with `failure` set when it cannot run.
    bool begin();
    bool onFinalHeaders(long status, const Headers& headers);
    bool onBody(const char* data, std::size_t size);
    // One progress report for what arrived since the last one: a report covers a turn of the
    // network loop or kReportEvery bytes.
    void reportProgress();
};

bool Attempt::begin() {
    FileRequest& r = *req;
    const std::string& url = r.startUrl_;
    if (!net::isAllowedUrl(url)) {
        failure = urlError(kURLErrorUnsupportedURL, "unsupported URL", url);
        return false;
    }
    if (partialPath.empty()) {
        failure = urlError(-1, "no file to download into", url);
        return false;
    }
    if (!holdsPartial) {
        std::lock_guard<std::mutex> lock(gPartialsMutex);
        if (!gPartialsInUse.insert(partialPath).second) {
            failure = urlError(-1, "the partial file is in use by another download: " + partialPath, url);
            return false;
        }
        holdsPartial = true;
    }
    transfer = std::make_unique<net::Transfer>(url);
    net::TransferLimits limits;
    limits.maxRedirects = kMaxRedirects;
    limits.receiveBufferBytes = kReceiveBufferSize;
    // A file transfer's connection is never lent to a later request: one that ended with a
    // reply cut short, a reply longer than it said, or an error would hand the next request
    // what is left on it. A connection per file costs nothing beside the file.
    limits.keepConnection = false;
    counted = true;
    const int running = gRunningTransfers.fetch_add(1) + 1;
    if (std::int64_t limit = gMaxBandwidth.load(); limit > 0) limits.maxBytesPerSecond = std::max<std::int64_t>(1, limit / running);
    transfer->setLimits(limits);

    // The partial file is the queue's own: whatever else stands at its place (a link, a FIFO,
    // a folder) goes, without being followed, and the download starts afresh.
    if (auto type = fs::removeUnlessRegularFile(partialPath); !type) {
        failure = fileError(type.error);
        return false;
    }
    // Resume only a partial file of this very address that the server can recognise again.
    if (r.allowResume_) {
        auto size = fs::fileSize(partialPath);
        if (!size || *size == 0) {
            // Nothing to resume: a resume file left beside no partial file (a crash after the
            // last request finished) goes now, not only once this one has its headers.
            fs::removeFile(resumeInfoPath(partialPath));
        } else {
            auto info = readResumeInfo(resumeInfoPath(partialPath));
            if (info && info->address == addressKey(url) && resumable(*info) &&
                (!info->total || static_cast<std::int64_t>(*size) < *info->total)) {
                resumeFrom = static_cast<std::int64_t>(*size);
                transfer->setResumeFrom(resumeFrom);
                totalExpected = info->total;
                if (!info->validator.empty() && !hasLineBreak(info->validator)) {
                    validatorSent = info->validator;
                    transfer->addRequestHeader("If-Range: " + validatorSent);
                }
            } else {
                discardPartial();
            }
        }
    }
    transfer->setHeadersHandler([this](long status, const Headers& headers) { return onFinalHeaders(status, headers); });
    transfer->setBodyHandler([this](const char* data, std::size_t size) { return onBody(data, size); });
    lastActivity = clock().now();
    const bool started = core.loop->add(*transfer, [this](const net::TransferOutcome& outcome) { core.attemptEnded(*this, outcome); });
    if (!started) {
        failure = urlError(transfer->outcome().urlError, transfer->outcome().message, url);
        return false;
    }
    return true;
}

bool Attempt::onFinalHeaders(long status, const Headers& headers) {
    FileRequest& r = *req;
    lastActivity = clock().now();
    r.status_.store(static_cast<int>(status));
    if (r.isCancelled()) {
        stop = Stop::Cancelled;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(r.mutex_);
        r.effectiveUrl_ = transfer->effectiveUrl();
    }

    const bool rangeSent = resumeFrom > 0;
    bool append = false;
    if (rangeSent && status == 416) {
        stop = Stop::Restart;  // the partial file does not fit the file any more
        return false;
    }
    if (rangeSent && status == 206) {
        const std::string* range = findHeader(headers, "Content-Range");
        auto start = range ? contentRangeStart(*range) : std::nullopt;
        std::string validator = validatorOf(headers);
        bool sameFile = !validator.empty() && !validatorSent.empty() ? validator == validatorSent : true;
        // Without a validator the whole size tells whether the file is still the one begun.
        if (validatorSent.empty()) sameFile = sameFile && range && totalExpected && contentRangeTotal(*range) == totalExpected;
        if (!start || *start != resumeFrom || !sameFile) {
            stop = Stop::Restart;
            return false;
        }
        append = true;
    }

    core.deliver(r, [&] {
        if (core.callbacks.requestDidReceiveResponseHeaders) core.callbacks.requestDidReceiveResponseHeaders(r, headers);
    });
    if (r.isCancelled()) {
        stop = Stop::Cancelled;
        return false;
    }
    if (status < 200 || status > 299) {
        Dictionary info{{kLocalizedDescriptionKey, Value("HTTP status " + std::to_string(status))},
                        {kErrorFailingURLStringKey, Value(r.url())}};
        failure = makeError(kHTTPStatusErrorDomain, status, std::move(info));
        stop = Stop::Failed;
        return false;
    }

    if (!append) {
        // A fresh body (also the server's full reply to a ranged request): replace the partial
        // file and remember what it belongs to, so a later request can resume it.
        fs::removeFile(resumeInfoPath(partialPath));
        std::string validator = validatorOf(headers);
        if (hasLineBreak(validator)) validator.clear();
        std::optional<std::int64_t> total;
        if (status == 200) {
            if (const std::string* len = findHeader(headers, "Content-Length")) total = parseCount(trimBlanks(*len));
        }
        if (r.allowResume_ && (!validator.empty() || total)) {
            auto st = fs::writeFileAtomic(resumeInfoPath(partialPath), addressKey(r.startUrl_) + "\n" + validator + "\n" +
                                                                          (total ? std::to_string(*total) : std::string()) + "\n");
            (void)st;  // without it the download works, it only cannot be resumed later
        }
        resumeFrom = 0;
        if (r.reportedBytes_.exchange(0) > 0) {
            core.deliver(r, [&] {
                if (r.progress_) r.progress_->requestDidRestartBody(r);
            });
        }
    }
    Result<fs::PartialFile> opened = fs::PartialFile::openResumable(partialPath, r.destination_, append);
    if (!opened) {
        failure = fileError(opened.error());
        stop = Stop::Failed;
        return false;
    }
    file = std::make_unique<fs::PartialFile>(std::move(*opened));
    writer = std::make_unique<BackgroundWriter>([this](const char* data, std::size_t size) {
        // A block short of full was handed over because the transfer waits or ends: all of it
        // goes to the file now.
        Status written = file->write(data, size);
        if (written && size < BackgroundWriter::kBlockBytes) written = file->flush();
        if (written) return 0;
        writeError = written.error;  // read once the writer has finished
        return file->errorCode() ? file->errorCode() : EIO;
    });
    receiving = true;

    if (const std::string* len = findHeader(headers, "Content-Length")) {
        if (auto size = parseCount(trimBlanks(*len))) {
            std::int64_t expected = *size;
            core.deliver(r, [&] {
                if (r.progress_) r.progress_->requestIncrementDownloadSizeBy(r, expected);
            });
        }
    }
    return !r.isCancelled();
}

bool Attempt::onBody(const char* data, std::size_t len) {
    FileRequest& r = *req;
    if (r.isCancelled()) {
        stop = Stop::Cancelled;
        return false;
    }
    if (!file) {
        if (stop == Stop::None) {
            failure = urlError(-1, "reply without headers", r.url());
            stop = Stop::Failed;
        }
        return false;
    }
    if (!writer->write(data, len)) {
        writer->finish();
        failure = fileError(writeError);
        stop = Stop::Failed;
        return false;
    }
    lastActivity = clock().now();
    unreported += static_cast<std::int64_t>(len);
    if (unreported >= kReportEvery) {
        reportProgress();
        if (r.isCancelled()) {
            stop = Stop::Cancelled;
            return false;
        }
    }
    return true;
}

void Attempt::reportProgress() {
    if (unreported == 0) return;
    std::int64_t bytes = unreported;
    unreported = 0;
    FileRequest& r = *req;
    r.reportedBytes_.fetch_add(bytes);
    core.deliver(r, [&] {
        if (r.progress_) r.progress_->requestDidReceiveBytes(r, bytes);
    });
}

// ---------------------------------------------------------------------------------------------
// The network thread.

void QueueCore::finishFailed(const FileRequestRef& r, ErrorRef error) {
    {
        std::lock_guard<std::mutex> lock(r->mutex_);
        r->error_ = std::move(error);
    }
    r->finished_.store(true);
    erase(r.get());
    bool told = deliver(*r, [&] {
        if (callbacks.requestDidFail) callbacks.requestDidFail(*r);
    });
    if (!told) return;
    bool cancelOthers;
    std::vector<FileRequestRef> others;
    {
        std::lock_guard<std::mutex> lock(mutex);
        cancelOthers = cancelAllOnFailure;
        if (cancelOthers) others = ops;
    }
    for (auto& o : others) o->cancel();
}

bool QueueCore::startAttempt(const FileRequestRef& r, int retriesLeft, int restarts) {
    auto attempt = std::make_unique<Attempt>(*this, r, retriesLeft, restarts);
    Attempt* a = attempt.get();
    active[r.get()] = std::move(attempt);  // ends the attempt before it, closing its partial file
    if (a->begin()) return true;
    ErrorRef e = a->failure;
    active.erase(r.get());
    finishFailed(r, e);
    return false;
}

void QueueCore::attemptEnded(Attempt& t, const net::TransferOutcome& outcome) {
    FileRequestRef r = t.req;
    const net::TransferOutcome ended = outcome;  // the transfer that holds `outcome` goes below
    // Everything received reaches the partial file before anything is decided about it.
    const int writeErrno = t.writer ? t.writer->finish() : 0;
    t.writer.reset();
    t.transfer.reset();  // out of the loop already

    if (t.stop == Attempt::Stop::Cancelled || r->isCancelled()) {
        active.erase(r.get());
        finishFailed(r, urlError(-999, "cancelled", r->url()));
        return;
    }
    if (t.stop == Attempt::Stop::Restart) {
        t.discardPartial();
        if (t.restarts + 1 <= kMaxRestarts) {
            startAttempt(r, t.retriesLeft, t.restarts + 1);
        } else {
            active.erase(r.get());
            finishFailed(r, urlError(-1, "the server refused the partial file again", r->url()));
        }
        return;
    }
    if (t.stop == Attempt::Stop::Failed) {
        ErrorRef e = t.failure;
        active.erase(r.get());
        finishFailed(r, e);
        return;
    }
    if (ended.curlCode != 0) {
        active.erase(r.get());
        finishFailed(r, urlError(ended.urlError, ended.message, r->url()));
        return;
    }
    if (!t.receiving) {
        active.erase(r.get());
        finishFailed(r, urlError(-1, "reply without a body", r->url()));
        return;
    }
    t.reportProgress();
    // The resume file goes first: a crash after it leaves at most a partial file without one,
    // which the next request for it refuses, never a resume file of a finished download.
    if (!writeErrno) fs::removeFile(resumeInfoPath(t.partialPath));
    const Status committed = writeErrno ? Status::failure(t.writeError) : t.file->commit();
    if (!committed) {
        active.erase(r.get());
        finishFailed(r, fileError(committed.error));
        return;
    }
    active.erase(r.get());
    r->finished_.store(true);
    erase(r.get());
    deliver(*r, [&] {
        if (callbacks.requestDidFinish) callbacks.requestDidFinish(*r);
    });
}

std::chrono::milliseconds QueueCore::turn() {
    auto cancelledError = [](const FileRequest& r) { return urlError(-999, "cancelled", r.url()); };
    std::vector<FileRequestRef> toStart, owedFailure;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) return std::chrono::milliseconds(1000);
        owedFailure.swap(cancelledWaiting);
        // Cancelled before they ran: they leave the queue and owe a failure event.
        for (auto it = ops.begin(); it != ops.end();) {
            if ((*it)->isCancelled() && !claimed.count(it->get())) {
                owedFailure.push_back(*it);
                it = ops.erase(it);
            } else {
                ++it;
            }
        }
        // The waiting requests, in order, while slots are free, unless an earlier request of this
        // queue still holds their partial file.
        if (!suspended) {
            for (auto& op : ops) {
                if (static_cast<int>(claimed.size()) >= std::max(1, maxConcurrent)) break;
                if (claimed.count(op.get()) || op->isCancelled()) continue;
                std::string partial = op->temporaryFileDownloadPath();
                if (!partial.empty() && claimedPartials.count(partial)) continue;
                claimed.insert(op.get());
                if (!partial.empty()) claimedPartials.insert(partial);
                toStart.push_back(op);
            }
        }
    }
    for (auto& r : owedFailure) finishFailed(r, cancelledError(*r));

    // Cancelled while running: closed before anything new starts, so that a new request for
    // the same partial file sees all of it.
    for (auto it = active.begin(); it != active.end();) {
        if (it->second->req->isCancelled()) {
            FileRequestRef r = it->second->req;
            it = active.erase(it);
            finishFailed(r, cancelledError(*r));
        } else {
            ++it;
        }
    }

    for (auto& r : toStart) {
        deliver(*r, [&] {
            if (callbacks.requestDidStart) callbacks.requestDidStart(*r);
        });
        if (r->isCancelled()) {
            finishFailed(r, cancelledError(*r));
            continue;
        }
        startAttempt(r, std::max(0, r->retries_), 0);
    }

    // Bytes of a transfer that has been waiting for the network a while go to the file; those
    // of a busy one wait for a full block.
    const Clock::Duration now = clock().now();
    long waitMs = 1000;
    for (auto& [key, t] : active) {
        t->reportProgress();
        if (!t->writer || !t->writer->holdsBytes()) continue;
        const auto idle = now - t->lastActivity;
        if (idle >= kFlushWhenIdle) {
            t->writer->flush();
        } else {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(kFlushWhenIdle - idle).count() + 1;
            waitMs = std::min<long>(waitMs, std::max<long>(1, remaining));
        }
    }

    // Time-outs: no byte for the request's time-out. Retried (resuming) while retries last.
    for (auto it = active.begin(); it != active.end();) {
        Attempt& t = *it->second;
        auto limit = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.001, t.req->timeout_)));
        auto idle = now - t.lastActivity;
        if (idle >= limit) {
            FileRequestRef r = t.req;
            ++it;  // the attempt is replaced or erased below
            if (t.retriesLeft > 0) {
                startAttempt(r, t.retriesLeft - 1, t.restarts);
            } else {
                active.erase(r.get());
                finishFailed(r, urlError(-1001, "The request timed out.", r->url()));
            }
            continue;
        }
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(limit - idle).count() + 1;
        waitMs = std::min<long>(waitMs, std::max<long>(1, remaining));
        ++it;
    }
    return std::chrono::milliseconds(waitMs);
}

// ---------------------------------------------------------------------------------------------
// Every queue of the process, so that their network threads can be stopped before the process
// tears down what they use (the partial-file set above, the global pool, the main queue).

namespace {

struct QueueRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<QueueCore>> cores;
};

// Never freed: it is still there for a thread that asks during the process's exit.
QueueRegistry& registry() {
    static QueueRegistry* r = new QueueRegistry;
    return *r;
}

// Stops the queue's network thread for good and waits for it: no event is delivered any more,
// the running transfers end and their partial files stay for a later request to continue.
void stopCore(QueueCore& core) {
    {
        std::lock_guard<std::recursive_mutex> d(core.deliveryMutex);  // waits for an event running now
        core.callbacksCleared = true;
    }
    std::unique_ptr<net::TransferLoop> loop;
    {
        std::lock_guard<std::mutex> lock(core.mutex);
        core.stopping = true;
        loop.swap(core.loop);
    }
    loop.reset();        // joins the network thread
    core.active.clear(); // the thread is gone: closes the partial files here
}

// Stops every queue during static destruction, before what was built ahead of the first queue.
struct QueueStopper {
    ~QueueStopper() { stopAllRequestQueues(); }
};

void registerCore(const std::shared_ptr<QueueCore>& core) {
    // The pool that writes the partial files must still run when the queues stop at exit: it
    // is made first, so that it is torn down after them.
    static const bool poolReady = (dispatchGlobal([] {}), true);
    (void)poolReady;
    static QueueStopper stopper;
    QueueRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.cores.erase(std::remove_if(r.cores.begin(), r.cores.end(), [](const std::weak_ptr<QueueCore>& w) { return w.expired(); }),
                  r.cores.end());
    r.cores.push_back(core);
}

}  // namespace

void stopAllRequestQueues() {
    std::vector<std::shared_ptr<QueueCore>> live;
    {
        QueueRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto& w : r.cores)
            if (auto core = w.lock()) live.push_back(std::move(core));
    }
    for (auto& core : live) stopCore(*core);
}

// ---------------------------------------------------------------------------------------------
// FileRequest

FileRequestRef FileRequest::create(std::string url) { return FileRequestRef(new FileRequest(std::move(url))); }

FileRequest::FileRequest(std::string url) : startUrl_(std::move(url)) {}
FileRequest::~FileRequest() = default;

void FileRequest::setAllowResumeForFileDownloads(bool on) { allowResume_ = on; }
void FileRequest::setTimeOutSeconds(double seconds) { timeout_ = seconds; }
void FileRequest::setNumberOfTimesToRetryOnTimeout(int count) { retries_ = count; }
void FileRequest::setDownloadDestinationPath(std::string path) { destination_ = std::move(path); }
void FileRequest::setTemporaryFileDownloadPath(std::string path) { partial_ = std::move(path); }
void FileRequest::setUserInfo(UserInfo info) { userInfo_ = std::move(info); }
void FileRequest::setTag(int tag) { tag_ = tag; }

void FileRequest::setDownloadProgressDelegate(DownloadProgressReceiver* receiver) {
    std::lock_guard<std::recursive_mutex> lock(deliveryMutex_);
    progress_ = receiver;
}

std::string FileRequest::temporaryFileDownloadPath() const {
    if (!partial_.empty()) return partial_;
    return destination_.empty() ? std::string() : destination_ + ".download";
}

std::string FileRequest::url() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return effectiveUrl_.empty() ? startUrl_ : effectiveUrl_;
}

std::string FileRequest::originalUrl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (!effectiveUrl_.empty() && effectiveUrl_ != startUrl_) ? startUrl_ : std::string();
}

bool FileRequest::hasDownloadProgressDelegate() const {
    std::lock_guard<std::recursive_mutex> lock(deliveryMutex_);
    return progress_ != nullptr;
}

ErrorRef FileRequest::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void FileRequest::cancel() {
    if (cancelled_.exchange(true)) return;
    leaveQueue();
}

void FileRequest::leaveQueue() {
    std::shared_ptr<QueueCore> core = queue_.lock();
    if (!core) return;
    {
        // A request that never ran leaves the queue at once; its failure event (if anyone
        // still listens) follows on the network thread.
        std::lock_guard<std::mutex> lock(core->mutex);
        bool running = core->loop && !core->suspended;
        auto it = std::find_if(core->ops.begin(), core->ops.end(), [this](const FileRequestRef& x) { return x.get() == this; });
        if (it != core->ops.end() && !running) {
            core->cancelledWaiting.push_back(*it);
            core->ops.erase(it);
        }
    }
    core->wake();
}

void FileRequest::clearDelegates() {
    std::lock_guard<std::recursive_mutex> lock(deliveryMutex_);
    delegatesCleared_ = true;
    progress_ = nullptr;
}

void FileRequest::clearDelegatesAndCancel() {
    clearDelegates();
    cancel();
}

// ---------------------------------------------------------------------------------------------
// RequestQueue

RequestQueue::RequestQueue() : core_(std::make_shared<QueueCore>()) {
    net::initCurlOnce();
    registerCore(core_);
}

RequestQueue::~RequestQueue() {
    std::vector<FileRequestRef> ops;
    {
        std::lock_guard<std::recursive_mutex> d(core_->deliveryMutex);
        core_->callbacksCleared = true;
        std::lock_guard<std::mutex> lock(core_->mutex);
        ops = core_->ops;
        core_->stopping = true;
    }
    for (auto& r : ops) r->clearDelegatesAndCancel();
    stopCore(*core_);  // joins the network thread, closes the partial files
}

void RequestQueue::setCallbacks(QueueCallbacks callbacks) {
    std::lock_guard<std::recursive_mutex> d(core_->deliveryMutex);
    core_->callbacks = std::move(callbacks);
}

void RequestQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->maxConcurrent = count;
    }
    core_->wake();
}

int RequestQueue::maxConcurrentOperationCount() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->maxConcurrent;
}

void RequestQueue::setShouldCancelAllRequestsOnFailure(bool on) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->cancelAllOnFailure = on;
}

void RequestQueue::addOperation(FileRequestRef request) {
    if (!request) return;
    request->queue_ = core_;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->ops.push_back(std::move(request));
    }
    core_->wake();
}

std::vector<FileRequestRef> RequestQueue::operations() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->ops;
}

bool RequestQueue::isSuspended() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->suspended;
}

void RequestQueue::go() {
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (!core_->suspended) return;
        core_->suspended = false;
        if (!core_->stopping) core_->startLoop();
    }
    core_->wake();
}

void RequestQueue::reset() {
    // Silence every request first, then cancel them all at once under the queue's lock: a lane
    // that frees its slot while the queue is being reset must find nothing left to start.
    std::vector<FileRequestRef> ops = operations();
    for (auto& r : ops) r->clearDelegates();
    std::vector<FileRequestRef> cancelled;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        for (auto& r : ops)
            if (!r->cancelled_.exchange(true)) cancelled.push_back(r);
    }
    for (auto& r : cancelled) r->leaveQueue();
    core_->wake();
}

// ---------------------------------------------------------------------------------------------

void setMaxBandwidthPerSecond(std::int64_t bytesPerSecond) { gMaxBandwidth.store(std::max<std::int64_t>(0, bytesPerSecond)); }
std::int64_t maxBandwidthPerSecond() { return gMaxBandwidth.load(); }
void setShouldUpdateNetworkActivityIndicator(bool on) { gActivityIndicator.store(on); }
bool shouldUpdateNetworkActivityIndicator() { return gActivityIndicator.load(); }

}  // namespace plat::http
