#pragma once
// Layers: the drawn tree under the views. Every view has one layer (its delegate view draws
// into it); plain layers, shape layers and text layers may be added as sublayers. A layer is
// placed by its position (the anchor point in the superlayer), its bounds and its transform;
// frame() is the box the transformed bounds cover. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Animation.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Text.h"

namespace plat {

class GraphicsContext;
class View;

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    Rect frame() const;
    // With a transform that is not the identity the bounds' size is solved so that the
    // transformed box is `f` (a quarter turn swaps width and height).
    void setFrame(Rect f);
    Rect bounds() const { return bounds_; }
    void setBounds(Rect b);
    Point position() const { return position_; }
    void setPosition(Point p);
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point p) { anchor_ = p; }
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& t);
    double opacity() const { return opacity_; }
    void setOpacity(double o);
    bool hidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    Color backgroundColor() const { return background_; }
    void setBackgroundColor(Color c);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    bool masksToBounds() const { return masks_; }
    void setMasksToBounds(bool m) { masks_ = m; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color c) { borderColor_ = c; }
    // Shadow: drawn under the layer's background as a soft darker copy of the shadow path (a
    // rounded rectangle in layer coordinates) or of the bounds.
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; }
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(Color c) { shadowColor_ = c; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }
    struct RoundedRect { Rect rect; double radius = 0; bool operator==(const RoundedRect&) const = default; };
    const std::optional<RoundedRect>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<RoundedRect> p) { shadowPath_ = std::move(p); }
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double s) { contentsScale_ = s; }

    // Sublayers, drawn in order (the last on top).
    void addSublayer(const std::shared_ptr<Layer>& l);
    void insertSublayer(const std::shared_ptr<Layer>& l, std::size_t index);
    // Leaves the tree and drops its animations and those of its sublayers (finished = false).
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }

    // Keyed animations (see Animation.h for the rules).
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    // The model value of an animatable key path (nullopt for an unknown one).
    virtual std::optional<AnimValue> modelValue(const std::string& keyPath) const;

    // What the screen shows now: the model geometry and opacity with the running animations
    // (those of "opacity", "transform", "transform.scale", "position", "position.x",
    // "position.y" and "bounds") applied at the platform clock's time.
    struct Presentation {
        Point position;
        Rect bounds;
        AffineTransform transform;
        double opacity = 1;
        // This presentation's coordinates -> the superlayer's.
        AffineTransform toSuperlayer(Point anchor) const;
    };
    Presentation presentation() const;

    // Maps a point of this layer's coordinates into the superlayer's (and back).
    AffineTransform toSuperlayer() const;
    // This layer's coordinates -> the root layer's (for a window: the screen).
    AffineTransform toRoot() const;

    // The view whose layer this is, or nullptr.
    View* view() const { return view_; }

    // Draws this layer's own content in its coordinates (after the background, before the
    // sublayers): the view's drawing, or a shape or a text.
    virtual void drawContent(GraphicsContext& ctx) const;

private:
    friend class View;
    void detach(bool dropAnimations);
    void dropAnimationsInTree();
    void changed(const char* key, const AnimValue& from, const AnimValue& to);
    // Stores `value` in `field` and, when that changes it, animates `key` from the old value.
    template <class T>
    void assign(T& field, const T& value, const char* key) {
        if (value == field) return;
        const T old = field;
        field = value;
        changed(key, old, value);
    }

    Point position_{};
    Rect bounds_{};
    Point anchor_{0.5, 0.5};
    AffineTransform transform_{};
    double opacity_ = 1;
    bool hidden_ = false;
    Color background_{};
    double cornerRadius_ = 0;
    bool masks_ = false;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    double shadowRadius_ = 3;
    double shadowOpacity_ = 0;
    Color shadowColor_ = Color::black();
    Size shadowOffset_{0, -3};
    std::optional<RoundedRect> shadowPath_;
    double contentsScale_ = 1;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    View* view_ = nullptr;
    std::vector<std::pair<std::string, std::shared_ptr<Animation>>> animations_;  // in order added
};

enum class LineCap { Butt, Round, Square };

// A polyline stroked from its start to the fraction `strokeEnd` of its length.
class ShapeLayer : public Layer {
public:
    const std::vector<Point>& path() const { return path_; }
    void setPath(std::vector<Point> points) { path_ = std::move(points); }
    Color strokeColor() const { return stroke_; }
    void setStrokeColor(Color c) { stroke_ = c; }
    Color fillColor() const { return fill_; }
    void setFillColor(Color c) { fill_ = c; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    LineCap lineCap() const { return cap_; }
    void setLineCap(LineCap c) { cap_ = c; }
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double e) { strokeEnd_ = e; }
    std::optional<AnimValue> modelValue(const std::string& keyPath) const override;
    void drawContent(GraphicsContext& ctx) const override;

private:
    std::vector<Point> path_;
    Color stroke_ = Color::black();
    Color fill_{};
    double lineWidth_ = 1;
    LineCap cap_ = LineCap::Butt;
    double strokeEnd_ = 1;
};

// One line (or wrapped lines) of plain text in the layer's bounds, from the top.
class TextLayer : public Layer {
public:
    const std::string& string() const { return string_; }
    void setString(std::string s) { string_ = std::move(s); }
    double fontSize() const { return font_.size; }
    void setFontSize(double s) { font_.size = s; }
    const Font& font() const { return font_; }
    void setFont(Font f) { font_ = std::move(f); }
    Color foregroundColor() const { return color_; }
    void setForegroundColor(Color c) { color_ = c; }
    // "natural", "left", "right", "center" or "justified".
    const std::string& alignmentMode() const { return alignment_; }
    void setAlignmentMode(std::string m) { alignment_ = std::move(m); }
    bool wrapped() const { return wrapped_; }
    void setWrapped(bool w) { wrapped_ = w; }
    void drawContent(GraphicsContext& ctx) const override;

private:
    std::string string_;
    Font font_{"system", 36, false};
    Color color_ = Color::white(1);
    std::string alignment_ = "natural";
    bool wrapped_ = false;
};

}  // namespace plat
