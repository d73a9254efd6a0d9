/*
 * Walks a layer tree depth first and turns it into drawing calls, and implements the context that
 * logs such calls as a flat list. The recorder keeps a stack of transform and alpha, and each
 * operation is stamped with the top entry when it is recorded, so later state changes do not
 * affect it. Saves and groups share that stack, so they must be closed in the reverse of the order
 * in which they were opened.
 */
#include "platform/ui/GraphicsContext.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace plat {

void RecordingContext::save() { state_.push_back(state_.back()); }

void RecordingContext::restore() {
    // The bottom entry is never popped, so state_.back() stays valid even after a surplus restore.
    if (state_.size() > 1) state_.pop_back();
}

// The new transform applies before the existing one: under a scale of 2, adding a translation of
// 10 sends local x = 1 to 22.
void RecordingContext::concat(const AffineTransform& t) { state_.back().transform = t.then(state_.back().transform); }

// Clips leave no trace here, so an operation outside the clip is still recorded with its full
// rectangle.
void RecordingContext::clip(Rect, double) {}

void RecordingContext::beginGroup(double alpha) {
    save();
    // Nested groups multiply: 0.5 inside 0.5 records alpha 0.25, kept apart from the colour's own
    // alpha.
    state_.back().alpha *= alpha;
}

void RecordingContext::endGroup() { restore(); }

void RecordingContext::record(std::string kind, Rect r, Color c, std::string text, double amount) {
    DrawOp op;
    op.kind = std::move(kind);
    op.rect = transformedBox(state_.back().transform, r);
    op.color = c;
    op.alpha = state_.back().alpha;
    op.text = std::move(text);
    op.amount = amount;
    ops_.push_back(std::move(op));
}

void RecordingContext::fillRect(Rect r, Color c, double radius) { record("fill", r, c, {}, radius); }
void RecordingContext::strokeRect(Rect r, Color c, double w, double radius) { (void)w; record("stroke", r, c, {}, radius); }
void RecordingContext::drawShadow(Rect r, double radius, Color c, double blur, Size) { (void)radius; record("shadow", r, c, {}, blur); }
void RecordingContext::drawImage(const Bitmap& image, Rect r) { record("image", r, {}, image.path()); }

void RecordingContext::drawText(const std::string& text, Rect r, const TextStyle& style) {
    record("text", r, style.color, text);
    ops_.back().style = style;
}

void RecordingContext::strokePolyline(const std::vector<Point>& points, Color c, double, LineCap, double strokeEnd) {
    if (points.empty()) return;
    double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    record("line", {x0, y0, x1 - x0, y1 - y0}, c, {}, strokeEnd);
}

void RecordingContext::fillRadialGradient(Rect r, Point, double, Color c0, double r1, Color c1) {
    (void)c0;
    record("gradient", r, c1, {}, r1);
}

std::vector<DrawOp> RecordingContext::ops(const std::string& kind) const {
    std::vector<DrawOp> out;
    for (const auto& op : ops_)
        if (op.kind == kind) out.push_back(op);
    return out;
}

// Returns the first match, or null. The pointer refers into ops_, so recording more operations can
// invalidate it.
const DrawOp* RecordingContext::findText(const std::string& text) const {
    for (const auto& op : ops_)
        if (op.kind == "text" && op.text == text) return &op;
    return nullptr;
}

void renderLayer(GraphicsContext& ctx, const Layer& layer) {
    if (layer.hidden()) return;
    const Layer::Presentation shown = layer.presentation();  // mid-animation values
    if (shown.opacity <= 0.001) return;
    ctx.save();
    ctx.concat(shown.toSuperlayer(layer.anchorPoint()));
    // Near full opacity the group is skipped and the layer draws straight into its parent.
    const bool group = shown.opacity < 0.999;
    if (group) ctx.beginGroup(shown.opacity);
    const Rect bounds = shown.bounds;
    if (layer.shadowOpacity() > 0) {
        const auto path = layer.shadowPath().value_or(Layer::RoundedRect{bounds, layer.cornerRadius()});
        Color c = layer.shadowColor();
        c.a *= layer.shadowOpacity();
        ctx.drawShadow(path.rect, path.radius, c, layer.shadowRadius(), layer.shadowOffset());
    }
    if (!layer.backgroundColor().isClear()) ctx.fillRect(bounds, layer.backgroundColor(), layer.cornerRadius());
    // The clip has its own save, opened after the shadow and background, so it limits only the
    // content and sublayers.
    if (layer.masksToBounds()) {
        ctx.save();
        ctx.clip(bounds, layer.cornerRadius());
    }
    layer.drawContent(ctx);
    for (const auto& sub : layer.sublayers()) renderLayer(ctx, *sub);
    // Dropping the clip here leaves the layer's transform in place for the border, which goes on
    // top of the sublayers.
    if (layer.masksToBounds()) ctx.restore();
    if (layer.borderWidth() > 0) ctx.strokeRect(bounds, layer.borderColor(), layer.borderWidth(), layer.cornerRadius());
    if (group) ctx.endGroup();
    ctx.restore();
}

void renderWindows(GraphicsContext& ctx) {
    auto& app = Application::shared();
    app.layoutWindows();
    for (Window* w : app.windowsByLevel()) renderLayer(ctx, *w->layer());
}

}  // namespace plat
