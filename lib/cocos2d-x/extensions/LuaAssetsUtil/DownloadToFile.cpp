#include "DownloadToFile.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/NetPolicy.h"
#include "platform/Termination.h"

namespace hotupdate {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct ProgressTarget {
    ProgressFunction function;
    void* data;
};

// Also where a termination request ends the transfer (libcurl calls it at least once a
// second, waiting or not).
int onTransferInfo(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    if (plat::terminationRequested()) return 1;
    auto* target = static_cast<ProgressTarget*>(clientp);
    if (!target->function) return 0;
    return target->function(target->data, static_cast<double>(dltotal), static_cast<double>(dlnow),
                            static_cast<double>(ultotal), static_cast<double>(ulnow));
}

// Opens path for writing (created or truncated) without following a link at its place.
FILE* openForWriting(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

}  // namespace

std::size_t writeToFile(void* ptr, std::size_t size, std::size_t nmemb, void* userdata)
{
    return std::fwrite(ptr, size, nmemb, static_cast<FILE*>(userdata));
}

DownloadOutcome downloadToFile(const std::string& url, const std::string& path, const DownloadOptions& options)
{
    DownloadOutcome outcome;
    if (!plat::net::isAllowedUrl(url) || plat::terminationRequested()) return outcome;

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return outcome;

    const std::string partPath = path + ".part";
    FILE* file = openForWriting(partPath);
    if (!file) return outcome;
    // Large writes: libcurl hands over up to its buffer size at a time.
    static constexpr std::size_t kFileBuffer = 256 * 1024;
    std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);

    CURL* handle = curl.get();
    plat::net::applyCurlPolicy(handle, options.maxRedirects);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 256L * 1024L);
    ProgressTarget progress{options.progress, options.progressData};
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);

    outcome.reachedCurl = true;
    const CURLcode rc = curl_easy_perform(handle);
    outcome.curlCode = rc;
    if (rc == CURLE_OK) {
        long code = 0;
        if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) outcome.responseCode = code;
    }
    curl.reset();

    // A failed flush or close means the file may not hold what was received.
    const bool written = std::fclose(file) == 0;
    outcome.ok = rc == CURLE_OK && outcome.responseCode >= 200 && outcome.responseCode < 300 && written &&
                 std::rename(partPath.c_str(), path.c_str()) == 0;
    if (!outcome.ok) ::unlink(partPath.c_str());
    return outcome;
}

}  // namespace hotupdate
