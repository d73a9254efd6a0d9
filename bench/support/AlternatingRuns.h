#pragma once
// Two ways of doing the same work timed against each other in one run: one untimed run of
// each, then `rounds` rounds of one run each, the order swapped every round, so that a drift
// in the machine's speed falls on both alike. Each run times itself (its set-up and clean-up
// left out) and returns seconds; the report gives each side's median and min, and the ratio of
// the medians against an aim.
#include <algorithm>
#include <cstdio>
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
};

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
    std::fflush(stdout);
}

}  // namespace bench
