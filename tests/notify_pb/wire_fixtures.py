#!/usr/bin/python3
"""Writes protocol-buffer messages with Debian's python3-protobuf, an encoder independent of the
engine's "pb" module, as a Lua table: the message schema, and for each message its bytes (hex)
and its fields as python3-protobuf reads them back, in the order they are written.

Usage: wire_fixtures.py OUT.lua
"""
import math
import sys

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

F = descriptor_pb2.FieldDescriptorProto

KINDS = {
    F.TYPE_INT32: "int32", F.TYPE_INT64: "int64", F.TYPE_UINT32: "uint32", F.TYPE_UINT64: "uint64",
    F.TYPE_SINT32: "sint32", F.TYPE_SINT64: "sint64", F.TYPE_BOOL: "bool", F.TYPE_ENUM: "enum",
    F.TYPE_FIXED32: "fixed32", F.TYPE_SFIXED32: "sfixed32", F.TYPE_FLOAT: "float",
    F.TYPE_FIXED64: "fixed64", F.TYPE_SFIXED64: "sfixed64", F.TYPE_DOUBLE: "double",
    F.TYPE_STRING: "string", F.TYPE_BYTES: "bytes", F.TYPE_MESSAGE: "message", F.TYPE_GROUP: "group",
}


def add_field(message, name, number, ftype, label=F.LABEL_OPTIONAL, type_name=None, packed=False):
    field = message.field.add(name=name, number=number, type=ftype, label=label)
    if type_name:
        field.type_name = type_name
    if packed:
        field.options.packed = True


def build_classes():
    fd = descriptor_pb2.FileDescriptorProto(name="wire_fixture.proto", package="fixture", syntax="proto2")
    color = fd.enum_type.add(name="Color")
    for name, value in (("NEGATIVE", -1), ("ZERO", 0), ("ONE", 1), ("TOP", 2147483647)):
        color.value.add(name=name, number=value)

    inner = fd.message_type.add(name="Inner")
    add_field(inner, "a", 1, F.TYPE_SINT32)
    add_field(inner, "s", 2, F.TYPE_STRING)

    sample = fd.message_type.add(name="Sample")
    for number, (name, ftype) in enumerate(
        [("i32", F.TYPE_INT32), ("i64", F.TYPE_INT64), ("u32", F.TYPE_UINT32), ("u64", F.TYPE_UINT64),
         ("s32", F.TYPE_SINT32), ("s64", F.TYPE_SINT64), ("b", F.TYPE_BOOL)], start=1):
        add_field(sample, name, number, ftype)
    add_field(sample, "e", 8, F.TYPE_ENUM, type_name=".fixture.Color")
    for number, (name, ftype) in enumerate(
        [("f32", F.TYPE_FIXED32), ("sf32", F.TYPE_SFIXED32), ("fl", F.TYPE_FLOAT),
         ("f64", F.TYPE_FIXED64), ("sf64", F.TYPE_SFIXED64), ("d", F.TYPE_DOUBLE),
         ("str", F.TYPE_STRING), ("raw", F.TYPE_BYTES)], start=9):
        add_field(sample, name, number, ftype)
    add_field(sample, "inner", 17, F.TYPE_MESSAGE, type_name=".fixture.Inner")
    add_field(sample, "packed", 18, F.TYPE_INT32, label=F.LABEL_REPEATED, packed=True)
    group = sample.nested_type.add(name="Grp")
    add_field(group, "g", 20, F.TYPE_INT64)
    add_field(sample, "grp", 19, F.TYPE_GROUP, type_name=".fixture.Sample.Grp")
    add_field(sample, "packed_zz", 21, F.TYPE_SINT64, label=F.LABEL_REPEATED, packed=True)
    add_field(sample, "far", 536870911, F.TYPE_UINT32)  # the largest field number: a 5-byte tag

    pool = descriptor_pool.DescriptorPool()
    pool.Add(fd)
    factory = message_factory.MessageFactory(pool)
    return factory.GetPrototype(pool.FindMessageTypeByName("fixture.Sample"))


