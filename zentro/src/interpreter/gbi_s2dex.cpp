// The S2DEX sprite microcode's table: list control and modes from F3D, object texture loads and
// the unscaled background drawn as strips of TMEM loads and textured rectangles.
#include <algorithm>
#include <cstring>

#include "zentro/interpreter/gbi_families.h"
#include "zentro/state/state.h"
#include "gbi_s2dex_private.h"

namespace Zentro::GBI_S2DEX {

// Reads the 40-byte record at address. A word is read in place, a halfword at record offset k from
// raw[k ^ 2] and a byte from raw[k ^ 3]; imageFmt at offset 22, for one, comes from raw[21]. Bytes
// 36 to 39 are never read.
uObjScaleBg_t readScaleBg(State* state, uint32_t address) {
    uint8_t raw[40];
    state->readRDRAM(address, raw, sizeof(raw));
    auto half = [&](uint32_t offset) {
        uint16_t v;
        std::memcpy(&v, raw + (offset ^ 2U), 2);
        return v;
    };
    auto word = [&](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, raw + offset, 4);
        return v;
    };
    uObjScaleBg_t bg;
    bg.imageX = half(0);
    bg.imageW = half(2);
    // frameX and frameY are the only signed halfwords, so a frame position may be negative.
    bg.frameX = static_cast<int16_t>(half(4));
    bg.frameW = half(6);
    bg.imageY = half(8);
    bg.imageH = half(10);
    bg.frameY = static_cast<int16_t>(half(12));
    bg.frameH = half(14);
    bg.imagePtr = word(16);
    bg.imageLoad = half(20);
    bg.imageFmt = raw[22 ^ 3];
    bg.imageSiz = raw[23 ^ 3];
    bg.imagePal = half(24);
    bg.imageFlip = half(26);
    bg.scaleW = half(28);
    bg.scaleH = half(30); // tmemH of the unscaled record
    // bg1Cyc subtracts imageYorig from imageY to place its first band, so it is kept signed.
    bg.imageYorig = static_cast<int32_t>(word(32));
    return bg;
}

namespace {

// A 24-byte texture-load record, filled by readTxtr in declaration order: type and image as words,
// four halfwords, then the flag and mask words.
struct uObjTxtr {
    uint32_t type, image;
    uint16_t tmem, tsize, tline, sid;
    uint32_t flag, mask;
};

// Decodes with the same word and halfword offsets as readScaleBg.
uObjTxtr readTxtr(const uint8_t* raw) {
    auto half = [&](uint32_t offset) {
        uint16_t v;
        std::memcpy(&v, raw + (offset ^ 2U), 2);
        return v;
    };
    auto word = [&](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, raw + offset, 4);
        return v;
    };
    return {word(0), word(4), half(8), half(10), half(12), half(14), word(16), word(20)};
}

// Loads one object texture unless its status slot already matches. The slot index is (sid & 0xFC)
// / 4 & 3, so sid 4 and sid 20 both use slot 1. The slots persist across commands; S2DEX2's reset
// clears them.
void doLoadTxtr(State* state, const uint8_t* record) {
    const uObjTxtr txtr = readTxtr(record);
    uint32_t& status = state->rsp->objectTextureStatus[(txtr.sid & 0xFCU) / 4 & 3U];
    // With mask 0, a flag of 0 is always skipped and any other flag is never skipped.
    if ((txtr.mask & status) == txtr.flag) {
        return; // already loaded
    }
    // Bits under mask take flag's value and the rest keep theirs, so a later record with the same
    // flag and mask is skipped. The update comes before the load, even for types the switch below
    // ignores.
    status = (txtr.flag & txtr.mask) | (status & ~txtr.mask);
    RDP& rdp = *state->rdp;
    rdp.setTextureImage(0, 2, static_cast<uint16_t>(txtr.tsize + 1), state->rsp->fromSegmented(txtr.image));
    // Byte 2 of type is sign-extended into a mask: 0xFF keeps all of tsize + 1 and 0x00 drops it,
    // leaving only type's byte 1 and tmem in p.
    const auto sizeMask = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>((txtr.type >> 16) & 0xFFU)));
    const uint32_t p = (((txtr.type >> 8) & 0xFFU) * 65536U) | (((uint32_t(txtr.tsize) + 1) & sizeMask) * 128U) | txtr.tmem;
    rdp.setTile(7, static_cast<uint8_t>((p >> 21) & 0xFFU), static_cast<uint8_t>((p >> 19) & 3U),
                static_cast<uint16_t>((p >> 9) & 0x1FFU), static_cast<uint16_t>(p & 0x1FFU), 0, 0, 0, 0, 0, 0, 0);
    // The load's lower-right coordinate joins tsize * 4 with tline's top four bits, kept to 12
    // bits: tsize 3 and tline 0x1000 give 13.
    const auto x = static_cast<uint16_t>(((uint32_t(txtr.tsize) * 4) | (uint32_t(txtr.tline) >> 12)) & 0xFFFU);
    // Only the low six bits of type choose the load; any other value leaves tile 7 set but loads
    // nothing.
    switch (txtr.type & 0x3FU) {
    case 0x33: rdp.loadBlock(7, 0, 0, x, static_cast<uint16_t>(txtr.tline & 0xFFFU)); break;
    case 0x34: rdp.loadTile(7, 0, 0, x, static_cast<uint16_t>(txtr.tline & 0xFFFU)); break;
    case 0x30: rdp.loadTLUT(7, 0, 0, x, 0); break;
    default: break;
    }
}

