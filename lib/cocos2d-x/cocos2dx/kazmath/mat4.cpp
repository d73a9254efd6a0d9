/*
 * Computes the vectors and 4x4 matrices behind the drawing transforms. Element (row, column) is
 * stored at mat[column * 4 + row], so a translation sits in elements 12 to 14, and points are
 * treated as column vectors. Functions that build a value write it to pOut and return that
 * pointer, which lets calls nest; the inverse and the perspective projection return null when they
 * have no result. The view and rotation builders rest on the vector helpers and on
 * kmMat4Identity().
 */
#include "mat4.h"

#include <cmath>
#include <cstring>

kmVec3* kmVec3Fill(kmVec3* pOut, kmScalar x, kmScalar y, kmScalar z)
{
    pOut->x = x; pOut->y = y; pOut->z = z;
    return pOut;
}

kmVec3* kmVec3Subtract(kmVec3* pOut, const kmVec3* a, const kmVec3* b)
{
    // The differences are computed before kmVec3Fill() writes, so pOut may be a or b. The other
    // vector functions work in place for the same reason.
    return kmVec3Fill(pOut, a->x - b->x, a->y - b->y, a->z - b->z);
}

kmVec3* kmVec3Normalize(kmVec3* pOut, const kmVec3* v)
{
    const kmScalar len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // A zero vector stays zero instead of turning into NaN through a division by zero.
    if (len == 0) return kmVec3Fill(pOut, 0, 0, 0);
    return kmVec3Fill(pOut, v->x / len, v->y / len, v->z / len);
}

kmVec3* kmVec3Cross(kmVec3* pOut, const kmVec3* a, const kmVec3* b)
{
    // The order follows the right-hand rule: (1,0,0) cross (0,1,0) gives (0,0,1). Swapping a and b
    // flips the sign.
    return kmVec3Fill(pOut, a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
}

kmVec3* kmVec3Transform(kmVec3* pOut, const kmVec3* v, const kmMat4* m)
{
    const kmScalar* a = m->mat;
    // Takes v as a point with w = 1, so the translation is added: moving by (5,0,0) turns (1,2,3)
    // into (6,2,3). The bottom row is ignored and there is no division by w, so a perspective
    // matrix is not fully applied here.
    return kmVec3Fill(pOut, v->x * a[0] + v->y * a[4] + v->z * a[8] + a[12],
                      v->x * a[1] + v->y * a[5] + v->z * a[9] + a[13],
                      v->x * a[2] + v->y * a[6] + v->z * a[10] + a[14]);
}

kmMat4* kmMat4Identity(kmMat4* pOut)
{
    std::memset(pOut->mat, 0, sizeof pOut->mat);
    pOut->mat[0] = pOut->mat[5] = pOut->mat[10] = pOut->mat[15] = 1.0f;
    return pOut;
}

kmMat4* kmMat4Fill(kmMat4* pOut, const kmScalar* pMat)
{
    // pMat must hold 16 values in column order.
    std::memcpy(pOut->mat, pMat, sizeof pOut->mat);
    return pOut;
}

kmMat4* kmMat4Assign(kmMat4* pOut, const kmMat4* pIn)
{
    // memcpy must not be given overlapping memory, so assigning a matrix to itself is skipped.
    if (pOut != pIn) std::memcpy(pOut->mat, pIn->mat, sizeof pOut->mat);
    return pOut;
}

kmMat4* kmMat4Multiply(kmMat4* pOut, const kmMat4* pM1, const kmMat4* pM2)
{
    // The product is collected here so that pOut may be pM1 or pM2; kmGLMultMatrix() and
    // kmMat4LookAt() depend on it.
    kmScalar r[16];
    const kmScalar* a = pM1->mat;
    const kmScalar* b = pM2->mat;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            // pM2 acts on a point first, then pM1. A translation by 5 times a scaling by 2 takes x
            // = 1 to 7; the reverse order takes it to 12.
            r[col * 4 + row] = a[0 * 4 + row] * b[col * 4 + 0] + a[1 * 4 + row] * b[col * 4 + 1] +
                               a[2 * 4 + row] * b[col * 4 + 2] + a[3 * 4 + row] * b[col * 4 + 3];
        }
    }
    std::memcpy(pOut->mat, r, sizeof r);
    return pOut;
}

