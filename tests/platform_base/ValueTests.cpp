/*
 * These tests pin down how a Value is read. The typed getters and the lookups by key are strict:
 * another type reads as missing, not as a converted value. boolValue is the lenient reader, which
 * turns booleans, numbers and texts into a yes or no and answers false for the rest.
 */
#include <gtest/gtest.h>

#include "platform/base/Value.h"

using plat::Value;

TEST(Value, TypedGettersAnswerMissingForOtherTypes) {
    // One value of each kind goes through every getter, so each getter is tried on its own type
    // and on the others.
    const Value values[] = {Value(), Value(true), Value(42), Value(2.5), Value("text"),
                            Value(plat::Data{1, 2}), Value(plat::Array{Value(1)}),
                            Value(plat::Dictionary{{"k", Value(1)}})};
    for (const Value& v : values) {
        SCOPED_TRACE(Value::typeName(v.type()));
        EXPECT_EQ(v.asBool().has_value(), v.type() == Value::Type::Boolean);
        EXPECT_EQ(v.asInteger().has_value(), v.type() == Value::Type::Integer);
        EXPECT_EQ(v.asReal().has_value(), v.type() == Value::Type::Real);
        // asNumber is the one getter here that accepts two types, integers and reals.
        EXPECT_EQ(v.asNumber().has_value(),
                  v.type() == Value::Type::Integer || v.type() == Value::Type::Real);
        EXPECT_EQ(v.asText() != nullptr, v.type() == Value::Type::Text);
        EXPECT_EQ(v.asData() != nullptr, v.type() == Value::Type::Data);
        EXPECT_EQ(v.asArray() != nullptr, v.type() == Value::Type::Array);
        EXPECT_EQ(v.asDictionary() != nullptr, v.type() == Value::Type::Dictionary);
    }
}

TEST(Value, DictionaryLookupsByKey) {
    Value d(plat::Dictionary{{"name", Value("abc")}, {"count", Value(7)}, {"flag", Value(false)}});
    ASSERT_NE(d.textAt("name"), nullptr);
    EXPECT_EQ(*d.textAt("name"), "abc");
    EXPECT_EQ(d.integerAt("count"), 7);
    EXPECT_EQ(d.textAt("count"), nullptr);    // wrong type reads as missing
    EXPECT_EQ(d.integerAt("name"), std::nullopt);
    EXPECT_EQ(d.integerAt("absent"), std::nullopt);
    EXPECT_EQ(Value(5).find("name"), nullptr);  // not a dictionary
    EXPECT_EQ(d.find("flag")->asBool(), false);
    // The integer comes back widened to a real.
    EXPECT_EQ(Value(3).asNumber(), 3.0);
}

TEST(Value, BoolValueReadsBooleansNumbersAndTexts) {
    struct Case {
        Value value;
        bool expected;
    };
    // For a text, leading blanks, then one sign, then zeros are passed over, and the next
    // character decides: a digit from 1 to 9 or a y or t in either case means true. "  +007" gets
    // to the 7 and is true; "+-1" stops at the second sign and is false.
    const Case cases[] = {
        {Value(true), true},         {Value(false), false},       {Value(1), true},
        {Value(0), false},           {Value(-3), true},           {Value(0.5), true},
        {Value(0.0), false},         {Value("YES"), true},        {Value("yes"), true},
        {Value("true"), true},       {Value("T"), true},          {Value("1"), true},
        {Value("  +007"), true},     {Value("-1"), true},         {Value("no"), false},
        {Value("NO"), false},        {Value("false"), false},     {Value("0"), false},
        {Value("000"), false},       {Value(""), false},          {Value("x1"), false},
        {Value("\t y"), true},       {Value("+-1"), false},       {Value(), false},
        {Value(plat::Data{1}), false}, {Value(plat::Array{Value(true)}), false},
    };
    for (const Case& c : cases) {
        // asText answers null for the cases that hold no text, so the failure message falls back
        // to an empty string.
        const std::string* text = c.value.asText();
        EXPECT_EQ(plat::boolValue(c.value), c.expected)
            << Value::typeName(c.value.type()) << " " << (text ? *text : std::string());
    }
}
