#pragma once
// A GL shader program with the engine's built-in uniforms (CC_PMatrix, CC_MVMatrix,
// CC_MVPMatrix, CC_Time, CC_SinTime, CC_CosTime, CC_Random01, CC_Texture0) and attribute
// names. Main (GL) thread only.
#include <string>
#include <unordered_map>

#include "CCGL.h"
#include "CCObject.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

enum {
    kCCUniformPMatrix,
    kCCUniformMVMatrix,
    kCCUniformMVPMatrix,
    kCCUniformTime,
    kCCUniformSinTime,
    kCCUniformCosTime,
    kCCUniformRandom01,
    kCCUniformSampler,
    kCCUniform_MAX,
};

#define kCCShader_PositionTextureColor "ShaderPositionTextureColor"
#define kCCShader_PositionTextureColorAlphaTest "ShaderPositionTextureColorAlphaTest"
#define kCCShader_PositionColor "ShaderPositionColor"
#define kCCShader_PositionTexture "ShaderPositionTexture"
#define kCCShader_PositionTexture_uColor "ShaderPositionTexture_uColor"
#define kCCShader_PositionTextureA8Color "ShaderPositionTextureA8Color"
#define kCCShader_Position_uColor "ShaderPosition_uColor"
#define kCCShader_PositionLengthTexureColor "ShaderPositionLengthTextureColor"
#define kCCShader_ControlSwitch "Shader_ControlSwitch"
#define kCCShader_PositionTextureGray "ShaderPositionTextureGray"
#define kCCShader_PositionTextureColorGrayEtc1 "ShaderPositionTextureColorGrayEtc1"
#define kCCShader_PositionTextureColorAlphaTestEtc1 "ShaderPositionTextureColorAlphaTestEtc1"

// Sampler uniforms of the split-alpha programs: colour on unit 0, alpha plane on unit 1.
#define kCCUniformSplitAlphaColor_s "u_s2texture"
#define kCCUniformSplitAlphaAlpha_s "u_s2dAlpha"

#define kCCUniformPMatrix_s "CC_PMatrix"
#define kCCUniformMVMatrix_s "CC_MVMatrix"
#define kCCUniformMVPMatrix_s "CC_MVPMatrix"
#define kCCUniformTime_s "CC_Time"
#define kCCUniformSinTime_s "CC_SinTime"
#define kCCUniformCosTime_s "CC_CosTime"
#define kCCUniformRandom01_s "CC_Random01"
#define kCCUniformSampler_s "CC_Texture0"
#define kCCUniformAlphaTestValue "CC_alpha_value"

#define kCCAttributeNameColor "a_color"
#define kCCAttributeNamePosition "a_position"
#define kCCAttributeNameTexCoord "a_texCoord"

class CCGLProgram : public CCObject {
public:
    CCGLProgram();
    ~CCGLProgram() override;

    // Compiles both shaders (each source gets the built-in uniform declarations in front).
    // False, with the compile log in the engine log, when either fails.
    bool initWithVertexShaderByteArray(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray);
    // The same with sources read through the file utilities.
    bool initWithVertexShaderFilename(const char* vShaderFilename, const char* fShaderFilename);

    // Binds an attribute name to a slot; before link().
    void addAttribute(const char* attributeName, GLuint index);
    // Links; false (with the link log) on failure. The shaders are released either way.
    bool link();
    void use();
    // Looks up the built-in uniform locations and sets CC_Texture0 to unit 0.
    void updateUniforms();

    GLint getUniformLocationForName(const char* name);
    void setUniformLocationWith1i(GLint location, GLint i1);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    void setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2);
    void setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWith4fv(GLint location, GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWithMatrix4fv(GLint location, GLfloat* matrixArray, unsigned int numberOfMatrices);

    // Loads the projection, model-view and their product from the matrix stacks.
    void setUniformsForBuiltins();

    std::string vertexShaderLog();
    std::string fragmentShaderLog();
    std::string programLog();

    // Deletes the program and forgets its uniforms (before reloading after a context loss).
    void reset();

    GLuint getProgram() const { return m_uProgram; }

private:
    bool compileShader(GLuint* shader, GLenum type, const GLchar* source);
    // True when the value differs from the one last set at this location (and remembers it).
    bool updateUniformLocation(GLint location, const void* data, size_t bytes);

    GLuint m_uProgram;
    GLuint m_uVertShader;
    GLuint m_uFragShader;
    GLint m_uUniforms[kCCUniform_MAX];
    bool m_bUsesTime;
    std::unordered_map<GLint, std::string> m_uniformValues;
};

NS_CC_END
