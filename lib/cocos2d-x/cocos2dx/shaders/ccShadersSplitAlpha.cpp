/*
 * Adds fragment shaders for grey drawing and for textures whose alpha lies in a second texture.
 * All of them read the varyings of ccPositionTextureColor_vert. The grey weights add up to 1, so
 * white stays white, while pure green becomes 0.587.
 */
#include "ccShaders.h"

NS_CC_BEGIN

const GLchar* ccPositionTextureGray_frag = R"(
precision mediump float;
varying vec2 v_texCoord;
varying vec4 v_fragmentColor;
uniform sampler2D u_texture;
void main()
{
    vec4 c = texture2D(u_texture, v_texCoord);
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(grey, grey, grey, c.a);
}
)";

const GLchar* ccPositionTextureColorGrayEtc1_frag = R"(
precision highp float;
varying vec2 v_texCoord;
varying vec4 v_fragmentColor;
uniform sampler2D u_s2texture;
uniform sampler2D u_s2dAlpha;
void main()
{
    vec4 c = texture2D(u_s2texture, v_texCoord);
    vec4 a = texture2D(u_s2dAlpha, v_texCoord);
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(grey, grey, grey, a.r);
}
)";

// Rebuilds the full texel, then tints it; no fragment is discarded.
const GLchar* ccPositionTextureColorAlphaTestEtc1_frag = R"(
precision highp float;
varying vec2 v_texCoord;
varying vec4 v_fragmentColor;
uniform sampler2D u_s2texture;
uniform sampler2D u_s2dAlpha;
void main()
{
    vec4 c = texture2D(u_s2texture, v_texCoord);
    c.a = texture2D(u_s2dAlpha, v_texCoord).r;
    gl_FragColor = c * v_fragmentColor;
}
)";

NS_CC_END
