#pragma once
// Pictures of the views: a drawing context on a Cairo image surface with Pango text (the CJK
// font "WenQuanYi Micro Hei" stands for the system font), a text measurer on the same fonts,
// and the screenshot of the window stack. Cairo, Pango and the fonts live in a module opened
// on the first picture or measure (DrawingModule.h); without it a picture draws nothing and
// fails to be written, and text measures as the fixed measurer's. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/GLSurface.h"
#include "platform/base/Result.h"
#include "platform/ui/GraphicsContext.h"

namespace plat {

class CairoContext final : public GraphicsContext {
public:
    // A transparent picture of width x height points drawn at `scale` pixels per point.
    CairoContext(int width, int height, double scale = 1);
    ~CairoContext() override;
    CairoContext(const CairoContext&) = delete;
    CairoContext& operator=(const CairoContext&) = delete;

    // Paints RGBA pixels (top row first) stretched over the whole picture.
    void paintBackground(const Image& image);
    // Writes the picture as a PNG file beside `path` and renames it into place, so that the file
    // there is always a whole picture, the old one or the new.
    Status writePNG(const std::string& path);
    // The picture's pixels as RGBA8 rows, top row first (tests look at colours).
    Image pixels() const;

    void save() override;
    void restore() override;
    void concat(const AffineTransform& t) override;
    void clip(Rect r, double cornerRadius) override;
    void beginGroup(double alpha) override;
    void endGroup() override;
    void fillRect(Rect r, Color c, double cornerRadius) override;
    void strokeRect(Rect r, Color c, double lineWidth, double cornerRadius) override;
    void drawShadow(Rect r, double cornerRadius, Color c, double blurRadius, Size offset) override;
    void drawImage(const Bitmap& image, Rect r) override;
    void drawText(const std::string& text, Rect r, const TextStyle& style) override;
    void strokePolyline(const std::vector<Point>& points, Color c, double lineWidth, LineCap cap,
                        double strokeEnd) override;
    void fillRadialGradient(Rect r, Point centre, double r0, Color c0, double r1, Color c1) override;
    AffineTransform currentTransform() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Measures with Pango and the same fonts the pictures use.
class PangoTextMeasurer final : public TextMeasurer {
public:
    PangoTextMeasurer();
    ~PangoTextMeasurer() override;
    double lineWidth(const std::string& line, const Font& font) const override;
    double lineHeight(const Font& font) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Draws the application's visible windows over `background` (the game view's pixels, or a
// black screen when null) at the main screen's size and writes the PNG.
Status writeScreenPNG(const std::string& path, const Image* background);

}  // namespace plat
