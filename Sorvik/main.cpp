// Sorvik: scrambles a data file in place with the data-file scrambling key, the same key the
// game reads the file back with.
//
//     sorvik FILE        (sorvik --help for the usage)

#include "SorvikCommand.h"

#include <quellan/BuildSettings.h>

#include <cstdint>
#include <iostream>

namespace {

// Build settings may give an entry as any integer literal; it is held as a 32-bit integer,
// of which only the low 8 bits take part.
constexpr std::int32_t keyEntry(long long value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

constexpr std::int32_t kScrambleKey[] = {
    keyEntry(QUELLAN_SCRAMBLE_KEY_0),
    keyEntry(QUELLAN_SCRAMBLE_KEY_1),
    keyEntry(QUELLAN_SCRAMBLE_KEY_2),
};

} // namespace

int main(int argc, char* argv[])
{
    return runSorvik(argc, argv, kScrambleKey, sizeof kScrambleKey / sizeof kScrambleKey[0], std::cout, std::cerr);
}
