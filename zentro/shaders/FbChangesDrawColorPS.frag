#version 450
// Draws the pixels a RAM read changed over a colour render target; unchanged pixels are kept.
#extension GL_EXT_samplerless_texture_functions : require
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(push_constant) uniform FbChangesDrawCommonCB { uvec2 Resolution; } gConstants;
layout(set = 0, binding = 1) uniform texture2D gColor;
layout(set = 0, binding = 3) uniform utexture2D gBoolean;
void main() {
    ivec2 texel = ivec2(uvec2(inUV * vec2(gConstants.Resolution)));
    if (texelFetch(gBoolean, texel, 0).r == 0u) {
        discard;
    }
    outColor = texelFetch(gColor, texel, 0);
}
