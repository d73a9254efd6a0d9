#pragma once
// The end of the run, watched from a thread of its own (the guard), so that nothing the main
// thread does keeps the process alive past the run's end: a script that never returns (a busy
// loop, an endless query), a read or write that blocks, a finalizer that loops while the scripts
// close.
//
// SIGINT and SIGTERM are blocked in every thread and taken by the guard with sigwaitinfo, so
// nothing runs inside a signal handler. The run ends at the first of: the end --seconds sets, the
// first signal, the main thread's return from the run. Its end requests the process's
// termination, which ends a transfer under way (a download the main thread waits for included);
// a signal also stops the run loop. If the main thread has not come back from the run within
// kGraceSeconds of its end, or the process has not ended within kGraceSeconds of that return,
// the guard logs one line saying what the main thread is in and stops the scripts (they raise at
// every instruction, beyond a script's pcall, and no SQLite statement runs again). If the
// process has still not ended kExitGraceSeconds later, it ends at once with one line. A second
// signal before the process ended ends it at once; the same signal sent twice at once by one
// process (as timeout(1) does: to the process and to its group) is one request.
//
// The guard waits for signals and deadlines and ends the process taking no lock and allocating
// nothing: one write(2) of its line, then _exit. It stays armed through exit() itself. What
// takes locks (the log, the run loop, stopping the scripts) runs on a helper thread the guard
// starts at its first request, which may block without holding back the end. A process whose
// scripts were stopped exits with kForcedEndStatus, whatever script code runs later (os.exit
// from a finalizer).
#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

class RunWatcher {
public:
    static constexpr int kForcedEndStatus = 4;
    static constexpr int kGraceSeconds = 3;
    static constexpr int kExitGraceSeconds = 2;
    // Two signals from one sender within this time are one request.
    static constexpr int kSameRequestMilliseconds = 1000;

    // Starts watching; `runSeconds`: the run ends that many seconds from now (--seconds), or only
    // on a signal or when it returns. The watcher lives until the process ends. Call it once,
    // before any other thread starts (so that all of them inherit the blocked signals) and after
    // the log and the main run loop were first used. Main thread.
    static RunWatcher& start(std::optional<double> runSeconds);

    // The main thread is back from the run (its run loop has ended): the run's end is now, if it
    // had not come, and the rest of the process has kGraceSeconds from here. Main thread.
    void runReturned();
    // True once the watcher has stopped the scripts; the errors they raise from then on are the
    // stop's own. Any thread.
    bool scriptsStopped() const { return m_stopped.load(); }
    // The main thread is about to end the process with its own status (the engine is down): from
    // here the watcher only ends the process when it does not end in time. Main thread.
    void processEnding();

    RunWatcher(const RunWatcher&) = delete;
    RunWatcher& operator=(const RunWatcher&) = delete;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::int64_t kNever = INT64_MAX;

    explicit RunWatcher(std::optional<double> runSeconds);
    void guard();
    void help();
    // Asks the helper thread for `requests` (bits of Request), starting it the first time; nothing
    // once the process is ending. Guard thread.
    void ask(unsigned requests);
    // The process is ending (main's own end, or exit() called from anywhere): nothing is stopped
    // from now on, and the helper thread is left idle. Main thread.
    void enterExit();
    static void atExit();
    static std::int64_t now();

    enum Request : unsigned { kStopRunLoop = 1, kStopScripts = 2, kInterruptAgain = 4 };
    // Sent to the guard by the main thread when the run's end or the process's changed.
    static constexpr int kLookAgain = SIGUSR1;

    sigset_t m_signals;
    const std::int64_t m_secondsEnd;           // the end --seconds sets, or kNever
    std::atomic<std::int64_t> m_end{kNever};   // the run's end
    std::atomic<std::int64_t> m_returned{kNever};  // the main thread came back from the run
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_ending{false};         // the process is ending: nothing is stopped
    std::atomic<bool> m_mainEnds{false};       // ... with the status main returns
    // The helper thread's work: requests, its wake-up, and whether it is at work now.
    std::atomic<unsigned> m_requests{0};
    sem_t m_wake;
    std::atomic<bool> m_acting{false};
    std::thread m_guard;
    std::thread m_helper;
};
