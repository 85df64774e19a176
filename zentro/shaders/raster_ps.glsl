// The raster pixel shader: the console display processor's texture unit, two-cycle colour
// combiner, alpha compare, coverage and blender for one draw. The blender's memory colour is
// the target itself, reached through dual-source blending: every blender result is linear in
// the memory colour, result = k + m x memory, so the shader writes k / (1 - m) as its colour and
// 1 - m as the blend factor of the second output.
#include "raster_common.glsl"

layout(location = 0) in vec2 vUV;
layout(location = 1) in vec4 vSmoothColor;
#ifndef RASTER_SMOOTH_ONLY
layout(location = 2) flat in vec4 vFlatColor;
#endif

layout(location = 0, index = 0) out vec4 pixelColor;
layout(location = 0, index = 1) out vec4 pixelAlpha;

// Colour values in the console's 8-bit steps: every combiner and blender stage rounds to them.
vec4 steps8(vec4 v) { return round(clamp(v, 0.0, 1.0) * 255.0) / 255.0; }
vec3 steps8(vec3 v) { return round(clamp(v, 0.0, 1.0) * 255.0) / 255.0; }
float steps8(float v) { return round(clamp(v, 0.0, 1.0) * 255.0) / 255.0; }

// ---- Texture unit ----

uint tmemByte(uint slot, uint a) { return texelFetch(gTMEM[nonuniformEXT(slot)], int(a & 4095u), 0).r; }

// TMEM address of byte k of row y: odd rows swap 32-bit words inside each 64-bit word; bank 2048
// reads the high half of a 32-bit RGBA texel.
uint tmemAddress(RDPTile t, uint k, uint y, uint mask, uint bank) {
    uint stride = max(t.stride, 1u);
    uint a = t.address + k;
    if ((y & 1u) != 0u) {
        a = t.address + (k - (k % stride)) + 4u * (((k % stride) / 4u) ^ 1u) + (k & 3u);
    }
    return ((a & mask) | bank) & 4095u;
}

float widen5(uint f) { return float((f << 3) | (f >> 2)) / 255.0; }
vec4 rgba5551(uint c) {
    return vec4(widen5((c >> 11) & 31u), widen5((c >> 6) & 31u), widen5((c >> 1) & 31u), float(c & 1u));
}

// One texel of a tile straight from TMEM, as the texture unit reads it.
vec4 tmemTexel(RDPTile t, uint slot, uint x, uint y, uint tlutMode) {
    uint fmt = t.fmt, siz = t.siz;
    bool rgba32 = fmt == 0u && siz == 3u;
    bool palette = tlutMode != 0u;
    uint mask = (rgba32 || palette) ? 2047u : 4095u;
    uint i = y * t.stride + ((x << (rgba32 ? 2u : siz)) >> 1);
    uint b0 = tmemByte(slot, tmemAddress(t, i, y, mask, 0u));
    uint b1 = tmemByte(slot, tmemAddress(t, i + 1u, y, mask, 0u));
    uint nibble = (x & 1u) == 0u ? (b0 >> 4) : (b0 & 15u);
    if (palette && siz <= 1u) {
        uint entry = siz == 0u ? 2048u + (t.palette & 15u) * 128u + nibble * 8u : 2048u + b0 * 8u;
        uint c = (tmemByte(slot, entry) << 8) | tmemByte(slot, entry + 1u);
        return tlutMode == 3u ? vec4(vec3(float(c >> 8) / 255.0), float(c & 255u) / 255.0) : rgba5551(c);
    }
    uint j = rgba32 ? i : i + 2u;
    uint bank = rgba32 ? 2048u : 0u;
    uint b2 = tmemByte(slot, tmemAddress(t, j, y, mask, bank));
    uint b3 = tmemByte(slot, tmemAddress(t, j + 1u, y, mask, bank));
    if (siz == 3u && fmt == 0u) {
        return vec4(b0, b1, b2, b3) / 255.0;
    } else if (siz == 3u) {
        return ((x & 1u) != 0u ? vec4(b0, b1, b0, b1) : vec4(b2, b3, b2, b3)) / 255.0;
    } else if (siz == 2u && fmt == 0u) {
        return rgba5551((b0 << 8) | b1);
    } else if (siz == 2u && fmt == 3u) {
        return vec4(b0, b0, b0, b1) / 255.0;
    } else if (siz == 2u) {
        return vec4(b0, b1, b0, b1) / 255.0;
    } else if (siz == 1u && fmt == 3u) {
        uint I = b0 >> 4, A = b0 & 15u;
        return vec4(vec3(float((I << 4) | I)), float((A << 4) | A)) / 255.0;
    } else if (siz == 1u) {
        return vec4(float(b0) / 255.0);
    } else if (fmt == 2u) {
        return vec4(float(((t.palette & 15u) << 4) | nibble) / 255.0);
    } else if (fmt == 3u) {
        uint I = nibble & 14u;
        float intensity = float((I << 4) | (I << 1) | (I >> 2)) / 255.0;
        return vec4(intensity, intensity, intensity, (nibble & 1u) != 0u ? 1.0 : 0.0);
    }
    return vec4(float((nibble << 4) | nibble) / 255.0);
}

