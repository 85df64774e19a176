#version 450
// World-space positions, normals and velocities of every vertex, for effects that need them.
#extension GL_EXT_scalar_block_layout : require
layout(local_size_x = 64) in;
layout(push_constant) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;
layout(set = 0, binding = 1) uniform samplerBuffer srcPos;
layout(set = 0, binding = 2) uniform samplerBuffer srcVel;
layout(set = 0, binding = 3) uniform isamplerBuffer srcNorm;
layout(set = 0, binding = 4) uniform usamplerBuffer srcIndices;
layout(set = 0, binding = 5, scalar) readonly buffer WorldMats { mat4 worldMats[]; };
layout(set = 0, binding = 6, scalar) readonly buffer InvTWorldMats { mat4 invTWorldMats[]; };
layout(set = 0, binding = 7, scalar) readonly buffer PrevWorldMats { mat4 prevWorldMats[]; };
layout(set = 0, binding = 8) writeonly buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 9) writeonly buffer DstNorm { vec4 dstNorm[]; };
layout(set = 0, binding = 10) writeonly buffer DstVel { vec4 dstVel[]; };

vec4 rowTimes(vec4 p, mat4 m) { return p.x * m[0] + p.y * m[1] + p.z * m[2] + p.w * m[3]; }

void main() {
    uint t = gl_GlobalInvocationID.x;
    if (t >= gConstants.vertexCount) {
        return;
    }
    int v = int(gConstants.vertexStart + t);
    uint m = texelFetch(srcIndices, v).r;
    vec3 pos = vec3(texelFetch(srcPos, 3 * v).r, texelFetch(srcPos, 3 * v + 1).r, texelFetch(srcPos, 3 * v + 2).r);
    vec3 vel = vec3(texelFetch(srcVel, 3 * v).r, texelFetch(srcVel, 3 * v + 1).r, texelFetch(srcVel, 3 * v + 2).r);
    vec3 n = vec3(texelFetch(srcNorm, 4 * v).r, texelFetch(srcNorm, 4 * v + 1).r, texelFetch(srcNorm, 4 * v + 2).r);
    vec4 current = rowTimes(vec4(pos - vel * (1.0 - gConstants.curFrameWeight), 1.0), worldMats[m]);
    dstPos[v] = current;
    dstNorm[v] = all(equal(n, vec3(0.0))) ? vec4(0.0, 0.0, 0.0, 1.0)
                                          : vec4(normalize(rowTimes(vec4(n, 0.0), invTWorldMats[m]).xyz), 1.0);
    dstVel[v] = current - rowTimes(vec4(pos - vel * (1.0 - gConstants.prevFrameWeight), 1.0), prevWorldMats[m]);
}
