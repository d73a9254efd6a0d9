#pragma once
// The platform log and the engine log share one ordered stream of lines. Each call writes
// one line. The runner prints the stream; tests capture it with LogCapture.
// Thread-safe: lines from several threads keep the order in which they were written.
#include <cstdarg>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

enum class LogChannel { Platform, Engine, Script };

struct LogLine {
    LogChannel channel;
    std::string text;  // without trailing newline
};

using LogSink = std::function<void(const LogLine&)>;

// Writes one line (printf-style variant below). A trailing newline in text is dropped.
void log(LogChannel channel, const std::string& text);
void logf(LogChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));

// printf-style formatting into a text of any length; nullopt when the format is refused.
// `args` is only read through copies: the caller may use it again and still ends it.
std::optional<std::string> vformat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The platform's own console line (what NSLog would write).
inline void platformLog(const std::string& text) { log(LogChannel::Platform, text); }

// Replaces the sink; returns the previous one. The default sink writes to standard error.
LogSink setLogSink(LogSink sink);

// Test helper: captures every line written while it lives, in order.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<LogLine> lines() const;
    std::vector<std::string> texts() const;               // all channels, in order
    std::vector<std::string> texts(LogChannel ch) const;  // one channel
    bool contains(const std::string& text) const;         // an exact line
    void clear();
private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
    LogSink previous_;
};

}  // namespace plat
