#pragma once
// Reads a zip archive held in memory through minizip, with a file interface over the
// buffer (no temporary file). Sizes stored in the archive are checked before anything is
// allocated from them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cocos2d {

class ZipMemoryReader {
public:
    // One entry's bytes, owned by the visitor while it runs (it may modify them in place).
    struct Entry {
        std::string name;
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };
    // Return false to stop the walk.
    using Visitor = std::function<bool(Entry& entry)>;

    // The archive is not copied: data must outlive the reader. NULL when the bytes are not a
    // zip archive.
    static std::unique_ptr<ZipMemoryReader> open(const std::uint8_t* data, std::size_t size);
    ~ZipMemoryReader();

    // Visits the file entries in archive order (folder entries are skipped). An entry that
    // cannot be read (bad sizes, bad compressed data, CRC mismatch) is reported to onError with
    // its name and a reason and skipped. Returns false when the archive's directory itself
    // is broken or the visitor stopped.
    bool forEachFile(const Visitor& visitor,
                     const std::function<void(const std::string& name, const char* why)>& onError);

    struct Source;  // the buffer behind minizip's file interface

private:
    ZipMemoryReader(std::unique_ptr<Source> source, void* handle);
    bool readCurrent(Entry& entry, const char** why);

    std::unique_ptr<Source> m_source;
    void* m_zip;  // unzFile
};

}  // namespace cocos2d
