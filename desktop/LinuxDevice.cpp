/*
 * Fills a device profile from the Linux host's kernel name, host name, locale variables and
 * network folder. linuxDeviceProfile does the system reads and hands raw text to two parsers that
 * work only on their arguments and share no state. A failed or empty machine or host name leaves
 * the profile's default standing, while an unreadable or malformed address leaves en0Address
 * unset.
 */
#include "LinuxDevice.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/files/FileSystem.h"

namespace {

bool isSet(const char* value) { return value && *value; }

// "zh_CN.UTF-8@cjk" -> "zh-CN"; "" for the C locale or nothing usable.
std::string languageTag(std::string_view locale)
{
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return "";
    std::string tag(locale);
    for (char& c : tag) {
        if (c == '_') c = '-';
    }
    return tag;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<std::string> linuxPreferredLanguages(const char* language, const char* lcAll, const char* lcMessages,
                                                 const char* lang)
{
    // The first non-empty variable decides even when it is "C": LC_ALL=C with LANG=de_DE gives
    // "en", not "de-DE".
    const char* locale = isSet(lcAll) ? lcAll : isSet(lcMessages) ? lcMessages : isSet(lang) ? lang : nullptr;
    const std::string localeTag = locale ? languageTag(locale) : "";
    std::vector<std::string> out;
    if (!localeTag.empty() && isSet(language)) {
        std::string_view list(language);
        // The <= lets an empty last item be visited, and the step past the end stops the loop: for
        // "de:en" start goes 0, 3, 6. Empty items yield no tag and are skipped.
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t colon = list.find(':', start);
            if (colon == std::string_view::npos) colon = list.size();
            std::string tag = languageTag(list.substr(start, colon - start));
            if (!tag.empty()) out.push_back(std::move(tag));
            start = colon + 1;
        }
    }
    // Reached also when LANGUAGE held nothing usable, such as ":" or "C".
    if (out.empty() && !localeTag.empty()) out.push_back(localeTag);
    if (out.empty()) out.push_back("en");
    return out;
}

std::optional<std::array<std::uint8_t, 6>> parseHardwareAddress(std::string_view text)
{
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // Six digit pairs and five colons; this check keeps every index below in range.
    if (text.size() != 17) return std::nullopt;
    std::array<std::uint8_t, 6> out{};
    for (std::size_t i = 0; i < 6; ++i) {
        const int high = hexDigit(text[i * 3]);
        const int low = hexDigit(text[i * 3 + 1]);
        // The last pair has no colon after it: for i = 5 the index would be 17, past the end.
        if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != ':')) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return out;
}

plat::DeviceProfile linuxDeviceProfile(const std::string& netFolder)
{
    plat::DeviceProfile profile;  // a landscape phone on the targeted system version
    struct utsname system {};
    if (::uname(&system) == 0 && system.machine[0] != '\0') profile.machine = system.machine;
    // The zeroed extra byte, kept out of the size passed to gethostname, ends the string even if
    // the name is cut short.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') profile.name = host;
    profile.preferredLanguages = linuxPreferredLanguages(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                                         std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    profile.interfaceIdiom = 0;
    profile.statusBarOrientation = 3;
    profile.ioRegistry.clear();
    profile.en0Address.reset();
    if (auto address = plat::fs::readFile(netFolder + "/en0/address")) {
        profile.en0Address =
            parseHardwareAddress(std::string_view(reinterpret_cast<const char*>(address->data()), address->size()));
    }
    profile.root.clear();
    return profile;
}
