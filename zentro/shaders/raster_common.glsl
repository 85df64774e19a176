// What every raster shader sees: the raster pass's four descriptor sets, the per-draw push
// constants and the five description words of the draw. The words come from the draw's
// `DynamicRenderParams` record in the uber shaders and from specialisation constants (ids 0 to 4)
// in the specialised ones, which the respecialiser folds so that dead paths disappear.
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_samplerless_texture_functions : require

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

// Console raster constants of one draw, 128 bytes.
struct RDPParams {
    vec4 primColor;
    vec2 primLOD; // LOD fraction, minimum level
    vec2 primDepth;
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    float keyCenter[3];
    float keyScale[3];
    int convertK[6];
};

// One tile descriptor, 64 bytes: masks are sizes (1 << mask, 0 without), shifts are the scale
// factors of the shift codes, the corners are 10.2 fixed point.
struct RDPTile {
    uint fmt, siz, stride, address, palette;
    uint masks, maskt;
    float shifts, shiftt;
    float uls, ult, lrs, lrt;
    uint cms, cmt;
    uint nativeSampler;
};

// What the texture cache resolved for a tile, 52 bytes (scalars only, so the stride stays 52).
struct GPUTile {
    float ulScaleX, ulScaleY;
    float tcScaleX, tcScaleY;
    uint texelShiftX, texelShiftY;
    uint texelMaskX, texelMaskY;
    uint textureIndex;
    float dimX, dimY, dimZ;
    uint flags; // 1 converted copy, 2 replaced, 4 tile copy, 8 raw TMEM, 16 mipmaps, 32 shifted by half
};

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

layout(set = 0, binding = 1) uniform FrParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
} gFrame;
layout(set = 0, binding = 2, std430) readonly buffer InstanceRDPParams { RDPParams instanceRDPParams[]; };
layout(set = 0, binding = 3, std430) readonly buffer RDPTilesBuffer { RDPTile RDPTiles[]; };
layout(set = 0, binding = 4, std430) readonly buffer GPUTilesBuffer { GPUTile GPUTiles[]; };
layout(set = 0, binding = 5, std430) readonly buffer InstanceRenderIndices { RenderIndices instanceRenderIndices[]; };
layout(set = 0, binding = 6, std430) readonly buffer DynamicRenderParamsBuffer { RenderParams DynamicRenderParams[]; };
// The fixed samplers by (U, V) address mode: wrap, mirror, clamp; linear then nearest.
layout(set = 0, binding = 7) uniform sampler gLinearWrapWrapSampler;
layout(set = 0, binding = 8) uniform sampler gLinearWrapMirrorSampler;
layout(set = 0, binding = 9) uniform sampler gLinearWrapClampSampler;
layout(set = 0, binding = 10) uniform sampler gLinearMirrorWrapSampler;
layout(set = 0, binding = 11) uniform sampler gLinearMirrorMirrorSampler;
layout(set = 0, binding = 12) uniform sampler gLinearMirrorClampSampler;
layout(set = 0, binding = 13) uniform sampler gLinearClampWrapSampler;
layout(set = 0, binding = 14) uniform sampler gLinearClampMirrorSampler;
layout(set = 0, binding = 15) uniform sampler gLinearClampClampSampler;
layout(set = 0, binding = 16) uniform sampler gNearestWrapWrapSampler;
layout(set = 0, binding = 17) uniform sampler gNearestWrapMirrorSampler;
layout(set = 0, binding = 18) uniform sampler gNearestWrapClampSampler;
layout(set = 0, binding = 19) uniform sampler gNearestMirrorWrapSampler;
layout(set = 0, binding = 20) uniform sampler gNearestMirrorMirrorSampler;
layout(set = 0, binding = 21) uniform sampler gNearestMirrorClampSampler;
layout(set = 0, binding = 22) uniform sampler gNearestClampWrapSampler;
layout(set = 0, binding = 23) uniform sampler gNearestClampMirrorSampler;
layout(set = 0, binding = 24) uniform sampler gNearestClampClampSampler;

layout(set = 1, binding = 0) uniform texture2D gTextures[];
layout(set = 2, binding = 0) uniform utexture1D gTMEM[];

layout(set = 3, binding = 0) uniform FbParams {
    vec2 resolution; // console pixels
    vec2 resolutionScale;
    float horizontalMisalignment;
    uint ditherIntoColor; // 1: drawn for a 16-bit image in console RAM, dithered by the draws
} gFb;
#ifdef RASTER_MULTISAMPLED
layout(set = 3, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 3, binding = 2) uniform texture2D gBackgroundDepth;
#endif

layout(push_constant) uniform RasterParams {
    uint renderIndex;
    float mipLODBias;
    float zFightToleranceScale;
    float textureDetailAtDistance;
    vec2 screenScale;
    vec2 screenOffset;
    float skyDitherReduction;
    float skyRowOffset;
    uint skyRectangle;
} gRaster;

#ifdef RASTER_SPEC_CONSTANTS
layout(constant_id = 0) const int rpOtherModeL = 0;
layout(constant_id = 1) const int rpOtherModeH = 0;
layout(constant_id = 2) const int rpColorCombinerL = 0;
layout(constant_id = 3) const int rpColorCombinerH = 0;
layout(constant_id = 4) const int rpFlagsValue = 0;

RenderParams getRenderParams() {
    return RenderParams(uint(rpColorCombinerL), uint(rpColorCombinerH), uint(rpOtherModeL), uint(rpOtherModeH),
                        uint(rpFlagsValue));
}
#else
RenderParams getRenderParams() {
    return DynamicRenderParams[instanceRenderIndices[gRaster.renderIndex].instanceIndex];
}
#endif

uint bitsOf(uint word, uint shift, uint count) { return (word >> shift) & ((1u << count) - 1u); }

// An integer hash of two words: the noise of the combiner, the alpha dither and the post-blend
// dither. No loop, so code that a specialisation leaves unreachable folds away whole.
uint rasterHash(uint x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

uint rasterRandom(uint a, uint b) { return rasterHash(a ^ rasterHash(b + 0x9E3779B9u)); }

// Noise in [0, 1) for a console pixel, new every frame.
float pixelNoise(vec2 fragCoord, uint salt) {
    uvec2 p = uvec2(fragCoord / max(gFb.resolutionScale, vec2(1.0)));
    return float(rasterRandom(p.x + (p.y << 16), gFrame.frameCount * 4u + salt) & 0xFFFFu) / 65536.0;
}
