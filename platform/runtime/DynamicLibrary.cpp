// Shared libraries opened from a file with lazy binding and local symbols.
#include "platform/runtime/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace plat {
namespace {

std::mutex& observerMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& openObserver() {
    static std::function<void(const std::string&)> observer;
    return observer;
}

void tellOpened(const std::string& path) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard<std::mutex> hold(observerMutex());
        observer = openObserver();
    }
    if (observer) observer(path);
}

}  // namespace

void DynamicLibrary::setOpenObserver(std::function<void(const std::string& path)> observer) {
    std::lock_guard<std::mutex> hold(observerMutex());
    openObserver() = std::move(observer);
}

Result<std::shared_ptr<DynamicLibrary>> DynamicLibrary::open(const std::string& path) {
    using R = Result<std::shared_ptr<DynamicLibrary>>;
    if (path.empty()) return R::failure("cannot open a library: empty path");
    ::dlerror();  // clear a stale message
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return R::failure(why ? why : ("cannot open '" + path + "'"));
    }
    tellOpened(path);
    return std::shared_ptr<DynamicLibrary>(new DynamicLibrary(handle, path));
}

Result<std::shared_ptr<DynamicLibrary>> DynamicLibrary::open(const fs::ReadableFile& file) {
    using R = Result<std::shared_ptr<DynamicLibrary>>;
    if (file.fd_ < 0) return R::failure("cannot open a library: no open file");
    // The loader is given the descriptor's entry under /proc, which names the open file itself:
    // it maps the same inode even when the path has been replaced since. The loader also takes
    // a name it has loaded before for the same library, so the entry must stay unique to this
    // one: the library keeps its own copy of the descriptor open for as long as it is loaded.
    const int fd = ::fcntl(file.fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return R::failure("cannot open '" + file.shownPath() + "': " + std::strerror(errno));
    const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(fd);
    ::dlerror();
    void* handle = ::dlopen(viaDescriptor.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        ::close(fd);
        if (!why) return R::failure("cannot open '" + file.shownPath() + "'");
        // Name the file as the caller knows it rather than by its descriptor entry.
        std::string text = why;
        if (auto at = text.find(viaDescriptor); at != std::string::npos)
            text.replace(at, viaDescriptor.size(), file.shownPath());
        return R::failure(text);
    }
    auto library = std::shared_ptr<DynamicLibrary>(new DynamicLibrary(handle, file.shownPath()));
    library->descriptor_ = fd;
    tellOpened(library->path());
    return library;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_) ::dlclose(handle_);
    if (descriptor_ >= 0) ::close(descriptor_);
}

void* DynamicLibrary::symbol(const std::string& name) {
    ::dlerror();
    void* address = ::dlsym(handle_, name.c_str());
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
