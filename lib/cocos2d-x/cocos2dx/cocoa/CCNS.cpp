/*
 * Turns geometry texts into rects, points and sizes. Each public function hands a local array to
 * one shared scanner, which must find exactly 4 or 2 numbers, or the zero constant is returned.
 */
#include "CCNS.h"

#include <cstdlib>

NS_CC_BEGIN

namespace {

// Reads exactly `count` numbers from a text made of braces, commas, spaces and numbers.
bool readNumbers(const char* text, float* out, int count)
{
    if (!text) return false;
    int found = 0;
    const char* p = text;
    while (*p) {
        // Braces and commas are mere separators and nesting is not checked, so "1 2" reads the
        // same as "{1,2}".
        if (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        // end == p means no number starts here; found == count stops a surplus number before it is
        // written past the array.
        if (end == p || found == count) return false;
        out[found++] = value;
        p = end;
    }
    return found == count;
}

}  // namespace

CCRect CCRectFromString(const char* pszContent)
{
    float v[4];
    if (!readNumbers(pszContent, v, 4)) return CCRectZero;
    return CCRect(v[0], v[1], v[2], v[3]);
}

CCPoint CCPointFromString(const char* pszContent)
{
    float v[2];
    if (!readNumbers(pszContent, v, 2)) return CCPointZero;
    return CCPoint(v[0], v[1]);
}

CCSize CCSizeFromString(const char* pszContent)
{
    float v[2];
    if (!readNumbers(pszContent, v, 2)) return CCSizeZero;
    return CCSize(v[0], v[1]);
}

NS_CC_END
