#pragma once
// The appearance proxy: class-wide default values of named properties, registered once per
// class name. A view applies its class's defaults when it first moves into a window (not at
// creation), through applyAppearance; a value the view was given explicitly before is the
// view's to keep. Main thread only.
#include <any>
#include <map>
#include <string>

namespace plat {

class Appearance {
public:
    // The proxy of a class (made on first use, kept for the life of the process).
    static Appearance& forClass(const std::string& className);

    void set(const std::string& property, std::any value) { values_[property] = std::move(value); }
    const std::any* get(const std::string& property) const;
    const std::map<std::string, std::any>& values() const { return values_; }
    // Only for tests: forget every class's defaults.
    static void resetForTesting();

private:
    std::map<std::string, std::any> values_;
};

}  // namespace plat
