// Typed access to property-list shaped values. Getters never convert between types.
#include "platform/base/Value.h"

namespace plat {

std::optional<bool> Value::asBool() const {
    if (const bool* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInteger() const {
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v_)) return *i;
    return std::nullopt;
}

std::optional<double> Value::asReal() const {
    if (const double* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

// An integer beyond 2^53 in magnitude may be rounded by the conversion; use asInteger where the
// exact value matters.
std::optional<double> Value::asNumber() const {
    if (const double* d = std::get_if<double>(&v_)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    return std::nullopt;
}

// The pointers from these getters lead into this Value's own storage and hold only until it is
// assigned another value or destroyed.
const std::string* Value::asText() const { return std::get_if<std::string>(&v_); }
const Data* Value::asData() const { return std::get_if<Data>(&v_); }
const Array* Value::asArray() const { return std::get_if<Array>(&v_); }
const Dictionary* Value::asDictionary() const { return std::get_if<Dictionary>(&v_); }
Array* Value::asArray() { return std::get_if<Array>(&v_); }
Dictionary* Value::asDictionary() { return std::get_if<Dictionary>(&v_); }

// The result points at the map's own element, so it lasts until that entry is erased or the
// dictionary is replaced.
const Value* Value::find(const std::string& key) const {
    const Dictionary* d = asDictionary();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

const std::string* Value::textAt(const std::string& key) const {
    const Value* v = find(key);
    return v ? v->asText() : nullptr;
}

std::optional<std::int64_t> Value::integerAt(const std::string& key) const {
    const Value* v = find(key);
    return v ? v->asInteger() : std::nullopt;
}

const char* Value::typeName(Type t) {
    switch (t) {
        case Type::Null: return "null";
        case Type::Boolean: return "boolean";
        case Type::Integer: return "integer";
        case Type::Real: return "real";
        case Type::Text: return "text";
        case Type::Data: return "data";
        case Type::Array: return "array";
        case Type::Dictionary: return "dictionary";
    }
    return "unknown";
}

// Tries the boolean, then the number, then the text. For a text one index moves past blanks, a
// sign and zeros, and the character it stops at decides: " -01" stops at "1" and is true, while
// "0.5" stops at "." and is false.
bool boolValue(const Value& value)
{
    if (auto b = value.asBool()) return *b;
    if (auto n = value.asNumber()) return *n != 0;
    const std::string* text = value.asText();
    if (!text) return false;
    std::size_t i = 0;
    while (i < text->size() && ((*text)[i] == ' ' || (*text)[i] == '\t')) ++i;
    if (i < text->size() && ((*text)[i] == '+' || (*text)[i] == '-')) ++i;
    while (i < text->size() && (*text)[i] == '0') ++i;
    // Reached by a text with nothing after the skipped part, such as "", "+" or "000"; it also
    // keeps the index below in range.
    if (i == text->size()) return false;
    const char c = (*text)[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // The lead byte gives the length and the top bits of the code point. 0xC0 and 0xC1 could
        // only start overlong forms and 0xF5 upwards only values above U+10FFFF, so they fall
        // through to the refusal.
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else return false;
        // Must come before the loop below, which reads len - 1 bytes past i; a sequence cut off by
        // the end of the text is refused.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses values that fit a shorter form, which the lead byte alone does not reveal: E0 80
        // 80 decodes to 0, below 0x800.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += len;
    }
    return true;
}

}  // namespace plat
