#version 450
// Copies a rectangle of a resolved render target pixel for pixel into a tile copy.
#extension GL_EXT_samplerless_texture_functions : require
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(push_constant) uniform TextureCopyCB { vec2 uvScroll; vec2 uvScale; } gConstants;
layout(set = 0, binding = 1) uniform texture2D gInput;
void main() {
    ivec2 texel = ivec2(uvec2(inUV * gConstants.uvScale + gConstants.uvScroll));
    outColor = texelFetch(gInput, texel, 0);
}
