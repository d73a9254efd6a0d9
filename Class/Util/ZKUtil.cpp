/*
 * Answers questions about the device from the platform's profile, main screen, window list and
 * bundle values. Profile facts are read afresh on each call, except the interface idiom, which
 * like the screen scale is kept behind one lock until resetKeptValuesForTesting. The chip-id and
 * serial readers go through getValue, so absent, non-data and empty entries look alike to them.
 * Version texts become numbers in two ways: ZKLeadingFloat serves threshold tests such as the one
 * in fixedScreenSize, and ParseIOSVersion gives a packed value.
 */
#include "ZKUtil.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "hex_to_str.h"
#include "platform/ui/Application.h"
#include "platform/services/Device.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"
#include "platform/ui/View.h"

namespace {

// The device class object's lock, around the kept values.
std::mutex gDeviceClassLock;
// -1 marks a value not read yet; both are touched only with gDeviceClassLock held.
std::int64_t gIdiom = -1;
float gScale = -1.0f;

// Needs at least 8 bytes and ignores further ones, so getECID and getECIDStr work from the same
// bytes and fail together.
std::optional<std::array<std::uint8_t, 8>> chipId() {
    auto value = ZKUtil::getValue("unique-chip-id");
    if (!value || value->size() < 8) return std::nullopt;
    std::array<std::uint8_t, 8> bytes{};
    std::memcpy(bytes.data(), value->data(), 8);
    return bytes;
}

}  // namespace

std::string ZKUtil::getPlatform() { return plat::deviceProfile().machine; }

std::optional<plat::Data> ZKUtil::getValue(const std::string& key) {
    // The local copy keeps the map alive while `it` and `data` point into it; the result is copied
    // out before it goes.
    plat::DeviceProfile profile = plat::deviceProfile();
    auto it = profile.ioRegistry.find(key);
    if (it == profile.ioRegistry.end()) return std::nullopt;
    const plat::Data* data = it->second.asData();
    if (!data || data->empty()) return std::nullopt;
    return *data;
}

std::uint64_t ZKUtil::getECID() {
    auto bytes = chipId();
    if (!bytes) return 0;
    // The bytes are taken in the machine's own order. On a little-endian device 01 02 .. 08 gives
    // 0x0807060504030201, while getECIDStr writes "0102030405060708".
    std::uint64_t value = 0;
    std::memcpy(&value, bytes->data(), 8);
    return value;
}

std::string ZKUtil::getECIDStr() {
    auto bytes = chipId();
    if (!bytes) return "";
    char out[17];
    hex_to_str(bytes->data(), 8, out);
    return out;
}

