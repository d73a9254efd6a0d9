/*
 * Ties the game's start-up to a repeating timer that runs the director's main loop. run launches
 * the game and installs the timer; setAnimationInterval replaces it, and stopMainLoop cancels it.
 * The timer id is the sole record of whether the loop is running. The device profile supplies the
 * language and the target kind.
 */
#include "CCApplication.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "CCDirector.h"
#include "platform/services/Device.h"
#include "platform/runtime/RunLoop.h"

NS_CC_BEGIN

CCApplication* CCApplication::sm_pSharedApplication = NULL;

CCApplication::CCApplication() : m_uFrameTimer(0)
{
    CCAssert(!sm_pSharedApplication, "");
    sm_pSharedApplication = this;
}

CCApplication::~CCApplication()
{
    // The timer's callback goes to the director and not through this object, so it would keep
    // firing after destruction if it were not cancelled.
    stopMainLoop();
    if (sm_pSharedApplication == this) sm_pSharedApplication = NULL;
}

int CCApplication::run()
{
    if (applicationDidFinishLaunching()) {
        // Read after the launch call, so an interval the game chose on the director while
        // launching is the one used.
        setAnimationInterval(CCDirector::sharedDirector()->getAnimationInterval());
    }
    return 0;
}

CCApplication* CCApplication::sharedApplication()
{
    return sm_pSharedApplication;
}

// A frame at least once a day.
static const double kLongestFrameInterval = 24 * 60 * 60;

void CCApplication::setAnimationInterval(double interval)
{
    // Cancelling first keeps two timers from driving the main loop at once.
    stopMainLoop();
    // Written as a negated comparison so that NaN is caught along with zero and negative values;
    // infinity needs the second test.
    if (!(interval > 0) || !std::isfinite(interval)) interval = 1.0 / 60;
    interval = std::min(interval, kLongestFrameInterval);  // within the timer's range
    // The cast truncates: 1.0 / 60 becomes 16666666 nanoseconds.
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(interval));
    m_uFrameTimer = plat::RunLoop::main().addTimer(period, true, [] { CCDirector::sharedDirector()->mainLoop(); });
}

void CCApplication::stopMainLoop()
{
    if (m_uFrameTimer) {
        plat::RunLoop::main().cancelTimer(m_uFrameTimer);
        m_uFrameTimer = 0;
    }
}

bool CCApplication::isMainLoopRunning() const
{
    return m_uFrameTimer != 0;
}

ccLanguageType CCApplication::getCurrentLanguage()
{
    const plat::DeviceProfile profile = plat::deviceProfile();
    if (profile.preferredLanguages.empty()) return kLanguageEnglish;
    // Keeps the language and drops script or region: "zh-Hans" gives "zh" and "pt-BR" gives "pt".
    // A code not in the table, such as "nl", ends as English.
    const std::string code = profile.preferredLanguages.front().substr(0, 2);
    static const struct { const char* code; ccLanguageType type; } table[] = {
        {"zh", kLanguageChinese}, {"en", kLanguageEnglish},  {"fr", kLanguageFrench},
        {"it", kLanguageItalian}, {"de", kLanguageGerman},   {"es", kLanguageSpanish},
        {"ru", kLanguageRussian}, {"ko", kLanguageKorean},   {"ja", kLanguageJapanese},
        {"hu", kLanguageHungarian}, {"pt", kLanguagePortuguese}, {"ar", kLanguageArabic},
    };
    for (const auto& entry : table) {
        if (code == entry.code) return entry.type;
    }
    return kLanguageEnglish;
}

TargetPlatform CCApplication::getTargetPlatform()
{
    return plat::deviceProfile().interfaceIdiom == 1 ? kTargetIpad : kTargetIphone;
}

NS_CC_END
