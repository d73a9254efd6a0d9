#include "ZKUserHelper.h"

#include <algorithm>

#include "ZKUtil.h"
#include "platform/files/Crypto.h"
#include "platform/services/Device.h"
#include "platform/files/PropertyList.h"
#include "platform/services/UserDefaults.h"

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSerialBytes = 16;

// More than one character: two or more code points (continuation bytes are not counted).
bool longerThanOneCharacter(const std::string& text)
{
    std::size_t characters = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80 && ++characters > 1) return true;
    }
    return false;
}

plat::Data bytesOf(const std::string& text) { return plat::Data(text.begin(), text.end()); }

// The "sn" text of the device's property list, when it has more than one character.
std::optional<std::string> serialFromDeviceInfo()
{
    const std::optional<std::string> path = plat::devicePath(ZKUserHelper::kDeviceInfoPath);
    if (!path) return std::nullopt;
    auto list = plat::readPropertyList(*path);
    if (!list) return std::nullopt;
    const std::string* sn = list->textAt("sn");
    if (!sn || !longerThanOneCharacter(*sn)) return std::nullopt;
    return *sn;
}

}  // namespace

std::optional<plat::Data> ZKUserHelper::serialNumber()
{
    if (ZKLeadingFloat(ZKUtil::getSystemVersion()) < 8.0f) return ZKUtil::getValue("serial-number");
    plat::UserDefaults& defaults = plat::UserDefaults::standard();
    if (std::optional<std::string> sn = serialFromDeviceInfo()) {
        defaults.setObject(kSerialNumberKey, plat::Value(*sn));
        defaults.synchronize();  // a cache that cannot be saved is only missed at the next start
        return bytesOf(*sn);
    }
    std::optional<std::string> kept = defaults.stringForKey(kSerialNumberKey);
    if (kept && longerThanOneCharacter(*kept)) return bytesOf(*kept);
    return std::nullopt;
}

std::optional<plat::Data> ZKUserHelper::encodeKeyWithData(const std::optional<plat::Data>& serial)
{
    if (!serial || serial->empty()) return std::nullopt;
    plat::Data key(kKeySize, 0);
    std::copy_n(serial->begin(), std::min(serial->size(), kSerialBytes), key.begin());
    key[kSerialBytes] = 1;  // the int32 1, little-endian, in bytes 16..19
    return key;
}

std::optional<plat::Data> ZKUserHelper::getDeviceLoginRecordsKey() { return encodeKeyWithData(serialNumber()); }

std::string ZKUserHelper::sendDeviceKey()
{
    const std::optional<plat::Data> key = getDeviceLoginRecordsKey();
    return key ? plat::crypto::toHex(key->data(), key->size()) : std::string();
}