kmMat4* kmMat4Inverse(kmMat4* pOut, const kmMat4* pM)
{
    const kmScalar* m = pM->mat;
    kmScalar inv[16];
    // Each entry is a signed 3x3 determinant of pM, already placed in transposed position, so
    // dividing by the determinant is all that remains. The separate array lets pOut be pM.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first column, reusing four entries from above. For a scaling by (2,4,1),
    // inv[0] is 4 and det is 8, so the first element of the inverse is 4 / 8 = 0.5.
    const kmScalar det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A matrix without an inverse gives null and leaves pOut untouched, so check the result before
    // using it.
    if (det == 0) return nullptr;
    for (int i = 0; i < 16; ++i) pOut->mat[i] = inv[i] / det;
    return pOut;
}

int kmMat4IsIdentity(const kmMat4* pIn)
{
    kmMat4 id;
    kmMat4Identity(&id);
    // Compares bytes, so even an element of -0.0 makes this false. Use kmMat4AreEqual() where
    // rounding must be tolerated.
    return std::memcmp(id.mat, pIn->mat, sizeof id.mat) == 0;
}

int kmMat4AreEqual(const kmMat4* a, const kmMat4* b)
{
    for (int i = 0; i < 16; ++i) {
        // The tolerance is absolute. Near 1000, neighbouring floats are about 0.00006 apart, so
        // large elements must match exactly.
        if (std::fabs(a->mat[i] - b->mat[i]) > 1e-5f) return 0;
    }
    return 1;
}

kmMat4* kmMat4Transpose(kmMat4* pOut, const kmMat4* pIn)
{
    // Writing directly to pOut would overwrite elements still to be read when transposing in
    // place.
    kmScalar r[16];
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 4; ++x) r[x * 4 + z] = pIn->mat[z * 4 + x];
    std::memcpy(pOut->mat, r, sizeof r);
    return pOut;
}

kmMat4* kmMat4Translation(kmMat4* pOut, kmScalar x, kmScalar y, kmScalar z)
{
    kmMat4Identity(pOut);
    pOut->mat[12] = x; pOut->mat[13] = y; pOut->mat[14] = z;
    return pOut;
}

kmMat4* kmMat4Scaling(kmMat4* pOut, kmScalar x, kmScalar y, kmScalar z)
{
    kmMat4Identity(pOut);
    pOut->mat[0] = x; pOut->mat[5] = y; pOut->mat[10] = z;
    return pOut;
}

kmMat4* kmMat4RotationZ(kmMat4* pOut, kmScalar radians)
{
    kmMat4Identity(pOut);
    // A positive angle turns the x axis towards the y axis: 90 degrees takes (1,0,0) to about
    // (0,1,0).
    pOut->mat[0] = std::cos(radians);
    pOut->mat[1] = std::sin(radians);
    pOut->mat[4] = -std::sin(radians);
    pOut->mat[5] = std::cos(radians);
    return pOut;
}

kmMat4* kmMat4RotationAxisAngle(kmMat4* pOut, const kmVec3* axis, kmScalar radians)
{
    const kmScalar c = std::cos(radians), s = std::sin(radians);
    kmVec3 a;
    // The formula below holds for a unit axis, so any non-zero length is accepted. For (0,0,1) the
    // result equals kmMat4RotationZ().
    kmVec3Normalize(&a, axis);
    kmMat4Identity(pOut);
    pOut->mat[0] = c + a.x * a.x * (1 - c);
    pOut->mat[1] = a.z * s + a.y * a.x * (1 - c);
    pOut->mat[2] = -a.y * s + a.z * a.x * (1 - c);
    pOut->mat[4] = -a.z * s + a.x * a.y * (1 - c);
    pOut->mat[5] = c + a.y * a.y * (1 - c);
    pOut->mat[6] = a.x * s + a.z * a.y * (1 - c);
    pOut->mat[8] = a.y * s + a.x * a.z * (1 - c);
    pOut->mat[9] = -a.x * s + a.y * a.z * (1 - c);
    pOut->mat[10] = c + a.z * a.z * (1 - c);
    return pOut;
}

