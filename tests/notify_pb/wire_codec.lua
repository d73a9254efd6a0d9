-- A message codec that drives the "pb" module the way protocol-buffer code generated for Lua
-- does: encoders hand their bytes to a `write` function, decoders walk the message string by
-- 0-based positions and look fields up by their raw tag bytes.
--
-- A schema maps field numbers to {kind = ..., packed = true?, fields = sub-schema?}; a message is
-- a list of {number, value} in the order the fields are written (a packed field's value is a
-- list, a message's or group's value is a message).
local pb = require "pb"

local codec = {}

local WIRE_TYPE = {
    int32 = 0, int64 = 0, uint32 = 0, uint64 = 0, sint32 = 0, sint64 = 0, bool = 0, enum = 0,
    fixed64 = 1, sfixed64 = 1, double = 1,
    string = 2, bytes = 2, message = 2,
    group = 3,
    fixed32 = 5, sfixed32 = 5, float = 5,
}
local END_GROUP = 4
local FORMAT = {
    fixed32 = string.byte("I"), sfixed32 = string.byte("i"), float = string.byte("f"),
    fixed64 = string.byte("Q"), sfixed64 = string.byte("q"), double = string.byte("d"),
}
local WIDTH = {fixed32 = 4, sfixed32 = 4, float = 4, fixed64 = 8, sfixed64 = 8, double = 8}

local function tagBytes(number, wireType)
    local bytes
    pb.varint_encoder(function(s) bytes = s end, number * 8 + wireType)
    return bytes
end

