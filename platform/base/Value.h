#pragma once
// The shape of the phone's property-list objects: null, boolean, integer, real, text, data,
// array and dictionary. Typed getters answer "missing" (nullopt / nullptr) for a value of
// another type; they never convert.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plat {

class Value;
using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

class Value {
public:
    enum class Type { Null, Boolean, Integer, Real, Text, Data, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(std::int64_t i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }

    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;           // a Real only; see asNumber
    std::optional<double> asNumber() const;         // Integer or Real
    const std::string* asText() const;
    const Data* asData() const;
    const Array* asArray() const;
    const Dictionary* asDictionary() const;
    Array* asArray();
    Dictionary* asDictionary();

    // Dictionary member by key; nullptr when this is not a dictionary or the key is absent.
    const Value* find(const std::string& key) const;
    // Convenience: the text / integer under key, missing when absent or of another type.
    const std::string* textAt(const std::string& key) const;
    std::optional<std::int64_t> integerAt(const std::string& key) const;

    bool operator==(const Value& other) const { return v_ == other.v_; }

    static const char* typeName(Type t);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, Array, Dictionary> v_;
};

// The phone's `boolValue` of a property-list object: a boolean as it is; an integer or a real
// true when not zero; a text true when, after leading spaces and tabs, one optional "+" or
// "-" and any leading zeros, it goes on with "Y", "y", "T", "t" or a digit 1 to 9 (so "YES",
// "true" and "1" are true, "no", "0" and "" are not). Anything else is false.
bool boolValue(const Value& value);

// True for whole, shortest-form UTF-8 without surrogates or code points above U+10FFFF:
// what the platform accepts as a text.
bool isValidUtf8(std::string_view bytes);

}  // namespace plat