# (name, fields to set, decode_only). decode_only marks values that the Lua side reads but cannot
# write back byte for byte: integers a double cannot hold (read as the nearest double) and NaN.
I32_MIN, I32_MAX, U32_MAX = -2**31, 2**31 - 1, 2**32 - 1
I64_MIN, I64_MAX, U64_MAX = -2**63, 2**63 - 1, 2**64 - 1
CASES = [
    ("small varints", dict(i32=1, u32=300, b=True, e=1), False),
    ("zero values", dict(i32=0, i64=0, u32=0, u64=0, s32=0, s64=0, b=False, e=0, f32=0, sf32=0, fl=0.0,
                         f64=0, sf64=0, d=0.0, str="", raw=b""), False),
    ("negative values", dict(i32=-1, i64=-1, s32=-1, s64=-1, e=-1, sf32=-1, sf64=-1, fl=-2.5, d=-1e-300),
     False),
    ("32-bit low edges", dict(i32=I32_MIN, i64=I32_MIN, s32=I32_MIN, sf32=I32_MIN, e=-1), False),
    ("32-bit high edges", dict(i32=I32_MAX, u32=U32_MAX, s32=I32_MAX, f32=U32_MAX, sf32=I32_MAX, e=I32_MAX),
     False),
    ("64-bit low edges", dict(i64=I64_MIN, s64=I64_MIN, sf64=I64_MIN, u64=0, f64=0), False),
    ("sint64 within 2^52", dict(s64=-2**52, s32=-2), False),
    # The largest integers round to 2^63 and 2^64, which the module writes back as these. A sint64
    # travels as a zig-zag number of twice its magnitude: exact within 2^52 (and at -2^63).
    ("64-bit high edges", dict(i64=I64_MAX, u64=U64_MAX, s64=2**52, f64=U64_MAX, sf64=I64_MAX), False),
    ("exact beyond 2^53", dict(i64=-2**60, u64=2**63, s64=2**62 + 2**40, f64=2**53, sf64=-2**53), False),
    ("rounded beyond 2^53", dict(i64=2**53 + 1, u64=U64_MAX - 1, f64=2**63 + 1,
                                 sf64=I64_MIN + 1), True),
    ("floats and doubles", dict(fl=0.1, d=0.1, f32=1, f64=1), False),
    ("float edges", dict(fl=3.4028234663852886e38, d=1.7976931348623157e308, sf32=1), False),
    ("tiny and infinite", dict(fl=float("-inf"), d=5e-324), False),
    ("negative zero", dict(fl=-0.0, d=-0.0), False),
    # A script's NaN may carry either sign bit, so only its reading is compared.
    ("nan", dict(fl=float("nan"), d=float("nan")), True),
    ("strings and bytes", dict(str="h\u00e9llo, \u4e16\u754c", raw=bytes(range(256))), False),
    ("nested message", dict(inner=dict(a=-5, s="x"), i32=7), False),
    ("packed repeated", dict(packed=[1, -1, 300, I32_MAX, I32_MIN], packed_zz=[0, -1, 1, I64_MIN]), False),
    ("group", dict(grp=dict(g=-2), u32=5), False),
    ("largest field number", dict(far=U32_MAX, i32=-3), False),
]


def lua_string(data):
    out = []
    for b in data:
        c = chr(b)
        out.append(c if c.isascii() and (c.isalnum() or c in " ,.-_") else "\\%03d" % b)
    return '"' + "".join(out) + '"'


def lua_number(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if math.isnan(value):
        return "0/0"
    if math.isinf(value):
        return "1/0" if value > 0 else "-1/0"
    return "(%r)" % value


def lua_value(field, value):
    if field.type in (F.TYPE_MESSAGE, F.TYPE_GROUP):
        return lua_fields(value)
    if field.label == F.LABEL_REPEATED:
        return "{" + ", ".join(lua_number(v) for v in value) + "}"
    if field.type == F.TYPE_STRING:
        return lua_string(value.encode("utf-8"))
    if field.type == F.TYPE_BYTES:
        return lua_string(value)
    return lua_number(value)


def lua_fields(message):
    items = ["{%d, %s}" % (field.number, lua_value(field, value)) for field, value in message.ListFields()]
    return "{" + ", ".join(items) + "}"


def lua_schema(descriptor):
    entries = []
    for field in descriptor.fields:
        kind = KINDS[field.type]
        extra = ""
        if field.message_type is not None:
            extra = ", fields = " + lua_schema(field.message_type)
        if field.label == F.LABEL_REPEATED:
            extra += ", packed = true"
        entries.append('[%d] = {kind = "%s"%s}' % (field.number, kind, extra))
    return "{" + ", ".join(entries) + "}"


def set_fields(message, values):
    for name, value in values.items():
        if isinstance(value, dict):
            set_fields(getattr(message, name), value)
        elif isinstance(value, list):
            getattr(message, name).extend(value)
        else:
            setattr(message, name, value)


def main():
    Sample = build_classes()
    lines = ["-- Written by wire_fixtures.py with python3-protobuf; do not edit.", "return {",
             "  schema = " + lua_schema(Sample.DESCRIPTOR) + ",", "  cases = {"]
    for name, values, decode_only in CASES:
        message = Sample()
        set_fields(message, values)
        data = message.SerializeToString()
        read_back = Sample.FromString(data)
        lines.append('    {name = "%s", hex = "%s", decode_only = %s,\n     fields = %s},'
                     % (name, data.hex(), "true" if decode_only else "false", lua_fields(read_back)))
    lines += ["  },", "}", ""]
    with open(sys.argv[1], "w") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
