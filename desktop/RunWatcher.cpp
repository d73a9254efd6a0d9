#include "RunWatcher.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "CCLuaStack.h"
#include "platform/base/Log.h"
#include "platform/base/Termination.h"
#include "platform/runtime/MainThreadWork.h"
#include "platform/runtime/RunLoop.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr std::int64_t ns(nanoseconds d) { return d.count(); }

// While the scripts are stopped, a query that had started just as they were is interrupted this
// often.
constexpr std::int64_t kInterruptEvery = ns(milliseconds(50));

// The watcher of the process (never destroyed: its threads run until the process ends).
RunWatcher* s_watcher = nullptr;

// Ends the process at once with kForcedEndStatus: its line, from `parts`, in one write(2) to the
// standard output when that takes it without waiting, then _exit.
// Nothing here takes a lock or allocates: the main thread may hold any lock, and may be blocked
// writing to a full pipe itself.
[[noreturn]] void endNow(std::initializer_list<const char*> parts)
{
    char line[512];
    std::size_t length = 0;
    for (const char* part : parts) {
        const std::size_t n = std::min(std::strlen(part), sizeof line - 1 - length);
        std::memcpy(line + length, part, n);
        length += n;
    }
    line[length++] = '\n';
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT)) {
        const ssize_t written = ::write(STDOUT_FILENO, line, length);
        (void)written;  // the line may be lost; the end may not
    }
    ::_exit(RunWatcher::kForcedEndStatus);
}

// The words after "it is" of what the main thread is busy with, or "".
const char* mainThreadWork(bool processEnding)
{
    if (processEnding) return "ending the process";
    const char* what = plat::MainThreadWork::current();
    return what ? what : "";
}

}  // namespace

RunWatcher& RunWatcher::start(std::optional<double> runSeconds)
{
    s_watcher = new RunWatcher(runSeconds);
    std::atexit(atExit);
    return *s_watcher;
}

std::int64_t RunWatcher::now() { return ns(Clock::now().time_since_epoch()); }

RunWatcher::RunWatcher(std::optional<double> runSeconds)
    : m_secondsEnd(runSeconds ? now() + ns(std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(*runSeconds)))
                              : kNever)
{
    static_assert(kGraceSeconds == 3, "the stop line tells the grace");
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    sigaddset(&m_signals, kLookAgain);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    sem_init(&m_wake, 0, 0);
    m_guard = std::thread([this] { guard(); });
}

void RunWatcher::runReturned()
{
    const std::int64_t t = now();
    std::int64_t none = kNever;
    m_end.compare_exchange_strong(none, t);
    m_returned = t;
    pthread_kill(m_guard.native_handle(), kLookAgain);
}

void RunWatcher::processEnding()
{
    m_mainEnds = true;
    enterExit();
}

void RunWatcher::enterExit()
{
    std::int64_t none = kNever;
    m_end.compare_exchange_strong(none, now());
    m_ending = true;
    pthread_kill(m_guard.native_handle(), kLookAgain);
    // The helper thread may be using what exit() is about to destroy: wait until it is not.
    while (m_acting.load()) std::this_thread::yield();
}

void RunWatcher::atExit()
{
    RunWatcher& watcher = *s_watcher;
    watcher.enterExit();
    // A script asked for the exit (os.exit) after the scripts were stopped: the run still ended
    // by force.
    if (watcher.m_stopped.load() && !watcher.m_mainEnds.load()) {
        std::fflush(nullptr);
        std::_Exit(kForcedEndStatus);
    }
}

void RunWatcher::ask(unsigned requests)
{
    if (m_ending.load()) return;
    // Started at the first request, not before: a thread that slept since before the engine's
    // libraries were loaded trips the leak checker of the sanitizer build at exit.
    if (!m_helper.joinable()) m_helper = std::thread([this] { help(); });
    m_requests.fetch_or(requests);
    sem_post(&m_wake);
}

