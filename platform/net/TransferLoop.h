#pragma once
// A thread of its own that runs any number of Transfers at once on one libcurl multi handle.
// Other threads never touch a transfer: they post tasks, which run on the loop's thread between
// the transfers' steps. A transfer's `done` runs on the loop's thread once it has ended. An
// optional turn function runs after every step (after the finished transfers were handed
// back) and says how long the loop may wait for the network before the next turn.
// The loop waits in curl_multi_poll: no busy waiting; post() and wake() interrupt the wait.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/Transfer.h"

namespace plat::net {

class TransferLoop {
public:
    using Task = std::function<void()>;
    using Done = std::function<void(const TransferOutcome& outcome)>;
    using TurnFunction = std::function<std::chrono::milliseconds()>;

    // Starts the thread, named `threadName` (at most 15 characters are kept), with the turn
    // function `turn` (may be empty).
    explicit TransferLoop(std::string threadName, TurnFunction turn = {});
    // Stops the thread after its current step and joins it; transfers still running are taken
    // out of the multi handle without their `done`.
    ~TransferLoop();
    TransferLoop(const TransferLoop&) = delete;
    TransferLoop& operator=(const TransferLoop&) = delete;

    // Any thread: runs `task` on the loop's thread, in posting order.
    void post(Task task);
    // Any thread: interrupts the loop's wait so that the turn function runs again soon.
    void wake();
    bool isCurrentThread() const;

    // Loop thread only: prepares the transfer and runs it; `done` follows when it ends. False,
    // with the transfer's outcome set and `done` never called, when it cannot start. The caller
    // keeps the transfer alive until `done` has run or remove() was called.
    bool add(Transfer& transfer, Done done);
    // Loop thread only: takes the transfer out; its `done` never runs. Nothing for a transfer
    // that is not running.
    void remove(Transfer& transfer);

    struct State;  // shared with the thread; opaque outside the loop's source

private:
    std::shared_ptr<State> state_;
};

// At the process's end: stops the thread of every loop still running, as the destructor would,
// and waits for it, so that no transfer works on while the process tears down what it uses
// (libcurl's and the TLS library's global state, freed at exit). Their transfers end without
// `done`; a loop stopped so takes posted tasks and never runs them. Also runs by itself during
// static destruction, before the TLS library's own clean-up.
void stopAllTransferLoops();

}  // namespace plat::net
