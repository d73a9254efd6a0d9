#include "DownloadToFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Termination.h"
#include "platform/Transfer.h"

namespace hotupdate {
namespace {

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
    plat::net::Transfer transfer(url);
    plat::net::TransferLimits limits;
    limits.maxRedirects = options.maxRedirects;
    limits.total = std::chrono::milliseconds(options.timeoutMs);
    limits.connect = std::chrono::milliseconds(options.connectTimeoutMs);
    limits.receiveBufferBytes = 256L * 1024L;  // large writes
    transfer.setLimits(limits);
    // Also where a termination request ends the transfer (libcurl calls it at least once a
    // second, waiting or not).
    transfer.setProgressHandler([&options](std::int64_t received, std::int64_t expected) {
        if (plat::terminationRequested()) return false;
        return !options.progress || options.progress(options.progressData, static_cast<double>(expected),
                                                     static_cast<double>(received), 0.0, 0.0) == 0;
    });
    if (plat::terminationRequested() || !transfer.prepare()) return outcome;

    const std::string partPath = path + ".part";
    FILE* file = openForWriting(partPath);
    if (!file) return outcome;
    // Large writes: libcurl hands over up to its buffer size at a time.
    static constexpr std::size_t kFileBuffer = 256 * 1024;
    std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);
    transfer.setBodyHandler([file](const char* data, std::size_t size) {
        return writeToFile(const_cast<char*>(data), 1, size, file) == size;
    });

    const plat::net::TransferOutcome& result = transfer.perform();
    outcome.reachedCurl = true;
    outcome.curlCode = result.curlCode;
    if (result.curlCode == 0) outcome.responseCode = result.status;

    // A failed flush or close means the file may not hold what was received.
    const bool written = std::fclose(file) == 0;
    outcome.ok = result.succeeded() && written && std::rename(partPath.c_str(), path.c_str()) == 0;
    if (!outcome.ok) ::unlink(partPath.c_str());
    return outcome;
}

}  // namespace hotupdate
