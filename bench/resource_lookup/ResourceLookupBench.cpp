// Resource lookup, per call, over a realistic set-up: three search paths (an update folder
// in Documents, a resource folder and the bundle) and two resolution folders.
//   cached hit             answered from the full-path cache
//   plain hit (uncached)   the reference: the engine's own search finds the name
//   hashed hit (uncached)  the plain search misses everywhere, then MD5 and a second search
//   full miss              both searches and the MD5, every time (misses are not cached)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "CCFileUtils.h"
#include "CCMD5.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

using cocos2d::CCFileUtils;

namespace {

struct Tree {
    Tree()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quellan-lookup-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        const std::string bundle = root + "/App.app";
        plat::fs::createDirectories(bundle + "/res");
        plat::setAppLocations({root + "/home", bundle, {}});
        CCFileUtils::purgeFileUtils();
        utils = CCFileUtils::sharedFileUtils();
        plat::fs::createDirectories(bundle + "/res/ui");
        plat::fs::writeFileAtomic(bundle + "/res/ui/plain.png", "png");
        plat::fs::writeFileAtomic(bundle + "/" + CCMD5::md5("res/ui/hashed.png") + ".png", "png");
        utils->setSearchPaths({plat::documentsPath() + "/update", "res", bundle});
        utils->setSearchResolutionsOrder({"hd", "sd"});
    }
    ~Tree()
    {
        CCFileUtils::purgeFileUtils();
        plat::setAppLocations({});
        plat::fs::removeTree(root);
    }
    std::string root;
    CCFileUtils* utils = nullptr;
};

Tree& tree()
{
    static Tree t;
    return t;
}

void expectFound(const std::string& path, benchmark::State& state)
{
    if (path.empty() || path[0] != '/') state.SkipWithError("lookup did not find the file");
}

void BM_CachedHit(benchmark::State& state)
{
    CCFileUtils* utils = tree().utils;
    expectFound(utils->fullPathForFilename("res/ui/hashed.png"), state);
    for (auto _ : state) benchmark::DoNotOptimize(utils->fullPathForFilename("res/ui/hashed.png"));
}
BENCHMARK(BM_CachedHit);

void BM_PlainHitUncached(benchmark::State& state)
{
    CCFileUtils* utils = tree().utils;
    expectFound(utils->fullPathForFilename("res/ui/plain.png"), state);
    for (auto _ : state) {
        utils->purgeCachedEntries();
        benchmark::DoNotOptimize(utils->fullPathForFilename("res/ui/plain.png"));
    }
}
BENCHMARK(BM_PlainHitUncached);

void BM_PlainMissThenHashedHit(benchmark::State& state)
{
    CCFileUtils* utils = tree().utils;
    expectFound(utils->fullPathForFilename("res/ui/hashed.png"), state);
    for (auto _ : state) {
        utils->purgeCachedEntries();
        benchmark::DoNotOptimize(utils->fullPathForFilename("res/ui/hashed.png"));
    }
}
BENCHMARK(BM_PlainMissThenHashedHit);

void BM_FullMiss(benchmark::State& state)
{
    CCFileUtils* utils = tree().utils;
    for (auto _ : state) benchmark::DoNotOptimize(utils->fullPathForFilename("res/ui/missing.png"));
}
BENCHMARK(BM_FullMiss);

void BM_HashedNameOnly(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(CCFileUtils::hashedResourceName("res/ui/hashed.png"));
}
BENCHMARK(BM_HashedNameOnly);

}  // namespace

BENCHMARK_MAIN();
