#pragma once
// Fixed facts for the kit's store requests, so tests build and compare exact packets.
#include "ZKStaticNetService.h"

namespace qtest {

inline StoreRequestFacts fixedStoreFacts()
{
    StoreRequestFacts f;
    f.appId = 5;
    f.bundleId = "com.quellan.game";
    f.baseBundleId = "";
    f.gameVersion = "1.0";
    f.appKey = "k";
    f.staticLibVersion = "1.5.5";
    f.staticLibSignIdentifier = "S";
    return f;
}

}  // namespace qtest
