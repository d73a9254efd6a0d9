#pragma once
// The phone's error object: a domain, a code and a dictionary of details. Shared, immutable
// once made; pass ErrorRef around (null means "no error").
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/Value.h"

namespace plat {

// Well-known detail keys, as the phone names them.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kErrorFailingURLStringKey = "NSErrorFailingURLStringKey";

// Domain of the platform's URL loading errors (codes: see net::urlErrorFromCurl).
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
// Domain of errors carrying an errno value as their code.
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

struct Error {
    std::string domain;
    std::int64_t code = 0;
    Dictionary userInfo;

    // The text under kLocalizedDescriptionKey, or "<domain> error <code>".
    std::string localizedDescription() const {
        if (auto it = userInfo.find(kLocalizedDescriptionKey); it != userInfo.end()) {
            if (const std::string* s = it->second.asText()) return *s;
        }
        return domain + " error " + std::to_string(code);
    }
};

using ErrorRef = std::shared_ptr<const Error>;

inline ErrorRef makeError(std::string domain, std::int64_t code, Dictionary userInfo = {}) {
    return std::make_shared<const Error>(Error{std::move(domain), code, std::move(userInfo)});
}

}  // namespace plat
