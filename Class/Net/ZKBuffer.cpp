/*
 * Builds and parses packets over one byte block, with a single position, pNow_, that each
 * successful field read or write advances. The fixed-size fields go through writeLE and readLE,
 * which ask reserveWrite or reserveRead for room before touching memory. A writer fills its fields
 * first and calls writeLen last, because the length is taken from the position. The shared failed_
 * flag links all calls: once it is set, later non-empty fields are refused as well.
 */
#include "ZKBuffer.h"

#include <bit>
#include <cstring>
#include <new>

#include "platform/base/Value.h"

// Copies upwards, so with overlapping ranges it is right only when `dst` lies below `src`.
void* memcpy_(void* dst, const void* src, std::size_t count)
{
    auto* d = static_cast<std::uint8_t*>(dst);
    const auto* s = static_cast<const std::uint8_t*>(src);
    for (std::size_t i = 0; i < count; ++i) d[i] = s[i];
    return dst;
}

std::unique_ptr<ZKBuffer> ZKBuffer::defaultZKBuffer()
{
    return initWithBuffLen(kDefaultCapacity);
}

std::unique_ptr<ZKBuffer> ZKBuffer::initWithBuffLen(std::uint32_t capacity)
{
    // Below 4 bytes the start position would lie outside the block.
    if (capacity < 4) return nullptr;
    // The trailing () zero-fills the block, and nothrow turns an allocation failure into the
    // nullptr returned below.
    auto* bytes = new (std::nothrow) std::uint8_t[capacity]();
    if (!bytes) return nullptr;
    std::unique_ptr<ZKBuffer> b(new ZKBuffer(bytes, capacity, true));
    b->pNow_ = bytes + 4;
    return b;
}

std::unique_ptr<ZKBuffer> ZKBuffer::initWithBuffNoCopy(const std::uint8_t* bytes, std::size_t count)
{
    // Stands in for a null pointer, so the position is always a real address; with count 0 the
    // first non-empty read fails.
    static const std::uint8_t empty = 0;
    if (!bytes) { bytes = &empty; count = 0; }
    // A reader never writes: the const is only shed to share the member with writers.
    return std::unique_ptr<ZKBuffer>(new ZKBuffer(const_cast<std::uint8_t*>(bytes), count, false));
}

ZKBuffer::ZKBuffer(std::uint8_t* body, std::size_t size, bool owns)
    : body_(body), pNow_(body), freeTag_(owns), size_(size) {}

ZKBuffer::~ZKBuffer()
{
    if (freeTag_) delete[] body_;
}

bool ZKBuffer::reserveWrite(std::size_t n)
{
    // Testing failed_ first keeps gaps out of a packet: with 6 bytes left, a refused writeInt64
    // also blocks the writeInt8 after it, which would have fitted.
    if (failed_ || !freeTag_ || n > remaining()) {
        failed_ = true;
        return false;
    }
    return true;
}

bool ZKBuffer::reserveRead(std::size_t n)
{
    if (failed_ || n > remaining()) {
        failed_ = true;
        return false;
    }
    return true;
}

template <typename T>
void ZKBuffer::writeLE(T v)
{
    if (!reserveWrite(sizeof(T))) return;
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    std::uint8_t bytes[sizeof(T)];
    // Shifting the unsigned value makes the order independent of the host: 0x01020304 is stored as
    // 04 03 02 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
    memcpy_(pNow_, bytes, sizeof(T));
    pNow_ += sizeof(T);
}

template <typename T>
T ZKBuffer::readLE()
{
    if (!reserveRead(sizeof(T))) return 0;
    using U = std::make_unsigned_t<T>;
    std::uint8_t bytes[sizeof(T)];
    memcpy_(bytes, pNow_, sizeof(T));
    pNow_ += sizeof(T);
    U u = 0;
    // Rebuilds the value from its lowest byte up: FE FF gives 0xFFFE, which is -2 as int16.
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
    return static_cast<T>(u);
}

void ZKBuffer::writeInt8(std::int8_t v) { writeLE(v); }
void ZKBuffer::writeInt16(std::int16_t v) { writeLE(v); }
void ZKBuffer::writeInt32(std::int32_t v) { writeLE(v); }
void ZKBuffer::writeInt64(std::int64_t v) { writeLE(v); }

void ZKBuffer::writeString(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos) {
        failed_ = true;
        return;
    }
    // One check for the whole field: a text that does not fit leaves nothing behind.
    if (!reserveWrite(text.size() + 1)) return;
    memcpy_(pNow_, text.data(), text.size());
    pNow_ += text.size();
    *pNow_++ = 0;
}

void ZKBuffer::writeString(const char* text)
{
    // A string_view must not be built from a null pointer, hence the test.
    writeString(text ? std::string_view(text) : std::string_view());
}

void ZKBuffer::writeString(const std::optional<std::string>& text)
{
    writeString(text ? std::string_view(*text) : std::string_view());
}

void ZKBuffer::writeMem(const void* bytes, std::uint32_t len)
{
    // Length 0 is accepted before the pointer is looked at, so null with 0 is no failure.
    if (len == 0) return;
    if (!bytes) {
        failed_ = true;
        return;
    }
    if (!reserveWrite(len)) return;
    memcpy_(pNow_, bytes, len);
    pNow_ += len;
}

void ZKBuffer::writeLen()
{
    if (!freeTag_) {
        failed_ = true;
        return;
    }
    // Writes at the fixed slot without reserveWrite, even after an earlier failure, so failed()
    // still has to be checked. One int32 after the slot gives position 8 and bytes 08 00 00 00.
    const std::uint32_t len = bufferLen();
    for (int i = 0; i < 4; ++i) body_[i] = static_cast<std::uint8_t>(len >> (8 * i));
}

std::int8_t ZKBuffer::readInt8() { return readLE<std::int8_t>(); }
std::int16_t ZKBuffer::readInt16() { return readLE<std::int16_t>(); }
std::int32_t ZKBuffer::readInt32() { return readLE<std::int32_t>(); }
std::int64_t ZKBuffer::readInt64() { return readLE<std::int64_t>(); }

float ZKBuffer::readFloat32()
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(readLE<std::int32_t>()));
}

std::optional<std::string> ZKBuffer::readString()
{
    if (failed_) return std::nullopt;
    const std::size_t left = remaining();
    const void* zero = left ? std::memchr(pNow_, 0, left) : nullptr;
    if (!zero) {
        // No terminator within the bytes given: the field runs past the end.
        failed_ = true;
        return std::nullopt;
    }
    const std::size_t n = static_cast<const std::uint8_t*>(zero) - pNow_;
    std::string_view bytes(reinterpret_cast<const char*>(pNow_), n);
    // Moves on before the UTF-8 check, so the next field stays aligned: 41 42 00 has n = 2 and
    // advances 3.
    pNow_ += n + 1;
    if (!isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
}

bool ZKBuffer::readMem(void* dst, std::uint32_t len)
{
    // An empty read still reports an earlier failure.
    if (len == 0) return !failed_;
    if (!dst || !reserveRead(len)) {
        failed_ = true;
        return false;
    }
    memcpy_(dst, pNow_, len);
    pNow_ += len;
    return true;
}

bool ZKBuffer::isValidUTF8(std::string_view bytes)
{
    return plat::isValidUtf8(bytes);
}
