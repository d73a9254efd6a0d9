#include "Runner.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <quellan/BuildSettings.h>

#include "CCApplication.h"
#include "CCAutoreleasePool.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCScriptSupport.h"
#include "HostMain.h"
#include "CCLuaStack.h"
#include "LinuxDevice.h"
#include "RunWatcher.h"
#include "ScreenLog.h"
#include "platform/runtime/DynamicLibrary.h"
#include "platform/base/Clock.h"
#include "platform/services/Device.h"
#include "platform/files/Crypto.h"
#include "platform/files/FileSystem.h"
#include "platform/ui/GLSurface.h"
#include "platform/net/HttpDownloadQueue.h"
#include "platform/services/LocalStore.h"
#include "platform/services/PaymentQueue.h"
#include "platform/base/Log.h"
#include "platform/net/NetPolicy.h"
#include "platform/files/Paths.h"
#include "platform/files/PropertyList.h"
#include "platform/runtime/MainThreadWork.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/View.h"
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

// The first relative path of the command line when the folder quellan was started in is gone
// (removed since): such a path has nothing to be resolved against. "" otherwise.
std::string unresolvablePath(const RunnerOptions& options)
{
    if (char* cwd = ::getcwd(nullptr, 0)) {
        std::free(cwd);
        return "";
    }
    std::vector<std::string> paths{options.bundle, options.home, options.screenshot, options.products, options.caFile};
    for (const RunnerEvent& event : options.events) paths.push_back(event.screenshot);
    for (const std::string& path : paths) {
        if (!path.empty() && path[0] != '/') return path;
    }
    return "";
}

// A name with every byte but letters, digits, '.', '-' and '_' turned into '_'.
std::string plainBytes(const std::string& name)
{
    std::string plain;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        plain += ok ? c : '_';
    }
    return plain;
}

// A plain folder name: 1 to 255 letters, digits, '.', '-' and '_', not only points.
bool isPlainName(const std::string& name)
{
    return name.size() <= 255 && name.find_first_not_of('.') != std::string::npos && plainBytes(name) == name;
}

// The first kHomeNameKept bytes of a name made plain, `separator` and the first 8 hexadecimal
// digits of the SHA-256 of the whole name.
constexpr std::size_t kHomeNameKept = 64;
std::string digestedName(const std::string& name, char separator)
{
    const std::string digest = plat::crypto::toHex(plat::crypto::sha256(name)).substr(0, 8);
    return plainBytes(name).substr(0, kHomeNameKept) + separator + digest;
}

// A name from the bundle as the name of its home folder: the name itself when it is a plain
// folder name, so that existing homes stay where they are; any other one (one of points only
// too) digested after a '+', which no plain name holds, so that distinct names never share a
// home. "" for an empty name.
std::string homeFolderName(const std::string& name)
{
    if (name.empty() || isPlainName(name)) return name;
    return digestedName(name, '+');
}

// The earlier namings of homes, for the homes they left: with '-' before the digest (which a
// plain name may hold too), and before that every byte made plain without a digest (shared
// by distinct names). Both left names of points only to the bundle folder's name ("").
std::string homeFolderNameWithDash(const std::string& name)
{
    if (isPlainName(name)) return name;
    if (name.find_first_not_of('.') == std::string::npos) return "";
    return digestedName(name, '-');
}
std::string homeFolderNameMadePlain(const std::string& name)
{
    const std::string plain = plainBytes(name);
    return plain.find_first_not_of('.') == std::string::npos ? "" : plain;
}

// The name of the game's home folder under a naming: that of its CFBundleIdentifier, else of
// its bundle folder's name, else "game"; `from` gets the name it was made of.
using HomeNaming = std::string (*)(const std::string&);
std::string homeName(const plat::Dictionary& info, const std::string& bundle, HomeNaming naming, std::string* from)
{
    if (auto it = info.find("CFBundleIdentifier"); it != info.end() && it->second.asText()) {
        *from = *it->second.asText();
        if (std::string name = naming(*from); !name.empty()) return name;
    }
    *from = bundle.substr(bundle.find_last_of('/') + 1);
    if (std::string name = naming(*from); !name.empty()) return name;
    *from = "";
    return "game";
}

