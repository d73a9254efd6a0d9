#include "platform/runtime/BackgroundWriter.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/runtime/Dispatch.h"

namespace plat {
namespace {

// Written blocks kept for reuse: as many as can be on their way at once, so that a writer in
// its stride copies into memory it has used before instead of fresh pages. The last one
// written is reused first: it is the likeliest to be still in the cache.
constexpr std::size_t kSpareBlocks = BackgroundWriter::kMaxPendingBytes / BackgroundWriter::kBlockBytes + 1;
// A writer that waited for the disk resumes once the queue is down to this, so that it is
// woken once per batch of blocks written rather than once per block.
constexpr std::size_t kResumeBytes = BackgroundWriter::kMaxPendingBytes / 2;

}  // namespace

struct BackgroundWriter::State {
    Sink sink;
    std::atomic<int> error{0};  // the first failure; read without the lock on every write
    std::mutex mutex;           // guards everything below
    std::condition_variable changed;
    std::deque<std::vector<char>> ready;   // full blocks, in order
    std::vector<std::vector<char>> spare;  // written blocks kept for reuse, the last written at the back
    std::size_t queued = 0;                // bytes in `ready` and in the blocks being written
    bool draining = false;                 // a pool task is on its way or writing
    bool waiting = false;                  // the writing thread waits for `changed`

    // A pool task: writes the blocks ready when it starts, then leaves what came meanwhile to a
    // new task, so that several writers share the pool's threads fairly.
    static void drain(const std::shared_ptr<State>& self) {
        std::deque<std::vector<char>> batch;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            batch.swap(self->ready);
        }
        std::size_t written = 0;
        for (auto& block : batch) {
            if (self->error.load(std::memory_order_relaxed) == 0) {
                const int err = self->sink(block.data(), block.size());
                int none = 0;
                if (err != 0) self->error.compare_exchange_strong(none, err);
            }
            written += block.size();
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        self->queued -= written;
        // Oldest first, so that the block written last ends at the back, the first reused.
        for (auto& block : batch) {
            if (self->spare.size() >= kSpareBlocks) break;
            block.clear();
            self->spare.push_back(std::move(block));
        }
        if (self->ready.empty()) self->draining = false;
        else if (!tryDispatchGlobal([self] { drain(self); })) self->dropRest();
        if (self->waiting && (!self->draining || self->queued <= kResumeBytes || self->error != 0))
            self->changed.notify_all();
    }

    // The pool has shut down (the process is exiting): what was not written is lost. Holding
    // `mutex`.
    void dropRest() {
        for (const auto& block : ready) queued -= block.size();
        ready.clear();
        draining = false;
        int none = 0;
        error.compare_exchange_strong(none, ECANCELED);
    }

    // Waits, holding `lock`, until `done` holds; the drain tells only a waiting writer.
    template <typename Done>
    void waitFor(std::unique_lock<std::mutex>& lock, Done done) {
        waiting = true;
        changed.wait(lock, done);
        waiting = false;
    }
};

BackgroundWriter::BackgroundWriter(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
    current_.reserve(kBlockBytes);
}

BackgroundWriter::~BackgroundWriter() { finish(); }

bool BackgroundWriter::write(const char* data, std::size_t size) {
    while (size > 0) {
        const std::size_t n = std::min(size, kBlockBytes - current_.size());
        current_.insert(current_.end(), data, data + n);
        data += n;
        size -= n;
        if (current_.size() == kBlockBytes) submit();
    }
    return state_->error.load(std::memory_order_relaxed) == 0;
}

void BackgroundWriter::flush() {
    if (!current_.empty()) submit();
}

int BackgroundWriter::finish() {
    if (!current_.empty()) submit();
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.waitFor(lock, [&s] { return !s.draining; });
    return s.error;
}

void BackgroundWriter::submit() {
    std::shared_ptr<State> self = state_;
    std::vector<char> block;
    block.swap(current_);
    std::unique_lock<std::mutex> lock(self->mutex);
    if (!self->spare.empty()) {
        current_.swap(self->spare.back());
        self->spare.pop_back();
    } else {
        current_.reserve(kBlockBytes);
    }
    self->queued += block.size();
    self->ready.push_back(std::move(block));
    if (!self->draining) {
        self->draining = true;
        if (!tryDispatchGlobal([self] { State::drain(self); })) self->dropRest();
    }
    // The disk is behind by more than the bound: wait until it has caught up by half of it.
    if (self->queued > kMaxPendingBytes && self->error == 0) {
        State& s = *self;
        s.waitFor(lock, [&s] { return s.queued <= kResumeBytes || s.error != 0 || !s.draining; });
    }
}

}  // namespace plat
