/*
 * Compiles, links and feeds a GLSL program. The order is an init method, addAttribute for each
 * attribute, link, then updateUniforms, after which use and the uniform setters serve drawing.
 * Each setter goes through updateUniformLocation, which remembers the last bytes sent to a
 * location and skips identical uploads. The built-in uniforms are declared by a prelude put before
 * every shader source, and setUniformsForBuiltins fills them from the matrix stacks and the
 * director's clock.
 */
#include "CCGLProgram.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CCDirector.h"
#include "CCFileUtils.h"
#include "CCString.h"
#include "kazmath/GL/matrix.h"

NS_CC_BEGIN

CCGLProgram::CCGLProgram()
    : m_uProgram(0), m_uVertShader(0), m_uFragShader(0), m_bUsesTime(false)
{
    // GL uses -1 for a uniform that does not exist, so the setters skip these slots until
    // updateUniforms has run.
    for (GLint& u : m_uUniforms) u = -1;
}

CCGLProgram::~CCGLProgram()
{
    // The shader handles are nonzero here only when link was never reached, since link clears
    // them.
    if (m_uVertShader) glDeleteShader(m_uVertShader);
    if (m_uFragShader) glDeleteShader(m_uFragShader);
    if (m_uProgram) ccGLDeleteProgram(m_uProgram);
}

bool CCGLProgram::initWithVertexShaderByteArray(const GLchar* vShaderByteArray, const GLchar* fShaderByteArray)
{
    m_uProgram = glCreateProgram();
    m_uVertShader = m_uFragShader = 0;
    // A null source skips that stage and is not an error. After a failed compile the program
    // object remains, and the destructor deletes it.
    if (vShaderByteArray && !compileShader(&m_uVertShader, GL_VERTEX_SHADER, vShaderByteArray)) {
        CCLog("cocos2d: ERROR: Failed to compile vertex shader");
        return false;
    }
    if (fShaderByteArray && !compileShader(&m_uFragShader, GL_FRAGMENT_SHADER, fShaderByteArray)) {
        CCLog("cocos2d: ERROR: Failed to compile fragment shader");
        return false;
    }
    if (m_uVertShader) glAttachShader(m_uProgram, m_uVertShader);
    if (m_uFragShader) glAttachShader(m_uProgram, m_uFragShader);
    // Locations belong to one program, so values remembered for an earlier one could wrongly
    // suppress uploads to the new one.
    m_uniformValues.clear();
    return true;
}

bool CCGLProgram::initWithVertexShaderFilename(const char* vShaderFilename, const char* fShaderFilename)
{
    CCString* v = CCString::createWithContentsOfFile(vShaderFilename);
    CCString* f = CCString::createWithContentsOfFile(fShaderFilename);
    // Both files must load, whereas the byte array version accepts a missing stage.
    if (!v || !f) return false;
    return initWithVertexShaderByteArray(v->getCString(), f->getCString());
}

// Joins a precision line, the built-in uniforms and the caller's source into one shader. Sources
// can use those uniforms without declaring them, but a sampler must be declared by the source
// itself. A #version directive in the source would come too late, as GLSL ES wants it before
// everything else. On failure the handle is left at 0, so nothing later attaches or deletes it.
bool CCGLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source)
{
    const GLchar* sources[] = {
        type == GL_VERTEX_SHADER ? "precision highp float;\n" : "precision mediump float;\n",
        "uniform mat4 CC_PMatrix;\n"
        "uniform mat4 CC_MVMatrix;\n"
        "uniform mat4 CC_MVPMatrix;\n"
        "uniform vec4 CC_Time;\n"
        "uniform vec4 CC_SinTime;\n"
        "uniform vec4 CC_CosTime;\n"
        "uniform vec4 CC_Random01;\n"
        "//CC INCLUDES END\n\n",
        source,
    };
    *shader = glCreateShader(type);
    // A null length array tells GL that all three strings end in a zero byte.
    glShaderSource(*shader, 3, sources, nullptr);
    glCompileShader(*shader);
    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (!status) {
        GLint len = 0;
        glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &len);
        // Sized to at least two zero bytes, so the text is terminated and printable even when the
        // driver reports a log length of 0.
        std::vector<char> log(static_cast<size_t>(len > 0 ? len : 1) + 1, '\0');
        glGetShaderInfoLog(*shader, len, nullptr, log.data());
        CCLog("cocos2d: ERROR: Failed to compile shader:\n%s", log.data());
        glDeleteShader(*shader);
        *shader = 0;
        return false;
    }
    return true;
}

void CCGLProgram::addAttribute(const char* attributeName, GLuint index)
{
    // GL applies the binding at the next link, so a call made after link has no effect on the
    // program already linked.
    glBindAttribLocation(m_uProgram, index, attributeName);
}

