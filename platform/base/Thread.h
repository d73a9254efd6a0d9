#pragma once
// Facts about the calling thread.
#include <string>

namespace plat {

// Names the calling thread for debuggers and system tools; names longer than the system takes
// (15 bytes on Linux) are cut. Any thread.
void setCurrentThreadName(const std::string& name);
// The calling thread's name ("" when it cannot be read).
std::string currentThreadName();

}  // namespace plat
