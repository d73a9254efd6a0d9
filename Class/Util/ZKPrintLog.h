#pragma once
// The kit's tagged log: ZKPLog writes "[module:<name> level:<name>] <message>" through the
// platform log when both the level and the module pass their process-wide masks.
#include <cstdint>

// Writes one tagged line when (level & level mask) and (module & module mask) are both
// non-zero. `format` is printf-style. Any thread; never fails.
// Levels: -1 ALL, 1 DEBUG, 2 INFO, 4 WARN, 8 ERROR. Modules: -1 ALL, 1 USER, 2 RECORDS,
// 4 MESSAGE, 8 RECHARGE, 16 SAVE, 32 INFO, 64 STATISTICS, 128 VIEW, 256 NET,
// 512 VIEWCONTROLLER, 1024 OTHER. Any other value prints "UNKNOWN".
void ZKPLog(std::int32_t module, std::int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The two masks (both -1, every bit set, at start). The setters hold the class lock;
// ZKPLog reads the masks without it.
class ZKPrintLog {
public:
    static void setLogModule(std::int32_t mask);
    static void setLogLevel(std::int32_t mask);

    // The name printed for a level / module value ("UNKNOWN" for any value not in the table).
    static const char* levelName(std::int32_t level);
    static const char* moduleName(std::int32_t module);
};
