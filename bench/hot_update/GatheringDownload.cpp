/*
 * Runs one blocking libcurl transfer whose body callbacks feed a sink on the stack, which gathers
 * the bytes and writes them to the file in order. What the sink still holds when the transfer ends
 * is written afterwards, before the file is closed. Success needs all three: transfer, last write
 * and close.
 */
#include "GatheringDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace bench {
namespace {

constexpr std::size_t kGather = 128 * 1024;

struct Sink {
    int fd = -1;
    std::vector<char> buffer = std::vector<char>(kGather);
    std::size_t held = 0;
    bool failed = false;

    bool writeAll(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool put(const char* data, std::size_t size)
    {
        // With 120000 bytes held, 16384 more would pass 131072, so the 120000 are written first; a
        // block that fits exactly stays held.
        if (held + size > kGather) {
            if (!writeAll(buffer.data(), held)) return false;
            held = 0;
        }
        // The buffer is empty whenever this branch is taken, so writing directly keeps the bytes
        // in order.
        if (size >= kGather) return writeAll(data, size);
        std::memcpy(buffer.data() + held, data, size);
        held += size;
        return true;
    }
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self)
{
    // Any count other than the one handed in makes libcurl abort the transfer.
    return static_cast<Sink*>(self)->put(data, size * count) ? size * count : 0;
}

int onProgress(void* calls, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    ++*static_cast<long*>(calls);
    return 0;
}

}  // namespace

bool gatheringDownload(const std::string& url, const std::string& path, long& progressCalls)
{
    Sink sink;
    sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sink.fd < 0) return false;
    CURL* h = curl_easy_init();
    bool ok = h != nullptr;
    if (ok) {
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progressCalls);
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        ok = curl_easy_perform(h) == CURLE_OK;
        curl_easy_cleanup(h);
    }
    ok = ok && sink.writeAll(sink.buffer.data(), sink.held);
    // close is called first so that it also runs after a failure.
    return ::close(sink.fd) == 0 && ok;
}

}  // namespace bench
