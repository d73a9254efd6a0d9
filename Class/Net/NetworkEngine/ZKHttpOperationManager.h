#pragma once
// Queues the kit's HTTP operations, at most maxTaskCount (5) running at once, and gives each
// operation that has no completion queue its own: by default the global queue, so the kit's
// success and failure callbacks never run on the main thread. Thread-safe.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "HttpOperationQueue.h"
#include "ZKHttpRequestOperation.h"

class ZKHttpOperationManager {
public:
    static constexpr std::uint64_t kDefaultMaxTaskCount = 5;

    // The single manager, created on first call (thread-safe), alive for the process.
    static ZKHttpOperationManager& share();

    // A new manager with its own queue (not suspended) limited to 5 operations at once.
    ZKHttpOperationManager();

    // Gives the operation the manager's completion queue when it has none, then queues it.
    void addOperation(const ZKHttpRequestOperation::Ptr& operation);
    void setMaxTaskCount(std::uint64_t count);
    std::uint64_t maxTaskCount() const;
    // The queue given to operations without one; the global queue until replaced.
    DispatchQueue completionQueue();
    void setCompletionQueue(DispatchQueue queue);
    // Cancels the first queued operation whose tag equals `tag` widened with its sign.
    void cancelOperationWithTag(std::int32_t tag);
    void cancelAllOperation();
    HttpOperationQueue& operationQueue() { return operationQueue_; }

private:
    HttpOperationQueue operationQueue_;
    mutable std::mutex mutex_;
    std::optional<DispatchQueue> completionQueue_;
    std::uint64_t maxTaskCount_ = kDefaultMaxTaskCount;
};
