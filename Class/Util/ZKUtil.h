#pragma once
// Device facts (the device class's extension "ZKUtil"): machine identifier, I/O registry
// values, the "en0" hardware address, the kind of device, the screen, the system version.
// Read from the platform's device profile. Class methods only; never raise: a fact that
// cannot be had is "", 0, nullopt or NO.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"

struct ZKSize {
    double width = 0;
    double height = 0;
    bool operator==(const ZKSize&) const = default;
};

class ZKUtil {
public:
    static std::string getPlatform();                          // "hw.machine"
    static std::optional<plat::Data> getValue(const std::string& key);  // I/O registry data, >= 1 byte
    static std::uint64_t getECID();          // first 8 bytes of "unique-chip-id", device order; 0 when none
    static std::string getECIDStr();         // those 8 bytes as 16 lower-case hex digits; "" when none
    static std::string getSN();              // "serial-number" as ASCII, cut at its first zero; "" when none
    static std::string getMacAddress();      // "en0" as 12 upper-case hex digits; "" on failure
    static std::optional<std::array<std::uint8_t, 6>> getMacAddressUnit8_t();
    static std::string systemPlatformString();  // the machine identifier; logs "cur Dver:<id>"
    static std::int64_t interfaceIdiom();    // read once, then kept
    static bool isIpad();
    static bool isIPhone();                  // the machine identifier does not contain "iPad"
    static bool isPhone6P();
    static bool isPhone6();
    static float screenScale();              // read once, then kept
    static ZKSize fixedScreenSize();         // main thread: reads the window list
    static std::string getSystemVersion();
    static std::vector<std::string> getPareIOSVersion();
    static std::string getDevicesInfo();

    // Only for tests: forget the kept idiom and scale.
    static void resetKeptValuesForTesting();
};

// The system version packed into 32 bits: four "."-separated parts, first in the highest
// byte, each part's leading decimal number modulo 256 (sign kept). 0 for a null text or one
// longer than 40 bytes. Never reads past the terminating zero.
std::uint32_t ParseIOSVersion(const char* text);

// The leading number of a text as a single-precision value ("9.3.2" gives 9.3), 0 when the
// text has none; leading blanks are skipped.
float ZKLeadingFloat(const std::string& text);
