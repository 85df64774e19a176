#version 450
// Decodes RAM pixels (console byte order, one pixel per texel) into a framebuffer change and
// marks the pixels written.
#extension GL_EXT_samplerless_texture_functions : require

layout(local_size_x = 8, local_size_y = 8) in;
#include "fb_common.glsl"

layout(set = 0, binding = 1) uniform usamplerBuffer gNewInput;
#ifdef COMPARE
layout(set = 0, binding = 2) uniform usamplerBuffer gCurInput;
layout(set = 0, binding = 3) buffer OutputCount { uint gOutputCount[]; };
#endif
layout(set = 1, binding = 0) writeonly uniform image2D gOutputChangeColor;
layout(set = 1, binding = 1) writeonly uniform image2D gOutputChangeDepth;
layout(set = 1, binding = 2) writeonly uniform uimage2D gOutputChangeBoolean;

void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, gConstants.resolution))) {
        return;
    }
    int k = int(xy.y * gConstants.resolution.x + xy.x);
    ivec2 q = ivec2(gConstants.offset + xy);
    uint raw = texelFetch(gNewInput, k).r;
#ifdef COMPARE
    if (raw == texelFetch(gCurInput, k).r) {
        imageStore(gOutputChangeBoolean, q, uvec4(0u));
        return;
    }
    atomicAdd(gOutputCount[0], 1u);
#endif
    uint v = EndianSwapUINT(raw, gConstants.siz);
    if (gConstants.fmt == 5u) {
        imageStore(gOutputChangeDepth, q, vec4(Depth16ToFloat(v)));
    } else {
        imageStore(gOutputChangeColor, q, UINTToFloat4(v, gConstants.siz, gConstants.fmt));
    }
    imageStore(gOutputChangeBoolean, q, uvec4(1u));
}
