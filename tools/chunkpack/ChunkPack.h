#pragma once
// Making encrypted script chunks and chunk zips, as the engine loads them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Result.h"

namespace chunkpack {

using Bytes = std::vector<std::uint8_t>;

struct KeyAndSign {
    std::string key;   // its first 16 bytes are used (a shorter key is padded with zero bytes)
    std::string sign;  // put in front of every encrypted buffer
};

// The build's key and sign.
KeyAndSign buildKeyAndSign();

// sign + XXTEA block of plain. Error for an empty chunk or an empty sign.
plat::Result<Bytes> sealChunk(const Bytes& plain, const KeyAndSign& ks);

// A zip archive (deflated entries, in the given order) as bytes.
plat::Result<Bytes> makeZip(const std::vector<std::pair<std::string, Bytes>>& entries);

// The module name of a script file relative to the packed folder: "a/b.lua" -> "a.b".
std::string moduleNameForPath(const std::string& relativePath);

struct PackOptions {
    bool encryptEntries = true;  // each entry signed and encrypted
    bool encryptZip = false;     // the whole zip signed and encrypted
};

// Packs every .lua file under folder (sorted, recursively) into a chunk zip at output,
// entries named by module name.
plat::Status packFolder(const std::string& folder, const std::string& output, const KeyAndSign& ks,
                        const PackOptions& options);

// Encrypts one file into another.
plat::Status encryptFile(const std::string& input, const std::string& output, const KeyAndSign& ks);

}  // namespace chunkpack
