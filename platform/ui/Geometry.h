#pragma once
// Points, sizes, rectangles, insets, 2D affine transforms and RGBA colours of the view layer.
// Units are points; angles are radians; colour components run from 0 to 1.
#include <cmath>

namespace plat {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // Half-open on the far edges, like the phone's hit test.
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
};

// The largest finite height a text view may be given before its height is fitted.
constexpr double kLargestFiniteExtent = 1.0e12;

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// x' = a x + c y + tx, y' = b x + d y + ty (the phone's layout of the matrix).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const AffineTransform&) const = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    // Rotation by `angle`; multiples of pi/2 come out exact (no 6e-17 residue).
    static AffineTransform rotation(double angle);

    bool isIdentity() const { return *this == AffineTransform{}; }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // First this, then `next`.
    AffineTransform then(const AffineTransform& next) const;
    AffineTransform inverted() const;  // identity when not invertible
};

// The box covering `r` after the transform.
Rect transformedBox(const AffineTransform& t, Rect r);

// Within `tolerance` on every component (tests, comparisons of computed frames).
bool nearlyEqual(const Rect& l, const Rect& r, double tolerance = 1e-9);
bool nearlyEqual(const AffineTransform& l, const AffineTransform& r, double tolerance = 1e-9);

struct Color {
    double r = 0, g = 0, b = 0, a = 0;  // the default colour is clear
    bool operator==(const Color&) const = default;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    static Color clear() { return {}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color red() { return {1, 0, 0, 1}; }
    static Color blue() { return {0, 0, 1, 1}; }
    bool isClear() const { return a <= 0; }
};

}  // namespace plat
