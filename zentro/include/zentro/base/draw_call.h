// The records the display-list interpreter fills for every draw of a game frame and the render
// side reads back: the draw call and its tiles, the TMEM load it depends on, its shader key and
// the transform group of a matrix. Each is copied as one block, so field order is fixed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zentro/base/common.h"
#include "zentro/base/interop.h"
#include "zentro/base/load_types.h"

namespace Zentro {

// LoadTile (one RDP tile descriptor as a load or a draw saw it, coordinates in 10.2 fixed point)
// and LoadTexture (the texture image in force when a load ran) are shared with texture dumps.
static_assert(sizeof(LoadTile) == 22);
static_assert(sizeof(LoadTexture) == 8);

// One TMEM load command, kept in order so the full synchronisation can replay it.
struct LoadOperation {
    enum class Type : uint32_t { Tile = 0, Block = 1, TLUT = 2 };

    Type type = Type::Tile;
    LoadTile tile;
    LoadTexture texture;
    uint8_t tileIndex = 0;
    uint16_t coordinates[4]{}; // as received; for a block uls, ult, lrs, dxt
};
static_assert(sizeof(LoadOperation) == 48);

// The five words of emulated raster state that decide how a draw's pixels are shaded and
// blended; every bit takes part in identity (hashed as one 20-byte block).
struct ShaderDescription {
    uint32_t ccL = 0;
    uint32_t ccH = 0;
    uint32_t omL = 0;
    uint32_t omH = 0;
    uint32_t flags = 0;

    bool operator==(const ShaderDescription&) const = default;
    // XXH3-64 (seed 0) of the five words, little-endian: the only identity of a description.
    uint64_t hash() const;
    // The words as shader source: "RenderParams rp;rp.omL = <omL>U;...rp.flags = <flags>;".
    std::string toShader() const;
};
static_assert(sizeof(ShaderDescription) == 20);

// Every setting a run of triangles shares.
struct DrawCall {
    uint32_t zero = 0;
    uint32_t uid = 0;
    uint16_t minWorldMatrix = 0xFFFF;
    uint16_t maxWorldMatrix = 0;
    uint32_t triangleCount = 0;
    FixedRect rect;
    int16_t rectDsdx = 0;
    int16_t rectDtdy = 0;
    uint16_t rectLeftOrigin = 2048;  // 0x800 and above: no origin
    uint16_t rectRightOrigin = 2048;
    FixedRect scissorRect;
    uint16_t scissorLeftOrigin = 2048;
    uint16_t scissorRightOrigin = 2048;
    uint32_t colorCombinerL = 0;
    uint32_t colorCombinerH = 0;
    uint32_t otherModeL = 0; // bit 4 depth compare, bit 5 depth update, bit 14 force blend
    uint32_t otherModeH = 0; // bits 6-7 RGB dither, bits 20-21 cycle type (3 fill)
    interop::float4 primColor;
    float primLOD[2]{};
    float primDepth[2]{};
    interop::float4 envColor;
    interop::float4 fogColor;
    interop::float4 blendColor;
    float key[6]{};
    int32_t convert[6]{};
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0;
    uint32_t tileCount = 0;
    uint32_t loadIndex = 0;
    uint32_t loadCount = 0;
    uint8_t rectAspect = 0; // 0 automatic, 1 stretch, 2 adjust
    uint8_t scissorMode = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t noN = 0;
    uint8_t background = 0;
    uint32_t skyIdentity[2]{};
    float skyRowOffsets[2]{}; // current and previous game frame
    uint32_t geometryMode = 0; // bit 17 lighting, bit 18 texture-coordinate generation
    uint32_t objRenderMode = 0;
    uint32_t cullBothMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint8_t vertexTestZ = 0; // 0 none, 1 test start, 2 test end
    uint32_t vertexTestZIndex = 0;
    uint32_t extendedFlags = 0;
    interop::ExtraParams extraParams;
    uint32_t changedAttributes = 0;

