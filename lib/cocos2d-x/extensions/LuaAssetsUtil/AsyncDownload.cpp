/*
 * Runs one download at a time on a worker thread and reports it on the main thread. start moves
 * the state from idle to running and launches the worker, the worker stores failed or completed,
 * and update reports that and returns to idle. The address and target are written before the
 * thread starts and stay unchanged until the state is idle again. Progress numbers and the cancel
 * flag cross between the threads as atomics.
 */
#include "AsyncDownload.h"

#include <cstdio>
#include <system_error>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCNotificationCenter.h"
#include "CCScheduler.h"
#include "DownloadToFile.h"
#include "platform/base/Log.h"

using cocos2d::CCDirector;
using cocos2d::CCLog;
using cocos2d::CCNotificationCenter;
using cocos2d::CCScheduler;

namespace {

// Used up by the first start that gets as far as creating a thread, so just one start fails.
bool s_failNextThreadStart = false;

}  // namespace

AsyncDownload& AsyncDownload::shared()
{
    static AsyncDownload instance;
    return instance;
}

AsyncDownload::AsyncDownload()
    : m_state(kStateIdle), m_total(0), m_now(0), m_cancel(false), m_scheduler(nullptr), m_notifications(nullptr)
{
}

AsyncDownload::~AsyncDownload()
{
    // The worker uses this object's members, so it is told to stop and joined before anything else
    // is taken down.
    m_cancel.store(true);
    if (m_thread.joinable()) m_thread.join();
    if (m_scheduler) {
        m_scheduler->unscheduleUpdateForTarget(this);
        m_scheduler->release();
        m_scheduler = nullptr;
    }
    if (m_notifications) {
        m_notifications->removeObserver(this, cocos2d::kCCDirectorDidResetNotification);
        m_notifications->release();
        m_notifications = nullptr;
    }
}

void AsyncDownload::setReporter(Reporter reporter)
{
    m_reporter = std::move(reporter);
}

void AsyncDownload::scheduleUpdates()
{
    CCScheduler* scheduler = CCDirector::sharedDirector()->getScheduler();
    // The director may have a different scheduler from the one joined earlier. The reference held
    // on the old one keeps it valid for leaving it here.
    if (scheduler != m_scheduler) {
        if (m_scheduler) {
            m_scheduler->unscheduleUpdateForTarget(this);
            m_scheduler->release();
        }
        scheduler->retain();
        m_scheduler = scheduler;
    } else {
        // A target has one update entry: leave first (a no-op when a restart already dropped
        // us), then enter again.
        scheduler->unscheduleUpdateForTarget(this);
    }
    scheduler->scheduleUpdateForTarget(this, 0, false);

    CCNotificationCenter* center = CCNotificationCenter::sharedNotificationCenter();
    // The observer is added once for each notification center, so repeated starts do not make one
    // restart call directorDidReset several times.
    if (center != m_notifications) {
        if (m_notifications) {
            m_notifications->removeObserver(this, cocos2d::kCCDirectorDidResetNotification);
            m_notifications->release();
        }
        center->retain();
        m_notifications = center;
        center->addObserver(this, callfuncO_selector(AsyncDownload::directorDidReset),
                            cocos2d::kCCDirectorDidResetNotification, nullptr);
    }
}

void AsyncDownload::directorDidReset(cocos2d::CCObject* sender)
{
    (void)sender;
    // An idle object has nothing to report and joins the scheduler at its next start.
    if (m_state.load() != kStateIdle) scheduleUpdates();
}

bool AsyncDownload::start(const std::string& url, const std::string& fullPath)
{
    scheduleUpdates();
    if (m_state.load() != kStateIdle) return false;
    // The previous worker stored its outcome as its last action; it is ending or gone.
    if (m_thread.joinable()) m_thread.join();

    m_url = url;
    m_path = fullPath;
    // The destination's folder is reached here, on the main thread, where the engine's
    // writable path may be asked for; the worker only writes beneath it.
    m_target = hotupdate::downloadTargetFor(fullPath);
    m_total.store(0);
    m_now.store(0);
    m_cancel.store(false);
    // Set before the thread exists. A transfer that ended at once could otherwise have its outcome
    // overwritten by running, and the object would never become idle.
    m_state.store(kStateRunning);
    try {
        if (s_failNextThreadStart) {
            s_failNextThreadStart = false;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        m_thread = std::thread(&AsyncDownload::DownloadProc, this);
    } catch (const std::system_error& e) {
        // No worker will store an outcome, so the state is put back here. The false result is the
        // caller's only notice, as update reports nothing while idle.
        m_state.store(kStateIdle);
        CCLog("can not start the download thread: %s", e.what());
        return false;
    }
    return true;
}

void AsyncDownload::DownloadProc(AsyncDownload* object)
{
    object->downloadProc();
}

void AsyncDownload::downloadProc()
{
    hotupdate::DownloadOptions options;  // the transfer's default time limits
    options.maxRedirects = 0;  // a redirect answer fails the background download
    options.progress = [this](std::int64_t received, std::int64_t expected) { return onProgress(received, expected); };
    const hotupdate::DownloadOutcome outcome = hotupdate::downloadToFile(m_url, m_target.folder, m_target.name, options);
    if (outcome.reachedCurl) plat::logf(plat::LogChannel::Script, "responseInfo: %d", static_cast<int>(outcome.responseCode));
    // Nothing of the object is used after this store, so the join in start waits only for the
    // thread function to return.
    m_state.store(outcome.ok ? kStateCompleted : kStateFailed);
}

bool AsyncDownload::onProgress(std::int64_t received, std::int64_t expected)
{
    // Relaxed order is enough because these numbers guard no other data. The two stores are
    // separate, so a frame may see a new total with an older count.
    m_total.store(static_cast<double>(expected), std::memory_order_relaxed);
    m_now.store(static_cast<double>(received), std::memory_order_relaxed);
    return !m_cancel.load(std::memory_order_relaxed);
}

void AsyncDownload::update(float dt)
{
    (void)dt;
    // A download that ends between two frames gets its outcome reported without a last progress
    // call, so the final progress seen may be below the total.
    switch (m_state.load()) {
        case kStateRunning:
            if (m_reporter.progress) m_reporter.progress(m_now.load(), m_total.load());
            break;
        case kStateFailed:
            if (m_reporter.failed) m_reporter.failed();
            m_state.store(kStateIdle);
            break;
        case kStateCompleted:
            if (m_reporter.completed) m_reporter.completed();
            // Stored after the report on purpose: were the state idle earlier, a start made inside
            // the report would succeed and this line would then wipe its running state.
            m_state.store(kStateIdle);
            break;
        default:
            break;
    }
}

void AsyncDownload::failNextThreadStartForTesting()
{
    s_failNextThreadStart = true;
}

void AsyncDownload::waitForWorkerForTesting()
{
    // The outcome stays in the state until update reports it, and the next start finds no thread
    // left to join.
    if (m_thread.joinable()) m_thread.join();
}
