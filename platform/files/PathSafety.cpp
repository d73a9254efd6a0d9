// The one check for outside names joined under a base folder.
#include "platform/files/PathSafety.h"

namespace plat {

// Judges a name by its text alone, without asking the file system, and answers the first problem
// found, so "/../x" is Absolute rather than ParentPart.
RelativePathProblem checkRelativePath(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return RelativePathProblem::Nul;
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return RelativePathProblem::Absolute;
    if (name.size() >= 2 && name[1] == ':') {
        const char c = name[0];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return RelativePathProblem::DriveLetter;
    }
    std::size_t start = 0;
    // Start may equal the size: the empty part after a final slash is visited too, then end + 1
    // passes the size and ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        // Whole parts are compared: "a/..\b" is refused at its second part, while "a..b" passes.
        if (name.substr(start, end - start) == "..") return RelativePathProblem::ParentPart;
        start = end + 1;
    }
    return RelativePathProblem::None;
}

const char* describe(RelativePathProblem problem) {
    switch (problem) {
        case RelativePathProblem::None: return "safe";
        case RelativePathProblem::Absolute: return "absolute path";
        case RelativePathProblem::DriveLetter: return "drive letter";
        case RelativePathProblem::ParentPart: return "parent folder part";
        case RelativePathProblem::Nul: return "zero byte in name";
    }
    return "unknown";
}

}  // namespace plat
