#pragma once
// The one background download of the process. start() runs the transfer on a worker thread
// (DownloadToFile.h: https only, the body lands at the path only when complete); each frame
// the director's scheduler calls update(), which reports to the game's scripts by running
// script strings with the installed script engine:
//   "__asyncDownloadProgress(<now>,<total>)" every frame while the download runs (bytes
//   received and expected, "%f" each);
//   "__asyncDownloadFail()" or "__asyncDownloadComplete()" once, on the first frame after
//   the worker ended; the object is idle again only after that script string has run.
// Everything but downloadProc and OnProgress runs on the main thread.
#include <atomic>
#include <string>
#include <thread>

#include "CCObject.h"

namespace cocos2d {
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

    // The process's instance, of static storage, created on first use.
    static AsyncDownload& shared();

    AsyncDownload();
    // Stops a running transfer (the worker aborts at its next progress call, within about a
    // second), waits for the worker and leaves the scheduler.
    ~AsyncDownload() override;

    // Starts downloading url into fullPath; true when the worker started. Each call (re)joins
    // the current director's scheduler first, so that the object keeps reporting after a
    // director restart dropped everything scheduled. False, with nothing else changed, while
    // a download runs or its outcome has not been reported yet (also from inside the
    // report's own script function); false, idle again, when the thread cannot be started.
    // The progress numbers start again from 0.
    bool start(const std::string& url, const std::string& fullPath);

    // Worker thread entry: runs downloadProc.
    static void DownloadProc(AsyncDownload* object);
    // The transfer, on the worker; its last action stores the failed or completed state.
    void downloadProc();
    // libcurl's progress numbers of the running transfer (worker thread); answers 0 to go
    // on, non-zero to abort when the object is going away.
    static int OnProgress(void* object, double dltotal, double dlnow, double ultotal, double ulnow);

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
    static void runScript(const char* text);

    std::atomic<int> m_state;
    std::atomic<double> m_total;
    std::atomic<double> m_now;
    std::string m_url;   // written before the worker starts, read by it only
    std::string m_path;  // likewise
    std::thread m_thread;
    std::atomic<bool> m_cancel;
    cocos2d::CCScheduler* m_scheduler;  // retained: the scheduler we are entered in
};
