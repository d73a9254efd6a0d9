// The hot-update utility against references doing the same work, each pair timed alternately
// in one run (the order swapped every round), medians printed:
//  - one 256 MiB download over loopback through the utility's transfer (with its progress
//    callback, as the background download runs it) against a bare libcurl transfer in the same
//    process gathering its writes as the utility does (GatheringDownload.cpp: the same receive
//    buffer and write size, a progress function, no checks; the `curl` command line would write
//    4 KiB at a time) on the same server (aim: at most 1.1 times its time);
//  - unpacking a 256 MiB zip (64 entries in folders, deflated) with the utility's extraction
//    against a bare minizip extractor (BareExtract.cpp: same library, same read size, no
//    checks; aim: at most 1.05 times its time).
//
//   bench_hot_update [MiB, default 256] [rounds, default 5]
#include <httplib.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "TempFolder.h"
#include "DownloadToFile.h"
#include "ZipExtract.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/net/NetPolicy.h"
#include "AlternatingRuns.h"
#include "BareExtract.h"
#include "GatheringDownload.h"

namespace {

using Clock = std::chrono::steady_clock;

double timed(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}


// Content that deflates to about half: text-like runs with noise.
std::string entryContent(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = (x & 3) ? static_cast<char>('a' + (i / 7) % 26) : static_cast<char>(x >> 8);
    }
    return bytes;
}

void buildZip(const std::string& path, std::size_t total)
{
    const int entries = 64;
    const std::size_t each = total / entries;
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) std::exit(1);
    for (int i = 0; i < entries; ++i) {
        const std::string name = "update/res/part" + std::to_string(i % 8) + "/file" + std::to_string(i) + ".bin";
        const std::string content = entryContent(each, static_cast<unsigned>(i));
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            std::fprintf(stderr, "cannot build the zip\n");
            std::exit(1);
        }
    }
    zipClose(zip, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::size_t size = mib * 1024 * 1024;
    plat::setLogSink([](const plat::LogLine&) {});
    plat::net::initCurlOnce();
    plat::net::setPlainHttpAllowedForTesting(true);

    TempFolder folder("hot-update-bench");
    const std::string& dir = folder.path();

    // Download.
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 2654435761u) >> 24);
    qtest::LoopbackServer server;
    server.server().Get("/f", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "application/octet-stream",
                                 [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 20));
                                 });
    });
    server.start();
    const std::string url = server.url("/f");

    auto checkAndRemove = [&](const std::string& path) {
        auto got = plat::fs::fileSize(path);
        if (!got || *got != size) {
            std::fprintf(stderr, "%s has the wrong size\n", path.c_str());
            std::exit(1);
        }
        plat::fs::removeFile(path);
        ::sync();
    };
    long progressCalls = 0;
    const auto download = [&] {
        progressCalls = 0;
        hotupdate::DownloadOptions options;
        options.progress = [&progressCalls](std::int64_t, std::int64_t) {
            ++progressCalls;
            return true;
        };
        const double seconds = timed([&] {
            if (!hotupdate::downloadToFile(url, dir + "/ours.bin", options).ok) {
                std::fprintf(stderr, "download failed\n");
                std::exit(1);
            }
        });
        checkAndRemove(dir + "/ours.bin");
        return seconds;
    };
    const auto curl = [&] {
        long calls = 0;
        const double seconds = timed([&] {
            if (!bench::gatheringDownload(url, dir + "/curl.bin", calls)) {
                std::fprintf(stderr, "the libcurl reference download failed\n");
                std::exit(1);
            }
        });
        checkAndRemove(dir + "/curl.bin");
        return seconds;
    };
    const bench::Comparison downloads = bench::alternate(rounds, download, curl);
    bench::report(("download " + std::to_string(mib) + " MiB over loopback").c_str(), "downloadToFile",
                  "libcurl, gathered writes", downloads, 1.10);
    std::printf("  %ld progress calls in the last download\n\n", progressCalls);
    server.stop();
    body.clear();
    body.shrink_to_fit();

    // Unzip.
    const std::string zipPath = dir + "/bench.zip";
    buildZip(zipPath, size);
    const std::string oursDir = dir + "/ours/";
    const std::string bareDir = dir + "/bare/";
    // Each run extracts into a fresh folder; removing it afterwards and flushing to disk stay
    // outside the timing.
    const auto extractWith = [](const std::string& folder, auto&& extract) {
        plat::fs::createDirectories(folder);
        const double seconds = timed([&] {
            if (!extract()) {
                std::fprintf(stderr, "extraction into %s failed\n", folder.c_str());
                std::exit(1);
            }
        });
        plat::fs::removeTree(folder);
        ::sync();
        return seconds;
    };
    const bench::Comparison unzips = bench::alternate(
        rounds, [&] { return extractWith(oursDir, [&] { return hotupdate::extractZip(zipPath, oursDir); }); },
        [&] { return extractWith(bareDir, [&] { return bench::bareExtract(zipPath, bareDir); }); });
    bench::report(("unzip " + std::to_string(mib) + " MiB, 64 entries").c_str(), "extractZip",
                  "bare minizip extractor", unzips, 1.05);

    return 0;
}
