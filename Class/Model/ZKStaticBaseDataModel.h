#pragma once
// Base of the kit's records built from the store's replies. A record is a plain value: storage,
// archiving with a keyed coder and copying, nothing else. Records are shared by reference
// (std::shared_ptr): a reply parser creates one, hands it to a success callback, and from then
// on it is only read. No field is guarded by a lock.
//
// The keyed coder is a plat::Dictionary: encodeWithCoder writes the record's keys into it and
// initWithCoder reads them back. Nested records are archived as nested dictionaries.
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"

// A text field of a record: absent (std::nullopt) or a text of its own.
using ZKText = std::optional<std::string>;

class ZKStaticBaseDataModel {
public:
    ZKStaticBaseDataModel() = default;
    virtual ~ZKStaticBaseDataModel() = default;

    // Writes the record's archive keys into `coder`. The base record writes nothing.
    virtual void encodeWithCoder(plat::Dictionary& coder) const;
    // A new record of the receiver's own class with the copied fields filled in; fields that
    // the class does not copy stay empty. The base record copies nothing.
    virtual std::shared_ptr<ZKStaticBaseDataModel> copyWithZone() const;

    // The base record ignores the coder and gives a new empty record.
    static std::shared_ptr<ZKStaticBaseDataModel> initWithCoder(const plat::Dictionary& coder);

protected:
    ZKStaticBaseDataModel(const ZKStaticBaseDataModel&) = default;
    ZKStaticBaseDataModel& operator=(const ZKStaticBaseDataModel&) = default;
};

// Helpers for the records' archive code.
namespace zk_archive {
void putText(plat::Dictionary& coder, const char* key, const ZKText& text);
void putInt32(plat::Dictionary& coder, const char* key, std::int32_t value);
ZKText text(const plat::Dictionary& coder, const char* key);
std::int32_t int32(const plat::Dictionary& coder, const char* key);
}  // namespace zk_archive
