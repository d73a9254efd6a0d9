#pragma once
// Runs HTTP operations, at most `maxConcurrentOperationCount` at once, in the order added.
// Each operation is started on a global-queue thread; a finished one leaves the queue and
// frees its slot. A cancelled operation that has not run yet is started at once, whatever
// the limit, so that it finishes promptly with its cancellation error without a connection.
// Thread-safe. The queue never takes an operation's lock while holding its own.
#include <cstdint>
#include <memory>
#include <vector>

#include "ZKHttpRequestOperation.h"

class HttpOperationQueue {
public:
    HttpOperationQueue();
    ~HttpOperationQueue();
    HttpOperationQueue(const HttpOperationQueue&) = delete;
    HttpOperationQueue& operator=(const HttpOperationQueue&) = delete;

    void setMaxConcurrentOperationCount(std::uint64_t count);
    std::uint64_t maxConcurrentOperationCount() const;
    void addOperation(const ZKHttpRequestOperation::Ptr& operation);
    // The operations not yet finished, in the order they were added.
    std::vector<ZKHttpRequestOperation::Ptr> operations() const;
    void cancelAllOperations();
    bool isSuspended() const { return false; }

private:
    struct State;
    std::shared_ptr<State> state_;
};
