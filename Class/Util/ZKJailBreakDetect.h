#pragma once
// The device class's extension "ZKJailBreakDetect": whether the device looks jail-broken.
// Probes files under the platform's device root, the PATH entries, and the loaded images.
#include <string>

class ZKJailBreakDetect {
public:
    // Runs the three probes in order, each only while the answer is still NO; logs each
    // step's outcome through the platform log. Leaves the environment unchanged.
    static bool isJailBreak();
    // The machine identifier (the one method shared with ZKUtil; logs "cur Dver:<id>").
    static std::string systemPlatformString();
};
