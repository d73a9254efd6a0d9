/*
 * Drives libcurl transfers from one detached thread looping in run(): it runs the posted tasks,
 * lets curl make progress, reports ended transfers, then sleeps until there is something to do.
 * post() is the way in for other threads and hands work over through the mutex-guarded task list.
 * The handle map has no lock, so addHandle() and removeHandle() must be called from a posted task
 * or a done callback.
 */
#include "NetworkRequestThread.h"

#include <curl/curl.h>
#include <pthread.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/Log.h"
#include "platform/NetPolicy.h"

struct NetworkRequestThread::Impl {
    CURLM* multi = nullptr;
    std::mutex mutex;                 // guards tasks only
    std::deque<Task> tasks;
    std::thread thread;
    std::atomic<std::thread::id> id{};
    // Network thread only.
    std::unordered_map<CURL*, std::function<void(int)>> handles;
};

NetworkRequestThread& NetworkRequestThread::shared()
{
    // The instance is left allocated because the detached thread keeps using it until the process
    // ends.
    static NetworkRequestThread* instance = new NetworkRequestThread();
    return *instance;
}

NetworkRequestThread::NetworkRequestThread() : impl_(std::make_unique<Impl>())
{
    plat::net::initCurlOnce();
    impl_->multi = curl_multi_init();
    impl_->thread = std::thread([this] { run(); });
    impl_->id = impl_->thread.get_id();
    impl_->thread.detach();
}

NetworkRequestThread::~NetworkRequestThread() = default;

void NetworkRequestThread::post(Task task)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->tasks.push_back(std::move(task));
    }
    curl_multi_wakeup(impl_->multi);
}

bool NetworkRequestThread::isCurrentThread() const
{
    return std::this_thread::get_id() == impl_->id.load();
}

void NetworkRequestThread::addHandle(CURL* handle, std::function<void(int)> done)
{
    CURLMcode rc = curl_multi_add_handle(impl_->multi, handle);
    if (rc != CURLM_OK) {
        // The transfer cannot join the loop: report it as ended with a generic failure.
        done(CURLE_FAILED_INIT);
        return;
    }
    impl_->handles.emplace(handle, std::move(done));
}

void NetworkRequestThread::removeHandle(CURL* handle)
{
    auto it = impl_->handles.find(handle);
    if (it == impl_->handles.end()) return;
    curl_multi_remove_handle(impl_->multi, handle);
    impl_->handles.erase(it);
}

void NetworkRequestThread::run()
{
    pthread_setname_np(pthread_self(), "ZKNetworkEngine");
    impl_->id = std::this_thread::get_id();
    Impl& d = *impl_;
    for (;;) {
        std::deque<Task> batch;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            batch.swap(d.tasks);
        }
        // Run without the mutex, so a task may call post(); what it posts waits for the next pass.
        for (Task& t : batch) t();
        batch.clear();

        int running = 0;
        curl_multi_perform(d.multi, &running);

        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(d.multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            // The message does not survive curl_multi_remove_handle, so the handle and result are
            // copied out first.
            CURL* handle = msg->easy_handle;
            const int code = msg->data.result;
            auto it = d.handles.find(handle);
            if (it == d.handles.end()) continue;
            auto done = std::move(it->second);
            // The entry leaves curl and the map before done runs, because done may free the handle
            // or add another one.
            curl_multi_remove_handle(d.multi, handle);
            d.handles.erase(it);
            done(code);  // may free the handle
        }

        // Waits for socket activity, curl's own timers or a wakeup from post(); the timeout is
        // only an upper bound for curl's internal timers.
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            // Skips the wait for tasks posted during this pass. One posted after this check still
            // cuts the poll short, as curl keeps a wakeup for the next poll.
            if (!d.tasks.empty()) continue;
        }
        curl_multi_poll(d.multi, nullptr, 0, 1000, nullptr);
    }
}
