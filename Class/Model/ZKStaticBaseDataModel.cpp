/*
 * Supplies the do-nothing defaults of the record base class and the typed helpers that records use
 * to write and read archive dictionaries. The readers never fail: a missing key or wrong type
 * becomes an absent text or 0.
 */
#include "ZKStaticBaseDataModel.h"

void ZKStaticBaseDataModel::encodeWithCoder(plat::Dictionary&) const {}

std::shared_ptr<ZKStaticBaseDataModel> ZKStaticBaseDataModel::copyWithZone() const
{
    return std::make_shared<ZKStaticBaseDataModel>();
}

std::shared_ptr<ZKStaticBaseDataModel> ZKStaticBaseDataModel::initWithCoder(const plat::Dictionary&)
{
    return std::make_shared<ZKStaticBaseDataModel>();
}

namespace zk_archive {

void putText(plat::Dictionary& coder, const char* key, const ZKText& text)
{
    // An absent text is not written: it reads back absent.
    if (text) coder[key] = plat::Value(*text);
}

void putInt32(plat::Dictionary& coder, const char* key, std::int32_t value)
{
    // Stored as 64 bits, the width int32() narrows again on reading.
    coder[key] = plat::Value(static_cast<std::int64_t>(value));
}

ZKText text(const plat::Dictionary& coder, const char* key)
{
    auto it = coder.find(key);
    if (it == coder.end()) return std::nullopt;
    if (const std::string* s = it->second.asText()) return *s;
    return std::nullopt;
}

std::int32_t int32(const plat::Dictionary& coder, const char* key)
{
    auto it = coder.find(key);
    if (it == coder.end()) return 0;
    // A stored 0 and a missing number look the same to the caller.
    return static_cast<std::int32_t>(it->second.asInteger().value_or(0));
}

}  // namespace zk_archive
