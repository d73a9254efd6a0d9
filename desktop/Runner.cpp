#include "Runner.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CCApplication.h"
#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCScriptSupport.h"
#include "HostMain.h"
#include "LinuxDevice.h"
#include "ZKPellAlertButton.h"
#include "ZKStaticNetService.h"
#include "ZKStaticPellAlertView.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/GLSurface.h"
#include "platform/LocalStore.h"
#include "platform/Log.h"
#include "platform/NetPolicy.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Termination.h"
#include "platform/View.h"
#include "platform/ui/Touch.h"
#include "platform/ui/CairoContext.h"

namespace {

using Seconds = std::chrono::duration<double>;

std::chrono::nanoseconds toDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(seconds));
}

// The folder as an absolute path: resolved when it exists, else joined to the working folder
// (a home given by a relative path is made only later, and the game relies on its writable
// folder being absolute).
std::string absolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/') return path;
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        std::string out(resolved);
        std::free(resolved);
        return out;
    }
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return path;
    std::string out(cwd);
    std::free(cwd);
    return out + "/" + path;
}

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string defaultHome()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/quellan/home";
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return std::string(home) + "/.local/share/quellan/home";
    }
    return "/tmp/quellan-home";
}

// SIGINT and SIGTERM request termination and stop the run loop. They are blocked in every thread and taken by one
// thread with sigwait, so nothing runs inside a signal handler. SIGUSR1 ends that thread.
class SignalWatcher {
public:
    SignalWatcher()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
        m_thread = std::thread([this] {
            for (;;) {
                int sig = 0;
                if (sigwait(&m_set, &sig) != 0 || sig == SIGUSR1) return;
                // A transfer blocking the main thread sees the request and gives up; then
                // the loop ends.
                plat::requestTermination();
                plat::RunLoop::main().stop();
            }
        });
    }
    ~SignalWatcher()
    {
        pthread_kill(m_thread.native_handle(), SIGUSR1);
        m_thread.join();
    }

private:
    sigset_t m_set;
    std::thread m_thread;
};

// Frames of the run loop: the frames the director draws and, while it draws none (no frame
// timer: animation stopped, as in the background, or the director ended), one per 1/60 s of
// the clock.
class RunLoopFrames {
public:
    unsigned update()
    {
        cocos2d::CCDirector* director = cocos2d::CCDirector::sharedDirector();
        const unsigned drawn = director->getTotalFrames();
        if (drawn > m_lastDrawn) m_count += drawn - m_lastDrawn;
        m_lastDrawn = drawn;  // a new director starts again from 0
        cocos2d::CCApplication* app = cocos2d::CCApplication::sharedApplication();
        if (app && app->isMainLoopRunning()) {
            m_idleSince.reset();
        } else {
            const double now = plat::nowSeconds();
            if (!m_idleSince) m_idleSince = now;
            while (now - *m_idleSince >= kIdleFrame) {
                ++m_count;
                *m_idleSince += kIdleFrame;
            }
        }
        return m_count;
    }

private:
    static constexpr double kIdleFrame = 1.0 / 60;
    unsigned m_count = 0;
    unsigned m_lastDrawn = 0;
    std::optional<double> m_idleSince;
};

// The game view's frame with the kit's windows (alerts, overlays, panels) drawn over it.
plat::Status writeScreenshot(const std::string& path)
{
    plat::GLSurface* surface = cocos2d::CCEGLView::sharedOpenGLView()->getGLSurface();
    if (!surface) return plat::Status::failure("the game view has no GL surface");
    plat::Image frame;
    frame.width = surface->width();
    frame.height = surface->height();
    frame.rgba = surface->readPixels();
    return plat::writeScreenPNG(path, &frame);
}

// A tap on button `index` of the kit's alert on screen, or a log line saying there is none.
void pressAlertButton(unsigned index)
{
    const std::shared_ptr<ZKStaticPellAlertView> alert = ZKStaticPellAlertView::currentAlertView();
    if (!alert || index >= alert->buttons().size()) {
        plat::platformLog("quellan: no alert button " + std::to_string(index) + " to press");
        return;
    }
    plat::platformLog("quellan: pressing alert button " + std::to_string(index));
    if (!plat::simulateTap(*alert->buttons()[index])) {
        plat::platformLog("quellan: alert button " + std::to_string(index) + " took no tap");
    }
}

}  // namespace

