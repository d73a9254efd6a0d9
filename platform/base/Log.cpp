// One ordered stream of log lines shared by the platform, the engine and the scripts.
#include "platform/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace plat {
namespace {

void writeToStandardError(const LogLine& line) {
    // One write per line so lines from other processes sharing the terminal do not interleave.
    std::string out;
    out.reserve(line.text.size() + 1);
    out.append(line.text);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

// The sink is called with the lock held, so lines reach it in the order they were written and
// a sink being replaced has finished with its last line. Recursive so that a sink that logs
// (or a sink that replaces itself) cannot deadlock.
std::recursive_mutex& logMutex() {
    static std::recursive_mutex m;
    return m;
}

LogSink& currentSink() {
    static LogSink sink = writeToStandardError;
    return sink;
}

}  // namespace

void log(LogChannel channel, const std::string& text) {
    LogLine line{channel, text};
    if (!line.text.empty() && line.text.back() == '\n') {
        line.text.pop_back();
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    }
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    const LogSink& sink = currentSink();
    if (sink) sink(line);
}

std::optional<std::string> vformat(const char* format, va_list args) {
    // Most lines fit the stack buffer: one pass; longer ones take a second into the string.
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return std::nullopt;
    const auto n = static_cast<std::size_t>(needed);
    if (n < sizeof small) return std::string(small, n);
    std::string big(n + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    big.resize(n);
    return big;
}

void logf(LogChannel channel, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::optional<std::string> text = vformat(format, args);
    va_end(args);
    if (text) log(channel, *text);
    else log(channel, format);  // a broken format: keep the line rather than lose it
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

LogCapture::LogCapture() {
    previous_ = setLogSink([this](const LogLine& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    });
}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (const LogLine& l : lines_) out.push_back(l.text);
    return out;
}

std::vector<std::string> LogCapture::texts(LogChannel ch) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const LogLine& l : lines_)
        if (l.channel == ch) out.push_back(l.text);
    return out;
}

bool LogCapture::contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const LogLine& l : lines_)
        if (l.text == text) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

}  // namespace plat
