/*
 * Holds the raster processor's state between commands and turns changes into draw-status updates.
 * Colour, combine, primitive depth and scissor values live in small stacks indexed by depths[],
 * where a depth of 1 means only the base entry. Setters overwrite the top entry, push copies it
 * upward, and pop drops back but never below the base. Most setters, and each pop that moves, call
 * mark with an attribute number that State receives as a DrawAttribute. The colour and depth image
 * setters only raise changed flags, which the draw code consumes before its next draw.
 */
#include "zentro/rdp/rdp.h"

#include "zentro/base/draw_status.h"
#include "zentro/state/state.h"

namespace Zentro {

namespace {

// Red comes from the top byte and alpha from the bottom: 0xFF800040 gives {1.0, 128/255 ≈ 0.502,
// 0, 64/255 ≈ 0.251}.
interop::float4 colorFromWord(uint32_t rgba) {
    // Division, not a multiplication by the reciprocal: the results must match 8-bit / 255.
    return {float(rgba >> 24) / 255.0f, float((rgba >> 16) & 0xFFU) / 255.0f, float((rgba >> 8) & 0xFFU) / 255.0f,
            float(rgba & 0xFFU) / 255.0f};
}

// Push copies the top up (dropped at 16); returns nothing to mark.
template <typename T> void pushEntry(T* stack, int32_t& depth) {
    // depth counts live entries, so the top is at depth - 1 and a full stack ignores the push. The
    // next pop then drops to the entry below the unchanged top.
    if (depth < RDP::kStackSize) {
        stack[depth] = stack[depth - 1];
        ++depth;
    }
}

} // namespace

RDP::RDP(State* owner) : state(owner) {
    for (uint32_t id = 0; id < 256; ++id) {
        uint32_t words = 1;
        if (id >= 0x08 && id <= 0x0F) {
            // For ids 0x08 to 0x0F, bit 2 adds 8 words, bit 1 adds 8 and bit 0 adds 2 to a base of
            // 4. So 0x08 takes 4 words, 0x0B takes 4 + 8 + 2 = 14, and 0x0F takes 22.
            words = 4 + 8 * ((id >> 2) & 1U) + 8 * ((id >> 1) & 1U) + 2 * (id & 1U);
        } else if (id == 0x24 || id == 0x25) {
            words = 2;
        }
        commandWordLengths[id] = static_cast<uint8_t>(words);
    }
    // reset sets every depth to 1, which the setters rely on because they write at depth - 1.
    reset();
}

// The number is only cast and passed on; its meaning belongs to State's DrawAttribute.
void RDP::mark(uint32_t attribute) { state->updateDrawStatusAttribute(static_cast<DrawAttribute>(attribute)); }

void RDP::reset() {
    otherModeL = otherModeH = 0;
    combineStack[0] = 0;
    // Only the base entries are cleared. Higher entries keep old values but cannot be read until a
    // push copies over them.
    envColorStack[0] = primColorStack[0] = primLODStack[0] = primDepthStack[0] = {};
    blendColorStack[0] = fogColorStack[0] = {};
    fillColorStack[0] = 0;
    for (int32_t& depth : depths) {
        depth = 1;
    }
    for (int32_t& k : convert) {
        k = 0;
    }
    keyCenter = keyScale = {};
    // The base scissor spans 0 to 8192 on each axis. An origin of 2048 makes movedFromOrigin leave
    // x unchanged.
    scissorStack[0] = FixedRect(0, 0, 8192, 8192);
    scissorModeStack[0] = 0;
    scissorLeftOrigins[0] = scissorRightOrigins[0] = 2048;
    rectAlignment = scissorAlignment = ExtendedAlignment{};
    extendedFlags = 0;
    carryOverFilled = carryOverMissing = 0;
    rectAspect = 0;
}

// Unlike reset, this leaves images, tiles, modes and the colour, combine and scissor rectangle
// stacks as they are. Only the extended alignment, flags, aspect and the base scissor origins
// return to their defaults.
void RDP::clearExtended() {
    rectAlignment = scissorAlignment = ExtendedAlignment{};
    scissorLeftOrigins[0] = scissorRightOrigins[0] = 2048;
    extendedFlags = 0;
    rectAspect = 0;
}

// With extended RAM, a set top bit is simply removed: 0x80001000 becomes 0x1000. Otherwise only
// the low 24 bits survive: 0x12345678 becomes 0x345678.
uint32_t RDP::maskAddress(uint32_t address) const {
    if (state->extended.extendedRDRAM && (address & 0x80000000U) != 0) {
        return address - 0x80000000U;
    }
    return address & 0xFFFFFFU;
}

// An origin below 2048 shifts x by origin/256 of the colour image width. For example, origin 128
// on a 320-wide image adds (128 * 320) >> 8 = 160.
int32_t RDP::movedFromOrigin(int32_t x, uint16_t origin) const {
    if (origin >= 2048) {
        return x;
    }
    return x + ((int32_t(origin) * int32_t(colorImage.width)) >> 8);
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    address = maskAddress(address);
    // An identical image leaves colorImageChanged unset, so repeating the command does not force a
    // new framebuffer pair.
    if (colorImage.address == address && colorImage.fmt == fmt && colorImage.siz == siz && colorImage.width == width) {
        return;
    }
    colorImage = {address, fmt, siz, width};
    // checkFramebufferPair clears this flag again when it opens the new pair before the next draw.
    colorImageChanged = true;
}

void RDP::setDepthImage(uint32_t address) {
    address = maskAddress(address);
    if (depthImageAddress == address) {
        return;
    }
    depthImageAddress = address;
    depthImageChanged = true;
}

void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    // Unlike the colour and depth images, the texture image is not compared first, so every call
    // marks.
    texture = {maskAddress(address), fmt, siz, width};
    mark(8);
}

