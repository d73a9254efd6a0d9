#pragma once
// What the main thread is busy with, for the runner to say where a run that does not end is
// held: native work that may keep the main thread for long (a script call, a download, loading
// a file) marks itself for as long as it runs, in words that follow "it is": "running a
// script". Marks nest; the innermost one shows. A mark made on another thread marks nothing.
namespace plat {

class MainThreadWork {
public:
    // `what`: a text that lives as long as the process, "downloading a file".
    explicit MainThreadWork(const char* what);
    ~MainThreadWork();
    MainThreadWork(const MainThreadWork&) = delete;
    MainThreadWork& operator=(const MainThreadWork&) = delete;

    // The innermost work marked now, or nullptr when none is. Any thread; takes no lock.
    static const char* current();

private:
    const char* m_previous = nullptr;
    bool m_marked = false;
};

}  // namespace plat
