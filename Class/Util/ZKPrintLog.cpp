/*
 * Filters log calls by two process-wide bit masks, then formats and tags those that pass. The
 * setters replace a whole mask, and each ZKPLog call reads the current values, so a change applies
 * to later calls from any thread.
 */
#include "ZKPrintLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/base/Log.h"

namespace {

// Atomic because ZKPLog reads them without the lock. The two loads are independent, so a call
// running during a change may see one new mask and one old.
std::atomic<std::int32_t> gLevelMask{-1};
std::atomic<std::int32_t> gModuleMask{-1};
std::mutex gClassLock;

}  // namespace

const char* ZKPrintLog::levelName(std::int32_t level) {
    switch (level) {
        case -1: return "ALL";
        case 1: return "DEBUG";
        case 2: return "INFO";
        case 4: return "WARN";
        case 8: return "ERROR";
        default: return "UNKNOWN";
    }
}

const char* ZKPrintLog::moduleName(std::int32_t module) {
    switch (module) {
        case -1: return "ALL";
        case 1: return "USER";
        case 2: return "RECORDS";
        case 4: return "MESSAGE";
        case 8: return "RECHARGE";
        case 16: return "SAVE";
        case 32: return "INFO";
        case 64: return "STATISTICS";
        case 128: return "VIEW";
        case 256: return "NET";
        case 512: return "VIEWCONTROLLER";
        case 1024: return "OTHER";
        default: return "UNKNOWN";
    }
}

void ZKPrintLog::setLogModule(std::int32_t mask) {
    std::lock_guard<std::mutex> lock(gClassLock);
    gModuleMask.store(mask, std::memory_order_relaxed);
}

void ZKPrintLog::setLogLevel(std::int32_t mask) {
    std::lock_guard<std::mutex> lock(gClassLock);
    gLevelMask.store(mask, std::memory_order_relaxed);
}

void ZKPLog(std::int32_t module, std::int32_t level, const char* format, ...) {
    // Both tests come before formatting, so a filtered call costs little. With level mask 12,
    // level 2 is dropped and level 4 passes; level 0 never passes. A combined level such as 3 can
    // pass but prints "UNKNOWN".
    if ((level & gLevelMask.load(std::memory_order_relaxed)) == 0) return;
    if ((module & gModuleMask.load(std::memory_order_relaxed)) == 0) return;
    std::string message;
    if (format) {
        va_list args;
        va_start(args, format);
        // A failed format leaves the message empty, as a null format does; the tag is still
        // written.
        message = plat::vformat(format, args).value_or(std::string());
        va_end(args);
    }
    std::string line = "[module:";
    line += ZKPrintLog::moduleName(module);
    line += " level:";
    line += ZKPrintLog::levelName(level);
    line += "] ";
    line += message;
    plat::platformLog(line);
}
