// The "pb" module on a plain Lua state: the IOString, the big-endian integer helpers and the
// protocol-buffer wire format (against bytes written by python3-protobuf).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lua.hpp"
#include "lua_extensions.h"

namespace {

// Drives the pb module by running Lua chunks and comparing the text of their results, with raw
// bytes shown as hex. The fixture gives a test its own Lua state, and eval turns values and errors
// alike into text, so one table of cases can list successes and failures. The wire tests load a
// codec script and message fixtures into the same kind of state and run whole messages through the
// module. The registration tests look at how luaopen_lua_extensions fills package.preload.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Owns one Lua state per test. Globals set by one eval are still there for the next one in the
// same test, but nothing carries over to another test.
class PbTest : public ::testing::Test {
protected:
    void SetUp() override {
        L_ = luaL_newstate();
        luaL_openlibs(L_);
        // Has to follow luaL_openlibs: the modules are registered in package.preload, and without
        // the package library this call does nothing.
        luaopen_lua_extensions(L_);
    }
    void TearDown() override { lua_close(L_); }

    // Runs a chunk that returns one value; its text (tostring), or "error: <message>".
    std::string eval(const std::string& chunk) {
        // The stack height is noted here and restored at the end, so results and error messages do
        // not pile up over the many evals of one test.
        const int top = lua_gettop(L_);
        std::string out;
        // A chunk that fails to compile leaves its message on top of the stack just as a failed
        // call does, so one branch serves both. Exactly one result is asked for: further values
        // are dropped, and a chunk that returns nothing gives nil.
        if (luaL_loadstring(L_, chunk.c_str()) != 0 || lua_pcall(L_, 0, 1, 0) != 0) {
            // An error value that is neither a string nor a number has no text, and lua_tostring
            // gives null for it; it is shown as "?".
            out = std::string("error: ") + (lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "?");
        } else {
            // Lua's own tostring is used because lua_tolstring gives null for booleans, nil and
            // userdata. It also honours __tostring, which is how an IOString yields its contents.
            lua_getglobal(L_, "tostring");
            lua_pushvalue(L_, -2);
            lua_call(L_, 1, 1);
            size_t len = 0;
            const char* s = lua_tolstring(L_, -1, &len);
            // The length is needed because results may hold zero bytes: writeInt(1) gives 00 00 00
            // 01, which a plain C string would cut to nothing.
            out.assign(s, len);
        }
        lua_settop(L_, top);
        return out;
    }

