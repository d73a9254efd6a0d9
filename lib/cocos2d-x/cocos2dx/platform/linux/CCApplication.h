#pragma once
// The engine's application object. The game's application class derives from it; its
// constructor registers the one shared application. run() launches the game and installs the
// frame timer (the display link) on the main run loop, then returns: the run loop drives
// CCDirector::mainLoop once per animation interval from then on.
// Main thread only.
#include <memory>

#include "CCApplicationProtocol.h"

NS_CC_BEGIN

class CCApplication : public CCApplicationProtocol {
public:
    CCApplication();
    ~CCApplication() override;

    // Calls applicationDidFinishLaunching and, when it answers true, starts the main loop.
    // Returns 0.
    int run();

    // The registered application; NULL before one is constructed or after it is destroyed.
    static CCApplication* sharedApplication();

    // (Re)installs the frame timer with this interval in seconds (the display link).
    void setAnimationInterval(double interval) override;
    // The first preferred language of the device.
    ccLanguageType getCurrentLanguage() override;
    TargetPlatform getTargetPlatform() override;

    // Our display link's own controls: stops the frame timer (setAnimationInterval starts it
    // again) and tells whether it is installed.
    void stopMainLoop();
    bool isMainLoopRunning() const;

protected:
    static CCApplication* sm_pSharedApplication;

private:
    unsigned long long m_uFrameTimer;  // 0 when no frame timer is installed
};

NS_CC_END
