#version 450
// Encodes rendered depth into the console's 16-bit depth words.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;
#include "fb_common.glsl"

layout(set = 0, binding = 1) writeonly uniform uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, gConstants.resolution))) {
        return;
    }
    uvec2 p = gConstants.offset + xy;
    uint k = p.y * gConstants.resolution.x + p.x;
    float depth = texelFetch(gInput, ivec2(p), 0).r;
    imageStore(gOutput, int(k), uvec4(EndianSwapUINT(DepthToDepth16(depth), 2u)));
}
