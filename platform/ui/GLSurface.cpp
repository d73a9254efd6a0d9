// Headless GLES2 through EGL: Mesa's surfaceless platform when the client library offers it,
// else the default display with a small pbuffer. Drawing goes to a framebuffer object
// (RGBA8 colour, packed depth 24 / stencil 8) so the size does not depend on any window.
#include "platform/ui/GLSurface.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <png.h>

#include <cstdio>
#include <cstring>

namespace plat {

namespace {

const char* eglErrorName(EGLint e) {
    switch (e) {
        case EGL_SUCCESS: return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
        default: return "unknown EGL error";
    }
}

// eglGetError reports on the latest EGL call of this thread and resets it, so this must come
// straight after the call that failed, before any other EGL call.
std::string eglFailure(const char* what) {
    return std::string("GL surface: ") + what + " failed (" + eglErrorName(eglGetError()) + ")";
}

// Looks for a whole word in a space-separated list, since one extension name may be the start of
// another. Looking for "EGL_A" in "EGL_AB EGL_A", the match at 0 is rejected because 'B' follows
// it, and the one at 7 is accepted because the list ends there. A null list, as from a failed
// query, has no extensions.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// EGL displays are process-wide and not reference-counted: eglTerminate would pull the
// display from under every other surface, and unloading the driver loses what it keeps in
// its globals. So the display is opened once, on first use, and kept for the process.
struct SharedDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool surfaceless = false;
    std::string error;  // why no display could be opened
};

// Tries the surfaceless platform first and then the default display. The reason the first was not
// used is kept and added to the error if the second fails too, so the message explains both
// attempts.
SharedDisplay openDisplay() {
    SharedDisplay s;
    std::string whyNotSurfaceless;
    // Extensions of the client library itself are asked for with EGL_NO_DISPLAY, since no display
    // exists yet. An older library without such a list returns null, which hasExtension accepts.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless") && getPlatformDisplay) {
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
            s.display = d;
            s.surfaceless = true;
            return s;
        }
        whyNotSurfaceless = eglFailure("surfaceless display");
    } else {
        whyNotSurfaceless = "GL surface: EGL_MESA_platform_surfaceless is not offered";
    }
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
        s.error = eglFailure("default display") + "; " + whyNotSurfaceless;
        return s;
    }
    s.display = d;
    return s;
}

const SharedDisplay& sharedDisplay() {
    // Allocated and never freed, so no destructor runs at exit while a surface may still need the
    // display. The outcome is kept either way: after a failure, later calls return the same error
    // without trying again.
    static const SharedDisplay* s = new SharedDisplay(openDisplay());
    return *s;
}

}  // namespace

// Owns the context, the optional pbuffer and the GL objects. Zero or the EGL "none" value marks
// what has not been made, which lets the destructor clean up after a creation that stopped
// halfway.
struct GLSurface::Impl {
    int width = 0;
    int height = 0;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;  // a pbuffer only when surfaceless contexts are missing
    GLuint framebuffer = 0;
    GLuint colour = 0;        // renderbuffer, or texture when `colourIsTexture`
    bool colourIsTexture = false;
    GLuint depthStencil = 0;  // packed depth 24 / stencil 8, or depth only
    GLuint stencil = 0;       // separate stencil when packed formats are missing

    ~Impl() {
        if (context != EGL_NO_CONTEXT) {
            // Whatever another surface had made current on this thread stays current after.
            const EGLContext previous = eglGetCurrentContext();
            const EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
            const EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
            // GL names belong to a context, so this one must be current while its objects are
            // deleted; otherwise the calls would act on whichever context was current, where the
            // same numbers may name other objects.
            eglMakeCurrent(display, surface, surface, context);
            if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
            if (colourIsTexture) glDeleteTextures(1, &colour);
            else if (colour) glDeleteRenderbuffers(1, &colour);
            if (depthStencil) glDeleteRenderbuffers(1, &depthStencil);
            if (stencil) glDeleteRenderbuffers(1, &stencil);
            if (previous != EGL_NO_CONTEXT && previous != context)
                eglMakeCurrent(display, previousDraw, previousRead, previous);
            else
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            // Comes after the context has been released: EGL puts off destroying a context for as
            // long as it is current. The display itself is left open, as it is shared.
            eglDestroyContext(display, context);
        }
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    }

    // Builds the drawing target at `width` by `height`. The context must already be current, and
    // on success the framebuffer stays bound. On failure the names made so far remain in the
    // fields for the destructor.
    Status createFramebuffer() {
        const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);

