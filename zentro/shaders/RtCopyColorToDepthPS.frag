#version 450
// Reads a colour target as the console's 16-bit depth words and writes their depth.
#extension GL_EXT_samplerless_texture_functions : require
#include "depth_copy.glsl"
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 1) uniform texture2D gInput;
void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    gl_FragDepth = colorToDepth(texelFetch(gInput, texel, 0));
    outColor = vec4(0.0);
}