// Clamp, mirror and mask of one integer texel coordinate, in that order.
int addressTexel(int i, uint size, uint cm, float ul, float lr) {
    if ((cm & 2u) != 0u) {
        int last = max(int(floor((lr - ul) / 4.0)), 0);
        i = clamp(i, 0, last);
    }
    if (size != 0u) {
        if ((cm & 1u) != 0u && (i & int(size)) != 0) {
            i = ~i;
        }
        i &= int(size) - 1;
    }
    return i;
}

vec4 fetchTexel(RDPTile t, GPUTile g, ivec2 texel, uint tlutMode) {
    uint x = uint(addressTexel(texel.x, t.masks, t.cms, t.uls, t.lrs));
    uint y = uint(addressTexel(texel.y, t.maskt, t.cmt, t.ult, t.lrt));
    if ((g.flags & 10u) == 8u) {
        return tmemTexel(t, g.textureIndex, x, y, tlutMode);
    }
    ivec2 size = max(ivec2(g.dimX, g.dimY), ivec2(1));
    ivec2 p;
    if ((g.flags & 2u) != 0u) {
        p = ivec2((vec2(x, y) + 0.5) * vec2(g.tcScaleX, g.tcScaleY));
    } else if ((g.flags & 4u) != 0u) {
        p = ivec2(vec2(x, y) * vec2(g.tcScaleX, g.tcScaleY));
        p = ivec2((uvec2(p) + uvec2(g.texelShiftX, g.texelShiftY)) & uvec2(g.texelMaskX, g.texelMaskY));
    } else {
        p = ivec2(x, y);
    }
    p = clamp(p, ivec2(0), size - 1);
    return texelFetch(gTextures[nonuniformEXT(g.textureIndex)], p, 0);
}

// Address mode of one axis for the fixed samplers: 0 wrap, 1 mirror, 2 clamp.
uint samplerMode(uint cm, uint size) {
    if ((cm & 2u) != 0u || size == 0u) {
        return 2u;
    }
    return (cm & 1u) != 0u ? 1u : 0u;
}

vec4 sampleWith(uint code, bool linear, uint slot, vec2 uv, vec2 dx, vec2 dy) {
    if (linear) {
        switch (code) {
        case 0u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gLinearWrapWrapSampler), uv, dx, dy);
        case 1u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gLinearWrapMirrorSampler), uv, dx, dy);
        case 2u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gLinearWrapClampSampler), uv, dx, dy);
        case 3u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gLinearMirrorWrapSampler), uv, dx, dy);
        case 4u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gLinearMirrorMirrorSampler), uv, dx, dy);
        case 5u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gLinearMirrorClampSampler), uv, dx, dy);
        case 6u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gLinearClampWrapSampler), uv, dx, dy);
        case 7u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gLinearClampMirrorSampler), uv, dx, dy);
        default: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gLinearClampClampSampler), uv, dx, dy);
        }
    }
    switch (code) {
    case 0u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gNearestWrapWrapSampler), uv, dx, dy);
    case 1u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gNearestWrapMirrorSampler), uv, dx, dy);
    case 2u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gNearestWrapClampSampler), uv, dx, dy);
    case 3u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gNearestMirrorWrapSampler), uv, dx, dy);
    case 4u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gNearestMirrorMirrorSampler), uv, dx, dy);
    case 5u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gNearestMirrorClampSampler), uv, dx, dy);
    case 6u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gNearestClampWrapSampler), uv, dx, dy);
    case 7u: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gNearestClampMirrorSampler), uv, dx, dy);
    default: return textureGrad(sampler2D(gTextures[nonuniformEXT(slot)], gNearestClampClampSampler), uv, dx, dy);
    }
}

