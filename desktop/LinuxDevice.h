#pragma once
// The device profile of the Linux machine the runner plays the phone on. The machine
// identifier is the kernel's machine name (as a phone simulator on a desktop reports it, so
// the device counts as a phone), the device name is the host name and the preferred
// languages come from the locale environment. The rest stays a landscape phone on the system
// version the game targets: the kit's views and requests read that version as the phone's.
// There is no I/O registry, "en0" exists only when the machine has an interface of that
// name, and the device has no file tree of its own, so the jail-break probes never look at
// the machine's own "/" (where a Debian host's /usr/bin/dpkg would make every run
// "jail-broken").
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/Device.h"

// The profile of this machine. `netFolder` is where the network interfaces are listed
// (each "<name>/address" holds its hardware address).
plat::DeviceProfile linuxDeviceProfile(const std::string& netFolder = "/sys/class/net");

// The preferred languages from the locale variables (null or empty: unset), as language
// tags ("zh_CN.UTF-8" gives "zh-CN"): LANGUAGE's list when the locale (LC_ALL, else
// LC_MESSAGES, else LANG) is set and is not "C" or "POSIX", else that locale alone, else "en".
std::vector<std::string> linuxPreferredLanguages(const char* language, const char* lcAll, const char* lcMessages,
                                                 const char* lang);

// A hardware address as the kernel writes it ("0a:1b:2c:3d:4e:5f", a line end allowed);
// nullopt for anything else.
std::optional<std::array<std::uint8_t, 6>> parseHardwareAddress(std::string_view text);
