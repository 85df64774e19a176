#version 450
// Reads a colour target as the console's 16-bit depth words and writes their depth;
// the nearest (smallest) sample wins.
#extension GL_EXT_samplerless_texture_functions : require
#include "depth_copy.glsl"
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 1) uniform texture2DMS gInput;
void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    float d = 1.0;
    for (int s = 0; s < 8; s++) {
        d = min(d, colorToDepth(texelFetch(gInput, texel, s)));
    }
    gl_FragDepth = d;
    outColor = vec4(0.0);
}
