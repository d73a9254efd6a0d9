#pragma once
// Puts a copy of the downloadable component into an archive being built, as the store serves
// it: "<root>/XQAppPlatformKitDylib.xq" and "<root>/XQSource.bundle/sdk_dylib_Info.plist".
#include <string>

#include "ComponentFolder.h"
#include "ZipBuilder.h"

namespace qtest {

inline void addComponentEntries(ZipBuilder& zip, const ComponentSpec& component,
                                const std::string& root = "XQAppPlatformKitDylib.framework")
{
    const std::string exe = executableOf(component);
    zip.add(root + "/XQAppPlatformKitDylib.xq", exe);
    zip.add(root + "/XQSource.bundle/sdk_dylib_Info.plist", componentInfoPlist(component, exe));
}

}  // namespace qtest