// When the game's home `home` is not there yet, the home the game had under the naming with
// '-' is moved there (one line) when it is there and carries the digest of the name this home
// is made of: no other game had it. Another earlier home, one that games of other names may
// have shared, is named in one line and left where it is.
void takeOverEarlierHome(const plat::Dictionary& info, const std::string& bundle, const std::string& folder,
                         const std::string& from, const std::string& home)
{
    std::string dashedFrom;
    const std::string dashedName = homeName(info, bundle, homeFolderNameWithDash, &dashedFrom);
    std::string madePlainFrom;
    const std::string madePlain = folder + homeName(info, bundle, homeFolderNameMadePlain, &madePlainFrom);
    std::string earlier;
    if (const std::string dashed = folder + dashedName; dashed != home && plat::fs::isDirectory(dashed)) {
        if (dashedFrom == from && dashedName != from) {
            if (std::rename(dashed.c_str(), home.c_str()) == 0) {
                plat::platformLog("quellan: moved this game's home from " + dashed + " (its name before) to " + home);
                return;
            }
            plat::platformLog("quellan: cannot move this game's home from " + dashed + " (its name before) to " + home +
                              ": " + std::strerror(errno));
            return;
        }
        earlier = dashed;
    } else if (madePlain != home && plat::fs::isDirectory(madePlain)) {
        earlier = madePlain;
    }
    if (earlier.empty()) return;
    plat::platformLog("quellan: " + earlier + " may be this game's earlier home (other games could share that name, so it "
                      "stays); to keep its saves, replace " + home + " with it");
}

// The game's own home under the user's data folder ($XDG_DATA_HOME, else ~/.local/share):
// "quellan/<name>", the name of its CFBundleIdentifier, else of its bundle folder's name
// (homeFolderName). A home the game had under an earlier naming is taken over or named.
std::string defaultHome(const plat::Dictionary& info, const std::string& bundle)
{
    std::string folder = "/tmp/quellan/";
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        folder = std::string(xdg) + "/quellan/";
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        folder = std::string(home) + "/.local/share/quellan/";
    }
    std::string from;
    const std::string home = folder + homeName(info, bundle, homeFolderName, &from);
    if (!plat::fs::exists(home)) takeOverEarlierHome(info, bundle, folder, from, home);
    return home;
}

// The folder part of a file path ("." for a bare name).
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "" when the file holds at least one PEM certificate, else why not.
std::string checkCertificatesFile(const std::string& path)
{
    if (!plat::fs::isRegularFile(path)) return "no certificates file at " + path;
    auto bytes = plat::fs::readFile(path);
    if (!bytes) return "cannot read the certificates file " + path;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string_view::npos) {
        return "no PEM certificate (-----BEGIN CERTIFICATE-----) in " + path;
    }
    return "";
}

// The store component's version as its copy beside the loaded file says, or "".
std::string componentVersion(const std::string& libraryPath)
{
    auto info = plat::readPropertyList(folderOf(libraryPath) + "/XQSource.bundle/sdk_dylib_Info.plist");
    if (!info || !info->asDictionary()) return "";
    const plat::Dictionary& dict = *info->asDictionary();
    auto it = dict.find("SDK_Dylib_Version");
    return it != dict.end() && it->second.asText() ? *it->second.asText() : "";
}

// The start-up lines that say what the game will miss.
void logBundleFacts(const std::string& bundle, bool hasInfo, const RunnerOptions& options)
{
    if (!hasInfo) {
        plat::platformLog("quellan: the bundle has no Info.plist: the game runs without a bundle identifier or "
                          "versions, and its home is named after the bundle folder");
    }
    const std::string hashedStartup = "scripts/" + plat::crypto::toHex(plat::crypto::md5("main.lua")) + ".lua";
    if (!plat::fs::isRegularFile(bundle + "/scripts/main.lua") && !plat::fs::isRegularFile(bundle + "/" + hashedStartup)) {
        plat::platformLog("quellan: the bundle has no start-up script (scripts/main.lua, or " + hashedStartup +
                          " under its hashed name): the run ends at once");
    }
    if (!plat::fs::isRegularFile(bundle + "/res/framework_precompiled.zip")) {
        plat::platformLog("quellan: the bundle has no res/framework_precompiled.zip, which is optional (script modules "
                          "packed as chunks): the engine says it cannot load it, and the game goes on");
    }
    if (!plat::fs::isRegularFile(bundle + "/XQAppPlatformKit.bundle/XQAppPlatformKitDylib.framework/XQAppPlatformKitDylib.xq")) {
        plat::platformLog("quellan: the bundle has no store component copy (XQAppPlatformKit.bundle/"
                          "XQAppPlatformKitDylib.framework): unless the home holds one, the kit shows its "
                          "failed-load alert");
    }
    const std::string endpoint = QUELLAN_STORE_ENDPOINT;
    const bool unreachable = endpoint.size() >= 8 && endpoint.compare(endpoint.size() - 8, 8, ".invalid") == 0;
    if (options.store.empty() && unreachable) {
        plat::platformLog("quellan: the store endpoint is the build's default " + endpoint +
                          ", which nothing answers: start the sample store (build/samples/store/sample_store) "
                          "and give --store https://127.0.0.1:PORT --ca-file its certificate");
    }
}

