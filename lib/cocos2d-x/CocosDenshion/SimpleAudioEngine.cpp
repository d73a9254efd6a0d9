/*
 * Models an audio engine as plain state. Music has one path and one state, while each effect has
 * an entry in a map under its id. Play, pause, resume and stop calls move these between states and
 * are also recorded by name, even when they change nothing; volume calls and state queries are not
 * recorded. A stopped effect has no entry, so entries are either playing or paused.
 */
#include "SimpleAudioEngine.h"

#include <algorithm>

namespace CocosDenshion {

static SimpleAudioEngine* s_engine = nullptr;

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    if (!s_engine) s_engine = new SimpleAudioEngine();
    return s_engine;
}

void SimpleAudioEngine::end()
{
    delete s_engine;
    // Cleared so that the next sharedEngine() call makes a new engine, with default volumes, no
    // effects and an empty record.
    s_engine = nullptr;
}

SimpleAudioEngine::SimpleAudioEngine() = default;

void SimpleAudioEngine::record(const std::string& call)
{
    // Bounded: a long session must not grow this without end.
    if (m_calls.size() >= 4096) m_calls.erase(m_calls.begin(), m_calls.begin() + 2048);
    // At the limit the older half goes first: of 4096 entries 2048 stay, and this call makes 2049.
    m_calls.push_back(call);
}

static std::string withPath(const char* name, const char* path)
{
    return path ? std::string(name) + " " + path : std::string(name);
}

void SimpleAudioEngine::preloadBackgroundMusic(const char* pszFilePath)
{
    record(withPath("preloadBackgroundMusic", pszFilePath));
}

void SimpleAudioEngine::playBackgroundMusic(const char* pszFilePath, bool bLoop)
{
    record(withPath("playBackgroundMusic", pszFilePath));
    // A null path leaves the current music as it was, though the call has been recorded.
    if (!pszFilePath) return;
    m_musicPath = pszFilePath;
    m_musicLoop = bLoop;
    m_musicState = State::Playing;
}

void SimpleAudioEngine::stopBackgroundMusic(bool bReleaseData)
{
    record("stopBackgroundMusic");
    m_musicState = State::Stopped;
    // Without bReleaseData the path stays, which lets rewindBackgroundMusic start the same music
    // again.
    if (bReleaseData) m_musicPath.clear();
}

void SimpleAudioEngine::pauseBackgroundMusic()
{
    record("pauseBackgroundMusic");
    // Stopped music must not become paused, or a later resume would start it.
    if (m_musicState == State::Playing) m_musicState = State::Paused;
}

void SimpleAudioEngine::resumeBackgroundMusic()
{
    record("resumeBackgroundMusic");
    if (m_musicState == State::Paused) m_musicState = State::Playing;
}

void SimpleAudioEngine::rewindBackgroundMusic()
{
    record("rewindBackgroundMusic");
    // Starts stopped music again if its path was kept. Paused music stays paused.
    if (!m_musicPath.empty() && m_musicState == State::Stopped) m_musicState = State::Playing;
}

bool SimpleAudioEngine::willPlayBackgroundMusic()
{
    return false;
}

bool SimpleAudioEngine::isBackgroundMusicPlaying()
{
    return m_musicState == State::Playing;
}

float SimpleAudioEngine::getBackgroundMusicVolume() { return m_musicVolume; }
// Values outside the range move to the nearest end: 1.5 becomes 1.0 and -0.2 becomes 0.0.
void SimpleAudioEngine::setBackgroundMusicVolume(float volume) { m_musicVolume = std::clamp(volume, 0.0f, 1.0f); }
float SimpleAudioEngine::getEffectsVolume() { return m_effectsVolume; }
void SimpleAudioEngine::setEffectsVolume(float volume) { m_effectsVolume = std::clamp(volume, 0.0f, 1.0f); }

unsigned int SimpleAudioEngine::playEffect(const char* pszFilePath, bool bLoop)
{
    record(withPath("playEffect", pszFilePath));
    if (!pszFilePath) return 0;
    // Ids start at 1, so the 0 answered for a null path names no effect. The counter runs on when
    // effects are stopped, so an old id does not come to mean a new effect.
    const unsigned int id = m_nextEffectId++;
    m_effects[id] = Effect{pszFilePath, bLoop, State::Playing};
    return id;
}

void SimpleAudioEngine::pauseEffect(unsigned int nSoundId)
{
    record("pauseEffect " + std::to_string(nSoundId));
    auto it = m_effects.find(nSoundId);
    // An unknown or already stopped id is ignored.
    if (it != m_effects.end() && it->second.state == State::Playing) it->second.state = State::Paused;
}

void SimpleAudioEngine::pauseAllEffects()
{
    record("pauseAllEffects");
    for (auto& [id, e] : m_effects) {
        if (e.state == State::Playing) e.state = State::Paused;
    }
}

void SimpleAudioEngine::resumeEffect(unsigned int nSoundId)
{
    record("resumeEffect " + std::to_string(nSoundId));
    auto it = m_effects.find(nSoundId);
    if (it != m_effects.end() && it->second.state == State::Paused) it->second.state = State::Playing;
}

void SimpleAudioEngine::resumeAllEffects()
{
    record("resumeAllEffects");
    for (auto& [id, e] : m_effects) {
        if (e.state == State::Paused) e.state = State::Playing;
    }
}

void SimpleAudioEngine::stopEffect(unsigned int nSoundId)
{
    record("stopEffect " + std::to_string(nSoundId));
    m_effects.erase(nSoundId);
}

void SimpleAudioEngine::stopAllEffects()
{
    record("stopAllEffects");
    m_effects.clear();
}

void SimpleAudioEngine::preloadEffect(const char* pszFilePath)
{
    record(withPath("preloadEffect", pszFilePath));
}

void SimpleAudioEngine::unloadEffect(const char* pszFilePath)
{
    record(withPath("unloadEffect", pszFilePath));
    if (!pszFilePath) return;
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        // Drops each effect playing or paused from this path, compared as text. erase answers the
        // next entry, so the iterator moves on only in the other branch.
        if (it->second.path == pszFilePath) it = m_effects.erase(it);
        else ++it;
    }
}

SimpleAudioEngine::State SimpleAudioEngine::effectState(unsigned int nSoundId) const
{
    auto it = m_effects.find(nSoundId);
    return it == m_effects.end() ? State::Stopped : it->second.state;
}

}  // namespace CocosDenshion
