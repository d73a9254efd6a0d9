#pragma once
// The application's user defaults: a small persistent store of property-list values by key.
// It lives in the home's "Library/Preferences" as "<bundle identifier>.plist" (an XML property
// list; "quellan.plist" when the bundle has no identifier), is read on first use and again
// whenever the home changes, and keeps changes in memory until synchronize() writes the whole
// store at once through a partial file renamed into place, so the file is always either the
// old store or the new one. A missing file is an empty store; an unreadable one too, with one
// log line. Any thread (one lock).
#include <optional>
#include <string>

#include "platform/base/Result.h"
#include "platform/base/Value.h"

namespace plat {

class UserDefaults {
public:
    // The one store of the process.
    static UserDefaults& standard();

    // The value under `key`; nullopt when there is none.
    std::optional<Value> objectForKey(const std::string& key);
    // The text under `key`; nullopt when there is none or it is not a text.
    std::optional<std::string> stringForKey(const std::string& key);
    // Sets (a null value: removes) the value under `key`, in memory only.
    void setObject(const std::string& key, Value value);
    void removeObjectForKey(const std::string& key);
    // Writes the store to its file; an error line when the folder or the file cannot be
    // written (the file then stays as it was).
    Status synchronize();

    // The store's file for the current home and bundle; empty while there is no home (the
    // store then lives in memory only and synchronize() fails).
    static std::string filePath();

    // Only for tests: forget what is in memory, as a new process would; the next call reads
    // the file again.
    void resetForTesting();

private:
    UserDefaults() = default;
    Dictionary& loaded();  // with the lock held

    struct State;
    State* state_ = nullptr;
};

}  // namespace plat
