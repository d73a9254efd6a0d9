#pragma once
// The phone's GL view: a view in the window's tree that owns the engine's drawing surface.
// Creating one makes the GL context (here a headless GL ES 2 surface of the frame's size in
// pixels) and hands it to the engine's shared CCEGLView, which the director draws through.
// Main thread only.
#include <memory>
#include <string>

#include "platform/ui/View.h"

// Colour and depth formats the view is asked for.
extern const char* const kEAGLColorFormatRGBA8;
extern const char* const kEAGLColorFormatRGB565;
enum : unsigned { GL_DEPTH24_STENCIL8_OES_FORMAT = 0x88F0 };

class EAGLView : public plat::View {
public:
    // A view of frame's size; the surface is frame's size times the main screen's scale.
    // Without GL the view still exists, with no surface, and says so in the platform log.
    static std::shared_ptr<EAGLView> viewWithFrame(const plat::Rect& frame, const std::string& pixelFormat,
                                                   unsigned depthFormat, bool preserveBackbuffer,
                                                   void* sharegroup, bool multiSampling,
                                                   unsigned numberOfSamples);

    explicit EAGLView(const plat::Rect& frame) : plat::View(frame) {}

    const std::string& pixelFormat() const { return m_pixelFormat; }
    unsigned depthFormat() const { return m_depthFormat; }
    bool multiSampling() const { return m_multiSampling; }
    unsigned numberOfSamples() const { return m_numberOfSamples; }
    // Whether the engine got a drawing surface from this view.
    bool hasSurface() const { return m_hasSurface; }

private:
    std::string m_pixelFormat;
    unsigned m_depthFormat = 0;
    bool m_multiSampling = false;
    unsigned m_numberOfSamples = 0;
    bool m_hasSurface = false;
};
