#include "SorvikCommand.h"

#include "FileScrambler.h"

#include <ostream>
#include <string>

int runSorvik(int argc, char* argv[], const std::int32_t* keys, std::size_t keyCount,
              std::ostream& errors)
{
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
        errors << "Usage: Sorvik <data file>: scrambles the file in place" << std::endl;
        return kSorvikUsage;
    }
    const char* path = argv[1];

    std::string reason;
    switch (FileScrambler::getInstance().scrambleFile(path, keys, keyCount, &reason)) {
    case FileScrambler::Outcome::Scrambled:
        break;
    case FileScrambler::Outcome::ReadFailed:
        errors << "Get data from file(" << path << ") failed!" << std::endl;
        return kSorvikFailed;
    case FileScrambler::Outcome::WriteFailed:
        errors << "Write data to file(" << path << ") failed: " << reason << std::endl;
        return kSorvikFailed;
    }
    return kSorvikSuccess;
}
