#pragma once
// The game's engine application: sets up the director and the Lua engine and runs the game's
// start-up script; passes the application's background and foreground on to the engine.
// Exactly one instance per process: the program's main file holds it as a static object,
// whose construction registers it as the engine's shared application. Main thread only.
#include "CCApplication.h"

class AppDelegate : public cocos2d::CCApplication {
public:
    AppDelegate();
    // Ends the engine's audio engine.
    ~AppDelegate() override;

    // The script start-up. Runs at launch (CCApplication::run) and again on every director
    // restart, on the script engine of that moment. Always answers true: a missing or failing
    // script, zip or module is reported by the engine in its log.
    bool applicationDidFinishLaunching() override;
    // Stops animation, pauses the director and the audio, posts "APP_ENTER_BACKGROUND".
    void applicationDidEnterBackground() override;
    // Starts animation, resumes the director and the audio, posts "APP_ENTER_FOREGROUND".
    void applicationWillEnterForeground() override;
};