// A replacement image stands for the whole tile at a higher resolution: it is filtered by the
// sampler (its mip levels chosen by the coordinate's rate of change, with the configured bias)
// over the tile's wrapping or clamped extent, instead of texel by texel.
vec4 sampleReplacement(RDPTile t, GPUTile g, vec2 st, bool linear) {
    vec2 clampSize = vec2(max(floor((t.lrs - t.uls) / 4.0), 0.0) + 1.0, max(floor((t.lrt - t.ult) / 4.0), 0.0) + 1.0);
    uint modeS = samplerMode(t.cms, t.masks), modeT = samplerMode(t.cmt, t.maskt);
    vec2 extent = vec2(modeS == 2u ? clampSize.x : float(t.masks), modeT == 2u ? clampSize.y : float(t.maskt));
    vec2 shift = (g.flags & 32u) != 0u ? vec2(0.5) / vec2(g.tcScaleX, g.tcScaleY) : vec2(0.0);
    vec2 uv = (st + shift) / extent;
    float bias = exp2(gRaster.mipLODBias);
    vec2 dx = dFdx(uv) * bias, dy = dFdy(uv) * bias;
    if ((g.flags & 16u) == 0u) {
        dx = vec2(0.0);
        dy = vec2(0.0);
    }
    return sampleWith(modeS * 3u + modeT, linear, g.textureIndex, uv, dx, dy);
}

// The texel of one tile at texture coordinate st (texels): point, the console's three-point
// filter, a true four-point bilinear filter (flags bit 4) or the 2 x 2 average.
vec4 sampleTile(RenderParams rp, uint tileIndex, vec2 uv) {
    RDPTile t = RDPTiles[tileIndex];
    GPUTile g = GPUTiles[tileIndex];
    uint filterMode = bitsOf(rp.omH, 12u, 2u);
    uint tlutMode = bitsOf(rp.omH, 14u, 2u);
    bool copyMode = bitsOf(rp.omH, 20u, 2u) == 2u;
    vec2 st = uv * vec2(t.shifts, t.shiftt) - vec2(t.uls, t.ult) / 4.0;
    if ((g.flags & 10u) == 2u) {
        return sampleReplacement(t, g, st, !copyMode && filterMode != 0u);
    }
    if (copyMode || filterMode == 0u) {
        return fetchTexel(t, g, ivec2(floor(st)), tlutMode);
    }
    vec2 base = floor(st);
    vec2 f = st - base;
    ivec2 b = ivec2(base);
    vec4 t00 = fetchTexel(t, g, b, tlutMode);
    vec4 t10 = fetchTexel(t, g, b + ivec2(1, 0), tlutMode);
    vec4 t01 = fetchTexel(t, g, b + ivec2(0, 1), tlutMode);
    vec4 t11 = fetchTexel(t, g, b + ivec2(1, 1), tlutMode);
    if (filterMode == 3u) {
        return (t00 + t10 + t01 + t11) * 0.25;
    }
    if ((rp.flags & 16u) != 0u) {
        return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
    }
    if (f.x + f.y < 1.0) {
        return t00 + f.x * (t10 - t00) + f.y * (t01 - t00);
    }
    return t11 + (1.0 - f.x) * (t01 - t11) + (1.0 - f.y) * (t10 - t11);
}

// ---- Colour combiner ----

struct CombinerInputs {
    vec4 combined;
    vec4 texel0;
    vec4 texel1;
    vec4 prim;
    vec4 shade;
    vec4 env;
    vec3 keyCenter;
    vec3 keyScale;
    float lodFraction;
    float primLodFraction;
    float noise;
    float k4;
    float k5;
};

vec3 colorA(uint code, CombinerInputs c) {
    switch (code) {
    case 0u: return c.combined.rgb;
    case 1u: return c.texel0.rgb;
    case 2u: return c.texel1.rgb;
    case 3u: return c.prim.rgb;
    case 4u: return c.shade.rgb;
    case 5u: return c.env.rgb;
    case 6u: return vec3(1.0);
    case 7u: return vec3(c.noise);
    default: return vec3(0.0);
    }
}

