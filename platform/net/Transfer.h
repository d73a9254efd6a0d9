#pragma once
// One HTTP transfer on libcurl, set up the same way for every caller: the network policy
// (NetPolicy.h), the time and size limits, redirects, progress, the final reply's status and
// headers, the body handed to a handler, and the outcome in the platform's URL error codes.
//
// A Transfer is driven either on the calling thread (perform(), blocking) or by a libcurl multi
// handle that the caller runs on a thread of its own (prepare(), add handle() to the multi,
// finish() with the code the multi reports). Every handler runs on the thread that drives the
// transfer; a handler answers false to stop it, after fail() when it has a reason of its own.
// One thread at a time; not copyable.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Value.h"

typedef void CURL;
namespace plat::fs {
class PartialFile;
}
struct curl_slist;

namespace plat::net {

// Response header lines of a reply, in arrival order, names as the server sent them.
using Headers = std::vector<std::pair<std::string, std::string>>;
// The value of the first header of that name (case-insensitive), or nullptr.
const std::string* findHeader(const Headers& headers, std::string_view name);
// Header text helpers: ASCII case-insensitive equality; the text without surrounding blanks
// and line ends.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string trimBlanks(std::string_view s);

// URL error codes beyond those libcurl's errors map to (urlErrorFromCurl).
inline constexpr int kURLErrorUnknown = -1;
inline constexpr int kURLErrorCancelled = -999;
inline constexpr int kURLErrorTimedOut = -1001;
inline constexpr int kURLErrorUnsupportedURL = -1002;          // refused by the network policy
inline constexpr int kURLErrorDataLengthExceedsMaximum = -1103;  // body over the limit
inline constexpr int kURLErrorCannotWriteToFile = -3003;        // the body could not be written

struct TransferLimits {
    long maxRedirects = 5;                  // 0: a redirect answer is the final reply
    std::chrono::milliseconds total{0};     // the whole transfer; 0: no limit
    std::chrono::milliseconds connect{0};   // connecting; 0: libcurl's default
    std::int64_t maxBodyBytes = 0;          // 0: no limit; a longer body fails with -1103
    std::int64_t maxBytesPerSecond = 0;     // receive speed; 0: no limit
    long receiveBufferBytes = 0;            // libcurl's buffer per write call; 0: its default
    bool keepConnection = true;             // false: the connection closes when the transfer ends
};

// How a transfer ended.
struct TransferOutcome {
    bool attempted = false;  // libcurl ran it (false: refused address or no handle)
    int curlCode = 0;        // CURLcode of the transfer
    long status = 0;         // final HTTP status; 0 when no reply arrived
    int urlError = 0;        // 0, or the platform's URL error code (or a handler's, via fail())
    std::string message;     // one line saying why; empty on success

    // libcurl completed and no handler stopped it; the status is the caller's to judge.
    bool completed() const { return attempted && urlError == 0; }
    // Completed with a 2xx reply.
    bool succeeded() const { return completed() && status >= 200 && status < 300; }
};

class Transfer {
public:
    // Where the transfer stands.
    enum class Phase {
        Idle,        // not started
        Connecting,  // started; no final reply head yet
        Receiving,   // the final reply head was accepted; its body goes to the body handler
        Ended,       // the outcome is known
    };
    // The final reply's status and headers (not those of redirects or 1xx replies).
    using HeadersHandler = std::function<bool(long status, const Headers& headers)>;
    // Bytes of the final reply's body, in order.
    using BodyHandler = std::function<bool(const char* data, std::size_t size)>;
    // Body bytes received and expected (0 until known), at least about once a second.
    using ProgressHandler = std::function<bool(std::int64_t received, std::int64_t expected)>;

    explicit Transfer(std::string url);
    ~Transfer();  // frees the handle; take it out of a multi handle first
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Settings; before prepare().
    void setPostBody(Data body);
    void setCustomMethod(std::string method);  // other than GET and POST
    void addRequestHeader(const std::string& line);  // "Name: value"
    void setResumeFrom(std::int64_t offset);          // asks for the body from this byte on
    void setLimits(const TransferLimits& limits);
    void setHeadersHandler(HeadersHandler handler);
    void setBodyHandler(BodyHandler handler);
    void setProgressHandler(ProgressHandler handler);
    // The body goes into `file` (kept alive by the caller until the transfer ended); a failed
    // write stops the transfer with -3003 and the file's reason. The caller commits or discards.
    void writeBodyTo(fs::PartialFile& file);

    // From inside a handler that then answers false: the transfer ends with this reason
    // instead of libcurl's.
    void fail(int urlError, std::string message);

    // Creates and sets up the handle. False, with the outcome set, when the address is refused
    // (-1002) or no handle can be made.
    bool prepare();
    CURL* handle() const { return handle_; }
    // Blocking: prepare() when needed, run the transfer on this thread, finish().
    const TransferOutcome& perform();
    // The transfer ended with `curlCode` (from curl_easy_perform or the multi's message).
    const TransferOutcome& finish(int curlCode);

    Phase phase() const { return phase_; }
    const TransferOutcome& outcome() const { return outcome_; }
    const std::string& url() const { return url_; }
    // The address after redirects, once a reply came; the start address before.
    std::string effectiveUrl() const;
    long status() const;                              // the last reply's status so far
    const Headers& headers() const { return headers_; }  // of the final reply, once accepted
    std::int64_t bodyBytes() const { return bodyBytes_; }  // received so far

private:
    static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, std::int64_t dltotal, std::int64_t dlnow, std::int64_t ultotal, std::int64_t ulnow);
    bool acceptFinalHead();
    void refuse(int urlError, std::string message);

    std::string url_;
    CURL* handle_ = nullptr;
    curl_slist* requestHeaders_ = nullptr;
    Data postBody_;
    bool post_ = false;
    std::string customMethod_;
    std::int64_t resumeFrom_ = 0;
    TransferLimits limits_;
    HeadersHandler headersHandler_;
    BodyHandler bodyHandler_;
    ProgressHandler progressHandler_;
    Phase phase_ = Phase::Idle;
    Headers headers_;
    std::int64_t bodyBytes_ = 0;
    bool failed_ = false;  // fail() was called
    TransferOutcome outcome_;
    std::unique_ptr<char[]> errorBuffer_;
};

}  // namespace plat::net
