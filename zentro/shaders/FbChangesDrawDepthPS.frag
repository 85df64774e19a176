#version 450
// Draws the depths a RAM read changed over a depth render target; unchanged pixels are kept.
#extension GL_EXT_samplerless_texture_functions : require
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(push_constant) uniform FbChangesDrawCommonCB { uvec2 Resolution; } gConstants;
layout(set = 0, binding = 2) uniform texture2D gDepth;
layout(set = 0, binding = 3) uniform utexture2D gBoolean;
void main() {
    ivec2 texel = ivec2(uvec2(inUV * vec2(gConstants.Resolution)));
    if (texelFetch(gBoolean, texel, 0).r == 0u) {
        discard;
    }
    gl_FragDepth = texelFetch(gDepth, texel, 0).r;
    outColor = vec4(0.0);
}
