/*
 * Runs one HTTP exchange on a libcurl easy handle and turns its end into an outcome. Settings are
 * stored first, and prepare() copies them into the handle. While libcurl runs, its static
 * callbacks get the object back through their user pointer. The header callback gathers lines
 * until the final reply's blank line and then moves the phase to Receiving, without which the body
 * callback refuses data. A callback stops the transfer by its return value, and finish() combines
 * the reason stored by fail() with libcurl's code.
 */
#include "platform/net/Transfer.h"

#include <curl/curl.h>

#include "platform/net/NetPolicy.h"
#include "platform/files/PartialFile.h"

namespace plat::net {
namespace {

// ASCII letters only and independent of the locale, so bytes above 127 compare exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Line ends are cut at the back but not at the front: " text/html\r\n" gives "text/html". Text
// made of blanks alone gives an empty string.
std::string trimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

// The result points into `headers`, so it is good only until that list changes.
const std::string* findHeader(const Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (equalsIgnoringCase(k, name)) return &v;
    return nullptr;
}

Transfer::Transfer(std::string url) : url_(std::move(url)) {}

Transfer::~Transfer() {
    // The handle goes first: libcurl keeps a pointer to the header list, not a copy, so the list
    // has to outlive it.
    if (handle_) curl_easy_cleanup(handle_);
    if (requestHeaders_) curl_slist_free_all(requestHeaders_);
}

void Transfer::setPostBody(Data body) {
    postBody_ = std::move(body);
    post_ = true;
}

void Transfer::setCustomMethod(std::string method) { customMethod_ = std::move(method); }
void Transfer::addRequestHeader(const std::string& line) { requestHeaders_ = curl_slist_append(requestHeaders_, line.c_str()); }
void Transfer::setResumeFrom(std::int64_t offset) { resumeFrom_ = offset; }
void Transfer::setLimits(const TransferLimits& limits) { limits_ = limits; }
void Transfer::setHeadersHandler(HeadersHandler handler) { headersHandler_ = std::move(handler); }
void Transfer::setBodyHandler(BodyHandler handler) { bodyHandler_ = std::move(handler); }
void Transfer::setProgressHandler(ProgressHandler handler) { progressHandler_ = std::move(handler); }

void Transfer::writeBodyTo(fs::PartialFile& file) {
    // The lambda holds `this` and a reference to the file. It calls fail() before answering false,
    // so the file's own error is already stored when onBody adds its general one.
    bodyHandler_ = [this, &file](const char* data, std::size_t size) {
        const Status written = file.write(data, size);
        if (!written) fail(kURLErrorCannotWriteToFile, written.error);
        return written.ok;
    };
}

void Transfer::fail(int urlError, std::string message) {
    if (failed_) return;  // the first reason stands
    failed_ = true;
    outcome_.urlError = urlError;
    outcome_.message = std::move(message);
}

// Ends a transfer that never got to libcurl: `attempted` stays false, and the Ended phase makes a
// later perform() return this outcome without trying again.
void Transfer::refuse(int urlError, std::string message) {
    outcome_ = TransferOutcome{};
    outcome_.urlError = urlError;
    outcome_.message = std::move(message);
    phase_ = Phase::Ended;
}

// Once a handle exists, a further call changes nothing, so settings made after the first success
// do not reach libcurl.
bool Transfer::prepare() {
    if (handle_) return true;
    initCurlOnce();
    if (!isAllowedUrl(url_)) {
        refuse(kURLErrorUnsupportedURL, "unsupported URL");
        return false;
    }
    handle_ = curl_easy_init();
    if (!handle_) {
        refuse(kURLErrorUnknown, "cannot create a transfer");
        return false;
    }
    // libcurl writes into this buffer for as long as the handle lives, so it is a member. The
    // empty first character lets finish() see that no text was written.
    errorBuffer_ = std::make_unique<char[]>(CURL_ERROR_SIZE);
    errorBuffer_[0] = '\0';
    CURL* h = handle_;
    applyCurlPolicy(h, limits_.maxRedirects);
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    if (limits_.total.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
    if (limits_.connect.count() > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    if (limits_.maxBytesPerSecond > 0)
        curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(limits_.maxBytesPerSecond));
    if (limits_.receiveBufferBytes > 0) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, limits_.receiveBufferBytes);
    if (!limits_.keepConnection) curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    if (progressHandler_) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    }
    if (resumeFrom_ > 0) {
        // An offset of 1000 asks for "1000-", from byte 1000 to the end. A server may ignore the
        // range and send the whole body with status 200 instead of 206, so the headers handler has
        // to check the status before appending.
        const std::string range = std::to_string(resumeFrom_) + "-";
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());  // libcurl copies it
    }
    if (post_) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes. libcurl does not copy the data, so
        // postBody_ must stay unchanged until the transfer ends. An empty body passes "" because a
        // null pointer would make libcurl ask its read callback for data.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody_.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, postBody_.empty() ? "" : reinterpret_cast<const char*>(postBody_.data()));
        // No "Expect: 100-continue" round trip for larger bodies.
        requestHeaders_ = curl_slist_append(requestHeaders_, "Expect:");
    }
    if (!customMethod_.empty()) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, customMethod_.c_str());
    if (requestHeaders_) curl_easy_setopt(h, CURLOPT_HTTPHEADER, requestHeaders_);
    phase_ = Phase::Connecting;
    return true;
}

