#pragma once
// Names that come from outside (archive entries, script arguments, names read from a
// downloaded manifest) and are joined under a base folder. One check for all of them, so
// that no such name can reach outside its base folder.
#include <string_view>

namespace plat {

enum class RelativePathProblem {
    None,
    Absolute,     // starts with "/" or "\"
    DriveLetter,  // starts with a letter and ":" ("C:", "c:foo")
    ParentPart,   // a ".." part, parts split at "/" and at "\"
    Nul,          // holds a zero byte
};

// What is wrong with `name` as a path relative to a base folder; None when it is safe.
// The empty name (the base folder itself) is safe. "." parts and empty parts are allowed.
RelativePathProblem checkRelativePath(std::string_view name);

inline bool isSafeRelativePath(std::string_view name) {
    return checkRelativePath(name) == RelativePathProblem::None;
}

// A short English text for a problem, for log lines ("absolute path", ...).
const char* describe(RelativePathProblem problem);

}  // namespace plat
