#pragma once
// The data-file scrambler: combines every byte of a data file with a short repeating key
// (byte i with the low 8 bits of key entry i modulo the entry count), and puts the result back
// in place of the file without ever leaving it half written.
//
// Portable C++17 and the C runtime only: the same source builds the Linux tool and the
// Windows console program.

#include <cstddef>
#include <cstdint>
#include <string>

class FileScrambler
{
public:
    // The tool's one scrambler, created on first use and destroyed when the program ends.
    static FileScrambler& getInstance();

    // Reads the whole regular file at `path` and returns a new buffer of its length plus one
    // byte, holding the content combined with `keys` (`keyCount` entries, low 8 bits of each
    // used) and a NUL after it; stores the length in `*length`. The caller owns the buffer and
    // frees it with delete[]. Returns nullptr, with `*length` set to 0, when `path` or `length`
    // is null, there are no key entries, or the path cannot be read as a file (missing, a
    // folder or another non-regular file, unreadable size, short read, not enough memory).
    unsigned char* readXorFile(const char* path, std::size_t* length, const std::int32_t* keys,
                               std::size_t keyCount);

    enum class Outcome
    {
        Scrambled,
        ReadFailed,   // the file could not be opened or read as a plain file
        WriteFailed   // it could not be written back
    };

    // Bytes read, combined and written at a time by scrambleFile.
    static constexpr std::size_t kBlockSize = std::size_t(1) << 20;

    // Scrambles the regular file at `path` in place with `keys` (`keyCount` entries, low 8 bits
    // of each used), streaming it `blockSize` bytes at a time (0: kBlockSize) into a new file in
    // the same folder, which gets the original's permission bits and is then renamed over the
    // original (through a link, the file it names is replaced). The result is byte for byte
    // what readXorFile gives, whatever the file's size, in memory of two blocks (the next one is
    // read while this one is written). A file that
    // cannot be opened for writing is refused. On any failure the original is left as it was,
    // the temporary file is removed, and `*error` (when not null) says why.
    Outcome scrambleFile(const char* path, const std::int32_t* keys, std::size_t keyCount,
                         std::string* error, std::size_t blockSize = 0);

    FileScrambler(const FileScrambler&) = delete;
    FileScrambler& operator=(const FileScrambler&) = delete;

private:
    FileScrambler() = default;
};
