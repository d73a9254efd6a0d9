#pragma once
// The director: owns the scene being shown, the scheduler and the frame. mainLoop() runs once
// per frame from the application's frame timer: a requested restart first, then the scheduler
// (unless paused), drawing, and the drain of the autorelease pool.
// Main thread only.
#include <vector>

#include "CCArray.h"
#include "CCGeometry.h"
#include "CCObject.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCActionManager;
class CCEGLView;
class CCEGLViewProtocol;
class CCNode;
class CCScene;
class CCScheduler;

// Posted through the shared notification centre once a restart has dropped everything
// scheduled, before the application is launched again.
inline constexpr const char* kCCDirectorDidResetNotification = "CCDirectorDidReset";

typedef enum {
    kCCDirectorProjection2D,      // orthographic, the window size in points
    kCCDirectorProjection3D,      // 60 degree perspective
    kCCDirectorProjectionCustom,  // the caller sets the matrices
    kCCDirectorProjectionDefault = kCCDirectorProjection3D,
} ccDirectorProjection;

class CCDirector : public CCObject {
public:
    static CCDirector* sharedDirector();
    CCDirector();
    ~CCDirector() override;
    virtual bool init(void);

    CCScene* getRunningScene(void) { return m_pRunningScene; }

    // Seconds per frame (default 1/60). Installs the new interval on the frame timer while
    // animating.
    double getAnimationInterval(void) { return m_dAnimationInterval; }
    virtual void setAnimationInterval(double dValue);

    bool isDisplayStats(void) { return m_bDisplayStats; }
    void setDisplayStats(bool bDisplayStats) { m_bDisplayStats = bDisplayStats; }
    float getSecondsPerFrame() { return m_fSecondsPerFrame; }

    CCEGLView* getOpenGLView(void) { return m_pobOpenGLView; }
    void setOpenGLView(CCEGLView* pobOpenGLView);

    bool isNextDeltaTimeZero(void) { return m_bNextDeltaTimeZero; }
    void setNextDeltaTimeZero(bool bNextDeltaTimeZero) { m_bNextDeltaTimeZero = bNextDeltaTimeZero; }

    bool isPaused(void) { return m_bPaused; }
    // Whether frames are being drawn (startAnimation .. stopAnimation).
    bool isAnimating(void) { return !m_bInvalid; }
    unsigned int getTotalFrames(void) { return m_uTotalFrames; }
    // The seconds passed to the scheduler in the last frame.
    float getDeltaTime() { return m_fDeltaTime; }

    ccDirectorProjection getProjection(void) { return m_eProjection; }
    void setProjection(ccDirectorProjection kProjection);
    void setViewport();
    bool isSendCleanupToScene(void) { return m_bSendCleanupToScene; }

    CCNode* getNotificationNode() { return m_pNotificationNode; }
    void setNotificationNode(CCNode* node);

    // The design size in points.
    CCSize getWinSize(void);
    CCSize getWinSizeInPixels(void);
    CCSize getVisibleSize();
    CCPoint getVisibleOrigin();
    // Between window coordinates (origin top-left) and GL coordinates (origin bottom-left).
    CCPoint convertToGL(const CCPoint& obPoint);
    CCPoint convertToUI(const CCPoint& obPoint);
    float getZEye(void);

    // The first scene; asserts when a scene already runs or waits to run from the next frame.
    void runWithScene(CCScene* pScene);
    void pushScene(CCScene* pScene);
    void popScene(void);
    void popToRootScene(void);
    void popToSceneStackLevel(int level);
    // Replaces the running scene at the start of the next frame.
    void replaceScene(CCScene* pScene);

    // Ends the engine at the start of the next frame: scenes, caches and the GL view go.
    void end(void);
    // Stops the scheduler (frames still draw, at 4 per second) / starts it again.
    void pause(void);
    void resume(void);
    // Stops / starts the frame timer.
    virtual void stopAnimation(void);
    virtual void startAnimation(void);

    void drawScene(void);
    void purgeCachedData(void);
    void setDefaultValues(void);
    void setGLDefaultValues(void);
    void setAlphaBlending(bool bOn);
    void setDepthTest(bool bOn);

    // One frame: a requested purge or restart, then (while animating) drawScene and the drain
    // of the autorelease pool.
    virtual void mainLoop(void);

    void setContentScaleFactor(float scaleFactor);
    float getContentScaleFactor(void) { return m_fContentScaleFactor; }

    CCScheduler* getScheduler() { return m_pScheduler; }
    void setScheduler(CCScheduler* pScheduler);
    // Runs the nodes' actions; updated by the scheduler every frame (system priority).
    CCActionManager* getActionManager() { return m_pActionManager; }

    // Asks for a restart at the start of the next frame (never inside the caller, which may
    // be a script): everything scheduled is unscheduled, the scenes go, the caches, the
    // file-lookup cache and the script engine are purged, and the application's
    // applicationDidFinishLaunching runs again. Native observers of
    // kCCDirectorDidResetNotification hear of it between the reset and the relaunch, so that
    // native work outliving the scripts (a running download) can schedule itself again. What
    // the old scripts' handlers ask for while they are torn down (a restart, an end, a schedule)
    // is dropped with them: one restart relaunches the game once.
    void restartDirector();
    bool isRestartRequested() { return m_bRestartDirectorInNextLoop; }

protected:
    void purgeDirector();
    void reset();
    // Takes the running scene off the stage (exit, cleanup, release) and empties the scene stack.
    void dropScenes();
    void setNextScene(void);
    void calculateDeltaTime();
    void showStats();

    CCEGLView* m_pobOpenGLView;
    CCScheduler* m_pScheduler;
    CCActionManager* m_pActionManager;
    double m_dAnimationInterval;
    double m_dOldAnimationInterval;
    bool m_bLandscape;
    bool m_bDisplayStats;
    float m_fAccumDt;
    float m_fFrameRate;
    bool m_bPaused;
    bool m_bInvalid;  // animation stopped
    unsigned int m_uTotalFrames;
    unsigned int m_uFrames;
    float m_fSecondsPerFrame;
    CCScene* m_pRunningScene;
    CCScene* m_pNextScene;
    bool m_bSendCleanupToScene;
    CCArray* m_pobScenesStack;
    double m_dLastUpdate;  // seconds on the process clock
    float m_fDeltaTime;
    bool m_bNextDeltaTimeZero;
    ccDirectorProjection m_eProjection;
    CCSize m_obWinSizeInPoints;
    float m_fContentScaleFactor;
    CCNode* m_pNotificationNode;
    bool m_bPurgeDirecotorInNextLoop;
    bool m_bRestartDirectorInNextLoop;

    friend class CCEGLViewProtocol;
};

NS_CC_END
