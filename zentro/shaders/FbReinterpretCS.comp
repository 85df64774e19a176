#version 450
// Reads a tile copy as another pixel size or format, as the console's texture unit would read
// the framebuffer's bytes: 16-bit colour through a palette, 8-bit images as I, CI or IA, and
// 16-bit colour as IA.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8) in;

layout(push_constant) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture1D gInputTLUT;
layout(set = 0, binding = 3) writeonly uniform image2D gOutput;

uint initRand(uint a, uint b) {
    const uint k0 = 0xA341316Cu, k1 = 0xC8013EA4u, k2 = 0xAD90777Du, k3 = 0x7E95761Eu;
    uint ua = a, ub = b, s = 0u;
    for (uint n = 0u; n < 16u; n++) {
        s += 0x9E3779B9u;
        ua += ((ub << 4) + k0) ^ (ub + s) ^ ((ub >> 5) + k1);
        ub += ((ua << 4) + k2) ^ (ua + s) ^ ((ua >> 5) + k3);
    }
    return ua;
}

const uint kMagicSquare[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);
const uint kBayer[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);

float widen5(uint f) { return float((f << 3) | (f >> 2)) / 255.0; }

uint toByte(float x) { return uint(roundEven(clamp(x, 0.0, 1.0) * 255.0)); }

void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, gConstants.resolution))) {
        return;
    }
    ivec2 p = ivec2(int(floor(float(xy.x) * gConstants.sampleScale)), int(xy.y));
    vec4 c = texelFetch(gInputColor, p, 0);
    vec4 result = c;
    if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstSiz == 1u && gConstants.tlutFormat > 0u) {
        uvec2 q = uvec2(p) + gConstants.ditherOffset;
        uint i = (q.y & 3u) * 4u + (q.x & 3u);
        uint v = 0u;
        if (gConstants.ditherPattern == 0u) {
            v = kMagicSquare[i];
        } else if (gConstants.ditherPattern == 1u) {
            v = kBayer[i];
        } else if (gConstants.ditherPattern == 2u) {
            v = initRand(gConstants.ditherRandomSeed, q.y * gConstants.resolution.x + q.x) & 7u;
        }
        uint r5 = min(uint(roundEven(clamp(c.r * 255.0, 0.0, 255.0))) + v, 255u) >> 3;
        uint g5 = min(uint(roundEven(clamp(c.g * 255.0, 0.0, 255.0))) + v, 255u) >> 3;
        uint b5 = min(uint(roundEven(clamp(c.b * 255.0, 0.0, 255.0))) + v, 255u) >> 3;
        uint coverage = uint(roundEven(c.a * (gConstants.usesHDR != 0u ? 65535.0 : 255.0))) % 8u;
        uint pixel = (r5 << 11) | (g5 << 6) | (b5 << 1) | ((coverage & 4u) != 0u ? 1u : 0u);
        uint index = (xy.x & 1u) == 0u ? (pixel >> 8) : (pixel & 0xFFu);
        uint high = texelFetch(gInputTLUT, int((2048u + 8u * index) & 4095u), 0).r;
        uint low = texelFetch(gInputTLUT, int((2049u + 8u * index) & 4095u), 0).r;
        uint e = high * 256u + low;
        uint format = gConstants.tlutFormat - 1u;
        if (format == 0x8000u) {
            result = vec4(widen5((e >> 11) & 31u), widen5((e >> 6) & 31u), widen5((e >> 1) & 31u), float(e & 1u));
        } else if (format == 0xC000u) {
            result = vec4(vec3(float(e >> 8) / 255.0), float(e & 255u) / 255.0);
        } else {
            result = vec4(0.0, 0.0, 0.0, 1.0);
        }
    } else if (gConstants.srcSiz == 1u && gConstants.dstSiz == 1u && (gConstants.dstFmt == 2u || gConstants.dstFmt == 4u)) {
        uint byteValue = toByte((p.x & 1) != 0 ? c.g : c.r);
        result = vec4(float(byteValue) / 255.0);
    } else if (gConstants.srcSiz == 1u && gConstants.dstSiz == 1u && gConstants.dstFmt == 3u) {
        uint byteValue = toByte((p.x & 1) != 0 ? c.g : c.r);
        uint hi = byteValue >> 4, lo = byteValue & 15u;
        float intensity = float((hi << 4) | hi) / 255.0;
        result = vec4(intensity, intensity, intensity, float((lo << 4) | lo) / 255.0);
    } else if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstFmt == 3u && gConstants.dstSiz == 2u) {
        uvec4 ten = uvec4(roundEven(clamp(c * 1023.0, 0.0, 1023.0)));
        uint u = (ten.r << 22) | (ten.g << 12) | (ten.b << 2) | (ten.a > 0u ? 3u : 0u);
        result = vec4(vec3(float(u >> 16) / 65535.0), float(u & 0xFFFFu) / 65535.0);
    }
    imageStore(gOutput, ivec2(xy), result);
}
