#version 450
// Turns a depth target's values into the colour the console would show for its depth words;
// the nearest (smallest) sample wins.
#extension GL_EXT_samplerless_texture_functions : require
#include "depth_copy.glsl"
layout(location = 0) in vec2 inUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 1) uniform texture2DMS gInput;
void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    float d = 1.0;
    for (int s = 0; s < 4; s++) {
        d = min(d, texelFetch(gInput, texel, s).r);
    }
    outColor = depthToColor(d);
}
