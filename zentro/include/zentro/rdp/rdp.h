// The emulated raster processor (RDP): the register state the game's raster commands set
// (images, tile descriptors, colours, modes, scissor, key and convert), the 4 KiB TMEM, the
// stacks the extended commands push and pop, and the raw command-stream side the interpreter
// walks (its table, command lengths and the carry-over of a command split across two streams).
// Owned by the State; graphics thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "zentro/base/common.h"
#include "zentro/base/draw_call.h"
#include "zentro/base/interop.h"
#include "zentro/framebuffers/framebuffer_manager.h"
#include "zentro/interpreter/display_list.h"

namespace Zentro {

struct GBI;
struct State;

// Where rectangles and scissors are anchored: origins below 2048 move x by a share of the
// colour image's width; offsets and bounds apply in 10.2 fixed point.
struct ExtendedAlignment {
    uint16_t leftOrigin = 2048;
    uint16_t rightOrigin = 2048;
    int32_t leftOffset = 0;
    int32_t topOffset = 0;
    int32_t rightOffset = 0;
    int32_t bottomOffset = 0;
    int32_t leftBound = INT32_MIN;
    int32_t topBound = INT32_MIN;
    int32_t rightBound = INT32_MAX;
    int32_t bottomBound = INT32_MAX;
};

struct ColorImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;
};

struct RDP {
    static constexpr int32_t kStackSize = 16;
    static constexpr uint32_t kTMEMSize = 4096;
    enum Stack : uint32_t { Combine, EnvColor, PrimColor, PrimDepth, BlendColor, FogColor, FillColor, Scissor, StackCount };

    explicit RDP(State* state);

    void reset();
    // Back to defaults at every full synchronisation: alignments, extended flags, aspect.
    void clearExtended();

    void setGBI(GBI* gbi) { gbiTable = gbi; }
    // Command length in 64-bit words of a raw command id.
    uint32_t commandWordLength(uint32_t id) const { return commandWordLengths[id & 0xFFU]; }

