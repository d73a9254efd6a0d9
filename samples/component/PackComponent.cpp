// pack_component: makes a copy of the downloadable component from a built library.
//   pack_component LIBRARY FRAMEWORK_FOLDER VERSION DIGIT_VERSION
// The folder (replaced when it exists) receives the executable "XQAppPlatformKitDylib.xq" and
// "XQSource.bundle/sdk_dylib_Info.plist" with the version text, the digit version and the
// hash code that the kit checks before it loads the executable: the kit's keyed digest (with
// the build's key) of the executable's lower-case hexadecimal MD5; and the resource bundle's
// skin images in "XQSource.bundle/image".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ComponentSkins.h"
#include "XQAppPlatformKitDylib.h"
#include "ZKFileUtil.h"
#include "platform/files/FileSystem.h"
#include "platform/files/PropertyList.h"
#include "platform/files/ReadableFile.h"

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "pack_component: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pack_component LIBRARY FRAMEWORK_FOLDER VERSION DIGIT_VERSION\n");
        return 2;
    }
    const std::string library = argv[1], folder = argv[2], version = argv[3];
    char* end = nullptr;
    const long digit = std::strtol(argv[4], &end, 10);
    if (!*argv[4] || *end || digit < 0 || digit > 0x7fffffffL) return fail("digit version is no 32-bit number");

    const std::string executable = folder + "/" + kXQDylibExecutableName;
    const std::string info = folder + "/" + kXQDylibSourceBundleName + "/" + kXQDylibInfoPlistName;
    for (const plat::Status& s : {plat::fs::removeTree(folder),
                                  plat::fs::createDirectories(folder + "/" + kXQDylibSourceBundleName),
                                  plat::fs::copyFile(library, executable)})
        if (!s) return fail(s.error);

    // The hash code is made from the copy just written, as the kit will read it.
    auto file = plat::fs::ReadableFile::open(executable);
    if (!file) return fail(file.error());
    auto code = ZKFileUtil::hashCodeForFile(*file);
    if (!code) return fail("cannot read " + executable);

    plat::Dictionary plist{{"SDK_Dylib_Version", plat::Value(version)},
                           {"SDK_Dylib_Digit_Version", plat::Value(static_cast<std::int64_t>(digit))},
                           {"SDK_Dylib_HashCode", plat::Value(*code)}};
    if (auto s = plat::writePropertyList(info, plat::Value(std::move(plist))); !s) return fail(s.error);
    componentskins::writeAll(folder + "/" + kXQDylibSourceBundleName + "/image");
    return 0;
}
