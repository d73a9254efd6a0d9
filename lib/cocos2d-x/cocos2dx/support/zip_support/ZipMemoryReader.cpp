/*
 * Lets minizip read an archive straight from a caller's buffer and hands each file's unpacked
 * bytes to a visitor. The callbacks at the top imitate a read-only file over Source, whose single
 * position serves one open stream. open wires them into minizip, forEachFile moves the archive's
 * cursor from entry to entry, and readCurrent unpacks the entry the cursor is on. A bad entry is
 * reported and passed over, whereas a broken directory ends the walk.
 */
#include "ZipMemoryReader.h"

#include <cstring>
#include <vector>

#include "unzip.h"

namespace cocos2d {

// Deflate cannot expand data by more than about 1032:1; an entry claiming more is corrupt.
static constexpr std::uint64_t kMaxDeflateRatio = 1032;

struct ZipMemoryReader::Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool open = false;
};

namespace {

voidpf ZCALLBACK memOpen(voidpf opaque, const void*, int mode)
{
    auto* src = static_cast<ZipMemoryReader::Source*>(opaque);
    // Refuses modes other than plain reading, and a second open while the first lasts, since both
    // streams would share pos.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || src->open) return nullptr;
    src->open = true;
    src->pos = 0;
    return src;
}

uLong ZCALLBACK memRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* src = static_cast<ZipMemoryReader::Source*>(stream);
    if (src->pos >= src->size) return 0;
    // A read near the end is cut to what is left: with 10 bytes remaining, a request for 64
    // returns 10.
    const std::size_t n = std::min<std::size_t>(size, src->size - src->pos);
    std::memcpy(buf, src->data + src->pos, n);
    src->pos += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream)
{
    return static_cast<ZipMemoryReader::Source*>(stream)->pos;
}

long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* src = static_cast<ZipMemoryReader::Source*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = src->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = src->size; break;
    default: return -1;
    }
    // Offset is tested alone first so that a huge value, such as a negative number turned
    // unsigned, cannot wrap the sum. With size 100 and pos 40, a relative seek of 60 lands on the
    // end and 61 fails.
    if (offset > src->size || base + offset > src->size) return -1;
    src->pos = static_cast<std::size_t>(base + offset);
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf stream)
{
    // Nothing is freed here; the Source belongs to the reader.
    static_cast<ZipMemoryReader::Source*>(stream)->open = false;
    return 0;
}

int ZCALLBACK memError(voidpf, voidpf)
{
    return 0;
}

}  // namespace

ZipMemoryReader::ZipMemoryReader(std::unique_ptr<Source> source, void* handle)
    : m_source(std::move(source)), m_zip(handle)
{
}

ZipMemoryReader::~ZipMemoryReader()
{
    // Members are destroyed after this body, so the Source still exists when unzClose calls
    // memClose on it.
    if (m_zip) unzClose(static_cast<unzFile>(m_zip));
}

std::unique_ptr<ZipMemoryReader> ZipMemoryReader::open(const std::uint8_t* data, std::size_t size)
{
    if (!data || size == 0) return nullptr;
    auto source = std::make_unique<Source>();
    source->data = data;
    source->size = size;
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = memOpen;
    funcs.zread_file = memRead;
    funcs.zwrite_file = memWrite;
    funcs.ztell64_file = memTell;
    funcs.zseek64_file = memSeek;
    funcs.zclose_file = memClose;
    funcs.zerror_file = memError;
    // minizip keeps this pointer for as long as the archive is open. The Source lives on the heap,
    // so moving its unique_ptr into the reader leaves the address unchanged.
    funcs.opaque = source.get();
    unzFile zip = unzOpen2_64("memory", &funcs);
    if (!zip) return nullptr;
    return std::unique_ptr<ZipMemoryReader>(new ZipMemoryReader(std::move(source), zip));
}

bool ZipMemoryReader::readCurrent(Entry& entry, const char** why)
{
    unzFile zip = static_cast<unzFile>(m_zip);
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        *why = "unreadable entry header";
        return false;
    }
    // The stored sizes come from the archive: check them against what the buffer can hold.
    if (info.compressed_size > m_source->size) {
        *why = "compressed size larger than the archive";
        return false;
    }
    // A stored entry cannot unpack to more than it occupies. A deflated one of 100 bytes may claim
    // up to 100 * 1032 + 64 = 103264; the 64 gives tiny entries some slack.
    const std::uint64_t limit = info.compression_method == 0 ? info.compressed_size
                                                             : info.compressed_size * kMaxDeflateRatio + 64;
    if (info.uncompressed_size > limit || info.uncompressed_size > SIZE_MAX / 2) {
        *why = "uncompressed size not possible for its compressed size";
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        *why = "cannot open entry";
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(info.uncompressed_size);
    // An empty entry still gets one byte of storage, so a visitor is handed a real buffer with
    // size 0.
    entry.bytes.reset(new std::uint8_t[size ? size : 1]);
    entry.size = size;
    std::size_t got = 0;
    bool ok = true;
    while (got < size) {
        // minizip takes an unsigned count and answers with an int, so pieces of at most 2^30 bytes
        // keep the answer positive.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size - got, 1u << 30));
        const int n = unzReadCurrentFile(zip, entry.bytes.get() + got, chunk);
        // Zero here means the data ended before the declared size, which is as much a failure as a
        // negative error code.
        if (n <= 0) {
            ok = false;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    std::uint8_t extra;
    if (ok && unzReadCurrentFile(zip, &extra, 1) != 0) ok = false;  // more data than declared
    // Runs after failed reads too, so the entry does not stay open. A CRC mismatch shows up only
    // in this result.
    const int closed = unzCloseCurrentFile(zip);
    if (!ok || closed != UNZ_OK) {
        *why = closed == UNZ_CRCERROR ? "CRC mismatch" : "corrupt entry data";
        entry.bytes.reset();
        entry.size = 0;
        return false;
    }
    return true;
}

// visitor must be callable, while onError may be empty, in which case bad entries are skipped
// silently.
bool ZipMemoryReader::forEachFile(const Visitor& visitor,
                                  const std::function<void(const std::string& name, const char* why)>& onError)
{
    unzFile zip = static_cast<unzFile>(m_zip);
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        // The first call only learns the name's length; the second fills a buffer of that size
        // plus a terminator.
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        std::vector<char> nameBuf(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, nameBuf.data(), static_cast<uLong>(nameBuf.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK) {
            return false;
        }
        Entry entry;
        entry.name.assign(nameBuf.data(), info.size_filename);
        if (!entry.name.empty() && entry.name.back() != '/') {
            const char* why = nullptr;
            if (readCurrent(entry, &why)) {
                if (!visitor(entry)) return false;
            } else if (onError) {
                onError(entry.name, why);
            }
        }
        status = unzGoToNextFile(zip);
    }
    // Running off the end of the list is the normal finish; other codes mean that the directory
    // could not be followed.
    return status == UNZ_END_OF_LIST_OF_FILE;
}

}  // namespace cocos2d
