#pragma once
// Device facts: what the phone's device, system and I/O registry would report, as a profile
// that the runner (or a test) sets once at start-up, and the device's file tree, rooted at a
// configurable folder so that probes for files on the device never look at the build
// machine's own "/". The screen lives in View.h (mainScreen), the window list in
// Application.h. Getters may be called from any thread once the profile is set.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"

namespace plat {

struct DeviceProfile {
    std::string machine = "iPhone7,2";        // the "hw.machine" system control value
    std::string name = "Quellan Device";      // the user's name for the device
    std::string model = "iPhone";
    std::string systemName = "iPhone OS";
    std::string systemVersion = "9.3.2";
    std::vector<std::string> preferredLanguages{"en"};
    std::int64_t interfaceIdiom = 0;           // 0 phone, 1 tablet
    double foundationVersion = 1241.14;        // the Foundation framework's version number
    std::int64_t statusBarOrientation = 3;     // 1 portrait, 2 upside down, 3 and 4 landscape
    // The I/O registry's device tree: key -> value. Only data values count as found.
    Dictionary ioRegistry;
    // The hardware address of the network interface "en0"; nullopt when there is none.
    std::optional<std::array<std::uint8_t, 6>> en0Address;
    // The folder that stands for the device's "/" (no trailing "/"). Empty: the device has
    // no file tree here and every look-up under it finds nothing.
    std::string root;
};

// Replaces the profile (runner start-up, tests).
void setDeviceProfile(DeviceProfile profile);
// A copy of the current profile (defaults until one is set).
DeviceProfile deviceProfile();

// The device path `path` mapped under the device root: an absolute path is taken from the
// root, a relative one from the device's current folder, which is its "/".
// nullopt when there is no device root.
std::optional<std::string> devicePath(const std::string& path);

// The folders the process looks in for commands, as the PATH environment variable holds them
// ("dir:dir:..."), read at each call; nullopt when the variable is not set.
std::optional<std::string> commandSearchPath();

// Full paths of the executable and the shared libraries loaded into this process, in load
// order (the phone's image list).
std::vector<std::string> loadedImagePaths();

}  // namespace plat
