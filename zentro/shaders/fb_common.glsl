// Console pixel formats on the GPU: byte order, decoding of RAM pixels, encoding of rendered
// pixels with the console's dither patterns, and the seed mix every shader that needs noise uses.
// Pixel size codes: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit. Formats: 0 RGBA, 2 CI, 3 IA, 4 I, 5 depth.

layout(push_constant) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
} gConstants;

uint EndianSwapUINT(uint v, uint siz) {
    if (siz <= 1u) {
        return v;
    } else if (siz == 2u) {
        return ((v << 8) & 0xFF00u) | ((v >> 8) & 0xFFu);
    } else if (siz == 3u) {
        return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | ((v >> 24) & 0xFFu);
    }
    return 0u;
}

float Depth16ToFloat(uint v) {
    uint e = (v & 0xE000u) >> 13;
    uint m = (v & 0x1FFCu) >> 2;
    return float((m << (6u - min(6u, e))) + 0x40000u - (0x40000u >> e)) / 262143.0;
}

// Widens a 5-bit channel to 8 bits the way the console's video hardware does.
float widen5(uint f) { return float((f << 3) | (f >> 2)) / 255.0; }

vec4 RGBA16ToFloat4(uint v) {
    return vec4(widen5((v >> 11) & 31u), widen5((v >> 6) & 31u), widen5((v >> 1) & 31u), float(v & 1u));
}

vec4 RGBA32ToFloat4(uint v) {
    return vec4(float((v >> 24) & 255u), float((v >> 16) & 255u), float((v >> 8) & 255u), float(v & 255u)) / 255.0;
}

vec4 UINTToFloat4(uint v, uint siz, uint fmt) {
    if (siz == 1u) {
        return vec4(float(v) / 255.0);
    } else if (siz == 2u && fmt == 0u) {
        return RGBA16ToFloat4(v);
    } else if (siz == 2u && fmt == 3u) {
        // Intensity-alpha images keep intensity in red (and green, blue) and alpha in alpha, so
        // they come back from the GPU as they went in.
        float i = float(v >> 8) / 255.0;
        return vec4(i, i, i, float(v & 255u) / 255.0);
    } else if (siz == 3u && fmt == 0u) {
        return RGBA32ToFloat4(v);
    }
    return vec4(0.0);
}

uint FloatToUINT8(float x) { return uint(roundEven(clamp(x, 0.0, 1.0) * 255.0)); }

uint Float4ToRGBA16(vec4 c, uint dither, bool usesHDR) {
    uint r8 = uint(roundEven(clamp(c.r * 255.0, 0.0, 255.0)));
    uint g8 = uint(roundEven(clamp(c.g * 255.0, 0.0, 255.0)));
    uint b8 = uint(roundEven(clamp(c.b * 255.0, 0.0, 255.0)));
    uint coverage = uint(roundEven(c.a * (usesHDR ? 65535.0 : 255.0))) % 8u;
    uint alphaBit = (coverage & 4u) != 0u ? 1u : 0u;
    uint r5 = min(r8 + dither, 255u) >> 3;
    uint g5 = min(g8 + dither, 255u) >> 3;
    uint b5 = min(b8 + dither, 255u) >> 3;
    return (r5 << 11) | (g5 << 6) | (b5 << 1) | alphaBit;
}

// Sixteen rounds of the Tiny Encryption Algorithm over (a, b): spreads dither noise only.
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

uint ditherValue(uvec2 p, uint pixelIndex, uint pattern, uint seed) {
    uint i = (p.y & 3u) * 4u + (p.x & 3u);
    if (pattern == 0u) {
        return kMagicSquare[i];
    } else if (pattern == 1u) {
        return kBayer[i];
    } else if (pattern == 2u) {
        return initRand(seed, pixelIndex) & 7u;
    }
    return 0u;
}

// The console's 16-bit floating depth: exponent = leading ones of the 18-bit value (at most 7).
uint DepthToDepth16(float depth) {
    uint z = uint(roundEven(clamp(depth, 0.0, 1.0) * 262143.0));
    uint e = 0u;
    while (e < 7u && (z & (0x20000u >> e)) != 0u) {
        e++;
    }
    uint m = z >> (6u - min(6u, e));
    return (e << 13) | ((m << 2) & 0x1FFCu);
}

uint encodePixel(vec4 c, uvec2 p, uint k, uint siz, uint fmt) {
    if (siz == 1u) {
        if (fmt == 2u || fmt == 3u || fmt == 4u) {
            return FloatToUINT8((p.x & 1u) != 0u ? c.g : c.r);
        }
        return 0u;
    } else if (siz == 2u) {
        if (fmt == 0u) {
            uint dither = ditherValue(p, k, gConstants.ditherPattern, gConstants.ditherRandomSeed);
            return Float4ToRGBA16(c, dither, gConstants.usesHDR != 0u);
        } else if (fmt == 3u) {
            return (FloatToUINT8(c.r) << 8) | FloatToUINT8(c.a);
        }
        return 0u;
    } else if (siz == 3u && fmt == 0u) {
        return (FloatToUINT8(c.r) << 24) | (FloatToUINT8(c.g) << 16) | (FloatToUINT8(c.b) << 8) | FloatToUINT8(c.a);
    }
    return 0u;
}
