// Loading ~300 encrypted modules (~5 MB of source) from one chunk zip and requiring them all,
// against `luajit` requiring the same plain modules from files, in the same run. Also XXTEA
// decryption throughput.
//
//   build/bench/chunks/bench_chunks
//
// Goal: BM_ChunkZip at most 1.3 times BM_LuajitPlainFiles.
#include <benchmark/benchmark.h>

#include <quellan/BuildSettings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CCFileUtils.h"
#include "CCLuaEngine.h"
#include "ChunkPack.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "xxtea.h"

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

void BM_ChunkZip(benchmark::State& state)
{
    Fixture& f = fixture();
    plat::setLogSink([](const plat::LogLine&) {});
    for (auto _ : state) {
        cocos2d::CCFileUtils::purgeFileUtils();
        auto* engine = cocos2d::CCLuaEngine::defaultEngine();
        cocos2d::CCLuaStack* stack = engine->getLuaStack();
        stack->setXXTEAKeyAndSign(QUELLAN_CHUNK_KEY, 32, QUELLAN_CHUNK_SIGN, 10);
        if (!stack->loadChunksFromZIP("res/chunks.zip")) state.SkipWithError("zip did not load");
        stack->executeString(f.requireAll.c_str());
        delete engine;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.sourceBytes));
}
BENCHMARK(BM_ChunkZip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LuajitPlainFiles(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string command = "cd '" + f.plainDir + "' && luajit -e \"package.path='./?.lua'; " + f.requireAll + "\"";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("luajit failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.sourceBytes));
}
BENCHMARK(BM_LuajitPlainFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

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

BENCHMARK_MAIN();
