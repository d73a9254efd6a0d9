// The engine's notification centre and the audio engine stand-in.
#include "EngineFixture.h"
#include "SimpleAudioEngine.h"

using namespace cocos2d;
using namespace qtest;
using CocosDenshion::SimpleAudioEngine;

namespace {

// Logs who was notified and whether an object came along, then runs an optional hook, so that a
// test can change the registrations in the middle of a post.
class Listener : public CCObject {
public:
    Listener(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void onNotice(CCObject* obj)
    {
        log_->push_back(name_ + (obj ? " with object" : ""));
        if (onCall) onCall();
    }
    std::function<void()> onCall;
private:
    std::vector<std::string>* log_;
    std::string name_;
};

class NotificationTest : public EngineTest {
protected:
    void TearDown() override
    {
        // The centre goes first, so that no registration still points at a listener when it is
        // released.
        CCNotificationCenter::purgeNotificationCenter();
        for (Listener* l : listeners) l->release();
        EngineTest::TearDown();
    }
    // The fixture keeps the creating reference and releases it in TearDown; callers must not
    // release the result.
    Listener* listener(const std::string& name)
    {
        listeners.push_back(new Listener(&log, name));
        return listeners.back();
    }
    std::vector<Listener*> listeners;
    std::vector<std::string> log;
    std::vector<std::string> scriptLog;
};

}  // namespace

TEST_F(NotificationTest, PostReachesMatchingObserversAndSkipsOnesRemovedMeanwhile)
{
    CCNotificationCenter* center = CCNotificationCenter::sharedNotificationCenter();
    Listener* a = listener("a");
    Listener* b = listener("b");
    Listener* c = listener("c");
    CCObject* sender = CCString::create("sender");
    CCObject* stranger = CCString::create("stranger");
    center->addObserver(a, callfuncO_selector(Listener::onNotice), "APP_ENTER_BACKGROUND", NULL);
    // The duplicate is ignored: one post logs "a" once, and removeAllObservers(a) later counts 1.
    center->addObserver(a, callfuncO_selector(Listener::onNotice), "APP_ENTER_BACKGROUND", NULL);  // no duplicate
    center->addObserver(b, callfuncO_selector(Listener::onNotice), "APP_ENTER_BACKGROUND", NULL);
    center->addObserver(c, callfuncO_selector(Listener::onNotice), "APP_ENTER_BACKGROUND", sender);
    // Since a registered before b, this runs before b's turn in the same post, and b must then be
    // skipped.
    a->onCall = [&] { center->removeObserver(b, "APP_ENTER_BACKGROUND"); };

    center->postNotification("APP_ENTER_BACKGROUND", stranger);
    EXPECT_EQ(log, std::vector<std::string>{"a with object"}) << "b was removed by a; c only hears its sender";
    log.clear();
    a->onCall = nullptr;
    // A post without an object passes c's sender filter. It gives c the sender it registered with,
    // while a registered with none and gets null.
    center->postNotification("APP_ENTER_BACKGROUND");
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c with object"})) << "without an object the observer's own is passed";
    log.clear();
    center->postNotification("APP_ENTER_FOREGROUND");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(center->removeAllObservers(a), 1);
    CCPoolManager::sharedPoolManager()->pop();
}

TEST_F(NotificationTest, ScriptObserversGoThroughTheScriptEngine)
{
    // The recording engine takes the place of a script runtime: the centre hands it the
    // notification name and the handler number.
    CCScriptEngineManager::sharedManager()->setScriptEngine(new RecordingScriptEngine(&scriptLog));
    CCNotificationCenter* center = CCNotificationCenter::sharedNotificationCenter();
    center->registerScriptObserver(NULL, 33, "APP_ENTER_FOREGROUND");
    center->postNotification("APP_ENTER_FOREGROUND");
    EXPECT_EQ(scriptLog, std::vector<std::string>{"notification APP_ENTER_FOREGROUND handler 33"});
    center->removeAllScriptObservers();
    // 0 means that no handler is registered under the name.
    EXPECT_EQ(center->getObserverHandlerByName("APP_ENTER_FOREGROUND"), 0);
    EXPECT_EQ(scriptLog.back(), "remove handler 33");
}

TEST(AudioEngineTest, RecordsMusicAndEffectStates)
{
    SimpleAudioEngine* audio = SimpleAudioEngine::sharedEngine();
    audio->playBackgroundMusic("bgm.mp3", true);
    const unsigned int e1 = audio->playEffect("hit.wav");
    const unsigned int e2 = audio->playEffect("coin.wav");
    // One effect is paused on its own before all are paused. The resume-all below must bring back
    // both, so the single pause is not remembered separately.
    audio->pauseEffect(e2);
    audio->pauseBackgroundMusic();
    audio->pauseAllEffects();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(audio->backgroundMusicState(), SimpleAudioEngine::State::Paused);
    EXPECT_EQ(audio->effectState(e1), SimpleAudioEngine::State::Paused);
    audio->resumeBackgroundMusic();
    audio->resumeAllEffects();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(audio->effectState(e1), SimpleAudioEngine::State::Playing);
    EXPECT_EQ(audio->effectState(e2), SimpleAudioEngine::State::Playing);
    audio->stopEffect(e1);
    EXPECT_EQ(audio->effectState(e1), SimpleAudioEngine::State::Stopped);
    // Volume is limited to 1, so 3.0 reads back as 1.0.
    audio->setEffectsVolume(3.0f);
    EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 1.0f);
    // Looks at the last five entries, which leaves out the earlier play and pause calls. The
    // volume change and the state queries come between or after these calls and must add no entry
    // of their own.
    const std::vector<std::string> tail(audio->recordedCalls().end() - 5, audio->recordedCalls().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"pauseBackgroundMusic", "pauseAllEffects", "resumeBackgroundMusic",
                                               "resumeAllEffects", "stopEffect " + std::to_string(e1)}));
    SimpleAudioEngine::end();
}
