/*
 * Drives the game's frames and scene changes. mainLoop first carries out a pending end or restart,
 * then has drawScene compute the time step, run the scheduler, change the scene and draw.
 * runWithScene, pushScene, replaceScene and popScene change the stack at once but only note the
 * next scene, which setNextScene brings in during a later drawScene; end and restartDirector
 * likewise only set flags. The stack and m_pRunningScene each hold a reference to their scenes,
 * while m_pNextScene holds none and relies on the stack.
 */
#include "CCDirector.h"

#include <cmath>

#include "CCActionManager.h"
#include "CCApplication.h"
#include "CCAutoreleasePool.h"
#include "CCEGLView.h"
#include "CCFileUtils.h"
#include "CCNotificationCenter.h"
#include "CCScene.h"
#include "CCScheduler.h"
#include "CCScriptSupport.h"
#include "CCShaderCache.h"
#include "CCSpriteFrameCache.h"
#include "CCTextureCache.h"
#include "ccConfig.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"
#include "platform/base/Clock.h"

NS_CC_BEGIN

unsigned int g_uNumberOfDraws = 0;

static CCDirector* s_SharedDirector = NULL;

CCDirector* CCDirector::sharedDirector()
{
    if (!s_SharedDirector) {
        // Stored before init runs, so code reached from init that asks for the shared director
        // gets this one and does not make a second.
        s_SharedDirector = new CCDirector();
        s_SharedDirector->init();
    }
    return s_SharedDirector;
}

CCDirector::CCDirector()
    : m_pobOpenGLView(NULL), m_pScheduler(NULL), m_pActionManager(NULL), m_dAnimationInterval(1.0 / 60), m_dOldAnimationInterval(1.0 / 60),
      m_bLandscape(false), m_bDisplayStats(false), m_fAccumDt(0), m_fFrameRate(0), m_bPaused(false), m_bInvalid(false),
      m_uTotalFrames(0), m_uFrames(0), m_fSecondsPerFrame(0), m_pRunningScene(NULL), m_pNextScene(NULL),
      m_bSendCleanupToScene(false), m_pobScenesStack(NULL), m_dLastUpdate(0), m_fDeltaTime(0),
      m_bNextDeltaTimeZero(true), m_eProjection(kCCDirectorProjectionDefault), m_fContentScaleFactor(1.0f),
      m_pNotificationNode(NULL), m_bPurgeDirecotorInNextLoop(false), m_bRestartDirectorInNextLoop(false)
{
}

bool CCDirector::init()
{
    setDefaultValues();
    m_pobScenesStack = new CCArray();
    m_pScheduler = new CCScheduler();
    m_pActionManager = new CCActionManager();
    // Actions advance only through this scheduled update; reset has to repeat it after clearing
    // the scheduler.
    m_pScheduler->scheduleUpdateForTarget(m_pActionManager, kCCPrioritySystem, false);
    return true;
}

CCDirector::~CCDirector()
{
    // m_pNextScene and the view are not released here, because the director holds no reference to
    // them.
    CC_SAFE_RELEASE(m_pRunningScene);
    CC_SAFE_RELEASE(m_pNotificationNode);
    CC_SAFE_RELEASE(m_pobScenesStack);
    CC_SAFE_RELEASE(m_pScheduler);
    CC_SAFE_RELEASE(m_pActionManager);
    // After purgeDirector the static pointer may already name a newer director, which must not be
    // cleared.
    if (s_SharedDirector == this) s_SharedDirector = NULL;
}

void CCDirector::setDefaultValues()
{
    m_dOldAnimationInterval = m_dAnimationInterval = 1.0 / 60;
    m_bDisplayStats = false;
}

