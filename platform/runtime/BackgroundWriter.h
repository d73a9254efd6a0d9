#pragma once
// Writes a stream of bytes (a download's body) on the global pool, in order, so that a network
// thread that runs many transfers only moves bytes and the files are written side by side.
// write() gathers the bytes into blocks and hands full blocks to the pool; it takes no lock
// but to hand over a block, and waits only once more than kMaxPendingBytes are queued (the
// disk is slower than the network), then until half of them are written. finish() waits
// until every byte has reached the sink. Nothing of the sink is used after finish() or the
// destructor has returned. One thread calls write() and finish(); the sink runs on a pool
// thread, one call at a time.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace plat {

class BackgroundWriter {
public:
    // Writes all `size` bytes or answers the errno value of the failure (0: written).
    using Sink = std::function<int(const char* data, std::size_t size)>;
    static constexpr std::size_t kBlockBytes = 256 * 1024;
    static constexpr std::size_t kMaxPendingBytes = 8 * kBlockBytes;

    explicit BackgroundWriter(Sink sink);
    ~BackgroundWriter();  // finish()
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues the bytes; false once a write has failed (the rest is dropped).
    bool write(const char* data, std::size_t size);
    // Hands the bytes gathered so far to the pool without waiting for a full block.
    void flush();
    // True while bytes gathered since the last block are held back.
    bool holdsBytes() const { return !current_.empty(); }
    // Waits until everything queued was written; answers the errno value of the first failure,
    // 0 when every byte was written.
    int finish();

private:
    void submit();  // hands the block being filled to the pool
    struct State;
    std::shared_ptr<State> state_;
    std::vector<char> current_;  // the block being filled (the writing thread's own)
};

}  // namespace plat