void RDP::setCombine(uint64_t value) {
    // The value is compared at the current top, so an unchanged combine skips the mark.
    if (combineStack[depths[Combine] - 1] == value) {
        return;
    }
    combineStack[depths[Combine] - 1] = value;
    mark(7);
}

void RDP::pushCombine() { pushEntry(combineStack, depths[Combine]); }

void RDP::popCombine() {
    // The mark is made because the exposed entry may differ from the popped one.
    if (depths[Combine] > 1) {
        --depths[Combine];
        mark(7);
    }
}

void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette, uint8_t cmt,
                  uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    // The index is masked, so any byte selects one of the eight tiles.
    LoadTile& t = tiles[tile & 7U];
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    t.cms = cms;
    t.cmt = cmt;
    t.masks = masks;
    t.maskt = maskt;
    t.shifts = shifts;
    t.shiftt = shiftt;
    mark(8);
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    LoadTile& t = tiles[tile & 7U];
    t.uls = uls;
    t.ult = ult;
    t.lrs = lrs;
    t.lrt = lrt;
    mark(8);
}

void RDP::setTileReplacementHash(uint8_t tile, uint64_t hash) {
    tileReplacementHashes[tile & 7U] = hash;
    mark(8);
}

void RDP::clearTileReplacementHash(uint8_t tile) { setTileReplacementHash(tile, 0); }

void RDP::setEnvColor(uint32_t rgba) {
    envColorStack[depths[EnvColor] - 1] = colorFromWord(rgba);
    mark(13);
}

void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t rgba) {
    const int32_t top = depths[PrimColor] - 1;
    primColorStack[top] = colorFromWord(rgba);
    // lodFraction 128 stores 0.5, and minLevel 16 also stores 0.5.
    primLODStack[top].x = float(lodFraction) / 256.0f;
    primLODStack[top].y = float(minLevel) / 32.0f;
    mark(12);
}

void RDP::setBlendColor(uint32_t rgba) {
    blendColorStack[depths[BlendColor] - 1] = colorFromWord(rgba);
    mark(16);
}

void RDP::setFogColor(uint32_t rgba) {
    fogColorStack[depths[FogColor] - 1] = colorFromWord(rgba);
    mark(14);
}

void RDP::setFillColor(uint32_t fill) {
    fillColorStack[depths[FillColor] - 1] = fill;
    mark(15);
}

void RDP::pushEnvColor() { pushEntry(envColorStack, depths[EnvColor]); }
void RDP::popEnvColor() {
    if (depths[EnvColor] > 1) {
        --depths[EnvColor];
        mark(13);
    }
}

void RDP::pushPrimColor() {
    // The LOD stack shares the PrimColor depth, so it is copied here before pushEntry raises that
    // depth. Doing it afterwards would write one slot too high.
    if (depths[PrimColor] < kStackSize) {
        primLODStack[depths[PrimColor]] = primLODStack[depths[PrimColor] - 1];
    }
    pushEntry(primColorStack, depths[PrimColor]);
}
void RDP::popPrimColor() {
    if (depths[PrimColor] > 1) {
        --depths[PrimColor];
        mark(12);
    }
}

void RDP::pushBlendColor() { pushEntry(blendColorStack, depths[BlendColor]); }
void RDP::popBlendColor() {
    if (depths[BlendColor] > 1) {
        --depths[BlendColor];
        mark(16);
    }
}

void RDP::pushFogColor() { pushEntry(fogColorStack, depths[FogColor]); }
void RDP::popFogColor() {
    if (depths[FogColor] > 1) {
        --depths[FogColor];
        mark(14);
    }
}

