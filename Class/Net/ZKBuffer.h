#pragma once
// The kit's packet writer and reader (the ZKStaticNetPacket format):
//  - integers are two's complement, little-endian, 1/2/4/8 bytes; no padding between fields;
//  - a text is its UTF-8 bytes followed by one zero byte (no length prefix);
//  - bytes 0..3 of every packet hold its total length as int32, those four bytes included.
//
// A writer owns a zero-filled block of a fixed capacity and starts at position 4, leaving the
// length slot free for writeLen(). A reader reads in place over bytes someone else owns, which
// must stay alive and unchanged while it is used. Every read and write is bounded: one that
// does not fit does nothing, returns a neutral value and sets the sticky failed() flag, so a
// parser can read a whole layout and check failed() once at the end.
//
// One thread at a time; no locks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The kit's byte copy: forwards, one byte at a time; returns `dst`.
void* memcpy_(void* dst, const void* src, std::size_t count);

class ZKBuffer {
public:
    static constexpr std::uint32_t kDefaultCapacity = 10240;

    // A new writer of kDefaultCapacity bytes.
    static std::unique_ptr<ZKBuffer> defaultZKBuffer();
    // A new writer of `capacity` bytes (length slot included); nullptr below 4 bytes.
    static std::unique_ptr<ZKBuffer> initWithBuffLen(std::uint32_t capacity);
    // A reader over `count` bytes at `bytes` (not copied, not owned).
    static std::unique_ptr<ZKBuffer> initWithBuffNoCopy(const std::uint8_t* bytes, std::size_t count);

    ~ZKBuffer();
    ZKBuffer(const ZKBuffer&) = delete;
    ZKBuffer& operator=(const ZKBuffer&) = delete;

    // Writers: copy the value at the position and advance. Refused (failed() set, nothing
    // written) when it does not fit in the capacity left, or on a reader.
    void writeInt8(std::int8_t v);
    void writeInt16(std::int16_t v);
    void writeInt32(std::int32_t v);
    void writeInt64(std::int64_t v);
    // Writes the text's bytes and a zero byte. An absent text (nullptr / nullopt) is written
    // as an empty text. A text holding a zero byte is refused: it would end the field early
    // and turn the rest of it into fields of its own.
    void writeString(const char* text);
    void writeString(std::string_view text);
    void writeString(const std::string& text) { writeString(std::string_view(text)); }
    void writeString(const std::optional<std::string>& text);
    void writeMem(const void* bytes, std::uint32_t len);
    // Stores the current bufferLen() in bytes 0..3; the position does not move.
    void writeLen();

    // Readers: read at the position and advance. A read past the end reads nothing, returns
    // 0 / nullopt / false and sets failed().
    std::int8_t readInt8();
    std::int16_t readInt16();
    std::int32_t readInt32();
    std::int64_t readInt64();
    float readFloat32();
    // The text up to the first zero byte, which must lie within the bytes left (else failed()).
    // Bytes that are not valid UTF-8 give nullopt without failing; the position still moves
    // past the zero byte.
    std::optional<std::string> readString();
    bool readMem(void* dst, std::uint32_t len);

    // Position minus start: a writer's packet length so far (length slot included), or the
    // number of bytes a reader has consumed.
    std::uint32_t bufferLen() const { return static_cast<std::uint32_t>(pNow_ - body_); }
    const std::uint8_t* body() const { return body_; }
    // Bytes the buffer spans: a writer's capacity, a reader's byte count.
    std::size_t size() const { return size_; }
    // Bytes left after the position.
    std::size_t remaining() const { return size_ - bufferLen(); }
    // True once any read or write was refused.
    bool failed() const { return failed_; }
    bool freeTag() const { return freeTag_; }

    // True when `bytes` are well-formed UTF-8 (no overlong forms, surrogates or values past
    // U+10FFFF).
    static bool isValidUTF8(std::string_view bytes);

private:
    ZKBuffer(std::uint8_t* body, std::size_t size, bool owns);
    bool reserveWrite(std::size_t n);
    bool reserveRead(std::size_t n);
    template <typename T> void writeLE(T v);
    template <typename T> T readLE();

    std::uint8_t* body_;
    std::uint8_t* pNow_;
    bool freeTag_;
    std::size_t size_;
    bool failed_ = false;
};