kmMat4* kmMat4OrthographicProjection(kmMat4* pOut, kmScalar left, kmScalar right, kmScalar bottom,
                                     kmScalar top, kmScalar nearVal, kmScalar farVal)
{
    kmMat4Identity(pOut);
    // Maps the given box to -1..1 on each axis. With left 0 and right 800, the scale is 0.0025 and
    // the offset -1, so x = 0 lands on -1 and x = 800 on 1. The two bounds of each pair must
    // differ, since their difference is a divisor.
    pOut->mat[0] = 2 / (right - left);
    pOut->mat[5] = 2 / (top - bottom);
    // The minus sign reflects a view down the negative z axis: z = -nearVal maps to -1 and z =
    // -farVal to 1.
    pOut->mat[10] = -2 / (farVal - nearVal);
    pOut->mat[12] = -((right + left) / (right - left));
    pOut->mat[13] = -((top + bottom) / (top - bottom));
    pOut->mat[14] = -((farVal + nearVal) / (farVal - nearVal));
    return pOut;
}

kmMat4* kmMat4PerspectiveProjection(kmMat4* pOut, kmScalar fovY, kmScalar aspect, kmScalar zNear, kmScalar zFar)
{
    // Half the vertical angle, converted from degrees: 60 gives 30 degrees, about 0.5236 radians.
    const kmScalar r = static_cast<kmScalar>(fovY / 2 * 0.017453292519943295);
    const kmScalar deltaZ = zFar - zNear;
    const kmScalar s = std::sin(r);
    // These values become divisors below. The check precedes any write, so pOut is unchanged when
    // null is returned.
    if (deltaZ == 0 || s == 0 || aspect == 0) return nullptr;
    // The cotangent scales y: a 90 degree view gives 1, so at distance 1 the visible range is
    // -1..1.
    const kmScalar cotangent = std::cos(r) / s;
    kmMat4Identity(pOut);
    pOut->mat[0] = cotangent / aspect;
    pOut->mat[5] = cotangent;
    pOut->mat[10] = -(zFar + zNear) / deltaZ;
    // Together with the 0 in element 15 this makes w equal to -z, so GL's division by w shrinks
    // distant points. With zNear 1 and zFar 3, elements 10 and 14 are -2 and -3: z = -1 gives -1 /
    // 1 = -1, and z = -3 gives 3 / 3 = 1.
    pOut->mat[11] = -1;
    pOut->mat[14] = -2 * zNear * zFar / deltaZ;
    pOut->mat[15] = 0;
    return pOut;
}

kmMat4* kmMat4LookAt(kmMat4* pOut, const kmVec3* pEye, const kmVec3* pCenter, const kmVec3* pUp)
{
    // f points from the eye to the centre, s to the right and u upwards. The eye and centre must
    // differ and pUp must not be parallel to f, or s becomes zero and the matrix flattens the
    // scene.
    kmVec3 f, up, s, u;
    kmVec3Subtract(&f, pCenter, pEye);
    kmVec3Normalize(&f, &f);
    kmVec3Normalize(&up, pUp);
    kmVec3Cross(&s, &f, &up);
    // f and up need not be perpendicular, so their cross product can be shorter than 1. u needs no
    // such step, being the product of two perpendicular unit vectors.
    kmVec3Normalize(&s, &s);
    kmVec3Cross(&u, &s, &f);
    kmMat4Identity(pOut);
    // The axes fill rows, not columns, because the view matrix undoes the camera's rotation, and
    // the inverse of a rotation is its transpose. f is negated since the camera looks down
    // negative z.
    pOut->mat[0] = s.x; pOut->mat[4] = s.y; pOut->mat[8] = s.z;
    pOut->mat[1] = u.x; pOut->mat[5] = u.y; pOut->mat[9] = u.z;
    pOut->mat[2] = -f.x; pOut->mat[6] = -f.y; pOut->mat[10] = -f.z;
    kmMat4 translate;
    kmMat4Translation(&translate, -pEye->x, -pEye->y, -pEye->z);
    // The translation is on the right so that the eye moves to the origin before the rotation.
    // With the eye at (0,0,5) looking at the origin, the origin ends up at z = -5.
    return kmMat4Multiply(pOut, pOut, &translate);
}