-- Collects what is written; returns the writer and a function giving the bytes so far.
local function collector()
    local parts = {}
    return function(s) parts[#parts + 1] = s end, function() return table.concat(parts) end
end

-- ---- Encoding ----

local encodeMessage

local function encodeScalar(write, kind, value)
    if kind == "int32" or kind == "int64" or kind == "enum" then
        pb.signed_varint_encoder(write, value)
    elseif kind == "uint32" or kind == "uint64" then
        pb.varint_encoder(write, value)
    elseif kind == "bool" then
        pb.varint_encoder(write, value and 1 or 0)
    elseif kind == "sint32" then
        pb.varint_encoder(write, pb.zig_zag_encode32(value))
    elseif kind == "sint64" then
        pb.varint_encoder(write, pb.zig_zag_encode64(value))
    else
        pb.struct_pack(write, FORMAT[kind], value)
    end
end

local function encodeDelimited(write, bytes)
    pb.varint_encoder(write, #bytes)
    write(bytes)
end

encodeMessage = function(write, schema, message)
    for _, field in ipairs(message) do
        local number, value = field[1], field[2]
        local entry = assert(schema[number], "no field " .. number)
        local kind = entry.kind
        if entry.packed then
            pb.varint_encoder(write, number * 8 + 2)
            local w, bytes = collector()
            for _, v in ipairs(value) do encodeScalar(w, kind, v) end
            encodeDelimited(write, bytes())
        elseif kind == "group" then
            pb.varint_encoder(write, number * 8 + WIRE_TYPE.group)
            encodeMessage(write, entry.fields, value)
            pb.varint_encoder(write, number * 8 + END_GROUP)
        else
            pb.varint_encoder(write, number * 8 + WIRE_TYPE[kind])
            if kind == "string" or kind == "bytes" then
                encodeDelimited(write, value)
            elseif kind == "message" then
                local w, bytes = collector()
                encodeMessage(w, entry.fields, value)
                encodeDelimited(write, bytes())
            else
                encodeScalar(write, kind, value)
            end
        end
    end
end

function codec.encode(schema, message, write)
    if write then return encodeMessage(write, schema, message) end
    local w, bytes = collector()
    encodeMessage(w, schema, message)
    return bytes()
end

-- ---- Decoding ----

local decodeMessage

local function decodeScalar(kind, s, pos)
    local value
    if kind == "int32" or kind == "int64" or kind == "enum" then
        return pb.signed_varint_decoder(s, pos)
    elseif kind == "uint32" or kind == "uint64" then
        return pb.varint_decoder(s, pos)
    elseif kind == "bool" then
        value, pos = pb.varint_decoder(s, pos)
        return value ~= 0, pos
    elseif kind == "sint32" then
        value, pos = pb.varint_decoder(s, pos)
        return pb.zig_zag_decode32(value), pos
    elseif kind == "sint64" then
        value, pos = pb.varint_decoder(s, pos)
        return pb.zig_zag_decode64(value), pos
    end
    return pb.struct_unpack(FORMAT[kind], s, pos), pos + WIDTH[kind]
end

-- The length-delimited part at pos: its start and end positions, inside [pos, stop].
local function delimited(s, pos, stop)
    local len
    len, pos = pb.varint_decoder(s, pos)
    if pos + len > stop then error("Truncated message", 0) end
    return pos, pos + len
end

-- Decoders of a schema's fields, keyed by tag bytes, built once per schema.
local decodersOf = setmetatable({}, {__mode = "k"})

local function decoders(schema)
    local found = decodersOf[schema]
    if found then return found end
    found = {}
    for number, entry in pairs(schema) do
        local kind = entry.kind
        local decode
        if entry.packed then
            decode = function(s, pos, stop)
                local first, last = delimited(s, pos, stop)
                local list = {}
                pos = first
                while pos < last do
                    list[#list + 1], pos = decodeScalar(kind, s, pos)
                end
                if pos ~= last then error("Truncated message", 0) end
                return list, pos
            end
            found[tagBytes(number, 2)] = {number, decode}
        else
            if kind == "string" or kind == "bytes" then
                decode = function(s, pos, stop)
                    local first, last = delimited(s, pos, stop)
                    return s:sub(first + 1, last), last
                end
            elseif kind == "message" then
                decode = function(s, pos, stop)
                    local first, last = delimited(s, pos, stop)
                    return decodeMessage(entry.fields, s, first, last), last
                end
            elseif kind == "group" then
                decode = function(s, pos, stop)
                    return decodeMessage(entry.fields, s, pos, stop, tagBytes(number, END_GROUP))
                end
            else
                decode = function(s, pos, stop)
                    local value
                    value, pos = decodeScalar(kind, s, pos)
                    if pos > stop then error("Truncated message", 0) end
                    return value, pos
                end
            end
            found[tagBytes(number, WIRE_TYPE[kind])] = {number, decode}
        end
    end
    decodersOf[schema] = found
    return found
end

-- Decodes the fields between pos and stop; a group ends at its end tag instead. Returns the
-- message and the position after it.
decodeMessage = function(schema, s, pos, stop, endTag)
    local byTag = decoders(schema)
    local message = {}
    while pos < stop do
        local tag
        tag, pos = pb.read_tag(s, pos)
        if tag == endTag then return message, pos end
        local entry = byTag[tag]
        if not entry then error("Unknown tag", 0) end
        local value
        value, pos = entry[2](s, pos, stop)
        message[#message + 1] = {entry[1], value}
    end
    if endTag or pos ~= stop then error("Truncated message", 0) end
    return message, pos
end

function codec.decode(schema, s, pos, stop)
    return (decodeMessage(schema, s, pos or 0, stop or #s))
end

-- ---- Comparison ----

local function sameValue(a, b)
    if type(a) == "table" and type(b) == "table" then
        if #a ~= #b then return false end
        for i = 1, #a do
            if not sameValue(a[i], b[i]) then return false end
        end
        return true
    end
    if a ~= a and b ~= b then return true end  -- both NaN
    return a == b and (a ~= 0 or type(a) ~= "number" or 1 / a == 1 / b)  -- tells -0 from 0
end
codec.same = sameValue

function codec.fromHex(hex)
    return (hex:gsub("..", function(h) return string.char(tonumber(h, 16)) end))
end

function codec.toHex(s)
    return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

return codec
