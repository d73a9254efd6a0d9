#pragma once
// Allows or refuses plain http:// for the process while it lives, then puts the setting back.
#include "platform/net/NetPolicy.h"

namespace qtest {

class PlainHttpSwitch {
public:
    explicit PlainHttpSwitch(bool allowed) : previous_(plat::net::plainHttpAllowed())
    {
        plat::net::setPlainHttpAllowedForTesting(allowed);
    }
    ~PlainHttpSwitch() { plat::net::setPlainHttpAllowedForTesting(previous_); }
    PlainHttpSwitch(const PlainHttpSwitch&) = delete;
    PlainHttpSwitch& operator=(const PlainHttpSwitch&) = delete;

private:
    bool previous_;
};

}  // namespace qtest