void RunWatcher::guard()
{
    bool stopDeadlinePassed = false;
    std::int64_t forceAt = kNever;
    std::int64_t interruptAt = kNever;
    bool signalled = false;
    siginfo_t first{};
    std::int64_t firstAt = 0;
    for (;;) {
        std::int64_t t = now();
        if (m_secondsEnd <= t) {
            std::int64_t none = kNever;
            m_end.compare_exchange_strong(none, m_secondsEnd);
        }
        const std::int64_t end = m_end.load();
        // The run's end ends what a termination request ends: a download the main thread waits
        // for gives up, as at a signal.
        if (end != kNever) plat::requestTermination();
        const std::int64_t returned = m_returned.load();
        const std::int64_t from = returned != kNever ? returned : end;
        const std::int64_t stopAt = from == kNever ? kNever : from + ns(seconds(kGraceSeconds));
        if (!stopDeadlinePassed && stopAt <= t) {
            stopDeadlinePassed = true;
            forceAt = t + ns(seconds(kExitGraceSeconds));
            if (!m_ending.load()) {
                m_stopped = true;
                ask(kStopScripts);
                interruptAt = t + kInterruptEvery;
            }
        }
        // Stopped scripts that returned leave the rest of the process its own short grace.
        if (stopDeadlinePassed && returned != kNever) {
            forceAt = std::max(forceAt, returned + ns(seconds(kExitGraceSeconds)));
        }
        if (forceAt <= t) {
            const char* what = mainThreadWork(m_ending.load());
            endNow({"quellan: the main thread could not be stopped", *what ? " (it is " : "", what, *what ? ")" : "",
                    ": the process ends now"});
        }
        if (interruptAt <= t) {
            if (!m_ending.load()) ask(kInterruptAgain);
            interruptAt = t + kInterruptEvery;
        }

        std::int64_t next = std::min({forceAt, interruptAt, stopDeadlinePassed ? kNever : stopAt});
        if (end == kNever) next = std::min(next, m_secondsEnd);
        siginfo_t info{};
        int sig;
        if (next == kNever) {
            sig = sigwaitinfo(&m_signals, &info);
        } else {
            const std::int64_t wait = std::max<std::int64_t>(0, next - now());
            const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
            sig = sigtimedwait(&m_signals, &info, &timeout);
        }
        if (sig != SIGINT && sig != SIGTERM) continue;  // the time to look again came, or news
        t = now();
        if (!signalled) {
            signalled = true;
            first = info;
            firstAt = t;
            std::int64_t none = kNever;
            m_end.compare_exchange_strong(none, t);
            plat::requestTermination();
            if (!m_ending.load()) ask(kStopRunLoop);
            continue;
        }
        const bool sameRequest = info.si_signo == first.si_signo && info.si_code == SI_USER &&
                                 first.si_code == SI_USER && info.si_pid == first.si_pid &&
                                 t - firstAt < ns(milliseconds(kSameRequestMilliseconds));
        if (sameRequest) continue;
        endNow({sig == SIGINT ? "quellan: a second SIGINT before the run ended: the process ends now"
                              : "quellan: a second SIGTERM before the run ended: the process ends now"});
    }
}

void RunWatcher::help()
{
    for (;;) {
        if (sem_wait(&m_wake) != 0) continue;  // interrupted
        const unsigned requests = m_requests.exchange(0);
        m_acting = true;
        if (!m_ending.load()) {
            if (requests & kStopScripts) {
                const char* what = mainThreadWork(false);
                const std::string in = *what ? std::string(" (it is ") + what + ")" : "";
                plat::platformLog(m_returned.load() != kNever
                                      ? "quellan: the process did not end within 3 s of the end of the run" + in +
                                            "; stopping the scripts"
                                      : "quellan: the main thread did not return within 3 s of the end of the run" + in +
                                            "; stopping the scripts");
            }
            if (requests & (kStopScripts | kInterruptAgain)) cocos2d::CCLuaStack::stopAllScripts();
            if (requests & (kStopScripts | kStopRunLoop)) plat::RunLoop::main().stop();
        }
        m_acting = false;
    }
}
