#pragma once
// Opening a shared library from a file with lazy binding and local symbols.
#include <functional>
#include <memory>
#include <string>

#include "platform/files/ReadableFile.h"
#include "platform/base/Result.h"

namespace plat {

class DynamicLibrary {
public:
    // Opens with lazy binding and local symbols; the error is the loader's text.
    static Result<std::shared_ptr<DynamicLibrary>> open(const std::string& path);
    // Opens the very file behind `file`'s descriptor (not whatever its path names now), so
    // that a caller can check the bytes it has open and load exactly those. `file` may be
    // closed afterwards. The error is the loader's text.
    static Result<std::shared_ptr<DynamicLibrary>> open(const fs::ReadableFile& file);
    // Told of each library opened, by its path as the caller knows it (for the runner's
    // log); called on the opening thread, any thread. Empty: none.
    static void setOpenObserver(std::function<void(const std::string& path)> observer);
    ~DynamicLibrary();  // closes the handle
    // The address of a symbol, or nullptr (then lastError() says why).
    void* symbol(const std::string& name);
    const std::string& lastError() const { return lastError_; }
    const std::string& path() const { return path_; }
private:
    DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    int descriptor_ = -1;  // kept open while loaded from a descriptor
    std::string path_;
    std::string lastError_;
};

}  // namespace plat
