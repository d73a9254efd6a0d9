// The drawing module: pictures on a Cairo image surface with Pango text (the CJK font
// "WenQuanYi Micro Hei" stands for the system font) and line metrics on the same fonts. Loaded
// by the platform on first use (DrawingModule.h); it links Cairo and Pango and nothing of the
// platform, and exports only its entry point.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/DrawingModule.h"

namespace plat {
namespace {

// Draws onto an in-memory Cairo surface and measures text with Pango, handing both out through a
// table of factory functions. A canvas takes coordinates in points and scales them to pixels in
// its context, so the drawing calls share that context's transform, clip and group stack, and
// saves, restores and groups must be nested properly. Bitmaps are converted to Cairo's
// premultiplied pixel format on the way in and back to straight RGBA on the way out. Canvas and
// measurer build their fonts through the same helper, so measured and drawn text agree on family,
// weight and size.
constexpr const char* kSystemFamily = "WenQuanYi Micro Hei";

// Takes straight colour components; Cairo does the premultiplying itself.
void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedRect(cairo_t* cr, Rect r, double radius) {
    // The radius is cut to half the shorter side: a 40 x 10 rectangle asked for 8 gets 5, which
    // makes its short ends half circles.
    radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    // Without a new sub-path, Cairo would join the current point to the first arc with a stray
    // line. The four arcs then run clockwise from the top right corner, and Cairo adds the
    // straight sides between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.x + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The caller must free the result. A font not named "system" still gets the system family unless
// its name contains "Times", and "Bold" in the name turns on bold even when the flag is off:
// "Times-Bold" becomes bold Serif.
PangoFontDescription* fontDescription(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    std::string family = kSystemFamily;
    bool bold = font.bold;
    if (font.name != "system") {
        if (font.name.find("Times") != std::string::npos) family = "Serif";
        if (font.name.find("Bold") != std::string::npos) bold = true;
    }
    pango_font_description_set_family(desc, family.c_str());
    pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in device units, so the font map's resolution does not rescale it; sizes
    // below 1 are raised to 1.
    pango_font_description_set_absolute_size(desc, std::max(1.0, font.size) * PANGO_SCALE);
    return desc;
}

// Straight RGBA rows -> a premultiplied ARGB32 surface (the caller destroys it).
cairo_surface_t* surfaceFrom(const std::vector<std::uint8_t>& rgba, int width, int height) {
    // rgba must hold at least width * height * 4 bytes, as the loop reads that many without
    // checking.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        // Cairo picks the row stride, which may exceed width * 4, so rows are located by stride
        // here and by plain width in the source.
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        const std::uint8_t* src = rgba.data() + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = src[4 * x + 3];
            // Premultiplies and rounds down: a channel of 200 at alpha 128 becomes 100.
            const std::uint32_t r = src[4 * x] * a / 255, g = src[4 * x + 1] * a / 255, b = src[4 * x + 2] * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Tells Cairo that the pixels were changed behind its back, so that it does not use stale
    // cached content.
    cairo_surface_mark_dirty(s);
    return s;
}

// Each canvas owns its surface, context and Pango context and releases them in the destructor;
// copying is deleted because two canvases would release the same objects.
class CairoCanvas final : public drawing::Canvas {
public:
    CairoCanvas(int width, int height, double scale);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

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
    void drawText(const std::string& valid, Rect r, const TextStyle& style) override;
    void strokePolyline(const std::vector<Point>& points, Color c, double lineWidth, LineCap cap,
                        double strokeEnd) override;
    void fillRadialGradient(Rect r, Point centre, double r0, Color c0, double r1, Color c1) override;
    void paintBackground(const Image& image) override;
    std::string encodePNG(std::string& png) override;
    Image pixels() const override;

private:
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* pango = nullptr;
    double scale = 1;
    // One entry per open group, innermost last.
    std::vector<double> groupAlphas;
};

CairoCanvas::CairoCanvas(int width, int height, double pointScale) {
    scale = pointScale > 0 ? pointScale : 1;
    // Width and height are in points. The pixel size is rounded down and kept to at least 1, so
    // 101 points at scale 1.5 give 151 pixels.
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, int(width * scale)),
                                      std::max(1, int(height * scale)));
    cr = cairo_create(surface);
    // From here on the context maps points to pixels, so the drawing methods need not know the
    // scale.
    cairo_scale(cr, scale, scale);
    pango = pango_cairo_create_context(cr);
}

CairoCanvas::~CairoCanvas() {
    g_object_unref(pango);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void CairoCanvas::paintBackground(const Image& image) {
    if (image.width <= 0 || image.height <= 0) return;
    cairo_surface_t* s = surfaceFrom(image.rgba, image.width, image.height);
    cairo_save(cr);
    // Drops the point scale and any other transform, because the picture is stretched to the
    // surface's full pixel size: 100 pixels across on a 200-pixel surface is drawn at factor 2.
    // The current clip still applies.
    cairo_identity_matrix(cr);
    cairo_scale(cr, double(cairo_image_surface_get_width(surface)) / image.width,
                double(cairo_image_surface_get_height(surface)) / image.height);
    cairo_set_source_surface(cr, s, 0, 0);
    // Repeats the edge pixels outward, so that stretching does not blend the border with
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

// Returns an empty string on success and Cairo's error text otherwise. After an error png may hold
// the bytes written so far.
std::string CairoCanvas::encodePNG(std::string& png) {
    cairo_surface_flush(surface);
    png.clear();
    const cairo_status_t st = cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int length) {
            // Cairo delivers the file in pieces through a plain C callback, so the lambda captures
            // nothing and reaches the string through the closure pointer.
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    if (st != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(st);
    return {};
}

Image CairoCanvas::pixels() const {
    // Pending drawing must reach the memory before it is read directly.
    cairo_surface_flush(surface);
    Image out;
    out.width = cairo_image_surface_get_width(surface);
    out.height = cairo_image_surface_get_height(surface);
    out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < out.width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            // Undoes the premultiplication, with 0 for a fully transparent pixel to avoid dividing
            // by zero. Rounding down twice loses a little: 200 at alpha 128 was stored as 100 and
            // comes back as 199.
            auto un = [a](std::uint32_t v) { return std::uint8_t(a ? std::min<std::uint32_t>(255, v * 255 / a) : 0); };
            std::uint8_t* dst = out.rgba.data() + (std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 4;
            dst[0] = un((p >> 16) & 0xFF);
            dst[1] = un((p >> 8) & 0xFF);
            dst[2] = un(p & 0xFF);
            dst[3] = std::uint8_t(a);
        }
    }
    return out;
}

void CairoCanvas::save() {
    cairo_save(cr);
}

void CairoCanvas::restore() {
    cairo_restore(cr);
}

void CairoCanvas::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // t acts inside the current coordinate system: points go through t first and then through the
    // transform already in place.
    cairo_transform(cr, &m);
}

void CairoCanvas::clip(Rect r, double cornerRadius) {
    roundedRect(cr, r, cornerRadius);
    // Intersects with the clip already set, so the area can only shrink; going back to a larger
    // one takes a restore to an earlier save.
    cairo_clip(cr);
}

void CairoCanvas::beginGroup(double alpha) {
    // Drawing now goes to a temporary layer until endGroup. That way overlapping shapes fade as
    // one picture rather than showing through each other. Cairo saves its state here and restores
    // it at the pop, so saves made within the group must be restored before it ends.
    cairo_push_group(cr);
    groupAlphas.push_back(alpha);
}

void CairoCanvas::endGroup() {
    cairo_pop_group_to_source(cr);
    // The innermost alpha comes off first: groups opened with 0.5 and then 0.8 are painted with
    // 0.8 and then 0.5.
    const double alpha = groupAlphas.empty() ? 1.0 : groupAlphas.back();
    if (!groupAlphas.empty()) groupAlphas.pop_back();
    cairo_paint_with_alpha(cr, alpha);
}

void CairoCanvas::fillRect(Rect r, Color c, double cornerRadius) {
    roundedRect(cr, r, cornerRadius);
    setColor(cr, c);
    cairo_fill(cr);
}

void CairoCanvas::strokeRect(Rect r, Color c, double lineWidth, double cornerRadius) {
    const double inset = lineWidth / 2;
    // Cairo centres a stroke on its path, so the path moves in by half the line width to keep the
    // line inside r: a 100 x 50 rectangle with a line of 2 gets a 98 x 48 path starting at (1, 1).
    roundedRect(cr, {r.x + inset, r.y + inset, r.width - lineWidth, r.height - lineWidth}, cornerRadius);
    setColor(cr, c);
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

void CairoCanvas::drawShadow(Rect r, double cornerRadius, Color c, double blurRadius, Size offset) {
    // A soft edge from a few widening, fainter copies.
    const int steps = std::max(1, int(std::ceil(blurRadius)));
    // A blur of 4 with alpha 0.4 draws four copies of alpha 0.1, grown by 4, 3, 2 and 1 points.
    // Where all overlap they build up to about 0.34, and the outermost ring has just 0.1. A blur
    // of 0 still draws one copy, grown by 1.
    for (int i = steps; i >= 1; --i) {
        const double grow = i;
        Color layer = c;
        layer.a = c.a / steps;
        fillRect({r.x + offset.width - grow, r.y + offset.height - grow, r.width + 2 * grow, r.height + 2 * grow}, layer,
                 cornerRadius + grow);
    }
}

void CairoCanvas::drawImage(const Bitmap& image, Rect r) {
    if (r.width <= 0 || r.height <= 0) return;
    cairo_surface_t* s = surfaceFrom(image.rgba(), image.pixelWidth(), image.pixelHeight());
    const double sc = image.scale();
    const Size size = image.size();
    // Slices in points: source (x, w) and destination (x, w) per column, the same per row.
    struct Span { double src, srcLen, dst, dstLen; };
    // Cuts one axis into a leading cap, a middle and a trailing cap; without caps the whole length
    // is a single stretched span. A source of 41 with caps of 20 drawn at 100 gives 20, 60, 20,
    // where the middle stretches 1 point to 60.
    auto spans = [](double total, double lead, double trail, double dstStart, double dstLen) {
        std::vector<Span> out;
        if (lead <= 0 && trail <= 0) {
            out.push_back({0, total, dstStart, dstLen});
            return out;
        }
        const double mid = std::max(0.0, total - lead - trail);
        const double dstMid = std::max(0.0, dstLen - lead - trail);
        // When the destination is shorter than both caps together they shrink in proportion and
        // the middle vanishes: caps of 20 and 20 drawn at 30 give k = 0.75 and lengths 15, 0, 15.
        const double k = dstLen < lead + trail && lead + trail > 0 ? dstLen / (lead + trail) : 1.0;
        out.push_back({0, lead, dstStart, lead * k});
        out.push_back({lead, mid, dstStart + lead * k, dstMid});
        out.push_back({lead + mid, trail, dstStart + lead * k + dstMid, trail * k});
        return out;
    };
    const EdgeInsets caps = image.capInsets();
    for (const Span& col : spans(size.width, caps.left, caps.right, r.x, r.width)) {
        for (const Span& row : spans(size.height, caps.top, caps.bottom, r.y, r.height)) {
            // Skips empty slices, which would otherwise divide by zero or give a scale of zero
            // below.
            if (col.srcLen <= 0 || row.srcLen <= 0 || col.dstLen <= 0 || row.dstLen <= 0) continue;
            // Clip and transform belong to one slice only; the restore at the end of the pass
            // clears them for the next.
            cairo_save(cr);
            cairo_rectangle(cr, col.dst, row.dst, col.dstLen, row.dstLen);
            cairo_clip(cr);
            cairo_translate(cr, col.dst, row.dst);
            // Maps the slice's source pixels onto its destination length: 20 points of a scale-2
            // image are 40 pixels, so drawn 20 points long the factor is 0.5.
            cairo_scale(cr, col.dstLen / (col.srcLen * sc), row.dstLen / (row.srcLen * sc));
            // The offset is in source pixels, since the scale is already in force; it brings the
            // slice's first pixel to the cell's corner, and the clip hides the rest of the image.
            cairo_set_source_surface(cr, s, -col.src * sc, -row.src * sc);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    cairo_surface_destroy(s);
}

void CairoCanvas::drawText(const std::string& valid, Rect r, const TextStyle& style) {
    if (valid.empty()) return;
    PangoLayout* layout = pango_layout_new(pango);
    // Brings the Pango context in line with the canvas's current transform before the text is laid
    // out.
    pango_cairo_update_context(cr, pango);
    PangoFontDescription* desc = fontDescription(style.font);
    pango_layout_set_font_description(layout, desc);
    // The layout keeps its own copy of the description, so this one can go at once.
    pango_font_description_free(desc);
    pango_layout_set_text(layout, valid.c_str(), int(valid.size()));
    // Pango lengths are in units of 1/PANGO_SCALE. A negative maxLines leaves the width unset, so
    // lines break only where the text itself breaks; 0 wraps at the width with no limit on lines.
    if (r.width > 0 && style.maxLines >= 0) pango_layout_set_width(layout, int(r.width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (style.maxLines == 1) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout, -1);
    } else if (style.maxLines > 1) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        // A negative height counts lines per paragraph instead of giving a length: a maxLines of 3
        // is passed as -3, and text beyond that ends in an ellipsis.
        pango_layout_set_height(layout, -style.maxLines);
    }
    switch (style.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    if (style.underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        // The list takes ownership of the attribute, and the layout holds its own reference to the
        // list, so only the list is released here.
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    double y = r.y;
    // Text taller than the rectangle sticks out equally above and below: a height of 30 in a
    // rectangle of 20 starts 5 above r.y.
    if (style.centreVertically) y = r.y + (r.height - h) / 2;
    setColor(cr, style.color);
    cairo_move_to(cr, r.x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

void CairoCanvas::strokePolyline(const std::vector<Point>& points, Color c, double lineWidth, LineCap cap,
                                  double strokeEnd) {
    if (points.size() < 2 || strokeEnd <= 0) return;
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    // strokeEnd is the share of the total length to draw, with values above 1 treated as 1. For
    // (0,0), (10,0), (10,10) at 0.75 the total is 20 and 15 remain: the first segment is drawn
    // whole and the second with t = 0.5, ending at (10,5).
    double left = total * std::min(1.0, strokeEnd);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size() && left > 0; ++i) {
        const double seg = std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
        // Repeated points give a segment of length zero, which counts as complete rather than
        // dividing by zero.
        const double t = seg > 0 ? std::min(1.0, left / seg) : 1.0;
        cairo_line_to(cr, points[i - 1].x + (points[i].x - points[i - 1].x) * t,
                      points[i - 1].y + (points[i].y - points[i - 1].y) * t);
        left -= seg;
    }
    setColor(cr, c);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                           : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr);
}

void CairoCanvas::fillRadialGradient(Rect r, Point centre, double r0, Color c0, double r1, Color c1) {
    cairo_pattern_t* p = cairo_pattern_create_radial(centre.x, centre.y, r0, centre.x, centre.y, r1);
    cairo_pattern_add_color_stop_rgba(p, 0, c0.r, c0.g, c0.b, c0.a);
    cairo_pattern_add_color_stop_rgba(p, 1, c1.r, c1.g, c1.b, c1.a);
    // Beyond r1 the colour stays c1, so the rest of the rectangle is filled as well.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // The context holds its own reference to the pattern, so this drops only ours.
    cairo_pattern_destroy(p);
}

// Measures through one layout that is reused by every call. The const methods overwrite its font
// and text, so calls on the same measurer must not overlap.
class PangoMeasurer final : public drawing::Measurer {
public:
    PangoMeasurer();
    ~PangoMeasurer() override;
    PangoMeasurer(const PangoMeasurer&) = delete;
    PangoMeasurer& operator=(const PangoMeasurer&) = delete;
    double lineWidth(const std::string& valid, const Font& font) const override;
    double lineHeight(const Font& font) const override;

private:
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* layout = nullptr;
};

PangoMeasurer::PangoMeasurer() {
    // Nothing is drawn on this one-pixel surface; it only gives the layout a Cairo context. That
    // context is unscaled, so measurements come out in points.
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr = cairo_create(surface);
    layout = pango_cairo_create_layout(cr);
}

PangoMeasurer::~PangoMeasurer() {
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

double PangoMeasurer::lineWidth(const std::string& valid, const Font& font) const {
    PangoFontDescription* desc = fontDescription(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, valid.c_str(), int(valid.size()));
    PangoRectangle logical;
    // The logical extents cover the advance widths, trailing spaces included, and not just the
    // inked area. No layout width is set, so the text is not wrapped.
    pango_layout_get_extents(layout, nullptr, &logical);
    return double(logical.width) / PANGO_SCALE;
}

double PangoMeasurer::lineHeight(const Font& font) const {
    PangoFontDescription* desc = fontDescription(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // A fixed sample with a tall letter and a descender makes the result depend on the font alone.
    pango_layout_set_text(layout, "Hg", 2);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return double(logical.height) / PANGO_SCALE;
}

// The object is allocated with new and passes to the caller, who must delete it.
drawing::Canvas* newCanvas(int width, int height, double scale) { return new CairoCanvas(width, height, scale); }
drawing::Measurer* newMeasurer() { return new PangoMeasurer(); }

}  // namespace
}  // namespace plat

// C linkage keeps the symbol name unmangled, so it can be looked up by name in the loaded library.
// The table is a static built on the first call, so every call returns the same address, which the
// caller must not free.
extern "C" __attribute__((visibility("default"))) const plat::drawing::Module* quellan_drawing_module() {
    static const plat::drawing::Module module{plat::drawing::kModuleVersion, plat::newCanvas, plat::newMeasurer};
    return &module;
}
