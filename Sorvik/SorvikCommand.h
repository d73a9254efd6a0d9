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
    kSorvikUsage = 2     // no path, or more than one argument
};

// The usage text, naming the program as it is installed ("sorvik").
const char* sorvikUsage();

// Scrambles the file named by argv[1] in place with `keys` (`keyCount` entries). "--help" or
// "-h" alone prints the usage to `output` and answers success; no argument or more than one
// prints the usage to `errors` and answers kSorvikUsage (a second file would otherwise be left
// plain without a word). Prints nothing on success; on failure writes "Get data from
// file(<path>) failed!" (the file cannot be read) or "Write data to file(<path>) failed: why"
// to `errors`, a read failure followed by a line saying why. Returns the exit status.
int runSorvik(int argc, char* argv[], const std::int32_t* keys, std::size_t keyCount,
              std::ostream& output, std::ostream& errors);
