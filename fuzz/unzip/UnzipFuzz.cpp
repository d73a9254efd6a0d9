// Arbitrary bytes as a zip archive, unpacked into a fresh temporary folder: entry names,
// sizes, CRCs and compressed data all come from the input. Whatever is extracted must stay
// inside that folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ZipExtract.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"

namespace {

std::string g_base;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plat::setLogSink([](const plat::LogLine&) {});
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quellan-unzip-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    g_base = pattern;
    std::atexit([] { plat::fs::removeTree(g_base); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string archive = g_base + "/input.zip";
    const std::string dest = g_base + "/out/";
    {
        FILE* f = std::fopen(archive.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    }
    if (!plat::fs::createDirectories(dest)) std::abort();
    hotupdate::extractZip(archive, dest);
    // Nothing may appear beside the destination folder.
    auto names = plat::fs::list(g_base);
    if (!names || names->size() != 2) std::abort();
    plat::fs::removeTree(dest);
    return 0;
}