std::string ZKUtil::getSN() {
    auto value = getValue("serial-number");
    if (!value) return "";
    std::string text(value->begin(), value->end());
    std::size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

std::optional<std::array<std::uint8_t, 6>> ZKUtil::getMacAddressUnit8_t() {
    auto address = plat::deviceProfile().en0Address;
    if (!address) {
        std::fputs("Error: if_nametoindex error/n", stdout);
        std::fflush(stdout);
        return std::nullopt;
    }
    return address;
}

std::string ZKUtil::getMacAddress() {
    auto address = getMacAddressUnit8_t();
    if (!address) return "";
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : *address) {
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    return out;
}

std::string ZKUtil::systemPlatformString() {
    std::string machine = getPlatform();
    plat::platformLog("cur Dver:" + machine);
    return machine;
}

std::int64_t ZKUtil::interfaceIdiom() {
    // Held across the read, so simultaneous first callers cause one read. The mutex is not
    // recursive: code running under it must not call this or screenScale.
    std::lock_guard<std::mutex> lock(gDeviceClassLock);
    if (gIdiom == -1) gIdiom = plat::deviceProfile().interfaceIdiom;
    return gIdiom;
}

bool ZKUtil::isIpad() { return interfaceIdiom() == 1; }
bool ZKUtil::isIPhone() { return systemPlatformString().find("iPad") == std::string::npos; }
bool ZKUtil::isPhone6P() { return systemPlatformString() == "iPhone7,1"; }
bool ZKUtil::isPhone6() { return systemPlatformString() == "iPhone7,2"; }

float ZKUtil::screenScale() {
    std::lock_guard<std::mutex> lock(gDeviceClassLock);
    if (gScale == -1.0f) gScale = static_cast<float>(plat::mainScreen().scale);
    return gScale;
}

void ZKUtil::resetKeptValuesForTesting() {
    std::lock_guard<std::mutex> lock(gDeviceClassLock);
    gIdiom = -1;
    gScale = -1.0f;
}

ZKSize ZKUtil::fixedScreenSize() {
    plat::DeviceProfile profile = plat::deviceProfile();
    // From 9.0 on the size is that of the first window, or 0 x 0 while there is none.
    if (ZKLeadingFloat(profile.systemVersion) >= 9.0f) {
        const auto& windows = plat::Application::shared().windows();
        if (windows.empty() || !windows.front()) return {};
        plat::Rect b = windows.front()->bounds();
        return {b.width, b.height};
    }
    plat::Rect b = plat::mainScreen().bounds;
    ZKSize size{b.width, b.height};
    bool landscape = profile.statusBarOrientation == 3 || profile.statusBarOrientation == 4;
    // Both conditions must hold for the swap: 320 x 568 in orientation 3 becomes 568 x 320.
    if (profile.foundationVersion <= 1047.25 && landscape) std::swap(size.width, size.height);
    return size;
}

std::string ZKUtil::getSystemVersion() { return plat::deviceProfile().systemVersion; }

std::vector<std::string> ZKUtil::getPareIOSVersion() {
    std::string version = getSystemVersion();
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = version.find('.', start);
        parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Adds one "0" at most: "9.3" gives 9, 3, 0, and "9.3.2" stays as it is.
    if (parts.size() <= 2) parts.push_back("0");
    return parts;
}

std::string ZKUtil::getDevicesInfo() {
    plat::DeviceProfile p = plat::deviceProfile();
    const plat::Value* shortVersion = plat::bundleInfoValue("CFBundleShortVersionString");
    const std::string* sv = shortVersion ? shortVersion->asText() : nullptr;
    // "(null)" fills in for an absent language, as it does for the bundle version below, so the
    // number and order of the fields stay fixed.
    std::string language = p.preferredLanguages.empty() ? std::string("(null)") : p.preferredLanguages.front();
    return "||" + p.name + "||" + p.model + "||" + p.systemName + "||" + p.systemVersion + "||" + language + "||" +
           (sv ? *sv : std::string("(null)")) + "||";
}

float ZKLeadingFloat(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    if (i < text.size() && text[i] == '+') ++i;
    float value = 0.0f;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)ptr;
    if (ec != std::errc()) return 0.0f;
    return value;
}

std::uint32_t ParseIOSVersion(const char* text) {
    if (!text) return 0;
    // Looking at 41 bytes is enough to tell a 40-byte text from a longer one.
    std::size_t length = ::strnlen(text, 41);
    if (length > 40) return 0;
    char work[50];
    std::memcpy(work, text, length);
    // The added text holds four dots, so four parts are found even for "". "9.3.2" becomes
    // "9.3.2.0.0.0." and packs to 0x09030200.
    std::memcpy(work + length, ".0.0.0.", 8);  // with its terminating zero: at most 48 bytes

    std::uint32_t value = 0;
    const char* p = work;
    for (int part = 0; part < 4; ++part) {
        // The part's leading decimal number, kept modulo 256 as it is read (exact for any
        // number of digits), with its sign.
        const char* q = p;
        while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r' || *q == '\f' || *q == '\v') ++q;
        bool negative = false;
        if (*q == '+' || *q == '-') negative = (*q++ == '-');
        // Reducing at each digit keeps the number small: "1047" runs 1, 10, 104, then 1047 % 256 =
        // 23.
        int remainder = 0;
        while (*q >= '0' && *q <= '9') remainder = (remainder * 10 + (*q++ - '0')) % 256;
        std::int32_t signedPart = negative ? -remainder : remainder;
        value = (value << 8) | static_cast<std::uint32_t>(signedPart);
        // Searches from the part's start, so text after the number is skipped: "3b1.2" gives 3,
        // then 2.
        const char* dot = std::strchr(p, '.');
        p = dot ? dot + 1 : p + std::strlen(p);
    }
    return value;
}
