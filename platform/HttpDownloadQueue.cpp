#include "platform/HttpDownloadQueue.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/NetPolicy.h"

namespace plat::http {

namespace {

std::atomic<std::int64_t> gMaxBandwidth{0};
std::atomic<bool> gActivityIndicator{true};
std::atomic<int> gRunningTransfers{0};

// Partial files being written by a transfer, across every queue of the process.
std::mutex gPartialsMutex;
std::set<std::string> gPartialsInUse;

constexpr long kReceiveBufferSize = 256 * 1024;
// A fast network hands over far more per loop turn than a progress display needs; report at
// least every this many bytes.
constexpr std::int64_t kReportEvery = 512 * 1024;
constexpr long kMaxRedirects = 5;
constexpr int kMaxRestarts = 2;  // 416 or a mismatched partial file: start afresh at most twice

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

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
    if (v.size() < 6 || !equalsNoCase(v.substr(0, 6), "bytes ")) return std::nullopt;
    v.remove_prefix(6);
    std::size_t dash = v.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return parseCount(trim(v.substr(0, dash)));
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
    std::string address;  // addressKey of the address the partial file came from
    std::string validator;
};

// What the resume file keeps of an address: its SHA-256, so that an address carrying a token
// is not stored in clear.
std::string addressKey(const std::string& url) { return "sha256:" + crypto::toHex(crypto::sha256(url)); }

std::optional<ResumeInfo> readResumeInfo(const std::string& path) {
    auto data = fs::readFile(path);
    if (!data) return std::nullopt;
    std::string text(data->begin(), data->end());
    std::size_t nl = text.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::size_t nl2 = text.find('\n', nl + 1);
    if (nl2 == std::string::npos) return std::nullopt;
    return ResumeInfo{text.substr(0, nl), text.substr(nl + 1, nl2 - nl - 1)};
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

ErrorRef urlError(int code, const std::string& description, const std::string& url) {
    Dictionary info{{kLocalizedDescriptionKey, Value(description)}};
    if (!url.empty()) info[kErrorFailingURLStringKey] = Value(url);
    return makeError(kURLErrorDomain, code, std::move(info));
}

ErrorRef posixError(int err, const std::string& what, const std::string& path) {
    return makeError(kPOSIXErrorDomain, err,
                     Dictionary{{kLocalizedDescriptionKey, Value(what + " '" + path + "': " + std::strerror(err))}});
}

}  // namespace

const std::string* findHeader(const Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (equalsNoCase(k, name)) return &v;
    return nullptr;
}

std::string resumeInfoPath(const std::string& partialPath) { return partialPath + ".resume"; }

// ---------------------------------------------------------------------------------------------
// Queue state shared by the queue object, its requests and its network threads.

// One network thread with its own curl multi handle; it runs one transfer at a time, so the
// queue runs as many at once as it has lanes (maxConcurrentOperationCount).
struct Lane {
    CURLM* multi = curl_multi_init();
    std::thread thread;
    ~Lane() {
        if (multi) curl_multi_cleanup(multi);
    }
};

struct QueueCore {
    mutable std::mutex mutex;  // guards everything down to `lanes`
    std::vector<FileRequestRef> ops;              // queued and running, in order of adding
    std::vector<FileRequestRef> cancelledWaiting;  // cancelled before they ran: owe a failure event
    std::set<const FileRequest*> claimed;         // taken by a lane
    std::set<std::string> claimedPartials;        // their partial files
    int maxConcurrent = 4;
    bool suspended = true;
    bool cancelAllOnFailure = true;
    bool stopping = false;
    std::vector<std::unique_ptr<Lane>> lanes;

    // Held while any event runs; `callbacksCleared` makes every later event a no-op.
    std::recursive_mutex deliveryMutex;
    bool callbacksCleared = false;
    QueueCallbacks callbacks;

    // Wakes every lane. Never call it holding `mutex`.
    void wake() {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& lane : lanes) curl_multi_wakeup(lane->multi);
    }
    // Adds lanes up to the concurrency limit. Holding `mutex`.
    void growLanes() {
        while (static_cast<int>(lanes.size()) < std::max(1, maxConcurrent)) {
            lanes.push_back(std::make_unique<Lane>());
            Lane* lane = lanes.back().get();
            lane->thread = std::thread([this, lane] { run(*lane); });
        }
    }
    // The request leaves the queue (and frees its lane slot and partial file).
    void erase(const FileRequest* r) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ops.erase(std::remove_if(ops.begin(), ops.end(), [r](const FileRequestRef& x) { return x.get() == r; }),
                      ops.end());
            if (claimed.erase(r)) claimedPartials.erase(r->temporaryFileDownloadPath());
        }
        wake();  // a request waiting for this partial file or slot may start now
    }
    void run(Lane& lane);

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
// One request's life on the network thread.

