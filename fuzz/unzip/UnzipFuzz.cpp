// Arbitrary bytes as a zip archive, unpacked into a fresh temporary folder by the platform's
// checked unzip: entry names, sizes, CRCs and compressed data all come from the input.
// Whatever is extracted must stay inside that folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TempFolder.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Folder.h"
#include "platform/base/Log.h"
#include "platform/files/ZipArchive.h"

namespace {

std::string g_base;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plat::setLogSink([](const plat::LogLine&) {});
    g_base = qtest::makeTempFolder("quellan-unzip-fuzz");
    std::atexit([] { plat::fs::removeTree(g_base); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string archivePath = g_base + "/input.zip";
    const std::string dest = g_base + "/out";
    if (!plat::fs::writeFileAtomic(archivePath, std::string_view(reinterpret_cast<const char*>(data), size)))
        std::abort();
    if (!plat::fs::createDirectories(dest)) std::abort();
    {
        auto folder = plat::fs::Folder::open(dest);
        auto file = plat::fs::ReadableFile::open(archivePath);
        if (!folder || !file) std::abort();
        plat::ZipArchive archive;
        plat::UnzipOptions options;
        options.maxTotalSize = 64 * 1024 * 1024;  // keeps a lying archive from filling the disk
        if (archive.open(std::move(*file)).ok()) (void)archive.extractTo(*folder, options);
    }
    // Nothing may appear beside the destination folder.
    auto names = plat::fs::list(g_base);
    if (!names || names->size() != 2) std::abort();
    plat::fs::removeTree(dest);
    return 0;
}
