/*
 * Draws pictures and measures text by forwarding to a Canvas and a Measurer made by a shared
 * library that is opened at run time. The library is looked up once per process, and the outcome,
 * good or bad, is kept for later callers. Each context owns its canvas and also keeps its own
 * stack of transforms, so currentTransform answers even when there is no canvas. Drawing calls
 * without a canvas do nothing, and the reason is held until writePNG reports it. The measurer
 * falls back to fixed metrics instead.
 */
#include "platform/ui/CairoContext.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <mutex>

#include "platform/base/Log.h"
#include "platform/files/FileSystem.h"
#include "platform/ui/View.h"
#include "platform/ui/DrawingModule.h"
#include "platform/ui/RichTextMarkup.h"

namespace plat {
namespace drawing {
namespace {

struct Loaded {
    const Module* module = nullptr;
    std::string error;
};

// The folder of the running program: the module is installed beside it.
std::string programFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length.
    std::string path(buffer, std::size_t(n));
    const auto slash = path.rfind('/');
    // "/opt/app/run" gives "/opt/app".
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Opened for good: Cairo, Pango and fontconfig keep process-wide state that must not be
// unloaded while anything may still reach it.
Loaded open() {
    // Tries the candidates in order and stops at the first that opens and has the right version.
    // The reasons for the failed ones are joined with "; " and are used only if none succeeds.
    Loaded loaded;
    std::string errors;
    std::vector<std::string> candidates{programFolder() + "/" + kModuleFile};
#ifdef QUELLAN_DRAWING_MODULE_PATH
    candidates.emplace_back(QUELLAN_DRAWING_MODULE_PATH);
#endif
    for (const std::string& path : candidates) {
        // RTLD_NOW resolves the functions at once, so a missing one fails here, where the next
        // candidate can still be tried, and not in the middle of drawing. RTLD_LOCAL keeps the
        // library's symbols from serving libraries loaded later.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror clears its message when read, so it is called once and the result kept.
            const char* why = ::dlerror();
            errors += (errors.empty() ? "" : "; ") + std::string(why ? why : path);
            continue;
        }
        using Entry = const Module* (*)();
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, kModuleEntry));
        const Module* module = entry ? entry() : nullptr;
        // The version is compared before either function pointer is used: Canvas and Measurer are
        // called through virtual tables, so both sides must agree on their layout. A change to
        // those interfaces needs a new kModuleVersion on both sides.
        if (!module || module->version != kModuleVersion) {
            errors += (errors.empty() ? "" : "; ") + path + ": not a drawing module of this version";
            ::dlclose(handle);
            continue;
        }
        loaded.module = module;
        return loaded;
    }
    loaded.error = "drawing module not loaded: " + errors;
    return loaded;
}

}  // namespace

const Module* module(std::string* error) {
    // The static runs the search once, so a failure is logged once and is final for the process: a
    // library installed later is not noticed. Callers that pass `error` still get the reason on
    // every call.
    static const Loaded loaded = [] {
        Loaded l = open();
        if (!l.module) platformLog(l.error);
        return l;
    }();
    if (!loaded.module && error) *error = loaded.error;
    return loaded.module;
}

}  // namespace drawing

// Without the module the context draws nothing and says so when asked to write its picture.
struct CairoContext::Impl {
    std::unique_ptr<drawing::Canvas> canvas;
    std::string error;
    int width = 1, height = 1;  // pixels
    // The last entry is the transform in force. The first is the identity that the picture starts
    // with, and the vector must never become empty because back() is read without a check.
    std::vector<AffineTransform> transforms{AffineTransform{}};
};

CairoContext::CairoContext(int width, int height, double scale) : impl_(std::make_unique<Impl>()) {
    // A scale of zero or less counts as 1. The sizes kept here are pixels, cut to whole numbers
    // and at least 1: 101 points at scale 1.5 is 151.5, kept as 151. The canvas is given points
    // and the scale instead.
    const double s = scale > 0 ? scale : 1;
    impl_->width = std::max(1, int(width * s));
    impl_->height = std::max(1, int(height * s));
    if (const drawing::Module* m = drawing::module(&impl_->error)) impl_->canvas.reset(m->newCanvas(width, height, s));
}

// Defaulted here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
CairoContext::~CairoContext() = default;

void CairoContext::paintBackground(const Image& image) {
    if (impl_->canvas) impl_->canvas->paintBackground(image);
}

Status CairoContext::writePNG(const std::string& path) {
    if (!impl_->canvas) return Status::failure("PNG " + path + ": " + impl_->error);
    std::string png;
    // The whole PNG is encoded in memory first, so an encoding error returns before the file at
    // `path` is touched.
    if (std::string error = impl_->canvas->encodePNG(png); !error.empty()) return Status::failure("PNG " + path + ": " + error);
    return fs::writeFileAtomic(path, png);
}

Image CairoContext::pixels() const {
    if (impl_->canvas) return impl_->canvas->pixels();
    Image blank;
    blank.width = impl_->width;
    blank.height = impl_->height;
    // All zeros is fully transparent, the same as a picture on which nothing was drawn.
    blank.rgba.assign(std::size_t(blank.width) * std::size_t(blank.height) * 4, 0);
    return blank;
}

