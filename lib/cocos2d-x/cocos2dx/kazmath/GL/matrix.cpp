/*
 * Keeps three matrix stacks in one shared object and applies each operation to the top of the
 * selected one. kmGLMatrixMode() chooses the stack, and that choice persists until the next change
 * or reset. The transform calls build a temporary matrix and go through kmGLMultMatrix().
 */
#include "matrix.h"

#include <vector>

namespace {

struct Stacks {
    std::vector<kmMat4> modelview;
    std::vector<kmMat4> projection;
    std::vector<kmMat4> texture;
    // Points at one of the three members of this same object, so a copied Stacks would still point
    // into the original.
    std::vector<kmMat4>* current;

    Stacks() { reset(); }
    void reset()
    {
        kmMat4 id;
        kmMat4Identity(&id);
        // One entry per stack keeps back() valid from the start.
        modelview.assign(1, id);
        projection.assign(1, id);
        texture.assign(1, id);
        // Room for 32 levels without reallocation; deeper nesting still works.
        modelview.reserve(32);
        current = &modelview;
    }
    std::vector<kmMat4>* of(kmGLEnum mode)
    {
        switch (mode) {
            case KM_GL_MODELVIEW: return &modelview;
            case KM_GL_PROJECTION: return &projection;
            case KM_GL_TEXTURE: return &texture;
            default: return nullptr;
        }
    }
};

Stacks& stacks()
{
    static Stacks s;
    return s;
}

kmMat4& top()
{
    return stacks().current->back();
}

}  // namespace

void kmGLMatrixMode(kmGLEnum mode)
{
    // An unknown mode leaves the current selection unchanged.
    if (std::vector<kmMat4>* s = stacks().of(mode)) stacks().current = s;
}

void kmGLPushMatrix(void)
{
    std::vector<kmMat4>& s = *stacks().current;
    s.push_back(s.back());
}

void kmGLPopMatrix(void)
{
    std::vector<kmMat4>& s = *stacks().current;
    // The last entry must stay because top() calls back(), which is undefined on an empty vector.
    if (s.size() > 1) s.pop_back();
}

void kmGLLoadIdentity(void)
{
    kmMat4Identity(&top());
}

void kmGLLoadMatrix(const kmMat4* pIn)
{
    kmMat4Assign(&top(), pIn);
}

void kmGLMultMatrix(const kmMat4* pIn)
{
    // The top is both input and output, which works because kmMat4Multiply() computes into a local
    // array first.
    kmMat4Multiply(&top(), &top(), pIn);
}

void kmGLTranslatef(float x, float y, float z)
{
    kmMat4 t;
    kmGLMultMatrix(kmMat4Translation(&t, x, y, z));
}

void kmGLRotatef(float angle, float x, float y, float z)
{
    kmVec3 axis = {x, y, z};
    kmMat4 r;
    kmGLMultMatrix(kmMat4RotationAxisAngle(&r, &axis, static_cast<float>(angle * 0.017453292519943295)));
}

void kmGLScalef(float x, float y, float z)
{
    kmMat4 s;
    kmGLMultMatrix(kmMat4Scaling(&s, x, y, z));
}

void kmGLGetMatrix(kmGLEnum mode, kmMat4* pOut)
{
    // An unknown mode leaves pOut unwritten.
    if (std::vector<kmMat4>* s = stacks().of(mode)) kmMat4Assign(pOut, &s->back());
}

void kmGLFreeAll(void)
{
    stacks().reset();
}
