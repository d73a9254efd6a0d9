#pragma once
// The engine's simple audio engine. There is no sound device here: the engine keeps the
// state that callers and tests can observe (what plays, what is paused, volumes) and a record
// of every call, and plays nothing. Main thread only.
#include <map>
#include <string>
#include <vector>

namespace CocosDenshion {

class SimpleAudioEngine {
public:
    enum class State { Stopped, Playing, Paused };

    static SimpleAudioEngine* sharedEngine();
    // Releases the shared engine (the application's destructor calls it).
    static void end();

    void preloadBackgroundMusic(const char* pszFilePath);
    void playBackgroundMusic(const char* pszFilePath, bool bLoop = false);
    void stopBackgroundMusic(bool bReleaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool willPlayBackgroundMusic();
    bool isBackgroundMusicPlaying();

    // 0.0 to 1.0 (clamped).
    float getBackgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    float getEffectsVolume();
    void setEffectsVolume(float volume);

    // Answers the effect's id (from 1); effects stay "playing" until stopped.
    unsigned int playEffect(const char* pszFilePath, bool bLoop = false);
    void pauseEffect(unsigned int nSoundId);
    void pauseAllEffects();
    void resumeEffect(unsigned int nSoundId);
    void resumeAllEffects();
    void stopEffect(unsigned int nSoundId);
    void stopAllEffects();
    void preloadEffect(const char* pszFilePath);
    void unloadEffect(const char* pszFilePath);

    // What the stand-in recorded.
    State backgroundMusicState() const { return m_musicState; }
    const std::string& backgroundMusicPath() const { return m_musicPath; }
    State effectState(unsigned int nSoundId) const;  // Stopped for an unknown id
    // Every call by name, in order ("pauseBackgroundMusic", "playEffect a.wav", ...).
    const std::vector<std::string>& recordedCalls() const { return m_calls; }

private:
    SimpleAudioEngine();
    void record(const std::string& call);

    State m_musicState = State::Stopped;
    std::string m_musicPath;
    bool m_musicLoop = false;
    float m_musicVolume = 1.0f;
    float m_effectsVolume = 1.0f;
    struct Effect { std::string path; bool loop; State state; };
    std::map<unsigned int, Effect> m_effects;
    unsigned int m_nextEffectId = 1;
    std::vector<std::string> m_calls;
};

}  // namespace CocosDenshion
