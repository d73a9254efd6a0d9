// Five parallel downloads of 64 MiB each over loopback: the download manager against five
// parallel `curl -s -f -o` commands on the same server, in one run, round by round in a turning
// order. Each side fetches the same files to disk and nothing more. Prints the medians, the
// min, median and max of the ratio within each round (aim: at most 1.1), the load average and
// how much the process's peak memory grew while the manager downloaded (aim: flat; the files
// are streamed to disk). The manager runs its transfers on one network thread, so it is also
// measured against one `curl --parallel --parallel-immediate`, which does the same: every
// transfer on one libcurl multi handle in one thread, all connections opened at once (without
// --parallel-immediate curl opens them one after another).
// Then the same with the server sending each connection at most 50 MB/s, as a phone's link
// would (aim: at most 1.0 against the curl commands).
//
//   bench_download_manager [MiB per file, default 64] [files, default 5] [rounds, default 5]
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AlternatingRuns.h"
#include "LoopbackServer.h"
#include "TempFolder.h"
#include "ZKDownloadManager.h"
#include "platform/files/FileSystem.h"
#include "platform/net/NetPolicy.h"
#include "platform/runtime/RunLoop.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Resets the peak resident size so that the next reading covers only what follows.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Ender : ZKDownloadManagerDelegate {
    int finished = 0, failed = 0;
    void downloadManagerDidFinishLoading(const ZKDownloadTaskRef&) override { ++finished; }
    void downloadManagerDidFailWithError(const ZKDownloadTaskRef& t) override {
        ++failed;
        std::fprintf(stderr, "download failed: %s\n", t->error() ? t->error()->localizedDescription().c_str() : "?");
    }
};

// Counts the progress reports (one per block the network hands over).
struct CountingManager : ZKDownloadManager {
    std::atomic<long> reports{0};
    void requestDidReceiveBytes(plat::http::FileRequest& r, std::int64_t bytes) override {
        reports.fetch_add(1, std::memory_order_relaxed);
        ZKDownloadManager::requestDidReceiveBytes(r, bytes);
    }
};
long gReports = 0;

double runManager(const std::string& base, const std::string& dir, int files) {
    auto ender = std::make_shared<Ender>();
    CountingManager manager;
    manager.setDelegate(ender);
    auto start = Clock::now();
    for (int i = 0; i < files; ++i) {
        auto task = std::make_shared<ZKDownloadTask>();
        task->setUrlStr(base + "/f" + std::to_string(i));
        task->setDestinationPath(dir + "/ours" + std::to_string(i));
        task->setCachePath(dir + "/ours" + std::to_string(i) + ".cache");
        manager.addTask(task);
    }
    plat::RunLoop::main().runUntil([&] { return ender->finished + ender->failed == files; }, std::chrono::minutes(5));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    gReports = manager.reports.load() / std::max(1, files);
    if (ender->finished != files) {
        std::fprintf(stderr, "the manager finished %d of %d downloads\n", ender->finished, files);
        std::exit(1);
    }
    return seconds;
}

