// Resource lookup over a realistic set-up: three search paths (an update folder in Documents,
// a resource folder and the bundle) and two resolution folders.
// First, cached hits over about a thousand names, timed alternately in rounds against a hash
// map from the same names to the same paths used with the same contract (a `const char*` in,
// a `std::string` out) and the cache's own no-copy hash (the name hashed as a view, found
// without building a string of it, each entry's hash code kept); medians printed, aim at most
// 1.0. Then, per call (Google Benchmark):
//   cached hit             answered from the full-path cache
//   plain hit (uncached)   the reference: the engine's own search finds the name
//   hashed hit (uncached)  the plain search misses everywhere, then MD5 and a second search
//   full miss              both searches and the MD5, every time (misses are not cached)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CCFileUtils.h"
#include "CCMD5.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Paths.h"
#include "AlternatingRuns.h"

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
        // The game's many names: most under their plain names in the bundle's resource folder,
        // one in eight under its hashed name at the bundle's top.
        for (int i = 0; i < kManyNames; ++i) {
            const std::string name = "res/ui/panel_" + std::to_string(i / 40) + "/icon_" + std::to_string(i) + ".png";
            if (i % 8 == 0) {
                plat::fs::writeFileAtomic(bundle + "/" + CCMD5::md5(name) + ".png", "png");
            } else {
                plat::fs::createDirectories(bundle + "/" + name.substr(0, name.rfind('/')));
                plat::fs::writeFileAtomic(bundle + "/" + name, "png");
            }
            manyNames.push_back(name);
        }
        utils->setSearchPaths({plat::documentsPath() + "/update", "res", bundle});
        utils->setSearchResolutionsOrder({"hd", "sd"});
    }
    ~Tree()
    {
        CCFileUtils::purgeFileUtils();
        plat::setAppLocations({});
        plat::fs::removeTree(root);
    }
    static constexpr int kManyNames = 1000;
    std::string root;
    CCFileUtils* utils = nullptr;
    std::vector<std::string> manyNames;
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

using Clock = std::chrono::steady_clock;
constexpr int kPasses = 200;  // passes over the names in one timed run

// The yardstick: a hash map from each name to its full path, used with the lookup's contract,
// hashing the name as a view as the cache does (no string is built to look a name up).
class PlainCache {
public:
    void add(const std::string& name, const std::string& path) { map_.emplace(name, path); }
    __attribute__((noinline)) std::string lookup(const char* name)
    {
        const auto found = map_.find(std::string_view(name));
        return found != map_.end() ? found->second : std::string(name);
    }

private:
    // As the cache's own: not noexcept, so that the map keeps each entry's hash code.
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, std::string, ViewHash, std::equal_to<>> map_;
};

// One timed run: every name looked up kPasses times, in an order that jumps about; returns the
// seconds taken.
template <typename Lookup>
double timeLookups(const std::vector<const char*>& order, Lookup&& lookup)
{
    std::size_t bytes = 0;
    const auto start = Clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const char* name : order) bytes += lookup(name).size();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(bytes);
    return seconds;
}

void compareCachedHits()
{
    Tree& t = tree();
    PlainCache plain;
    std::vector<const char*> order;
    for (std::size_t i = 0; i < t.manyNames.size(); ++i) {
        // 389 is prime to 1000: a fixed order that visits every name once per pass.
        const std::string& name = t.manyNames[(i * 389) % t.manyNames.size()];
        const std::string path = t.utils->fullPathForFilename(name.c_str());
        if (path.empty() || path[0] != '/') {
            std::fprintf(stderr, "bench_resource_lookup: %s was not found\n", name.c_str());
            std::exit(1);
        }
        plain.add(name, path);
        order.push_back(name.c_str());
    }
    const bench::Comparison c = bench::alternate(
        15, [&] { return timeLookups(order, [&](const char* n) { return t.utils->fullPathForFilename(n); }); },
        [&] { return timeLookups(order, [&](const char* n) { return plain.lookup(n); }); });
    const double perLookup = 1e9 / (kPasses * static_cast<double>(order.size()));
    bench::report(("cached hits over " + std::to_string(order.size()) + " names, per lookup").c_str(),
                  "fullPathForFilename", "unordered_map, view hash", c, 1.0, perLookup, "ns");
    std::printf("\n");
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

int main(int argc, char** argv)
{
    compareCachedHits();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
