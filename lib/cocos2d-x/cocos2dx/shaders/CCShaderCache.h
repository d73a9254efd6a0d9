#pragma once
// The engine's programs by name: the built-in ones (kCCShader_* keys) and any a caller adds.
// Main (GL) thread only; needs a current GL context.
#include <string>

#include "CCDictionary.h"
#include "CCGLProgram.h"

NS_CC_BEGIN

class CCShaderCache : public CCObject {
public:
    CCShaderCache();
    ~CCShaderCache() override;

    // The shared cache, created with the built-in programs on first use.
    static CCShaderCache* sharedShaderCache();
    static void purgeSharedShaderCache();

    // Builds the 12 built-in programs in type order (they replace programs under the same keys).
    void loadDefaultShaders();
    // Rebuilds the built-in programs in place (after the GL context was recreated).
    void reloadDefaultShaders();

    // NULL when no program has that key.
    CCGLProgram* programForKey(const char* key);
    // Retains the program.
    void addProgram(CCGLProgram* program, const char* key);

    bool init();

    // Compiles, binds the attributes of and links the built-in program of the given type
    // (0..11, the order of loadDefaultShaders); logs a type it does not know.
    void loadDefaultShader(CCGLProgram* program, int type);

private:

    CCDictionary* m_pPrograms;
};

NS_CC_END