const TransferOutcome& Transfer::perform() {
    if (phase_ == Phase::Ended) return outcome_;
    if (!prepare()) return outcome_;
    return finish(curl_easy_perform(handle_));
}

const TransferOutcome& Transfer::finish(int curlCode) {
    outcome_.attempted = true;
    outcome_.curlCode = curlCode;
    outcome_.status = status();
    // A reason from fail() wins over libcurl's code. For a body over the limit libcurl reports
    // just a write error: curlCode keeps that, while urlError stays -1103.
    if (!failed_ && curlCode != CURLE_OK) {
        outcome_.urlError = urlErrorFromCurl(curlCode);
        outcome_.message = errorBuffer_ && errorBuffer_[0] ? std::string(errorBuffer_.get())
                                                           : std::string(curl_easy_strerror(static_cast<CURLcode>(curlCode)));
        if (curlCode == CURLE_PEER_FAILED_VERIFICATION) reportUntrustedCertificate(effectiveUrl());
    }
    phase_ = Phase::Ended;
    return outcome_;
}

std::string Transfer::effectiveUrl() const {
    char* effective = nullptr;
    if (handle_ && curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) return effective;
    return url_;
}

long Transfer::status() const {
    long code = 0;
    if (handle_) curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// The phase changes before the handler runs, so the handler already sees Receiving. If it answers
// false, onHeaderLine returns 0 and libcurl aborts.
bool Transfer::acceptFinalHead() {
    phase_ = Phase::Receiving;
    return !headersHandler_ || headersHandler_(status(), headers_);
}

// libcurl hands over one complete header line per call; returning anything but its length aborts
// the transfer.
std::size_t Transfer::onHeaderLine(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::size_t len = size * count;
    const std::string_view line(data, len);
    if (line.rfind("HTTP/", 0) == 0) {  // a new reply (after a redirect or a 1xx)
        t->headers_.clear();
        return len;
    }
    if (line == "\r\n" || line == "\n") {
        const long status = t->status();
        if (status < 200) return len;  // 1xx: the real reply follows
        // With maxRedirects at 5, a 302 with a Location is passed over and its headers are dropped
        // when the next status line comes. With maxRedirects at 0, or for a 304 without Location,
        // the reply is final and goes to the handler.
        if (status >= 300 && status < 400 && t->limits_.maxRedirects > 0 && findHeader(t->headers_, "Location"))
            return len;  // followed
        return t->acceptFinalHead() ? len : 0;
    }
    // Splitting at the first colon keeps later ones in the value, as in a Location holding a full
    // URL. Lines without a colon are skipped.
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) t->headers_.emplace_back(trimBlanks(line.substr(0, colon)), trimBlanks(line.substr(colon + 1)));
    return len;
}

std::size_t Transfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::size_t len = size * count;
    if (t->phase_ != Phase::Receiving) {
        // A body without a final reply head (no HTTP reply at all) is never handed on.
        t->fail(kURLErrorUnknown, "reply without headers");
        return 0;
    }
    // Checked before the handler sees the block: with a limit of 100 and 90 bytes received, a
    // block of 10 passes, while one of 16 stops the transfer and none of it is handed on.
    if (t->limits_.maxBodyBytes > 0 && t->bodyBytes_ + static_cast<std::int64_t>(len) > t->limits_.maxBodyBytes) {
        t->fail(kURLErrorDataLengthExceedsMaximum, "response body too large");
        return 0;
    }
    if (t->bodyHandler_ && !t->bodyHandler_(data, len)) {
        // Takes effect only when the handler gave no reason of its own through fail().
        t->fail(kURLErrorUnknown, "the body could not be kept");
        return 0;
    }
    t->bodyBytes_ += static_cast<std::int64_t>(len);
    return len;
}

// prepare() installs this only when a progress handler is set, hence no check for an empty one.
// libcurl gives the expected total first, the handler takes the received count first; a nonzero
// return aborts.
int Transfer::onProgress(void* self, std::int64_t dltotal, std::int64_t dlnow, std::int64_t ultotal, std::int64_t ulnow) {
    (void)ultotal;
    (void)ulnow;
    auto* t = static_cast<Transfer*>(self);
    if (t->progressHandler_(dlnow, dltotal)) return 0;
    t->fail(kURLErrorCancelled, "cancelled");
    return 1;
}

}  // namespace plat::net