struct Transfer {
    // Where the transfer stands.
    enum class Phase {
        Connecting,   // sent, no final reply headers yet
        Receiving,    // final headers accepted, body goes to the partial file
    };
    // Why the network thread stopped it early.
    enum class Stop {
        None,
        Cancelled,  // the request was cancelled
        Restart,    // the partial file was refused (416, mismatch): start afresh
        Failed,     // `failure` holds why (status, file error)
        TimedOut,   // no byte for the request's time-out
    };

    QueueCore& core;
    CURLM* multi;
    FileRequestRef req;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    FILE* file = nullptr;
    bool inMulti = false;
    bool holdsPartial = false;  // listed in gPartialsInUse
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::string partialPath;
    std::int64_t resumeFrom = 0;
    bool rangeSent = false;
    std::string validatorSent;
    Headers headers;
    Phase phase = Phase::Connecting;
    Stop stop = Stop::None;
    ErrorRef failure;
    int retriesLeft = 0;
    int restarts = 0;
    std::int64_t unreported = 0;  // written since the last progress report
    Clock::Duration lastActivity{};
    bool counted = false;

    Transfer(QueueCore& c, CURLM* m, FileRequestRef r) : core(c), multi(m), req(std::move(r)) {
        retriesLeft = std::max(0, req->retries_);
        partialPath = req->temporaryFileDownloadPath();
    }
    ~Transfer() { release(); }

    // Drops the handle and closes the partial file (which stays on disk).
    void release() {
        if (easy) {
            if (inMulti) curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        easy = nullptr;
        inMulti = false;
        if (headerList) curl_slist_free_all(headerList);
        headerList = nullptr;
        if (file) std::fclose(file);
        file = nullptr;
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

    // Sets up the handle and adds it to the multi; false with `failure` set when it cannot run.
    bool begin();
    bool onFinalHeaders();
    static size_t headerCallback(char* data, size_t size, size_t n, void* self);
    static size_t writeCallback(char* data, size_t size, size_t n, void* self);
    // One progress report for what arrived since the last one: the network hands over 16 KiB
    // at a time, a report covers a turn of the network loop or kReportEvery bytes.
    void reportProgress();
};

bool Transfer::begin() {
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
    easy = curl_easy_init();
    if (!easy) {
        failure = urlError(-1, "cannot create a transfer", url);
        return false;
    }
    net::applyCurlPolicy(easy, kMaxRedirects);
    // Only web addresses, also after redirects: a server must not make us read local files.
    const char* protocols = net::plainHttpAllowed() ? "http,https" : "https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    errorBuffer[0] = '\0';

    counted = true;
    int running = gRunningTransfers.fetch_add(1) + 1;
    if (std::int64_t limit = gMaxBandwidth.load(); limit > 0) {
        curl_off_t share = std::max<curl_off_t>(1, limit / std::max(1, running));
        curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, share);
    }

    // Resume only a partial file of this very address whose validator we know.
    resumeFrom = 0;
    rangeSent = false;
    validatorSent.clear();
    if (r.allowResume_) {
        auto size = fs::fileSize(partialPath);
        if (size && *size > 0) {
            auto info = readResumeInfo(resumeInfoPath(partialPath));
            if (info && info->address == addressKey(url) && !info->validator.empty() &&
                !hasLineBreak(info->validator)) {
                resumeFrom = static_cast<std::int64_t>(*size);
                rangeSent = true;
                validatorSent = info->validator;
                std::string range = std::to_string(resumeFrom) + "-";
                curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
                headerList = curl_slist_append(headerList, ("If-Range: " + validatorSent).c_str());
                curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
            } else {
                discardPartial();
            }
        }
    }
    headers.clear();
    phase = Phase::Connecting;
    stop = Stop::None;
    lastActivity = clock().now();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        failure = urlError(-1, "cannot start the transfer", url);
        return false;
    }
    inMulti = true;
    return true;
}

