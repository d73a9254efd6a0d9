/*
 * Puts a process-wide front on HttpOperationQueue, adding a default completion queue and
 * cancelling by tag. The manager's mutex covers only its own two settings and is released before
 * the operation queue is called, which has its own lock and may start operations at once.
 */
#include "ZKHttpOperationManager.h"

#include "platform/runtime/Dispatch.h"

ZKHttpOperationManager& ZKHttpOperationManager::share()
{
    static ZKHttpOperationManager* instance = new ZKHttpOperationManager();
    return *instance;
}

ZKHttpOperationManager::ZKHttpOperationManager()
{
    // A new HttpOperationQueue allows one operation at a time, so the manager's limit has to be
    // passed on here.
    operationQueue_.setMaxConcurrentOperationCount(maxTaskCount_);
}

void ZKHttpOperationManager::addOperation(const ZKHttpRequestOperation::Ptr& operation)
{
    if (!operation) return;
    if (!operation->completionQueue()) operation->setCompletionQueue(completionQueue());
    operationQueue_.addOperation(operation);
}

void ZKHttpOperationManager::setMaxTaskCount(std::uint64_t count)
{
    {
        std::lock_guard<std::mutex> l(mutex_);
        maxTaskCount_ = count;
    }
    operationQueue_.setMaxConcurrentOperationCount(count);
}

std::uint64_t ZKHttpOperationManager::maxTaskCount() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return maxTaskCount_;
}

DispatchQueue ZKHttpOperationManager::completionQueue()
{
    std::lock_guard<std::mutex> l(mutex_);
    if (!completionQueue_) completionQueue_ = DispatchQueue(plat::dispatchGlobal);
    return *completionQueue_;
}

void ZKHttpOperationManager::setCompletionQueue(DispatchQueue queue)
{
    std::lock_guard<std::mutex> l(mutex_);
    completionQueue_ = std::move(queue);
}

void ZKHttpOperationManager::cancelOperationWithTag(std::int32_t tag)
{
    // Sign extension makes -1 match the tag 18446744073709551615, not 4294967295.
    const auto wanted = static_cast<std::uint64_t>(static_cast<std::int64_t>(tag));
    for (auto& op : operationQueue_.operations()) {
        if (op->tag() == wanted) {
            op->cancel();
            return;
        }
    }
}

void ZKHttpOperationManager::cancelAllOperation()
{
    operationQueue_.cancelAllOperations();
}