int runQuellan(const RunnerOptions& options, int argc, char* argv[])
{
    plat::RunLoop& loop = plat::RunLoop::main();  // this thread is the main thread
    SignalWatcher signals;
    plat::setClock(nullptr);  // the real clock
    plat::LogSink previousSink = plat::setLogSink([](const plat::LogLine& line) {
        std::fwrite(line.text.data(), 1, line.text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });

    const std::string bundle = absolutePath(options.bundle);
    if (!plat::fs::isDirectory(bundle)) {
        std::fprintf(stderr, "quellan: no bundle folder at %s\n", options.bundle.c_str());
        return 1;
    }
    const std::string home = options.home.empty() ? defaultHome() : absolutePath(options.home);
    if (auto made = plat::fs::createDirectories(home); !made) {
        std::fprintf(stderr, "quellan: cannot create the home folder: %s\n", made.error.c_str());
        return 1;
    }
    plat::AppLocations locations{home, bundle, {}};
    if (auto info = plat::readPropertyList(bundle + "/Info.plist"); info && info->asDictionary()) {
        locations.bundleInfo = *info->asDictionary();
    }
    plat::setAppLocations(std::move(locations));
    plat::setDeviceProfile(linuxDeviceProfile());
    plat::mainScreen() = plat::Screen{};  // a landscape phone screen, 1136 x 640 at scale 1
    plat::setTextMeasurer(std::make_shared<plat::PangoTextMeasurer>());  // text as the pictures draw it
    if (!options.caFile.empty()) {
        if (!plat::fs::isRegularFile(options.caFile)) {
            std::fprintf(stderr, "quellan: no certificates file at %s\n", options.caFile.c_str());
            return 1;
        }
        plat::net::setTrustedCertificatesFile(absolutePath(options.caFile));
    }
    if (!options.store.empty()) ZKStaticNetService::share().setEndpoint(options.store);

    // The in-app purchase store: the product file's products; unfinished transactions are kept
    // in the home folder for the next run.
    std::unique_ptr<plat::LocalStore> store;
    if (!options.products.empty()) {
        auto config = plat::readLocalStoreConfig(options.products);
        if (!config) {
            std::fprintf(stderr, "quellan: bad product file: %s\n", config.error().c_str());
            return 1;
        }
        store = std::make_unique<plat::LocalStore>(std::move(*config),
                                                   plat::joinPath(home, "Library/LocalStore/transactions.plist"));
        plat::setStore(store.get());
    }

    for (const RunnerEvent& event : options.events) {
        loop.addTimer(toDuration(event.seconds), false, [event] {
            if (event.pressButton) {
                pressAlertButton(*event.pressButton);
            } else if (!event.screenshot.empty()) {
                plat::Status written = writeScreenshot(event.screenshot);
                plat::platformLog(written ? "quellan: screenshot " + event.screenshot
                                          : "quellan: no screenshot " + event.screenshot + ": " + written.error);
            } else {
                plat::Application::shared().deliver(event.event, event.url);
            }
        });
    }
    if (options.seconds) {
        loop.addTimer(toDuration(*options.seconds), false, [&loop] { loop.stop(); });
    } else if (options.frames) {
        // Checked a few times per frame interval; stops once that many frames went by.
        auto counter = std::make_shared<RunLoopFrames>();
        const unsigned frames = *options.frames;
        loop.addTimer(toDuration(1.0 / 240), true, [&loop, counter, frames] {
            if (counter->update() >= frames) loop.stop();
        });
    }

    int status = HostMain(argc, argv);

    if (status == 0 && !options.screenshot.empty()) {
        if (plat::Status written = writeScreenshot(options.screenshot); !written) {
            std::fprintf(stderr, "quellan: no screenshot: %s\n", written.error.c_str());
            status = 1;
        }
    }

    // The engine goes down in order: the director (scenes, caches, GL view), the script
    // engine, the autorelease pools.
    cocos2d::CCDirector::sharedDirector()->end();
    cocos2d::CCDirector::sharedDirector()->mainLoop();
    if (cocos2d::CCApplication* app = cocos2d::CCApplication::sharedApplication()) app->stopMainLoop();
    cocos2d::CCScriptEngineManager::purgeSharedManager();
    cocos2d::CCPoolManager::purgePoolManager();
    plat::setStore(nullptr);
    plat::setLogSink(std::move(previousSink));
    return status;
}
