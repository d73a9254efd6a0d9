#include "SorvikCommand.h"

#include "FileScrambler.h"

#include <memory>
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

    FileScrambler& scrambler = FileScrambler::getInstance();
    std::size_t length = 0;
    const std::unique_ptr<unsigned char[]> data(scrambler.readXorFile(path, &length, keys, keyCount));
    if (!data) {
        errors << "Get data from file(" << path << ") failed!" << std::endl;
        return kSorvikFailed;
    }

    std::string reason;
    if (!scrambler.replaceFileContent(path, data.get(), length, &reason)) {
        errors << "Write data to file(" << path << ") failed: " << reason << std::endl;
        return kSorvikFailed;
    }
    return kSorvikSuccess;
}
