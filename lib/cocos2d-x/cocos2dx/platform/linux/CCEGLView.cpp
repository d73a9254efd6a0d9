/*
 * Connects the engine's view interface to one owned drawing surface. setGLSurface installs the
 * surface and resets the view's geometry; each frame then binds its framebuffer and finishes with
 * swapBuffers. The view outlives its surfaces, so the drawing calls do nothing while none is
 * attached.
 */
#include "CCEGLView.h"

#include "CCDirector.h"
#include "ccGLStateCache.h"
#include "platform/ui/GLSurface.h"

NS_CC_BEGIN

CCEGLView* CCEGLView::sharedOpenGLView()
{
    static CCEGLView* s_view = new CCEGLView();  // lives for the process, like the engine's
    return s_view;
}

CCEGLView::CCEGLView()
{
    m_szViewName = "Quellan";
}

CCEGLView::~CCEGLView() = default;

void CCEGLView::setGLSurface(std::unique_ptr<plat::GLSurface> surface)
{
    m_surface = std::move(surface);
    // A new context: nothing the state cache remembers holds there.
    ccGLInvalidateStateCache();
    // With nullptr the frame size, viewport and scales keep their last values. Otherwise the
    // context must be current before its framebuffer can be bound. Scale 1 and the unknown policy
    // drop any design resolution mapping made for the earlier surface.
    if (m_surface) {
        m_surface->makeCurrent();
        m_surface->bindFramebuffer();
        setFrameSize(static_cast<float>(m_surface->width()), static_cast<float>(m_surface->height()));
        m_obViewPortRect.setRect(0, 0, m_obScreenSize.width, m_obScreenSize.height);
        m_fScaleX = m_fScaleY = 1.0f;
        m_eResolutionPolicy = kResolutionUnKnown;
    }
}

plat::GLSurface* CCEGLView::getGLSurface()
{
    return m_surface.get();
}

bool CCEGLView::isOpenGLReady()
{
    return m_surface != nullptr;
}

void CCEGLView::end()
{
    // The view itself stays and can be given another surface.
    m_surface.reset();
}

void CCEGLView::swapBuffers()
{
    if (m_surface) m_surface->present();
}

void CCEGLView::setIMEKeyboardState(bool bOpen)
{
    m_bIMEKeyboardOpen = bOpen;
}

void CCEGLView::bindFramebuffer()
{
    if (m_surface) m_surface->bindFramebuffer();
}

bool CCEGLView::setContentScaleFactor(float contentScaleFactor)
{
    // Nothing is stored; the answer only tells whether the request matches the fixed scale.
    return contentScaleFactor == 1.0f;
}

NS_CC_END
