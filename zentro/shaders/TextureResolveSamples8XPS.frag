#version 450
// Averages the 8 samples of each texel of a multisampled target.
#extension GL_EXT_samplerless_texture_functions : require
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(push_constant) uniform TextureCopyCB { vec2 uvScroll; vec2 uvScale; } gConstants;
layout(set = 0, binding = 1) uniform texture2DMS gInput;
void main() {
    ivec2 texel = ivec2(uvec2(inUV * gConstants.uvScale + gConstants.uvScroll));
    vec4 sum = vec4(0.0);
    for (int s = 0; s < 8; s++) {
        sum += texelFetch(gInput, texel, s);
    }
    outColor = sum * (1.0 / 8.0);
}