bool Transfer::onFinalHeaders() {
    FileRequest& r = *req;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    r.status_.store(static_cast<int>(status));
    if (r.isCancelled()) {
        stop = Stop::Cancelled;
        return false;
    }
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) {
        std::lock_guard<std::mutex> lock(r.mutex_);
        r.effectiveUrl_ = effective;
    }

    bool append = false;
    if (rangeSent && status == 416) {
        stop = Stop::Restart;  // the partial file does not fit the file any more
        return false;
    }
    if (rangeSent && status == 206) {
        const std::string* range = findHeader(headers, "Content-Range");
        auto start = range ? contentRangeStart(*range) : std::nullopt;
        std::string validator = validatorOf(headers);
        bool sameFile = !validator.empty() ? validator == validatorSent : true;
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
        if (r.allowResume_ && !validator.empty() && !hasLineBreak(validator)) {
            auto st = fs::writeFileAtomic(resumeInfoPath(partialPath), addressKey(r.startUrl_) + "\n" + validator + "\n");
            (void)st;  // without it the download works, it only cannot be resumed later
        }
        resumeFrom = 0;
        if (r.reportedBytes_.exchange(0) > 0) {
            core.deliver(r, [&] {
                if (r.progress_) r.progress_->requestDidRestartBody(r);
            });
        }
    }
    file = std::fopen(partialPath.c_str(), append ? "ab" : "wb");
    if (!file) {
        failure = posixError(errno, "cannot write", partialPath);
        stop = Stop::Failed;
        return false;
    }
    std::setvbuf(file, nullptr, _IOFBF, kReceiveBufferSize);
    phase = Phase::Receiving;

    if (const std::string* len = findHeader(headers, "Content-Length")) {
        if (auto size = parseCount(trim(*len))) {
            std::int64_t expected = *size;
            core.deliver(r, [&] {
                if (r.progress_) r.progress_->requestIncrementDownloadSizeBy(r, expected);
            });
        }
    }
    return !r.isCancelled();
}

size_t Transfer::headerCallback(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    std::string_view line(data, len);
    t->lastActivity = clock().now();
    if (t->req->isCancelled()) {
        t->stop = Stop::Cancelled;
        return 0;
    }
    if (line.rfind("HTTP/", 0) == 0) {  // a new reply (after a redirect or a 1xx)
        t->headers.clear();
        return len;
    }
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return len;  // 1xx: the real reply follows
        if (status >= 300 && status < 400 && findHeader(t->headers, "Location")) return len;  // followed
        return t->onFinalHeaders() ? len : 0;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos)
        t->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return len;
}

size_t Transfer::writeCallback(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    FileRequest& r = *t->req;
    if (r.isCancelled()) {
        t->stop = Stop::Cancelled;
        return 0;
    }
    if (t->phase != Phase::Receiving || !t->file) {
        // A body without final headers (a redirect's or an error page's) is never written.
        if (t->stop == Stop::None) {
            t->failure = urlError(-1, "reply without headers", r.url());
            t->stop = Stop::Failed;
        }
        return 0;
    }
    if (std::fwrite(data, 1, len, t->file) != len) {
        t->failure = posixError(errno ? errno : EIO, "cannot write", t->partialPath);
        t->stop = Stop::Failed;
        return 0;
    }
    t->lastActivity = clock().now();
    t->unreported += static_cast<std::int64_t>(len);
    if (t->unreported >= kReportEvery) {
        t->reportProgress();
        if (r.isCancelled()) {
            t->stop = Stop::Cancelled;
            return 0;
        }
    }
    return len;
}

