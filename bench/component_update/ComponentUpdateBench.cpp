// The kit's component update as one command, for bench/component_update.sh, which times it
// against curl + md5sum + unzip doing the same work on the same archive:
//
//   bench_component_update make ARCHIVE MiB    writes a component archive of about MiB MiB
//   bench_component_update serve ARCHIVE PORTFILE
//                                              serves ARCHIVE as /c.zip on loopback until
//                                              killed; writes the port to PORTFILE
//   bench_component_update update HOME URL MD5 downloads, checks, unpacks and verifies the
//                                              update into HOME/Documents/tmp; exit 0 on success
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "ComponentArchive.h"
#include "ZKDylibManager.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/net/NetPolicy.h"
#include "platform/files/Paths.h"
#include "platform/runtime/RunLoop.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: bench_component_update make ARCHIVE MiB | serve ARCHIVE PORTFILE | update HOME URL MD5\n");
    return 2;
}

int make(const std::string& archive, int mib) {
    // Skins that do not compress, like the images a component carries.
    std::string skin(static_cast<std::size_t>(mib) * 1024 * 1024 / 8, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    qtest::ZipBuilder zip(archive);
    qtest::addComponentEntries(zip, qtest::ComponentSpec{std::string("2.0")});
    for (int i = 0; i < 8; ++i) {
        for (char& c : skin) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            c = static_cast<char>(x);
        }
        zip.add("XQAppPlatformKitDylib.framework/XQSource.bundle/image/skin" + std::to_string(i) + ".png", skin);
    }
    return 0;
}

int serve(const std::string& archive, const std::string& portFile) {
    auto body = plat::fs::readFile(archive);
    if (!body) return 1;
    const std::string bytes(body->begin(), body->end());
    httplib::Server server;
    server.Get("/c.zip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"c\"");
        res.set_content(bytes, "application/zip");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    std::ofstream(portFile) << port << "\n";
    return server.listen_after_bind() ? 0 : 1;
}

class Outcome : public ZKDylibManagerDelegate {
public:
    void dylibManagerDidUpdateSuccess(ZKDylibManager&) override { done = ok = true; }
    void dylibManagerDidUpdateFailed(ZKDylibManager&) override { done = true; }
    bool done = false, ok = false;
};

int update(const std::string& home, const std::string& url, const std::string& md5) {
    plat::setLogSink([](const plat::LogLine&) {});
    plat::setAppLocations({home, home + "/bundle", {}});
    plat::net::initCurlOnce();
    plat::net::setPlainHttpAllowedForTesting(true);
    auto outcome = std::make_shared<Outcome>();
    auto manager = std::make_shared<ZKDylibManager>();
    manager->setDelegate(outcome);
    auto info = std::make_shared<ZKDylibInfo>();
    info->setDownloadUrl(url);
    info->setMd5Code(md5);
    manager->setLastVersionDylib(info);
    manager->updateLastVersionDylib();
    plat::RunLoop::main().runUntil([&] { return outcome->done; }, std::chrono::minutes(5));
    return outcome->ok && manager->vedifyTmpDylib() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "make" && argc == 4) return make(argv[2], std::atoi(argv[3]));
    if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
    if (mode == "update" && argc == 5) return update(argv[2], argv[3], argv[4]);
    return usage();
}