vec3 colorB(uint code, CombinerInputs c) {
    switch (code) {
    case 0u: return c.combined.rgb;
    case 1u: return c.texel0.rgb;
    case 2u: return c.texel1.rgb;
    case 3u: return c.prim.rgb;
    case 4u: return c.shade.rgb;
    case 5u: return c.env.rgb;
    case 6u: return c.keyCenter;
    case 7u: return vec3(c.k4);
    default: return vec3(0.0);
    }
}

vec3 colorC(uint code, CombinerInputs c) {
    switch (code) {
    case 0u: return c.combined.rgb;
    case 1u: return c.texel0.rgb;
    case 2u: return c.texel1.rgb;
    case 3u: return c.prim.rgb;
    case 4u: return c.shade.rgb;
    case 5u: return c.env.rgb;
    case 6u: return c.keyScale;
    case 7u: return vec3(c.combined.a);
    case 8u: return vec3(c.texel0.a);
    case 9u: return vec3(c.texel1.a);
    case 10u: return vec3(c.prim.a);
    case 11u: return vec3(c.shade.a);
    case 12u: return vec3(c.env.a);
    case 13u: return vec3(c.lodFraction);
    case 14u: return vec3(c.primLodFraction);
    case 15u: return vec3(c.k5);
    default: return vec3(0.0);
    }
}

vec3 colorD(uint code, CombinerInputs c) {
    switch (code) {
    case 0u: return c.combined.rgb;
    case 1u: return c.texel0.rgb;
    case 2u: return c.texel1.rgb;
    case 3u: return c.prim.rgb;
    case 4u: return c.shade.rgb;
    case 5u: return c.env.rgb;
    case 6u: return vec3(1.0);
    default: return vec3(0.0);
    }
}

// Sub-A, sub-B and add inputs of the alpha combiner share one table.
float alphaABD(uint code, CombinerInputs c) {
    switch (code) {
    case 0u: return c.combined.a;
    case 1u: return c.texel0.a;
    case 2u: return c.texel1.a;
    case 3u: return c.prim.a;
    case 4u: return c.shade.a;
    case 5u: return c.env.a;
    case 6u: return 1.0;
    default: return 0.0;
    }
}

float alphaC(uint code, CombinerInputs c) {
    switch (code) {
    case 0u: return c.lodFraction;
    case 1u: return c.texel0.a;
    case 2u: return c.texel1.a;
    case 3u: return c.prim.a;
    case 4u: return c.shade.a;
    case 5u: return c.env.a;
    case 6u: return c.primLodFraction;
    default: return 0.0;
    }
}

// One cycle of (A - B) x C + D for colour and alpha. The first word holds sub-A and multiply of
// both cycles' colour and of the first cycle's alpha, the second the rest.
vec4 combineCycle(RenderParams rp, uint cycle, CombinerInputs c) {
    uint w0 = rp.ccL, w1 = rp.ccH;
    uint a = cycle == 0u ? bitsOf(w0, 20u, 4u) : bitsOf(w0, 5u, 4u);
    uint C = cycle == 0u ? bitsOf(w0, 15u, 5u) : bitsOf(w0, 0u, 5u);
    uint b = cycle == 0u ? bitsOf(w1, 28u, 4u) : bitsOf(w1, 24u, 4u);
    uint d = cycle == 0u ? bitsOf(w1, 15u, 3u) : bitsOf(w1, 6u, 3u);
    uint aa = cycle == 0u ? bitsOf(w0, 12u, 3u) : bitsOf(w1, 21u, 3u);
    uint ac = cycle == 0u ? bitsOf(w0, 9u, 3u) : bitsOf(w1, 18u, 3u);
    uint ab = cycle == 0u ? bitsOf(w1, 12u, 3u) : bitsOf(w1, 3u, 3u);
    uint ad = cycle == 0u ? bitsOf(w1, 9u, 3u) : bitsOf(w1, 0u, 3u);
    vec3 rgb = (colorA(a, c) - colorB(b, c)) * colorC(C, c) + colorD(d, c);
    float alpha = (alphaABD(aa, c) - alphaABD(ab, c)) * alphaC(ac, c) + alphaABD(ad, c);
    return steps8(vec4(rgb, alpha));
}

// ---- Blender ----

// A colour that may include the memory colour: k + m x memory.
struct MemoryColor {
    vec3 k;
    float m;
};

MemoryColor blenderColor(uint code, MemoryColor input0, RDPParams params) {
    switch (code) {
    case 0u: return input0;
    case 1u: return MemoryColor(vec3(0.0), 1.0);
    case 2u: return MemoryColor(params.blendColor.rgb, 0.0);
    default: return MemoryColor(params.fogColor.rgb, 0.0);
    }
}