    uint32_t maskAddress(uint32_t address) const;
    // x (10.2) moved by the origin rule: origins below 2048 add (origin x colour width) >> 8.
    int32_t movedFromOrigin(int32_t x, uint16_t origin) const;

    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setCombine(uint64_t combine);
    void pushCombine();
    void popCombine();
    void setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                 uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts);
    void setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void setTileReplacementHash(uint8_t tile, uint64_t hash);
    void clearTileReplacementHash(uint8_t tile);
    void setEnvColor(uint32_t rgba);
    void setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba);
    void setBlendColor(uint32_t rgba);
    void setFogColor(uint32_t rgba);
    void setFillColor(uint32_t fill);
    void pushEnvColor();
    void popEnvColor();
    void pushPrimColor();
    void popPrimColor();
    void pushBlendColor();
    void popBlendColor();
    void pushFogColor();
    void popFogColor();
    void pushFillColor();
    void popFillColor();
    void setOtherMode(uint32_t high, uint32_t low);
    void setPrimDepth(uint16_t z, uint16_t dz);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& align);
    void pushScissor();
    void popScissor();
    void setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5);
    void setKeyR(uint32_t centre, uint32_t scale, uint32_t width);
    void setKeyGB(uint32_t centreG, uint32_t scaleG, uint32_t widthG, uint32_t centreB, uint32_t scaleB,
                  uint32_t widthB);
    void setRectAlign(const ExtendedAlignment& align) { rectAlignment = align; }
    void setScissorAlign(const ExtendedAlignment& align) { scissorAlignment = align; }
    void setRectAspect(uint8_t aspect) { rectAspect = aspect; }
    void forceUpscale2D(bool force);
    void forceTrueBilerp(uint8_t mode);
    void forceScaleLOD(bool force);

    // Drawing. Every draw first checks whether an image changed and starts a new framebuffer
    // pair then. Rectangles are 10.2 fixed point, texture coordinates s10.5, steps s5.10.
    void checkFramebufferPair();
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t uls, int16_t ult, int16_t dsdx,
                  int16_t dtdy, bool flip);
    void drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t uls, int16_t ult, int16_t dsdx,
                  int16_t dtdy, bool flip, const ExtendedAlignment& align);
    void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t uls, int16_t ult,
                     int16_t dsdx, int16_t dtdy, bool flip);
    void drawTexRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t uls, int16_t ult,
                     int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& align);
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry);
    void fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& align);
    // 3 x count screen-space vertices: x, y (pixels), z, w; s, t; r, g, b, a.
    void drawTris(uint32_t count, const float* positions, const float* texcoords, const float* colours, uint8_t tile,
                  uint8_t levels);
    // Widens the sampled-coordinate bounds of the current draw call's tiles.
    void updateCallTexcoords(float s, float t);

    // TMEM loads. The commands update the descriptor, check the RAM they read against the
    // current pair and the emulated framebuffers, and record the operation; the operations
    // write TMEM when the frame's loads are replayed.
    void loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt);
    void loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);
    void loadTileOperation(const LoadTile& tile, const LoadTexture& image, bool checkOnly);
    void loadBlockOperation(const LoadTile& tile, const LoadTexture& image, bool checkOnly);
    void loadTLUTOperation(const LoadTile& tile, const LoadTexture& image, bool checkOnly);
    // Closes the current pair when [start, end) meets the rows it has drawn.
    void checkImageOverlap(uint32_t start, uint32_t end);
    void checkFramebufferOverlap(uint32_t tmemStart, uint32_t tmemWords, uint32_t tmemMask, uint32_t start,
                                 uint32_t end, uint32_t rowWidth, uint32_t rowCount, bool rgba32, bool makeTileCopy);
    // The replacement-texture hash of the RAM a tile load would read: XXH3-64 of the bytes as they
    // lie in host memory, then siz, fmt and the two extra halfwords. False when lrs < uls.
    bool loadTileReplacementHash(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                                 uint8_t fmt, uint16_t extra0, uint16_t extra1, uint64_t& hash) const;
    // The hash as above; true when a loaded texture pack replaces it (the texture cache tells).
    bool loadTileReplacementCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                                  uint8_t fmt, uint16_t extra0, uint16_t extra1, uint64_t& hash) const;
    bool loadTileCopyCheck(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt);

    // Stack tops.
    uint64_t combine() const { return combineStack[depths[Combine] - 1]; }
    const interop::float4& envColor() const { return envColorStack[depths[EnvColor] - 1]; }
    const interop::float4& primColor() const { return primColorStack[depths[PrimColor] - 1]; }
    const interop::float4& primLOD() const { return primLODStack[depths[PrimColor] - 1]; }
    const interop::float4& primDepth() const { return primDepthStack[depths[PrimDepth] - 1]; }
    const interop::float4& blendColor() const { return blendColorStack[depths[BlendColor] - 1]; }
    const interop::float4& fogColor() const { return fogColorStack[depths[FogColor] - 1]; }
    uint32_t fillColor() const { return fillColorStack[depths[FillColor] - 1]; }
    const FixedRect& scissor() const { return scissorStack[depths[Scissor] - 1]; }
    uint8_t scissorMode() const { return scissorModeStack[depths[Scissor] - 1]; }
    uint16_t scissorLeftOrigin() const { return scissorLeftOrigins[depths[Scissor] - 1]; }
    uint16_t scissorRightOrigin() const { return scissorRightOrigins[depths[Scissor] - 1]; }

    uint8_t TMEM[kTMEMSize]{};
    LoadTexture texture;
    LoadTile tiles[8]{};
    uint64_t tileReplacementHashes[8]{};
    ColorImage colorImage;
    bool colorImageChanged = false;
    uint32_t depthImageAddress = 0;
    bool depthImageChanged = false;
    ExtendedAlignment rectAlignment;
    ExtendedAlignment scissorAlignment;
    uint8_t rectAspect = 0;
    uint16_t scissorLeftOrigins[kStackSize]{};
    uint16_t scissorRightOrigins[kStackSize]{};
    uint32_t extendedFlags = 0;
    LoadOperation loadOperations[512]{};
    GBI* gbiTable = nullptr;
    // Ids 8-15 (triangles) take 4 + 8 x shade + 8 x texture + 2 x depth words (id bits 2, 1, 0);
    // the two textured rectangles 0x24 and 0x25 take 2; every other id 1.
    uint8_t commandWordLengths[256];
    State* state;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint64_t combineStack[kStackSize]{};
    interop::float4 envColorStack[kStackSize]{};
    interop::float4 primColorStack[kStackSize]{};
    interop::float4 primLODStack[kStackSize]{};
    interop::float4 primDepthStack[kStackSize]{};
    interop::float4 blendColorStack[kStackSize]{};
    interop::float4 fogColorStack[kStackSize]{};
    uint32_t fillColorStack[kStackSize]{};
    FixedRect scissorStack[kStackSize];
    uint8_t scissorModeStack[kStackSize]{};
    int32_t depths[StackCount];
    int32_t convert[6]{};
    interop::float4 keyCenter;
    interop::float4 keyScale;
    // A raw command split by the end of one stream waits here until the next stream completes it.
    uint32_t carryOverFilled = 0;
    uint32_t carryOverMissing = 0;
    alignas(8) uint8_t carryOver[256]{};
    std::vector<FramebufferManager::RegionTMEM*> pendingRegions;

private:
    void mark(uint32_t attribute);
};

} // namespace Zentro