// The four object-load commands differ only in the sprite or rectangle part of their record,
// which is not drawn: each loads the record's texture.
void loadObjectTexture(State* state, DisplayList** dl) {
    // The length is the low byte of w0 plus one, wrapping: 0x17 reads 24 bytes and 0xFF reads
    // none.
    const uint32_t length = ((*dl)->w0 + 1) & 0xFFU;
    // The record address is kept to 24 bits and rounded down to 8 bytes.
    const uint32_t address = state->rsp->fromSegmentedMasked((*dl)->w1) & 0xFFFFF8U;
    // The record passes through objectBuffer, and only its first 24 bytes are decoded.
    state->readRDRAM(address, state->rsp->objectBuffer, length);
    doLoadTxtr(state, state->rsp->objectBuffer);
}

} // namespace

// Commands whose p0(0, 8) field is 8 are dropped; every other move-word goes to F3D's handler.
void moveWord(State* state, DisplayList** dl) {
    if ((*dl)->p0(0, 8) != 8) {
        GBI_F3D::moveWord(state, dl);
    }
}

// Byte 11 counted from this command must be 0xB0 or 0xB4 (the latter is this table's rdpHalf1
// opcode) for the texture-rectangle handler to run; otherwise the command does nothing.
void rdpHalf0(State* state, DisplayList** dl) {
    const uint8_t next = reinterpret_cast<const uint8_t*>(*dl)[11];
    if (next == 0xB0 || next == 0xB4) {
        GBI_RDP::texrect(state, dl);
    }
}

// bg1Cyc reads the stored mode back; its 8 bit decides whether a band loads an extra line.
void objRenderMode(State* state, DisplayList** dl) { state->rsp->setObjRenderMode((*dl)->w1); }

void objLoadTxtr(State* state, DisplayList** dl) { loadObjectTexture(state, dl); }
void objLoadTxSprite(State* state, DisplayList** dl) { loadObjectTexture(state, dl); }
void objLoadTxRect(State* state, DisplayList** dl) { loadObjectTexture(state, dl); }
void objLoadTxRectR(State* state, DisplayList** dl) { loadObjectTexture(state, dl); }

