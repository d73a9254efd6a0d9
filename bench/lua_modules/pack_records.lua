-- string.pack/unpack of a million records (a 32-bit and a 16-bit unsigned integer and a byte,
-- little-endian: 7 bytes each) against a plain Lua loop of string.char/string.byte writing and
-- reading the same bytes. The two alternate over several rounds; prints the medians and ratios.
--   bench_lua_script pack_records.lua [rounds]
assert(require("pack") == true)
local rounds = tonumber(arg and arg[1]) or 7
local N = 1000000
local pack, unpack, char, byte, floor, concat = string.pack, string.unpack, string.char, string.byte, math.floor, table.concat

local function record(i) return (i * 2654435761) % 4294967296, i % 65536, i % 256 end

local function packAll()
    local parts = {}
    for i = 1, N do parts[i] = pack("<IHb", record(i)) end
    return concat(parts)
end

local function charAll()
    local parts = {}
    for i = 1, N do
        local a, b, c = record(i)
        parts[i] = char(a % 256, floor(a / 256) % 256, floor(a / 65536) % 256, floor(a / 16777216),
                        b % 256, floor(b / 256), c)
    end
    return concat(parts)
end

local function unpackAll(s)
    local sum, pos, a, b, c = 0, 1
    for _ = 1, N do
        pos, a, b, c = unpack(s, "<IHb", pos)
        sum = sum + a + b + c
    end
    return sum
end

local function byteAll(s)
    local sum, pos = 0, 1
    for _ = 1, N do
        local a0, a1, a2, a3, b0, b1, c = byte(s, pos, pos + 6)
        sum = sum + a0 + a1 * 256 + a2 * 65536 + a3 * 16777216 + b0 + b1 * 256 + c
        pos = pos + 7
    end
    return sum
end

local packed, chars = packAll(), charAll()
assert(packed == chars, "the two ways write different bytes")
assert(unpackAll(packed) == byteAll(packed), "the two ways read different values")

local times = {pack = {}, char = {}, unpack = {}, byte = {}}
local function timed(name, f, ...)
    collectgarbage()
    local t = os.clock()
    f(...)
    table.insert(times[name], os.clock() - t)
end
for r = 1, rounds do
    if r % 2 == 1 then
        timed("pack", packAll); timed("char", charAll); timed("unpack", unpackAll, packed); timed("byte", byteAll, packed)
    else
        timed("char", charAll); timed("pack", packAll); timed("byte", byteAll, packed); timed("unpack", unpackAll, packed)
    end
end
local function median(t)
    table.sort(t)
    local n = #t
    return n % 2 == 1 and t[(n + 1) / 2] or (t[n / 2] + t[n / 2 + 1]) / 2
end
local p, c, u, b = median(times.pack), median(times.char), median(times.unpack), median(times.byte)
print(string.format("a million 7-byte records, medians of %d alternating rounds (CPU time):", rounds))
print(string.format("  string.pack                        %8.1f ms", p * 1e3))
print(string.format("  string.char loop (reference)       %8.1f ms", c * 1e3))
print(string.format("  string.unpack                      %8.1f ms", u * 1e3))
print(string.format("  string.byte loop (reference)       %8.1f ms", b * 1e3))
print(string.format("pack / char loop: %.2f (aim: below 1)", p / c))
print(string.format("unpack / byte loop: %.2f (aim: below 1)", u / b))
