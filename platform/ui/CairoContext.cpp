#include "platform/ui/CairoContext.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/View.h"
#include "platform/ui/RichTextMarkup.h"

namespace plat {
namespace {

constexpr const char* kSystemFamily = "WenQuanYi Micro Hei";

void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedRect(cairo_t* cr, Rect r, double radius) {
    radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.x + radius, r.maxY() - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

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
    pango_font_description_set_absolute_size(desc, std::max(1.0, font.size) * PANGO_SCALE);
    return desc;
}

// Straight RGBA rows -> a premultiplied ARGB32 surface (the caller destroys it).
cairo_surface_t* surfaceFrom(const std::vector<std::uint8_t>& rgba, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        const std::uint8_t* src = rgba.data() + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t a = src[4 * x + 3];
            const std::uint32_t r = src[4 * x] * a / 255, g = src[4 * x + 1] * a / 255, b = src[4 * x + 2] * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

}  // namespace

struct CairoContext::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoContext* pango = nullptr;
    std::vector<AffineTransform> transforms{AffineTransform{}};
    double scale = 1;
    std::vector<double> groupAlphas;
};

CairoContext::CairoContext(int width, int height, double scale) : impl_(std::make_unique<Impl>()) {
    impl_->scale = scale > 0 ? scale : 1;
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, int(width * impl_->scale)),
                                                std::max(1, int(height * impl_->scale)));
    impl_->cr = cairo_create(impl_->surface);
    cairo_scale(impl_->cr, impl_->scale, impl_->scale);
    impl_->pango = pango_cairo_create_context(impl_->cr);
}

CairoContext::~CairoContext() {
    g_object_unref(impl_->pango);
    cairo_destroy(impl_->cr);
    cairo_surface_destroy(impl_->surface);
}

