#pragma once
// Property lists nested as deep as a test asks, in both forms, and binary lists written object
// by object: for the checks that a list too deep for the parser is refused, not a crash.
#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

// `levels` containers, each holding the next (the innermost empty), as XML.
inline std::string nestedXmlList(int levels, bool dictionaries = false)
{
    std::string xml = "<plist version=\"1.0\">";
    for (int i = 0; i < levels; ++i) {
        xml += dictionaries ? (i + 1 < levels ? "<dict><key>k</key>" : "<dict>") : "<array>";
    }
    for (int i = 0; i < levels; ++i) xml += dictionaries ? "</dict>" : "</array>";
    return xml + "</plist>";
}

// A reference to object `object` of a binaryList.
inline std::string objectRef(std::uint32_t object)
{
    return {static_cast<char>(object >> 24), static_cast<char>(object >> 16), static_cast<char>(object >> 8),
            static_cast<char>(object)};
}

// A binary list of these objects (each already encoded, with 4-byte objectRefs), the first on
// top.
inline std::string binaryList(const std::vector<std::string>& objects)
{
    auto bigEndian = [](std::uint64_t v, int bytes) {
        std::string out;
        for (int k = bytes - 1; k >= 0; --k) out += static_cast<char>((v >> (8 * k)) & 0xff);
        return out;
    };
    std::string bytes = "bplist00";
    std::string table;
    for (const std::string& object : objects) {
        table += bigEndian(bytes.size(), 4);
        bytes += object;
    }
    const std::uint64_t tableOffset = bytes.size();
    bytes += table;
    bytes += std::string(6, '\0') + '\x04' + '\x04' + bigEndian(objects.size(), 8) + bigEndian(0, 8) +
             bigEndian(tableOffset, 8);
    return bytes;
}

// `levels` containers, each holding the next (the innermost empty), as a binary list.
inline std::string nestedBinaryList(int levels, bool dictionaries = false)
{
    std::vector<std::string> objects;
    for (int i = 0; i + 1 < levels; ++i) {
        objects.push_back(dictionaries ? "\xd1" + objectRef(levels) + objectRef(i + 1) : "\xa1" + objectRef(i + 1));
    }
    objects.push_back(dictionaries ? "\xd0" : "\xa0");
    if (dictionaries) objects.push_back("\x51k");  // the one key, shared
    return binaryList(objects);
}

}  // namespace qtest
