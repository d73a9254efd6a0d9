// Property-list files as engine dictionaries, read by the platform's property-list parser.
#include <charconv>
#include <string>

#include "CCDictionary.h"
#include "CCFileUtils.h"
#include "platform/files/PropertyList.h"

NS_CC_BEGIN

namespace {

// Declared ahead because the two builders call each other: dictionaries hold values, and a value
// may be a dictionary again.
CCObject* newObjectFromValue(const plat::Value& value);

// Returns a dictionary with one reference owned by the caller. The whole tree is built with new
// and release instead of the autoreleased factories, so building it does not touch the main-thread
// pools.
CCDictionary* newDictionary(const plat::Dictionary& source)
{
    CCDictionary* dict = new CCDictionary();
    for (const auto& [key, value] : source) {
        CCObject* object = newObjectFromValue(value);
        dict->setObject(object, key);
        // Leaves the dictionary as owner. An entry with an empty key is refused by setObject, and
        // this release then frees its object.
        object->release();
    }
    return dict;
}

// Gives a non-NULL object for each kind of value, so callers can store and release it without a
// check. The caller owns the one reference.
CCObject* newObjectFromValue(const plat::Value& value)
{
    switch (value.type()) {
        case plat::Value::Type::Dictionary:
            return newDictionary(*value.asDictionary());
        case plat::Value::Type::Array: {
            CCArray* array = new CCArray();
            for (const plat::Value& item : *value.asArray()) {
                CCObject* object = newObjectFromValue(item);
                array->addObject(object);
                object->release();
            }
            return array;
        }
        case plat::Value::Type::Boolean:
            return new CCString(*value.asBool() ? "1" : "0");
        case plat::Value::Type::Integer:
            return new CCString(std::to_string(*value.asInteger()));
        case plat::Value::Type::Real: {
            char text[64];
            const auto result = std::to_chars(text, text + sizeof text, *value.asReal());
            // to_chars writes no terminating zero, so the text ends at result.ptr. It uses the
            // shortest exact form: 0.5 gives "0.5" and 2.0 gives "2".
            return new CCString(std::string(text, result.ptr));
        }
        case plat::Value::Type::Text:
            return new CCString(*value.asText());
        case plat::Value::Type::Data: {
            const plat::Data& data = *value.asData();
            // Built from a range, so zero bytes in the data do not cut the string short.
            return new CCString(std::string(data.begin(), data.end()));
        }
        case plat::Value::Type::Null:
            break;
    }
    return new CCString("");
}

}  // namespace

CCDictionary* CCDictionary::createWithContentsOfFileThreadSafe(const char* pFileName)
{
    if (!pFileName || !*pFileName) return NULL;
    const std::string fullPath = CCFileUtils::sharedFileUtils()->fullPathForFilename(pFileName);
    if (fullPath.empty()) return NULL;
    plat::Result<plat::Value> root = plat::readPropertyList(fullPath);
    if (!root.ok() || root.value().type() != plat::Value::Type::Dictionary) return NULL;
    return newDictionary(*root.value().asDictionary());
}

CCDictionary* CCDictionary::createWithContentsOfFile(const char* pFileName)
{
    CCDictionary* dict = createWithContentsOfFileThreadSafe(pFileName);
    // Hands the one reference to the current pool, so this variant belongs on the main thread.
    if (dict) dict->autorelease();
    return dict;
}

NS_CC_END
