#pragma once
// Writes zip archives for the tests with minizip's writer: ordinary entries with any name
// (unsafe ones included), and entries that declare another unpacked size than they hold.
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qtest {

class ZipBuilder {
public:
    explicit ZipBuilder(const std::string& path) : zip_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE))
    {
        if (!zip_) throw std::runtime_error("cannot create " + path);
    }
    ~ZipBuilder() { close(); }
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // Adds a file entry; stored entries keep their bytes verbatim in the archive.
    ZipBuilder& add(const std::string& name, const std::string& content, bool stored = false)
    {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION,
                                  content.size() >= 0xffffffffu) != ZIP_OK ||
            zipWriteInFileInZip(zip_, content.data(), static_cast<unsigned>(content.size())) != ZIP_OK ||
            zipCloseFileInZip(zip_) != ZIP_OK) {
            throw std::runtime_error("cannot add " + name);
        }
        return *this;
    }

    // Adds a stored entry holding `content` whose headers announce `declaredSize` unpacked
    // bytes (a "bomb" costs nothing to build this way).
    ZipBuilder& addDeclaring(const std::string& name, const std::string& content, std::uint64_t declaredSize)
    {
        zip_fileinfo info{};
        const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
        if (zipOpenNewFileInZip2_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, 1) != ZIP_OK ||
            zipWriteInFileInZip(zip_, content.data(), static_cast<unsigned>(content.size())) != ZIP_OK ||
            zipCloseFileInZipRaw64(zip_, declaredSize, crc) != ZIP_OK) {
            throw std::runtime_error("cannot add " + name);
        }
        return *this;
    }

    void close()
    {
        if (zip_) zipClose(zip_, nullptr);
        zip_ = nullptr;
    }

private:
    zipFile zip_;
};

}  // namespace qtest
