#pragma once
// One HTTP(S) transfer into a file with libcurl's easy interface, under the platform's
// network policy (https only unless plain http is allowed; certificate and host checks;
// redirects bounded and kept to allowed schemes). The body goes to path + ".part", which is
// renamed over path only when the transfer completed with a 2xx answer and the file was
// written and closed without error; otherwise the ".part" file is removed and whatever was
// at path stays as it was. A termination request of the process (plat::terminationRequested)
// refuses the transfer or aborts it at once. Runs on the calling thread (blocking); call
// plat::net::initCurlOnce() on the main thread before the first transfer.
#include <string>

namespace hotupdate {

// libcurl's progress numbers: bytes expected and received so far (0 until known).
// A non-zero answer aborts the transfer.
using ProgressFunction = int (*)(void* data, double dltotal, double dlnow, double ultotal, double ulnow);

struct DownloadOptions {
    long timeoutMs = 60000;         // the whole transfer
    long connectTimeoutMs = 60000;  // connecting
    long maxRedirects = 0;          // 0: a redirect answer is a failure
    ProgressFunction progress = nullptr;
    void* progressData = nullptr;
};

struct DownloadOutcome {
    bool ok = false;           // the file at path now holds the complete body
    bool reachedCurl = false;  // false when the address was refused or nothing could be set up
    int curlCode = 0;          // CURLcode of the transfer
    long responseCode = 0;     // the last HTTP status, 0 when no answer arrived
};

DownloadOutcome downloadToFile(const std::string& url, const std::string& path, const DownloadOptions& options);

// libcurl's write callback: appends the bytes to the FILE* in userdata; answers the count
// that fwrite reports (a short count makes libcurl fail the transfer).
std::size_t writeToFile(void* ptr, std::size_t size, std::size_t nmemb, void* userdata);

}  // namespace hotupdate
