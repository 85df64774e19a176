#version 450
// Hides geometry behind a tested vertex (the framebuffer set is bound as set 1, its binding 2
// the background depth): when the background depth at the vertex is nearer than
// the vertex, the range's triangles collapse onto it; otherwise they are copied unchanged.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 1) in;
layout(push_constant) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
} gConstants;
layout(set = 0, binding = 1) readonly buffer ScreenPos { vec4 screenPos[]; };
layout(set = 0, binding = 2) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 3) writeonly buffer DstFaceIndices { uint dstFaceIndices[]; };
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
void main() {
    vec4 s = screenPos[gConstants.vertexIndex];
    ivec2 texel = ivec2(s.xy * gConstants.resolutionScale);
    float b = texelFetch(gBackgroundDepth, texel, 0).r;
    for (uint i = 0u; i < gConstants.indexCount; i++) {
        dstFaceIndices[gConstants.dstIndexStart + i] =
            b <= s.z ? gConstants.vertexIndex : srcFaceIndices[gConstants.srcIndexStart + i];
    }
}
