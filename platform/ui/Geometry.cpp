#include "platform/ui/Geometry.h"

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

AffineTransform AffineTransform::then(const AffineTransform& n) const {
    return {n.a * a + n.c * b, n.b * a + n.d * b, n.a * c + n.c * d,
            n.b * c + n.d * d, n.a * tx + n.c * ty + n.tx, n.b * tx + n.d * ty + n.ty};
}

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    if (std::abs(det) < 1e-15) return {};
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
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
