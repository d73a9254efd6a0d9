#pragma once
// Opening a shared library from a file with lazy binding and local symbols.
#include <memory>
#include <string>

#include "platform/Result.h"

namespace plat {

class DynamicLibrary {
public:
    // Opens with lazy binding and local symbols; the error is the loader's text.
    static Result<std::shared_ptr<DynamicLibrary>> open(const std::string& path);
    ~DynamicLibrary();  // closes the handle
    // The address of a symbol, or nullptr (then lastError() says why).
    void* symbol(const std::string& name);
    const std::string& lastError() const { return lastError_; }
    const std::string& path() const { return path_; }
private:
    DynamicLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
    std::string lastError_;
};

}  // namespace plat
