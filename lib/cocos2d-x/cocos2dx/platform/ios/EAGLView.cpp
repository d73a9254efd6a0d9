/*
 * Builds a view and the drawing surface behind it, then gives the surface to the engine's shared
 * view. The requested formats and sampling settings are only recorded on the view; surface
 * creation receives just the pixel size. Failure to get a surface is reported through hasSurface,
 * not through a null result.
 */
#include "EAGLView.h"

#include <cmath>

#include "CCEGLView.h"
#include "platform/ui/GLSurface.h"
#include "platform/base/Log.h"

const char* const kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";
const char* const kEAGLColorFormatRGB565 = "EAGLColorFormatRGB565";

std::shared_ptr<EAGLView> EAGLView::viewWithFrame(const plat::Rect& frame, const std::string& pixelFormat,
                                                  unsigned depthFormat, bool preserveBackbuffer, void* sharegroup,
                                                  bool multiSampling, unsigned numberOfSamples)
{
    (void)preserveBackbuffer;  // an offscreen framebuffer keeps its contents anyway
    (void)sharegroup;          // one context per process here
    auto view = std::make_shared<EAGLView>(frame);
    view->m_pixelFormat = pixelFormat;
    view->m_depthFormat = depthFormat;
    view->m_multiSampling = multiSampling;
    view->m_numberOfSamples = numberOfSamples;

    // A screen that reports no positive scale counts as 1, so the surface keeps the frame's size.
    // At scale 2 a 320 by 480 frame gives 640 by 960 pixels.
    const double scale = plat::mainScreen().scale > 0 ? plat::mainScreen().scale : 1.0;
    const int width = static_cast<int>(std::lround(frame.width * scale));
    const int height = static_cast<int>(std::lround(frame.height * scale));
    auto surface = plat::GLSurface::create(width, height);
    if (!surface) {
        plat::platformLog("EAGLView: no GL surface: " + surface.error());
        return view;
    }
    // Ownership moves to the shared view, replacing the surface it held before.
    cocos2d::CCEGLView::sharedOpenGLView()->setGLSurface(std::move(*surface));
    view->m_hasSurface = true;
    return view;
}
