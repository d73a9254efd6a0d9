// Shared libraries opened from a file with lazy binding and local symbols.
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace plat {

Result<std::shared_ptr<DynamicLibrary>> DynamicLibrary::open(const std::string& path) {
    using R = Result<std::shared_ptr<DynamicLibrary>>;
    if (path.empty()) return R::failure("cannot open a library: empty path");
    ::dlerror();  // clear a stale message
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        // dlerror() hands out its message once and then forgets it, so the pointer is kept instead
        // of calling it twice.
        const char* why = ::dlerror();
        return R::failure(why ? why : ("cannot open '" + path + "'"));
    }
    // The private constructor rules out make_shared. The last reference closes the handle, so
    // addresses from symbol() are valid only while a reference is held.
    return std::shared_ptr<DynamicLibrary>(new DynamicLibrary(handle, path));
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_) ::dlclose(handle_);
}

void* DynamicLibrary::symbol(const std::string& name) {
    ::dlerror();
    void* address = ::dlsym(handle_, name.c_str());
    // A null address alone does not prove a failed lookup; the message, cleared just before dlsym,
    // tells the two cases apart.
    if (const char* why = ::dlerror()) {
        lastError_ = why;
        return nullptr;
    }
    if (!address) {
        lastError_ = path_ + ": symbol '" + name + "' has a null address";
        return nullptr;
    }
    lastError_.clear();
    return address;
}

}  // namespace plat
