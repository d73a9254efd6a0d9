#pragma once
// An environment variable a test changes: its value (or its absence) is kept when this is
// made and put back when it goes.
#include <cstdlib>
#include <optional>
#include <string>

namespace qtest {

class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name)
    {
        if (const char* value = std::getenv(name)) value_ = value;
    }
    ~SavedVariable()
    {
        if (value_) ::setenv(name_.c_str(), value_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> value_;
};

}  // namespace qtest