void CCDirector::setGLDefaultValues()
{
    if (!m_pobOpenGLView) return;
    setAlphaBlending(true);
    setDepthTest(false);
    setProjection(m_eProjection);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void CCDirector::setOpenGLView(CCEGLView* pobOpenGLView)
{
    CCAssert(pobOpenGLView, "opengl view should not be null");
    if (m_pobOpenGLView == pobOpenGLView) return;
    m_pobOpenGLView = pobOpenGLView;
    if (!m_pobOpenGLView) return;
    // Read before the defaults are set, since setProjection and setViewport work from this size.
    m_obWinSizeInPoints = m_pobOpenGLView->getDesignResolutionSize();
    if (m_pobOpenGLView->isOpenGLReady()) {
        setGLDefaultValues();
        CHECK_GL_ERROR_DEBUG();
    }
}

void CCDirector::setNotificationNode(CCNode* node)
{
    // Retained before the old node is released, so passing the node already held does not free it.
    CC_SAFE_RETAIN(node);
    CC_SAFE_RELEASE(m_pNotificationNode);
    m_pNotificationNode = node;
}

void CCDirector::setScheduler(CCScheduler* pScheduler)
{
    if (m_pScheduler != pScheduler) {
        CC_SAFE_RETAIN(pScheduler);
        CC_SAFE_RELEASE(m_pScheduler);
        m_pScheduler = pScheduler;
    }
}

void CCDirector::setAnimationInterval(double dValue)
{
    m_dAnimationInterval = dValue;
    // A running loop is stopped and started so that it takes up the new interval. When animation
    // is stopped, the value waits for startAnimation.
    if (!m_bInvalid) {
        stopAnimation();
        startAnimation();
    }
}

void CCDirector::stopAnimation()
{
    m_bInvalid = true;
    if (CCApplication* app = CCApplication::sharedApplication()) app->stopMainLoop();
}

void CCDirector::startAnimation()
{
    // Time spent stopped must not count towards the next frame's step.
    m_dLastUpdate = plat::nowSeconds();
    m_bInvalid = false;
    if (CCApplication* app = CCApplication::sharedApplication()) app->setAnimationInterval(m_dAnimationInterval);
}

void CCDirector::pause()
{
    if (m_bPaused) return;
    // Saved before the slower rate of one frame per 0.25 seconds replaces it; resume puts it back.
    m_dOldAnimationInterval = m_dAnimationInterval;
    // While paused the scene is still drawn, a few times per second.
    setAnimationInterval(1 / 4.0);
    m_bPaused = true;
}

void CCDirector::resume()
{
    if (!m_bPaused) return;
    setAnimationInterval(m_dOldAnimationInterval);
    // startAnimation has set this already if the animation was running; when it was stopped, only
    // this line keeps the wait out of the next step.
    m_dLastUpdate = plat::nowSeconds();
    m_bPaused = false;
    m_fDeltaTime = 0;
}

void CCDirector::calculateDeltaTime()
{
    const double now = plat::nowSeconds();
    // Gives one frame a step of zero when there is no meaningful earlier time, as on the first
    // frame and after reset.
    if (m_bNextDeltaTimeZero) {
        m_fDeltaTime = 0;
        m_bNextDeltaTimeZero = false;
    } else {
        // A clock that went backwards gives a step of 0 and not a negative one.
        m_fDeltaTime = static_cast<float>(std::max(0.0, now - m_dLastUpdate));
    }
    m_dLastUpdate = now;
}

void CCDirector::setProjection(ccDirectorProjection kProjection)
{
    const CCSize size = m_obWinSizeInPoints;
    if (m_pobOpenGLView) setViewport();
    switch (kProjection) {
        case kCCDirectorProjection2D: {
            kmGLMatrixMode(KM_GL_PROJECTION);
            kmGLLoadIdentity();
            kmMat4 orthoMatrix;
            // One unit equals one point, with the origin at the lower left and y growing upwards.
            kmMat4OrthographicProjection(&orthoMatrix, 0, size.width, 0, size.height, -1024, 1024);
            kmGLMultMatrix(&orthoMatrix);
            kmGLMatrixMode(KM_GL_MODELVIEW);
            kmGLLoadIdentity();
            break;
        }
        case kCCDirectorProjection3D: {
            const float zeye = getZEye();
            kmMat4 matrixPerspective, matrixLookup;
            kmGLMatrixMode(KM_GL_PROJECTION);
            kmGLLoadIdentity();
            // The height test avoids a division by zero. When it fails, the projection stays the
            // identity matrix.
            if (size.height > 0 && kmMat4PerspectiveProjection(&matrixPerspective, 60, size.width / size.height, 0.1f, zeye * 2))
                kmGLMultMatrix(&matrixPerspective);
            kmGLMatrixMode(KM_GL_MODELVIEW);
            kmGLLoadIdentity();
            kmVec3 eye, center, up;
            // The eye sits straight in front of the middle of the window and looks at the plane z
            // = 0. The far plane, at twice the eye's distance, leaves as much room behind that
            // plane as there is in front of it.
            kmVec3Fill(&eye, size.width / 2, size.height / 2, zeye);
            kmVec3Fill(&center, size.width / 2, size.height / 2, 0.0f);
            kmVec3Fill(&up, 0.0f, 1.0f, 0.0f);
            kmMat4LookAt(&matrixLookup, &eye, &center, &up);
            kmGLMultMatrix(&matrixLookup);
            break;
        }
        case kCCDirectorProjectionCustom:
            // The matrices stay as the caller set them; only the viewport, the stored kind and the
            // dirty mark change.
            break;
    }
    m_eProjection = kProjection;
    ccSetProjectionMatrixDirty();
}

void CCDirector::setViewport()
{
    if (m_pobOpenGLView) m_pobOpenGLView->setViewPortInPoints(0, 0, m_obWinSizeInPoints.width, m_obWinSizeInPoints.height);
}

float CCDirector::getZEye(void)
{
    // Seen from here with the 60 degree view of setProjection, the plane z = 0 shows 2 * tan(30
    // degrees) / 1.1566, about 0.998, of the window's height, so a unit there covers almost
    // exactly one point. A height of 640 gives about 553.3.
    return m_obWinSizeInPoints.height / 1.1566f;
}

void CCDirector::setAlphaBlending(bool bOn)
{
    // This blend expects colours already multiplied by their alpha. The other one writes the
    // source over what was there.
    if (bOn) ccGLBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else ccGLBlendFunc(GL_ONE, GL_ZERO);
    CHECK_GL_ERROR_DEBUG();
}

void CCDirector::setDepthTest(bool bOn)
{
    if (bOn) {
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    CHECK_GL_ERROR_DEBUG();
}

CCSize CCDirector::getWinSize(void)
{
    return m_obWinSizeInPoints;
}

CCSize CCDirector::getWinSizeInPixels()
{
    // A window of 480 by 320 points at factor 2 gives 960 by 640.
    return CCSize(m_obWinSizeInPoints.width * m_fContentScaleFactor, m_obWinSizeInPoints.height * m_fContentScaleFactor);
}

CCSize CCDirector::getVisibleSize()
{
    return m_pobOpenGLView ? m_pobOpenGLView->getVisibleSize() : CCSizeZero;
}

CCPoint CCDirector::getVisibleOrigin()
{
    return m_pobOpenGLView ? m_pobOpenGLView->getVisibleOrigin() : CCPointZero;
}

CCPoint CCDirector::convertToGL(const CCPoint& uiPoint)
{
    // Flips the y axis: with a height of 320, y = 20 from the top becomes 300 from the bottom. The
    // flip is its own inverse, so convertToUI does the same sum.
    return CCPoint(uiPoint.x, m_obWinSizeInPoints.height - uiPoint.y);
}

CCPoint CCDirector::convertToUI(const CCPoint& glPoint)
{
    return CCPoint(glPoint.x, m_obWinSizeInPoints.height - glPoint.y);
}

void CCDirector::setContentScaleFactor(float scaleFactor)
{
    if (scaleFactor != m_fContentScaleFactor) {
        m_fContentScaleFactor = scaleFactor;
    }
}

void CCDirector::runWithScene(CCScene* pScene)
{
    CCAssert(pScene != NULL, "the scene should not be null");
    // A scene runs already, or waits on the stack to run from the next frame.
    const bool started = m_pRunningScene != NULL || m_pobScenesStack->count() > 0;
    CCAssert(!started, "This command can only be used to start the CCDirector. There is already a scene present.");
    // Tested again because CCAssert can be compiled out, and a second start must still change
    // nothing.
    if (!pScene || started) return;
    pushScene(pScene);
    startAnimation();
}

void CCDirector::replaceScene(CCScene* pScene)
{
    CCAssert(pScene != NULL, "the scene should not be null");
    if (!pScene) return;
    const unsigned int index = m_pobScenesStack->count();
    if (index == 0) {
        CCAssert(m_pRunningScene, "Use runWithScene: instead to start the director");
        runWithScene(pScene);
        return;
    }
    // Also before the first scene ran: the pending scene is replaced, not stacked below.
    m_bSendCleanupToScene = true;
    // The stack lets go of the old scene here. If it is running, the director's own reference
    // keeps it alive until setNextScene has taken it through its exit.
    m_pobScenesStack->replaceObjectAtIndex(index - 1, pScene);
    m_pNextScene = pScene;
}

void CCDirector::pushScene(CCScene* pScene)
{
    CCAssert(pScene, "the scene should not null");
    if (!pScene) return;
    // The outgoing scene stays on the stack and will return, so its actions and timers must not be
    // cleaned up.
    m_bSendCleanupToScene = false;
    m_pobScenesStack->addObject(pScene);
    m_pNextScene = pScene;
}

void CCDirector::popScene(void)
{
    CCAssert(m_pRunningScene != NULL, "running scene should not null");
    if (m_pobScenesStack->count() == 0) return;
    m_pobScenesStack->removeLastObject();
    const unsigned int c = m_pobScenesStack->count();
    if (c == 0) {
        // The popped scene may have been the pending one, and may be freed by now: this frame
        // keeps drawing the running scene, and the director ends at the next.
        m_pNextScene = NULL;
        end();
    } else {
        // The popped scene does not come back, so it gets its cleanup when it leaves.
        m_bSendCleanupToScene = true;
        m_pNextScene = static_cast<CCScene*>(m_pobScenesStack->objectAtIndex(c - 1));
    }
}

void CCDirector::popToRootScene(void)
{
    popToSceneStackLevel(1);
}

void CCDirector::popToSceneStackLevel(int level)
{
    CCAssert(m_pRunningScene != NULL, "A running Scene is needed");
    int c = static_cast<int>(m_pobScenesStack->count());
    if (level == 0) {
        end();
        return;
    }
    // There is nothing to remove when the stack is already this low. With four scenes and level 1,
    // the loop below removes three, top first, and the bottom one becomes the next scene.
    if (level >= c) return;
    while (c > level) {
        CCScene* current = static_cast<CCScene*>(m_pobScenesStack->lastObject());
        // A scene on the stack that is not running gets cleanup without the exit calls.
        if (current->isRunning()) {
            current->onExitTransitionDidStart();
            current->onExit();
        }
        current->cleanup();
        m_pobScenesStack->removeLastObject();
        --c;
    }
    m_pNextScene = static_cast<CCScene*>(m_pobScenesStack->lastObject());
    // The removed scenes had their cleanup in the loop, so setNextScene must not ask for it again.
    m_bSendCleanupToScene = false;
}

void CCDirector::setNextScene(void)
{
    // The outgoing scene's handlers may pop, push or replace scenes: how it leaves was settled
    // by the call that asked for the change; where the director goes is read after them.
    if (CCScene* outgoing = m_pRunningScene) {
        const bool cleanup = m_bSendCleanupToScene;
        outgoing->onExitTransitionDidStart();
        outgoing->onExit();
        if (cleanup) outgoing->cleanup();
        // Cleared before the release, so nothing that runs while the scene is freed finds it as
        // the running one.
        m_pRunningScene = NULL;
        outgoing->release();
    }
    m_pRunningScene = m_pNextScene;
    // Cleared before the new scene enters: if its onEnter asks for another scene, that request
    // stays pending for the next frame.
    m_pNextScene = NULL;
    if (!m_pRunningScene) {
        // The handlers popped the last scene: the director ends, as after any such pop.
        end();
        return;
    }
    // The director's own reference, apart from the stack's, keeps the scene alive even if its
    // handlers pop it.
    m_pRunningScene->retain();
    m_pRunningScene->onEnter();
    m_pRunningScene->onEnterTransitionDidFinish();
}

void CCDirector::drawScene(void)
{
    calculateDeltaTime();
    // The time step is computed while paused too, so the last update time stays current, but no
    // timers or actions run.
    if (!m_bPaused) m_pScheduler->update(m_fDeltaTime);

    const bool canDraw = m_pobOpenGLView && m_pobOpenGLView->isOpenGLReady();
    if (canDraw) {
        m_pobOpenGLView->bindFramebuffer();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The scene changes at this point of the frame, drawn or not.
    if (m_pNextScene) setNextScene();
    if (canDraw) {
        // The push and pop keep this frame's transforms from carrying over into the next.
        kmGLPushMatrix();
        if (m_pRunningScene) m_pRunningScene->visit();
        // Visited after the scene, so it is drawn on top of it.
        if (m_pNotificationNode) m_pNotificationNode->visit();
        if (m_bDisplayStats) showStats();
        kmGLPopMatrix();
    }
    m_uTotalFrames++;
    if (canDraw) m_pobOpenGLView->swapBuffers();
}

void CCDirector::showStats()
{
    // No label to draw the statistics with: count them only.
    m_uFrames++;
    m_fAccumDt += m_fDeltaTime;
    if (m_fAccumDt > CC_DIRECTOR_STATS_INTERVAL) {
        // For example, 30 frames that took 0.6 seconds give a rate of 50 and 0.02 seconds per
        // frame. Both counters then start again.
        m_fFrameRate = m_uFrames / m_fAccumDt;
        m_fSecondsPerFrame = m_fAccumDt / m_uFrames;
        m_uFrames = 0;
        m_fAccumDt = 0;
    }
    g_uNumberOfDraws = 0;
}

void CCDirector::purgeCachedData(void)
{
    // Textures are touched only when there is a view. The shared director must exist when this is
    // called; the file lookups are dropped in either case.
    if (s_SharedDirector->getOpenGLView()) CCTextureCache::sharedTextureCache()->removeUnusedTextures();
    CCFileUtils::sharedFileUtils()->purgeCachedEntries();
}

void CCDirector::end()
{
    // The teardown waits for the next mainLoop, so the scene or script that asks for it can finish
    // its call on live objects.
    m_bPurgeDirecotorInNextLoop = true;
}

void CCDirector::restartDirector()
{
    // If an end is pending as well, the end wins, since mainLoop tests it first and returns.
    m_bRestartDirectorInNextLoop = true;
}

// Clears what the old scripts built but keeps the director, its view, its scheduler and action
// manager, and the shader cache for the relaunch that mainLoop starts right after. The order
// matters: the scene leaves while the script engine is still there to serve its handlers.
void CCDirector::reset()
{
    // Nothing that the old scripts scheduled may run again.
    m_pScheduler->unscheduleAll();

    dropScenes();
    CC_SAFE_RELEASE_NULL(m_pNotificationNode);

    // Frames hold the old textures and would shadow a sheet the relaunch loads anew (as after
    // an update of the game's files).
    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    CCTextureCache::purgeSharedTextureCache();
    // Fresh file utilities: the lookup caches go, and so do the search paths the old scripts
    // added (the relaunched scripts add theirs again).
    CCFileUtils::purgeFileUtils();
    CCNotificationCenter::sharedNotificationCenter()->removeAllScriptObservers();
    // The script engine (and with it the Lua state) goes last: the scene's cleanup above may
    // still have called into it.
    CCScriptEngineManager::sharedManager()->removeScriptEngine();
    // The cached GL state may still name textures that have just been deleted.
    ccGLInvalidateStateCache();

    // The old scripts' handlers ran once more above, as their scene left: what they scheduled
    // or asked of the director there (a restart, an end) goes with them.
    m_pScheduler->unscheduleAll();
    m_bRestartDirectorInNextLoop = false;
    m_bPurgeDirecotorInNextLoop = false;

    m_pActionManager->removeAllActions();
    // unscheduleAll also took out the action manager's update; without this line no action would
    // advance after a restart.
    m_pScheduler->scheduleUpdateForTarget(m_pActionManager, kCCPrioritySystem, false);
    m_pScheduler->setTimeScale(1.0f);
    // The time spent on the reset and relaunch must not reach the new scene as one large step.
    m_bNextDeltaTimeZero = true;
    m_fDeltaTime = 0;
    // Posted last, so that observers find the director ready for use. The script observers were
    // removed above.
    CCNotificationCenter::sharedNotificationCenter()->postNotification(kCCDirectorDidResetNotification);
}

// Takes the running scene through its full exit with cleanup, whatever m_bSendCleanupToScene says.
// Other scenes on the stack get no exit calls and are only released with it.
void CCDirector::dropScenes()
{
    if (m_pRunningScene) {
        m_pRunningScene->onExitTransitionDidStart();
        m_pRunningScene->onExit();
        m_pRunningScene->cleanup();
        m_pRunningScene->release();
    }
    m_pRunningScene = NULL;
    // Cleared after the exit handlers, so a scene they pushed or put in place is dropped too, and
    // no pointer is left to a scene the stack is about to free.
    m_pNextScene = NULL;
    m_pobScenesStack->removeAllObjects();
}

void CCDirector::purgeDirector()
{
    // Comes first because the scene's exit handlers may still use the scheduler, the caches and
    // the view.
    dropScenes();
    stopAnimation();
    m_pScheduler->unscheduleAll();
    m_pActionManager->removeAllActions();

    CCSpriteFrameCache::purgeSharedSpriteFrameCache();
    CCTextureCache::purgeSharedTextureCache();
    CCShaderCache::purgeSharedShaderCache();
    CCFileUtils::purgeFileUtils();
    CCNotificationCenter::purgeNotificationCenter();
    ccGLInvalidateStateCache();
    kmGLFreeAll();

    if (m_pobOpenGLView) m_pobOpenGLView->end();
    m_pobOpenGLView = NULL;
    // The director gives up its own reference, once: sharedDirector() makes a new one on the
    // next call, and a script still holding this one keeps it alive until it lets go.
    if (s_SharedDirector == this) s_SharedDirector = NULL;
    // This may delete the director, so no member may be touched afterwards; mainLoop returns
    // straight after the call.
    release();
}

void CCDirector::mainLoop(void)
{
    if (m_bPurgeDirecotorInNextLoop) {
        // Cleared before the call, as the object may be gone after it. If a script still holds the
        // director, a later mainLoop will not purge it twice.
        m_bPurgeDirecotorInNextLoop = false;
        purgeDirector();
        return;
    }
    if (m_bRestartDirectorInNextLoop) {
        // Cleared first, so that a restart asked for during the relaunch below is kept for the
        // next turn.
        m_bRestartDirectorInNextLoop = false;
        reset();
        if (CCApplication* app = CCApplication::sharedApplication()) app->applicationDidFinishLaunching();
    }
    if (!m_bInvalid) {
        drawScene();
        // Releases what was autoreleased during the frame, so an object nobody retained lasts at
        // most until here.
        CCPoolManager::sharedPoolManager()->pop();
    }
}

NS_CC_END
