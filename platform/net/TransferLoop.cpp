#include "platform/net/TransferLoop.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net/NetPolicy.h"
#include "platform/base/Thread.h"

namespace plat::net {

struct TransferLoop::State {
    CURLM* multi = nullptr;
    std::mutex mutex;  // guards tasks and stopping
    std::deque<Task> tasks;
    bool stopping = false;
    std::mutex joining;  // guards thread: the owner and stopAllTransferLoops may both stop it
    std::thread thread;
    std::atomic<std::thread::id> id{};
    // Loop thread only.
    TurnFunction turn;
    std::unordered_map<CURL*, std::pair<Transfer*, Done>> running;

    ~State() {
        if (multi) curl_multi_cleanup(multi);
    }
    void run(const std::string& name);
    // Any thread but the loop's: ends the loop after its current step and waits for it.
    void stop();
};

namespace {

// Every loop of the process. Never freed: it is still there for a loop made or stopped during
// the process's exit.
struct LoopRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<TransferLoop::State>> loops;
};

LoopRegistry& registry() {
    static LoopRegistry* r = new LoopRegistry;
    return *r;
}

// Stops every loop during static destruction. Made after libcurl's global set-up (which sets up
// the TLS library and its clean-up at exit), so it is torn down before that clean-up runs.
struct LoopStopper {
    ~LoopStopper() { stopAllTransferLoops(); }
};

}  // namespace

void TransferLoop::State::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    curl_multi_wakeup(multi);
    std::lock_guard<std::mutex> lock(joining);
    if (thread.joinable()) thread.join();
}

TransferLoop::TransferLoop(std::string threadName, TurnFunction turn) : state_(std::make_shared<State>()) {
    initCurlOnce();
    static LoopStopper stopper;
    state_->turn = std::move(turn);
    state_->multi = curl_multi_init();
    State* s = state_.get();
    {
        std::lock_guard<std::mutex> lock(state_->joining);
        state_->thread = std::thread([s, name = std::move(threadName)] { s->run(name); });
        state_->id = state_->thread.get_id();
    }
    LoopRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.loops.erase(std::remove_if(r.loops.begin(), r.loops.end(), [](const std::weak_ptr<State>& w) { return w.expired(); }),
                  r.loops.end());
    r.loops.push_back(state_);
}

TransferLoop::~TransferLoop() {
    state_->stop();
    for (auto& [handle, entry] : state_->running) curl_multi_remove_handle(state_->multi, handle);
    state_->running.clear();
}

void TransferLoop::post(Task task) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    wake();
}

void TransferLoop::wake() { curl_multi_wakeup(state_->multi); }

bool TransferLoop::isCurrentThread() const { return std::this_thread::get_id() == state_->id.load(); }

bool TransferLoop::add(Transfer& transfer, Done done) {
    if (!transfer.prepare()) return false;
    if (curl_multi_add_handle(state_->multi, transfer.handle()) != CURLM_OK) {
        transfer.finish(CURLE_FAILED_INIT);  // it cannot join the loop: a generic failure
        return false;
    }
    state_->running[transfer.handle()] = {&transfer, std::move(done)};
    return true;
}

void TransferLoop::remove(Transfer& transfer) {
    auto it = state_->running.find(transfer.handle());
    if (it == state_->running.end()) return;
    curl_multi_remove_handle(state_->multi, it->first);
    state_->running.erase(it);
}

void TransferLoop::State::run(const std::string& name) {
    setCurrentThreadName(name);
    id = std::this_thread::get_id();
    for (;;) {
        std::deque<Task> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
            batch.swap(tasks);
        }
        for (Task& t : batch) t();
        batch.clear();

        int active = 0;
        curl_multi_perform(multi, &active);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* handle = msg->easy_handle;
            const int code = msg->data.result;
            auto it = running.find(handle);
            if (it == running.end()) continue;
            auto [transfer, done] = std::move(it->second);
            curl_multi_remove_handle(multi, handle);
            running.erase(it);
            const TransferOutcome outcome = transfer->finish(code);
            done(outcome);  // may free the transfer
        }

        std::chrono::milliseconds wait{1000};  // an upper bound for libcurl's own timers
        if (turn) wait = std::min(wait, std::max(std::chrono::milliseconds(0), turn()));
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
            if (!tasks.empty()) continue;
        }
        wait = std::max(wait, std::chrono::milliseconds(1));  // never spin
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
}

void stopAllTransferLoops() {
    std::vector<std::shared_ptr<TransferLoop::State>> live;
    {
        LoopRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto& w : r.loops)
            if (auto loop = w.lock()) live.push_back(std::move(loop));
    }
    for (auto& loop : live) loop->stop();
}

}  // namespace plat::net