void CairoContext::paintBackground(const Image& image) {
    if (image.width <= 0 || image.height <= 0) return;
    cairo_surface_t* s = surfaceFrom(image.rgba, image.width, image.height);
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_scale(cr, double(cairo_image_surface_get_width(impl_->surface)) / image.width,
                double(cairo_image_surface_get_height(impl_->surface)) / image.height);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

Status CairoContext::writePNG(const std::string& path) {
    cairo_surface_flush(impl_->surface);
    const cairo_status_t st = cairo_surface_write_to_png(impl_->surface, path.c_str());
    if (st != CAIRO_STATUS_SUCCESS)
        return Status::failure("PNG " + path + ": " + cairo_status_to_string(st));
    return Status::success();
}

Image CairoContext::pixels() const {
    cairo_surface_flush(impl_->surface);
    Image out;
    out.width = cairo_image_surface_get_width(impl_->surface);
    out.height = cairo_image_surface_get_height(impl_->surface);
    out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
    const int stride = cairo_image_surface_get_stride(impl_->surface);
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < out.width; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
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

void CairoContext::save() {
    cairo_save(impl_->cr);
    impl_->transforms.push_back(impl_->transforms.back());
}

void CairoContext::restore() {
    cairo_restore(impl_->cr);
    if (impl_->transforms.size() > 1) impl_->transforms.pop_back();
}

void CairoContext::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(impl_->cr, &m);
    impl_->transforms.back() = t.then(impl_->transforms.back());
}

AffineTransform CairoContext::currentTransform() const { return impl_->transforms.back(); }

void CairoContext::clip(Rect r, double cornerRadius) {
    roundedRect(impl_->cr, r, cornerRadius);
    cairo_clip(impl_->cr);
}

void CairoContext::beginGroup(double alpha) {
    cairo_push_group(impl_->cr);
    impl_->transforms.push_back(impl_->transforms.back());
    impl_->groupAlphas.push_back(alpha);
}

void CairoContext::endGroup() {
    cairo_pop_group_to_source(impl_->cr);
    const double alpha = impl_->groupAlphas.empty() ? 1.0 : impl_->groupAlphas.back();
    if (!impl_->groupAlphas.empty()) impl_->groupAlphas.pop_back();
    cairo_paint_with_alpha(impl_->cr, alpha);
    if (impl_->transforms.size() > 1) impl_->transforms.pop_back();
}

void CairoContext::fillRect(Rect r, Color c, double cornerRadius) {
    roundedRect(impl_->cr, r, cornerRadius);
    setColor(impl_->cr, c);
    cairo_fill(impl_->cr);
}

void CairoContext::strokeRect(Rect r, Color c, double lineWidth, double cornerRadius) {
    const double inset = lineWidth / 2;
    roundedRect(impl_->cr, {r.x + inset, r.y + inset, r.width - lineWidth, r.height - lineWidth}, cornerRadius);
    setColor(impl_->cr, c);
    cairo_set_line_width(impl_->cr, lineWidth);
    cairo_stroke(impl_->cr);
}

void CairoContext::drawShadow(Rect r, double cornerRadius, Color c, double blurRadius, Size offset) {
    // A soft edge from a few widening, fainter copies.
    const int steps = std::max(1, int(std::ceil(blurRadius)));
    for (int i = steps; i >= 1; --i) {
        const double grow = i;
        Color layer = c;
        layer.a = c.a / steps;
        fillRect({r.x + offset.width - grow, r.y + offset.height - grow, r.width + 2 * grow, r.height + 2 * grow}, layer,
                 cornerRadius + grow);
    }
}

void CairoContext::drawImage(const Bitmap& image, Rect r) {
    if (r.width <= 0 || r.height <= 0) return;
    cairo_surface_t* s = surfaceFrom(image.rgba(), image.pixelWidth(), image.pixelHeight());
    cairo_t* cr = impl_->cr;
    const double sc = image.scale();
    const Size size = image.size();
    // Slices in points: source (x, w) and destination (x, w) per column, the same per row.
    struct Span { double src, srcLen, dst, dstLen; };
    auto spans = [](double total, double lead, double trail, double dstStart, double dstLen) {
        std::vector<Span> out;
        if (lead <= 0 && trail <= 0) {
            out.push_back({0, total, dstStart, dstLen});
            return out;
        }
        const double mid = std::max(0.0, total - lead - trail);
        const double dstMid = std::max(0.0, dstLen - lead - trail);
        const double k = dstLen < lead + trail && lead + trail > 0 ? dstLen / (lead + trail) : 1.0;
        out.push_back({0, lead, dstStart, lead * k});
        out.push_back({lead, mid, dstStart + lead * k, dstMid});
        out.push_back({lead + mid, trail, dstStart + lead * k + dstMid, trail * k});
        return out;
    };
    const EdgeInsets caps = image.capInsets();
    for (const Span& col : spans(size.width, caps.left, caps.right, r.x, r.width)) {
        for (const Span& row : spans(size.height, caps.top, caps.bottom, r.y, r.height)) {
            if (col.srcLen <= 0 || row.srcLen <= 0 || col.dstLen <= 0 || row.dstLen <= 0) continue;
            cairo_save(cr);
            cairo_rectangle(cr, col.dst, row.dst, col.dstLen, row.dstLen);
            cairo_clip(cr);
            cairo_translate(cr, col.dst, row.dst);
            cairo_scale(cr, col.dstLen / (col.srcLen * sc), row.dstLen / (row.srcLen * sc));
            cairo_set_source_surface(cr, s, -col.src * sc, -row.src * sc);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    cairo_surface_destroy(s);
}

void CairoContext::drawText(const std::string& text, Rect r, const TextStyle& style) {
    if (text.empty()) return;
    cairo_t* cr = impl_->cr;
    PangoLayout* layout = pango_layout_new(impl_->pango);
    pango_cairo_update_context(cr, impl_->pango);
    PangoFontDescription* desc = fontDescription(style.font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    const std::string valid = sanitizeUtf8(text);
    pango_layout_set_text(layout, valid.c_str(), int(valid.size()));
    if (r.width > 0 && style.maxLines >= 0) pango_layout_set_width(layout, int(r.width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (style.maxLines == 1) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout, -1);
    } else if (style.maxLines > 1) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout, -style.maxLines);
    }
    switch (style.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    if (style.underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    double y = r.y;
    if (style.centreVertically) y = r.y + (r.height - h) / 2;
    setColor(cr, style.color);
    cairo_move_to(cr, r.x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

void CairoContext::strokePolyline(const std::vector<Point>& points, Color c, double lineWidth, LineCap cap,
                                  double strokeEnd) {
    if (points.size() < 2 || strokeEnd <= 0) return;
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    double left = total * std::min(1.0, strokeEnd);
    cairo_t* cr = impl_->cr;
    cairo_move_to(cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size() && left > 0; ++i) {
        const double seg = std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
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

void CairoContext::fillRadialGradient(Rect r, Point centre, double r0, Color c0, double r1, Color c1) {
    cairo_pattern_t* p = cairo_pattern_create_radial(centre.x, centre.y, r0, centre.x, centre.y, r1);
    cairo_pattern_add_color_stop_rgba(p, 0, c0.r, c0.g, c0.b, c0.a);
    cairo_pattern_add_color_stop_rgba(p, 1, c1.r, c1.g, c1.b, c1.a);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_rectangle(impl_->cr, r.x, r.y, r.width, r.height);
    cairo_set_source(impl_->cr, p);
    cairo_fill(impl_->cr);
    cairo_pattern_destroy(p);
}

struct PangoTextMeasurer::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* layout = nullptr;
};

PangoTextMeasurer::PangoTextMeasurer() : impl_(std::make_unique<Impl>()) {
    impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    impl_->cr = cairo_create(impl_->surface);
    impl_->layout = pango_cairo_create_layout(impl_->cr);
}

PangoTextMeasurer::~PangoTextMeasurer() {
    g_object_unref(impl_->layout);
    cairo_destroy(impl_->cr);
    cairo_surface_destroy(impl_->surface);
}

double PangoTextMeasurer::lineWidth(const std::string& line, const Font& font) const {
    PangoFontDescription* desc = fontDescription(font);
    pango_layout_set_font_description(impl_->layout, desc);
    pango_font_description_free(desc);
    const std::string valid = sanitizeUtf8(line);
    pango_layout_set_text(impl_->layout, valid.c_str(), int(valid.size()));
    PangoRectangle logical;
    pango_layout_get_extents(impl_->layout, nullptr, &logical);
    return double(logical.width) / PANGO_SCALE;
}

double PangoTextMeasurer::lineHeight(const Font& font) const {
    PangoFontDescription* desc = fontDescription(font);
    pango_layout_set_font_description(impl_->layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(impl_->layout, "Hg", 2);
    PangoRectangle logical;
    pango_layout_get_extents(impl_->layout, nullptr, &logical);
    return double(logical.height) / PANGO_SCALE;
}

Status writeScreenPNG(const std::string& path, const Image* background) {
    const Rect screen = mainScreen().bounds;
    CairoContext ctx(int(std::ceil(screen.width)), int(std::ceil(screen.height)), mainScreen().scale);
    if (background) ctx.paintBackground(*background);
    else ctx.fillRect(screen, Color::black(), 0);
    renderWindows(ctx);
    return ctx.writePNG(path);
}

}  // namespace plat

// Fontconfig keeps its font cache in globals for the life of the process (through Pango) and
// never frees them; the leak checker of the sanitizer builds is told so here, where the fonts
// are first used.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