// Says once per server of the run that its certificate is not trusted and how to trust it:
// the game and the kit only see a failed transfer. Any thread.
void tellUntrustedCertificate(const std::string& server)
{
    // Never destroyed: a transfer thread may still end a transfer while the process exits.
    static std::mutex* mutex = new std::mutex;
    static auto* told = new std::set<std::string>;
    {
        std::lock_guard<std::mutex> lock(*mutex);
        if (!told->insert(server).second) return;
    }
    plat::platformLog("quellan: the certificate of " + server +
                      " is not trusted, so downloads and requests to it are refused: --ca-file FILE.pem trusts the "
                      "certificates in FILE.pem (the sample store's is build/samples/store/store-cert.pem)");
}

// The text of a lifecycle event as the command line gives it.
std::string eventName(const RunnerEvent& event)
{
    switch (event.event) {
    case plat::AppEvent::ResignActive: return "resign-active";
    case plat::AppEvent::BecomeActive: return "become-active";
    case plat::AppEvent::EnterBackground: return "background";
    case plat::AppEvent::EnterForeground: return "foreground";
    case plat::AppEvent::OpenURL: return "open-url=" + event.url;
    default: return "other";
    }
}

// The store of a run without a product file: the platform's store without products, which
// allows no payments (the game's purchases end there without a word, as on a phone where they
// are turned off). The first time the game asks whether it may pay, or pays, one line says why
// and what stocks the local store.
class StoreWithoutProducts final : public plat::Store {
public:
    explicit StoreWithoutProducts(plat::Store& none) : m_none(none) {}

    bool canMakePayments() const override
    {
        tell();
        return m_none.canMakePayments();
    }
    void addPayment(const plat::Payment& payment) override
    {
        tell();
        m_none.addPayment(payment);
    }
    void startProductsRequest(const std::shared_ptr<plat::ProductsRequest>& request) override
    {
        m_none.startProductsRequest(request);
    }
    void addTransactionObserver(plat::PaymentTransactionObserver* observer) override
    {
        m_none.addTransactionObserver(observer);
    }
    void removeTransactionObserver(plat::PaymentTransactionObserver* observer) override
    {
        m_none.removeTransactionObserver(observer);
    }
    void finishTransaction(const plat::TransactionRef& transaction) override { m_none.finishTransaction(transaction); }
    std::vector<plat::TransactionRef> transactions() const override { return m_none.transactions(); }

private:
    void tell() const
    {
        if (m_told) return;
        m_told = true;
        plat::platformLog("quellan: payments are not allowed in this run: --products FILE stocks the local store");
    }

    plat::Store& m_none;
    mutable bool m_told = false;  // main thread only, as every store call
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
    const plat::MainThreadWork work("writing a screenshot");
    plat::GLSurface* surface = cocos2d::CCEGLView::sharedOpenGLView()->getGLSurface();
    if (!surface) return plat::Status::failure("the game view has no GL surface");
    plat::Image frame;
    frame.width = surface->width();
    frame.height = surface->height();
    frame.rgba = surface->readPixels();
    return plat::writeScreenPNG(path, &frame);
}

// Script errors: the start-up script's end the run at once; the others are counted.
struct ScriptErrors {
    unsigned count = 0;
    bool startupFailed = false;
};

}  // namespace

