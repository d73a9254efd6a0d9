// Property lists through libplist: XML and binary in, XML out.
#include "platform/files/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/FileSystem.h"

namespace plat {
namespace {

// Deeper nesting than any real list has; keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 256;

struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// libplist frees a tree by recursion, a stack frame per level, so a tree it read from outside
// (any depth: it reads XML without recursion) is taken apart from below first: every subtree
// that reaches kFreeLevels levels is freed on its own, before its parent is.
constexpr std::uint32_t kFreeLevels = 1024;

void freeReadTree(plist_t root) {
    struct Frame {
        plist_t node = nullptr;
        plist_dict_iter items = nullptr;  // a dictionary's
        std::uint32_t next = 0;            // items visited
        std::string key;                   // a dictionary's item visited last
        std::uint32_t levels = 1;          // of what stays below the node
    };
    std::vector<Frame> path;
    auto enter = [&path](plist_t node) {
        Frame frame;
        frame.node = node;
        if (plist_get_node_type(node) == PLIST_DICT) plist_dict_new_iter(node, &frame.items);
        path.push_back(std::move(frame));
    };
    auto nextItem = [](Frame& frame) -> plist_t {
        if (plist_get_node_type(frame.node) == PLIST_ARRAY) {
            return frame.next < plist_array_get_size(frame.node) ? plist_array_get_item(frame.node, frame.next++) : nullptr;
        }
        if (!frame.items) return nullptr;
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(frame.node, frame.items, &key, &item);
        frame.key = key ? key : "";
        std::free(key);
        if (item) ++frame.next;
        return item;
    };
    // Frees the item visited last; the visit goes on with the one after it.
    auto cutLastItem = [](Frame& frame) {
        --frame.next;
        if (plist_get_node_type(frame.node) == PLIST_ARRAY) {
            plist_array_remove_item(frame.node, frame.next);
            return;
        }
        plist_dict_remove_item(frame.node, frame.key.c_str());
        std::free(frame.items);
        frame.items = nullptr;
        plist_dict_new_iter(frame.node, &frame.items);
        char* key = nullptr;
        plist_t item = nullptr;
        for (std::uint32_t i = 0; i < frame.next && frame.items; ++i) {
            plist_dict_next_item(frame.node, frame.items, &key, &item);
            std::free(key);
        }
    };
    enter(root);
    while (!path.empty()) {
        if (plist_t item = nextItem(path.back())) {
            const plist_type type = plist_get_node_type(item);
            if (type == PLIST_ARRAY || type == PLIST_DICT) {
                enter(item);
            } else {
                path.back().levels = std::max<std::uint32_t>(path.back().levels, 2);
            }
            continue;
        }
        const std::uint32_t levels = path.back().levels;
        std::free(path.back().items);
        path.pop_back();
        if (path.empty()) break;
        if (levels >= kFreeLevels) {
            cutLastItem(path.back());
        } else {
            path.back().levels = std::max(path.back().levels, levels + 1);
        }
    }
    plist_free(root);
}

struct ReadTreeDeleter {
    void operator()(void* p) const { freeReadTree(static_cast<plist_t>(p)); }
};
using ReadTreePtr = std::unique_ptr<void, ReadTreeDeleter>;

struct MallocDeleter {
    void operator()(char* p) const { std::free(p); }
};

bool toValue(plist_t node, int depth, Value& out, std::string& why) {
    if (depth > kMaxDepth) {
        why = "nested too deeply";
        return false;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = Value(b != 0);
            return true;
        }
        case PLIST_UINT: {
            // libplist keeps signed integers in the unsigned node, two's complement.
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            out = Value(static_cast<std::int64_t>(u));
            return true;
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            out = Value(static_cast<std::int64_t>(u));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = Value(d);
            return true;
        }
        case PLIST_DATE: {
            // No date type among the values: a date reads as seconds since the reference date.
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            out = Value(static_cast<double>(sec) + static_cast<double>(usec) / 1e6);
            return true;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            out = Value(s ? std::string(s, static_cast<std::size_t>(length)) : std::string());
            return true;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* p = plist_get_data_ptr(node, &length);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
            out = Value(p ? Data(bytes, bytes + length) : Data());
            return true;
        }
        case PLIST_ARRAY: {
            Array array;
            const uint32_t n = plist_array_get_size(node);
            array.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                plist_t item = plist_array_get_item(node, i);
                if (!item) continue;
                Value v;
                if (!toValue(item, depth + 1, v, why)) return false;
                array.push_back(std::move(v));
            }
            out = Value(std::move(array));
            return true;
        }
        case PLIST_DICT: {
            Dictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) {
                out = Value(std::move(dict));
                return true;
            }
            bool ok = true;
            for (;;) {
                char* rawKey = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &rawKey, &item);
                std::unique_ptr<char, MallocDeleter> key(rawKey);
                if (!item) break;
                Value v;
                if (!toValue(item, depth + 1, v, why)) {
                    ok = false;
                    break;
                }
                dict.insert_or_assign(key ? std::string(key.get()) : std::string(), std::move(v));
            }
            std::free(it);
            if (!ok) return false;
            out = Value(std::move(dict));
            return true;
        }
        case PLIST_NONE:
        default:
            why = "holds a node of unknown type";
            return false;
    }
}

