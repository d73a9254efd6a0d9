/*
 * Holds the default values of each class name in one process-wide map. Pointers from get() and
 * references from forClass() point into it and die when resetForTesting clears it.
 */
#include "platform/ui/Appearance.h"

namespace plat {
namespace {
std::map<std::string, Appearance>& proxies() {
    static auto* all = new std::map<std::string, Appearance>;  // never destroyed
    return *all;
}
}  // namespace

Appearance& Appearance::forClass(const std::string& className) { return proxies()[className]; }

const std::any* Appearance::get(const std::string& property) const {
    auto it = values_.find(property);
    return it == values_.end() ? nullptr : &it->second;
}

void Appearance::resetForTesting() { proxies().clear(); }

}  // namespace plat
