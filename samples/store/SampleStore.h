#pragma once
// The sample store's answers: what it replies to the kit's game-package check and component
// check, set by a small file read again on every request, so a run (or a test) can change the
// start-up path it plays while the store runs. The file holds "key = value" lines; "#" starts
// a comment. The keys, their meanings and defaults are explained in the sample answers file
// itself (samples/store/answers.conf): game_status, component_status, component_version,
// component_forced, component_archive, broken_replies, failed_downloads, files_rate_kib.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace store {

struct StoreAnswers {
    std::int16_t gameStatus = 1;
    std::uint16_t componentStatus = 1;
    std::string componentVersion;
    bool componentForced = false;
    std::string componentArchive = "component.zip";
    unsigned brokenReplies = 0;
    unsigned failedDownloads = 0;
    unsigned filesRateKiB = 0;
};

// Parses the answers file's text; nullopt with `error` naming the line on bad input.
std::optional<StoreAnswers> parseAnswers(std::string_view text, std::string* error);
// Reads and parses the answers file; nullopt with `error` naming the file (and the line).
std::optional<StoreAnswers> readAnswers(const std::string& path, std::string* error);

// True for a plain file name the store serves: letters, digits, '.', '-', '_', not starting
// with '.'.
bool isServedName(std::string_view name);

// Lower-case hexadecimal MD5 of a file, read in pieces; nullopt when it cannot be read.
std::optional<std::string> fileMd5(const std::string& path);

class SampleStore {
public:
    // `baseUrl` is the store's own scheme, host and port: archive addresses start with it.
    SampleStore(std::string answersFile, std::string filesDir, std::string baseUrl);

    struct Reply {
        int httpStatus = 200;
        std::string body;
        std::string logLine;
    };
    // The reply to one request packet. Thread-safe.
    Reply answer(std::string_view request);

    // The path of a served file, when `name` is one and it exists.
    std::optional<std::string> servedFile(std::string_view name) const;
    // The current sending rate limit (KiB/s, 0 for none), from the answers file.
    unsigned filesRateKiB();
    // Counts a request for a file; true when the answers say it is to fail.
    bool failThisDownload();

private:
    Reply componentReply(const StoreAnswers& answers);

    const std::string answersFile_;
    const std::string filesDir_;
    const std::string baseUrl_;
    std::mutex mutex_;
    unsigned componentChecks_ = 0;
    unsigned downloads_ = 0;
};

}  // namespace store
