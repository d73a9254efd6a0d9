/*
 * Builds replies by appending fields to a byte string and reads back the two leading numbers of a
 * request. statusReply() and componentOfferReply() chain PacketWriter calls, and the order of the
 * calls is the order on the wire. The length goes on last, in finish(), once the body is complete.
 */
#include "StorePackets.h"

#include <cstdio>

namespace store {

PacketWriter& PacketWriter::int8(std::uint8_t v)
{
    body_.push_back(static_cast<char>(v));
    return *this;
}

PacketWriter& PacketWriter::int16(std::uint16_t v)
{
    body_.push_back(static_cast<char>(v & 0xFF));
    body_.push_back(static_cast<char>(v >> 8));
    return *this;
}

PacketWriter& PacketWriter::int32(std::uint32_t v)
{
    // Lowest byte first: 0xFEC00112 becomes 12 01 C0 FE.
    for (int shift = 0; shift < 32; shift += 8) body_.push_back(static_cast<char>((v >> shift) & 0xFF));
    return *this;
}

PacketWriter& PacketWriter::text(std::string_view s)
{
    body_.append(s.data(), s.size());
    body_.push_back('\0');
    return *this;
}

std::string PacketWriter::finish() const
{
    PacketWriter length;
    // The 4 is the length field itself: a status reply has a body of 6 bytes, so its length says
    // 10.
    length.int32(static_cast<std::uint32_t>(body_.size() + 4));
    return length.body_ + body_;
}

bool isText(std::string_view s) { return s.find('\0') == std::string_view::npos; }

namespace {

std::uint32_t readInt32(std::string_view bytes, std::size_t at)
{
    std::uint32_t v = 0;
    // Starts at the highest byte. The cast to unsigned char stops a byte such as 0xFE from being
    // sign-extended where char is signed.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

}  // namespace

std::optional<std::uint32_t> requestCommand(std::string_view packet)
{
    // The size test comes first so that both reads stay within the packet.
    if (packet.size() < 8 || readInt32(packet, 0) != packet.size()) return std::nullopt;
    return readInt32(packet, 4);
}

std::string statusReply(std::uint32_t command, std::int16_t status)
{
    return PacketWriter().int32(command).int16(static_cast<std::uint16_t>(status)).finish();
}

std::optional<std::string> componentOfferReply(const ComponentOffer& offer)
{
    // text() does not check its input, and a zero byte inside a field would end it early and shift
    // the ones after it.
    for (const std::string* field : {&offer.version, &offer.size, &offer.url, &offer.md5})
        if (!isText(*field)) return std::nullopt;
    return PacketWriter()
        .int32(kComponentCheck)
        .int16(0)
        .int8(offer.forced ? 1 : 0)
        .text(offer.version)
        .text(offer.size)
        .text(offer.url)
        .text(offer.md5)
        .finish();
}

std::string sizeText(std::uint64_t bytes)
{
    char out[32];
    // 1023 gives "1023B" and 1536 gives "1.5KB"; MB is the largest unit, so 2 GiB gives
    // "2048.0MB".
    if (bytes < 1024) {
        std::snprintf(out, sizeof out, "%lluB", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(out, sizeof out, "%.1fKB", static_cast<double>(bytes) / 1024);
    } else {
        std::snprintf(out, sizeof out, "%.1fMB", static_cast<double>(bytes) / (1024 * 1024));
    }
    return out;
}

}  // namespace store
