#pragma once
// The console program's whole run, apart from `main`, so that the build's key stays in the
// one file that reads the build settings.

#include <cstddef>
#include <cstdint>
#include <iosfwd>

// Exit statuses of the tool.
enum SorvikStatus : int
{
    kSorvikSuccess = 0,
    kSorvikFailed = 1,   // the file could not be read, or could not be written back
    kSorvikUsage = 2     // no path given
};

// Scrambles the file named by argv[1] in place with `keys` (`keyCount` entries); further
// arguments are ignored. Prints nothing on success; on failure writes one line to `errors`
// ("Get data from file(<path>) failed!" when the file cannot be read). Returns the exit status.
int runSorvik(int argc, char* argv[], const std::int32_t* keys, std::size_t keyCount,
              std::ostream& errors);
