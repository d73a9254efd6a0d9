// Transfer policy applied to every curl handle, and libcurl's error codes in platform terms.
#include "platform/net/NetPolicy.h"

#include <curl/curl.h>
#include <quellan/BuildSettings.h>
#include <strings.h>

#include <atomic>
#include <mutex>

#include "platform/base/Log.h"

namespace plat::net {
namespace {

std::atomic<bool>& plainHttp() {
    static std::atomic<bool> allowed{QUELLAN_ALLOW_PLAIN_HTTP != 0};
    return allowed;
}

// True when `url` starts with `scheme` followed by "://" and a host (case-insensitive scheme).
bool hasScheme(const std::string& url, const char* scheme) {
    const std::size_t n = std::char_traits<char>::length(scheme);
    if (url.size() <= n + 3 || ::strncasecmp(url.c_str(), scheme, n) != 0) return false;
    if (url.compare(n, 3, "://") != 0) return false;
    const char first = url[n + 3];
    return first != '/' && first != '?' && first != '#';
}

std::mutex& trustedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& trustedFile() {
    static std::string path;
    return path;
}

}  // namespace

void setTrustedCertificatesFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(trustedMutex());
    trustedFile() = path;
}

std::string trustedCertificatesFile() {
    std::lock_guard<std::mutex> lock(trustedMutex());
    return trustedFile();
}

namespace {

// Never destroyed: a transfer thread may still end a transfer while the process exits.
std::mutex& untrustedObserverMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::function<void(const std::string&)>& untrustedObserver() {
    static auto* observer = new std::function<void(const std::string&)>;
    return *observer;
}

}  // namespace

void setUntrustedCertificateObserver(std::function<void(const std::string& server)> observer) {
    std::lock_guard<std::mutex> lock(untrustedObserverMutex());
    untrustedObserver() = std::move(observer);
}

void reportUntrustedCertificate(const std::string& url) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard<std::mutex> lock(untrustedObserverMutex());
        observer = untrustedObserver();
    }
    if (!observer) return;
    // The address's host and port: between "://" and the path, without a user's name.
    const std::size_t scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::string server = url.substr(start, url.find_first_of("/?#", start) - start);
    if (const std::size_t at = server.rfind('@'); at != std::string::npos) server.erase(0, at + 1);
    observer(server);
}

bool plainHttpAllowed() { return plainHttp().load(std::memory_order_relaxed); }

void setPlainHttpAllowedForTesting(bool allowed) { plainHttp().store(allowed, std::memory_order_relaxed); }

namespace {

std::atomic<bool>& plainHttpNoticeGiven() {
    static std::atomic<bool> given{false};
    return given;
}

}  // namespace

void resetPlainHttpNoticeForTesting() { plainHttpNoticeGiven().store(false); }

bool isAllowedUrl(const std::string& url) {
    if (hasScheme(url, "https")) return true;
    if (!hasScheme(url, "http")) return false;
    if (plainHttpAllowed()) return true;
    // Said once per process, without the address (it may carry a query with anything in it).
    if (!plainHttpNoticeGiven().exchange(true)) {
        platformLog("plain http:// addresses are refused (https only); a build configured with "
                    "-DQUELLAN_ALLOW_PLAIN_HTTP=ON allows them, for local tests");
    }
    return false;
}

void applyCurlPolicy(CURL* handle, long maxRedirects) {
    const char* protocols = plainHttpAllowed() ? "http,https" : "https";
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, maxRedirects > 0 ? maxRedirects : 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // The file joins the system's certificate folder (CAPATH stays as built), it does not
    // replace checking.
    if (const std::string trusted = trustedCertificatesFile(); !trusted.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, trusted.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

int urlErrorFromCurl(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OK: return 0;
        case CURLE_ABORTED_BY_CALLBACK: return -999;     // cancelled
        case CURLE_OPERATION_TIMEDOUT: return -1001;     // timed out
        case CURLE_COULDNT_RESOLVE_HOST: return -1003;   // cannot find host
        case CURLE_COULDNT_CONNECT: return -1004;        // cannot connect to host
        case CURLE_INTERFACE_FAILED: return -1009;       // no usable network interface
        default: return -1;
    }
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) platformLog(std::string("curl initialisation failed: ") + curl_easy_strerror(rc));
    });
}

}  // namespace plat::net
