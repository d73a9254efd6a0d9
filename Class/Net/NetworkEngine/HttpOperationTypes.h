#pragma once
// The request, response head and error values the kit's HTTP operations carry.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/runtime/Dispatch.h"
#include "platform/base/Error.h"
#include "platform/net/Transfer.h"
#include "platform/base/Value.h"

// Error domain of transport errors (the platform's URL error codes, all negative).
inline constexpr const char* kURLErrorDomain = plat::kURLErrorDomain;
// Error domain of the kit's own protocol errors (server statuses, 999, -1).
inline constexpr const char* kKitErrorDomain = "ZKStaticNetService";

// Transport error codes used by the operations beyond those curl's errors map to.
enum : std::int64_t {
    kURLErrorCancelled = plat::net::kURLErrorCancelled,
    kURLErrorUnsupportedURL = plat::net::kURLErrorUnsupportedURL,  // scheme refused by the network policy
    kURLErrorDataLengthExceedsMaximum = plat::net::kURLErrorDataLengthExceedsMaximum,  // reply body over the operation's limit
};

// A request to send. Only the method and the URL are ever printed: the body carries the
// application key.
struct HttpRequest {
    std::string url;
    std::string method = "GET";
    plat::Data body;
    std::uint64_t cachePolicy = 0;   // the protocol's default policy; nothing is cached here
    double timeoutInterval = 60.0;   // seconds for the whole transfer
};

// The response head, once received.
struct HttpResponse {
    std::int64_t statusCode = 0;
    std::string url;
    std::string contentType;          // as the server sent it, may be empty
};

// Why an operation or a request failed.
struct NetError {
    std::string domain;
    std::int64_t code = 0;
    std::optional<std::string> message;  // one line; absent when there is none
    std::string failingUrl;               // the request's URL, for transport errors

    // "Error Domain=<domain> Code=<code> "<message>"" (no body, no key).
    std::string description() const;
};

// A dispatch queue as the operations see it: something that runs a task later. The main
// queue is plat::dispatchMain, the default global queue plat::dispatchGlobal.
using DispatchQueue = std::function<void(plat::Task)>;
