/*
 * Runs one blocking transfer and keeps just the start of the body, while the body and progress
 * handlers both poll the caller's cancel flag.
 */
#include "platform/net/PageFetch.h"

#include <algorithm>

#include "platform/net/Transfer.h"

namespace plat::net {

PageFetch fetchPage(const std::string& url, const std::atomic<bool>& cancel) {
    PageFetch out;
    Transfer transfer(url);
    TransferLimits limits;
    limits.connect = std::chrono::seconds(60);
    limits.total = std::chrono::seconds(60);
    transfer.setLimits(limits);
    // Polled from the progress handler too, so a cancel need not wait for body bytes.
    auto stillWanted = [&transfer, &cancel] {
        if (!cancel.load(std::memory_order_relaxed)) return true;
        transfer.fail(kURLErrorCancelled, "cancelled");
        return false;
    };
    transfer.setBodyHandler([&out, &stillWanted](const char* data, std::size_t size) {
        // With 262,000 bytes kept, a 1,000-byte chunk adds 144 to reach 262,144; later chunks add
        // nothing.
        if (out.head.size() < kPageHeadLimit) out.head.append(data, std::min(size, kPageHeadLimit - out.head.size()));
        return stillWanted();
    });
    transfer.setProgressHandler([&stillWanted](std::int64_t, std::int64_t) { return stillWanted(); });

    const TransferOutcome& outcome = transfer.perform();
    out.status = int(outcome.status);
    out.url = transfer.effectiveUrl();
    if (!outcome.completed()) {
        // An incomplete outcome without a code becomes kURLErrorUnknown, so the error does not
        // carry 0.
        out.error = makeError(kURLErrorDomain, outcome.urlError ? outcome.urlError : kURLErrorUnknown,
                              {{kLocalizedDescriptionKey, Value(outcome.message)}, {kErrorFailingURLStringKey, Value(url)}});
    }
    return out;
}

}  // namespace plat::net
