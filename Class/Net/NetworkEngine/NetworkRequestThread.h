#pragma once
// The one network thread, named "ZKNetworkEngine", that runs every HTTP connection of the kit
// through a libcurl multi handle. It is created on first use and lives for the process.
// Other threads never touch a curl handle: they post tasks, which run on the network thread
// between transfers' progress steps, and wake it with curl_multi_wakeup.
#include <functional>
#include <memory>

typedef void CURL;

class NetworkRequestThread {
public:
    using Task = std::function<void()>;

    // The thread, created and started on first call (thread-safe).
    static NetworkRequestThread& shared();

    // Runs `task` on the network thread, in posting order. Any thread; never blocks on
    // transfers.
    void post(Task task);
    bool isCurrentThread() const;

    // Network thread only: adds an easy handle to the loop. `done(curlCode)` runs on the
    // network thread when the transfer ends, unless the handle was removed first.
    void addHandle(CURL* handle, std::function<void(int curlCode)> done);
    // Network thread only: takes the handle out of the loop (no further callbacks); the
    // caller then frees it. Does nothing for a handle that is not in the loop.
    void removeHandle(CURL* handle);

    NetworkRequestThread(const NetworkRequestThread&) = delete;
    NetworkRequestThread& operator=(const NetworkRequestThread&) = delete;

private:
    NetworkRequestThread();
    ~NetworkRequestThread();  // never called: the thread lives for the process
    void run();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