std::uint64_t readBigEndian(const unsigned char* p, unsigned size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// What the 32-byte trailer of a binary list says, checked against the list's size.
struct BinaryLayout {
    const unsigned char* bytes;
    std::size_t size;
    unsigned offsetSize;    // bytes per entry of the offset table
    unsigned refSize;       // bytes per object reference
    std::uint64_t objects;  // entries of the offset table
    std::uint64_t top;      // the root object
    std::uint64_t table;    // where the offset table starts

    std::uint64_t offset(std::uint64_t object) const {
        return readBigEndian(bytes + table + object * offsetSize, offsetSize);
    }
};

// The layout; false for a trailer that does not fit (libplist rejects such a list).
bool binaryLayout(std::string_view bytes, BinaryLayout* layout) {
    constexpr std::size_t kTrailer = 32;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 8 + kTrailer) return false;
    const unsigned char* trailer = b + size - kTrailer;
    const BinaryLayout out{b, size, trailer[6], trailer[7], readBigEndian(trailer + 8, 8), readBigEndian(trailer + 16, 8),
                           readBigEndian(trailer + 24, 8)};
    const std::size_t tableEnd = size - kTrailer;
    if (out.offsetSize < 1 || out.offsetSize > 8 || out.table > tableEnd) return false;
    if (out.objects > (tableEnd - out.table) / out.offsetSize) return false;
    *layout = out;
    return true;
}

// An object's kind (its marker's high 4 bits), the count its marker gives (of bytes, text
// units or items: read from the integer after the marker when it says 15) and where its content
// starts; 0x10, beyond every kind, for an object that does not fit in the list.
unsigned objectKind(const BinaryLayout& layout, std::uint64_t object, std::uint64_t* count, std::uint64_t* start) {
    constexpr unsigned kNoObject = 0x10;
    const unsigned char* b = layout.bytes;
    const std::uint64_t at = layout.offset(object);
    if (at >= layout.size) return kNoObject;
    *count = b[at] & 0x0f;
    *start = at + 1;
    if (*count == 0x0f) {
        if (*start >= layout.size || (b[*start] >> 4) != 0x1) return kNoObject;
        const unsigned intSize = 1u << (b[*start] & 0x0f);
        if (intSize > 8 || *start + 1 + intSize > layout.size) return kNoObject;
        *count = readBigEndian(b + *start + 1, intSize);
        *start += 1 + intSize;
    }
    return b[at] >> 4;
}

// libplist 2.2 aborts the process (an assertion) when it hands out a dictionary key whose
// UTF-16 text holds a NUL character. Such lists are refused before libplist sees them: every
// UTF-16 string object listed in the offset table is checked. Anything else that is malformed
// is left to libplist, which rejects it.
bool binaryHasNulInUtf16Text(std::string_view bytes) {
    BinaryLayout layout{};
    if (!binaryLayout(bytes, &layout)) return false;
    const unsigned char* b = layout.bytes;
    const std::size_t size = layout.size;
    for (std::uint64_t i = 0; i < layout.objects; ++i) {
        std::uint64_t units = 0, start = 0;
        if (objectKind(layout, i, &units, &start) != 0x6) continue;
        const std::uint64_t available = (size - start) / 2;
        if (units > available) units = available;
        for (std::uint64_t u = 0; u < units; ++u)
            if (b[start + 2 * u] == 0 && b[start + 2 * u + 1] == 0) return true;
    }
    return false;
}

// The object references an array, set or dictionary object holds (a dictionary's keys and
// values), as where they start and how many; none for any other object or one that does not
// fit in the list.
struct References {
    std::uint64_t at = 0;
    std::uint64_t count = 0;
};
References objectReferences(const BinaryLayout& layout, std::uint64_t object) {
    std::uint64_t count = 0, start = 0;
    const unsigned kind = objectKind(layout, object, &count, &start);
    if ((kind != 0xA && kind != 0xC && kind != 0xD) || layout.refSize < 1 || layout.refSize > 8) return {};
    const std::uint64_t room = (layout.size - start) / layout.refSize;
    if (count > room || (kind == 0xD && count > room / 2)) return {};
    return {start, kind == 0xD ? 2 * count : count};
}

