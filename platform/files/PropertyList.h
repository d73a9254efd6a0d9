#pragma once
// Property lists (XML and binary) on libplist.
#include <string>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace plat {

// Parses XML or binary property-list bytes. A corrupt list is an error result, never a crash.
Result<Value> parsePropertyList(std::string_view bytes);

// Reads a property-list file. A missing or corrupt file is an error result naming the path.
Result<Value> readPropertyList(const std::string& path);

// Serialises to XML property-list text.
Result<std::string> toXmlPropertyList(const Value& value);

// Writes XML atomically: a temporary file in the same folder, then a rename over `path`.
// On failure the old file stays as it was.
Status writePropertyList(const std::string& path, const Value& value);

}  // namespace plat
