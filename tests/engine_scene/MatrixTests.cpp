// The matrix stack that stands in for kazmath.
#include <gtest/gtest.h>

#include "kazmath/GL/matrix.h"
#include "kazmath/kazmath.h"

namespace {

// Treats the input as a point, so translation counts: the origin ends up at the matrix's offset.
kmVec3 apply(const kmMat4& m, float x, float y, float z)
{
    kmVec3 in = {x, y, z}, out;
    kmVec3Transform(&out, &in, &m);
    return out;
}

}  // namespace

TEST(MatrixTest, OrthographicProjectionMapsTheWindowToClipSpace)
{
    kmMat4 ortho;
    kmMat4OrthographicProjection(&ortho, 0, 64, 0, 48, -1024, 1024);
    // Each axis maps to 2 * value / size - 1: 16 of 64 gives -0.5 and 36 of 48 gives 0.5. The
    // corners and the centre fix the ends and the middle.
    const struct { float x, y, cx, cy; } cases[] = {{0, 0, -1, -1}, {64, 48, 1, 1}, {32, 24, 0, 0}, {16, 36, -0.5f, 0.5f}};
    for (const auto& c : cases) {
        const kmVec3 v = apply(ortho, c.x, c.y, 0);
        EXPECT_FLOAT_EQ(v.x, c.cx) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(v.y, c.cy) << c.x << "," << c.y;
    }
}

TEST(MatrixTest, StackPushMultiplyPopAndGet)
{
    // The stacks are global, so they are cleared before and after to keep other tests independent.
    kmGLFreeAll();
    kmGLMatrixMode(KM_GL_MODELVIEW);
    kmGLLoadIdentity();
    kmGLTranslatef(10, 20, 0);
    kmGLPushMatrix();
    kmGLScalef(2, 3, 1);
    kmGLRotatef(90, 0, 0, 1);  // applied first: (1, 0) -> (0, 1)
    kmMat4 top;
    kmGLGetMatrix(KM_GL_MODELVIEW, &top);
    // The last call acts first: (1, 0) rotates to (0, 1), scales to (0, 3) and moves to (10, 23).
    kmVec3 v = apply(top, 1, 0, 0);
    EXPECT_NEAR(v.x, 10, 1e-5);
    EXPECT_NEAR(v.y, 23, 1e-5);
    kmGLPopMatrix();
    kmGLGetMatrix(KM_GL_MODELVIEW, &top);
    // Just the translation is left, so (1, 0) lands on (11, 20).
    v = apply(top, 1, 0, 0);
    EXPECT_NEAR(v.x, 11, 1e-5);
    EXPECT_NEAR(v.y, 20, 1e-5);
    kmGLPopMatrix();  // popping the last entry keeps it
    kmGLGetMatrix(KM_GL_MODELVIEW, &top);
    EXPECT_NEAR(apply(top, 0, 0, 0).x, 10, 1e-5);

    kmMat4 projection;
    kmGLGetMatrix(KM_GL_PROJECTION, &projection);
    EXPECT_TRUE(kmMat4IsIdentity(&projection)) << "each mode has its own stack";
    kmGLFreeAll();
}

TEST(MatrixTest, InverseAndMultiply)
{
    kmMat4 t, r, m, inv, product;
    kmMat4Translation(&t, 3, -4, 5);
    kmMat4RotationZ(&r, 0.7f);
    // Combining a rotation with a translation makes the inverse undo both.
    kmMat4Multiply(&m, &t, &r);
    ASSERT_NE(kmMat4Inverse(&inv, &m), nullptr);
    kmMat4Multiply(&product, &m, &inv);
    kmMat4 id;
    kmMat4Identity(&id);
    EXPECT_TRUE(kmMat4AreEqual(&product, &id));
    kmMat4 zero = {};
    EXPECT_EQ(kmMat4Inverse(&inv, &zero), nullptr) << "a singular matrix has no inverse";
}
