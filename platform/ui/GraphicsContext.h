#pragma once
// Where views draw: a small drawing interface with two implementations, a recording one for
// tests (RecordingContext below) and a Cairo/Pango one for pictures (CairoContext.h).
// Coordinates are those of the current transform; the context starts at screen points.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Bitmap.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Text.h"

namespace plat {

struct TextStyle {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Left;
    bool underline = false;
    int maxLines = 1;             // 0: any number, wrapped at the rectangle's width; -1: one line, never cut
    bool centreVertically = false;
};

class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void concat(const AffineTransform& t) = 0;
    virtual void clip(Rect r, double cornerRadius) = 0;
    // Everything drawn until endGroup is composed at `alpha` as one picture.
    virtual void beginGroup(double alpha) = 0;
    virtual void endGroup() = 0;
    virtual void fillRect(Rect r, Color c, double cornerRadius = 0) = 0;
    virtual void strokeRect(Rect r, Color c, double lineWidth, double cornerRadius = 0) = 0;
    virtual void drawShadow(Rect r, double cornerRadius, Color c, double blurRadius, Size offset) = 0;
    virtual void drawImage(const Bitmap& image, Rect r) = 0;
    virtual void drawText(const std::string& text, Rect r, const TextStyle& style) = 0;
    // A polyline stroked up to `strokeEnd` (0..1) of its length.
    virtual void strokePolyline(const std::vector<Point>& points, Color c, double lineWidth, LineCap cap,
                                double strokeEnd) = 0;
    // A radial gradient centred at `centre` from radius r0 (colour c0) to r1 (c1); past r1 the
    // colour stays c1. Fills the rectangle.
    virtual void fillRadialGradient(Rect r, Point centre, double r0, Color c0, double r1, Color c1) = 0;
    // The current transform (recording and tests).
    virtual AffineTransform currentTransform() const = 0;
};

// One recorded drawing operation, with its rectangle mapped to screen points.
struct DrawOp {
    std::string kind;       // "fill", "stroke", "shadow", "image", "text", "line", "gradient"
    Rect rect;              // on screen (the box of the transformed rectangle)
    Color color;
    double alpha = 1;       // product of the enclosing groups' alphas
    std::string text;       // the text of a "text" op, the image's path of an "image" op
    TextStyle style;        // for "text"
    double amount = 0;      // stroke end of a "line", corner radius of a "fill"
};

class RecordingContext final : public GraphicsContext {
public:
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
    AffineTransform currentTransform() const override { return state_.back().transform; }

    const std::vector<DrawOp>& ops() const { return ops_; }
    // The ops of one kind, or the text ops whose text equals `text`.
    std::vector<DrawOp> ops(const std::string& kind) const;
    const DrawOp* findText(const std::string& text) const;

private:
    struct State { AffineTransform transform; double alpha = 1; };
    void record(std::string kind, Rect r, Color c, std::string text = {}, double amount = 0);
    std::vector<State> state_{State{}};
    std::vector<std::size_t> groups_;  // state_ depth at each open group
    std::vector<DrawOp> ops_;
};

// Draws a layer and its sublayers (hidden layers and those at opacity 0 are skipped).
void renderLayer(GraphicsContext& ctx, const Layer& layer);
// Lays out and draws every visible window of the application, by window level (equal levels
// in the order they were shown).
void renderWindows(GraphicsContext& ctx);

}  // namespace plat