// Needs a successful link, because locations are assigned there. A built-in that the shader does
// not actually use gets -1, and its later uploads are skipped.
void CCGLProgram::updateUniforms()
{
    m_uUniforms[kCCUniformPMatrix] = glGetUniformLocation(m_uProgram, kCCUniformPMatrix_s);
    m_uUniforms[kCCUniformMVMatrix] = glGetUniformLocation(m_uProgram, kCCUniformMVMatrix_s);
    m_uUniforms[kCCUniformMVPMatrix] = glGetUniformLocation(m_uProgram, kCCUniformMVPMatrix_s);
    m_uUniforms[kCCUniformTime] = glGetUniformLocation(m_uProgram, kCCUniformTime_s);
    m_uUniforms[kCCUniformSinTime] = glGetUniformLocation(m_uProgram, kCCUniformSinTime_s);
    m_uUniforms[kCCUniformCosTime] = glGetUniformLocation(m_uProgram, kCCUniformCosTime_s);
    m_uUniforms[kCCUniformRandom01] = glGetUniformLocation(m_uProgram, kCCUniformRandom01_s);
    m_uUniforms[kCCUniformSampler] = glGetUniformLocation(m_uProgram, kCCUniformSampler_s);
    // Any one of the three time uniforms is enough; setUniformsForBuiltins tests this flag to
    // avoid the clock and trigonometry work otherwise.
    m_bUsesTime = m_uUniforms[kCCUniformTime] != -1 || m_uUniforms[kCCUniformSinTime] != -1 ||
                  m_uUniforms[kCCUniformCosTime] != -1;
    // glUniform calls act on the current program, so this one must be in use before the sampler is
    // pointed at texture unit 0.
    use();
    setUniformLocationWith1i(m_uUniforms[kCCUniformSampler], 0);
}

bool CCGLProgram::link()
{
    CCAssert(m_uProgram != 0, "Cannot link invalid program");
    if (!m_uProgram) return false;
    glLinkProgram(m_uProgram);
    // GL only marks an attached shader for deletion and frees it once the program is gone, so the
    // linked program is unaffected. Clearing the handles means the shader logs are empty from here
    // on and the destructor will not delete them again.
    if (m_uVertShader) glDeleteShader(m_uVertShader);
    if (m_uFragShader) glDeleteShader(m_uFragShader);
    m_uVertShader = m_uFragShader = 0;
    GLint status = GL_TRUE;
    glGetProgramiv(m_uProgram, GL_LINK_STATUS, &status);
    if (status == GL_FALSE) {
        // The log is read from the program object, so this has to come before the deletion.
        CCLog("cocos2d: ERROR: Failed to link program: %i\n%s", m_uProgram, programLog().c_str());
        ccGLDeleteProgram(m_uProgram);
        m_uProgram = 0;
        return false;
    }
    return true;
}

void CCGLProgram::use()
{
    ccGLUseProgram(m_uProgram);
}

GLint CCGLProgram::getUniformLocationForName(const char* name)
{
    CCAssert(name != NULL, "Invalid uniform name");
    CCAssert(m_uProgram != 0, "Invalid operation. Cannot get uniform location when program is not initialized");
    // Repeats the asserted conditions so that a build or handler that continues past the assertion
    // still gets -1, which the setters ignore.
    if (!name || !m_uProgram) return -1;
    return glGetUniformLocation(m_uProgram, name);
}

// Answers true when the caller must upload. The value is recorded before the upload happens, so
// the program has to be in use when a setter is called; otherwise the record would claim a value
// this program never received, and later identical calls would be skipped.
bool CCGLProgram::updateUniformLocation(GLint location, const void* data, size_t bytes)
{
    if (location < 0) return false;
    auto it = m_uniformValues.find(location);
    // Compares raw bytes, not numbers: 0.0f and -0.0f differ and cause an upload. The size test
    // comes first, so memcmp never reads past the stored value.
    if (it != m_uniformValues.end() && it->second.size() == bytes && std::memcmp(it->second.data(), data, bytes) == 0)
        return false;
    m_uniformValues[location].assign(static_cast<const char*>(data), bytes);
    return true;
}

void CCGLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof i1)) glUniform1i(location, i1);
}

void CCGLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof f1)) glUniform1f(location, f1);
}

void CCGLProgram::setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2)
{
    const GLfloat v[2] = {f1, f2};
    if (updateUniformLocation(location, v, sizeof v)) glUniform2f(location, f1, f2);
}

void CCGLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat v[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, v, sizeof v)) glUniform4f(location, f1, f2, f3, f4);
}