void Transfer::reportProgress() {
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
// A network thread.

void QueueCore::run(Lane& lane) {
    CURLM* multi = lane.multi;
    std::map<FileRequest*, std::unique_ptr<Transfer>> active;

    auto finishFailed = [&](FileRequestRef r, ErrorRef error) {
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
    };
    auto cancelledError = [](const FileRequest& r) { return urlError(-999, "cancelled", r.url()); };

    for (;;) {
        std::vector<FileRequestRef> toStart, owedFailure;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) break;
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
            // The first waiting request, unless this lane is busy, the limit is reached or its
            // partial file is still held by an earlier request of this queue.
            if (!suspended && active.empty() && static_cast<int>(claimed.size()) < std::max(1, maxConcurrent)) {
                for (auto& op : ops) {
                    if (claimed.count(op.get()) || op->isCancelled()) continue;
                    std::string partial = op->temporaryFileDownloadPath();
                    if (!partial.empty() && claimedPartials.count(partial)) continue;
                    claimed.insert(op.get());
                    if (!partial.empty()) claimedPartials.insert(partial);
                    toStart.push_back(op);
                    break;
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
            auto t = std::make_unique<Transfer>(*this, multi, r);
            Transfer* tp = t.get();
            active[r.get()] = std::move(t);
            deliver(*r, [&] {
                if (callbacks.requestDidStart) callbacks.requestDidStart(*r);
            });
            if (r->isCancelled()) continue;  // handled with the other cancelled ones below
            if (!tp->begin()) {
                ErrorRef e = tp->failure;
                active.erase(r.get());
                finishFailed(r, e);
            }
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        for (auto& [key, t] : active) t->reportProgress();

        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            if (!t) continue;
            CURLcode code = msg->data.result;
            FileRequestRef r = t->req;
            Transfer::Stop stop = t->stop;
            // Close the partial file before deciding anything about it.
            bool closeFailed = false;
            int closeErrno = 0;
            if (t->file) {
                if (std::fclose(t->file) != 0) {
                    closeFailed = true;
                    closeErrno = errno;
                }
                t->file = nullptr;
            }
            curl_multi_remove_handle(multi, t->easy);
            t->inMulti = false;

            if (stop == Transfer::Stop::Cancelled || r->isCancelled()) {
                active.erase(r.get());
                finishFailed(r, cancelledError(*r));
                continue;
            }
            if (stop == Transfer::Stop::Restart) {
                t->discardPartial();
                if (++t->restarts <= kMaxRestarts) {
                    int restarts = t->restarts, retries = t->retriesLeft;
                    auto fresh = std::make_unique<Transfer>(*this, multi, r);
                    fresh->restarts = restarts;
                    fresh->retriesLeft = retries;
                    Transfer* fp = fresh.get();
                    active[r.get()] = std::move(fresh);  // destroys the old transfer
                    if (!fp->begin()) {
                        ErrorRef e = fp->failure;
                        active.erase(r.get());
                        finishFailed(r, e);
                    }
                } else {
                    active.erase(r.get());
                    finishFailed(r, urlError(-1, "the server refused the partial file again", r->url()));
                }
                continue;
            }
            if (stop == Transfer::Stop::Failed) {
                ErrorRef e = t->failure;
                active.erase(r.get());
                finishFailed(r, e);
                continue;
            }
            if (code != CURLE_OK) {
                std::string why = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
                active.erase(r.get());
                finishFailed(r, urlError(net::urlErrorFromCurl(code), why, r->url()));
                continue;
            }
            if (t->phase != Transfer::Phase::Receiving) {
                active.erase(r.get());
                finishFailed(r, urlError(-1, "reply without a body", r->url()));
                continue;
            }
            if (closeFailed) {
                std::string path = t->partialPath;
                active.erase(r.get());
                finishFailed(r, posixError(closeErrno, "cannot write", path));
                continue;
            }
            auto moved = fs::move(t->partialPath, r->destination_);
            if (!moved) {
                active.erase(r.get());
                finishFailed(r, makeError(kPOSIXErrorDomain, EIO, Dictionary{{kLocalizedDescriptionKey, Value(moved.error)}}));
                continue;
            }
            fs::removeFile(resumeInfoPath(t->partialPath));
            active.erase(r.get());
            r->finished_.store(true);
            erase(r.get());
            deliver(*r, [&] {
                if (callbacks.requestDidFinish) callbacks.requestDidFinish(*r);
            });
        }

        // Time-outs: no byte for the request's time-out. Retried (resuming) while retries last.
        Clock::Duration now = clock().now();
        long waitMs = 1000;
        for (auto it = active.begin(); it != active.end();) {
            Transfer& t = *it->second;
            auto limit = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.001, t.req->timeout_)));
            auto idle = now - t.lastActivity;
            if (t.inMulti && idle >= limit) {
                FileRequestRef r = t.req;
                if (t.retriesLeft > 0) {
                    int retries = t.retriesLeft - 1, restarts = t.restarts;
                    auto fresh = std::make_unique<Transfer>(*this, multi, r);
                    fresh->retriesLeft = retries;
                    fresh->restarts = restarts;
                    Transfer* fp = fresh.get();
                    it->second = std::move(fresh);  // closes the partial file, drops the handle
                    if (!fp->begin()) {
                        ErrorRef e = fp->failure;
                        it = active.erase(it);
                        finishFailed(r, e);
                        continue;
                    }
                } else {
                    it = active.erase(it);
                    finishFailed(r, urlError(-1001, "The request timed out.", r->url()));
                    continue;
                }
            } else if (t.inMulti) {
                auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(limit - idle).count() + 1;
                waitMs = std::min<long>(waitMs, std::max<long>(1, remaining));
            }
            ++it;
        }

        curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
    active.clear();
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
        bool running = !core->lanes.empty() && !core->suspended;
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

RequestQueue::RequestQueue() : core_(std::make_shared<QueueCore>()) { net::initCurlOnce(); }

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
    core_->wake();
    std::vector<std::unique_ptr<Lane>> lanes;
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        lanes.swap(core_->lanes);
    }
    for (auto& lane : lanes) lane->thread.join();
}

void RequestQueue::setCallbacks(QueueCallbacks callbacks) {
    std::lock_guard<std::recursive_mutex> d(core_->deliveryMutex);
    core_->callbacks = std::move(callbacks);
}

void RequestQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->maxConcurrent = count;
        if (!core_->suspended && !core_->stopping) core_->growLanes();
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
        core_->growLanes();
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