float blenderFirstFactor(uint code, float inputAlpha, float shadeAlpha, RDPParams params) {
    switch (code) {
    case 0u: return inputAlpha;
    case 1u: return params.fogColor.a;
    case 2u: return shadeAlpha;
    default: return 0.0;
    }
}

// The memory alpha reads as full coverage: the target keeps no coverage of its own.
float blenderSecondFactor(uint code, float a) {
    switch (code) {
    case 0u: return 1.0 - a;
    case 1u: return 1.0;
    case 2u: return 1.0;
    default: return 0.0;
    }
}

// (P x A + M x B) / (A + B) of one blender cycle; without force blend the last cycle of a fully
// covered pixel passes P through.
MemoryColor blendCycle(RenderParams rp, uint cycle, bool last, MemoryColor input0, float inputAlpha,
                       float shadeAlpha, RDPParams params) {
    uint p = cycle == 0u ? bitsOf(rp.omL, 30u, 2u) : bitsOf(rp.omL, 28u, 2u);
    uint a = cycle == 0u ? bitsOf(rp.omL, 26u, 2u) : bitsOf(rp.omL, 24u, 2u);
    uint m = cycle == 0u ? bitsOf(rp.omL, 22u, 2u) : bitsOf(rp.omL, 20u, 2u);
    uint b = cycle == 0u ? bitsOf(rp.omL, 18u, 2u) : bitsOf(rp.omL, 16u, 2u);
    MemoryColor P = blenderColor(p, input0, params);
    bool forceBlend = (rp.omL & (1u << 14)) != 0u;
    if (last && !forceBlend) {
        return P;
    }
    MemoryColor M = blenderColor(m, input0, params);
    float fa = blenderFirstFactor(a, inputAlpha, shadeAlpha, params);
    float fb = blenderSecondFactor(b, fa);
    float sum = fa + fb;
    if (sum <= 0.0) {
        return MemoryColor(vec3(0.0), 0.0);
    }
    return MemoryColor((P.k * fa + M.k * fb) / sum, (P.m * fa + M.m * fb) / sum);
}

// ---- Dithering ----

const uint kMagicSquare[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);
const uint kBayerMatrix[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);

// The value (0 to 7, in 8-bit steps) the draw's RGB dither mode adds at a console pixel: the
// magic square, the Bayer matrix, noise, or nothing.
uint rgbDither(RenderParams rp, vec2 fragCoord) {
    uvec2 p = uvec2(fragCoord / max(gFb.resolutionScale, vec2(1.0)));
    uint i = (p.y & 3u) * 4u + (p.x & 3u);
    switch (bitsOf(rp.omH, 6u, 2u)) {
    case 0u: return kMagicSquare[i];
    case 1u: return kBayerMatrix[i];
    case 2u: return uint(pixelNoise(fragCoord, 2u) * 8.0);
    default: return 0u;
    }
}

// ---- The pixel ----

// Level of detail: texels per console pixel (or per target pixel with LOD scaling).
float textureLod(RenderParams rp, vec2 uv) {
    vec2 scale = (rp.flags & (1u << 28)) != 0u ? vec2(1.0) : gFb.resolutionScale;
    vec2 dx = dFdx(uv) * scale.x;
    vec2 dy = dFdy(uv) * scale.y;
    return max(max(abs(dx.x), abs(dx.y)), max(abs(dy.x), abs(dy.y)));
}

