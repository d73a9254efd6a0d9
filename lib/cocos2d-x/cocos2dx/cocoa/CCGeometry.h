/*
 * Provides small value types for positions, extents and rectangles, with arithmetic that returns
 * new values and leaves its operands unchanged. A rectangle is an origin plus a size, and its
 * edges and centre are computed from these on each call. Points and sizes convert into each other
 * by pairing x with width and y with height. The macros and ccp helpers are thin shorthands over
 * the same constructors and operators.
 */
#pragma once
// Points, sizes and rectangles in points (floats), with the engine's helper functions.
#include <cmath>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

class CCSize;

class CCPoint {
public:
    float x;
    float y;

    CCPoint() : x(0), y(0) {}
    CCPoint(float x_, float y_) : x(x_), y(y_) {}
    CCPoint(const CCPoint& other) = default;
    // Only declared here because CCSize is still incomplete at this point; the body follows once
    // both classes are defined.
    explicit CCPoint(const CCSize& size);
    CCPoint& operator=(const CCPoint& other) = default;
    CCPoint& operator=(const CCSize& size);
    CCPoint operator+(const CCPoint& r) const { return CCPoint(x + r.x, y + r.y); }
    CCPoint operator-(const CCPoint& r) const { return CCPoint(x - r.x, y - r.y); }
    CCPoint operator-() const { return CCPoint(-x, -y); }
    CCPoint operator*(float a) const { return CCPoint(x * a, y * a); }
    // There is no check for zero: dividing by 0 gives infinities or NaN, which then spread through
    // later arithmetic.
    CCPoint operator/(float a) const { return CCPoint(x / a, y / a); }
    void setPoint(float x_, float y_) { x = x_; y = y_; }
    bool equals(const CCPoint& target) const;
    bool fuzzyEquals(const CCPoint& target, float variance) const;
    // The plain Euclidean length, so (3, 4) gives 5.
    float getLength() const { return std::sqrt(x * x + y * y); }
    float getDistance(const CCPoint& other) const { return (*this - other).getLength(); }
};

class CCSize {
public:
    float width;
    float height;

    CCSize() : width(0), height(0) {}
    CCSize(float w, float h) : width(w), height(h) {}
    CCSize(const CCSize& other) = default;
    explicit CCSize(const CCPoint& point) : width(point.x), height(point.y) {}
    CCSize& operator=(const CCSize& other) = default;
    CCSize operator+(const CCSize& r) const { return CCSize(width + r.width, height + r.height); }
    // Can yield negative extents, as nothing is clamped: width 2 minus width 5 is -3.
    CCSize operator-(const CCSize& r) const { return CCSize(width - r.width, height - r.height); }
    CCSize operator*(float a) const { return CCSize(width * a, height * a); }
    CCSize operator/(float a) const { return CCSize(width / a, height / a); }
    void setSize(float w, float h) { width = w; height = h; }
    bool equals(const CCSize& target) const;
};

// The origin is the corner with the smallest coordinates as long as the size is not negative.
// Nothing normalises a negative size: x 10 with width -5 has getMinX() 10 and getMaxX() 5, so
// containsPoint() finds no point inside.
class CCRect {
public:
    CCPoint origin;
    CCSize size;

    CCRect() {}
    CCRect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    void setRect(float x, float y, float w, float h) { origin.setPoint(x, y); size.setSize(w, h); }
    float getMinX() const { return origin.x; }
    // For x 10 and width 4 this gives 12.
    float getMidX() const { return origin.x + size.width / 2.0f; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMidY() const { return origin.y + size.height / 2.0f; }
    float getMaxY() const { return origin.y + size.height; }
    bool equals(const CCRect& rect) const { return origin.equals(rect.origin) && size.equals(rect.size); }
    bool containsPoint(const CCPoint& point) const;
    bool intersectsRect(const CCRect& rect) const;
};

inline CCPoint::CCPoint(const CCSize& size) : x(size.width), y(size.height) {}
inline CCPoint& CCPoint::operator=(const CCSize& size) { x = size.width; y = size.height; return *this; }

// The casts let callers pass integers or doubles without narrowing warnings, and the cocos2d::
// prefix makes the macros usable outside the namespace. Each argument is evaluated once.
#define CCPointMake(x, y) cocos2d::CCPoint((float)(x), (float)(y))
#define CCSizeMake(width, height) cocos2d::CCSize((float)(width), (float)(height))
#define CCRectMake(x, y, width, height) cocos2d::CCRect((float)(x), (float)(y), (float)(width), (float)(height))
#define ccp(__X__, __Y__) cocos2d::CCPoint((float)(__X__), (float)(__Y__))

extern const CCPoint CCPointZero;
extern const CCSize CCSizeZero;
extern const CCRect CCRectZero;

inline CCPoint ccpAdd(const CCPoint& a, const CCPoint& b) { return a + b; }
inline CCPoint ccpSub(const CCPoint& a, const CCPoint& b) { return a - b; }
inline CCPoint ccpMult(const CCPoint& a, float s) { return a * s; }
inline CCPoint ccpNeg(const CCPoint& a) { return -a; }
// For (1, 2) and (3, 4) this is 3 + 8 = 11; perpendicular vectors give 0.
inline float ccpDot(const CCPoint& a, const CCPoint& b) { return a.x * b.x + a.y * b.y; }
inline float ccpLength(const CCPoint& a) { return a.getLength(); }
inline float ccpDistance(const CCPoint& a, const CCPoint& b) { return a.getDistance(b); }
// Multiplies axis by axis, so (2, 3) and (4, 5) give (8, 15), which suits scaling x and y by
// different factors.
inline CCPoint ccpCompMult(const CCPoint& a, const CCPoint& b) { return CCPoint(a.x * b.x, a.y * b.y); }

NS_CC_END
