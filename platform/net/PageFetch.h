#pragma once
// One blocking GET of a web page on the platform's transfer (platform/Transfer.h: the network
// policy, redirects, error codes), for the web view's worker. Only the start of the body is kept (enough for the document's head); the
// rest is read and dropped, so a big page costs no memory.
#include <atomic>
#include <cstddef>
#include <string>

#include "platform/base/Error.h"

namespace plat::net {

// How much of the body a fetch keeps.
inline constexpr std::size_t kPageHeadLimit = 256 * 1024;

struct PageFetch {
    ErrorRef error;    // null when a reply arrived (whatever its status)
    int status = 0;    // the final reply's HTTP status
    std::string url;   // the address after redirects
    std::string head;  // the first kPageHeadLimit bytes of the body at most
};

// Fetches `url` (any thread; blocks). Redirects are followed within the policy. Gives up with
// kURLErrorDomain -999 soon after `cancel` turns true, -1001 when connecting or the whole
// transfer takes more than 60 s; other failures carry the transfer's codes and message.
PageFetch fetchPage(const std::string& url, const std::atomic<bool>& cancel);

}  // namespace plat::net
