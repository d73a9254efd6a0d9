#pragma once
// The one background download of the process. start() runs the transfer on a worker thread
// (DownloadToFile.h: https only, the body lands at the path only when complete). Each frame the
// director's scheduler calls update(), which hands the download's progress and outcome to the
// reporter on the main thread:
//   progress(now, total) every frame while the download runs (bytes received and expected);
//   failed() or completed() once, on the first frame after the worker ended; the object is
//   idle again only after that call has returned.
// The script binding installs the reporter that turns these calls into the game's script
// functions. A director restart drops everything scheduled; the object enters the new
// scheduler by itself while a download runs or its outcome is unreported, so the relaunched
// scripts still hear of it. Everything but downloadProc and onProgress runs on the main thread.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "CCObject.h"
#include "DownloadToFile.h"

namespace cocos2d {
class CCNotificationCenter;
class CCScheduler;
}

class AsyncDownload : public cocos2d::CCObject {
public:
    enum State {
        kStateIdle = 0,       // nothing running, nothing left to report
        kStateRunning = 1,    // the worker transfers
        kStateFailed = 2,     // the worker ended without the file; reported on the next frame
        kStateCompleted = 3,  // the file is in place; reported on the next frame
    };

    // Receives the reports on the main thread; an empty function is skipped.
    struct Reporter {
        std::function<void(double now, double total)> progress;
        std::function<void()> failed;
        std::function<void()> completed;
    };

    // The process's instance, of static storage, created on first use.
    static AsyncDownload& shared();

    AsyncDownload();
    // Stops a running transfer (the worker aborts at its next progress call, within about a
    // second), waits for the worker and leaves the scheduler.
    ~AsyncDownload() override;

    // Replaces the reporter (main thread).
    void setReporter(Reporter reporter);

    // Starts downloading url into fullPath; true when the worker started. Each call (re)joins
    // the current director's scheduler first. False, with nothing else changed, while a
    // download runs or its outcome has not been reported yet (also from inside the report
    // itself); false, idle again, when the thread cannot be started. The progress numbers
    // start again from 0.
    bool start(const std::string& url, const std::string& fullPath);

    // Worker thread entry: runs downloadProc.
    static void DownloadProc(AsyncDownload* object);
    // The transfer, on the worker; its last action stores the failed or completed state.
    void downloadProc();
    // libcurl's progress numbers of the running transfer (worker thread); answers 0 to go
    // on, non-zero to abort when the object is going away.
    // The transfer's progress, on the download thread; false once the download is cancelled.
    bool onProgress(std::int64_t received, std::int64_t expected);

    // Per-frame report, called by the scheduler.
    void update(float dt) override;

    int getState() const { return m_state.load(); }
    double getTotal() const { return m_total.load(); }
    double getNow() const { return m_now.load(); }

    // Tests only: the next start() behaves as if the system refused a new thread.
    static void failNextThreadStartForTesting();
    // Tests only: waits until the worker of the last start() has ended.
    void waitForWorkerForTesting();

private:
    void scheduleUpdates();
    // The director restarted: enter its scheduler again while there is something to report.
    void directorDidReset(cocos2d::CCObject* sender);

    std::atomic<int> m_state;
    std::atomic<double> m_total;
    std::atomic<double> m_now;
    std::string m_url;   // written before the worker starts, read by it only
    std::string m_path;  // likewise
    hotupdate::DownloadTarget m_target;  // m_path's folder and name; likewise
    std::thread m_thread;
    std::atomic<bool> m_cancel;
    Reporter m_reporter;
    cocos2d::CCScheduler* m_scheduler;               // retained: the scheduler we are entered in
    cocos2d::CCNotificationCenter* m_notifications;  // retained: where we hear of restarts
};
