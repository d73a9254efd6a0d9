/*
 * Publishes the main thread's current work through one atomic pointer, which constructors swap and
 * destructors restore.
 */
#include "platform/runtime/MainThreadWork.h"

#include <atomic>

#include "platform/runtime/RunLoop.h"

namespace plat {
namespace {

std::atomic<const char*> gCurrent{nullptr};

}  // namespace

MainThreadWork::MainThreadWork(const char* what)
{
    if (!RunLoop::isMainThread()) return;
    m_marked = true;
    m_previous = gCurrent.exchange(what);
}

MainThreadWork::~MainThreadWork()
{
    // Marks must end in reverse order of construction, or an ended one's text comes back.
    if (m_marked) gCurrent.store(m_previous);
}

const char* MainThreadWork::current() { return gCurrent.load(); }

}  // namespace plat
