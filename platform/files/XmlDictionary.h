#pragma once
// The XML-to-dictionary reader (libxml2): the document becomes one dictionary holding the
// root element under its name. An element is a dictionary of its attributes (text values),
// its child elements under their names (an array when a name repeats) and its trimmed text
// under "text" when there is any. No network and no external entities are ever loaded.
#include <string>

#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace plat {

// The dictionary, or the parser's description of what is wrong.
Result<Dictionary> xmlToDictionary(const std::string& text);

}  // namespace plat
