-- Cases for the "pack" module: a list of {name, function}; a case fails by raising an error.
-- CASES_DIR (a global set by the test program) is the folder of these scripts.
assert(require("pack") == true)
local pack, unpack = string.pack, string.unpack

local function hex(s)
    return (s:gsub(".", function(c) return string.format("%02X ", c:byte()) end):gsub(" $", ""))
end

local function bytes(h)
    return (h:gsub("%s", ""):gsub("%x%x", function(x) return string.char(tonumber(x, 16)) end))
end

local support = dofile(CASES_DIR .. "/case_support.lua")
local same, fails, case, cases = support.same, support.fails, support.case, support.cases

-- Compares unpack's results (position first) with a list.
local function results(want, ...)
    local n = select("#", ...)
    same(n, #want, "number of results")
    for i = 1, n do same((select(i, ...)), want[i], "result " .. i) end
end



-- Known answers both ways: {id, pack format, values, bytes, unpack format, results after the position}.
local vectors = {
    {"V1", "<I", {314159265}, "A1 B0 B9 12", "<I", {314159265}},
    {"V2", ">I", {314159265}, "12 B9 B0 A1", ">I", {314159265}},
    {"V3", "<I", {4294967295}, "FF FF FF FF", "<I", {4294967295}},
    {"V4", ">h", {-2}, "FF FE", ">h", {-2}},
    {"V5", "<h", {-2}, "FE FF", "<h", {-2}},
    {"V6", ">H", {258}, "01 02", ">H", {258}},
    {"V7", "<i", {-1}, "FF FF FF FF", "<i", {-1}},
    {"V8", ">h2", {1, -1}, "00 01 FF FF", ">h2", {1, -1}},
    {"V9", "<I>I", {1, 1}, "01 00 00 00 00 00 00 01", "<I>I", {1, 1}},
    {"V10", "<d", {1.5}, "00 00 00 00 00 00 F8 3F", "<d", {1.5}},
    {"V11", ">d", {-2}, "C0 00 00 00 00 00 00 00", ">d", {-2}},
    {"V12", ">n", {3.14159265}, "40 09 21 FB 53 C8 D4 F1", ">n", {3.14159265}},
    {"V13", ">f", {1}, "3F 80 00 00", ">f", {1}},
    {"V14", "<f", {-0.25}, "00 00 80 BE", "<f", {-0.25}},
    {"V15", "b3", {1, 2, 3}, "01 02 03", "b3", {1, 2, 3}},
    {"V16", "c", {65}, "41", "c", {65}},
    {"V17", "p", {"abc"}, "03 61 62 63", "p", {"abc"}},
    {"V18", ">P", {"hello"}, "00 05 68 65 6C 6C 6F", ">P", {"hello"}},
    {"V19", "<P", {"hi"}, "02 00 68 69", "<P", {"hi"}},
    {"V20", "z", {"hi"}, "68 69 00", "z", {"hi"}},
    {"V21", "z2", {"a", "bc"}, "61 00 62 63 00", "z2", {"a", "bc"}},
    {"V22", "A", {"xyz"}, "78 79 7A", "A3", {"xyz"}},
    {"V23", "A2", {"ab", "cd"}, "61 62 63 64", "A2A2", {"ab", "cd"}},
    {"V24", "b, b", {7, 8}, "07 08", "b b", {7, 8}},
    {"V25", "Ab8", {"\27Lua", 81, 0, 1, 4, 4, 4, 8, 0}, "1B 4C 75 61 51 00 01 04 04 04 08 00", "A4b8",
     {"\27Lua", 81, 0, 1, 4, 4, 4, 8, 0}},
}
for _, v in ipairs(vectors) do
    local id, pfmt, values, want, ufmt, decoded = v[1], v[2], v[3], v[4], v[5], v[6]
    case("known answer " .. id, function()
        local packed = pack(pfmt, (table.unpack or _G.unpack)(values))
        same(hex(packed), want, id .. " pack")
        local expect = {#packed + 1}
        for _, d in ipairs(decoded) do expect[#expect + 1] = d end
        results(expect, unpack(packed, ufmt))
    end)
end

-- Unpack-only edges: {id, bytes, format, init, results}.
local edges = {
    {"U1", "78 79 7A", "A", nil, {2, "x"}},
    {"U2", "01 02", "bbb", nil, {3, 1, 2}},
    {"U3", "01 02", "b", 3, {3}},
    {"U4", "00 01 00 02", ">h", 3, {5, 2}},
    {"U5", "61 62 63 00 64 65 66", "zz", nil, {9, "abc", "def"}},
    {"U6", "68 65 6C 6C 6F", "A0", nil, {1, ""}},
    {"U7", "03 61 62", "p", nil, {1}},
    {"U8", "FF", "b", nil, {2, 255}},
    {"U9", "01 02 03 04", "b2", 2, {4, 2, 3}},
    -- past the end, whatever the format (a bad letter there is never read)
    {"past end", "", "bQ", nil, {1}},
    {"empty format", "61 62 63", "", nil, {1}},
    {"far past end", "01", "b", 1e15, {1e15}},
    {"fraction init", "01 02 03", "b", 2.5, {3, 2}},
    {"order mark with count", "00 01", ">2h", nil, {3, 1}},
    {"P prefix cut", "05", ">P", nil, {1}},
    {"a string", "03 00 00 00 00 00 00 00 61 62 63", "<a", nil, {12, "abc"}},
    {"a length beyond the data", "FF FF FF FF FF FF FF FF 61", "<a", nil, {1}},
    {"number cut", "01 02 03", "<I", nil, {1}},
    {"stops at first short item", "01 02 03", "b<h<h", nil, {4, 1, 0x0302}},
    {"z at the very end", "61 00", "zz", nil, {3, "a"}},
    {"float exact", "3D CC CC CD", ">f", nil, {5, 0.10000000149011612}},
    {"signed char (x86-64: char is signed)", "FF", "c", nil, {2, -1}},
    {"short signed", "00 80", "<h", nil, {3, -32768}},
    {"short unsigned", "00 80", "<H", nil, {3, 32768}},
    {"long", "FF FF FF FF FF FF FF FF", "<l", nil, {9, -1}},
    {"unsigned long", "00 00 00 00 00 00 00 80", "<L", nil, {9, 2 ^ 63}},
    {"zeros kept", "00 61 00 62", "A4", nil, {5, "\0a\0b"}},
}
for _, e in ipairs(edges) do
    case("unpack " .. e[1], function()
        local s = bytes(e[2])
        if e[4] then results(e[5], unpack(s, e[3], e[4])) else results(e[5], unpack(s, e[3])) end
    end)
end

-- Pack-only cases: {id, format, values, bytes}.
local packs = {
    {"P1 truncation toward zero", "<i", {-3.7}, "FD FF FF FF"},
    {"P2 truncation", "b", {3.7}, "03"},
    {"P3 count 0", "b0", {}, ""},
    {"P4 number as string", "A", {42}, "34 32"},
    {"P5 blanks and commas", " ,", {}, ""},
    {"numeric string", "b", {"7"}, "07"},
    {"order stays in force", "<H>H=H", {1, 1, 1}, "01 00 00 01 01 00"},
    {"z keeps inner zeros", "z", {"a\0b"}, "61 00 62 00"},
    {"p of 255 bytes", "p", {string.rep("x", 255)}, "FF " .. string.rep("78 ", 254) .. "78"},
    {"a length", "<a", {"hi"}, "02 00 00 00 00 00 00 00 68 69"},
    -- out of range: wrapped modulo 2^bits
    {"b 300 wraps", "b", {300}, "2C"},
    {"b -1 wraps", "b", {-1}, "FF"},
    {"I -1 wraps", "<I", {-1}, "FF FF FF FF"},
    {"i 3e9 wraps", "<i", {3e9}, "00 5E D0 B2"},
    {"h 2^40+1 wraps", "<h", {2 ^ 40 + 1}, "01 00"},
    {"L 2^64 wraps", "<L", {2 ^ 64}, "00 00 00 00 00 00 00 00"},
    {"L -2^63", "<L", {-2 ^ 63}, "00 00 00 00 00 00 00 80"},
    {"l huge negative wraps", "<l", {-2 ^ 64 - 2 ^ 12}, "00 F0 FF FF FF FF FF FF"},
    {"NaN packs as 0", "<i", {0 / 0}, "00 00 00 00"},
    {"infinity packs as 0", "<I", {1 / 0}, "00 00 00 00"},
    {"f beyond range is infinity", ">f", {1e300}, "7F 80 00 00"},
    {"f beyond range negative", ">f", {-1e300}, "FF 80 00 00"},
}
for _, p in ipairs(packs) do
    case("pack " .. p[1], function()
        same(hex(pack(p[2], (table.unpack or _G.unpack)(p[3]))), p[4], p[1])
    end)
end

case("errors", function()
    fails("bad code `y'", pack, "y", 1)
    fails("bad code `x'", unpack, "abc", "x")
    fails("bad code `3'", pack, "3b", 1)
    fails("bad code `Q'", unpack, "12345678", "bQ")
    fails("number expected, got no value", pack, "b")
    fails("string expected", pack, "A", {})
    fails("string expected", pack, {})
    fails("string expected", unpack, {}, "b")
    fails("string expected", unpack, "a", nil)
    fails("string expected", pack, "A3", "xyz")
    fails("initial position must be at least 1", unpack, "abc", "b", 0)
    fails("initial position must be at least 1", unpack, "abc", "b", -5)
    fails("initial position must be at least 1", unpack, "abc", "b", 0 / 0)
    fails("longer than 255 bytes", pack, "p", string.rep("x", 256))
    fails("longer than 65535 bytes", pack, "P", string.rep("x", 65536))
end)

case("method forms and no globals", function()
    same(hex(("<H"):pack(513)), "01 02", "method pack")
    results({3, 513}, ("\1\2"):unpack("<H"))
    same(rawget(_G, "bpack"), nil, "no bpack")
    same(type(_G.unpack), "function", "global unpack untouched")
    same(package.loaded.pack, true, "loaded value")
end)

case("reading loop ends with nil", function()
    local s = pack("<I3", 10, 20, 30)
    local pos, v, seen = 1, nil, {}
    repeat
        pos, v = s:unpack("<I", pos)
        seen[#seen + 1] = v
    until v == nil
    same(table.concat(seen, ","), "10,20,30", "values")
    same(pos, 13, "final position")
end)

case("big and round trips", function()
    local big = string.rep("\0\1\255", 30000)
    results({#big + 9, big}, unpack(pack("<a", big), "<a"))
    results({65538, string.rep("q", 65535)}, unpack(pack(">P", string.rep("q", 65535)), ">P"))
    for _, x in ipairs({0, 1, -1, 2 ^ 53, -2 ^ 53, 1e-300, 1 / 0, -1 / 0}) do
        results({9, x}, unpack(pack(">d", x), ">d"))
    end
    local nan = select(2, unpack(pack("<d", 0 / 0), "<d"))
    assert(nan ~= nan, "NaN round trip")
    -- 2^53 + 1 does not exist as a double: l reads back the nearest
    results({9, 2 ^ 53}, unpack(bytes("01 00 00 00 00 00 20 00"), "<l"))
end)

case("too many results is an error, not a crash", function()
    local ok, err = pcall(unpack, string.rep("\0", 1000000), "b1000000")
    assert(not ok and tostring(err):find("too many results"), tostring(err))
end)

-- The C functions, which define every result, against what scripts call (compiled formats).
local native = debug.getregistry()["pack.native"]

local function results_of(ok, ...) return {ok = ok, n = select("#", ...), ...} end

local function compare(what, a, b)
    same(b.ok, a.ok, what .. ": success")
    if not a.ok then
        assert(tostring(a[1]):find("bad argument", 1, true), what .. ": " .. tostring(a[1]))
        assert(tostring(b[1]):find("bad argument", 1, true), what .. ": " .. tostring(b[1]))
        return
    end
    same(b.n, a.n, what .. ": number of results")
    for i = 1, a.n do
        local x, y = a[i], b[i]
        if not (x == y or (x ~= x and y ~= y)) then
            error(string.format("%s: result %d: native %s, compiled %s", what, i, tostring(x), tostring(y)), 2)
        end
    end
end

case("compiled integer formats agree with the C functions", function()
    assert(type(native) == "table" and native.pack and native.unpack, "native functions registered")
    local formats = {"b", "c", "h", "H", "i", "I", "l", "L", "<h", ">H", "<i>I", ">l", "<L", "b2 h,H", "=i",
        ">b3", "<l2", "I4", "<c>c", "h16", "B", "b0", "b1h0"}
    local values = {0, 1, -1, 127, 128, 255, 256, -128, -129, 32767, 32768, -32768, 65535, 65536, 2 ^ 31 - 1, 2 ^ 31,
        -2 ^ 31, 2 ^ 32 - 1, 2 ^ 32, 2 ^ 40 + 3, -(2 ^ 40) - 3, 2 ^ 53, -2 ^ 53, 2 ^ 53 + 2, 2 ^ 63, -2 ^ 63, 2 ^ 64,
        3.7, -3.7, 0.5, -0.5, -0.0, 1e300, -1e300, 1 / 0, -1 / 0, 0 / 0, "7", "-2", "x", true}
    for _, fmt in ipairs(formats) do
        for k, v in ipairs(values) do
            local w = values[(k * 7) % #values + 1]
            local what = string.format("pack %q with %s, %s", fmt, tostring(v), tostring(w))
            compare(what, results_of(pcall(native.pack, fmt, v, w, v, w)), results_of(pcall(string.pack, fmt, v, w, v, w)))
            compare(what .. " (16)", results_of(pcall(native.pack, fmt, v, w, v, w, v, w, v, w, v, w, v, w, v, w, v, w)),
                results_of(pcall(string.pack, fmt, v, w, v, w, v, w, v, w, v, w, v, w, v, w, v, w)))
        end
        compare("pack " .. fmt .. " without values", results_of(pcall(native.pack, fmt)), results_of(pcall(string.pack, fmt)))
        local data = {"", "\1", "\255\254\253", string.rep("\128", 40), "\0\1\2\3\4\5\6\7\8\9\10\11\12\13\14\15\16",
            string.rep("\255", 200)}
        for _, d in ipairs(data) do
            for _, init in ipairs({"none", 1, 2, 2.9, 3, #d, #d + 1, #d + 2, 0, -1, 0.5, 1e300, 1 / 0, 0 / 0, "2", {}}) do
                local what = string.format("unpack %q of %d bytes from %s", fmt, #d, tostring(init))
                if init == "none" then
                    compare(what, results_of(pcall(native.unpack, d, fmt)), results_of(pcall(string.unpack, d, fmt)))
                else
                    compare(what, results_of(pcall(native.unpack, d, fmt, init)), results_of(pcall(string.unpack, d, fmt, init)))
                end
            end
        end
    end
end)

case("many formats stay correct past the compiled-format cache", function()
    for round = 1, 2 do
        for i = 1, 700 do
            local fmt = "<I" .. string.rep(" ", i % 60) .. "b" .. (i % 5)
            local packed = string.pack(fmt, i, 1, 2, 3, 4)
            same(packed, native.pack(fmt, i, 1, 2, 3, 4), fmt)
            same(select(2, string.unpack(packed, fmt)), i, fmt)
        end
    end
end)

return cases
