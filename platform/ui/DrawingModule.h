#pragma once
// The contract between the drawing front (CairoContext.h) and the module that carries Cairo,
// Pango and the fonts, opened on first use so that a process that never draws or measures text
// never loads them. The module sees only the types of these headers, all defined inline; it
// links nothing of the platform. Main thread only.
#include <string>
#include <vector>

#include "platform/ui/GLSurface.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Text.h"

namespace plat::drawing {

// One picture: a surface and what draws on it. Text comes already as valid UTF-8.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void concat(const AffineTransform& t) = 0;
    virtual void clip(Rect r, double cornerRadius) = 0;
    virtual void beginGroup(double alpha) = 0;
    virtual void endGroup() = 0;
    virtual void fillRect(Rect r, Color c, double cornerRadius) = 0;
    virtual void strokeRect(Rect r, Color c, double lineWidth, double cornerRadius) = 0;
    virtual void drawShadow(Rect r, double cornerRadius, Color c, double blurRadius, Size offset) = 0;
    virtual void drawImage(const Bitmap& image, Rect r) = 0;
    virtual void drawText(const std::string& validText, Rect r, const TextStyle& style) = 0;
    virtual void strokePolyline(const std::vector<Point>& points, Color c, double lineWidth, LineCap cap,
                                double strokeEnd) = 0;
    virtual void fillRadialGradient(Rect r, Point centre, double r0, Color c0, double r1, Color c1) = 0;
    virtual void paintBackground(const Image& image) = 0;
    // The picture as the bytes of a PNG file in `png`; empty on success, else why not.
    virtual std::string encodePNG(std::string& png) = 0;
    virtual Image pixels() const = 0;
};

// Line metrics on the fonts the pictures use. Text comes already as valid UTF-8.
class Measurer {
public:
    virtual ~Measurer() = default;
    virtual double lineWidth(const std::string& validLine, const Font& font) const = 0;
    virtual double lineHeight(const Font& font) const = 0;
};

// What the module's entry point returns; the caller owns what the two functions make.
struct Module {
    int version;
    Canvas* (*newCanvas)(int width, int height, double scale);
    Measurer* (*newMeasurer)();
};

constexpr int kModuleVersion = 2;
constexpr const char* kModuleEntry = "quellan_drawing_module";
constexpr const char* kModuleFile = "libquellan_drawing.so";

// The module, opened on the first call (later calls return the same); nullptr when it cannot
// be opened, and then `error` (when given) says why.
const Module* module(std::string* error = nullptr);

}  // namespace plat::drawing