void RDP::pushFillColor() { pushEntry(fillColorStack, depths[FillColor]); }
void RDP::popFillColor() {
    if (depths[FillColor] > 1) {
        --depths[FillColor];
        mark(15);
    }
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    // Only a change in either word marks.
    if (otherModeH == high && otherModeL == low) {
        return;
    }
    otherModeH = high;
    otherModeL = low;
    mark(9);
}

void RDP::setPrimDepth(uint16_t z, uint16_t dz) {
    // The low 15 bits are scaled so that 0x7FFF comes out at about 1.0. dz uses all 16 bits, with
    // 0xFFFF giving about 1.0.
    primDepthStack[depths[PrimDepth] - 1].x = float(z & 0x7FFFU) * 3.0518509e-05f;
    primDepthStack[depths[PrimDepth] - 1].y = float(dz) * 1.5259022e-05f;
    mark(22);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    // This overload uses the alignment currently held for scissors.
    setScissor(mode, ulx, uly, lrx, lry, scissorAlignment);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& a) {
    // Offsets are added first, the origin shift is applied next, and the bounds are applied last.
    // With leftOffset 0, origin 2048 and bounds 0 to 1280, ulx -8 becomes 0.
    auto clampH = [&](int32_t v) { return v < a.leftBound ? a.leftBound : std::min(v, a.rightBound); };
    auto clampV = [&](int32_t v) { return v < a.topBound ? a.topBound : std::min(v, a.bottomBound); };
    const int32_t left = clampH(movedFromOrigin(ulx + a.leftOffset, a.leftOrigin));
    const int32_t right = clampH(movedFromOrigin(lrx + a.rightOffset, a.rightOrigin));
    const int32_t top = clampV(uly + a.topOffset);
    const int32_t bottom = clampV(lry + a.bottomOffset);
    // Only the top slot is overwritten, so values saved under an earlier push remain for
    // popScissor.
    const int32_t slot = depths[Scissor] - 1;
    scissorStack[slot] = FixedRect(left, top, right, bottom);
    scissorModeStack[slot] = mode;
    scissorLeftOrigins[slot] = a.leftOrigin;
    scissorRightOrigins[slot] = a.rightOrigin;
    mark(5);
}

// The scissor keeps four parallel arrays, so it copies each one itself instead of using pushEntry.
// Like pushEntry, it ignores a push onto a full stack and does not mark.
void RDP::pushScissor() {
    const int32_t depth = depths[Scissor];
    if (depth >= kStackSize) {
        return;
    }
    scissorStack[depth] = scissorStack[depth - 1];
    scissorModeStack[depth] = scissorModeStack[depth - 1];
    scissorLeftOrigins[depth] = scissorLeftOrigins[depth - 1];
    scissorRightOrigins[depth] = scissorRightOrigins[depth - 1];
    ++depths[Scissor];
}

void RDP::popScissor() {
    if (depths[Scissor] > 1) {
        --depths[Scissor];
        mark(5);
    }
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    convert[0] = k0;
    convert[1] = k1;
    convert[2] = k2;
    convert[3] = k3;
    convert[4] = k4;
    convert[5] = k5;
    mark(23);
}

// The width is not stored. Centre and scale become fractions of 255.
void RDP::setKeyR(uint32_t centre, uint32_t scale, uint32_t /*width*/) {
    keyCenter.x = float(centre) / 255.0f;
    keyScale.x = float(scale) / 255.0f;
    mark(24);
}

void RDP::setKeyGB(uint32_t centreG, uint32_t scaleG, uint32_t /*widthG*/, uint32_t centreB, uint32_t scaleB,
                   uint32_t /*widthB*/) {
    keyCenter.y = float(centreG) / 255.0f;
    keyScale.y = float(scaleG) / 255.0f;
    keyCenter.z = float(centreB) / 255.0f;
    keyScale.z = float(scaleB) / 255.0f;
    mark(24);
}

void RDP::forceUpscale2D(bool force) {
    // In extendedFlags, bit 0 belongs to this setter, bits 1 and 2 to forceTrueBilerp, and bit 3
    // to forceScaleLOD. Each setter clears only its own bits.
    extendedFlags = (extendedFlags & ~1U) | (force ? 1U : 0U);
    mark(27);
}

void RDP::forceTrueBilerp(uint8_t mode) {
    // The mode is masked to two bits: mode 2 sets 2 << 1 = 4, and mode 6 is treated as 2.
    extendedFlags = (extendedFlags & ~6U) | ((uint32_t(mode) & 3U) << 1);
    mark(27);
}

void RDP::forceScaleLOD(bool force) {
    extendedFlags = (extendedFlags & ~8U) | (force ? 8U : 0U);
    mark(27);
}

} // namespace Zentro
