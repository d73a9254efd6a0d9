/*
 * Turns the answers text into checked settings and those, with two running counters, into replies.
 * answer() reads the command of a request, parses the answers file afresh and either writes a
 * status packet itself or passes the settings to componentReply(), which sends junk, a status or
 * an offer built from the archive on disk. The counters live as long as the SampleStore and do not
 * restart when the file changes. The mutex guards just these counters; the paths and base address
 * are const, and files are read outside the lock.
 */
#include "SampleStore.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "StorePackets.h"

namespace store {
namespace {

// A carriage return counts as blank, so a file with CRLF line ends parses like one with plain
// newlines. The result still points into the caller's text.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A whole number in [lo, hi].
bool parseNumber(std::string_view text, long lo, long hi, long* out)
{
    // strtol needs a zero-terminated string, which a view into a longer text is not.
    const std::string s(text);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // refuse a good number.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    // An empty text would pass as 0 without the first test; "12x" stops at the x and is refused.
    if (s.empty() || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool readWhole(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return true;
}

}  // namespace

std::optional<StoreAnswers> parseAnswers(std::string_view text, std::string* error)
{
    StoreAnswers answers;
    unsigned lineNumber = 0;
    // Each pass cuts one line off the front of the text; a last line without a newline is taken
    // whole and ends the loop. An empty file keeps the defaults, and a key given twice keeps its
    // last value.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        // The cut comes before the split at '=', so a '#' ends the line even inside a value.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        // The first '=' splits, so "component_version = a=b" gives the value "a=b".
        const std::size_t eq = line.find('=');
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : trim(line.substr(eq + 1));
        auto bad = [&](const std::string& why) {
            *error = "line " + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        };
        if (eq == std::string_view::npos) return bad("no '=' in \"" + std::string(line) + "\"");
        long n = 0;
        if (key == "game_status") {
            if (!parseNumber(value, -32768, 32767, &n) || n == 0) return bad("game_status is a 16-bit status other than 0");
            answers.gameStatus = static_cast<std::int16_t>(n);
        } else if (key == "component_status") {
            if (!parseNumber(value, 0, 65535, &n)) return bad("component_status is a number from 0 to 65535");
            answers.componentStatus = static_cast<std::uint16_t>(n);
        } else if (key == "component_version") {
            // Refusing a zero byte here means componentOfferReply() will not reject the version
            // later.
            if (value.empty() || !isText(value)) return bad("component_version needs a version text");
            answers.componentVersion = std::string(value);
        } else if (key == "component_forced") {
            if (!parseNumber(value, 0, 1, &n)) return bad("component_forced is 0 or 1");
            answers.componentForced = n == 1;
        } else if (key == "component_archive") {
            if (!isServedName(value)) return bad("component_archive is a file name of the files folder");
            answers.componentArchive = std::string(value);
        } else if (key == "broken_replies") {
            if (!parseNumber(value, 0, 1000000, &n)) return bad("broken_replies is a count");
            answers.brokenReplies = static_cast<unsigned>(n);
        } else if (key == "failed_downloads") {
            if (!parseNumber(value, 0, 1000000, &n)) return bad("failed_downloads is a count");
            answers.failedDownloads = static_cast<unsigned>(n);
        } else if (key == "files_rate_kib") {
            if (!parseNumber(value, 0, 1000000, &n)) return bad("files_rate_kib is a count of KiB per second");
            answers.filesRateKiB = static_cast<unsigned>(n);
        } else {
            return bad("unknown key \"" + std::string(key) + "\"");
        }
    }
    // Checked after the loop because the two keys may come in either order.
    if (answers.componentStatus == 0 && answers.componentVersion.empty()) {
        *error = "component_status 0 offers a component: component_version is needed";
        return std::nullopt;
    }
    return answers;
}

bool isServedName(std::string_view name)
{
    // A '/' fails the loop below and a leading '.' fails here, so the name joined to the files
    // folder is a direct entry of it, not ".." or a longer path. The allowed characters also need
    // no escaping in the offer's address.
    if (name.empty() || name.front() == '.' || name.size() > 255) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> fileMd5(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
    char buffer[64 * 1024];
    // The last read usually comes up short and sets the fail state, yet gcount() still tells how
    // many bytes arrived: a 100 KiB file gives 64 KiB, then 36 KiB, and the loop ends.
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end is normal; bad() singles out a read error, after which the digest would
    // cover only part of the file.
    if (in.bad()) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

SampleStore::SampleStore(std::string answersFile, std::string filesDir, std::string baseUrl)
    : answersFile_(std::move(answersFile)), filesDir_(std::move(filesDir)), baseUrl_(std::move(baseUrl))
{
}

std::optional<StoreAnswers> readAnswers(const std::string& path, std::string* error)
{
    std::string text;
    if (!readWhole(path, &text)) {
        *error = "cannot read " + path;
        return std::nullopt;
    }
    auto answers = parseAnswers(text, error);
    if (!answers) *error = path + ": " + *error;
    return answers;
}

unsigned SampleStore::filesRateKiB()
{
    std::string error;
    auto answers = readAnswers(answersFile_, &error);
    // An answers file that cannot be read or parsed means no limit.
    return answers ? answers->filesRateKiB : 0;
}

bool SampleStore::failThisDownload()
{
    std::string error;
    auto answers = readAnswers(answersFile_, &error);
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts before comparing: with failed_downloads 2, requests 1 and 2 fail and 3 goes through.
    // Raising the value to 5 after that makes requests 4 and 5 fail.
    return ++downloads_ <= (answers ? answers->failedDownloads : 0);
}

std::optional<std::string> SampleStore::servedFile(std::string_view name) const
{
    if (!isServedName(name)) return std::nullopt;
    const std::string path = filesDir_ + "/" + std::string(name);
    // Opened only to see that it can be read; the caller gets the path and opens the file itself.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) return std::nullopt;
    return path;
}

SampleStore::Reply SampleStore::answer(std::string_view request)
{
    const std::optional<std::uint32_t> command = requestCommand(request);
    // The command is checked before the answers file is read, so a malformed or unknown request
    // gets 400 even when that file is broken.
    if (!command) return {400, "", "a request that is no packet (" + std::to_string(request.size()) + " bytes): 400"};
    if (*command != kGamePackageCheck && *command != kComponentCheck) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", *command);
        return {400, "", std::string("unknown command ") + hex + ": 400"};
    }
    std::string error;
    std::optional<StoreAnswers> answers = readAnswers(answersFile_, &error);
    if (!answers) return {500, "", error + ": 500"};
    if (*command == kGamePackageCheck) {
        return {200, statusReply(kGamePackageCheck, answers->gameStatus),
                "game-package check: status " + std::to_string(answers->gameStatus)};
    }
    return componentReply(*answers);
}

SampleStore::Reply SampleStore::componentReply(const StoreAnswers& answers)
{
    unsigned seen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Keeps this check's own number, as another thread may raise the counter before the log
        // line is made.
        seen = ++componentChecks_;
    }
    if (seen <= answers.brokenReplies) {
        // Four bytes cannot hold even a packet's length and command. This comes before the status
        // test, so broken replies go out whatever the status is.
        return {200, "junk", "component check " + std::to_string(seen) + ": a broken reply"};
    }
    if (answers.componentStatus != 0) {
        // A status above 32767 turns negative here, but statusReply() casts it back: 65535 goes
        // out as the bytes FF FF.
        return {200, statusReply(kComponentCheck, static_cast<std::int16_t>(answers.componentStatus)),
                "component check " + std::to_string(seen) + ": status " + std::to_string(answers.componentStatus)};
    }
    const std::optional<std::string> path = servedFile(answers.componentArchive);
    // Hashed anew for each offer, so an archive replaced while the store runs is offered with its
    // current digest.
    const std::optional<std::string> md5 = path ? fileMd5(*path) : std::nullopt;
    if (!md5) return {500, "", "component check: no archive " + answers.componentArchive + " in " + filesDir_ + ": 500"};
    std::ifstream in(*path, std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so the position is the file's size.
    const std::uint64_t size = in ? static_cast<std::uint64_t>(in.tellg()) : 0;
    ComponentOffer offer;
    offer.forced = answers.componentForced;
    offer.version = answers.componentVersion;
    offer.size = sizeText(size);
    offer.url = baseUrl_ + "/files/" + answers.componentArchive;
    offer.md5 = *md5;
    std::optional<std::string> packet = componentOfferReply(offer);
    if (!packet) return {500, "", "component check: the offer cannot be written: 500"};
    return {200, std::move(*packet),
            "component check " + std::to_string(seen) + ": offers " + offer.version + (offer.forced ? " (forced) " : " ") +
                offer.url + " md5 " + offer.md5};
}

}  // namespace store