// True when a path from the root object of a binary list passes more than `levels` objects.
// libplist reads binary lists by recursion, a stack frame per level, so the list is measured
// before libplist sees it: a walk with a path of its own, each object measured once however
// many objects hold it. A loop back into the path is left to libplist, which refuses it.
bool binaryDeeperThan(std::string_view bytes, std::uint64_t levels) {
    BinaryLayout layout{};
    if (!binaryLayout(bytes, &layout) || layout.top >= layout.objects) return false;
    enum : unsigned char { kUnseen, kOnPath, kMeasured };
    std::vector<unsigned char> state(layout.objects, kUnseen);
    std::vector<std::uint64_t> height(layout.objects, 0);  // objects on the longest path down, once measured
    struct Frame {
        std::uint64_t object;
        References refs;
        std::uint64_t next = 0;
        std::uint64_t height = 1;
    };
    std::vector<Frame> path;
    auto enter = [&](std::uint64_t object) {
        state[object] = kOnPath;
        path.push_back({object, objectReferences(layout, object)});
    };
    enter(layout.top);
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.refs.count) {
            const std::uint64_t child =
                readBigEndian(layout.bytes + frame.refs.at + frame.next++ * layout.refSize, layout.refSize);
            if (child >= layout.objects || state[child] == kOnPath) continue;
            if (state[child] == kMeasured) {
                if (path.size() + height[child] > levels) return true;
                frame.height = std::max(frame.height, height[child] + 1);
                continue;
            }
            if (path.size() + 1 > levels) return true;
            enter(child);
            continue;
        }
        const std::uint64_t measured = frame.height;
        state[frame.object] = kMeasured;
        height[frame.object] = measured;
        path.pop_back();
        if (!path.empty()) path.back().height = std::max(path.back().height, measured + 1);
    }
    return false;
}

// Builds a libplist node; nullptr with `why` set for what a property list cannot hold.
plist_t fromValue(const Value& value, int depth, std::string& why) {
    if (depth > kMaxDepth) {
        why = "nested too deeply";
        return nullptr;
    }
    switch (value.type()) {
        case Value::Type::Null:
            why = "a null value has no property-list form";
            return nullptr;
        case Value::Type::Boolean:
            return plist_new_bool(*value.asBool() ? 1 : 0);
        case Value::Type::Integer:
            return plist_new_uint(static_cast<uint64_t>(*value.asInteger()));
        case Value::Type::Real:
            return plist_new_real(*value.asReal());
        case Value::Type::Text: {
            const std::string& s = *value.asText();
            if (s.find('\0') != std::string::npos) {
                why = "text with a NUL character has no property-list form";
                return nullptr;
            }
            return plist_new_string(s.c_str());
        }
        case Value::Type::Data: {
            const Data& d = *value.asData();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        case Value::Type::Array: {
            PlistPtr array(plist_new_array());
            for (const Value& item : *value.asArray()) {
                plist_t node = fromValue(item, depth + 1, why);
                if (!node) return nullptr;
                plist_array_append_item(array.get(), node);
            }
            return static_cast<plist_t>(array.release());
        }
        case Value::Type::Dictionary: {
            PlistPtr dict(plist_new_dict());
            for (const auto& [key, item] : *value.asDictionary()) {
                if (key.find('\0') != std::string::npos) {
                    why = "a key with a NUL character has no property-list form";
                    return nullptr;
                }
                plist_t node = fromValue(item, depth + 1, why);
                if (!node) return nullptr;
                plist_dict_set_item(dict.get(), key.c_str(), node);
            }
            return static_cast<plist_t>(dict.release());
        }
    }
    why = "value of unknown type";
    return nullptr;
}

}  // namespace

Result<Value> parsePropertyList(std::string_view bytes) {
    if (bytes.empty()) return Result<Value>::failure("not a property list: empty");
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        return Result<Value>::failure("not a property list: too large");
    plist_t raw = nullptr;
    const auto length = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(bytes.data(), length)) {
        if (binaryHasNulInUtf16Text(bytes))
            return Result<Value>::failure("not a property list: text with a NUL character");
        // A list toValue takes has at most kMaxDepth + 1 levels.
        if (binaryDeeperThan(bytes, kMaxDepth + 1)) return Result<Value>::failure("not a property list: nested too deeply");
        plist_from_bin(bytes.data(), length, &raw);
    }
    else
        plist_from_xml(bytes.data(), length, &raw);
    ReadTreePtr root(raw);
    if (!root) return Result<Value>::failure("not a property list: cannot be parsed");
    Result<Value> result{Value()};
    std::string why;
    if (!toValue(static_cast<plist_t>(root.get()), 0, *result, why))
        return Result<Value>::failure("not a property list: " + why);
    return result;
}

Result<Value> readPropertyList(const std::string& path) {
    auto bytes = fs::readFile(path);
    if (!bytes) return Result<Value>::failure(bytes.error());
    auto value = parsePropertyList(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value) return Result<Value>::failure("cannot read '" + path + "': " + value.error());
    return value;
}

Result<std::string> toXmlPropertyList(const Value& value) {
    std::string why;
    PlistPtr root(fromValue(value, 0, why));
    if (!root) return Result<std::string>::failure("cannot write a property list: " + why);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
    if (!xml) return Result<std::string>::failure("cannot write a property list: serialisation failed");
    std::string out(xml, length);
    plist_to_xml_free(xml);
    return out;
}

Status writePropertyList(const std::string& path, const Value& value) {
    auto xml = toXmlPropertyList(value);
    if (!xml) return Status::failure(xml.error() + " to '" + path + "'");
    return fs::writeFileAtomic(path, *xml);
}

}  // namespace plat
