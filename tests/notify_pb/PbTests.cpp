// The "pb" module's IOString and big-endian integer helpers, on a plain Lua state.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lua.hpp"
#include "lua_extensions.h"

namespace {

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class PbTest : public ::testing::Test {
protected:
    void SetUp() override {
        L_ = luaL_newstate();
        luaL_openlibs(L_);
        luaopen_lua_extensions(L_);
    }
    void TearDown() override { lua_close(L_); }

    // Runs a chunk that returns one value; its text (tostring), or "error: <message>".
    std::string eval(const std::string& chunk) {
        const int top = lua_gettop(L_);
        std::string out;
        if (luaL_loadstring(L_, chunk.c_str()) != 0 || lua_pcall(L_, 0, 1, 0) != 0) {
            out = std::string("error: ") + (lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "?");
        } else {
            lua_getglobal(L_, "tostring");
            lua_pushvalue(L_, -2);
            lua_call(L_, 1, 1);
            size_t len = 0;
            const char* s = lua_tolstring(L_, -1, &len);
            out.assign(s, len);
        }
        lua_settop(L_, top);
        return out;
    }

    lua_State* L_ = nullptr;
};

TEST_F(PbTest, WritesAppendBigEndianBytes) {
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
        const std::string chunk = std::string("local pb = require 'pb'; local io = pb.new_iostring(); ") + c.writes +
                                  "; return tostring(io)";
        EXPECT_EQ(hex(eval(chunk)), c.bytes) << c.writes;
    }
    EXPECT_EQ(eval("local io = require('pb').new_iostring(); io:writeInt(1); io:writeShort(1); return #io"), "6");
}

TEST_F(PbTest, TheBufferStopsAt65535Bytes) {
    const std::string fill = "local io = require('pb').new_iostring(); io:write(string.rep('a', 65531)); ";
    EXPECT_EQ(eval(fill + "io:writeInt(1); return #io"), "65535");
    EXPECT_EQ(eval(fill + "io:writeInt(1); return select(2, pcall(io.writeInt, io, 1))"), "Out of range");
    EXPECT_EQ(eval(fill + "io:writeInt(1); return select(2, pcall(io.writeShort, io, 1))"), "Out of range");
    EXPECT_EQ(eval(fill + "io:writeInt(1); pcall(io.writeShort, io, 1); pcall(io.write, io, 'b'); "
                          "local s = tostring(io); return #io .. ' ' .. #s .. ' ' .. s:sub(-4):byte(4)"),
              "65535 65535 1");
    // A write that does not fit writes none of its bytes.
    EXPECT_EQ(eval(fill + "io:writeShort(1); local ok, e = pcall(io.writeInt, io, 1); return e .. ' ' .. #io"),
              "Out of range 65533");
    EXPECT_EQ(eval(fill + "io:writeShort(1); io:writeShort(2); return #io"), "65535");
    EXPECT_EQ(eval(fill + "local ok, e = pcall(io.write, io, 'abcde'); return e .. ' ' .. #io"), "Out of range 65531");
}

TEST_F(PbTest, WritesNeedAnIOString) {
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
    EXPECT_EQ(eval("local pb = require 'pb'; return pb.readInt('abcdefgh', 4) == pb.readInt('efgh')"), "true");
    const std::string err = eval("return select(2, pcall(require('pb').readInt, {}))");
    EXPECT_NE(err.find("string expected"), std::string::npos) << err;
}

TEST_F(PbTest, RequireGivesTheModuleAndTheIOStringType) {
    EXPECT_EQ(eval("local pb = require 'pb'; return rawequal(pb, _G.pb) and rawequal(pb, require 'pb')"), "true");
    EXPECT_EQ(eval("local names = {}; for k in pairs(require 'pb') do names[#names + 1] = k end; "
                   "table.sort(names); return table.concat(names, ' ')"),
              "new_iostring readInt readShort");
    EXPECT_EQ(eval("require 'pb'; local mt = debug.getregistry()['protobuf.IOString']; "
                   "local names = {}; for k in pairs(mt) do names[#names + 1] = k end; table.sort(names); "
                   "return tostring(rawequal(mt.__index, mt)) .. ' ' .. table.concat(names, ' ')"),
              "true __index __len __tostring write writeInt writeShort");
    EXPECT_EQ(eval("local io = require('pb').new_iostring(); return #io .. '[' .. tostring(io) .. ']'"), "0[]");
}

TEST(PbRegistration, LeavesTheStackAndNeedsThePackageLibrary) {
    lua_State* L = luaL_newstate();
    lua_pushinteger(L, 7);
    luaopen_lua_extensions(L);  // no package library: nothing to do
    EXPECT_EQ(lua_gettop(L), 1);
    luaL_openlibs(L);
    luaopen_lua_extensions(L);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_getfield(L, -1, "pb");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_close(L);
}

}  // namespace