bool RasterPS(RenderParams rp, vec4 fragCoord, vec2 uv, vec4 smoothColor, vec4 flatColor, out vec4 resultColor,
              out vec4 resultAlpha) {
    RenderIndices ri = instanceRenderIndices[gRaster.renderIndex];
    RDPParams params = instanceRDPParams[ri.instanceIndex];
    uint cycleType = bitsOf(rp.omH, 20u, 2u);
    bool copyMode = cycleType == 2u;
    bool twoCycle = cycleType == 1u;
    uint alphaCompare = bitsOf(rp.omL, 0u, 2u);

    uint tile0 = ri.rdpTileIndex;
    uint tile1 = ri.rdpTileIndex + min(1u, max(ri.rdpTileCount, 1u) - 1u);
    float lodFraction = 0.0;
    float lod = textureLod(rp, uv);
    bool textureLOD = (rp.omH & (1u << 16)) != 0u && !copyMode;
    if (textureLOD && ri.rdpTileCount > 1u) {
        float clampedLod = max(lod, params.primLOD.y);
        uint level = clampedLod >= 1.0 ? uint(floor(log2(clampedLod))) : 0u;
        uint maxLevel = ri.rdpTileCount - 1u;
        if (level >= maxLevel) {
            level = maxLevel;
            lodFraction = 1.0;
        } else {
            lodFraction = clampedLod >= 1.0 ? clampedLod / exp2(float(level)) - 1.0 : 0.0;
        }
        tile0 = ri.rdpTileIndex + level;
        tile1 = ri.rdpTileIndex + min(level + 1u, maxLevel);
    } else if (textureLOD) {
        lodFraction = clamp(lod - 1.0, 0.0, 1.0);
    }

    // A texture rectangle gives every pixel the coordinate of its own integer position: the
    // rectangle's corners sit half a pixel right and down, so that is the value interpolated at
    // the pixel's centre. It lies on the console's grid of 1/1024 texel (finer by the target's
    // scale) and is put back on it before copy mode or point sampling takes its integer part;
    // otherwise a rounding error of the interpolation moves a pixel onto its neighbour's texel,
    // and the rectangle's two triangles disagree. The level of detail above keeps the raw value.
    // Above the console's resolution a pixel's coordinate is taken at its top-left corner, which
    // lies in the console pixel the target pixel belongs to. A rectangle read backwards (a
    // negative step, as a picture flipped on the screen) reaches the texel of the next console
    // pixel before that corner leaves its own, so the picture would show almost a pixel up or
    // left; its coordinate is taken at the far corner instead (one console pixel's step less one
    // target pixel's), the mirror of the forward rule, which keeps each console pixel's texel.
    if ((rp.flags & 1u) != 0u) {
        vec2 targetPerConsole = max(gFb.resolutionScale, vec2(1.0));
        uv -= min(dFdx(uv), vec2(0.0)) * (targetPerConsole.x - 1.0) + min(dFdy(uv), vec2(0.0)) * (targetPerConsole.y - 1.0);
    }
    if ((rp.flags & 1u) != 0u && (copyMode || bitsOf(rp.omH, 12u, 2u) == 0u)) {
        vec2 grid = 1024.0 * max(gFb.resolutionScale, vec2(1.0));
        uv = round(uv * grid) / grid;
    }

    bool usesTexel0 = (rp.flags & (1u << 17)) != 0u || copyMode;
    bool usesTexel1 = (rp.flags & (1u << 18)) != 0u;
    vec4 texel0 = (usesTexel0 && ri.rdpTileCount > 0u) ? sampleTile(rp, tile0, uv) : vec4(0.0);
    vec4 texel1 = (usesTexel1 && ri.rdpTileCount > 0u) ? sampleTile(rp, tile1, uv) : vec4(0.0);

    float cvg = 1.0;
#ifdef RASTER_MULTISAMPLED
    cvg = float(bitCount(gl_SampleMaskIn[0])) / float(textureSamples(gBackgroundDepth));
#endif

    if (copyMode) {
        // Copy mode writes the texel as it is; its alpha compare drops texels with zero alpha.
        if (alphaCompare != 0u && texel0.a == 0.0) {
            return false;
        }
        resultColor = vec4(texel0.rgb, texel0.a);
        resultAlpha = vec4(1.0);
        return true;
    }

    vec4 shade = (rp.flags & 8u) != 0u ? smoothColor : flatColor;
    shade = steps8(shade);
    CombinerInputs c;
    c.combined = vec4(0.0);
    c.texel0 = texel0;
    c.texel1 = texel1;
    c.prim = params.primColor;
    c.shade = shade;
    c.env = params.envColor;
    c.keyCenter = vec3(params.keyCenter[0], params.keyCenter[1], params.keyCenter[2]);
    c.keyScale = vec3(params.keyScale[0], params.keyScale[1], params.keyScale[2]);
    c.lodFraction = steps8(lodFraction);
    c.primLodFraction = params.primLOD.x;
    c.noise = pixelNoise(fragCoord.xy, 0u);
    c.k4 = float(params.convertK[4]) / 255.0;
    c.k5 = float(params.convertK[5]) / 255.0;
    // One-cycle mode runs the second cycle's combiner settings.
    vec4 combined = combineCycle(rp, twoCycle ? 0u : 1u, c);
    if (twoCycle) {
        c.combined = combined;
        // The second cycle sees the texel units swapped, as the console's pipeline does.
        c.texel0 = texel1;
        c.texel1 = texel0;
        combined = combineCycle(rp, 1u, c);
    }

    // Coverage and alpha: CVG_X_ALPHA multiplies the coverage by alpha, ALPHA_CVG_SEL gives the
    // blender the coverage in place of the combined alpha.
    bool cvgTimesAlpha = (rp.omL & (1u << 12)) != 0u;
    bool alphaCvgSelect = (rp.omL & (1u << 13)) != 0u;
    if (cvgTimesAlpha) {
        cvg *= combined.a;
    }
    float blenderAlpha = alphaCvgSelect ? cvg : combined.a;

    if (alphaCompare == 1u && blenderAlpha < params.blendColor.a) {
        return false;
    }
    if (alphaCompare == 3u) {
        uint alphaDither = bitsOf(rp.omH, 4u, 2u);
        float threshold = alphaDither == 3u ? 0.0 : pixelNoise(fragCoord.xy, 1u);
        if (blenderAlpha < threshold) {
            return false;
        }
    }

    // Decal depth keeps the pixels that lie on the surface already drawn.
    if (bitsOf(rp.omL, 10u, 2u) == 3u && (rp.omL & (1u << 4)) != 0u) {
#ifdef RASTER_MULTISAMPLED
        float stored = texelFetch(gBackgroundDepth, ivec2(fragCoord.xy), 0).r;
#else
        float stored = texelFetch(gBackgroundDepth, ivec2(fragCoord.xy), 0).r;
#endif
        float tolerance = max(fwidth(fragCoord.z), 1.0 / 65536.0) * (1.0 + gRaster.zFightToleranceScale);
        if (abs(fragCoord.z - stored) > tolerance) {
            return false;
        }
    }

    MemoryColor blended = MemoryColor(combined.rgb, 0.0);
    if (twoCycle) {
        blended = blendCycle(rp, 0u, false, blended, blenderAlpha, shade.a, params);
        blended.k = steps8(blended.k);
        blended = blendCycle(rp, 1u, true, blended, blenderAlpha, shade.a, params);
    } else {
        blended = blendCycle(rp, 0u, true, blended, blenderAlpha, shade.a, params);
    }
    // The pixel's own term goes out premultiplied; the pipeline adds memory x (1 - keep).
    float keep = clamp(1.0 - blended.m, 0.0, 1.0);
    vec3 rgb = blended.k;
    // Drawn for console RAM, a 16-bit image gets the dither where the blender writes, as the
    // console adds it to the blended colour before cutting it to 5 bits: fills, copies and
    // pixels no draw reaches stay as they were.
    if (gFb.ditherIntoColor != 0u) {
        rgb += vec3(float(rgbDither(rp, fragCoord.xy)) / 255.0);
    }

    // The written alpha is the coverage as the coverage destination mode leaves it: wrap adds
    // the new coverage and save adds nothing (the pipeline adds destination alpha for both).
    uint cvgDest = bitsOf(rp.omL, 8u, 2u);
    float writtenAlpha = cvgDest == 2u ? 1.0 : (cvgDest == 3u ? 0.0 : cvg);
    resultColor = vec4(steps8(rgb), steps8(writtenAlpha));
    resultAlpha = vec4(keep);
    return true;
}

void main() {
#ifdef RASTER_SMOOTH_ONLY
    vec4 flatColor = vSmoothColor;
#else
    vec4 flatColor = vFlatColor;
#endif
    vec4 resultColor;
    vec4 resultAlpha;
    RenderParams rp = getRenderParams();
    // Depth from the primitive depth register when the depth source says so.
    RDPParams params = instanceRDPParams[instanceRenderIndices[gRaster.renderIndex].instanceIndex];
    gl_FragDepth = (rp.omL & 4u) != 0u ? clamp(params.primDepth.x, 0.0, 1.0) : gl_FragCoord.z;
    if (!RasterPS(rp, gl_FragCoord, vUV, vSmoothColor, flatColor, resultColor, resultAlpha)) {
        discard;
    }
    if (gFrame.viewUbershaders != 0u && RASTER_IS_UBER) {
        resultColor.rgb = mix(resultColor.rgb, vec3(1.0, 0.0, 1.0), 0.5);
    }
    pixelColor = resultColor;
    pixelAlpha = resultAlpha;
}
