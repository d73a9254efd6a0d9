#pragma once
// The device key the component call report carries: 32 bytes built from the device's serial
// number, sent as 64 lower-case hexadecimal digits. Class methods only; any thread (the
// serial number's cache in the user defaults is guarded by the store's own lock).
//
// The serial number by system version:
// - 8.0 or later: "sn" of the device's property list
//   "/private/var/mobile/Media/iTunes_Control/iTunes/gdeviceInfo.plist" when it is a text of
//   more than one character (kept in the user defaults under "serialNumber" and saved at
//   once); otherwise the text kept under "serialNumber" when it has more than one character.
// - before 8.0: the I/O registry's "serial-number" bytes.
#include <optional>
#include <string>

#include "platform/base/Value.h"

class ZKUserHelper {
public:
    static constexpr const char* kDeviceInfoPath = "/private/var/mobile/Media/iTunes_Control/iTunes/gdeviceInfo.plist";
    static constexpr const char* kSerialNumberKey = "serialNumber";

    // The 32-byte key of this device's serial number; nullopt when there is none.
    static std::optional<plat::Data> getDeviceLoginRecordsKey();
    // The key of `serial`: its first 16 bytes (zero-filled when shorter), the int32 1 in
    // little-endian order, then 12 zero bytes. nullopt for no or empty bytes.
    static std::optional<plat::Data> encodeKeyWithData(const std::optional<plat::Data>& serial);
    // The key as 64 lower-case hexadecimal digits; "" when there is none.
    static std::string sendDeviceKey();

    // The serial number's bytes from the source of this system version; nullopt when none.
    static std::optional<plat::Data> serialNumber();
};
