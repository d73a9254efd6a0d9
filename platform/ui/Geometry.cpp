/*
 * Builds, chains and inverts affine matrices, and reduces transformed rectangles to upright boxes.
 * The functions keep no state and return new values. Chaining and inverting both rely on the
 * component layout of AffineTransform::apply, so the three must change together.
 */
#include "platform/ui/Geometry.h"

#include <algorithm>

namespace plat {

AffineTransform AffineTransform::rotation(double angle) {
    double s = std::sin(angle), c = std::cos(angle);
    // Quarter turns exact: sin(pi/2) is 1 but cos(pi/2) is 6e-17, which would leak into frames.
    if (std::abs(s) < 1e-12) s = 0;
    if (std::abs(c) < 1e-12) c = 0;
    if (std::abs(std::abs(s) - 1) < 1e-12) s = s > 0 ? 1 : -1;
    if (std::abs(std::abs(c) - 1) < 1e-12) c = c > 0 ? 1 : -1;
    return {c, s, -s, c, 0, 0};
}

// The order matters: translation(10, 0).then(scale(2, 2)) gives tx 20, while the scale followed by
// the translation gives tx 10.
AffineTransform AffineTransform::then(const AffineTransform& n) const {
    return {n.a * a + n.c * b, n.b * a + n.d * b, n.a * c + n.c * d,
            n.b * c + n.d * d, n.a * tx + n.c * ty + n.tx, n.b * tx + n.d * ty + n.ty};
}

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    // The cut-off is absolute, so a scale of 1e-8 on both axes (determinant 1e-16) already yields
    // identity.
    if (std::abs(det) < 1e-15) return {};
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

Rect transformedBox(const AffineTransform& t, Rect r) {
    // A rotation can make any corner the extreme one, so all four are mapped: a quarter turn of
    // {0, 0, 4, 2} gives {-2, 0, 2, 4}.
    const Point corners[4] = {t.apply({r.x, r.y}), t.apply({r.maxX(), r.y}), t.apply({r.x, r.maxY()}),
                              t.apply({r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& c : corners) {
        x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

bool nearlyEqual(const Rect& l, const Rect& r, double tol) {
    return std::abs(l.x - r.x) <= tol && std::abs(l.y - r.y) <= tol && std::abs(l.width - r.width) <= tol &&
           std::abs(l.height - r.height) <= tol;
}

bool nearlyEqual(const AffineTransform& l, const AffineTransform& r, double tol) {
    return std::abs(l.a - r.a) <= tol && std::abs(l.b - r.b) <= tol && std::abs(l.c - r.c) <= tol &&
           std::abs(l.d - r.d) <= tol && std::abs(l.tx - r.tx) <= tol && std::abs(l.ty - r.ty) <= tol;
}

}  // namespace plat
