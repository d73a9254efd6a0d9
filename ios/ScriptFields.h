#pragma once
// Values that scripts pass to the host's class methods, read by one set of rules:
// - a text field takes a text as it is and a number as its decimal text, as the script's own
//   tostring writes it; nil (or the key missing) reads as absent; a boolean or a table reads
//   as absent with one log line;
// - an int field takes a number truncated toward zero and saturated at the int's range (NaN
//   reads as 0) and a numeric text by intFromNumericText; absent reads as 0; a boolean or a
//   table reads as 0 with one log line;
// - a double field takes a number as it is and a numeric text by doubleFromNumericText;
//   absent reads as 0; a boolean or a table reads as 0 with one log line.
// Main thread (the script calls), though nothing here keeps state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/ClassRuntime.h"
#include "platform/base/Value.h"

namespace host {

// A script number's text as the script's tostring gives it: "%.14g", with "nan", "inf"
// and "-inf" for the values that are no numbers.
std::string scriptNumberText(double number);

// A number as an int: truncated toward zero, saturated at INT32_MIN / INT32_MAX, NaN as 0.
std::int32_t saturatedInt(double number);

// Numeric text as an int: leading white space, then an optional sign, then decimal digits up
// to the first other character, saturated at the int's range. No digits read as 0.
std::int32_t intFromNumericText(std::string_view text);

// Numeric text as a double: leading white space, an optional sign, decimal digits with an
// optional point and fraction, and an optional exponent ("e" or "E", optional sign, digits),
// up to the first other character. No digits read as 0; a value beyond the double's range
// reads as an infinity of its sign.
double doubleFromNumericText(std::string_view text);

// The named fields of the one table a script passed to a class method. An argument that is
// no table of named fields reads as an empty one, with one log line.
class ScriptFields {
public:
    // `method` names the method in log lines, as "VeldrinManager onUse:".
    ScriptFields(const plat::rt::Slot& argument, std::string method);

    std::optional<std::string> text(const std::string& key) const;
    std::int32_t intValue(const std::string& key) const;
    double doubleValue(const std::string& key) const;

private:
    // The value under key when it is of a kind a field can take; nullptr when absent or
    // refused (a refusal is logged, naming the kind the field takes).
    const plat::Value* usable(const std::string& key, const char* kind) const;

    const plat::Dictionary* fields_ = nullptr;
    std::string method_;
};

}  // namespace host
