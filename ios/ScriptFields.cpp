/*
 * Turns loosely typed script values into texts, ints and doubles without ever failing: what cannot
 * be read becomes an absent text or a zero. ScriptFields finds the key through usable, which
 * filters out the kinds no field takes, and each getter then converts a text or a number with the
 * free functions above it. The numeric parsers are written by hand so that they stop at the first
 * foreign character and saturate rather than overflow.
 */
#include "ScriptFields.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/base/Log.h"

using plat::Value;

namespace host {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What a refused value is, for the log line.
const char* kindText(const Value& v)
{
    switch (v.type()) {
        case Value::Type::Boolean: return "a boolean";
        case Value::Type::Array:
        case Value::Type::Dictionary: return "a table";
        case Value::Type::Data: return "data";
        default: return "of another kind";
    }
}

}  // namespace

std::string scriptNumberText(double number)
{
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    // The longest result, a sign, 14 digits, a point and an exponent such as e-308, is 21
    // characters and fits. 0.1 + 0.2 gives "0.3" and 1e15 gives "1e+15".
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%.14g", number);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::int32_t saturatedInt(double number)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(number)) return 0;
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    // Limits are tested before the cast because casting a double outside the int's range is
    // undefined. In range the cast drops the fraction: -2.9 gives -2.
    if (number <= static_cast<double>(lo)) return lo;
    if (number >= static_cast<double>(hi)) return hi;
    return static_cast<std::int32_t>(number);
}

std::int32_t intFromNumericText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number, which reaches INT32_MIN without overflow.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // "12" runs through -1 to -12 and is turned positive at the end.
        value = value * 10 - (text[i] - '0');
        if (value < lowest) {
            // One below the lowest int marks the overflow. A further digit multiplies this by ten,
            // which still fits 64 bits and is reset here, so text of any length is handled.
            value = lowest - 1;  // saturated; the remaining digits change nothing
        }
    }
    if (negative) return value < lowest ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(value);
    // "2147483648" arrives as exactly the lowest int, not as the overflow mark, so the positive
    // side needs its own comparison; it gives 2147483647.
    return -value > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                              : static_cast<std::int32_t>(-value);
}

double doubleFromNumericText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The number starts after the sign, since from_chars accepts no leading plus; the minus is
    // applied on return.
    const std::size_t start = i;
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
    }
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // Looks ahead with j and moves i only when a digit follows, so "2e" and "2e+x" both read
        // as 2.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + i, value);
    (void)end;
    // from_chars leaves value untouched in this case, so without the second conversion "1e999"
    // would read as 0 instead of infinity.
    if (error == std::errc::result_out_of_range) {
        // Too big or too small for a double: strtod gives the infinity or the zero it rounds to.
        const std::string span(text.substr(start, i - start));
        value = std::strtod(span.c_str(), nullptr);
    }
    return negative ? -value : value;
}

ScriptFields::ScriptFields(const plat::rt::Slot& argument, std::string method) : method_(std::move(method))
{
    // Points into the caller's argument, so this object must not outlive it.
    fields_ = argument.object ? nullptr : argument.value.asDictionary();
    // A nil argument counts as a table with no fields and is not logged.
    if (!fields_ && (argument.object || !argument.value.isNull()))
        plat::platformLog(method_ + " the argument is not a table of named fields; every field reads as absent");
}

const Value* ScriptFields::usable(const std::string& key, const char* kind) const
{
    if (!fields_) return nullptr;
    const auto it = fields_->find(key);
    if (it == fields_->end() || it->second.isNull()) return nullptr;
    // Only these three kinds get through, which lets the getters dereference asNumber() once
    // asText() has returned nullptr.
    switch (it->second.type()) {
        case Value::Type::Integer:
        case Value::Type::Real:
        case Value::Type::Text:
            return &it->second;
        default:
            plat::platformLog(method_ + " \"" + key + "\" is " + kindText(it->second) + ", not " + kind +
                              "; it reads as absent");
            return nullptr;
    }
}

std::optional<std::string> ScriptFields::text(const std::string& key) const
{
    const Value* v = usable(key, "a text");
    if (!v) return std::nullopt;
    if (const std::string* s = v->asText()) return *s;
    return scriptNumberText(*v->asNumber());
}

std::int32_t ScriptFields::intValue(const std::string& key) const
{
    const Value* v = usable(key, "a number");
    if (!v) return 0;
    if (const std::string* s = v->asText()) return intFromNumericText(*s);
    if (const auto i = v->asInteger()) {
        // Clamped as a 64-bit integer before narrowing: 5000000000 gives 2147483647 rather than a
        // wrapped value.
        constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(*i < lo ? lo : *i > hi ? hi : *i);
    }
    return saturatedInt(*v->asNumber());
}

double ScriptFields::doubleValue(const std::string& key) const
{
    const Value* v = usable(key, "a number");
    if (!v) return 0.0;
    if (const std::string* s = v->asText()) return doubleFromNumericText(*s);
    return *v->asNumber();
}

}  // namespace host