// Draws an unscaled background. Tiles 7 and 0 first describe the whole image. Then it draws either
// one rectangle after a replacement or copy check, or horizontal strips, each loaded into TMEM and
// drawn at the same offset in the frame.
void bgCopy(State* state, DisplayList** dl) {
    const uObjScaleBg_t bg = readScaleBg(state, state->rsp->fromSegmentedMasked((*dl)->w1));
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    rsp.setTextureImage(bg.imageFmt, bg.imageSiz, static_cast<uint16_t>(bg.imageW >> 2), rsp.fromSegmented(bg.imagePtr));
    const uint32_t shift = bg.imageSiz + 2U - (bg.imageSiz == 3 ? 1U : 0U);
    const auto line = static_cast<uint16_t>(bg.imageW >> shift);
    const auto pal = static_cast<uint8_t>(bg.imagePal);
    rdp.setTile(7, bg.imageFmt, bg.imageSiz, line, 0, pal, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, bg.imageFmt, bg.imageSiz, line, 0, pal, 0, 0, 0, 0, 0, 0);
    // The right edge in the frame's quarter units, one whole pixel inside frameX + frameW.
    const int32_t frameRight = bg.frameX + bg.frameW - 4;
    // The replacement hash names the background's sprite command; a texture pack that replaces
    // it, or a framebuffer copy, serves the fast path.
    uint64_t hash = 0;
    // On the fast path the whole image is checked as one tile. A hit loads it once, draws one
    // rectangle over the frame and returns; a miss opens the sprite command for the strips below.
    if (state->enhancementConfig().s2dexFramebufferFastPath) {
        const auto right = static_cast<uint16_t>(bg.imageW - 4), bottom = static_cast<uint16_t>(bg.imageH - 4);
        if (rdp.loadTileReplacementCheck(7, 0, 0, right, bottom, bg.imageSiz, bg.imageFmt, bg.imageLoad, bg.imagePal,
                                         hash) ||
            rdp.loadTileCopyCheck(7, 0, 0, right, bottom)) {
            state->startSpriteCommand(hash);
            rdp.setTileReplacementHash(0, hash);
            rdp.setTileSize(0, 0, 0, right, bottom);
            rdp.loadTile(7, 0, 0, right, bottom);
            rdp.drawTexRect(bg.frameX, bg.frameY, frameRight, bg.frameY + bg.frameH - 4, 0, 0, 0, 0x1000, 0x400, false);
            rdp.clearTileReplacementHash(0);
            state->endSpriteCommand();
            return;
        }
        state->startSpriteCommand(hash);
    }
    const uint16_t tmemH = bg.scaleH;
    // stripHeight shares imageH's units, and format 2 halves it.
    const uint32_t stripHeight = bg.imageFmt == 2 ? tmemH / 2U : tmemH;
    if (stripHeight == 0) {
        // A zero strip height would divide by zero: nothing to draw.
        state->endSpriteCommand();
        return;
    }
    // Tile 0's size spans one strip and is set once, since each strip is loaded into TMEM from its
    // own top row.
    rdp.setTileSize(0, 0, 0, static_cast<uint16_t>(bg.imageW - 4), static_cast<uint16_t>(stripHeight - 4));
    // Only whole strips are drawn. imageH 960 with a strip of 64 gives 15 strips; strip i loads
    // rows i * 64 to i * 64 + 60 and draws them at frameY plus the same offset.
    const uint32_t strips = bg.imageH / stripHeight;
    for (uint32_t i = 0; i < strips; ++i) {
        const uint32_t top = i * stripHeight;
        rdp.loadTile(7, 0, static_cast<uint16_t>(top), static_cast<uint16_t>(bg.imageW - 4),
                     static_cast<uint16_t>(top + stripHeight - 4));
        rdp.drawTexRect(bg.frameX, bg.frameY + int32_t(top), frameRight, bg.frameY + int32_t(top + stripHeight) - 4, 0,
                        0, 0, 0x1000, 0x400, false);
    }
    state->endSpriteCommand();
}

// S2DEX clears only the render mode. With no resetFromLoad hook, a microcode load from a list
// leaves the object texture status and buffer as they were.
void reset(State* state) { state->rsp->objRenderMode = 0; }

// Opcodes not set here keep what F3D's setConstants left in the map. 0x01 and 0x02 reach the two
// background draws, and 0xC1 to 0xC4 the object loads.
void setup(GBI* gbi) {
    GBI_F3D::setConstants(gbi);
    GBIFunction* map = gbi->map;
    map[0x00] = GBI_EXTENDED::noOpHook;
    map[0x01] = bg1Cyc;
    map[0x02] = bgCopy;
    map[0x06] = GBI_F3D::runDl;
    map[0xAF] = GBI_F3DEX::loadUCode;
    map[0xB1] = objRenderMode;
    map[0xB3] = GBI_F3D::rdpHalf2;
    map[0xB4] = GBI_F3D::rdpHalf1;
    map[0xB8] = GBI_F3D::endDl;
    // Render-mode and texture-filter changes come through these two under the sprite microcode.
    map[0xB9] = GBI_F3D::setOtherModeL;
    map[0xBA] = GBI_F3D::setOtherModeH;
    map[0xBC] = moveWord;
    map[0xC1] = objLoadTxtr;
    map[0xC2] = objLoadTxSprite;
    map[0xC3] = objLoadTxRect;
    map[0xC4] = objLoadTxRectR;
    map[0xE4] = rdpHalf0;
    map[0xFD] = GBI_F3D::setTextureImage;
    map[0xFE] = GBI_F3D::setDepthImage;
    map[0xFF] = GBI_F3D::setColorImage;
    gbi->resetFunction = reset;
    gbi->resetFromLoadFunction = nullptr;
}

} // namespace Zentro::GBI_S2DEX
