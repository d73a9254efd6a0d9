#pragma once
// Errors as values: a failing platform call says what and why in one line.
#include <optional>
#include <string>
#include <utility>

namespace plat {

// Outcome of an operation that returns nothing on success.
struct Status {
    bool ok = true;
    std::string error;  // one line, empty on success

    static Status success() { return {}; }
    static Status failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

// A value or an error line.
template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    static Result failure(std::string why) { Result r; r.error_ = std::move(why); return r; }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    const std::string& error() const { return error_; }

private:
    Result() = default;
    std::optional<T> value_;
    std::string error_;
};

}  // namespace plat
