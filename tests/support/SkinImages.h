#pragma once
// Skin images for the kit's views: the sample component's drawn skins (the component's real
// resource bundle is not part of the repository).
#include "../../samples/component/ComponentSkins.h"

namespace qtest {
using componentskins::write;
using componentskins::writeAll;
}  // namespace qtest
