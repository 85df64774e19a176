/*
 * GPU tests for the raster shaders, checked against a CPU reference written in this file.
 * Addressing, sampleReference, combineReference and blendReference model texture addressing,
 * filtering, the colour combiner and the blender, and referencePixel chains them to predict one
 * pixel of one draw. RasterShaderTest::buildTable adds every rasterCases entry to a RasterFrame
 * and returns the expected picture, so a test builds the table first, renders through the uber
 * pipelines, and only then calls compileSpecialised before rendering through the specialised ones.
 * TableInRAMTest sends the same cases through the emulated console into a 16-bit image in RAM, and
 * CountingCacheTest checks when the shader cache compiles, keeps or drops a description.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "../display_list_fixture.h"
#include "gpu_test_support.h"
#include "raster_frame.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/shaders/raster_shader.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {
namespace {

using testing::CombinerCycle;
using testing::GpuTest;
using testing::RasterDraw;
using testing::RasterFrame;

// ---- Combiner input codes and other-mode bits as the display processor documents them ----
enum ColorInput : uint32_t { kCombined = 0, kTexel0 = 1, kTexel1 = 2, kPrim = 3, kShade = 4, kEnv = 5 };
// In the reference, code 6 reads as 1.0 only in the RGB sub-A and add slots and in the alpha A, B
// and D slots; in the RGB sub-B slot it gives 0.
constexpr uint32_t kOne = 6;                 // sub-A and add
// Each slot has its own zero code: in rgb() an A or B code of 8, a C code of 16 and a D code of 7
// all fall through to 0.0.
constexpr uint32_t kColorZeroA = 8, kColorZeroB = 8, kColorZeroC = 16, kColorZeroD = 7;
// Multiply-slot codes 7 to 12 read the alpha of source code - 7, so kPrimAlpha (10) reads
// sources[3], the primitive colour's alpha; in any other slot these codes give 0.
constexpr uint32_t kCombinedAlpha = 7, kTexel0Alpha = 8, kPrimAlpha = 10, kShadeAlpha = 11, kEnvAlpha = 12;
// Only the RGB multiply slot reads these: 13 returns the texture LOD fraction and 14 the draw's
// primLod.
constexpr uint32_t kLodFraction = 13, kPrimLodFraction = 14;
// Alpha codes shift meaning by slot: in the multiply slot 0 is the LOD fraction and 6 the
// primitive LOD fraction, while in the A, B and D slots 0 is combined alpha and 6 is one; 7 is
// zero in every alpha slot.
constexpr uint32_t kAlphaZero = 7, kAlphaLodFraction = 0, kAlphaPrimLodFraction = 6;

// The cycle type sits in bits 20-21 of omH, which referencePixel reads as 0 one cycle, 1 two
// cycles, 2 copy; sampleReference also checks for 2 to skip filtering.
constexpr uint32_t kOneCycle = 0u << 20, kTwoCycle = 1u << 20, kCopy = 2u << 20, kFill = 3u << 20;
// Every drawn case in the table and addressing tests sets these bits, so no dither noise is added
// and the reference can be matched byte for byte.
constexpr uint32_t kDitherOff = 0xF0;             // RGB and alpha dither both disabled
// The filter field is bits 12-13 of omH: sampleReference treats 0 as point sampling, 3 as the
// average of four texels and any other value as bilinear, three-point unless flags bit 4 asks for
// four-point.
constexpr uint32_t kFilterBilinear = 2u << 12, kFilterAverage = 3u << 12;
// The alpha compare field is the low two bits of omL: with this value referencePixel drops a pixel
// whose combined alpha is below the blend colour's alpha, and in copy mode any nonzero value drops
// texels whose alpha is 0.
constexpr uint32_t kAlphaCompareThreshold = 1;
// The reference computes a LOD fraction only when this bit is set and tile 1 has a texture;
// otherwise the fraction stays 0.
constexpr uint32_t kTextureLod = 1u << 16;
constexpr uint32_t kZCompare = 1u << 4, kZUpdate = 1u << 5, kZModeDecal = 3u << 10;
// Table cases that go through the combiner and blender set this as "opaque"; the two copy-mode
// cases leave it out.
constexpr uint32_t kCvgFull = 2u << 8;
// Without this bit the last blender cycle passes its P input through unblended (see
// blendReference).
constexpr uint32_t kForceBlend = 1u << 14;
// Blender inputs: P and M 0 input, 1 memory, 2 blend colour, 3 fog colour; A 0 input alpha,
// 1 fog alpha, 2 shade alpha, 3 zero; B 0 one minus A, 1 memory alpha, 2 one, 3 zero.
constexpr uint32_t blender(uint32_t cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Each blender cycle has four 2-bit fields: cycle 0 at bits 30, 26, 22 and 18, the other cycle
    // at 28, 24, 20 and 16. blender(0, 0, 0, 1, 0) is 1 << 22, meaning P input, A input alpha, M
    // memory and B one minus A.
    return cycle == 0 ? (p << 30) | (a << 26) | (m << 22) | (b << 18) : (p << 28) | (a << 24) | (m << 20) | (b << 16);
}
// The base flags of every table case; elsewhere bit 4 (16) picks four-point bilinear in
// sampleReference and kUsesTexel0 and kUsesTexel1 mark tile use.
constexpr uint32_t kFlagsSmoothNoClip = (1u << 1) | (1u << 3);
constexpr uint32_t kUsesTexel0 = 1u << 17, kUsesTexel1 = 1u << 18;

// Takes the RGB (A - B) x C + D codes and then the alpha A, B, C and D codes of one cycle;
// testing::combinerWords packs two such cycles into ccL and ccH.
CombinerCycle colorOf(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab, uint32_t ac,
                      uint32_t ad) {
    return CombinerCycle{a, b, c, d, aa, ab, ac, ad};
}

// ---- The CPU reference: the documented formulas in floats, in 8-bit steps per stage ----

using Color = std::array<float, 4>;

float steps8(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; }
Color steps8(Color c) { return {steps8(c[0]), steps8(c[1]), steps8(c[2]), steps8(c[3])}; }
Color fromBytes(const uint8_t* b) { return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f}; }
Color fromArray(const float* f) { return {f[0], f[1], f[2], f[3]}; }

// How a tile turns one integer texel coordinate into a texel of its image, per axis: clamped
// to the tile's last texel when clamping is on or there is no mask, then, with a mask of 2^n
// texels, mirrored when bit n of the coordinate is set (the low n bits inverted) if mirroring is
// on, and wrapped to the low n bits.
struct Addressing {
    // A mask code of 3 wraps at 8 texels; 0 turns masking off, and then operator() always clamps.
    uint32_t mask = 3;  // mask code: 2^mask texels, 0 for none
    bool clamp = false, mirror = false;
    int32_t last = 7;   // the tile's last texel (its size less one)

    // Worked with mask 3 and mirroring on: 9 has bit 3 set, ~9 is -10, and -10 & 7 is 6, so texels
    // 8, 9, ... read 7, 6, ...; without mirroring 9 wraps to 1, and with no mask 9 clamps to last.
    int32_t operator()(int32_t i) const {
        // Clamping comes before the mask, so a clamped coordinate of 12 becomes 7 and then stays 7
        // through a mask of 8.
        if (clamp || mask == 0) i = std::clamp(i, 0, last);
        if (mask != 0) {
            // ~i equals -i - 1, and after the mask that is the low n bits inverted, which works
            // for negative coordinates too.
            if (mirror && ((i >> mask) & 1) != 0) i = ~i;
            i &= (1 << mask) - 1;
        }
        return i;
    }
};

// An 8 x 8 RGBA8 image stored row by row; texel() runs each coordinate through its axis's
// Addressing before the byte read, so any integer coordinate is valid.
struct TestTexture {
    uint32_t width = 8, height = 8;
    std::vector<uint8_t> rgba;
    Addressing s, t; // wrapped at the 8 x 8 mask unless a test says otherwise
    // The addressed coordinates must fall inside width and height; the default 8-texel mask and a
    // last texel of 7 keep them there.
    Color texel(int32_t x, int32_t y) const {
        x = s(x);
        y = t(y);
        return fromBytes(&rgba[(size_t(y) * width + size_t(x)) * 4]);
    }
};

// Texel steps of 32, 28, -8 and 24: the filters' quarter weights land on whole 8-bit steps.
TestTexture gradientTexture() {
    // Texel (x, y) is (32x + 7, 28y + 11, 200 - 8(x + y), 60 + 24x), so texel (3, 5) is (103, 151,
    // 136, 132); every channel stays within a byte for x and y up to 7.
    TestTexture t;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            t.rgba.insert(t.rgba.end(), {uint8_t(x * 32 + 7), uint8_t(y * 28 + 11), uint8_t(200 - (x + y) * 8),
                                         uint8_t(60 + x * 24)});
        }
    }
    return t;
}

// Alpha 0 in the left half, 255 in the right.
TestTexture cutoutTexture() {
    // Red rises 20 a row, green falls 8 a column and blue is fixed, so a pass or a drop can be
    // seen per texel.
    TestTexture t;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            t.rgba.insert(t.rgba.end(), {uint8_t(40 + y * 20), uint8_t(220 - x * 8), uint8_t(90), uint8_t(x < 4 ? 0 : 255)});
        }
    }
    return t;
}

// The texel at texture coordinate (s, t) with the filter of the other modes.
Color sampleReference(const TestTexture& tex, float s, float t, uint32_t omH, uint32_t flags) {
    // Reads the same omH filter field as the renderer, so the reference switches filters exactly
    // as the draw's other modes say.
    const uint32_t filter = (omH >> 12) & 3;
    // Copy mode samples a single texel whatever the filter field holds.
    const bool copy = ((omH >> 20) & 3) == 2;
    // floor, not truncation, so a coordinate just below zero goes to texel -1 and the addressing
    // decides what that reads.
    const int32_t bs = int32_t(std::floor(s)), bt = int32_t(std::floor(t));
    // Point sampling takes the texel whose square holds (s, t), with no weights.
    if (copy || filter == 0) {
        return tex.texel(bs, bt);
    }
    // The fractions choose the weights; with the quarter-pixel sample point and one texel per
    // pixel both are 0.25.
    const float fs = s - float(bs), ft = t - float(bt);
    const Color t00 = tex.texel(bs, bt), t10 = tex.texel(bs + 1, bt), t01 = tex.texel(bs, bt + 1),
                t11 = tex.texel(bs + 1, bt + 1);
    Color out{};
    for (int k = 0; k < 4; k++) {
        // The average filter weighs all four texels equally whatever the fractions: red at (0, 0)
        // of the gradient is (7 + 39 + 7 + 39) / 4 = 23.
        if (filter == 3) {
            out[k] = (t00[k] + t10[k] + t01[k] + t11[k]) * 0.25f;
        } else if ((flags & 16) != 0) {
            const float top = t00[k] + (t10[k] - t00[k]) * fs;
            const float bottom = t01[k] + (t11[k] - t01[k]) * fs;
            out[k] = top + (bottom - top) * ft;
        } else if (fs + ft < 1.0f) {
            out[k] = t00[k] + fs * (t10[k] - t00[k]) + ft * (t01[k] - t00[k]);
        } else {
            // The lower-right triangle is anchored at t11 and weighted by the distances back
            // toward t01 and t10.
            out[k] = t11[k] + (1.0f - fs) * (t01[k] - t11[k]) + (1.0f - ft) * (t10[k] - t11[k]);
        }
    }
    return out;
}

// What one combine reads: combined is the previous cycle's output and stays zero in the first
// cycle; texels of unused tiles stay zero.
struct ReferenceInputs {
    Color combined{}, texel0{}, texel1{}, prim{}, shade{}, env{};
    float primLod = 0.0f;
    float lodFraction = 0.0f;
};

// Reads one cycle's eight codes out of the two combiner words (cycle 0 reads the first cycle's
// fields, any other value the second's), evaluates (A - B) x C + D for RGB and alpha, and snaps
// the result to 8-bit steps.
Color combineReference(uint32_t ccL, uint32_t ccH, uint32_t cycle, const ReferenceInputs& in) {
    // Extracts a field of count bits at shift, e.g. bits(ccL, 20, 4) is (ccL >> 20) & 15.
    auto bits = [](uint32_t w, uint32_t shift, uint32_t count) { return (w >> shift) & ((1u << count) - 1u); };
    const uint32_t a = cycle == 0 ? bits(ccL, 20, 4) : bits(ccL, 5, 4);
    const uint32_t c = cycle == 0 ? bits(ccL, 15, 5) : bits(ccL, 0, 5);
    const uint32_t b = cycle == 0 ? bits(ccH, 28, 4) : bits(ccH, 24, 4);
    const uint32_t d = cycle == 0 ? bits(ccH, 15, 3) : bits(ccH, 6, 3);
    const uint32_t aa = cycle == 0 ? bits(ccL, 12, 3) : bits(ccH, 21, 3);
    const uint32_t ac = cycle == 0 ? bits(ccL, 9, 3) : bits(ccH, 18, 3);
    const uint32_t ab = cycle == 0 ? bits(ccH, 12, 3) : bits(ccH, 3, 3);
    const uint32_t ad = cycle == 0 ? bits(ccH, 9, 3) : bits(ccH, 0, 3);
    // Ordered so that codes 0 to 5 index it directly and codes 7 to 12 index it after subtracting
    // 7.
    const Color* sources[6] = {&in.combined, &in.texel0, &in.texel1, &in.prim, &in.shade, &in.env};
    auto rgb = [&](uint32_t code, int k, bool isA, bool isC, bool isD) -> float {
        // Codes below 6 are the source's own channel in every RGB slot, A through D.
        if (code < 6) return (*sources[code])[k];
        if (isC) {
            if (code >= 7 && code <= 12) return (*sources[code - 7])[3];
            if (code == kPrimLodFraction) return in.primLod;
            if (code == kLodFraction) return in.lodFraction;
            return 0.0f; // K5 and 0
        }
        // Only sub-A and add take code 6 as one; in sub-B it falls through to zero.
        if ((isA || isD) && code == kOne) return 1.0f;
        return 0.0f;
    };
    // In the alpha multiply slot code 0 is the LOD fraction rather than combined alpha, and code 6
    // is the primitive LOD fraction rather than one.
    auto alpha = [&](uint32_t code, bool isC) -> float {
        if (isC) {
            if (code == kAlphaLodFraction) return in.lodFraction;
            if (code >= 1 && code <= 5) return (*sources[code])[3];
            if (code == kAlphaPrimLodFraction) return in.primLod;
            return 0.0f;
        }
        // Outside the multiply slot, codes 0 to 5 are source alphas, 6 is one and anything else is
        // zero.
        if (code < 6) return (*sources[code])[3];
        return code == kOne ? 1.0f : 0.0f;
    };
    Color out{};
    for (int k = 0; k < 3; k++) {
        out[k] = (rgb(a, k, true, false, false) - rgb(b, k, false, false, false)) * rgb(c, k, false, true, false) +
                 rgb(d, k, false, false, true);
    }
    out[3] = (alpha(aa, false) - alpha(ab, false)) * alpha(ac, true) + alpha(ad, false);
    // steps8 clamps, so a negative (A - B) x C + D gives 0. With
    // PrimitiveMinusEnvironmentByPrimLodFraction, red is (200 - 16) x 51/255 + 16 = 52.8 and snaps
    // to 53/255, and green is (60 - 144) x 0.2 + 144 = 127.2, which snaps to 127/255.
    return steps8(out);
}

// Colour with memory: k + m x memory (the blender is linear in the memory colour).
struct MemoryTerm {
    std::array<float, 3> k{};
    float m = 0.0f;
};

// One blender cycle: cycle picks the field positions, in is the colour entering this cycle, and
// last marks the cycle whose output is written, where force blend decides whether blending happens
// at all.
MemoryTerm blendReference(uint32_t omL, uint32_t cycle, bool last, MemoryTerm in, float inAlpha, float shadeAlpha,
                          const RasterDraw& draw) {
    auto field = [&](uint32_t shift) { return (omL >> shift) & 3u; };
    const uint32_t p = field(cycle == 0 ? 30 : 28), a = field(cycle == 0 ? 26 : 24);
    const uint32_t m = field(cycle == 0 ? 22 : 20), b = field(cycle == 0 ? 18 : 16);
    auto color = [&](uint32_t code) {
        switch (code) {
        // Code 0 passes the incoming term on, memory part included, which lets a second cycle
        // blend the result of the first.
        case 0: return in;
        // Memory is exactly the pure memory term: k zero, m one.
        case 1: return MemoryTerm{{0, 0, 0}, 1.0f};
        case 2: return MemoryTerm{{draw.blend[0], draw.blend[1], draw.blend[2]}, 0.0f};
        // Code 3 and any other value read the fog colour.
        default: return MemoryTerm{{draw.fog[0], draw.fog[1], draw.fog[2]}, 0.0f};
        }
    };
    const MemoryTerm P = color(p);
    // Without force blend the last cycle outputs P alone, so MemoryPassedThroughWithoutForceBlend,
    // whose P is memory, leaves the memory colour.
    if (last && (omL & kForceBlend) == 0) {
        return P;
    }
    const MemoryTerm M = color(m);
    // The A factor: 0 input alpha, 1 fog alpha, 2 shade alpha, 3 zero.
    const float fa = a == 0 ? inAlpha : a == 1 ? draw.fog[3] : a == 2 ? shadeAlpha : 0.0f;
    // The B factor: 0 is one minus A, 3 is zero, and codes 1 and 2 both count as one here.
    const float fb = b == 0 ? 1.0f - fa : b == 3 ? 0.0f : 1.0f;
    // The weighted sum is divided by fa + fb. For BlendColourByFogAlpha, fa = 64/255 and fb =
    // 191/255, and red is (10 x 64 + 200 x 191) / 255 / 255 = 152.3/255, which referencePixel
    // snaps to 152.
    const float sum = fa + fb;
    MemoryTerm out;
    // When both factors are zero the result is the default term, black with no memory part, rather
    // than a division by zero.
    if (sum <= 0.0f) {
        return out;
    }
    for (int k = 0; k < 3; k++) {
        out.k[k] = (P.k[k] * fa + M.k[k] * fb) / sum;
    }
    // The memory weight is blended the same way as the colour, so memory taken twice or not at all
    // comes out right.
    out.m = (P.m * fa + M.m * fb) / sum;
    return out;
}

// The pixel a draw leaves at (i, j) inside its rectangle over `memory`; false when it is dropped.
bool referencePixel(const RasterDraw& draw, const TestTexture* textures, int32_t i, int32_t j, const Color& memory,
                    Color& out) {
    // Samples each pixel a quarter pixel in from its corner, scaled by texels per pixel: with a
    // scale of 1.25, pixel 3 samples at 4.0625.
    const uint32_t cycleType = (draw.omH >> 20) & 3;
    const float s = (float(i) + 0.25f) * draw.texcoordScale;
    const float t = (float(j) + 0.25f) * draw.texcoordScale;
    ReferenceInputs in;
    // Tiles with no slot keep zero texels, so a combiner code that reads them gets black.
    if (draw.tiles[0].slot >= 0) in.texel0 = sampleReference(textures[draw.tiles[0].slot], s, t, draw.omH, draw.flags);
    if (draw.tiles[1].slot >= 0) in.texel1 = sampleReference(textures[draw.tiles[1].slot], s, t, draw.omH, draw.flags);
    // Copy mode bypasses combiner and blender: any nonzero alpha compare bits drop texels of alpha
    // 0, and the texel's own alpha is written, whereas the other paths write alpha 1.
    if (cycleType == 2) {
        if ((draw.omL & 3) != 0 && in.texel0[3] == 0.0f) return false;
        out = in.texel0;
        return true;
    }
    in.prim = fromArray(draw.prim);
    in.env = fromArray(draw.env);
    // Only shade is snapped to 8-bit steps here; prim and env go in as given, which the table's
    // n/255 values keep exact.
    in.shade = steps8(fromArray(draw.shade));
    in.primLod = draw.primLod;
    // Texture LOD over two tiles: the level of detail is the texels per pixel; its fraction is
    // how far it lies between the tile's level and the next (2^level apart).
    if ((draw.omH & kTextureLod) != 0 && draw.tiles[1].slot >= 0) {
        // With a scale of 1.25, log2 gives level 0 and the fraction is 1.25 - 1 = 0.25, which
        // snaps to 64/255; at 2.5 the level is 1 and the fraction is 2.5/2 - 1, again 0.25; below
        // 1 it is 0.
        const float lod = draw.texcoordScale;
        const float level = lod >= 1.0f ? std::floor(std::log2(lod)) : 0.0f;
        in.lodFraction = steps8(lod >= 1.0f ? lod / std::exp2(level) - 1.0f : 0.0f);
    }
    // One-cycle mode evaluates the second cycle's fields, which is why one-cycle cases repeat the
    // same cycle in c0 and c1; two-cycle mode starts with the first cycle.
    Color combined = combineReference(draw.ccL, draw.ccH, cycleType == 1 ? 0 : 1, in);
    if (cycleType == 1) {
        in.combined = combined;
        // The second cycle reads combined as the first cycle's result, with the tiles swapped, so
        // its texel 0 code reads tile 1; TwoCyclesTexel1InSecondCycle depends on this.
        std::swap(in.texel0, in.texel1);
        combined = combineReference(draw.ccL, draw.ccH, 1, in);
    }
    const float alpha = combined[3];
    // A dropped pixel returns false before blending; the caller then keeps whatever memory colour
    // it held.
    if ((draw.omL & 3) == kAlphaCompareThreshold && alpha < draw.blend[3]) return false;
    // The combiner output enters the blender as a term without any memory part.
    MemoryTerm blended{{combined[0], combined[1], combined[2]}, 0.0f};
    if (cycleType == 1) {
        // The first of two blender cycles is never the last, so it always blends, with or without
        // force blend, and its result is snapped to 8 bits before the second cycle.
        blended = blendReference(draw.omL, 0, false, blended, alpha, in.shade[3], draw);
        for (float& k : blended.k) k = steps8(k);
        blended = blendReference(draw.omL, 1, true, blended, alpha, in.shade[3], draw);
    } else {
        // A single cycle uses the blender's cycle-0 fields, whereas the combiner in one-cycle mode
        // used its second-cycle fields.
        blended = blendReference(draw.omL, 0, true, blended, alpha, in.shade[3], draw);
    }
    for (int k = 0; k < 3; k++) {
        // The memory part is resolved only here: out = k + m x memory, snapped to 8 bits.
        out[k] = steps8(blended.k[k] + blended.m * memory[k]);
    }
    out[3] = 1.0f;
    return true;
}

// ---- The table ----

constexpr float kMemoryValue[4] = {40 / 255.0f, 80 / 255.0f, 120 / 255.0f, 1.0f};
// Every table colour is a whole 8-bit step n/255, so the reference's inputs are exact bytes and
// rgba8 in TableInRAMTest turns them back into the same bytes.
constexpr float kPrimValue[4] = {200 / 255.0f, 60 / 255.0f, 30 / 255.0f, 77 / 255.0f};
constexpr float kEnvValue[4] = {16 / 255.0f, 144 / 255.0f, 250 / 255.0f, 201 / 255.0f};
constexpr float kShadeValue[4] = {90 / 255.0f, 170 / 255.0f, 45 / 255.0f, 99 / 255.0f};
constexpr float kFogValue[4] = {230 / 255.0f, 230 / 255.0f, 240 / 255.0f, 64 / 255.0f};
// Its alpha of 128/255 is the threshold alpha compare tests against in the reference.
constexpr float kBlendValue[4] = {10 / 255.0f, 250 / 255.0f, 128 / 255.0f, 128 / 255.0f};

// One table entry; its position in rasterCases fixes its 12 x 12 cell, and differences names a
// failing cell after it.
struct RasterCase {
    const char* name;
    // c0 is the first combiner cycle and c1 the second; one-cycle entries repeat a cycle because
    // the reference reads the second's fields in that mode.
    CombinerCycle c0, c1;
    uint32_t omL = 0, omH = 0, flags = kFlagsSmoothNoClip;
    // Indices into the fixture's textures, as loaded by buildTable; -1 leaves the tile empty.
    int32_t tex0 = -1, tex1 = -1; // 0 gradient, 1 cutout
    float shadeAlpha = kShadeValue[3];
    // Texels per pixel: the reference's sample step, its LOD and the texture rectangle's per-pixel
    // step all come from this.
    float texcoordScale = 1.0f;
};

// Outputs shade colour and shade alpha through the D slots, with every other slot zero.
const CombinerCycle kShadeOnly = colorOf(kColorZeroA, kColorZeroB, kColorZeroC, kShade, kAlphaZero, kAlphaZero, kAlphaZero, 4);
const CombinerCycle kPrimOnly = colorOf(kColorZeroA, kColorZeroB, kColorZeroC, kPrim, kAlphaZero, kAlphaZero, kAlphaZero, 3);
// Passes texel 0 and its alpha straight through the D slots.
const CombinerCycle kTexel0Only = colorOf(kColorZeroA, kColorZeroB, kColorZeroC, kTexel0, kAlphaZero, kAlphaZero, kAlphaZero, 1);
// Texel 0 times shade for both RGB and alpha.
const CombinerCycle kModulate = colorOf(kTexel0, kColorZeroB, kShade, kColorZeroD, 1, kAlphaZero, 4, kAlphaZero);
// Passes the first cycle's colour and alpha on unchanged, for use in a second cycle.
const CombinerCycle kCombinedOnly = colorOf(kColorZeroA, kColorZeroB, kColorZeroC, kCombined, kAlphaZero, kAlphaZero, kAlphaZero, 0);

// The table's 22 entries fill cells 0 to 21 of a 6 x 4 grid in order (entry n at column n % 6, row
// n / 6); buildTable puts a fill in cell 22 and the decal pair in cell 23.
std::vector<RasterCase> rasterCases() {
    const uint32_t plain = kOneCycle | kDitherOff;
    const uint32_t two = kTwoCycle | kDitherOff;
    // Every entry drawn through the combiner sets full coverage; the copy-mode entries give their
    // own omL.
    const uint32_t opaque = kCvgFull;
    return {
        {"PrimitiveColour", kPrimOnly, kPrimOnly, opaque, plain},
        {"ShadeColour", kShadeOnly, kShadeOnly, opaque, plain},
        {"EnvironmentTimesPrimitiveAlphaPlusShade",
         colorOf(kEnv, kColorZeroB, kPrimAlpha, kShade, 5, kAlphaZero, 3, kAlphaZero),
         colorOf(kEnv, kColorZeroB, kPrimAlpha, kShade, 5, kAlphaZero, 3, kAlphaZero), opaque, plain},
        {"PrimitiveMinusEnvironmentByPrimLodFraction",
         colorOf(kPrim, kEnv, kPrimLodFraction, kEnv, 3, 5, kAlphaPrimLodFraction, 5),
         colorOf(kPrim, kEnv, kPrimLodFraction, kEnv, 3, 5, kAlphaPrimLodFraction, 5), opaque, plain},
        {"Texel0PointSampled", kTexel0Only, kTexel0Only, opaque, plain, kFlagsSmoothNoClip | kUsesTexel0, 0},
        {"Texel0TimesShade", kModulate, kModulate, opaque, plain, kFlagsSmoothNoClip | kUsesTexel0, 0},
        {"LerpPrimitiveToEnvironmentByTexel",
         colorOf(kPrim, kEnv, kTexel0, kEnv, 1, kAlphaZero, 3, kAlphaZero),
         colorOf(kPrim, kEnv, kTexel0, kEnv, 1, kAlphaZero, 3, kAlphaZero), opaque, plain,
         kFlagsSmoothNoClip | kUsesTexel0, 0},
        {"ShadeByTexel0Alpha", colorOf(kShade, kColorZeroB, kTexel0Alpha, kColorZeroD, 6, kAlphaZero, 1, kAlphaZero),
         colorOf(kShade, kColorZeroB, kTexel0Alpha, kColorZeroD, 6, kAlphaZero, 1, kAlphaZero), opaque, plain,
         kFlagsSmoothNoClip | kUsesTexel0, 0},
        {"ThreePointFilter", kTexel0Only, kTexel0Only, opaque, plain | kFilterBilinear, kFlagsSmoothNoClip | kUsesTexel0, 0},
        {"FourPointBilinear", kTexel0Only, kTexel0Only, opaque, plain | kFilterBilinear,
         kFlagsSmoothNoClip | kUsesTexel0 | 16, 0},
        {"AverageFilter", kTexel0Only, kTexel0Only, opaque, plain | kFilterAverage, kFlagsSmoothNoClip | kUsesTexel0, 0},
        {"TwoCyclesModulateThenPrimitive", kModulate,
         colorOf(kCombined, kColorZeroB, kPrim, kColorZeroD, 0, kAlphaZero, 3, kAlphaZero), opaque, two,
         kFlagsSmoothNoClip | kUsesTexel0, 0},
        {"TwoCyclesEnvironmentOverCombined", kShadeOnly,
         colorOf(kEnv, kCombined, kEnvAlpha, kCombined, 5, 0, 4, 0), opaque, two},
        {"TwoCyclesTexel1InSecondCycle", kTexel0Only,
         colorOf(kTexel0, kCombined, kPrimAlpha, kCombined, 1, 0, 3, 0), opaque, two,
         kFlagsSmoothNoClip | kUsesTexel0 | kUsesTexel1, 0, 1},
        {"AlphaCompareDropsClearTexels", kTexel0Only, kTexel0Only, opaque | kAlphaCompareThreshold, plain,
         kFlagsSmoothNoClip | kUsesTexel0, 1},
        {"ForceBlendWithMemoryByInputAlpha", kPrimOnly, kPrimOnly,
         opaque | kForceBlend | blender(0, 0, 0, 1, 0), plain},
        {"FogInFirstCycleMemoryBlendInSecond", kShadeOnly, kCombinedOnly,
         opaque | kForceBlend | blender(0, 3, 2, 0, 0) | blender(1, 0, 0, 1, 0), two},
        {"BlendColourByFogAlpha", kPrimOnly, kPrimOnly, opaque | kForceBlend | blender(0, 2, 1, 0, 0), plain},
        {"MemoryPassedThroughWithoutForceBlend", kPrimOnly, kPrimOnly, opaque | blender(0, 1, 0, 0, 0), plain},
        {"LodFractionFromTextureLod",
         colorOf(kEnv, kPrim, kLodFraction, kPrim, 6, kAlphaZero, kAlphaLodFraction, kAlphaZero),
         colorOf(kEnv, kPrim, kLodFraction, kPrim, 6, kAlphaZero, kAlphaLodFraction, kAlphaZero), opaque,
         plain | kTextureLod, kFlagsSmoothNoClip, 0, 0, kShadeValue[3], 1.25f},
        {"CopyModeWritesTexels", kTexel0Only, kTexel0Only, 0, kCopy | kDitherOff, kFlagsSmoothNoClip | kUsesTexel0, 0},
        {"CopyModeAlphaCompare", kTexel0Only, kTexel0Only, kAlphaCompareThreshold, kCopy | kDitherOff,
         kFlagsSmoothNoClip | kUsesTexel0, 1},
    };
}

// A GPU fixture with a shader library; textures keeps the images buildTable loads so references
// can read them after drawing.
class RasterShaderTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // Stops if the base fixture failed, since the library needs its device.
        if (HasFatalFailure()) return;
        library = std::make_unique<ShaderLibrary>(false, false);
        // Common shaders and the default multisampling shaders must both load before a RasterFrame
        // or cache can use the library.
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling()));
    }
    void TearDown() override {
        // Releases the library before the base fixture's teardown, the reverse of SetUp's order.
        library.reset();
        GpuTest::TearDown();
    }

    // The table in a 6 x 4 grid of 12 x 12 cells, each draw over the middle 8 x 8, plus a
    // fill and a decal pair; returns the expected picture.
    std::vector<uint8_t> buildTable(RasterFrame& frame) {
        // The gradient goes to slot 0 and the cutout to slot 1, matching what RasterCase::tex0 and
        // tex1 mean.
        textures = {gradientTexture(), cutoutTexture()};
        for (const TestTexture& t : textures) frame.addTexture(t.width, t.height, t.rgba);
        // Starts from the memory colour everywhere, the colour each render call clears to before
        // drawing.
        std::vector<Color> expected(size_t(frame.width) * frame.height, fromArray(kMemoryValue));
        const std::vector<RasterCase> cases = rasterCases();
        for (size_t n = 0; n < cases.size(); n++) {
            const RasterCase& c = cases[n];
            RasterDraw draw;
            testing::combinerWords(c.c0, c.c1, draw.ccL, draw.ccH);
            draw.omL = c.omL;
            draw.omH = c.omH;
            draw.flags = c.flags;
            std::copy(kPrimValue, kPrimValue + 4, draw.prim);
            std::copy(kEnvValue, kEnvValue + 4, draw.env);
            std::copy(kShadeValue, kShadeValue + 4, draw.shade);
            std::copy(kFogValue, kFogValue + 4, draw.fog);
            std::copy(kBlendValue, kBlendValue + 4, draw.blend);
            draw.primLod = 51 / 255.0f;
            // Cell n at 12-pixel pitch with a 2-pixel border: entry 20 lands at (26, 38), so cells
            // never overlap.
            draw.x0 = int32_t(n % 6) * 12 + 2;
            draw.y0 = int32_t(n / 6) * 12 + 2;
            draw.x1 = draw.x0 + 8;
            draw.y1 = draw.y0 + 8;
            draw.tiles[0].slot = c.tex0;
            draw.tiles[1].slot = c.tex1;
            draw.texcoordScale = c.texcoordScale;
            frame.add(draw);
            for (int32_t j = 0; j < 8; j++) {
                for (int32_t i = 0; i < 8; i++) {
                    Color& px = expected[size_t(draw.y0 + j) * frame.width + size_t(draw.x0 + i)];
                    Color out;
                    // The current expected pixel is passed as memory, so blending reads what lies
                    // beneath; a dropped pixel leaves it as it was.
                    if (referencePixel(draw, textures.data(), i, j, px, out)) px = out;
                }
            }
        }
        // A fill clears its rectangle (cell 22).
        RasterDraw fill;
        fill.omH = kFill;
        // Packed as RGBA bytes: 0x11, 0xAA, 0x55 and alpha 0xFF.
        fill.fillColor = 0x11AA55FFu;
        // Cell 22's rectangle; the expected loop below treats x1 and y1 as exclusive, so 7 x 7
        // pixels are filled.
        fill.x0 = 50, fill.y0 = 38, fill.x1 = 57, fill.y1 = 45;
        frame.add(fill);
        for (int32_t y = 38; y < 45; y++)
            for (int32_t x = 50; x < 57; x++)
                expected[size_t(y) * frame.width + size_t(x)] = {0x11 / 255.0f, 0xAA / 255.0f, 0x55 / 255.0f, 1.0f};
        // Decal depth (cell 23): a red surface at depth 0.5, then green decals at 0.5 (left
        // half, drawn) and 0.75 (right half, hidden).
        RasterDraw surface;
        testing::combinerWords(kPrimOnly, kPrimOnly, surface.ccL, surface.ccH);
        // The surface tests and writes depth at 0.5, so the decals below have a depth to compare
        // with.
        surface.omL = kCvgFull | kZCompare | kZUpdate;
        surface.omH = kOneCycle | kDitherOff;
        surface.flags = kFlagsSmoothNoClip;
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f}, green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        std::copy(red, red + 4, surface.prim);
        surface.x0 = 62, surface.y0 = 38, surface.x1 = 70, surface.y1 = 46, surface.z = 0.5f;
        frame.add(surface);
        RasterDraw decal = surface;
        // Decal mode compares without updating depth: the left decal at the surface's 0.5 passes.
        decal.omL = kCvgFull | kZCompare | kZModeDecal;
        std::copy(green, green + 4, decal.prim);
        decal.x1 = 66;
        frame.add(decal);
        // The right decal at 0.75 fails the compare and leaves the red surface showing.
        decal.x0 = 66, decal.x1 = 70, decal.z = 0.75f;
        frame.add(decal);
        for (int32_t y = 38; y < 46; y++)
            for (int32_t x = 62; x < 70; x++)
                expected[size_t(y) * frame.width + size_t(x)] = x < 66 ? fromArray(green) : fromArray(red);

        std::vector<uint8_t> bytes;
        for (const Color& c : expected)
            for (float v : c) bytes.push_back(uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
        return bytes;
    }

    // Names the first differing pixel of each differing cell.
    static std::string differences(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, uint32_t width) {
        std::string text;
        std::set<uint32_t> cells;
        const std::vector<RasterCase> cases = rasterCases();
        // Steps one RGBA pixel at a time and stops before a partial pixel at the end.
        for (size_t i = 0; i + 3 < got.size(); i += 4) {
            if (std::memcmp(&got[i], &want[i], 4) == 0) continue;
            const uint32_t x = uint32_t(i / 4) % width, y = uint32_t(i / 4) / width;
            const uint32_t cell = (y / 12) * 6 + x / 12;
            // The insert fails for a cell already reported, which keeps the text to one line per
            // cell.
            if (!cells.insert(cell).second) continue;
            text += (cell < cases.size() ? std::string(cases[cell].name) : "cell " + std::to_string(cell)) + " at (" +
                    std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(got[i]) + " " +
                    std::to_string(got[i + 1]) + " " + std::to_string(got[i + 2]) + " " + std::to_string(got[i + 3]) +
                    ", want " + std::to_string(want[i]) + " " + std::to_string(want[i + 1]) + " " +
                    std::to_string(want[i + 2]) + " " + std::to_string(want[i + 3]) + "\n";
        }
        return text;
    }

    std::unique_ptr<ShaderLibrary> library;
    std::vector<TestTexture> textures;
};

TEST_F(RasterShaderTest, UberPipelinesDrawEveryCaseAsTheReference) {
    RasterFrame frame(device.get(), worker.get(), library.get(), 72, 48);
    const std::vector<uint8_t> expected = buildTable(frame);
    // true renders through the uber pipelines; the colour is what the target is cleared to.
    const std::vector<uint8_t> got = frame.render(true, kMemoryValue);
    EXPECT_EQ(differences(got, expected, frame.width), "");
}

TEST_F(RasterShaderTest, SpecialisedPipelinesArePixelIdenticalToTheUberPipelines) {
    RasterFrame frame(device.get(), worker.get(), library.get(), 72, 48);
    const std::vector<uint8_t> expected = buildTable(frame);
    const std::vector<uint8_t> uber = frame.render(true, kMemoryValue);

    // Compiles a specialised shader for each draw's description before the second render.
    frame.compileSpecialised();
    std::set<uint64_t> distinct;
    for (const ShaderDescription& d : frame.descriptions()) distinct.insert(d.hash());
    // Equal descriptions must share one shader, so the count is that of distinct description
    // hashes.
    EXPECT_EQ(frame.cache.shaderCount(), distinct.size());
    const std::vector<uint8_t> specialised = frame.render(false, kMemoryValue);
    // Every draw of the second frame went through its own specialised pipeline.
    const RasterShaderUber* uberSet = frame.cache.getGPUShaderUber();
    // Clears have no pipeline; each draw must use its own specialised pipeline and none of the
    // eight uber ones.
    for (const InstanceDrawCall& x : frame.renderer->instructions) {
        if (x.type == InstanceDrawCall::Clear) continue;
        const RasterShader* shader = frame.cache.getGPUShader(x.shaderDesc);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(x.pipeline, shader->pipeline.get());
        for (const auto& pipeline : uberSet->pipelines) EXPECT_NE(x.pipeline, pipeline.get());
    }
    // Compared with both the uber render and the reference, so a difference shows which side it
    // comes from.
    EXPECT_EQ(differences(specialised, uber, frame.width), "");
    EXPECT_EQ(differences(specialised, expected, frame.width), "");
}

// Texture addressing: clamped, mirrored and masked tiles sampled past their edge (two texels
// per pixel) with each filter, drawn by the uber and the specialised pipelines.
TEST_F(RasterShaderTest, ClampMirrorAndMaskAddressingDrawAsTheReference) {
    // cms and cmt carry mirroring in bit 0 and clamping in bit 1 (see the Addressing built below);
    // masks and maskt are mask codes, 0 for none.
    struct Case {
        const char* name;
        uint32_t cms, cmt, masks, maskt;
        float texcoordScale;
        uint32_t filter, flags;
    };
    const uint32_t fourPoint = 16;
    // Most cases sample two texels per pixel, so the 8-pixel draws read coordinates up to 16, past
    // the 8-texel image's edge.
    const Case cases[] = {
        {"ClampWithoutMask", 0, 0, 0, 0, 2.0f, 0, 0},
        {"ClampBeforeMask", 2, 2, 3, 3, 2.0f, 0, 0},
        {"MirrorBothAxes", 1, 1, 3, 3, 2.0f, 0, 0},
        {"MirrorSClampT", 1, 2, 3, 3, 2.0f, 0, 0},
        {"MirrorAtASmallerMask", 1, 1, 2, 2, 1.0f, 0, 0},
        {"WrapAtASmallerMask", 0, 0, 2, 1, 1.0f, 0, 0},
        {"MirrorFourPointBilinear", 1, 1, 3, 3, 2.0f, kFilterBilinear, fourPoint},
        {"MirrorThreePoint", 1, 1, 3, 3, 2.0f, kFilterBilinear, 0},
        {"ClampFourPointBilinear", 2, 2, 3, 3, 2.0f, kFilterBilinear, fourPoint},
        {"MirrorSWrapTThreePoint", 1, 0, 3, 2, 2.0f, kFilterBilinear, 0},
    };
    constexpr size_t kCount = sizeof(cases) / sizeof(cases[0]);
    RasterFrame frame(device.get(), worker.get(), library.get(), 72, 24);
    const TestTexture gradient = gradientTexture();
    frame.addTexture(gradient.width, gradient.height, gradient.rgba);
    std::vector<uint8_t> expected(size_t(frame.width) * frame.height * 4);
    for (size_t i = 0; i < expected.size(); i++) {
        // Each memory channel as a byte: 40, 80, 120 and 255.
        expected[i] = uint8_t(std::lround(kMemoryValue[i % 4] * 255.0f));
    }
    for (size_t n = 0; n < kCount; n++) {
        const Case& c = cases[n];
        RasterDraw draw;
        testing::combinerWords(kTexel0Only, kTexel0Only, draw.ccL, draw.ccH);
        draw.omL = kCvgFull;
        draw.omH = kOneCycle | kDitherOff | c.filter;
        draw.flags = kFlagsSmoothNoClip | kUsesTexel0 | c.flags;
        draw.x0 = int32_t(n % 6) * 12 + 2;
        draw.y0 = int32_t(n / 6) * 12 + 2;
        draw.x1 = draw.x0 + 8;
        draw.y1 = draw.y0 + 8;
        draw.texcoordScale = c.texcoordScale;
        testing::RasterTile& tile = draw.tiles[0];
        tile.slot = 0;
        tile.cms = c.cms;
        tile.cmt = c.cmt;
        tile.masks = c.masks;
        tile.maskt = c.maskt;
        frame.add(draw);
        TestTexture addressed = gradient;
        // The reference addressing for this case: with MirrorAtASmallerMask's mask code 2,
        // coordinate 5 has bit 2 set and reads ~5 & 3 = 2.
        addressed.s = Addressing{c.masks, (c.cms & 2) != 0, (c.cms & 1) != 0, int32_t(gradient.width) - 1};
        addressed.t = Addressing{c.maskt, (c.cmt & 2) != 0, (c.cmt & 1) != 0, int32_t(gradient.height) - 1};
        for (int32_t j = 0; j < 8; j++) {
            for (int32_t i = 0; i < 8; i++) {
                Color out;
                // These draws have no alpha compare, so the reference never drops a pixel; a false
                // here fails the test.
                ASSERT_TRUE(referencePixel(draw, &addressed, i, j, fromArray(kMemoryValue), out));
                uint8_t* px = &expected[(size_t(draw.y0 + j) * frame.width + size_t(draw.x0 + i)) * 4];
                for (int k = 0; k < 4; k++) px[k] = uint8_t(std::lround(out[k] * 255.0f));
            }
        }
    }
    // The same first-difference-per-cell report as differences, with this test's own case names
    // and "outside" for cells beyond the table.
    auto differing = [&](const std::vector<uint8_t>& got) {
        std::string text;
        std::set<size_t> seen;
        for (size_t i = 0; i < got.size(); i += 4) {
            if (std::memcmp(&got[i], &expected[i], 4) == 0) continue;
            const uint32_t x = uint32_t(i / 4) % frame.width, y = uint32_t(i / 4) / frame.width;
            const size_t cell = (y / 12) * 6 + x / 12;
            if (!seen.insert(cell).second) continue;
            text += std::string(cell < kCount ? cases[cell].name : "outside") + " at (" + std::to_string(x) + ", " +
                    std::to_string(y) + "): got " + std::to_string(got[i]) + " " + std::to_string(got[i + 1]) + " " +
                    std::to_string(got[i + 2]) + ", want " + std::to_string(expected[i]) + " " +
                    std::to_string(expected[i + 1]) + " " + std::to_string(expected[i + 2]) + "\n";
        }
        return text;
    };
    EXPECT_EQ(differing(frame.render(true, kMemoryValue)), "");
    // Renders again through specialised shaders compiled for these same draws; both passes must
    // match the same expected bytes.
    frame.compileSpecialised();
    EXPECT_EQ(differing(frame.render(false, kMemoryValue)), "");
}

// A texture rectangle drawn above the console's resolution shows each console pixel's own texel
// over all the target pixels inside it, read forwards or backwards along either axis (a picture
// flipped on the screen steps -1 texel a pixel): a backwards picture is not moved up or left.
// The rectangles sit where every scale puts their top-left corner on a whole target pixel; a
// target pixel that straddles two console pixels is not looked at.
TEST_F(RasterShaderTest, ATextureRectangleShowsEachConsolePixelsTexelAtEveryScaleBothWays) {
    // Each texel its own colour: red from the column, green from the row.
    std::vector<uint8_t> texels;
    // Texel (s, t) is (32s + 16, 32t + 16), so a pixel's red and green name the texel it shows:
    // (px - 16) / 32.
    for (uint32_t t = 0; t < 8; t++) {
        for (uint32_t s = 0; s < 8; s++) texels.insert(texels.end(), {uint8_t(32 * s + 16), uint8_t(32 * t + 16), 128, 255});
    }
    struct Case {
        const char* name;
        float s, t, dsdx, dtdy;
    };
    // Start coordinates and per-pixel steps; a backwards case starts at texel 7 and steps -1, so
    // pixel 5 of the rectangle reads texel 2.
    const Case cases[] = {{"forwards", 0, 0, 1, 1},
                          {"backwards down the rows", 0, 7, 1, -1},
                          {"backwards along the columns", 7, 0, -1, 1},
                          {"backwards both ways", 7, 7, -1, -1}};
    // Each rectangle covers 6 x 6 console pixels, starting at row 6.
    constexpr int32_t kSide = 6, kTop = 6;
    // 2.5 and 10/3 put some console pixel edges inside a target pixel; those target pixels are
    // skipped below.
    for (const float scale : {1.0f, 2.0f, 2.5f, 10.0f / 3.0f, 4.0f}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        // A 54 x 18 console frame on 2 threads, drawn into a target scaled by scale.
        RasterFrame frame(device.get(), worker.get(), library.get(), 54, 18, 2, scale);
        frame.addTexture(8, 8, texels);
        for (size_t n = 0; n < std::size(cases); n++) {
            RasterDraw draw;
            testing::combinerWords(kTexel0Only, kTexel0Only, draw.ccL, draw.ccH);
            draw.omL = kCvgFull;
            draw.omH = kOneCycle | kDitherOff;
            draw.flags = kFlagsSmoothNoClip | kUsesTexel0;
            // Console columns 6, 18, 30 and 42, one rectangle per case.
            draw.x0 = 6 + 12 * int32_t(n);
            draw.y0 = kTop;
            draw.x1 = draw.x0 + kSide;
            draw.y1 = draw.y0 + kSide;
            draw.tiles[0].slot = 0;
            draw.rectangle = true;
            draw.rectS = cases[n].s;
            draw.rectT = cases[n].t;
            draw.rectDsdx = cases[n].dsdx;
            draw.rectDtdy = cases[n].dtdy;
            frame.add(draw);
        }
        // The console pixel a target row or column lies wholly inside, or -1.
        const auto console = [&](uint32_t i) {
            // At scale 2.5, target column 2 spans 0.8 to 1.2 and straddles two console pixels, so
            // it returns -1; column 4 spans 1.6 to 2.0, and the 1e-4 keeps its right edge from
            // counting as console pixel 2.
            const int32_t first = int32_t(std::floor(float(i) / scale + 1e-4f));
            const int32_t last = int32_t(std::floor((float(i) + 1.0f) / scale - 1e-4f));
            return first == last ? first : -1;
        };
        // Through the uber pipelines, then the specialised ones.
        for (const bool uber : {true, false}) {
            SCOPED_TRACE(uber ? "uber pipelines" : "specialised pipelines");
            // Specialised shaders are compiled only on the second pass, so the first pass must use
            // the uber pipelines.
            if (!uber) frame.compileSpecialised();
            const std::vector<uint8_t> got = frame.render(uber, kMemoryValue);
            for (size_t n = 0; n < std::size(cases); n++) {
                const Case& c = cases[n];
                const int32_t x0 = 6 + 12 * int32_t(n);
                size_t looked = 0;
                std::string wrong;
                for (uint32_t j = 0; j < frame.targetHeight; j++) {
                    const int32_t y = console(j);
                    if (y < kTop || y >= kTop + kSide) continue;
                    for (uint32_t i = 0; i < frame.targetWidth; i++) {
                        const int32_t x = console(i);
                        if (x < x0 || x >= x0 + kSide) continue;
                        // The texel the console pixel should show: its start coordinate plus its
                        // step times the distance from the rectangle's corner, truncated.
                        const int32_t s = int32_t(c.s + c.dsdx * float(x - x0)), t = int32_t(c.t + c.dtdy * float(y - kTop));
                        const uint8_t* px = &got[(size_t(j) * frame.targetWidth + i) * 4];
                        looked++;
                        // Only red and green carry the texel's address, so blue and alpha are not
                        // compared.
                        if (px[0] != texels[size_t(t * 8 + s) * 4] || px[1] != texels[size_t(t * 8 + s) * 4 + 1]) {
                            if (wrong.empty()) {
                                wrong = "target pixel (" + std::to_string(i) + ", " + std::to_string(j) + ") of console pixel (" +
                                        std::to_string(x) + ", " + std::to_string(y) + ") shows texel (" +
                                        std::to_string((px[0] - 16) / 32) + ", " + std::to_string((px[1] - 16) / 32) +
                                        "), not (" + std::to_string(s) + ", " + std::to_string(t) + ")";
                            }
                        }
                    }
                }
                // At scale 1 this is exactly 36 target pixels; at larger scales straddling pixels
                // are skipped but at least one pixel per console pixel must still be checked.
                EXPECT_GE(looked, size_t(kSide * kSide)) << c.name;
                EXPECT_EQ(wrong, "") << c.name;
            }
        }
    }
}

TEST_F(RasterShaderTest, UbershadersOnlyKeepsTheUberPipelinesWhenSpecialisedOnesExist) {
    RasterFrame frame(device.get(), worker.get(), library.get(), 72, 48);
    // The expected picture is not needed; only the instructions of the render are checked.
    buildTable(frame);
    frame.compileSpecialised();
    // Even with specialised shaders compiled, true must keep each draw on the uber pipeline chosen
    // by its depth and coverage flags.
    frame.render(true, kMemoryValue);
    const RasterShaderUber* uberSet = frame.cache.getGPUShaderUber();
    for (const InstanceDrawCall& x : frame.renderer->instructions) {
        if (x.type == InstanceDrawCall::Clear) {
            EXPECT_EQ(x.pipeline, nullptr);
            continue;
        }
        bool zCmp, zUpd, cvgAdd;
        uberPipelineFlags(x.shaderDesc, zCmp, zUpd, cvgAdd);
        EXPECT_EQ(x.pipeline, uberSet->getPipeline(zCmp, zUpd, cvgAdd));
    }
}

TEST_F(RasterShaderTest, UberSetHasEightPipelinesIndexedByTheirDepthAndCoverageFlags) {
    // The pipeline set must be complete whatever number of threads builds it.
    for (uint32_t threads : {1u, 3u, 8u}) {
        RasterShaderUber uber(device.get(), brevin::RenderShaderFormat::SPIRV, brevin::RenderMultisampling(),
                              library.get(), threads);
        uber.waitForPipelineCreation();
        for (uint32_t i = 0; i < 8; i++) EXPECT_NE(uber.pipelines[i], nullptr) << i;
        EXPECT_EQ(uber.getPipeline(false, false, false), uber.pipelines[0].get());
        EXPECT_EQ(uber.getPipeline(true, true, true), uber.pipelines[7].get());
        // One bit per flag: (true, false, true) is index 5, and all three set is index 7.
        EXPECT_EQ(RasterShaderUber::pipelineStateIndex(true, false, true), 5u);
        EXPECT_NE(uber.postBlendDitherNoiseAddPipeline, nullptr);
        EXPECT_NE(uber.postBlendDitherNoiseSubPipeline, nullptr);
        EXPECT_NE(uber.postBlendDitherNoiseSubNegativePipeline, nullptr);
    }
}

TEST_F(RasterShaderTest, WithoutSampleLocationsAnySampleCountGivesOneSample) {
    // Without sample location support every requested count must fall back to one sample with
    // locations disabled; with it the count is kept.
    const bool supported = device->getCapabilities().sampleLocations;
    for (uint32_t count : {1u, 2u, 4u, 8u}) {
        const brevin::RenderMultisampling m = RasterShader::generateMultisamplingPattern(count, supported);
        if (!supported) {
            EXPECT_EQ(m.sampleCount, 1u) << count;
            EXPECT_FALSE(m.sampleLocationsEnabled);
        } else {
            EXPECT_EQ(m.sampleCount, count);
        }
    }
}

TEST_F(RasterShaderTest, TextureSetGrowsByHalfAgainAndNeverPassesItsBound) {
    // A renderer built on its own, so its texture set starts empty and its rebuild count starts at
    // zero.
    FramebufferRenderer renderer(worker.get(), false, 0, library.get());
    auto update = [&](uint32_t count) {
        TextureMapView view;
        view.slotCount = count;
        // globalVersion changes with each count, so every update is seen as a new texture map.
        view.globalVersion = count + 1;
        view.versions.assign(count, 1);
        view.textures.assign(count, {});
        view.replacementTextures.assign(count, nullptr);
        renderer.updateTextureCache(view);
        renderer.updateShaderDescriptorSet(worker.get(), nullptr, nullptr);
        return renderer.textureSet->capacity;
    };
    EXPECT_EQ(update(0), 1u);
    // The capacities fit (count + 1) x 3 / 2 in integer arithmetic: 101 x 3 / 2 is 151, and 152 x
    // 3 / 2 is 228.
    EXPECT_EQ(update(100), 151u);
    EXPECT_EQ(renderer.textureSetRebuilds, 2u);
    // 150 textures fit the 151 slots, so there is no rebuild.
    EXPECT_EQ(update(150), 151u);
    EXPECT_EQ(renderer.textureSetRebuilds, 2u);
    // 151 textures in a set of capacity 151 still rebuild it, to 228.
    EXPECT_EQ(update(151), 228u);
    EXPECT_EQ(renderer.textureSetRebuilds, 3u);
    // Half as much again would pass the layout's bound of 8,192; the set stops there.
    EXPECT_EQ(update(6000), 8192u);
    // Already at the bound, 9,000 textures do not rebuild the set again.
    EXPECT_EQ(update(9000), 8192u);
    EXPECT_EQ(renderer.textureSetRebuilds, 4u);
}

TEST_F(RasterShaderTest, SceneBuildingCompressesNarrowFillsAndStopsAtTheCallLimit) {
    // Two fills: one over the whole 64 x 48 frame, one over (8, 8) to (24, 16).
    RasterFrame frame(device.get(), worker.get(), library.get(), 64, 48);
    RasterDraw fill;
    fill.omH = kFill;
    fill.x0 = 0, fill.y0 = 0, fill.x1 = 64, fill.y1 = 48;
    frame.add(fill);
    fill.x0 = 8, fill.y0 = 8, fill.x1 = 24, fill.y1 = 16;
    frame.add(fill);
    // A target twice as wide in aspect as the 4:3 pair: narrow draws are compressed by half.
    FramebufferRenderer::DrawParams params = frame.drawParams(false);
    params.resolutionScale = {2.0f, 1.5f};
    params.targetWidth = 128;
    params.targetHeight = 72;
    params.aspectRatioSource = 4.0f / 3.0f;
    params.aspectRatioTarget = 8.0f / 3.0f;
    params.horizontalMisalignment = 1.0f;
    FramebufferRenderer& r = *frame.renderer;
    r.resetFramebuffers(worker.get(), false, 1.0f, brevin::RenderMultisampling());
    r.addFramebuffer(params);
    ASSERT_EQ(r.instructions.size(), 2u);
    const brevin::RenderRect whole = r.instructions[0].clear.rect;
    // The whole-frame fill is not compressed: it spans all 128 target columns.
    EXPECT_EQ(whole.left, 0);
    EXPECT_EQ(whole.right, 128);
    EXPECT_EQ(whole.bottom, 72);
    const brevin::RenderRect narrow = r.instructions[1].clear.rect;
    // The narrow fill is scaled (x by 2, y by 1.5) and then its x is halved about the target's
    // centre of 64: 16 becomes 64 + (16 - 64) / 2 = 40, and 48 becomes 56; y runs 12 to 24.
    EXPECT_EQ(narrow.left, 40);
    EXPECT_EQ(narrow.top, 12);
    EXPECT_EQ(narrow.right, 56);
    EXPECT_EQ(narrow.bottom, 24);
    // Both fills go into a single scene of the framebuffer.
    ASSERT_EQ(r.framebuffers[0].scenes.size(), 1u);

    // With a call limit of 1 only the first fill becomes an instruction.
    params.maxGameCallCount = 1;
    r.resetFramebuffers(worker.get(), false, 1.0f, brevin::RenderMultisampling());
    r.addFramebuffer(params);
    EXPECT_EQ(r.instructions.size(), 1u);
    params.maxGameCallCount = 0;
    r.resetFramebuffers(worker.get(), false, 1.0f, brevin::RenderMultisampling());
    r.addFramebuffer(params);
    // A limit of 0 still adds the framebuffer but gives it no scenes at all.
    EXPECT_EQ(r.framebufferCount, 1u);
    EXPECT_TRUE(r.framebuffers[0].scenes.empty());
    EXPECT_TRUE(r.framebuffers[0].sceneList.empty());
}

// Perspective draws: a full-width viewport without an origin code is stretched over the whole
// target, the same viewport with an origin code keeps the square width; draws between a vertex
// depth-test start and end read their indices from the test's buffer at consecutive positions.
TEST_F(RasterShaderTest, SceneBuildingStretchesFullViewportsAndChainsDepthTestedDraws) {
    RasterFrame frame(device.get(), worker.get(), library.get(), 64, 48);
    Workload& w = frame.workload;
    // The workload's framebuffer pair that the game calls below are added to.
    w.addFramebufferPair(0x100000, 0, 3, 64, 0x200000);
    FramebufferPair& pair = w.fbPairs[0];
    // The scissor is in quarter pixels: 64 x 4 by 48 x 4 covers the whole 64 x 48 frame.
    pair.scissorRect = FixedRect(0, 0, 64 * 4, 48 * 4);
    DrawData& data = w.drawData;
    const uint32_t viewport = uint32_t(data.rspViewports.size());
    for (uint16_t origin : {uint16_t(0x800), uint16_t(0)}) {
        data.rspViewports.push_back({{32.0f, 24.0f, 0.5f}, {32.0f, 24.0f, 0.5f}});
        data.rspClipRatios.resize(size_t(viewport + 2) * 4);
        // Both viewports start with origin code 0x800; the second is set to 0 further down.
        data.rspViewportOrigins.resize(viewport + 2, 0x800);
    }
    for (uint32_t v = viewport; v < viewport + 2; v++) {
        const int16_t signs[4] = {1, 1, -1, -1};
        // Four clip ratios per viewport, written into each viewport's own four entries.
        std::copy(signs, signs + 4, &data.rspClipRatios[size_t(v) * 4]);
    }
    data.rspViewportOrigins[viewport + 1] = 0;
    // Adds one game call; test mode 1 starts a vertex depth test and 2 ends it.
    auto addCall = [&](uint32_t triangles, uint8_t testMode, uint32_t indexStart) {
        GameCall call;
        call.callDesc.triangleCount = triangles;
        call.callDesc.vertexTestZ = testMode;
        call.callDesc.scissorRect = pair.scissorRect;
        call.indexStart = indexStart;
        call.shaderDesc.flags = kFlagsSmoothNoClip;
        pair.addGameCall(call);
    };
    pair.changeProjection(viewport, Projection::Type::Perspective);
    pair.projections[0].rect = pair.scissorRect;
    addCall(0, 1, 30); // test start
    addCall(2, 0, 33);
    addCall(3, 0, 39);
    addCall(0, 2, 0);  // test end
    addCall(1, 0, 48);
    pair.changeProjection(viewport + 1, Projection::Type::Perspective);
    pair.projections[1].rect = pair.scissorRect;
    addCall(1, 0, 51);

    FramebufferRenderer::DrawParams params = frame.drawParams(false);
    params.resolutionScale = {2.0f, 1.5f};
    params.targetWidth = 128;
    params.targetHeight = 72;
    params.aspectRatioTarget = 8.0f / 3.0f;
    FramebufferRenderer& r = *frame.renderer;
    r.resetFramebuffers(worker.get(), false, 1.0f, brevin::RenderMultisampling());
    r.addFramebuffer(params);
    // Every game call becomes one instruction, the start of the test included.
    ASSERT_EQ(r.instructions.size(), 6u);
    const auto& test = r.instructions[0];
    EXPECT_EQ(test.type, uint32_t(InstanceDrawCall::VertexTestZ));
    // The test copies the indices of the calls between its start and end, beginning at the first
    // of them (33): 2 + 3 triangles are 15 indices, written from position 0.
    EXPECT_EQ(test.testZ.srcIndexStart, 33u);
    EXPECT_EQ(test.testZ.dstIndexStart, 0u);
    EXPECT_EQ(test.testZ.indexCount, 15u);
    EXPECT_EQ(r.instructions[1].start, 0u);
    // Inside the test the draws read consecutive positions of the test's buffer: the second starts
    // after the first one's 2 x 3 indices.
    EXPECT_EQ(r.instructions[2].start, 6u);
    EXPECT_EQ(r.instructions[1].drawFlags & 1u, 1u);
    // The end of the test leaves an instruction that draws nothing.
    EXPECT_EQ(r.instructions[3].type, uint32_t(InstanceDrawCall::None));
    EXPECT_EQ(r.instructions[4].start, 48u);
    // A draw after the end reads its own index start, and its flag bit 0 is clear.
    EXPECT_EQ(r.instructions[4].drawFlags & 1u, 0u);
    // Stretched: the default transform and the whole target as scissor.
    EXPECT_FLOAT_EQ(r.instructions[4].screenScale.x, 1.0f);
    EXPECT_EQ(r.instructions[4].scissor.left, 0);
    EXPECT_EQ(r.instructions[4].scissor.right, 128);
    // With an origin code the viewport keeps the console's proportions: 64 x 1.5 of 128.
    EXPECT_FLOAT_EQ(r.instructions[5].screenScale.x, 0.75f);
    // Render indices name each call's instance in workload order.
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(r.renderIndices[i].instanceIndex, i);
}

// Noise-dithered draws get the post-blend passes, which move each channel by at most one 5-bit
// step and leave the alpha alone; without the switch nothing changes.
TEST_F(RasterShaderTest, PostBlendDitherNoiseMovesColoursByAtMostOneStep) {
    RasterFrame frame(device.get(), worker.get(), library.get(), 16, 16);
    RasterDraw draw;
    testing::combinerWords(kPrimOnly, kPrimOnly, draw.ccL, draw.ccH);
    draw.omL = kCvgFull;
    draw.omH = kOneCycle | 0x80u | (3u << 4); // RGB dither: noise
    draw.flags = kFlagsSmoothNoClip;
    std::copy(kPrimValue, kPrimValue + 4, draw.prim);
    draw.x0 = 0, draw.y0 = 0, draw.x1 = 16, draw.y1 = 16;
    frame.add(draw);
    // The dither bits alone, without the post-blend passes, give the baseline picture.
    const std::vector<uint8_t> plain = frame.render(true, kMemoryValue);
    for (bool negative : {false, true}) {
        FramebufferRenderer::DrawParams params = frame.drawParams(true);
        params.postBlendNoise = true;
        params.postBlendNoiseNegative = negative;
        frame.renderer->resetFramebuffers(worker.get(), false, 1.0f, brevin::RenderMultisampling());
        frame.renderer->addFramebuffer(params);
        ASSERT_EQ(frame.renderer->instructions.size(), 1u);
        // Bit 0 marks the post-blend noise and bit 1 is added for the negative variant.
        EXPECT_EQ(frame.renderer->instructions[0].blendFlags, negative ? 3u : 1u);
    }
    // Drawn with the passes (recordAndSubmit builds its own scene, so the flags are set here).
    frame.renderer->updateTextureCache(TextureMapView{});
    FramebufferRenderer::DrawParams params = frame.drawParams(true);
    params.postBlendNoise = true;
    // The steps a frame render takes, done by hand so that params can carry postBlendNoise.
    frame.workload.resetDrawDataRanges();
    frame.workload.updateDrawDataRanges();
    frame.workload.uploadDrawData(worker.get(), &frame.drawUploader);
    frame.renderer->resetFramebuffers(worker.get(), false, 1.0f, brevin::RenderMultisampling());
    frame.renderer->addFramebuffer(params);
    frame.renderer->endFramebuffers(worker.get(), &frame.workload.drawBuffers, &frame.workload.outputBuffers);
    {
        // Commands for the frame are recorded while this execution is alive, before readColor.
        RenderWorkerExecution execution(worker.get());
        brevin::RenderCommandList* list = worker->commandList.get();
        const brevin::RenderTextureBarrier toWrite{frame.color.texture.get(), brevin::RenderTextureLayout::COLOR_WRITE};
        // The colour target moves to the writable layout before it is bound and cleared.
        list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list->setFramebuffer(frame.storage->framebuffer.get());
        // Cleared to the same memory colour as the baseline render.
        list->clearColor(0, {kMemoryValue[0], kMemoryValue[1], kMemoryValue[2], kMemoryValue[3]});
        frame.renderer->recordSetup(worker.get(), {&frame.drawUploader}, nullptr, nullptr, &frame.workload.outputBuffers);
        frame.renderer->recordFramebuffer(worker.get(), 0);
        // Waits for the uploads the recording uses before the execution scope ends.
        frame.renderer->waitForUploaders();
    }
    const std::vector<uint8_t> dithered = frame.readColor();
    int changed = 0;
    for (size_t i = 0; i < plain.size(); i++) {
        const int delta = int(dithered[i]) - int(plain[i]);
        // Alpha, the fourth byte of each pixel, must not move.
        if ((i % 4) == 3) {
            EXPECT_EQ(delta, 0);
        } else {
            EXPECT_LE(std::abs(delta), 5) << i;
            changed += delta != 0 ? 1 : 0;
        }
    }
    // At least one colour byte must have moved, or the passes did nothing.
    EXPECT_GT(changed, 0);
}

// "Ubershaders Visible" tints what the uber pipelines draw for the whole frame and leaves the
// specialised pipelines' pixels alone.
TEST_F(RasterShaderTest, UbershadersVisibleTintsOnlyUberDraws) {
    RasterFrame frame(device.get(), worker.get(), library.get(), 16, 8);
    RasterDraw draw;
    testing::combinerWords(kPrimOnly, kPrimOnly, draw.ccL, draw.ccH);
    draw.omL = kCvgFull;
    draw.omH = kOneCycle | kDitherOff;
    draw.flags = kFlagsSmoothNoClip;
    std::copy(kPrimValue, kPrimValue + 4, draw.prim);
    draw.x0 = 0, draw.y0 = 0, draw.x1 = 16, draw.y1 = 8;
    frame.add(draw);
    const std::vector<uint8_t> plain = frame.render(true, kMemoryValue);
    // The flag is read when rendering, so the second render carries the tint.
    frame.viewUbershaders = true;
    const std::vector<uint8_t> tinted = frame.render(true, kMemoryValue);
    EXPECT_EQ(frame.renderer->frameParams.viewUbershaders, 1u);
    EXPECT_NE(tinted, plain);
    // Only the green byte's halving is checked: primitive green 60 becomes 30.
    EXPECT_EQ(tinted[1], uint8_t(std::lround((plain[1] / 255.0f) * 0.5f * 255.0f))); // green halved
    frame.compileSpecialised();
    // Specialised pipelines draw the untinted colours even with the switch on.
    EXPECT_EQ(frame.render(false, kMemoryValue), plain);
}

// A replaced tile samples its replacement image, twice the size here, through the fixed
// samplers: point sampling reads the replacement texel under the tile texel's corner.
TEST_F(RasterShaderTest, ReplacedTilesSampleTheirReplacementImage) {
    RasterFrame frame(device.get(), worker.get(), library.get(), 16, 8);
    const TestTexture tile = gradientTexture();
    frame.addTexture(8, 8, tile.rgba);
    std::vector<uint8_t> big;
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 16; x++) big.insert(big.end(), {uint8_t(x * 16 + 3), uint8_t(y * 15), uint8_t(255 - x * 8), 255});
    frame.addTexture(16, 16, big);
    // Slot 0's tile is replaced by texture 1, the 16 x 16 image; no other slot has a replacement.
    frame.replacements = {frame.textures[1].get(), nullptr};
    // Point sampling on the left 8 columns, bilinear on the right 8.
    for (uint32_t filter : {0u, kFilterBilinear}) {
        RasterDraw draw;
        testing::combinerWords(kTexel0Only, kTexel0Only, draw.ccL, draw.ccH);
        draw.omL = kCvgFull;
        draw.omH = kOneCycle | kDitherOff | filter;
        draw.flags = kFlagsSmoothNoClip | kUsesTexel0;
        draw.x0 = filter == 0 ? 0 : 8;
        draw.x1 = draw.x0 + 8;
        draw.tiles[0].slot = 0;
        frame.add(draw);
        interop::GPUTile& gpu = frame.workload.drawData.gpuTiles.back();
        gpu.flags = 2; // replaced
        // Two replacement texels per tile texel on each axis.
        gpu.tcScale = {2.0f, 2.0f};
        gpu.textureDimensions = {16.0f, 16.0f, 1.0f};
    }
    const std::vector<uint8_t> got = frame.render(true, kMemoryValue);
    std::string mismatches;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 16; x++) {
            // Pixel 3 samples tile coordinate 3.25, which is 6.5 in the replacement, so point
            // sampling reads replacement texel 6 = 2 x 3.
            const uint32_t tx = 2 * (x % 8), ty = 2 * y; // (i + 0.25) / 8 of 16 texels
            const uint8_t* want = &big[(ty * 16 + tx) * 4];
            const uint8_t* have = &got[(y * 16 + x) * 4];
            for (int k = 0; k < 3; k++) {
                // Point sampling must match exactly; bilinear may be off by one step.
                if (std::abs(int(want[k]) - int(have[k])) > (x < 8 ? 0 : 1)) {
                    mismatches += "(" + std::to_string(x) + ", " + std::to_string(y) + ") ";
                    break;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, "");
}

// Texels of a tile read straight from TMEM by the raster shader and from the texture cache's
// decoded texture are the same, and both are what the console's TMEM layout gives.
TEST_F(RasterShaderTest, RawTMEMAndDecodedCacheTexturesDrawTheSameTexels) {
    // The texture cache needs its own graphics and copy workers.
    RenderWorker direct(device.get(), "Texture Direct", brevin::RenderCommandListType::GRAPHICS);
    RenderWorker copy(device.get(), "Texture Copy", brevin::RenderCommandListType::COPY);
    TextureCache textureCache(&direct, &copy, 1, library.get());
    std::vector<uint8_t> tmem(4096);
    // A xorshift generator fills TMEM with fixed pseudo-random bytes, so every run checks the same
    // texels.
    uint32_t x = 0x2545F491u;
    for (uint8_t& b : tmem) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    // Widens 5 bits to 8 by repeating the top bits: 16 becomes 128 | 4 = 132, and 31 becomes 255.
    auto widen5 = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    // A 16-bit 5-5-5-1 colour: red in bits 11-15, green in 6-10, blue in 1-5 and alpha in bit 0.
    auto rgba16 = [&](uint32_t c) -> std::array<uint8_t, 4> {
        return {widen5((c >> 11) & 31), widen5((c >> 6) & 31), widen5((c >> 1) & 31), uint8_t((c & 1) ? 255 : 0)};
    };
    // An IA16 palette entry: intensity in the high byte, alpha in the low one.
    auto ia16 = [](uint32_t c) -> std::array<uint8_t, 4> {
        const uint8_t i = uint8_t(c >> 8);
        return {i, i, i, uint8_t(c)};
    };
    struct Case {
        const char* name;
        uint32_t fmt, siz, lineWords, tmemWord, palette, tlut;
    };
    // Colour-indexed texels live in the low half of TMEM, the palette in the high half from word
    // 256, each entry in its own word: palette 3 of a CI4 texture starts at word 304; a CI8
    // texture's 256 entries fill the whole high half.
    const Case cases[] = {{"RGBA16", 0, 2, 2, 64, 0, 0},
                          {"CI4 palette 3 through RGBA16", 2, 0, 1, 0, 3, 0x8000},
                          {"CI8 through RGBA16", 2, 1, 1, 40, 0, 0x8000},
                          {"CI8 through IA16", 2, 1, 1, 72, 0, 0xC000},
                          {"CI4 palette 9 through IA16", 2, 0, 1, 8, 9, 0xC000}};
    constexpr uint32_t kCases = sizeof(cases) / sizeof(cases[0]);
    // Each case gets a 16-pixel strip: the decoded texture on its left 8 columns and the raw TMEM
    // read on its right 8.
    constexpr uint32_t kWidth = kCases * 16;
    RasterFrame frame(device.get(), worker.get(), library.get(), kWidth, 16);
    frame.textureCache = &textureCache;
    // The memory colour as bytes, for every pixel no draw covers.
    std::vector<std::array<uint8_t, 4>> expected(kWidth * 16, {40, 80, 120, 255});
    // Raised before each upload, so every upload and tile has its own hash.
    uint64_t hash = 0x1000;
    for (size_t n = 0; n < kCases; n++) {
        const Case& c = cases[n];
        LoadTile tile;
        tile.fmt = uint8_t(c.fmt);
        tile.siz = uint8_t(c.siz);
        tile.line = uint16_t(c.lineWords);
        tile.tmem = uint16_t(c.tmemWord);
        tile.palette = uint8_t(c.palette);
        for (bool raw : {false, true}) {
            hash++;
            // Queues the 4 KiB TMEM image and this tile's layout for an 8 x 8 texture; the last
            // argument is the opposite of raw.
            textureCache.queueGPUUploadTMEM(hash, 1, tmem.data(), 4096, 8, 8, c.tlut, tile, !raw);
            RasterDraw draw;
            testing::combinerWords(kTexel0Only, kTexel0Only, draw.ccL, draw.ccH);
            draw.omL = kCvgFull;
            draw.omH = kOneCycle | kDitherOff | c.tlut; // the TLUT enable and type bits
            draw.flags = kFlagsSmoothNoClip | kUsesTexel0;
            draw.x0 = int32_t(n) * 16 + (raw ? 8 : 0);
            draw.y0 = 0;
            draw.x1 = draw.x0 + 8;
            draw.y1 = 8;
            testing::RasterTile& t = draw.tiles[0];
            t.hash = hash;
            t.rawTMEM = raw;
            t.fmt = c.fmt;
            t.siz = c.siz;
            // The tile's line and TMEM word become byte stride and address, 8 bytes a word.
            t.stride = c.lineWords * 8;
            t.address = c.tmemWord * 8;
            t.palette = c.palette;
            frame.add(draw);
            for (uint32_t ty = 0; ty < 8; ty++) {
                for (uint32_t tx = 0; tx < 8; tx++) {
                    auto byteAt = [&](uint32_t offset) {
                        // Row ty starts tmemWord x 8 + ty x line x 8 bytes in, and odd rows swap
                        // the two 4-byte halves of each 8-byte word. A CI8 tile at word 40, row 1,
                        // texel 2 reads byte 320 + 8 + (2 ^ 4) = 334.
                        return tmem[(c.tmemWord * 8 + ty * c.lineWords * 8 + (offset ^ ((ty & 1) ? 4u : 0u))) & 4095u];
                    };
                    std::array<uint8_t, 4> texel;
                    if (c.siz == 2) {
                        texel = rgba16((uint32_t(byteAt(tx * 2)) << 8) | byteAt(tx * 2 + 1));
                    } else {
                        uint32_t index = byteAt(tx); // CI8: the whole palette
                        if (c.siz == 0) {
                            const uint8_t b = byteAt(tx / 2);
                            // CI4 takes the high nibble for even texels and the low one for odd,
                            // offset by palette x 16; palette 3's entries are 48 to 63.
                            index = c.palette * 16 + ((tx & 1) ? (b & 15u) : (b >> 4));
                        }
                        // Each palette entry has its own 8-byte word from byte 2048 (word 256):
                        // index 48 reads bytes 2432 and 2433, word 304.
                        const uint32_t entry = 2048 + index * 8;
                        const uint32_t value = (uint32_t(tmem[entry]) << 8) | tmem[entry + 1];
                        texel = c.tlut == 0xC000 ? ia16(value) : rgba16(value);
                    }
                    texel[3] = 255; // the coverage written as alpha
                    expected[(ty) * kWidth + uint32_t(draw.x0) + tx] = texel;
                }
            }
        }
    }
    // The uploads must finish before the draws that read them.
    textureCache.waitForGPUUploads();
    const std::vector<uint8_t> got = frame.render(true, kMemoryValue);
    std::string mismatches;
    for (size_t i = 0; i < expected.size(); i++) {
        // Stops adding positions after 400 characters to keep a failure short.
        if (std::memcmp(&got[i * 4], expected[i].data(), 4) != 0 && mismatches.size() < 400) {
            mismatches += "(" + std::to_string(i % kWidth) + ", " + std::to_string(i / kWidth) + ") ";
        }
    }
    EXPECT_EQ(mismatches, "");
    // The GPU tiles say which are raw and carry the cache's slots and sizes.
    const auto& tiles = frame.workload.drawData.gpuTiles;
    ASSERT_EQ(tiles.size(), 2 * kCases);
    // Tiles are added decoded then raw for each case, so bit 3 is clear on the first tile and set
    // on the second.
    EXPECT_EQ(tiles[0].flags & 8u, 0u);
    EXPECT_EQ(tiles[1].flags & 8u, 8u);
    EXPECT_EQ(tiles[0].textureDimensions.x, 8.0f);
    std::set<uint32_t> slots;
    for (const auto& t : tiles) slots.insert(t.textureIndex);
    // Each of the 10 uploads has its own texture slot.
    EXPECT_EQ(slots.size(), 2 * kCases);
}

// The table's draws as the game sends them: the state commands each case needs and its
// rectangle, as a texture rectangle in a display list or as two of the display processor's
// shaded, textured triangles in its raw command stream, through the full sync with render to
// RAM, into a 16-bit colour image at native size. Every pixel of the image in live console RAM
// equals the reference stored as the framebuffer stores it: each channel's top five bits
// (dither off) and the top bit of the coverage. Texture rectangles carry no shade, so the
// rectangle frame leaves out the cases that read it; copy mode has no 32-bit texels.
class TableInRAMTest : public RasterShaderTest {
protected:
    // The same 72 x 48 image as buildTable's 6 x 4 grid of cells.
    static constexpr uint32_t kWidth = 72, kHeight = 48;
    static constexpr uint32_t kColourImage = 0x100000, kDepthImage = 0x140000;
    static constexpr uint32_t kTextureImages = 0x180000, kList = 0x10000;
    // Memory before the draws: a fill of this colour, which reads back widened to 8 bits.
    static constexpr uint16_t kMemory16 = (5u << 11) | (10u << 6) | (15u << 1) | 1u;

    void SetUp() override {
        RasterShaderTest::SetUp();
        if (HasFatalFailure()) return;
        // A shader cache of its own, with 2 threads, which the console state uses in place of a
        // frame's.
        shaders = std::make_unique<RasterShaderCache>(2, 2);
        shaders->setup(device.get(), brevin::RenderShaderFormat::SPIRV, library.get(), brevin::RenderMultisampling());
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", brevin::RenderCommandListType::GRAPHICS);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", brevin::RenderCommandListType::COPY);
        textureCache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library.get());
        for (auto& uploader : uploaders) uploader = std::make_unique<BufferUploader>(device.get());
        console = std::make_unique<zentro_test::Console>();
        // Starts from the console's own external state, replaces the rendering objects with the
        // fixture's, then sets up the state.
        State::External external = console->state.ext;
        external.userConfig = &user;
        external.presentQueue = &presents;
        external.device = device.get();
        external.framebufferWorker = worker.get();
        external.shaderLibrary = library.get();
        external.textureCache = textureCache.get();
        external.rasterShaderCache = shaders.get();
        external.drawDataUploader = uploaders[0].get();
        external.transformUploader = uploaders[1].get();
        external.tileUploader = uploaders[2].get();
        console->state.setup(external);
        // Finished frames are written into live, which the tests read back.
        console->state.setLiveRDRAM(live.data());
        console->queue.start();
    }

    void TearDown() override {
        // The queue is stopped before the console and the objects its state points to are
        // released.
        if (console != nullptr) console->queue.stop();
        console.reset();
        for (auto& uploader : uploaders) uploader.reset();
        textureCache.reset();
        shaders.reset();
        copy.reset();
        direct.reset();
        RasterShaderTest::TearDown();
    }

    // Packs a colour as RGBA bytes from the high byte down: kPrimValue becomes 0xC83C1E4D.
    static uint32_t rgba8(const float* c) {
        auto byte = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
        return (byte(c[0]) << 24) | (byte(c[1]) << 16) | (byte(c[2]) << 8) | byte(c[3]);
    }

    std::unique_ptr<RasterShaderCache> shaders;
    std::unique_ptr<RenderWorker> direct, copy;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<BufferUploader> uploaders[3];
    std::unique_ptr<zentro_test::Console> console;
    // A full RDRAM image, zeroed, which the state writes its output into.
    std::vector<uint8_t> live = std::vector<uint8_t>(State::kRDRAMSize, 0);
    UserConfiguration user;
    PresentQueue presents;

    // One shaded, textured triangle command: a right triangle whose vertical major edge runs at x
    // from the rectangle's top to its bottom (a quarter pixel up, as the reference's corners) and
    // whose third corner is at xOther on the top or bottom row. Shade is constant; s and t grow
    // by the draw's texels per pixel from the rectangle's corner, 16 units a texel without
    // perspective.
    static void putTriangle(quorix_test::dl::Writer& w, const RasterDraw& draw, uint8_t tile, float x, float xOther,
                            bool otherAtTop, bool depth) {
        // Edges in quarter pixels less one: y0 = 2 gives yh = 7; ym sits on the top row for the
        // first triangle and on the bottom row for the second.
        const int32_t yh = draw.y0 * 4 - 1, yl = draw.y1 * 4 - 1, ym = otherAtTop ? yh : yl;
        // s15.16 fixed point: 1.0 is 65536, and negative values wrap to two's complement.
        auto fixed = [](float v) { return uint32_t(int32_t(std::lround(v * 65536.0f))); };
        // 8 edge words, 16 shade, 16 texture and 4 depth.
        uint32_t words[8 + 16 + 16 + 4] = {};
        // Opcode 0x0E is the shaded, textured triangle and 0x0F the same with depth; the tile goes
        // in bits 16 and up, yl in the low half.
        words[0] = ((depth ? 0x0Fu : 0x0Eu) << 24) | (uint32_t(tile) << 16) | (uint32_t(yl) & 0xFFFFu);
        words[1] = ((uint32_t(ym) & 0xFFFFu) << 16) | (uint32_t(yh) & 0xFFFFu);
        words[2] = fixed(xOther); // xl
        words[4] = fixed(x);      // xh, with no slope
        words[6] = fixed(x);      // xm
        // A value of one 16-word block at channel k: integer halves in words 0-1, fractions in 4-5;
        // x-derivatives in 2-3 and 6-7, edge derivatives in 8-9 and 12-13.
        auto put = [](uint32_t* block, uint32_t k, uint32_t offset, uint32_t value) {
            // Even channels go in the high half of a word and odd ones in the low half, so
            // channels 0 and 1 share word 0.
            const uint32_t shift = (k & 1u) == 0 ? 16 : 0;
            block[offset + (k >> 1)] |= (value >> 16) << shift;
            block[offset + 4 + (k >> 1)] |= (value & 0xFFFFu) << shift;
        };
        uint32_t* shade = words + 8;
        // Shade in 0 to 255 units, constant over the triangle (no derivatives).
        for (uint32_t k = 0; k < 4; k++) put(shade, k, 0, fixed(std::round(draw.shade[k] * 255.0f)));
        // Coordinates at the top-left corner of the rectangle (x0 - 0.25, y0 - 0.25) are 0; the
        // first vertex lies three quarters below the whole row the edge walk starts on.
        const float perPixel = 16.0f * draw.texcoordScale;
        const float corner = float(draw.x0) - 0.25f;
        uint32_t* texture = words + 24;
        // s is zero at the rectangle's corner: a major edge at x0 - 0.25 starts at s 0 and grows
        // by perPixel a pixel along x.
        put(texture, 0, 0, fixed((x - corner) * perPixel));
        put(texture, 0, 2, fixed(perPixel));
        // t starts three quarters of a pixel below zero and grows by perPixel along the edge, per
        // the comment above.
        put(texture, 1, 0, fixed(-0.75f * perPixel));
        put(texture, 1, 8, fixed(perPixel));
        // Channel 2 of the texture block is set to a constant 1.0.
        put(texture, 2, 0, fixed(1.0f));
        // Depth as a fraction of 2^31, with no slopes.
        words[40] = uint32_t(int32_t(std::lround(double(draw.z) * 2147483648.0))); // constant depth
        // Sends the words two at a time as 64-bit commands: 22 with depth, 20 without.
        for (uint32_t i = 0; i < (depth ? 44u : 40u); i += 2) w.raw({(uint64_t(words[i]) << 32) | words[i + 1]});
    }

    // The rectangle as two triangles sharing its diagonal.
    static void putRectangleTriangles(quorix_test::dl::Writer& w, const RasterDraw& draw, uint8_t tile,
                                      bool depth = false) {
        // Both edges a quarter pixel left, matching the reference's sample corners.
        const float x0 = float(draw.x0) - 0.25f, x1 = float(draw.x1) - 0.25f;
        // The first triangle has its vertical edge on the left and its third corner at the top
        // right; the second has its edge on the right and its corner at the bottom left, so
        // together they cover the rectangle.
        putTriangle(w, draw, tile, x0, x1, true, depth);
        putTriangle(w, draw, tile, x1, x0, false, depth);
    }

        // Draws the named cases of the table at their cells, as texture rectangles or as pairs of
        // the display processor's own shaded, textured triangles, through the full sync; returns the
        // first differing pixel of each cell whose 16-bit image in live RAM differs from the reference.
        std::string drawToRAM(const std::set<std::string>& drawn, bool triangles) {
        // Writes the textures and a command list into RAM, computes each drawn case's reference as
        // a 16-bit pixel, runs the list once through the console's queue, and compares every pixel
        // of the colour image in live RAM with the reference.
        textures = {gradientTexture(), cutoutTexture()};
        std::vector<uint8_t>& ram = console->ram;
        // Both textures as 8 x 8 RGBA32 images in RAM, loaded to TMEM words 0 and 32 behind tiles 0 and 1.
        for (size_t n = 0; n < textures.size(); n++) {
            for (size_t i = 0; i < textures[n].rgba.size(); i++) {
                // RAM is stored in 32-bit words with their bytes reversed, so byte address a lives
                // at a ^ 3.
                ram[(kTextureImages + n * 0x100 + i) ^ 3u] = textures[n].rgba[i];
            }
        }
        console->identify("F3DEX2_FIFO_2_08");
        namespace dl = quorix_test::dl;
        using namespace dl::rdpcmd;
        dl::Writer w = console->writer(kList);
        // Triangles are the display processor's own commands, which only its raw command stream
        // carries: the triangle frame is sent as one, each command's opcode read in its low six bits.
        if (!triangles) w.put({dl::f3dex2::segment(1, 0)});
        // The depth image cleared to the farthest depth through a colour image, as games do.
        w.put({setColorImage(0, 2, kWidth, kDepthImage), setScissor(0, 0, 0, kWidth * 4, kHeight * 4),
               setOtherMode(0x300000, 0), setFillColor(0xFFFCFFFCu), fillRect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4),
               pipeSync()});
        // The colour image is cleared to kMemory16, repeated in both halves of the 32-bit fill
        // colour.
        w.put({setColorImage(0, 2, kWidth, kColourImage), setDepthImage(kDepthImage),
               setScissor(0, 0, 0, kWidth * 4, kHeight * 4), setOtherMode(0x300000, 0),
               setFillColor((uint32_t(kMemory16) << 16) | kMemory16), fillRect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4)});
        for (uint8_t n = 0; n < 2; n++) {
            // Each 8 x 8 RGBA32 image takes 256 bytes, 32 TMEM words, so texture 1 loads at word
            // 32.
            const uint16_t tmem = n * 32;
            w.put({pipeSync(), setTextureImage(0, 3, 8, kTextureImages + n * 0x100u), setTile(0, 3, 2, tmem, 7), loadSync(),
                   loadTile(7, 0, 0, 7 << 2, 7 << 2), setTile(0, 3, 2, tmem, n, 0, 0, 3, 0, 0, 3, 0),
                   setTileSize(n, 0, 0, 7 << 2, 7 << 2)});
        }
        // kMemory16 widened to 8 bits, as it reads back: 41, 82, 123 and alpha 1.
        const Color memory = {float((5 << 3) | (5 >> 2)) / 255.0f, float((10 << 3) | (10 >> 2)) / 255.0f,
                              float((15 << 3) | (15 >> 2)) / 255.0f, 1.0f};
        // Pixels outside every draw keep the cleared colour.
        std::vector<uint16_t> expected(size_t(kWidth) * kHeight, kMemory16);
        const std::vector<RasterCase> cases = rasterCases();
        size_t count = 0;
        for (size_t n = 0; n < cases.size(); n++) {
            const RasterCase& c = cases[n];
            if (drawn.count(c.name) == 0) continue;
            count++;
            RasterDraw draw;
            testing::combinerWords(c.c0, c.c1, draw.ccL, draw.ccH);
            draw.omL = c.omL;
            draw.omH = c.omH;
            draw.flags = c.flags;
            std::copy(kPrimValue, kPrimValue + 4, draw.prim);
            std::copy(kEnvValue, kEnvValue + 4, draw.env);
            std::copy(kFogValue, kFogValue + 4, draw.fog);
            std::copy(kBlendValue, kBlendValue + 4, draw.blend);
            // Shade is set only for triangles; texture rectangles carry none, so their reference
            // shade stays zero.
            if (triangles) std::copy(kShadeValue, kShadeValue + 4, draw.shade);
            draw.primLod = 51 / 255.0f;
            draw.x0 = int32_t(n % 6) * 12 + 2;
            draw.y0 = int32_t(n / 6) * 12 + 2;
            draw.x1 = draw.x0 + 8;
            draw.y1 = draw.y0 + 8;
            draw.tiles[0].slot = c.tex0;
            draw.tiles[1].slot = c.tex1;
            draw.texcoordScale = c.texcoordScale;
            // The rectangle starts a quarter texel in, as the reference samples (s10.5), and steps a
            // texel per pixel (s5.10); its tile is the first texture's.
            w.put({pipeSync(), setCombine(draw.ccL & 0xFFFFFFu, draw.ccH), setOtherMode(draw.omH & 0xFFFFFFu, draw.omL),
                   setPrimColor(0, 51, rgba8(kPrimValue)), setEnvColor(rgba8(kEnvValue)), setFogColor(rgba8(kFogValue)),
                   setBlendColor(rgba8(kBlendValue))});
            // The tile of the first texture, or tile 0 when the case has none.
            const uint8_t tile = uint8_t(std::max(c.tex0, 0));
            if (triangles) {
                putRectangleTriangles(w, draw, tile);
            } else {
                // Corners in quarter pixels, and the per-pixel step in s5.10, 1,024 a texel: a
                // scale of 1.25 is 1,280.
                w.put(texRect(uint32_t(draw.x0) * 4, uint32_t(draw.y0) * 4, uint32_t(draw.x1) * 4, uint32_t(draw.y1) * 4,
                              tile, 8, 8, int16_t(std::lround(c.texcoordScale * 1024.0f)),
                              int16_t(std::lround(c.texcoordScale * 1024.0f))));
            }
            for (int32_t j = 0; j < 8; j++) {
                for (int32_t i = 0; i < 8; i++) {
                    Color out;
                    // A dropped pixel keeps the cleared colour in the expected image.
                    if (!referencePixel(draw, textures.data(), i, j, memory, out)) continue;
                    // The top five bits of the byte: 200 becomes 25.
                    auto five = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)) >> 3; };
                    expected[size_t(draw.y0 + j) * kWidth + size_t(draw.x0 + i)] =
                        uint16_t((five(out[0]) << 11) | (five(out[1]) << 6) | (five(out[2]) << 1) | 1u);
                }
            }
        }
        // Every requested name must be a table case, or a test would pass having drawn less.
        EXPECT_EQ(count, drawn.size());
        if (triangles) {
            // Decal depth (cell 23): a red surface at depth 0.5, then green decals at 0.5 (left
            // half, drawn) and 0.75 (right half, hidden).
            RasterDraw surface;
            testing::combinerWords(kPrimOnly, kPrimOnly, surface.ccL, surface.ccH);
            surface.omL = kCvgFull | kZCompare | kZUpdate;
            surface.omH = kOneCycle | kDitherOff;
            surface.x0 = 62, surface.y0 = 38, surface.x1 = 70, surface.y1 = 46, surface.z = 0.5f;
            RasterDraw left = surface, right = surface;
            left.omL = right.omL = kCvgFull | kZCompare | kZModeDecal;
            left.x1 = right.x0 = 66;
            right.z = 0.75f;
            const std::pair<const RasterDraw*, uint32_t> draws[] = {
                {&surface, 0xFF0000FFu}, {&left, 0x00FF00FFu}, {&right, 0x00FF00FFu}};
            for (const auto& [d, colour] : draws) {
                w.put({pipeSync(), setCombine(d->ccL & 0xFFFFFFu, d->ccH), setOtherMode(d->omH & 0xFFFFFFu, d->omL),
                       setPrimColor(0, 0, colour)});
                putRectangleTriangles(w, *d, 0, true);
            }
            for (int32_t y = 38; y < 46; y++) {
                // 0x07C1 is green 31 with coverage, 0xF801 red 31 with coverage.
                for (int32_t x = 62; x < 70; x++) expected[size_t(y) * kWidth + size_t(x)] = x < 66 ? 0x07C1 : 0xF801;
            }
        }
        w.put({dl::op(0xE9)});
        if (!triangles) w.put({dl::f3dex2::endDl()});
        // live must hold the textures and command list before the console reads them from it.
        std::memcpy(live.data(), ram.data(), ram.size());
        if (triangles) {
            // The raw stream runs from kList up to the writer's end address.
            console->runRaw(kList, w.address());
        } else {
            console->run(kList);
        }
        uint32_t index = 0;
        // Takes the workload the run produced and lets the queue thread finish it before the image
        // is read.
        EXPECT_TRUE(console->queue.threadNextWorkload(index));
        console->queue.threadAdvanceBarrier();

        std::string text;
        std::set<uint32_t> cells;
        for (uint32_t y = 0; y < kHeight; y++) {
            for (uint32_t x = 0; x < kWidth; x++) {
                const uint32_t address = kColourImage + (y * kWidth + x) * 2;
                // Reads the 16-bit pixel high byte first, each byte through the same ^ 3 swap as
                // the writes.
                const uint16_t got = uint16_t((live[address ^ 3u] << 8) | live[(address + 1) ^ 3u]);
                const uint16_t want = expected[size_t(y) * kWidth + x];
                const uint32_t cell = (y / 12) * 6 + x / 12;
                // Matching pixels and cells already reported are skipped.
                if (got == want || !cells.insert(cell).second) continue;
                char line[160];
                const std::string name = cell < cases.size() ? cases[cell].name : "cell " + std::to_string(cell);
                std::snprintf(line, sizeof(line), "%s at (%u, %u): got %04X, want %04X\n", name.c_str(), x, y, got,
                              want);
                text += line;
            }
        }
        return text;
        }
};

TEST_F(TableInRAMTest, RectanglesOfTheTableDrawnToRAMEqualTheReference) {
    EXPECT_EQ(drawToRAM({"PrimitiveColour", "PrimitiveMinusEnvironmentByPrimLodFraction", "Texel0PointSampled",
                         "LerpPrimitiveToEnvironmentByTexel", "ThreePointFilter", "AverageFilter",
                         "TwoCyclesTexel1InSecondCycle", "AlphaCompareDropsClearTexels",
                         "ForceBlendWithMemoryByInputAlpha", "BlendColourByFogAlpha",
                         "MemoryPassedThroughWithoutForceBlend", "LodFractionFromTextureLod"},
                        false),
              "");
}

// Every case of the table but copy mode (32-bit texels cannot be copied) and the renderer's own
// four-point filter, with shade, as the display processor's triangles, and the decal pair
// drawn over a surface with depth.
TEST_F(TableInRAMTest, TrianglesOfTheTableDrawnToRAMEqualTheReference) {
    std::set<std::string> names;
    for (const RasterCase& c : rasterCases()) {
        // Leaves out the copy-mode cases and the four-point bilinear case.
        if (((c.omH >> 20) & 3) != 2 && (c.flags & 16) == 0) names.insert(c.name);
    }
    // Two copy-mode cases and one four-point case leave 19 of the 22.
    EXPECT_EQ(names.size(), rasterCases().size() - 3);
    EXPECT_EQ(drawToRAM(names, true), "");
}

class CountingCacheTest : public RasterShaderTest {};

TEST_F(CountingCacheTest, OneDescriptionSubmittedTwiceCompilesOnceAndFillIsNeverSubmitted) {
    RasterShaderCache cache(2, 2);
    cache.setup(device.get(), brevin::RenderShaderFormat::SPIRV, library.get(), brevin::RenderMultisampling());
    ShaderDescription d;
    testing::combinerWords(kPrimOnly, kPrimOnly, d.ccL, d.ccH);
    d.omH = kOneCycle;
    d.flags = kFlagsSmoothNoClip;
    // The second submit of the same description must not compile again.
    cache.submit(d);
    cache.submit(d);
    ShaderDescription fill = d;
    fill.omH = kFill;
    // Fill-mode descriptions never reach the compiler.
    cache.submit(fill);
    cache.waitForQueue();
    EXPECT_EQ(cache.compilationCount(), 1u);
    EXPECT_EQ(cache.shaderCount(), 1u);
    EXPECT_NE(cache.getGPUShader(d), nullptr);
    EXPECT_EQ(cache.getGPUShader(fill), nullptr);
    // A description differing in a bit the shaders ignore is a different shader.
    ShaderDescription other = d;
    // Bit 30 is set only here, so this description differs from d.
    other.flags |= 1u << 30;
    cache.submit(other);
    cache.waitForQueue();
    EXPECT_EQ(cache.shaderCount(), 2u);
    // destroyAll lets a description be submitted again.
    cache.destroyAll();
    EXPECT_EQ(cache.shaderCount(), 0u);
    cache.submit(d);
    cache.waitForQueue();
    EXPECT_EQ(cache.compilationCount(), 3u);
}

TEST_F(CountingCacheTest, MultisampledShadersBuildAndSpecialise) {
    brevin::RenderMultisampling four;
    four.sampleCount = 4;
    RasterShaderCache cache(2, 2);
    // The uber set and the specialised shaders are built for 4 samples.
    cache.setup(device.get(), brevin::RenderShaderFormat::SPIRV, library.get(), four);
    cache.getGPUShaderUber()->waitForPipelineCreation();
    for (const auto& pipeline : cache.getGPUShaderUber()->pipelines) EXPECT_NE(pipeline, nullptr);
    ShaderDescription smooth, flat;
    testing::combinerWords(kModulate, kModulate, smooth.ccL, smooth.ccH);
    smooth.omL = kZModeDecal | kZCompare;
    smooth.flags = kFlagsSmoothNoClip | kUsesTexel0;
    flat = smooth;
    // Clearing bit 3 of the flags makes a second description.
    flat.flags &= ~(1u << 3);
    cache.submit(smooth);
    cache.submit(flat);
    cache.waitForQueue();
    EXPECT_EQ(cache.shaderCount(), 2u);
}

TEST_F(CountingCacheTest, AShaderWhosePipelineFailsIsDroppedAndItsDrawsKeepTheUberPipeline) {
    testing::RefusingDevice refusing(device.get());
    RasterShaderCache cache(1, 2);
    cache.setup(&refusing, brevin::RenderShaderFormat::SPIRV, library.get(), brevin::RenderMultisampling());
    cache.getGPUShaderUber()->waitForPipelineCreation();
    // Refusal starts only after the uber pipelines exist, so only the specialised pipeline fails.
    refusing.refuseGraphicsPipelines = true;
    ShaderDescription d;
    testing::combinerWords(kShadeOnly, kShadeOnly, d.ccL, d.ccH);
    d.flags = kFlagsSmoothNoClip;
    cache.submit(d);
    cache.waitForQueue();
    EXPECT_EQ(cache.compilationCount(), 1u);
    // The failed compile counts, but no shader is kept, so its draws stay on the uber pipelines.
    EXPECT_EQ(cache.shaderCount(), 0u);
    EXPECT_EQ(cache.getGPUShader(d), nullptr);
    // It is not compiled again every frame.
    cache.submit(d);
    cache.waitForQueue();
    // The description is remembered as submitted, so it is not compiled again.
    EXPECT_EQ(cache.compilationCount(), 1u);
}

TEST_F(CountingCacheTest, WaitForAllDropsPendingDescriptionsWhichStaySubmitted) {
    RasterShaderCache cache(1, 2);
    cache.setup(device.get(), brevin::RenderShaderFormat::SPIRV, library.get(), brevin::RenderMultisampling());
    std::vector<ShaderDescription> many;
    for (uint32_t i = 0; i < 12; i++) {
        ShaderDescription d;
        testing::combinerWords(kPrimOnly, kPrimOnly, d.ccL, d.ccH);
        d.flags = kFlagsSmoothNoClip | (i << 30) | ((i & 3) << 9);
        many.push_back(d);
        cache.submit(d);
    }
    // With one compile thread, waitForAll returns while descriptions are still pending and drops
    // them, so fewer than 12 compile.
    cache.waitForAll();
    const uint64_t compiled = cache.compilationCount();
    EXPECT_LT(compiled, 12u);
    for (const ShaderDescription& d : many) cache.submit(d);
    cache.waitForQueue();
    // Dropped descriptions stay marked as submitted, so submitting them again compiles nothing.
    EXPECT_EQ(cache.compilationCount(), compiled);
}

} // namespace
} // namespace Zentro
