#pragma once
// The data-file scrambler: reads a data file whole and combines every byte with a short
// repeating key (byte i with the low 8 bits of key entry i modulo the entry count), and puts
// the result back in place of the file without ever leaving it half written.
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

    // Replaces the content of the file at `path` with `length` bytes of `data`: writes them to
    // a new file in the same folder, gives it the original's permission bits and renames it
    // over the original (through a link, the file it names is replaced). A file that cannot be
    // opened for writing is refused. On any failure the original is left as it was, the
    // temporary file is removed, false is returned and `*error` (when not null) says why.
    bool replaceFileContent(const char* path, const unsigned char* data, std::size_t length,
                            std::string* error);

    FileScrambler(const FileScrambler&) = delete;
    FileScrambler& operator=(const FileScrambler&) = delete;

private:
    FileScrambler() = default;
};
