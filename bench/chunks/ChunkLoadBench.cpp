// Loading ~300 encrypted modules (~5 MB of source) from one chunk zip and requiring them all,
// against a plain LuaJIT state in the same process requiring the same modules from plain files,
// timed alternately in one run (each side's state is made and closed outside the timing). Then
// XXTEA decryption throughput (Google Benchmark).
//
//   build/bench/chunks/bench_chunks [rounds, default 15] [Google Benchmark flags]
//
// Aim: the chunk zip's median at most 1.0 times the plain files' median.
#include <benchmark/benchmark.h>

#include <quellan/BuildSettings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CCFileUtils.h"
#include "CCLuaEngine.h"
#include "ChunkPack.h"
#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"
#include "xxtea.h"
#include "AlternatingRuns.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

constexpr int kModules = 300;

std::string moduleSource(int index)
{
    // About 17 KB of ordinary game-like code per module.
    std::string s = "local M = {}\n";
    for (int f = 0; f < 120; ++f) {
        s += "function M.f" + std::to_string(f) + "(a, b)\n"
             "  local t = { x = a, y = b, name = 'module" + std::to_string(index) + "_" + std::to_string(f) + "' }\n"
             "  if a > b then return t.x * 2 + " + std::to_string(f) + " else return t.y - " + std::to_string(index) +
             " end\nend\n";
    }
    s += "return M\n";
    return s;
}

struct Fixture {
    std::string root;
    std::string plainDir;
    std::string requireAll;
    std::size_t sourceBytes = 0;

    Fixture()
    {
        char pattern[] = "/tmp/quellan-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        plainDir = root + "/plain";
        plat::fs::createDirectories(plainDir + "/game");
        plat::fs::createDirectories(root + "/App.app/res");
        for (int i = 0; i < kModules; ++i) {
            const std::string src = moduleSource(i);
            sourceBytes += src.size();
            plat::fs::writeFileAtomic(plainDir + "/game/m" + std::to_string(i) + ".lua", src);
        }
        chunkpack::packFolder(plainDir, root + "/App.app/res/chunks.zip", chunkpack::buildKeyAndSign(), {});
        plat::setAppLocations({root + "/home", root + "/App.app", {}});
        requireAll = "for i = 0, " + std::to_string(kModules - 1) + " do require('game.m' .. i) end";
    }
    ~Fixture() { plat::fs::removeTree(root); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The engine's way: the chunk zip found through the file utilities, read, each entry inflated,
// decrypted and loaded into package.preload, then every module required.
double loadChunkZip()
{
    Fixture& f = fixture();
    cocos2d::CCFileUtils::purgeFileUtils();
    auto* engine = cocos2d::CCLuaEngine::defaultEngine();
    cocos2d::CCLuaStack* stack = engine->getLuaStack();
    stack->setXXTEAKeyAndSign(QUELLAN_CHUNK_KEY, 32, QUELLAN_CHUNK_SIGN, 10);
    const auto start = Clock::now();
    if (!stack->loadChunksFromZIP("res/chunks.zip")) {
        std::fprintf(stderr, "bench_chunks: the chunk zip did not load\n");
        std::exit(1);
    }
    if (stack->executeString(f.requireAll.c_str()) != 0) {
        std::fprintf(stderr, "bench_chunks: requiring the modules from the zip failed\n");
        std::exit(1);
    }
    const double seconds = secondsSince(start);
    delete engine;
    return seconds;
}

// The yardstick: a plain LuaJIT state requiring the same modules from the plain files.
double loadPlainFiles()
{
    Fixture& f = fixture();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string script = "package.path = '" + f.plainDir + "/?.lua'\n" + f.requireAll;
    const auto start = Clock::now();
    if (luaL_dostring(L, script.c_str()) != 0) {
        std::fprintf(stderr, "bench_chunks: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    const double seconds = secondsSince(start);
    lua_close(L);
    return seconds;
}

void BM_XxteaDecrypt(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 131);
    const xxtea::Key key = xxtea::makeKey(QUELLAN_CHUNK_KEY, 32);
    const std::vector<std::uint8_t> sealed = xxtea::encrypt(plain.data(), plain.size(), key);
    std::vector<std::uint8_t> work(sealed.size());
    for (auto _ : state) {
        std::memcpy(work.data(), sealed.data(), sealed.size());
        std::size_t plainLen = 0;
        benchmark::DoNotOptimize(xxtea::decryptInPlace(work.data(), work.size(), key, &plainLen));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_XxteaDecrypt)->Arg(16 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 15;
    if (argc > 1 && argv[1][0] != '-') {
        rounds = std::atoi(argv[1]);
        --argc;
        ++argv;
    }
    plat::setLogSink([](const plat::LogLine&) {});
    const bench::Comparison c = bench::alternate(rounds, loadChunkZip, loadPlainFiles);
    bench::report("load and require 300 modules", "chunk zip (engine)", "plain files (LuaJIT state)", c, 1.0);
    std::printf("  %.1f MB of source\n\n", fixture().sourceBytes / 1e6);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
