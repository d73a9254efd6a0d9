// Arbitrary bytes as a downloaded component archive, through the kit's whole unpacking step:
// the checked unzip into a staging folder with a bound on the unpacked size, the search for
// the component folder, the verification of its executable and the promotion to "tmp".
// Whatever happens, nothing may appear in the application's home outside Documents/"tmp", the
// archive and the staging folder must be gone, and a failed unpack leaves no "tmp" at all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZKDylibManager.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"

namespace {

std::string g_home;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plat::setLogSink([](const plat::LogLine&) {});
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quellan-component-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    g_home = pattern;
    plat::setAppLocations({g_home, g_home + "/bundle", {}});
    std::atexit([] { plat::fs::removeTree(g_home); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string documents = plat::documentsPath();
    const std::string archive = documents + "/XQAppPlatformKitDylib.framework.zip";
    {
        FILE* f = std::fopen(archive.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }
    const bool updated = ZKDylibManager::unpackAndVerify(archive, 1024 * 1024);
    auto names = plat::fs::list(documents);
    if (!names || names->size() > 1 || (names->size() == 1 && (*names)[0] != "tmp")) std::abort();
    if (!updated && !names->empty()) std::abort();
    plat::fs::removeTree(documents + "/tmp");
    return 0;
}
