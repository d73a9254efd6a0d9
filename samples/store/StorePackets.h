#pragma once
// The store's side of the request packets: reading the command of a request and writing the
// replies to the game-package check and the component check. Every field is little-endian; a
// text is its UTF-8 bytes and a zero byte; a packet starts with its total length (4 bytes,
// counting themselves). Written on its own from the kit's packet code, so each checks the other.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace store {

constexpr std::uint32_t kGamePackageCheck = 0xFEC00111u;
constexpr std::uint32_t kComponentCheck = 0xFEC00112u;

// Builds one packet field by field; finish() puts the length in front.
class PacketWriter {
public:
    PacketWriter& int8(std::uint8_t v);
    PacketWriter& int16(std::uint16_t v);
    PacketWriter& int32(std::uint32_t v);
    // Texts holding a zero byte cannot be written: the caller checks with isText first.
    PacketWriter& text(std::string_view s);
    std::string finish() const;

private:
    std::string body_;
};

// True when `s` can travel as a text (no zero byte in it).
bool isText(std::string_view s);

// The command of a request packet whose length field matches its size; nullopt otherwise.
std::optional<std::uint32_t> requestCommand(std::string_view packet);

// A reply holding only the command and a status (no update, or an error status).
std::string statusReply(std::uint32_t command, std::int16_t status);

struct ComponentOffer {
    bool forced = false;
    std::string version;
    std::string size;  // shown to the player, e.g. "96.0KB"
    std::string url;
    std::string md5;   // lower-case hexadecimal MD5 of the archive
};
// The component check's reply offering `offer` (status 0); nullopt when a field is no text.
std::optional<std::string> componentOfferReply(const ComponentOffer& offer);

// A size as the store shows it: bytes, KB or MB with one decimal.
std::string sizeText(std::uint64_t bytes);

}  // namespace store
