/*
 * Schedules HTTP operations through two lists, waiting and running, kept in a State that one mutex
 * guards. Adding an operation hooks an observer onto it, and from then on its own state changes
 * drive the queue: becoming ready or cancelled triggers pump(), while finishing triggers
 * finished(), which removes it and pumps again. Operations are started and cancelled with the
 * mutex released, because both announce state changes that come straight back here and lock it.
 */
#include "HttpOperationQueue.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/runtime/Dispatch.h"

struct HttpOperationQueue::State : std::enable_shared_from_this<HttpOperationQueue::State> {
    mutable std::mutex mutex;
    std::uint64_t maxCount = 1;
    std::deque<ZKHttpRequestOperation::Ptr> waiting;
    std::vector<ZKHttpRequestOperation::Ptr> running;
    std::unordered_map<const ZKHttpRequestOperation*, std::uint64_t> order;  // add order
    std::uint64_t added = 0;

    // Moves every operation that may start now to `running` and starts it, outside the lock.
    void pump()
    {
        std::vector<ZKHttpRequestOperation::Ptr> toStart;
        {
            std::lock_guard<std::mutex> l(mutex);
            for (auto it = waiting.begin(); it != waiting.end();) {
                const ZKHttpRequestOperation::Ptr& op = *it;
                // Counted afresh for each candidate because this loop itself adds to running.
                // Cancelled operations give up their slot before they finish: with maxCount 2 and
                // two running, one of them cancelled, busy is 1 and one more may start.
                std::size_t busy = std::count_if(running.begin(), running.end(),
                                                 [](const auto& r) { return !r->isCancelled(); });
                if (op->isCancelled() || (busy < maxCount && op->isReady())) {
                    running.push_back(op);
                    toStart.push_back(op);
                    it = waiting.erase(it);
                } else {
                    // An operation that is not ready is passed over, not waited for, so a later
                    // one can start first.
                    ++it;
                }
            }
        }
        for (auto& op : toStart) plat::dispatchGlobal([op] { op->start(); });
    }

    void finished(ZKHttpRequestOperation* op)
    {
        ZKHttpRequestOperation::Ptr keep;  // released outside the lock
        {
            std::lock_guard<std::mutex> l(mutex);
            auto it = std::find_if(running.begin(), running.end(), [op](const auto& r) { return r.get() == op; });
            order.erase(op);
            if (it != running.end()) {
                keep = std::move(*it);
                running.erase(it);
            } else {
                auto w = std::find_if(waiting.begin(), waiting.end(), [op](const auto& r) { return r.get() == op; });
                if (w != waiting.end()) {
                    keep = std::move(*w);
                    waiting.erase(w);
                }
            }
        }
        // The operation's own lock is held by the caller: starting others goes through the
        // global queue, so nothing here waits on it.
        pump();
        // The caller may be inside the operation with its mutex held, so the queue's reference is
        // dropped by an empty task on another thread; destroying the operation here would destroy
        // a locked mutex.
        if (keep) plat::dispatchGlobal([keep = std::move(keep)] {});
    }
};

HttpOperationQueue::HttpOperationQueue() : state_(std::make_shared<State>()) {}

HttpOperationQueue::~HttpOperationQueue() = default;

void HttpOperationQueue::setMaxConcurrentOperationCount(std::uint64_t count)
{
    {
        std::lock_guard<std::mutex> l(state_->mutex);
        state_->maxCount = count;
    }
    state_->pump();
}

std::uint64_t HttpOperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard<std::mutex> l(state_->mutex);
    return state_->maxCount;
}

void HttpOperationQueue::addOperation(const ZKHttpRequestOperation::Ptr& operation)
{
    if (!operation) return;
    // The observer lives in the operation, so it holds the State weakly and the operation raw: an
    // operation may outlive the queue, and a strong reference to itself would keep it alive
    // forever.
    std::weak_ptr<State> weak = state_;
    ZKHttpRequestOperation* raw = operation.get();
    operation->addStateObserver([weak, raw](bool will, const char* key) {
        if (will) return;
        auto s = weak.lock();
        if (!s) return;
        if (std::strcmp(key, "isFinished") == 0) s->finished(raw);
        else if (std::strcmp(key, "isCancelled") == 0 || std::strcmp(key, "isReady") == 0) s->pump();
    });
    {
        std::lock_guard<std::mutex> l(state_->mutex);
        state_->waiting.push_back(operation);
        state_->order[operation.get()] = state_->added++;
    }
    state_->pump();
}

std::vector<ZKHttpRequestOperation::Ptr> HttpOperationQueue::operations() const
{
    std::lock_guard<std::mutex> l(state_->mutex);
    std::vector<ZKHttpRequestOperation::Ptr> all(state_->running.begin(), state_->running.end());
    all.insert(all.end(), state_->waiting.begin(), state_->waiting.end());
    std::sort(all.begin(), all.end(), [this](const auto& a, const auto& b) {
        return state_->order.at(a.get()) < state_->order.at(b.get());
    });
    return all;
}

void HttpOperationQueue::cancelAllOperations()
{
    // operations() returns a copy, so the queue's own lists can shrink during the walk.
    for (auto& op : operations()) op->cancel();
}
