#pragma once
// Log lines of the hot-update utility. consoleLog writes to the script console (what the
// game's scripts show), engineLog to the engine log; both printf-style, any thread.
namespace hotupdate {

void consoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace hotupdate
