#version 450
// The geometry processor's per-vertex work: transform to the screen through the world and
// view-projection matrices, fog into alpha, texture-coordinate generation from look-at vectors
// and directional and point lighting, optionally blended towards the previous frame.
#extension GL_EXT_scalar_block_layout : require
layout(local_size_x = 64) in;

layout(push_constant) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

struct RSPViewport { vec3 scale; vec3 translate; };
struct RSPFog { float mul; float offset; };
struct RSPLight { vec3 posDir; vec3 col; vec3 colc; uint kc; uint kl; uint kq; };
struct RSPLookAt { vec3 x; vec3 y; };

layout(set = 0, binding = 1) uniform samplerBuffer srcPos;
layout(set = 0, binding = 2) uniform samplerBuffer srcVel;
layout(set = 0, binding = 3) uniform samplerBuffer srcTc;
layout(set = 0, binding = 4) uniform samplerBuffer srcTcVel;
layout(set = 0, binding = 5) uniform usamplerBuffer srcCol;
layout(set = 0, binding = 6) uniform isamplerBuffer srcNorm;
layout(set = 0, binding = 7) uniform usamplerBuffer srcViewProjIndices;
layout(set = 0, binding = 8) uniform usamplerBuffer srcWorldIndices;
layout(set = 0, binding = 9) uniform usamplerBuffer srcFogIndices;
layout(set = 0, binding = 10) uniform usamplerBuffer srcLightIndices;
layout(set = 0, binding = 11) uniform usamplerBuffer srcLightCounts;
layout(set = 0, binding = 12) uniform usamplerBuffer srcLookAtIndices;
layout(set = 0, binding = 13, scalar) readonly buffer RSPViewports { RSPViewport rspViewportVector[]; };
layout(set = 0, binding = 14, scalar) readonly buffer RSPFogs { RSPFog rspFogVector[]; };
layout(set = 0, binding = 15, scalar) readonly buffer RSPLights { RSPLight rspLightVector[]; };
layout(set = 0, binding = 16, scalar) readonly buffer RSPLookAts { RSPLookAt rspLookAtVector[]; };
layout(set = 0, binding = 17, scalar) readonly buffer ViewProjTransforms { mat4 viewProjTransforms[]; };
layout(set = 0, binding = 18, scalar) readonly buffer WorldTransforms { mat4 worldTransforms[]; };
layout(set = 0, binding = 19) writeonly buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 20) writeonly buffer DstTc { vec2 dstTc[]; };
layout(set = 0, binding = 21) writeonly buffer DstCol { vec4 dstCol[]; };

// Matrices are stored as four rows; GLSL reads them as columns, so m[i] is row i and a row
// vector times the matrix is transpose-free: p * M = (dot with columns) = m * p in GLSL terms.
vec4 rowTimes(vec4 p, mat4 m) { return p.x * m[0] + p.y * m[1] + p.z * m[2] + p.w * m[3]; }
// A direction through the transpose: component i is row i dotted with d.
vec3 throughTranspose(vec3 d, mat4 m) { return vec3(dot(m[0].xyz, d), dot(m[1].xyz, d), dot(m[2].xyz, d)); }
vec3 normalizedIfLong(vec3 v) { float l = length(v); return l > 0.0 ? v / l : v; }

void main() {
    uint t = gl_GlobalInvocationID.x;
    if (t >= gConstants.vertexCount) {
        return;
    }
    int v = int(gConstants.vertexStart + t);
    uint vp = texelFetch(srcViewProjIndices, v).r;
    uint w = texelFetch(srcWorldIndices, v).r;
    mat4 W = worldTransforms[w];
    mat4 VP = viewProjTransforms[vp];
    vec3 n = vec3(texelFetch(srcNorm, 4 * v).r, texelFetch(srcNorm, 4 * v + 1).r, texelFetch(srcNorm, 4 * v + 2).r) / 127.0;
    vec3 pos = vec3(texelFetch(srcPos, 3 * v).r, texelFetch(srcPos, 3 * v + 1).r, texelFetch(srcPos, 3 * v + 2).r);
    vec3 vel = vec3(texelFetch(srcVel, 3 * v).r, texelFetch(srcVel, 3 * v + 1).r, texelFetch(srcVel, 3 * v + 2).r);
    float back = 1.0 - gConstants.curFrameWeight;
    vec4 clip = rowTimes(rowTimes(vec4(pos - vel * back, 1.0), W), VP);

    float alpha;
    uint f = texelFetch(srcFogIndices, v).r;
    if (f > 0u) {
        RSPFog fog = rspFogVector[f - 1u];
        alpha = clamp((max(clip.z, 0.0) / clip.w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
    } else {
        alpha = float(texelFetch(srcCol, 4 * v + 3).r) / 255.0;
    }

    uint a = texelFetch(srcLookAtIndices, v).r;
    vec2 tc = vec2(texelFetch(srcTc, 2 * v).r, texelFetch(srcTc, 2 * v + 1).r);
    if ((a & 1u) == 0u) {
        tc -= vec2(texelFetch(srcTcVel, 2 * v).r, texelFetch(srcTcVel, 2 * v + 1).r) * back;
    } else {
        RSPLookAt L = rspLookAtVector[a >> 2];
        vec3 x = normalizedIfLong(throughTranspose(L.x, W));
        vec3 y = normalizedIfLong(throughTranspose(L.y, W));
        vec2 d = clamp(vec2(dot(n, x), dot(n, y)), -1.0, 1.0);
        vec2 g = (a & 2u) != 0u ? acos(-d) * 325.949 : (d + 1.0) * 512.0;
        tc = tc * (1.0 / 65536.0) * g;
    }

    uint l = texelFetch(srcLightIndices, v).r;
    uint c = texelFetch(srcLightCounts, v).r;
    vec3 rgb;
    if (c == 0u) {
        rgb = vec3(texelFetch(srcCol, 4 * v).r, texelFetch(srcCol, 4 * v + 1).r, texelFetch(srcCol, 4 * v + 2).r) / 255.0;
    } else {
        vec3 acc = rspLightVector[l + c - 1u].col;
        vec3 q = rowTimes(vec4(pos, 1.0), W).xyz;
        for (uint i = l; i + 1u < l + c; i++) {
            RSPLight light = rspLightVector[i];
            if (light.kc == 0u) {
                vec3 d = normalizedIfLong(throughTranspose(light.posDir, W));
                acc += light.col * max(dot(n, d), 0.0);
            } else {
                vec3 delta = light.posDir - q;
                float dist = sqrt(delta.x * delta.x + delta.y * delta.y + 2.0 * delta.z * delta.z);
                vec3 u = dist > 0.0 ? delta / dist : delta;
                vec3 u2 = throughTranspose(u, W);
                float k = clamp(dot(n, u2) * 4.0, 0.0, 1.0);
                float att = 1.0 / (float(light.kc) * 0.0625 + 0.5 + float(light.kl) * (1.0 / 32768.0) * dist +
                                   float(light.kq) * (1.0 / 524288.0) * dist * dist);
                att = mod(att, 1.0000009536743164);
                acc += light.col * k * att;
            }
        }
        rgb = min(acc, vec3(1.0));
    }

    if (clip.w == 0.0) {
        clip.w = 0.000001;
    }
    RSPViewport V = rspViewportVector[vp];
    vec3 s = vec3(clip.x / clip.w, clip.y / -clip.w, clip.z / clip.w) * V.scale + V.translate;
    dstPos[v] = vec4(s, clip.w);
    dstTc[v] = tc;
    dstCol[v] = vec4(rgb, alpha);
}
