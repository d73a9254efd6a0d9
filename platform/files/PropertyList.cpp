// Property lists through libplist: XML and binary in, XML out.
#include "platform/files/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "platform/files/FileSystem.h"

namespace plat {
namespace {

// Deeper nesting than any real list has; keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 256;

struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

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

// Builds a libplist node; nullptr with `why` set for what a property list cannot hold.
std::uint64_t readBigEndian(const unsigned char* p, unsigned size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// libplist 2.2 aborts the process (an assertion) when it hands out a dictionary key whose
// UTF-16 text holds a NUL character. Such lists are refused before libplist sees them: every
// UTF-16 string object listed in the offset table is checked. Anything else that is malformed
// is left to libplist, which rejects it.
bool binaryHasNulInUtf16Text(std::string_view bytes) {
    constexpr std::size_t kTrailer = 32;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 8 + kTrailer) return false;
    const unsigned char* trailer = b + size - kTrailer;
    const unsigned offsetSize = trailer[6];
    const std::uint64_t objects = readBigEndian(trailer + 8, 8);
    const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    const std::size_t tableEnd = size - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || tableOffset > tableEnd) return false;
    if (objects > (tableEnd - tableOffset) / offsetSize) return false;
    for (std::uint64_t i = 0; i < objects; ++i) {
        const std::uint64_t at = readBigEndian(b + tableOffset + i * offsetSize, offsetSize);
        if (at >= size) continue;
        const unsigned char marker = b[at];
        if ((marker >> 4) != 0x6) continue;
        std::uint64_t units = marker & 0x0f;
        std::uint64_t start = at + 1;
        if (units == 0x0f) {
            if (start >= size || (b[start] >> 4) != 0x1) continue;
            const unsigned intSize = 1u << (b[start] & 0x0f);
            if (intSize > 8 || start + 1 + intSize > size) continue;
            units = readBigEndian(b + start + 1, intSize);
            start += 1 + intSize;
        }
        const std::uint64_t available = (size - start) / 2;
        if (units > available) units = available;
        for (std::uint64_t u = 0; u < units; ++u)
            if (b[start + 2 * u] == 0 && b[start + 2 * u + 1] == 0) return true;
    }
    return false;
}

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
        plist_from_bin(bytes.data(), length, &raw);
    }
    else
        plist_from_xml(bytes.data(), length, &raw);
    PlistPtr root(raw);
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
