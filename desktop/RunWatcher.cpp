#include "RunWatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "CCLuaStack.h"
#include "platform/base/Log.h"
#include "platform/base/Termination.h"
#include "platform/runtime/RunLoop.h"

namespace {

// While the scripts are stopped, queries started since the last look are interrupted this often.
constexpr std::chrono::milliseconds kInterruptEvery{50};

const char kStopLine[] = "quellan: the script did not return within 3 s of the end of the run; stopping it";
const char kExitLine[] = "quellan: the script could not be stopped: the process ends now";

}  // namespace

RunWatcher::RunWatcher(std::optional<double> runSeconds)
{
    static_assert(kGraceSeconds == 3, "the stop line tells the grace");
    if (runSeconds) {
        m_runEnd = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*runSeconds));
    }
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGINT);
    sigaddset(&m_set, SIGTERM);
    sigaddset(&m_set, SIGUSR1);  // ends the thread
    pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    m_thread = std::thread([this] { watch(); });
}

RunWatcher::~RunWatcher()
{
    pthread_kill(m_thread.native_handle(), SIGUSR1);
    m_thread.join();
}

void RunWatcher::runReturned()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_returned = true;
}

void RunWatcher::watch()
{
    for (;;) {
        // When to look again without a signal: at the end of the grace, or, while the scripts
        // are stopped, soon.
        std::optional<Clock::time_point> next;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::optional<Clock::time_point> end = m_runEnd;  // the earlier of the two ends
            if (m_signalled && (!end || *m_signalled < *end)) end = m_signalled;
            if (!m_returned && m_exitAt) {
                next = std::min(*m_exitAt, Clock::now() + kInterruptEvery);
            } else if (!m_returned && end) {
                next = *end + std::chrono::seconds(kGraceSeconds);
            }
        }
        int sig = -1;
        if (next) {
            const auto wait = std::max(Clock::duration::zero(), *next - Clock::now());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
            const timespec timeout{static_cast<time_t>(seconds.count()),
                                   static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
            sig = sigtimedwait(&m_set, nullptr, &timeout);
        } else {
            sig = sigwaitinfo(&m_set, nullptr);
        }
        if (sig == SIGUSR1) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (sig == SIGINT || sig == SIGTERM) {
            if (m_signalled) {
                endProcess(sig == SIGINT ? "quellan: a second SIGINT before the run ended: the process ends now"
                                         : "quellan: a second SIGTERM before the run ended: the process ends now");
            }
            m_signalled = Clock::now();
            // A transfer blocking the main thread sees the request and gives up; then the loop
            // ends.
            plat::requestTermination();
            plat::RunLoop::main().stop();
            continue;
        }
        // The time to look again has come (or the wait was interrupted).
        if (m_returned) continue;
        const Clock::time_point now = Clock::now();
        if (m_exitAt) {
            if (now >= *m_exitAt) endProcess(kExitLine);
            stopScripts(nullptr);
        } else if (next && now >= *next) {
            m_exitAt = now + std::chrono::seconds(kExitGraceSeconds);
            stopScripts(kStopLine);
        }
    }
}

void RunWatcher::stopScripts(const char* line)
{
    if (line) plat::platformLog(line);
    m_stopped = true;
    plat::requestTermination();
    plat::RunLoop::main().stop();
    cocos2d::CCLuaStack::stopAllScripts();
}

void RunWatcher::endProcess(const char* line)
{
    plat::platformLog(line);
    std::fflush(nullptr);
    // Nothing else is torn down: the main thread may be anywhere. What SQLite was writing
    // stays consistent through its journal.
    std::_Exit(kForcedEndStatus);
}
