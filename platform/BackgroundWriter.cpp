#include "platform/BackgroundWriter.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/Dispatch.h"

namespace plat {
namespace {

// Written blocks kept for reuse: as many as can be on their way at once, so that a writer in
// its stride copies into memory it has used before instead of fresh pages.
constexpr std::size_t kSpareBlocks = BackgroundWriter::kMaxPendingBytes / BackgroundWriter::kBlockBytes + 1;

}  // namespace

struct BackgroundWriter::State {
    Sink sink;
    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    std::deque<std::vector<char>> ready;  // full blocks, in order
    std::vector<std::vector<char>> spare;  // written blocks kept for reuse (no fresh pages each time)
    std::size_t queued = 0;               // bytes in `ready` and in the block being written
    bool draining = false;                // a pool task is on its way or writing
    int error = 0;

    // A pool task: writes the first ready block, then leaves the rest to a new task, so that
    // several writers share the pool's threads fairly.
    static void drain(const std::shared_ptr<State>& self) {
        std::vector<char> block;
        bool skip;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            block = std::move(self->ready.front());
            self->ready.pop_front();
            skip = self->error != 0;
        }
        const int err = skip ? 0 : self->sink(block.data(), block.size());
        std::lock_guard<std::mutex> lock(self->mutex);
        if (err != 0 && self->error == 0) self->error = err;
        self->queued -= block.size();
        if (self->spare.size() < kSpareBlocks) {
            block.clear();
            self->spare.push_back(std::move(block));
        }
        if (self->ready.empty()) self->draining = false;
        else if (!tryDispatchGlobal([self] { drain(self); })) self->dropRest();
        self->changed.notify_all();
    }

    // The pool has shut down (the process is exiting): what was not written is lost. Holding
    // `mutex`.
    void dropRest() {
        for (const auto& block : ready) queued -= block.size();
        ready.clear();
        draining = false;
        if (error == 0) error = ECANCELED;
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
        if (current_.size() == kBlockBytes) {
            submit();
            // Wait while the disk is behind by more than the bound.
            State& s = *state_;
            std::unique_lock<std::mutex> lock(s.mutex);
            s.changed.wait(lock, [&s] { return s.queued <= kMaxPendingBytes || s.error != 0; });
        }
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->error == 0;
}

void BackgroundWriter::flush() {
    if (!current_.empty()) submit();
}

int BackgroundWriter::finish() {
    if (!current_.empty()) submit();
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&s] { return !s.draining; });
    return s.error;
}

void BackgroundWriter::submit() {
    std::shared_ptr<State> self = state_;
    std::vector<char> block;
    block.swap(current_);
    std::lock_guard<std::mutex> lock(self->mutex);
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
}

}  // namespace plat