void CairoContext::save() {
    if (impl_->canvas) impl_->canvas->save();
    impl_->transforms.push_back(impl_->transforms.back());
}

void CairoContext::restore() {
    if (impl_->canvas) impl_->canvas->restore();
    // The first entry stays even after one restore too many, so back() remains valid.
    if (impl_->transforms.size() > 1) impl_->transforms.pop_back();
}

void CairoContext::concat(const AffineTransform& t) {
    if (impl_->canvas) impl_->canvas->concat(t);
    // `t` applies first and the earlier transform after it, so new coordinates are read inside the
    // current space. The canvas gets the same `t`; the two must be changed together or
    // currentTransform would no longer describe what is drawn.
    impl_->transforms.back() = t.then(impl_->transforms.back());
}

AffineTransform CairoContext::currentTransform() const { return impl_->transforms.back(); }

void CairoContext::clip(Rect r, double cornerRadius) {
    if (impl_->canvas) impl_->canvas->clip(r, cornerRadius);
}

void CairoContext::beginGroup(double alpha) {
    if (impl_->canvas) impl_->canvas->beginGroup(alpha);
    // Groups and saves share this one stack, so they must be closed in the reverse order of
    // opening. A concat inside a group ends with it.
    impl_->transforms.push_back(impl_->transforms.back());
}

void CairoContext::endGroup() {
    if (impl_->canvas) impl_->canvas->endGroup();
    if (impl_->transforms.size() > 1) impl_->transforms.pop_back();
}

void CairoContext::fillRect(Rect r, Color c, double cornerRadius) {
    if (impl_->canvas) impl_->canvas->fillRect(r, c, cornerRadius);
}

void CairoContext::strokeRect(Rect r, Color c, double lineWidth, double cornerRadius) {
    if (impl_->canvas) impl_->canvas->strokeRect(r, c, lineWidth, cornerRadius);
}

void CairoContext::drawShadow(Rect r, double cornerRadius, Color c, double blurRadius, Size offset) {
    if (impl_->canvas) impl_->canvas->drawShadow(r, cornerRadius, c, blurRadius, offset);
}

void CairoContext::drawImage(const Bitmap& image, Rect r) {
    if (impl_->canvas) impl_->canvas->drawImage(image, r);
}

void CairoContext::drawText(const std::string& text, Rect r, const TextStyle& style) {
    // Canvas expects valid UTF-8, so the text passes through sanitizeUtf8 on this side of the
    // boundary.
    if (impl_->canvas && !text.empty()) impl_->canvas->drawText(sanitizeUtf8(text), r, style);
}

void CairoContext::strokePolyline(const std::vector<Point>& points, Color c, double lineWidth, LineCap cap,
                                  double strokeEnd) {
    if (impl_->canvas) impl_->canvas->strokePolyline(points, c, lineWidth, cap, strokeEnd);
}

void CairoContext::fillRadialGradient(Rect r, Point centre, double r0, Color c0, double r1, Color c1) {
    if (impl_->canvas) impl_->canvas->fillRadialGradient(r, centre, r0, c0, r1, c1);
}

// The module's measurer is made on the first measure; without the module, lines measure as
// the fixed measurer's.
struct PangoTextMeasurer::Impl {
    std::once_flag made;
    std::unique_ptr<drawing::Measurer> measurer;
    FixedTextMeasurer fallback;

    const drawing::Measurer* get() {
        // Runs once even if no measurer results, so a null answer is also final for this object
        // and the fallback is then used for each measure.
        std::call_once(made, [this] {
            if (const drawing::Module* m = drawing::module()) measurer.reset(m->newMeasurer());
        });
        return measurer.get();
    }
};

PangoTextMeasurer::PangoTextMeasurer() : impl_(std::make_unique<Impl>()) {}

PangoTextMeasurer::~PangoTextMeasurer() = default;

double PangoTextMeasurer::lineWidth(const std::string& line, const Font& font) const {
    if (const drawing::Measurer* m = impl_->get()) return m->lineWidth(sanitizeUtf8(line), font);
    return impl_->fallback.lineWidth(line, font);
}

double PangoTextMeasurer::lineHeight(const Font& font) const {
    if (const drawing::Measurer* m = impl_->get()) return m->lineHeight(font);
    return impl_->fallback.lineHeight(font);
}

Status writeScreenPNG(const std::string& path, const Image* background) {
    const Rect screen = mainScreen().bounds;
    // The sides are rounded up so that a fractional screen is not cut off: 320.5 points becomes
    // 321.
    CairoContext ctx(int(std::ceil(screen.width)), int(std::ceil(screen.height)), mainScreen().scale);
    if (background) ctx.paintBackground(*background);
    else ctx.fillRect(screen, Color::black(), 0);
    // The windows come after the background because each drawing covers what is already there.
    renderWindows(ctx);
    return ctx.writePNG(path);
}

}  // namespace plat

// Fontconfig keeps its font cache in globals for the life of the process (through Pango) and
// never frees them; the leak checker of the sanitizer builds is told so here, in the program,
// where the checker looks for it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
