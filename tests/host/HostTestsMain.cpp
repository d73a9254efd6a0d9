// The test program's one engine application object, as the game's main file holds its own.
#include <sstream>

#include "HostFixture.h"
#include "RootViewController.h"

namespace qtest {

std::vector<std::string>& recordedCalls()
{
    // Built on first use, so it can be reached safely whatever the order in which static objects
    // are set up.
    static std::vector<std::string> calls;
    return calls;
}

bool RecordingAppDelegate::applicationDidFinishLaunching()
{
    // Null when the current clock is not a manual one; the sleep count is then written as 0.
    auto* clock = dynamic_cast<plat::ManualClock*>(&plat::clock());
    auto& app = plat::Application::shared();
    const plat::Window* key = app.keyWindow();
    std::ostringstream state;
    state << "applicationDidFinishLaunching sleeps=" << (clock ? clock->sleeps().size() : 0)
          << " keyWindow=" << (key ? "yes" : "no") << " statusBarHidden=" << (app.statusBarHidden() ? "yes" : "no")
          << " root=" << (AppController::getRootViewController() ? "set" : "nil");
    // Recorded before the real start-up runs, so the line shows the state the launch left,
    // untouched by the scripts.
    recordedCalls().push_back(state.str());
    return AppDelegate::applicationDidFinishLaunching();
}

}  // namespace qtest

static qtest::RecordingAppDelegate s_sharedApplication;

qtest::RecordingAppDelegate& qtest::testApplication()
{
    return s_sharedApplication;
}