    static constexpr uint32_t kDepthCompareBit = 1u << 4;
    static constexpr uint32_t kDepthUpdateBit = 1u << 5;
    static constexpr uint32_t kForceBlendBit = 1u << 14;
    static constexpr uint32_t kCycleTypeShift = 20;
    static constexpr uint32_t kFillCycle = 3;
    static constexpr uint32_t kRgbDitherShift = 6;

    uint32_t cycleType() const { return (otherModeH >> kCycleTypeShift) & 3u; }
    uint32_t rgbDither() const { return (otherModeH >> kRgbDitherShift) & 3u; }
    // A rectangle that steps one texel per pixel both ways (1.0 in 5.10, either direction), so
    // drawing it at native resolution loses nothing. Untextured steps (0) are not identity.
    bool identityRectScale() const {
        return (rectDsdx == 1024 || rectDsdx == -1024) && (rectDtdy == 1024 || rectDtdy == -1024);
    }
};

// Which texels the colour combiner reads: one cycle reads what its second cycle selects; two
// cycles read TEXEL0 through the first cycle's TEXEL0 or the second's TEXEL1 (the texel of the
// next pixel), and TEXEL1 the other way round. Copy mode reads texel 0, fill mode none.
void combinerTexelUse(uint32_t combinerL, uint32_t combinerH, uint32_t otherModeH, bool& texel0, bool& texel1);

// One tile of one draw call: what the texture cache resolves into a GPU tile.
struct DrawCallTile {
    LoadTile tile;
    uint64_t tmemHashOrID = 0; // TMEM hash, or the tile-copy id when tileCopyUsed
    uint16_t sampleWidth = 0;
    uint16_t sampleHeight = 0;
    uint16_t lineWidth = 0;
    uint32_t tlut = 0;
    int32_t minS = INT32_MAX;
    int32_t minT = INT32_MAX;
    int32_t maxS = INT32_MIN;
    int32_t maxT = INT32_MIN;
    uint8_t syncRequired = 0;
    uint8_t tileCopyUsed = 0;
    uint16_t tileCopyWidth = 0;
    uint16_t tileCopyHeight = 0;
    uint8_t reinterpretTile = 0; // bit 0 set with TLUT on; the 5-bit conversion field
    uint8_t reinterpretSiz = 0;
    uint8_t reinterpretFmt = 0;
    uint8_t rawTMEM = 0;
    uint8_t valid = 0;
    uint8_t loaded = 0;
};

// Identity and interpolation modes of one transform, read by the frame matcher.
struct TransformGroup {
    uint32_t matrixId = 0; // 0 never interpolate, 0xFFFFFFFF matched by draw order
    uint8_t decompose = 0;
    uint8_t background = 0;
    uint8_t positionInterpolation = 0;
    uint8_t rotationInterpolation = 0;
    uint8_t scaleInterpolation = 0;
    uint8_t skewInterpolation = 0;
    uint8_t perspectiveInterpolation = 0;
    uint8_t vertexInterpolation = 0;
    uint8_t texcoordInterpolation = 0;
    uint8_t tileInterpolation = 0;
    uint8_t lookAtInterpolation = 0;
    uint8_t ordering = 0;
    uint8_t aspectRatio = 0;
    uint8_t editable = 0;

    bool operator==(const TransformGroup&) const = default;

    // The group a workload holds at index 0 before any command runs.
    static constexpr TransformGroup seed() {
        return {0xFFFFFFFFu, 1, 0, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0};
    }
};

// A diagnostic about a display list, collected into the workload in developer mode.
struct CommandWarning {
    enum class Kind : uint32_t { LoadOperation = 0, TextureTile = 1, DrawCall = 2 };

    Kind kind = Kind::LoadOperation;
    std::string text;
    // LoadOperation: the operation's number; TextureTile: the tile's; DrawCall: all three.
    uint32_t indices[3]{};

    // printf-style text; the caller sets the kind and indices.
    static CommandWarning format(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// A run of consecutive game calls drawn while one sprite command (a background) was open.
struct SpriteCommand {
    uint32_t fbPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t gameCallIndex = 0; // the first call
    uint32_t callCount = 0;
    uint64_t id = 0;
};

} // namespace Zentro
