/*
 * Turns a command line into one scrambling run and an exit status. Arguments are checked before
 * the scrambler is touched, so a usage error changes no file; after that the scrambler's outcome
 * picks the message and the status.
 */
#include "SorvikCommand.h"

#include "FileScrambler.h"

#include <cstring>
#include <ostream>
#include <string>

const char* sorvikUsage()
{
    return "usage: sorvik FILE\n"
           "  Scrambles the data file FILE in place with the game's data-file key; running it\n"
           "  again on the same file restores the plain file. Nothing is printed on success.\n"
           "  Exit status: 0 done, 1 the file could not be read or written back (it is left\n"
           "  as it was), 2 a bad command line.\n"
           "  -h, --help  prints this text\n";
}

int runSorvik(int argc, char* argv[], const std::int32_t* keys, std::size_t keyCount,
              std::ostream& output, std::ostream& errors)
{
    // Help counts only as the sole argument: "--help x" falls through to the error for too many.
    if (argc == 2 && argv != nullptr && argv[1] != nullptr &&
        (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        output << sorvikUsage();
        return kSorvikSuccess;
    }
    if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
        errors << "sorvik: no data file given\n" << sorvikUsage() << std::flush;
        return kSorvikUsage;
    }
    if (argc > 2) {
        // Only the first extra argument is named; the null test is needed because streaming a null
        // char pointer is undefined.
        errors << "sorvik: one data file at a time; unexpected argument: " << (argv[2] ? argv[2] : "")
               << "\n" << sorvikUsage() << std::flush;
        return kSorvikUsage;
    }
    const char* path = argv[1];

    std::string reason;
    // An empty key is not checked here: scrambleFile answers ReadFailed with "invalid arguments",
    // so it is reported as a read failure.
    switch (FileScrambler::getInstance().scrambleFile(path, keys, keyCount, &reason)) {
    case FileScrambler::Outcome::Scrambled:
        break;
    case FileScrambler::Outcome::ReadFailed:
        errors << "Get data from file(" << path << ") failed!\n"
               << "sorvik: " << path << ": " << reason << std::endl;
        return kSorvikFailed;
    case FileScrambler::Outcome::WriteFailed:
        errors << "Write data to file(" << path << ") failed: " << reason << std::endl;
        return kSorvikFailed;
    }
    return kSorvikSuccess;
}