double runCurl(const std::string& base, const std::string& dir, int files) {
    auto start = Clock::now();
    std::vector<pid_t> pids;
    for (int i = 0; i < files; ++i) {
        std::string url = base + "/f" + std::to_string(i);
        std::string out = dir + "/curl" + std::to_string(i);
        const char* argv[] = {"curl", "-s", "-f", "-o", out.c_str(), url.c_str(), nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            std::perror("curl");
            std::exit(1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "curl failed\n");
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One curl process running every download at once on its one multi handle.
double runCurlParallel(const std::string& base, const std::string& dir, int files) {
    std::vector<std::string> args = {"curl", "-s", "--no-progress-meter", "-f", "--parallel", "--parallel-immediate", "--parallel-max",
                                     std::to_string(files)};
    for (int i = 0; i < files; ++i) {
        args.push_back("-o");
        args.push_back(dir + "/curlp" + std::to_string(i));
        args.push_back(base + "/f" + std::to_string(i));
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
        std::perror("curl");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "curl --parallel failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The three alternately, `rounds` rounds, the order turning every round; each run's files are
// checked and removed, and the page cache's dirty pages flushed, so that no run pays for the
// write-back of the one before.
struct Rounds {
    bench::Timings ours, curl, parallel;
    bench::Timings oursCpu, curlCpu;  // CPU seconds, the loopback server's sending included on both sides
    long growthKiB = 0;
};

// CPU seconds (user + system) of this process and of its reaped children so far.
double cpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

Rounds race(const std::string& base, const std::string& dir, int files, std::size_t size, int rounds) {
    auto clean = [&](const char* prefix) {
        for (int i = 0; i < files; ++i) {
            std::string path = dir + "/" + prefix + std::to_string(i);
            auto got = plat::fs::fileSize(path);
            if (!got || *got != size) {
                std::fprintf(stderr, "%s has the wrong size\n", path.c_str());
                std::exit(1);
            }
            plat::fs::removeFile(path);
        }
        ::sync();
    };
    Rounds out;
    for (int r = 0; r < rounds; ++r) {
        double c = 0, o = 0, p = 0;
        for (int k = 0; k < 3; ++k) {
            switch ((k + r) % 3) {
                case 0: {
                    const double cpu = cpuSeconds();
                    c = runCurl(base, dir, files);
                    out.curlCpu.seconds.push_back(cpuSeconds() - cpu);
                    clean("curl");
                    break;
                }
                case 1: {
                    resetPeak();
                    const long before = peakKiB();
                    const double cpu = cpuSeconds();
                    o = runManager(base, dir, files);
                    out.oursCpu.seconds.push_back(cpuSeconds() - cpu);
                    out.growthKiB = std::max(out.growthKiB, peakKiB() - before);
                    clean("ours");
                    break;
                }
                default:
                    p = runCurlParallel(base, dir, files);
                    clean("curlp");
                    break;
            }
        }
        std::printf("  round %d: manager %.3f s, curl %.3f s, curl --parallel %.3f s\n", r + 1, o, c, p);
        out.ours.seconds.push_back(o);
        out.curl.seconds.push_back(c);
        out.parallel.seconds.push_back(p);
    }
    return out;
}

void report(const Rounds& r, double aim) {
    const bench::Comparison curl{r.ours, r.curl}, parallel{r.ours, r.parallel};
    std::printf("  medians: manager %.3f s, curl %.3f s, curl --parallel --parallel-immediate %.3f s\n",
                r.ours.median(), r.curl.median(), r.parallel.median());
    std::printf("  manager / curl commands: %.2f (aim: at most %.2f)\n", curl.ratio(), aim);
    bench::reportPairs(curl.pairRatios());
    const bench::Comparison cpu{r.oursCpu, r.curlCpu};
    std::printf("  CPU, medians (the server's included on both sides): manager %.3f s, curl commands %.3f s, "
                "ratio %.2f\n", r.oursCpu.median(), r.curlCpu.median(), cpu.ratio());
    std::printf("  manager / one curl --parallel --parallel-immediate (one thread, one multi handle): %.2f\n",
                parallel.ratio());
    bench::reportPairs(parallel.pairRatios());
    std::printf("  peak memory growth while the manager downloaded: %ld KiB; %ld progress reports per file\n",
                r.growthKiB, gReports);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const int files = argc > 2 ? std::atoi(argv[2]) : 5;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::size_t size = mib * 1024 * 1024;
    constexpr double kThrottledBytesPerSecond = 50e6;

    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 2654435761u) >> 24);

    // /fN sends as fast as it can; /slow/fN paces each connection to 50 MB/s from its first byte.
    qtest::LoopbackServer server;
    server.server().Get(R"(/f\d+)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"bench\"");
        res.set_content_provider(size, "application/octet-stream",
                                 [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 20));
        });
    });
    server.server().Get(R"(/slow/f\d+)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("ETag", "\"bench\"");
        auto start = std::make_shared<Clock::time_point>(Clock::now());
        res.set_content_provider(size, "application/octet-stream",
                                 [&, start](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            const auto due = *start + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(double(offset) / kThrottledBytesPerSecond));
            std::this_thread::sleep_until(due);
            return sink.write(body.data() + offset, std::min<std::size_t>(length, 256 << 10));
        });
    });
    server.start();
    plat::net::setPlainHttpAllowedForTesting(true);

    TempFolder folder("download-bench");
    const std::string& dir = folder.path();

    std::printf("%d x %zu MiB over loopback, unthrottled, %d rounds:\n", files, mib, rounds);
    report(race(server.base(), dir, files, size, rounds), 1.10);
    std::printf("%d x %zu MiB over loopback, each connection at 50 MB/s, %d rounds:\n", files, mib, rounds);
    report(race(server.base() + "/slow", dir, files, size, rounds), 1.00);
    return 0;
}