int runQuellan(const RunnerOptions& options, int argc, char* argv[])
{
    plat::RunLoop& loop = plat::RunLoop::main();  // this thread is the main thread
    plat::LogSink previousSink = plat::setLogSink([](const plat::LogLine& line) {
        std::fwrite(line.text.data(), 1, line.text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    RunWatcher& watcher = RunWatcher::start(options.seconds);
    plat::setClock(nullptr);  // the real clock

    if (std::string path = unresolvablePath(options); !path.empty()) {
        std::fprintf(stderr, "quellan: cannot resolve the relative path %s: the folder quellan was started in is gone\n",
                     path.c_str());
        return 1;
    }
    const std::string bundle = absolutePath(options.bundle);
    if (!plat::fs::isDirectory(bundle)) {
        std::fprintf(stderr, "quellan: no bundle folder at %s\n", options.bundle.c_str());
        return 1;
    }
    // Checked before anything runs, so that a long run does not fail at its end.
    std::vector<std::string> shots;
    if (!options.screenshot.empty()) shots.push_back(options.screenshot);
    for (const RunnerEvent& event : options.events) {
        if (!event.screenshot.empty()) shots.push_back(event.screenshot);
    }
    for (const std::string& shot : shots) {
        if (!plat::fs::isDirectory(folderOf(shot))) {
            std::fprintf(stderr, "quellan: no folder %s for the screenshot %s\n", folderOf(shot).c_str(), shot.c_str());
            return 1;
        }
        if (plat::fs::isDirectory(shot)) {
            std::fprintf(stderr, "quellan: the screenshot %s is a folder\n", shot.c_str());
            return 1;
        }
        // A FIFO or a device there would hold the end of the run, or never take a picture.
        if (plat::fs::exists(shot) && !plat::fs::isRegularFile(shot)) {
            std::fprintf(stderr, "quellan: the screenshot %s is not a regular file\n", shot.c_str());
            return 1;
        }
    }
    if (!options.caFile.empty()) {
        if (std::string why = checkCertificatesFile(options.caFile); !why.empty()) {
            std::fprintf(stderr, "quellan: %s\n", why.c_str());
            return 1;
        }
    }
    // The in-app purchase store's products.
    std::optional<plat::LocalStoreConfig> products;
    if (!options.products.empty()) {
        auto config = plat::readLocalStoreConfig(options.products);
        if (!config) {
            std::fprintf(stderr, "quellan: bad product file: %s\n", config.error().c_str());
            return 1;
        }
        products = std::move(*config);
    }

    plat::Dictionary info;
    const std::string infoPath = bundle + "/Info.plist";
    const bool hasInfo = plat::fs::exists(infoPath);
    if (hasInfo) {
        auto read = plat::readPropertyList(infoPath);
        if (!read || !read->asDictionary()) {
            const std::string why = read ? "cannot use '" + infoPath + "': its root is not a dictionary" : read.error();
            std::fprintf(stderr, "quellan: bad Info.plist: %s\n", why.c_str());
            return 1;
        }
        info = *read->asDictionary();
    }
    const std::string home = options.home.empty() ? defaultHome(info, bundle) : absolutePath(options.home);
    if (auto made = plat::fs::createDirectories(home); !made) {
        std::fprintf(stderr, "quellan: cannot create the home folder: %s\n", made.error.c_str());
        return 1;
    }
    plat::platformLog("quellan: home " + home + " (delete it to reset the game)");
    logBundleFacts(bundle, hasInfo, options);
    plat::setAppLocations(plat::AppLocations{home, bundle, std::move(info)});
    plat::setDeviceProfile(linuxDeviceProfile());
    plat::mainScreen() = plat::Screen{};  // a landscape phone screen, 1136 x 640 at scale 1
    plat::setTextMeasurer(std::make_shared<plat::PangoTextMeasurer>());  // text as the pictures draw it
    if (!options.caFile.empty()) plat::net::setTrustedCertificatesFile(absolutePath(options.caFile));
    plat::net::setUntrustedCertificateObserver(tellUntrustedCertificate);
    if (!options.store.empty()) HostSetStoreEndpoint(options.store.c_str());

    for (const RunnerEvent& event : options.events) {
        const std::string shotPath = event.screenshot.empty() ? "" : absolutePath(event.screenshot);
        loop.addTimer(toDuration(event.seconds), false, [event, shotPath] {
            if (event.pressButton) {
                ScreenLog::press(*event.pressButton);
            } else if (!event.screenshot.empty()) {
                plat::Status written = writeScreenshot(shotPath);
                plat::platformLog(written ? "quellan: screenshot " + event.screenshot
                                          : "quellan: no screenshot " + event.screenshot + ": " + written.error);
            } else {
                plat::platformLog("quellan: event " + eventName(event));
                plat::Application::shared().deliver(event.event, event.url);
            }
        });
    }
    if (options.seconds) {
        // The watcher ends what the main thread waits for at that time; this ends the loop.
        loop.addTimer(toDuration(*options.seconds), false, [&loop] { loop.stop(); });
    } else if (options.frames) {
        // Checked a few times per frame interval; stops once that many frames went by.
        auto counter = std::make_shared<RunLoopFrames>();
        const unsigned frames = *options.frames;
        loop.addTimer(toDuration(1.0 / 240), true, [&loop, counter, frames] {
            if (counter->update() >= frames) loop.stop();
        });
    }

    // The game's relative file names land in its Documents, where its writable path points, not
    // in the caller's folder; the command line's names are absolute by now.
    const std::string endShot = options.screenshot.empty() ? "" : absolutePath(options.screenshot);
    if (::chdir(plat::documentsPath().c_str()) != 0) {
        std::fprintf(stderr, "quellan: cannot enter %s: %s\n", plat::documentsPath().c_str(), std::strerror(errno));
        return 1;
    }

    // The in-app purchase store: the product file's products, unfinished transactions kept in
    // the home folder for the next run; without a product file, one that allows no payments.
    std::unique_ptr<plat::Store> store;
    if (products) {
        store = std::make_unique<plat::LocalStore>(std::move(*products),
                                                   plat::joinPath(home, "Library/LocalStore/transactions.plist"));
    } else {
        store = std::make_unique<StoreWithoutProducts>(plat::currentStore());
    }
    plat::setStore(store.get());

    // The kit's windows, read a few times per second and logged as they change.
    ScreenLog screenLog;
    loop.addTimer(toDuration(1.0 / 20), true, [&screenLog] { screenLog.update(); });
    plat::DynamicLibrary::setOpenObserver([](const std::string& path) {
        if (std::string version = componentVersion(path); !version.empty()) {
            plat::platformLog("quellan: store component version " + version + " loaded from " + path);
        }
    });
    ScriptErrors scriptErrors;
    cocos2d::CCLuaStack::setErrorObserver([&loop, &scriptErrors, &watcher](bool wholeFile) {
        if (watcher.scriptsStopped()) return;  // the stop's own errors
        ++scriptErrors.count;
        if (wholeFile && !scriptErrors.startupFailed) {
            scriptErrors.startupFailed = true;
            plat::platformLog("quellan: the start-up script failed; ending the run");
            loop.stop();
        }
    });

    int status = HostMain(argc, argv);
    watcher.runReturned();
    const plat::MainThreadWork ending("ending the run");
    // Downloads still under way (the run ended, or a signal came, in the middle of one) end
    // here, before anything their threads use goes down; their partial files stay.
    plat::http::stopAllRequestQueues();
    cocos2d::CCLuaStack::setErrorObserver({});
    plat::DynamicLibrary::setOpenObserver({});
    plat::net::setUntrustedCertificateObserver({});

    if (watcher.scriptsStopped()) {
        status = RunWatcher::kForcedEndStatus;  // the watcher said why
    } else if (scriptErrors.startupFailed) {
        status = 3;
    } else if (scriptErrors.count > 0) {
        // However the run ended: a game that raised does not pass.
        plat::platformLog("quellan: " + std::to_string(scriptErrors.count) +
                          (scriptErrors.count == 1 ? " script error" : " script errors"));
        if (status == 0) status = 3;
    }
    if (status == 0 && !endShot.empty()) {
        if (plat::Status written = writeScreenshot(endShot); !written) {
            std::fprintf(stderr, "quellan: no screenshot: %s\n", written.error.c_str());
            status = 1;
        } else {
            plat::platformLog("quellan: screenshot " + options.screenshot);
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
    watcher.processEnding();
    // The scripts may have been stopped while the engine went down.
    if (watcher.scriptsStopped()) status = RunWatcher::kForcedEndStatus;
    plat::setLogSink(std::move(previousSink));
    return status;
}
