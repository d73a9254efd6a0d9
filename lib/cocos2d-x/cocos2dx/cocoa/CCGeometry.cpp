/*
 * Implements the comparisons and hit tests of the geometry types, with rectangle edges counted as
 * inside.
 */
#include "CCGeometry.h"

#include <algorithm>

NS_CC_BEGIN

const CCPoint CCPointZero(0, 0);
const CCSize CCSizeZero(0, 0);
const CCRect CCRectZero(0, 0, 0, 0);

bool CCPoint::equals(const CCPoint& target) const
{
    // The tolerance is absolute. For coordinates of 16 and above neighbouring floats lie further
    // apart than this, so only identical values match.
    return std::fabs(x - target.x) < 1e-6f && std::fabs(y - target.y) < 1e-6f;
}

bool CCPoint::fuzzyEquals(const CCPoint& b, float var) const
{
    return x - var <= b.x && b.x <= x + var && y - var <= b.y && b.y <= y + var;
}

bool CCSize::equals(const CCSize& target) const
{
    return std::fabs(width - target.width) < 1e-6f && std::fabs(height - target.height) < 1e-6f;
}

bool CCRect::containsPoint(const CCPoint& point) const
{
    return point.x >= getMinX() && point.x <= getMaxX() && point.y >= getMinY() && point.y <= getMaxY();
}

bool CCRect::intersectsRect(const CCRect& rect) const
{
    // Tests for a gap on either axis. Ranges 0..10 and 10..20 touch and therefore intersect.
    return !(getMaxX() < rect.getMinX() || rect.getMaxX() < getMinX() || getMaxY() < rect.getMinY() ||
             rect.getMaxY() < getMinY());
}

NS_CC_END