void CCGLProgram::setUniformLocationWith4fv(GLint location, GLfloat* floats, unsigned int numberOfArrays)
{
    // The whole array is remembered under its first location: two vectors make 32 bytes, and
    // changing one float sends both again.
    if (updateUniformLocation(location, floats, sizeof(float) * 4 * numberOfArrays))
        glUniform4fv(location, static_cast<GLsizei>(numberOfArrays), floats);
}

void CCGLProgram::setUniformLocationWithMatrix4fv(GLint location, GLfloat* matrixArray, unsigned int numberOfMatrices)
{
    // One matrix is 64 bytes. GL_FALSE means the data is already column by column; OpenGL ES 2
    // accepts no other value here.
    if (updateUniformLocation(location, matrixArray, sizeof(float) * 16 * numberOfMatrices))
        glUniformMatrix4fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
}

// Call with the program in use, after the matrix stacks are set for the draw.
void CCGLProgram::setUniformsForBuiltins()
{
    kmMat4 matrixP;
    kmMat4 matrixMV;
    kmMat4 matrixMVP;
    kmGLGetMatrix(KM_GL_PROJECTION, &matrixP);
    kmGLGetMatrix(KM_GL_MODELVIEW, &matrixMV);
    // Projection times modelview: a vertex is moved by the modelview matrix first and projected
    // second.
    kmMat4Multiply(&matrixMVP, &matrixP, &matrixMV);
    setUniformLocationWithMatrix4fv(m_uUniforms[kCCUniformPMatrix], matrixP.mat, 1);
    setUniformLocationWithMatrix4fv(m_uUniforms[kCCUniformMVMatrix], matrixMV.mat, 1);
    setUniformLocationWithMatrix4fv(m_uUniforms[kCCUniformMVPMatrix], matrixMVP.mat, 1);
    if (m_bUsesTime) {
        // Seconds since the director started counting frames, from its frame clock.
        const float time = CCDirector::sharedDirector()->getTotalFrames() * CCDirector::sharedDirector()->getAnimationInterval();
        // After 120 frames at 1/60 second, time is 2 and the vector is 0.2, 2, 4, 8.
        setUniformLocationWith4f(m_uUniforms[kCCUniformTime], time / 10.0f, time, time * 2, time * 4);
        setUniformLocationWith4f(m_uUniforms[kCCUniformSinTime], time / 8.0f, time / 4.0f, time / 2.0f, std::sin(time));
        setUniformLocationWith4f(m_uUniforms[kCCUniformCosTime], time / 8.0f, time / 4.0f, time / 2.0f, std::cos(time));
    }
    // The setter would ignore -1 anyway; testing here also avoids four draws from the shared rand
    // sequence for shaders that do not use them.
    if (m_uUniforms[kCCUniformRandom01] != -1) {
        setUniformLocationWith4f(m_uUniforms[kCCUniformRandom01], std::rand() / (float)RAND_MAX,
                                 std::rand() / (float)RAND_MAX, std::rand() / (float)RAND_MAX,
                                 std::rand() / (float)RAND_MAX);
    }
}

// One routine serves shaders and programs, since GL's query functions for both have the same
// signatures. Handle 0 or an empty log gives an empty string.
static std::string infoLog(GLuint object, void (*lenFn)(GLuint, GLenum, GLint*),
                           void (*logFn)(GLuint, GLsizei, GLsizei*, GLchar*))
{
    if (!object) return {};
    GLint len = 0;
    lenFn(object, GL_INFO_LOG_LENGTH, &len);
    if (len < 1) return {};
    std::string log(static_cast<size_t>(len), '\0');
    GLsizei written = 0;
    logFn(object, len, &written, log.data());
    // The reported length counts the terminating zero but written does not: a length of 12 yields
    // 11 characters, and resize removes the extra byte.
    log.resize(static_cast<size_t>(written));
    return log;
}

std::string CCGLProgram::vertexShaderLog()
{
    return infoLog(m_uVertShader, glGetShaderiv, glGetShaderInfoLog);
}

std::string CCGLProgram::fragmentShaderLog()
{
    return infoLog(m_uFragShader, glGetShaderiv, glGetShaderInfoLog);
}

std::string CCGLProgram::programLog()
{
    return infoLog(m_uProgram, glGetProgramiv, glGetProgramInfoLog);
}

// Afterwards the object holds no program, and an init method must run before it can be linked
// again. Remembered values go too, as they describe the deleted program.
void CCGLProgram::reset()
{
    m_uVertShader = m_uFragShader = 0;
    for (GLint& u : m_uUniforms) u = -1;
    if (m_uProgram) ccGLDeleteProgram(m_uProgram);
    m_uProgram = 0;
    m_uniformValues.clear();
}

NS_CC_END