    lua_State* L_ = nullptr;
};

TEST_F(PbTest, WritesAppendBigEndianBytes) {
    // Values keep their low 32 or 16 bits: 0x123456789 becomes 23456789, 0x12345 becomes 2345, and
    // 2^31 and -2^31 both give 80000000. A string that reads as a number is converted, so '0x10'
    // is 16, while 'not a number' is written as 0.
    struct { const char* writes; const char* bytes; } cases[] = {
        {"io:writeInt(1)", "00000001"},
        {"io:writeInt(-1)", "ffffffff"},
        {"io:writeInt(0x7fffffff)", "7fffffff"},
        {"io:writeInt(2^31)", "80000000"},
        {"io:writeInt(-2^31)", "80000000"},
        {"io:writeInt(0x123456789)", "23456789"},
        {"io:writeInt('not a number')", "00000000"},
        {"io:writeInt('0x10')", "00000010"},
        {"io:writeShort(0x1234)", "1234"},
        {"io:writeShort(0x12345)", "2345"},
        {"io:writeShort(-2)", "fffe"},
        {"io:writeShort(65535)", "ffff"},
        {"io:write('ab'); io:writeShort(1); io:writeInt(258); io:write('')", "6162000100000102"},
    };
    for (const auto& c : cases) {
        // A new IOString is made for each case, so the expected bytes are the buffer's whole
        // contents.
        const std::string chunk = std::string("local pb = require 'pb'; local io = pb.new_iostring(); ") + c.writes +
                                  "; return tostring(io)";
        EXPECT_EQ(hex(eval(chunk)), c.bytes) << c.writes;
    }
    EXPECT_EQ(eval("local io = require('pb').new_iostring(); io:writeInt(1); io:writeShort(1); return #io"), "6");
}

TEST_F(PbTest, TheBufferStopsAt65535Bytes) {
    // 65531 bytes leave room for exactly one more int: 65531 + 4 = 65535.
    const std::string fill = "local io = require('pb').new_iostring(); io:write(string.rep('a', 65531)); ";
    EXPECT_EQ(eval(fill + "io:writeInt(1); return #io"), "65535");
    // pcall returns false and then the message; select(2, ...) keeps the message.
    EXPECT_EQ(eval(fill + "io:writeInt(1); return select(2, pcall(io.writeInt, io, 1))"), "Out of range");
    EXPECT_EQ(eval(fill + "io:writeInt(1); return select(2, pcall(io.writeShort, io, 1))"), "Out of range");
    // After the two refused writes the last byte must still be 1, the low byte of the int that
    // filled the buffer. Both #io and the length of the text are checked, so the two cannot drift
    // apart.
    EXPECT_EQ(eval(fill + "io:writeInt(1); pcall(io.writeShort, io, 1); pcall(io.write, io, 'b'); "
                          "local s = tostring(io); return #io .. ' ' .. #s .. ' ' .. s:sub(-4):byte(4)"),
              "65535 65535 1");
    // A write that does not fit writes none of its bytes.
    EXPECT_EQ(eval(fill + "io:writeShort(1); local ok, e = pcall(io.writeInt, io, 1); return e .. ' ' .. #io"),
              "Out of range 65533");
    EXPECT_EQ(eval(fill + "io:writeShort(1); io:writeShort(2); return #io"), "65535");
    // Five bytes against four free ones: the string is refused whole, not cut to fit.
    EXPECT_EQ(eval(fill + "local ok, e = pcall(io.write, io, 'abcde'); return e .. ' ' .. #io"), "Out of range 65531");
}

TEST_F(PbTest, WritesNeedAnIOString) {
    // Writing io.writeInt with a dot takes the bare function, so a value of another type can be
    // passed in place of the buffer.
    const std::string err = eval("local pb = require 'pb'; local io = pb.new_iostring(); "
                                 "return select(2, pcall(io.writeInt, {}, 1))");
    EXPECT_NE(err.find("protobuf.IOString expected"), std::string::npos) << err;
    const std::string err2 = eval("local io = require('pb').new_iostring(); return select(2, pcall(io.writeShort, 'x', 1))");
    EXPECT_NE(err2.find("protobuf.IOString expected"), std::string::npos) << err2;
}

TEST_F(PbTest, ReadsTakeBigEndianBytes) {
    // s holds 00 00 12 34 56 78 (a second string, t, is 80 00 00 00 ff fe).
    const std::string prelude =
        "local pb = require 'pb'; local s = '\\0\\0\\18\\52\\86\\120'; local t = '\\128\\0\\0\\0\\255\\254'; return ";
    // In hex s is 00 00 12 34 56 78, so an int at offset 2 is 0x12345678 = 305419896 and one at
    // offset 0 is 0x1234 = 4660. Ints are signed and shorts are not: four ff bytes give -1, two
    // give 65535. The offset counts only in a call with two arguments; a third one, even nil,
    // makes it 0. A fraction is cut off, so 3.9 reads at 3.
    struct { const char* call; const char* value; } cases[] = {
        {"pb.readInt(t)", "-2147483648"},
        {"pb.readInt('\\255\\255\\255\\255')", "-1"},
        {"pb.readInt('\\127\\255\\255\\255')", "2147483647"},
        {"pb.readInt('\\0\\0\\1\\2')", "258"},
        {"pb.readShort(t, 4)", "65534"},
        {"pb.readShort('\\128\\0')", "32768"},
        {"pb.readShort('\\255\\255')", "65535"},
        {"pb.readShort('\\0\\1')", "1"},
        {"pb.readInt(s, 2)", "305419896"},
        {"pb.readInt(s, 0)", "4660"},
        {"pb.readInt(s, 2, 'x')", "4660"},        // three arguments: offset 0
        {"pb.readShort(s, 4)", "22136"},
        {"pb.readShort(s, 4, nil)", "0"},
        {"pb.readShort(s, 2, 3, 4)", "0"},
        {"pb.readShort(s, 'x')", "0"},            // a non-number offset is 0
        {"pb.readShort(s, 3.9)", "13398"},        // 34 56
    };
    for (const auto& c : cases) EXPECT_EQ(eval(prelude + c.call), c.value) << c.call;
}

TEST_F(PbTest, ReadsOutsideTheStringRaiseOutOfRange) {
    // 2^32 and 2^40 have all their low 32 bits clear, so an offset narrowed to 32 bits before the
    // range check would turn into 0 and read 'abcd' without an error. Negative offsets are refused
    // and do not count from the end.
    const char* calls[] = {
        "pb.readInt('abc')",
        "pb.readInt('')",
        "pb.readInt('abcd', 1)",
        "pb.readInt('abcdefgh', 5)",
        "pb.readInt('abcd', -1)",
        "pb.readInt('abcd', 2^40)",
        "pb.readInt('abcd', -2^40)",
        "pb.readInt('abcd', 2^32)",
        "pb.readShort('a')",
        "pb.readShort('ab', 1)",
        "pb.readShort('ab', 2)",
        "pb.readShort('abc', -1)",
    };
    for (const char* call : calls) {
        EXPECT_EQ(eval(std::string("local pb = require 'pb'; return select(2, pcall(function() return ") + call + " end))"),
                  "Out of range") << call;
    }
    // Offset 4 is the last one that leaves a whole int in eight bytes; offset 5 is among the
    // refused calls above.
    EXPECT_EQ(eval("local pb = require 'pb'; return pb.readInt('abcdefgh', 4) == pb.readInt('efgh')"), "true");
    const std::string err = eval("return select(2, pcall(require('pb').readInt, {}))");
    EXPECT_NE(err.find("string expected"), std::string::npos) << err;
}

TEST_F(PbTest, RequireGivesTheModuleAndTheIOStringType) {
    // rawequal compares identity, so repeated requires and the global pb must all be the very same
    // table, not equal copies.
    EXPECT_EQ(eval("local pb = require 'pb'; return rawequal(pb, _G.pb) and rawequal(pb, require 'pb')"), "true");
    // pairs visits keys in no fixed order, so the names are sorted before they are compared. The
    // full list is compared, so adding or removing a function means changing this text.
    EXPECT_EQ(eval("local names = {}; for k in pairs(require 'pb') do names[#names + 1] = k end; "
                   "table.sort(names); return table.concat(names, ' ')"),
              "new_iostring readInt readShort read_tag signed_varint_decoder signed_varint_encoder struct_pack "
              "struct_unpack varint_decoder varint_encoder zig_zag_decode32 zig_zag_decode64 zig_zag_encode32 "
              "zig_zag_encode64");
    // The metatable is its own __index, which is how io:write finds its method. It sits in the
    // registry under the type name that also appears in the argument errors.
    EXPECT_EQ(eval("require 'pb'; local mt = debug.getregistry()['protobuf.IOString']; "
                   "local names = {}; for k in pairs(mt) do names[#names + 1] = k end; table.sort(names); "
                   "return tostring(rawequal(mt.__index, mt)) .. ' ' .. table.concat(names, ' ')"),
              "true __index __len __tostring clear sub write writeInt writeShort");
    EXPECT_EQ(eval("local io = require('pb').new_iostring(); return #io .. '[' .. tostring(io) .. ']'"), "0[]");
}

// Helpers for the wire-format tests: enc(f, ...) calls an encoder and gives how many times it
// wrote and the bytes in hex; err(f, ...) gives the error of a call, or "ok".
const std::string kWire =
    "local pb = require 'pb'; local B = string.byte; "
    "local function hex(s) return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end)) end; "
    "local function unhex(h) return (h:gsub('..', function(x) return string.char(tonumber(x, 16)) end)) end; "
    "local function enc(f, ...) local out = {}; f(function(s) out[#out + 1] = s end, ...); "
    "  return #out .. ':' .. hex(table.concat(out)) end; "
    "local function err(f, ...) local ok, e = pcall(f, ...); return ok and 'ok' or e end; "
    "return ";

// The refused values are the next doubles beyond each limit. Doubles are 2^12 apart just above
// 2^64 and 2^11 apart just above 2^63, so adding any less than half of that would round back to
// the limit and be accepted.
TEST_F(PbTest, EncodersTakeNumbersTo64BitIntegersAtTheEdges) {
    // Doubles hold integers exactly up to 2^53; 2^63 and 2^64 stand for the largest signed and
    // unsigned integers; negative numbers are two's complement; anything else is refused.
    struct { const char* call; const char* result; } cases[] = {
        {"enc(pb.varint_encoder, 0)", "1:00"},
        {"enc(pb.varint_encoder, 300)", "1:ac02"},
        {"enc(pb.varint_encoder, 1.9)", "1:01"},
        {"enc(pb.varint_encoder, -0.5)", "1:00"},
        {"enc(pb.varint_encoder, 2^32 - 1)", "1:ffffffff0f"},
        {"enc(pb.varint_encoder, 2^53)", "1:8080808080808010"},
        {"enc(pb.varint_encoder, 2^63)", "1:80808080808080808001"},
        {"enc(pb.varint_encoder, 2^64)", "1:ffffffffffffffffff01"},
        {"enc(pb.varint_encoder, -1)", "1:ffffffffffffffffff01"},
        {"enc(pb.varint_encoder, -2^63)", "1:80808080808080808001"},
        {"err(pb.varint_encoder, print, 2^64 + 2^12)", "Out of range"},
        {"err(pb.varint_encoder, print, -2^63 - 2^11)", "Out of range"},
        {"err(pb.varint_encoder, print, 0/0)", "Out of range"},
        {"err(pb.varint_encoder, print, 1/0)", "Out of range"},
        {"enc(pb.signed_varint_encoder, -1)", "1:ffffffffffffffffff01"},
        {"enc(pb.signed_varint_encoder, -2^31)", "1:80808080f8ffffffff01"},
        {"enc(pb.signed_varint_encoder, 2^63)", "1:ffffffffffffffff7f"},
        {"enc(pb.signed_varint_encoder, -2^63)", "1:80808080808080808001"},
        {"err(pb.signed_varint_encoder, print, 2^63 + 2^11)", "Out of range"},
        {"err(pb.signed_varint_encoder, print, -1/0)", "Out of range"},
        {"enc(pb.struct_pack, B'i', -1)", "1:ffffffff"},
        {"enc(pb.struct_pack, B'i', 2^32 + 5)", "1:05000000"},
        {"enc(pb.struct_pack, B'I', 2^32 - 1)", "1:ffffffff"},
        {"enc(pb.struct_pack, B'I', 0x01020304)", "1:04030201"},
        {"enc(pb.struct_pack, B'q', 2^63)", "1:ffffffffffffff7f"},
        {"enc(pb.struct_pack, B'q', -2)", "1:feffffffffffffff"},
        {"enc(pb.struct_pack, B'Q', 2^64)", "1:ffffffffffffffff"},
        {"enc(pb.struct_pack, B'Q', -1)", "1:ffffffffffffffff"},
        {"err(pb.struct_pack, print, B'q', 2^63 + 2^11)", "Out of range"},
        {"err(pb.struct_pack, print, B'I', 0/0)", "Out of range"},
        {"enc(pb.struct_pack, B'f', 1.5)", "1:0000c03f"},
        {"enc(pb.struct_pack, B'f', 1e300)", "1:0000807f"},
        {"enc(pb.struct_pack, B'f', -1e300)", "1:000080ff"},
        {"enc(pb.struct_pack, B'f', -1/0)", "1:000080ff"},
        {"enc(pb.struct_pack, B'd', 1)", "1:000000000000f03f"},
        {"enc(pb.struct_pack, B'd', -0.0)", "1:0000000000000080"},
        {"err(pb.struct_pack, print, B'x', 1)", "Unknown, format"},
        {"err(pb.struct_pack, print, B'h', 1)", "Unknown, format"},
        {"pb.zig_zag_encode32(0) .. ' ' .. pb.zig_zag_encode32(-1) .. ' ' .. pb.zig_zag_encode32(1)", "0 1 2"},
        {"pb.zig_zag_encode32(2^31 - 1) .. ' ' .. pb.zig_zag_encode32(-2^31)", "4294967294 4294967295"},
        {"pb.zig_zag_encode32(2^31)", "4294967295"},  // the low 32 bits: -2^31
        {"pb.zig_zag_decode32(1) .. ' ' .. pb.zig_zag_decode32(2) .. ' ' .. pb.zig_zag_decode32(4294967294)",
         "-1 1 2147483647"},
        {"pb.zig_zag_decode32(4294967295) .. ' ' .. pb.zig_zag_decode32(2^32 + 3)", "-2147483648 -2"},
        {"pb.zig_zag_encode64(-1) .. ' ' .. pb.zig_zag_encode64(2^40)", "1 2199023255552"},
        {"pb.zig_zag_encode64(-2^52) == 2^53 - 1 and pb.zig_zag_encode64(2^52) == 2^53", "true"},
        {"pb.zig_zag_encode64(-2^63) == 2^64 and pb.zig_zag_decode64(2^64) == -2^63", "true"},
        {"pb.zig_zag_decode64(2^53 - 1) == -2^52 and pb.zig_zag_decode64(2^63) == 2^62", "true"},
        {"err(pb.zig_zag_encode64, 2^63 + 2^11)", "Out of range"},
        {"err(pb.zig_zag_decode32, 0/0)", "Out of range"},
    };
    // The "1:" in front of the encoders' hex means the write function was called once, with all
    // the bytes together.
    for (const auto& c : cases) EXPECT_EQ(eval(kWire + c.call), c.result) << c.call;
}

TEST_F(PbTest, DecodersGiveValuesAndPositions) {
    // Offsets start at 0, and the position returned is the one just after the last byte read: in
    // 'xx\1y' the varint at 2 gives 1 and then 3. The bytes 172 and 2 decode as 44 + 2 * 128 =
    // 300. read_tag returns the tag's raw bytes, not a number, and struct_unpack returns no
    // position. The 'Q' case is 2^48, which tostring shortens to 14 digits.
    struct { const char* call; const char* result; } cases[] = {
        {"pb.varint_decoder('\\172\\2', 0)", "300 2"},
        {"pb.varint_decoder('xx\\1y', 2)", "1 3"},
        {"pb.varint_decoder(unhex('ffffffff0f'), 0)", "4294967295 5"},
        {"pb.signed_varint_decoder(unhex('ffffffffffffffffff01'), 0)", "-1 10"},
        {"pb.signed_varint_decoder(unhex('80808080f8ffffffff01'), 0)", "-2147483648 10"},
        {"pb.signed_varint_decoder('\\127', 0)", "127 1"},
        // A tenth byte's bits above the 64th drop, as other decoders do.
        {"pb.signed_varint_decoder(unhex('ffffffffffffffffff7f'), 0)", "-1 10"},
        {"pb.read_tag('\\8\\1', 0)", "\b 1"},
        {"hex((pb.read_tag(unhex('00f8ffffff0f01'), 1))) .. ' ' .. select(2, pb.read_tag(unhex('00f8ffffff0f01'), 1))",
         "f8ffffff0f 6"},
        {"pb.struct_unpack(B'i', 'x\\255\\255\\255\\255', 1)", "-1"},
        {"pb.struct_unpack(B'I', '\\255\\255\\255\\255', 0)", "4294967295"},
        {"pb.struct_unpack(B'I', '\\4\\3\\2\\1', 0)", "16909060"},
        {"pb.struct_unpack(B'f', unhex('0000c03f'), 0)", "1.5"},
        {"pb.struct_unpack(B'd', unhex('000000000000f03f'), 0)", "1"},
        {"pb.struct_unpack(B'q', unhex('feffffffffffffff'), 0)", "-2"},
        {"pb.struct_unpack(B'Q', unhex('0000000000000100'), 0)", "2.8147497671066e+14"},
        // Past 2^53 a value comes back as the nearest double.
        {"select(1, pb.varint_decoder(unhex('ffffffffffffffffff01'), 0)) == 2^64", "true"},
        {"select(1, pb.varint_decoder(unhex('8180808080808010'), 0)) == 2^53", "true"},  // 2^53 + 1
        {"pb.struct_unpack(B'Q', unhex('ffffffffffffffff'), 0) == 2^64", "true"},
        {"pb.struct_unpack(B'q', unhex('ffffffffffffff7f'), 0) == 2^63", "true"},
        {"pb.struct_unpack(B'q', unhex('0000000000000080'), 0) == -2^63", "true"},
        {"pb.struct_unpack(B'f', unhex('0000807f'), 0) == 1/0", "true"},
    };
    for (const auto& c : cases) {
        // eval keeps one result only, so this wrapper joins all of them with spaces; a value and
        // its position are then compared together, as in "300 2".
        const std::string chunk = kWire + "(function(...) local t = {...}; for i = 1, #t do t[i] = tostring(t[i]) end; "
                                          "return table.concat(t, ' ') end)(" + c.call + ")";
        EXPECT_EQ(eval(chunk), c.result) << c.call;
    }
}

TEST_F(PbTest, DecodersRefuseTruncatedAndHostileInput) {
    // Every read stays inside the string: the three varint readers share the same inputs.
    struct { const char* args; const char* error; } varints[] = {
        {"'', 0", "Out of range"},
        {"'\\1', 1", "Out of range"},
        {"'\\1', 2", "Out of range"},
        {"'\\1', -1", "Out of range"},
        {"'\\1', 2^53", "Out of range"},
        {"'\\1', 0/0", "Out of range"},
        {"'\\1', 1/0", "Out of range"},
        {"'\\1', -1/0", "Out of range"},
        {"'\\128', 0", "Out of range"},
        {"'\\1\\255', 1", "Out of range"},
        {"('\\255'):rep(9), 0", "Out of range"},
        {"('\\128'):rep(9), 0", "Out of range"},
        {"('\\255'):rep(10) .. '\\1', 0", "Malformed varint"},
        {"('\\128'):rep(64), 0", "Malformed varint"},
        {"'\\1'", "bad argument #2"},
        {"nil, 0", "bad argument #1"},
    };
    for (const char* fn : {"varint_decoder", "signed_varint_decoder", "read_tag"}) {
        for (const auto& c : varints) {
            const std::string got = eval(kWire + "err(pb." + fn + ", " + c.args + ")");
            // Only the start of the message is compared, because Lua's argument errors go on with
            // the function's name and the expected type.
            EXPECT_EQ(got.substr(0, std::strlen(c.error)), c.error) << fn << "(" << c.args << ")";
        }
    }
    // A format needs its full width from the offset on: seven bytes for 'd', offset 1 of eight for
    // 'q' and offset 9 of sixteen for 'Q' each fall one byte short. The format is judged before
    // the length, so code 0 on a string with no bytes reports an unknown format.
    struct { const char* call; const char* error; } others[] = {
        {"err(pb.struct_unpack, B'I', 'abc', 0)", "Out of range"},
        {"err(pb.struct_unpack, B'i', '', 0)", "Out of range"},
        {"err(pb.struct_unpack, B'd', ('x'):rep(7), 0)", "Out of range"},
        {"err(pb.struct_unpack, B'q', ('x'):rep(8), 1)", "Out of range"},
        {"err(pb.struct_unpack, B'Q', ('x'):rep(16), 9)", "Out of range"},
        {"err(pb.struct_unpack, B'i', 'abcd', -1)", "Out of range"},
        {"err(pb.struct_unpack, B'f', 'abcd', 1)", "Out of range"},
        {"err(pb.struct_unpack, B'f', 'abcd', 4)", "Out of range"},
        {"err(pb.struct_unpack, B'f', 'abcd', 5)", "Out of range"},
        {"err(pb.struct_unpack, B'f', 'abcd', 0/0)", "Out of range"},
        {"err(pb.struct_unpack, B'f', 'abcd', -2^63)", "Out of range"},
        {"err(pb.struct_unpack, B'x', 'abcdefgh', 0)", "Unknown, format"},
        {"err(pb.struct_unpack, 0, '', 0)", "Unknown, format"},
        {"err(pb.struct_unpack, B'i', {}, 0)", "bad argument #2"},
        {"err(pb.struct_unpack, B'i', 'abcd')", "bad argument #3"},
    };
    for (const auto& c : others) {
        const std::string got = eval(kWire + c.call);
        EXPECT_EQ(got.substr(0, std::strlen(c.error)), c.error) << c.call;
    }
}

TEST_F(PbTest, SubAndClearWorkOnWhatWasWritten) {
    // Leaves a function open that every case closes with " end)()". Only an expression can follow
    // the return, so cases that need statements wrap them in a function of their own.
    const std::string io = kWire + "(function() local io = pb.new_iostring(); io:write('abc'); return ";
    // Bounds start at 1 and include both ends. Unlike string.sub, this sub does not clamp or count
    // from the end: 0, negative bounds, an end before the start and an end past the contents are
    // errors. A fraction is cut off, so 2.5 starts at 2.
    struct { const char* call; const char* result; } cases[] = {
        {"io:sub(1, 3)", "abc"},
        {"io:sub(2, 2)", "b"},
        {"io:sub(3, 3)", "c"},
        {"io:sub(2.5, 3)", "bc"},
        {"err(io.sub, io, 0, 1)", "Out of range"},
        {"err(io.sub, io, 2, 1)", "Out of range"},
        {"err(io.sub, io, 1, 4)", "Out of range"},
        {"err(io.sub, io, 4, 4)", "Out of range"},
        {"err(io.sub, io, -1, 2)", "Out of range"},
        {"err(io.sub, io, 1, 0/0)", "Out of range"},
        {"err(io.sub, io, 1, 2^53)", "Out of range"},
        {"err(io.sub, io, -2^63, 2)", "Out of range"},
        {"err(pb.new_iostring().sub, pb.new_iostring(), 1, 1)", "Out of range"},
        {"(function() io:clear(); return #io .. '[' .. tostring(io) .. ']' .. err(io.sub, io, 1, 1) end)()",
         "0[]Out of range"},
        {"(function() io:clear(); io:writeShort(0x4142); return io:sub(1, 2) end)()", "AB"},
        // After clear the whole 65535 bytes are free again.
        {"(function() io:write(('x'):rep(65532)); io:clear(); io:write(('y'):rep(65535)); "
         "return #io .. ' ' .. io:sub(65535, 65535) .. ' ' .. err(io.write, io, 'z') end)()",
         "65535 y Out of range"},
    };
    // Each case starts with 'abc' in the buffer. That is why the full-buffer case adds 65532 bytes
    // to reach 65535 before it clears.
    for (const auto& c : cases) EXPECT_EQ(eval(io + c.call + " end)()"), c.result) << c.call;
    const std::string err = eval(kWire + "err(pb.new_iostring().clear, {})");
    EXPECT_NE(err.find("protobuf.IOString expected"), std::string::npos) << err;
}

// The wire-format tests run a message codec written like generated code (wire_codec.lua) on
// messages that python3-protobuf wrote (wire_fixtures.lua, made at build time).
class PbWireTest : public PbTest {
protected:
    void SetUp() override {
        // Has to come first, since eval below needs the Lua state it creates.
        PbTest::SetUp();
        // codec and fixtures are assigned without local, so later evals in the test find them as
        // globals. The two macros must expand to string literals, because they are joined to the
        // text around them at compile time.
        const std::string count = eval("codec = dofile('" PB_WIRE_CODEC "'); fixtures = dofile('" PB_WIRE_FIXTURES "'); "
                                       "return #fixtures.cases");
        // If a file does not load, eval returns text that starts with "error:", atoi makes 0 of
        // it, and the assertion below stops the test and prints that text.
        cases_ = std::atoi(count.c_str());
        ASSERT_GT(cases_, 0) << count;
    }
    // Number of fixture messages, read from Lua in SetUp.
    int cases_ = 0;
};

TEST_F(PbWireTest, ReadsAndWritesWhatAnIndependentEncoderDoes) {
    // Lua arrays start at 1, so the loop includes cases_ itself.
    for (int i = 1; i <= cases_; ++i) {
        const std::string c = "fixtures.cases[" + std::to_string(i) + "]";
        const std::string name = eval("return " + c + ".name");
        EXPECT_EQ(eval("local c = " + c + "; local m = codec.decode(fixtures.schema, codec.fromHex(c.hex)); "
                       "return codec.same(m, c.fields)"),
                  "true")
            << name;
        // A case marked decode_only is read but its encoding is not compared. Where the mark is
        // absent, eval gives "nil" and the comparison goes ahead.
        if (eval("return " + c + ".decode_only") == "true") continue;
        // Encodes from the fixture's field list, not from the message decoded above, so a decoder
        // mistake cannot hide one in the encoder.
        EXPECT_EQ(eval("return codec.toHex(codec.encode(fixtures.schema, " + c + ".fields))"),
                  eval("return " + c + ".hex"))
            << name;
    }
}

// The message mixes negative numbers, text outside ASCII, nested messages and a list. Its last
// field number, 536870911, is 2^29 - 1, the largest the protobuf format allows, and its tag takes
// five bytes.
TEST_F(PbWireTest, RoundTripsAMessageThroughAnIOString) {
    // Written through a write function into an IOString, read back by positions; a second
    // message after clear() starts from an empty buffer.
    const std::string roundTrip =
        "local schema = fixtures.schema; "
        "local m = {{1, -7}, {5, -300}, {6, -2^52}, {11, 0.5}, {14, -1e300}, {15, 'caf\\195\\169'}, "
        "  {17, {{1, 2147483647}, {2, ''}}}, {18, {1, 2, -3}}, {19, {{20, 2^53}}}, {536870911, 2^32 - 1}}; "
        "local io = pb.new_iostring(); "
        "codec.encode(schema, m, function(s) io:write(s) end); "
        "local s = tostring(io); "
        "assert(io:sub(1, #io) == s and #s == #io, 'sub of the whole buffer'); "
        "assert(io:sub(1, 1) == '\\8', 'the first tag'); "
        "local back = codec.decode(schema, s); "
        "io:clear(); codec.encode(schema, {{2, 5}}, function(s) io:write(s) end); "
        "return tostring(codec.same(back, m)) .. ' ' .. tostring(codec.same(codec.decode(schema, tostring(io)), {{2, 5}}))";
    // The first true says the message decoded from the buffer equals the one written; the second
    // says that after clear() the buffer decodes to field 2 alone, with nothing left of the first
    // message. A failed assert inside the chunk would show up here as "error: ..." text.
    EXPECT_EQ(eval(roundTrip), "true true");
}

TEST_F(PbWireTest, CutMessagesFailWithoutReadingPastTheirEnd) {
    // Every prefix of every message either decodes to a prefix of its fields (it was cut between
    // fields) or raises an error of the module or the codec, never anything else.
    const std::string sweep =
        "local bad = {}; "
        "for _, c in ipairs(fixtures.cases) do "
        "  local s = codec.fromHex(c.hex); "
        "  for cut = 0, #s - 1 do "
        "    local ok, m = pcall(codec.decode, fixtures.schema, s:sub(1, cut)); "
        "    if ok then "
        "      local prefix = {}; for i = 1, #m do prefix[i] = c.fields[i] end; "
        "      if not codec.same(m, prefix) then bad[#bad + 1] = c.name .. ' cut at ' .. cut end "
        "    elseif not (m:match(': Out of range$') or m == 'Out of range' or m == 'Truncated message') then "
        "      bad[#bad + 1] = c.name .. ' cut at ' .. cut .. ': ' .. m "
        "    end "
        "  end "
        "end; "
        "return table.concat(bad, '; ')";
    // The sweep gathers every wrong cut with its message name, so one failure lists them all. Cuts
    // run from 0 to one byte short of the whole message. "Out of range" is accepted with or
    // without a source position in front of it.
    EXPECT_EQ(eval(sweep), "");
}

TEST(PbRegistration, PreloadsTheEngineModulesInOrder) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // __newindex runs only for keys the table does not hold yet, so it records each new module
    // name in the order of registration. rawset then stores the loader without calling the hook
    // again. The hook has to be set before luaopen_lua_extensions runs.
    ASSERT_EQ(luaL_dostring(L, "order = {}; setmetatable(package.preload, {__newindex = function(t, k, v) "
                               "order[#order + 1] = k; rawset(t, k, v) end})"), 0);
    luaopen_lua_extensions(L);
    ASSERT_EQ(luaL_dostring(L, "return table.concat(order, ' ')"), 0);
    // The text belongs to the Lua state, so it is compared before lua_close.
    EXPECT_STREQ(lua_tostring(L, -1), "cjson zlib pack socket.core mime.core lfs lsqlite3 pb");
    lua_close(L);
}

