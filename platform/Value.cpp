// Typed access to property-list shaped values. Getters never convert between types.
#include "platform/Value.h"

namespace plat {

// get_if gives null for any other held type, so integer 1 yields an empty optional, not true.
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

// Accepts both numeric types: for integer 3, asReal() is empty while this returns 3.0. Integers
// beyond 2^53 may lose precision.
std::optional<double> Value::asNumber() const {
    if (const double* d = std::get_if<double>(&v_)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    return std::nullopt;
}

// These return pointers into the value itself, null on a type mismatch. They dangle once the value
// is destroyed or given another type.
const std::string* Value::asText() const { return std::get_if<std::string>(&v_); }
const Data* Value::asData() const { return std::get_if<Data>(&v_); }
const Array* Value::asArray() const { return std::get_if<Array>(&v_); }
const Dictionary* Value::asDictionary() const { return std::get_if<Dictionary>(&v_); }
Array* Value::asArray() { return std::get_if<Array>(&v_); }
Dictionary* Value::asDictionary() { return std::get_if<Dictionary>(&v_); }

// Null means either that this is not a dictionary or that the key is absent. The search covers one
// level only, and the result points into the dictionary.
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

// A missing key and an entry of another type, even a real such as 2.0, both give an empty
// optional.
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
    // Reached only if t holds a number outside the enumerators.
    return "unknown";
}

}  // namespace plat
