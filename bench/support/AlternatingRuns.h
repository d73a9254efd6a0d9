#pragma once
// Two ways of doing the same work timed against each other in one run: one untimed run of
// each, then `rounds` rounds of one run each, the order swapped every round, so that a drift
// in the machine's speed falls on both alike. Each run times itself (its set-up and clean-up
// left out) and returns seconds; the report gives each side's median and min, the ratio of
// the medians against an aim, the min, median and max of the ratio within each pair (the two
// runs of a round ran side by side, so a pair's ratio is the least touched by other load) and
// the machine's load average, which says how far to trust the figures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

struct Timings {
    std::vector<double> seconds;

    double median() const
    {
        if (seconds.empty()) return 0;
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double min() const { return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end()); }
};

struct Comparison {
    Timings ours;
    Timings reference;
    double ratio() const { return reference.median() > 0 ? ours.median() / reference.median() : 0; }
    // Ours over the reference within each round, as timings (min, median, max).
    Timings pairRatios() const
    {
        Timings r;
        for (std::size_t i = 0; i < ours.seconds.size() && i < reference.seconds.size(); ++i)
            if (reference.seconds[i] > 0) r.seconds.push_back(ours.seconds[i] / reference.seconds[i]);
        return r;
    }
};

inline double maxOf(const Timings& t)
{
    return t.seconds.empty() ? 0 : *std::max_element(t.seconds.begin(), t.seconds.end());
}

// Prints the per-pair ratios and the load average (1, 5 and 15 minutes) on one line each.
inline void reportPairs(const Timings& ratios)
{
    std::printf("  per-pair ratio: min %.3f, median %.3f, max %.3f (%zu pairs)\n", ratios.min(), ratios.median(),
                maxOf(ratios), ratios.seconds.size());
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("  load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::fflush(stdout);
}

// A run: does the work once and returns the seconds it took.
using Run = std::function<double()>;

inline Comparison alternate(int rounds, const Run& ours, const Run& reference)
{
    Comparison c;
    ours();
    reference();
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            c.ours.seconds.push_back(ours());
            c.reference.seconds.push_back(reference());
        } else {
            c.reference.seconds.push_back(reference());
            c.ours.seconds.push_back(ours());
        }
    }
    return c;
}

// Prints the comparison; `scale` and `unit` turn seconds into the unit shown (1e3, "ms").
inline void report(const char* title, const char* oursName, const char* referenceName, const Comparison& c,
                   double aim, double scale = 1e3, const char* unit = "ms")
{
    std::printf("%s, medians of %zu alternating rounds:\n", title, c.ours.seconds.size());
    std::printf("  %-44s %10.3f %s  (min %.3f)\n", oursName, c.ours.median() * scale, unit, c.ours.min() * scale);
    std::printf("  %-44s %10.3f %s  (min %.3f)\n", referenceName, c.reference.median() * scale, unit,
                c.reference.min() * scale);
    std::printf("  ratio %.3f (aim: at most %.2f)\n", c.ratio(), aim);
    reportPairs(c.pairRatios());
}

}  // namespace bench