        if (hasExtension(ext, "GL_OES_rgb8_rgba8")) {
            glGenRenderbuffers(1, &colour);
            glBindRenderbuffer(GL_RENDERBUFFER, colour);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        } else {
            // Core GLES2 has no 8-bit-per-channel renderbuffer; a texture is RGBA8 everywhere.
            colourIsTexture = true;
            glGenTextures(1, &colour);
            glBindTexture(GL_TEXTURE_2D, colour);
            // The null pointer reserves storage without uploading pixels, so the contents are
            // undefined until something is drawn or cleared.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // The default minifying filter needs mipmap levels, and only level 0 exists here.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glBindTexture(GL_TEXTURE_2D, 0);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        }

        glGenRenderbuffers(1, &depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        if (hasExtension(ext, "GL_OES_packed_depth_stencil")) {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
            // GLES2 has no combined attachment point, so the same renderbuffer is attached twice,
            // once for depth and once for stencil.
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        } else {
            // Without the packed format, depth drops to 16 bits and the stencil gets a
            // renderbuffer of its own. A driver may refuse this pairing, which the completeness
            // check below reports.
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
            glGenRenderbuffers(1, &stencil);
            glBindRenderbuffer(GL_RENDERBUFFER, stencil);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);

        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%04x", status);
            return Status::failure(std::string("GL surface: offscreen framebuffer incomplete (status ") + hex + ")");
        }
        // A context's viewport starts at the size of the surface it was first made current with,
        // here none or a 1x1 pbuffer, so it has to be set to the real size.
        glViewport(0, 0, width, height);
        return Status::success();
    }
};

GLSurface::GLSurface() : impl_(std::make_unique<Impl>()) {}
GLSurface::~GLSurface() = default;

// Creates a surface in steps that depend on each other: display, configuration, context, pbuffer
// if needed, making current, then the framebuffer. `s` owns each piece as soon as it exists, so an
// early return releases what was made. On success the new context is left current on this thread,
// in place of any earlier one.
Result<std::unique_ptr<GLSurface>> GLSurface::create(int width, int height) {
    using R = Result<std::unique_ptr<GLSurface>>;
    if (width <= 0 || height <= 0)
        return R::failure("GL surface: invalid size " + std::to_string(width) + "x" + std::to_string(height));

    std::unique_ptr<GLSurface> s(new GLSurface);
    Impl& im = *s->impl_;
    im.width = width;
    im.height = height;

    const SharedDisplay& shared = sharedDisplay();
    if (shared.display == EGL_NO_DISPLAY) return R::failure(shared.error);
    const bool surfaceless = shared.surfaceless;
    im.display = shared.display;

    // The bound API is a per-thread setting that eglCreateContext reads, so it must be set before
    // the context is made.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return R::failure(eglFailure("eglBindAPI(OpenGL ES)"));
    // The colour sizes are minimums. The surface type has to be named because its default asks for
    // window support, which a headless display may not offer; a pbuffer is required only on the
    // default display.
    const EGLint configAttribs[] = {
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_SURFACE_TYPE, surfaceless ? EGL_DONT_CARE : EGL_PBUFFER_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(im.display, configAttribs, &config, 1, &count) || count < 1)
        return R::failure(count < 1 && eglGetError() == EGL_SUCCESS
                              ? std::string("GL surface: no RGBA8 OpenGL ES 2 configuration")
                              : eglFailure("eglChooseConfig"));

    // The default client version is 1, so without this attribute the context would not be a GLES2
    // one.
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    im.context = eglCreateContext(im.display, config, EGL_NO_CONTEXT, contextAttribs);
    if (im.context == EGL_NO_CONTEXT) return R::failure(eglFailure("eglCreateContext"));

    // This is the display's own list, separate from the client list read in openDisplay: a
    // surfaceless platform and a context that can be current without a surface are different
    // extensions.
    const char* displayExtensions = eglQueryString(im.display, EGL_EXTENSIONS);
    if (!hasExtension(displayExtensions, "EGL_KHR_surfaceless_context")) {
        // Drawing still goes to the framebuffer object; the pbuffer only makes the context current.
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        im.surface = eglCreatePbufferSurface(im.display, config, pbufferAttribs);
        if (im.surface == EGL_NO_SURFACE) return R::failure(eglFailure("eglCreatePbufferSurface"));
    }
    if (!eglMakeCurrent(im.display, im.surface, im.surface, im.context))
        return R::failure(eglFailure("eglMakeCurrent"));

    // The limit can only be queried once a context is current, which is why the size is checked
    // this late. If the query yields nothing, maxSize stays 0 and the check is skipped.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (maxSize > 0 && (width > maxSize || height > maxSize))
        return R::failure("GL surface: size " + std::to_string(width) + "x" + std::to_string(height) +
                          " exceeds the largest framebuffer (" + std::to_string(maxSize) + ")");
    if (Status st = im.createFramebuffer(); !st) return R::failure(st.error);
    return R(std::move(s));
}

int GLSurface::width() const { return impl_->width; }
int GLSurface::height() const { return impl_->height; }

