#pragma once
// The end of the run, watched from a thread of its own, so that a script that never returns
// (a busy loop, an endless query) cannot keep the process alive.
//
// SIGINT and SIGTERM are blocked in every thread and taken by that thread with sigwait, so
// nothing runs inside a signal handler. The first one requests termination (a transfer under
// way gives up) and stops the run loop. If the main thread has not come back from the run
// (runReturned) within kGraceSeconds of that signal or of the end --seconds sets, the watcher
// logs one line and stops the scripts: the Lua states raise at every instruction (beyond a
// script's pcall), the SQLite queries under way are interrupted and termination is requested.
// If even that does not bring the main thread back within kExitGraceSeconds, the process
// exits. A second signal before the run has returned ends the process at once, with one line.
// A process ended by the watcher exits with kForcedEndStatus.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

class RunWatcher {
public:
    static constexpr int kForcedEndStatus = 4;
    static constexpr int kGraceSeconds = 3;
    static constexpr int kExitGraceSeconds = 2;

    // Starts watching; `runSeconds`: the run ends that many seconds from now (--seconds), or
    // only on a signal. Call it before any other thread starts, so that all of them inherit
    // the blocked signals. Main thread.
    explicit RunWatcher(std::optional<double> runSeconds);
    // Ends the watching thread.
    ~RunWatcher();
    RunWatcher(const RunWatcher&) = delete;
    RunWatcher& operator=(const RunWatcher&) = delete;

    // The main thread is back from the run (its run loop has ended): no script is stopped from
    // then on, though a second signal still ends the process. Main thread.
    void runReturned();
    // True once the watcher has stopped the scripts; the errors they raise from then on are
    // the stop's own. Any thread.
    bool scriptsStopped() const { return m_stopped.load(); }

private:
    using Clock = std::chrono::steady_clock;
    void watch();
    // Stops the scripts (again: queries started since the last time are interrupted too).
    void stopScripts(const char* line);
    [[noreturn]] void endProcess(const char* line);

    sigset_t m_set;
    std::mutex m_mutex;
    bool m_returned = false;             // guarded by m_mutex
    std::optional<Clock::time_point> m_runEnd;  // the end --seconds sets
    std::optional<Clock::time_point> m_signalled;  // the first signal came then
    std::optional<Clock::time_point> m_exitAt;     // the scripts are stopped: exit then
    std::atomic<bool> m_stopped{false};
    std::thread m_thread;
};
