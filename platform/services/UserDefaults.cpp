#include "platform/services/UserDefaults.h"

#include <mutex>

#include "platform/files/FileSystem.h"
#include "platform/base/Log.h"
#include "platform/files/Paths.h"
#include "platform/files/PropertyList.h"

namespace plat {

struct UserDefaults::State {
    std::mutex mutex;
    std::string path;  // the file `values` was read from; empty before the first read
    Dictionary values;
};

UserDefaults& UserDefaults::standard()
{
    static UserDefaults* instance = [] {
        auto* d = new UserDefaults;  // never destroyed
        d->state_ = new State;
        return d;
    }();
    return *instance;
}

std::string UserDefaults::filePath()
{
    if (homePath().empty()) return {};
    const Value* id = bundleInfoValue("CFBundleIdentifier");
    const std::string* text = id ? id->asText() : nullptr;
    // An identifier that could leave the folder is not used as a file name.
    const bool usable = text && !text->empty() && text->find('/') == std::string::npos && *text != "." && *text != "..";
    return joinPath(homePath(), "Library/Preferences") + "/" + (usable ? *text : std::string("quellan")) + ".plist";
}

Dictionary& UserDefaults::loaded()
{
    const std::string path = filePath();
    if (path == state_->path) return state_->values;
    state_->path = path;
    state_->values.clear();
    if (path.empty() || !fs::exists(path)) return state_->values;
    auto list = readPropertyList(path);
    if (list && list->asDictionary()) {
        state_->values = std::move(*list->asDictionary());
    } else {
        platformLog("user defaults: '" + path + "' is not a readable dictionary; starting empty");
    }
    return state_->values;
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key)
{
    std::lock_guard<std::mutex> l(state_->mutex);
    const Dictionary& values = loaded();
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key)
{
    std::optional<Value> v = objectForKey(key);
    const std::string* text = v ? v->asText() : nullptr;
    if (!text) return std::nullopt;
    return *text;
}

void UserDefaults::setObject(const std::string& key, Value value)
{
    std::lock_guard<std::mutex> l(state_->mutex);
    Dictionary& values = loaded();
    if (value.isNull()) values.erase(key);
    else values[key] = std::move(value);
}

void UserDefaults::removeObjectForKey(const std::string& key) { setObject(key, Value()); }

Status UserDefaults::synchronize()
{
    std::lock_guard<std::mutex> l(state_->mutex);
    const Value whole(loaded());
    const std::string& path = state_->path;
    if (path.empty()) return Status::failure("user defaults: there is no home folder to keep them in");
    if (Status made = fs::createDirectories(parentFolderOf(path)); !made) return made;
    return writePropertyList(path, whole);
}

void UserDefaults::resetForTesting()
{
    std::lock_guard<std::mutex> l(state_->mutex);
    state_->path.clear();
    state_->values.clear();
}

}  // namespace plat
