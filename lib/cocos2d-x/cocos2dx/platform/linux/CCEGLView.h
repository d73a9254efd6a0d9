#pragma once
// The engine's GL view over the platform's GL surface (an offscreen framebuffer on a
// headless GL ES 2 context). The host creates the surface and hands it to the shared view;
// the director draws into it and swapBuffers ends each frame. Main thread only.
#include <memory>

#include "CCEGLViewProtocol.h"

namespace plat { class GLSurface; }

NS_CC_BEGIN

class CCEGLView : public CCEGLViewProtocol {
public:
    // The shared view (created on first use, without a surface).
    static CCEGLView* sharedOpenGLView();

    // Takes the surface, makes it current and sets the frame size (and the design resolution)
    // to its size in pixels. nullptr detaches the surface.
    void setGLSurface(std::unique_ptr<plat::GLSurface> surface);
    // The surface the view draws into; NULL when none.
    plat::GLSurface* getGLSurface();

    bool isOpenGLReady() override;
    // Releases the surface (the director's end).
    void end() override;
    // Ends the frame on the surface.
    void swapBuffers() override;
    void setIMEKeyboardState(bool bOpen) override;
    bool isIMEKeyboardOpen() const { return m_bIMEKeyboardOpen; }

    // Binds the surface's framebuffer as the drawing target (start of each frame).
    void bindFramebuffer();

    // Content scale (pixels per point); false: only 1 is supported here.
    bool setContentScaleFactor(float contentScaleFactor);

    ~CCEGLView() override;

private:
    CCEGLView();
    std::unique_ptr<plat::GLSurface> m_surface;
    bool m_bIMEKeyboardOpen = false;
};

NS_CC_END