// Needed before drawing whenever another surface may have been made current on this thread, since
// GL calls go to the current context. It does not bind the framebuffer; bindFramebuffer does that.
void GLSurface::makeCurrent() {
    eglMakeCurrent(impl_->display, impl_->surface, impl_->surface, impl_->context);
}

void GLSurface::bindFramebuffer() { glBindFramebuffer(GL_FRAMEBUFFER, impl_->framebuffer); }

// The name has meaning only while this surface's context is current.
unsigned GLSurface::framebuffer() const { return impl_->framebuffer; }

// There is no window to swap, so this only hands the queued commands to the driver and does not
// wait for them to finish.
void GLSurface::present() { glFlush(); }

// Returns the picture as RGBA bytes with the top row first. This surface's context must be
// current, because the method does not switch to it. glReadPixels waits for earlier drawing, so no
// flush is needed before the call.
std::vector<std::uint8_t> GLSurface::readPixels() {
    const int w = impl_->width, h = impl_->height;
    // Widened to size_t before multiplying, so the buffer sizes are not computed in int.
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint8_t> bottomUp(row * h);
    GLint previous = 0;
    // The caller's framebuffer binding is remembered and put back, so reading in the middle of a
    // frame does not redirect later drawing.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, impl_->framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    std::vector<std::uint8_t> topDown(row * h);
    // GL's rows start at the bottom and images start at the top, so the rows are copied in
    // reverse: with h = 3, output row 0 comes from input row 2.
    for (int y = 0; y < h; ++y)
        std::memcpy(topDown.data() + row * y, bottomUp.data() + row * (h - 1 - y), row);
    return topDown;
}

Status GLSurface::writePNG(const std::string& path) {
    const auto pixels = readPixels();
    return writeRgbaPNG(path, pixels.data(), impl_->width, impl_->height);
}

// ---- PNG files (libpng's simplified interface) ----

namespace {

// Larger images are refused before any pixel memory is taken (a hostile header can claim
// up to 2^31 x 2^31).
constexpr std::size_t kMaxDecodedBytes = std::size_t(256) << 20;

// Second half of every PNG read: `image` must come from a successful begin call, and its libpng
// state is released here on each path. The size is judged from the header alone, before the pixel
// buffer is allocated.
Result<Image> finishRead(png_image& image, const std::string& what) {
    // Set before the size is computed, because PNG_IMAGE_SIZE depends on the format. It also makes
    // libpng convert other colour types and depths to 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    const std::size_t bytes = PNG_IMAGE_SIZE(image);
    // The size macro may wrap in 32 bits, so it is divided back: 65536x65536 needs 2^34 bytes,
    // which wraps to 0, and 0 is not the height. The limit itself is allowed: 8192x8192 takes
    // exactly 256 MiB and passes.
    if (image.width == 0 || image.height == 0 || bytes / 4 / image.width != image.height ||
        bytes > kMaxDecodedBytes) {
        png_image_free(&image);
        return Result<Image>::failure("PNG " + what + ": image of " + std::to_string(image.width) + "x" +
                                      std::to_string(image.height) + " is too large");
    }
    Image out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(bytes);
    // A row stride of 0 means tightly packed rows, matching the buffer's size. No background
    // colour is needed because the output keeps its alpha, and on success libpng has already freed
    // its state.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        return Result<Image>::failure("PNG " + what + ": " + why);
    }
    return out;
}

}  // namespace

// `rgba` must hold width * height * 4 bytes, top row first and without gaps between rows, as the
// zero row stride tells libpng.
Status writeRgbaPNG(const std::string& path, const std::uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0)
        return Status::failure("PNG " + path + ": nothing to write (" + std::to_string(width) + "x" +
                               std::to_string(height) + ")");
    png_image image;
    // libpng's simplified interface requires the struct to be zeroed and its version set before
    // the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // On failure libpng removes the partial file.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba, 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        return Status::failure("PNG " + path + ": " + why);
    }
    return Status::success();
}

Result<Image> readPNG(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header; the pixels wait for finishRead, which checks the dimensions first.
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        std::string why = image.message;
        png_image_free(&image);
        return Result<Image>::failure("PNG " + path + ": " + why);
    }
    return finishRead(image, path);
}

// Decodes a PNG held in memory. libpng reads from `bytes` directly during both steps, so the
// buffer must stay unchanged until this returns; the resulting Image has its own pixels and does
// not refer to it.
Result<Image> decodePNG(const std::uint8_t* bytes, std::size_t size) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!bytes || size == 0) return Result<Image>::failure("PNG data: empty");
    if (!png_image_begin_read_from_memory(&image, bytes, size)) {
        std::string why = image.message;
        png_image_free(&image);
        return Result<Image>::failure("PNG data: " + why);
    }
    return finishRead(image, "data");
}

}  // namespace plat
