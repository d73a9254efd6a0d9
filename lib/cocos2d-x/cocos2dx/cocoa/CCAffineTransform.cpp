/*
 * Builds, combines, inverts and applies 2D affine transforms held as six floats, where x' = a*x +
 * c*y + tx and y' = b*x + d*y + ty. The functions keep no state and return new values, so calls
 * chain freely. Translate, scale and rotate act on a point before the transform they are given.
 * The last two functions convert to and from 4x4 matrices.
 */
#include "CCAffineTransform.h"

#include <algorithm>
#include <cmath>

NS_CC_BEGIN

const CCAffineTransform CCAffineTransformIdentity = {1, 0, 0, 1, 0, 0};

CCAffineTransform __CCAffineTransformMake(float a, float b, float c, float d, float tx, float ty)
{
    return CCAffineTransform{a, b, c, d, tx, ty};
}

CCPoint __CCPointApplyAffineTransform(const CCPoint& p, const CCAffineTransform& t)
{
    return CCPoint(t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty);
}

// The offset is ignored because a size has no position. Results can be negative: a quarter turn
// takes 4 x 2 to -2 x 4.
CCSize __CCSizeApplyAffineTransform(const CCSize& s, const CCAffineTransform& t)
{
    return CCSize(t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height);
}

CCAffineTransform CCAffineTransformMakeIdentity()
{
    return CCAffineTransformIdentity;
}

CCRect CCRectApplyAffineTransform(const CCRect& rect, const CCAffineTransform& t)
{
    const float top = rect.getMinY(), left = rect.getMinX();
    const float right = rect.getMaxX(), bottom = rect.getMaxY();
    const CCPoint tl = CCPointApplyAffineTransform(CCPoint(left, top), t);
    const CCPoint tr = CCPointApplyAffineTransform(CCPoint(right, top), t);
    const CCPoint bl = CCPointApplyAffineTransform(CCPoint(left, bottom), t);
    const CCPoint br = CCPointApplyAffineTransform(CCPoint(right, bottom), t);
    // Rotation or a negative scale can make any corner the extreme one, so all four are compared.
    // A quarter turn takes (0, 0, 4, 2) to (-2, 0, 2, 4).
    const float minX = std::min({tl.x, tr.x, bl.x, br.x});
    const float maxX = std::max({tl.x, tr.x, bl.x, br.x});
    const float minY = std::min({tl.y, tr.y, bl.y, br.y});
    const float maxY = std::max({tl.y, tr.y, bl.y, br.y});
    return CCRect(minX, minY, maxX - minX, maxY - minY);
}

CCAffineTransform CCAffineTransformTranslate(const CCAffineTransform& t, float tx, float ty)
{
    // The offset goes through t's own axes: moving a transform of scale 2 by 3 adds 6 to tx.
    return CCAffineTransform{t.a, t.b, t.c, t.d, t.tx + t.a * tx + t.c * ty, t.ty + t.b * tx + t.d * ty};
}

CCAffineTransform CCAffineTransformScale(const CCAffineTransform& t, float sx, float sy)
{
    return CCAffineTransform{t.a * sx, t.b * sx, t.c * sy, t.d * sy, t.tx, t.ty};
}

CCAffineTransform CCAffineTransformRotate(const CCAffineTransform& t, float angle)
{
    // The angle is in radians.
    const float s = std::sin(angle), c = std::cos(angle);
    return CCAffineTransform{t.a * c + t.c * s, t.b * c + t.d * s, t.c * c - t.a * s, t.d * c - t.b * s, t.tx, t.ty};
}

// Order matters: the result applies t1 first, then t2.
CCAffineTransform CCAffineTransformConcat(const CCAffineTransform& t1, const CCAffineTransform& t2)
{
    return CCAffineTransform{t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,
                             t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
                             t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

bool CCAffineTransformEqualToTransform(const CCAffineTransform& t1, const CCAffineTransform& t2)
{
    // Exact comparison without tolerance, so transforms that differ only by rounding are unequal.
    return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx && t1.ty == t2.ty;
}

CCAffineTransform CCAffineTransformInvert(const CCAffineTransform& t)
{
    const float det = t.a * t.d - t.b * t.c;
    if (det == 0) return t;  // not invertible: the engine answers the transform unchanged
    const float inv = 1 / det;
    // With a = d = 2 and tx = 6, det is 4 and the inverse has scale 0.5 and tx -3.
    return CCAffineTransform{inv * t.d, -inv * t.b, -inv * t.c, inv * t.a,
                             inv * (t.c * t.ty - t.d * t.tx), inv * (t.b * t.tx - t.a * t.ty)};
}

void CGAffineToGL(const CCAffineTransform* t, float* m)
{
    // | a c 0 tx |
    // | b d 0 ty |
    // | 0 0 1 0  |
    // | 0 0 0 1  |   stored column-major
    m[2] = m[3] = m[6] = m[7] = m[8] = m[9] = m[11] = m[14] = 0.0f;
    m[10] = m[15] = 1.0f;
    m[0] = t->a; m[4] = t->c; m[12] = t->tx;
    m[1] = t->b; m[5] = t->d; m[13] = t->ty;
}

// Reads only the six affine entries; anything the matrix does with z or perspective is dropped.
void GLToCGAffine(const float* m, CCAffineTransform* t)
{
    t->a = m[0]; t->c = m[4]; t->tx = m[12];
    t->b = m[1]; t->d = m[5]; t->ty = m[13];
}

NS_CC_END