TEST_F(PbTest, LinkedModulesLoadWithoutSearchingTheDisk) {
    // No search path at all: each module comes from package.preload.
    const std::string prelude = "package.path = ''; package.cpath = ''; return ";
    // Binding to port 0 lets the system choose a free port, so the socket case does not clash with
    // other programs. require('pack') gives true instead of a table, and packing is reached
    // through string.pack: '>H' writes 0x5175 big-endian as 51 75, the letters "Qu". The database
    // lives in memory and needs no file.
    struct { const char* expr; const char* result; } cases[] = {
        {"require('cjson').encode({a = {1, 2, true}})", "{\"a\":[1,2,true]}"},
        {"require('cjson').decode('{\"k\":[\"v\",-1.5]}').k[2]", "-1.5"},
        {"(function() local z = require 'zlib'; local text = ('hello '):rep(50); "
         "local packed = z.deflate()(text, 'finish'); "
         "return tostring(#packed < #text) .. ' ' .. tostring(z.inflate()(packed) == text) end)()",
         "true true"},
        {"(function() local socket = require 'socket.core'; local server = assert(socket.tcp()); "
         "assert(server:bind('127.0.0.1', 0)); local ip = server:getsockname(); server:close(); "
         "return ip .. ' ' .. type(socket.gettime()) end)()",
         "127.0.0.1 number"},
        {"(function() local mime = require 'mime.core'; return (mime.b64('Quellan')) .. ' ' .. "
         "(mime.unb64('UXVlbGxhbg==')) end)()",
         "UXVlbGxhbg== Quellan"},
        {"(function() local lfs = require 'lfs'; return lfs.attributes('.', 'mode') .. ' ' .. "
         "type(lfs.currentdir()) end)()",
         "directory string"},
        {"tostring(require('pack')) .. ' ' .. string.pack('>H', 0x5175)", "true Qu"},
        {"(function() local db = require('lsqlite3').open_memory(); "
         "for v in db:urows('SELECT upper(?)', 'quellan') do db:close(); return v end end)()",
         "QUELLAN"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(prelude + c.expr), c.result) << c.expr;
}

TEST(PbRegistration, LeavesTheStackAndNeedsThePackageLibrary) {
    lua_State* L = luaL_newstate();
    // A marker on the stack: the height must still be 1 after each registration call, both without
    // and with the package library.
    lua_pushinteger(L, 7);
    luaopen_lua_extensions(L);  // no package library: nothing to do
    EXPECT_EQ(lua_gettop(L), 1);
    luaL_openlibs(L);
    luaopen_lua_extensions(L);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_getfield(L, -1, "pb");
    // preload holds a loader function, not the module itself; require calls it when the module is
    // first asked for.
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_close(L);
}

}  // namespace
