// The F3DEX2 command table: its own opcodes, word layouts and doubled vertex indices.
#include "zentro/interpreter/gbi_families.h"
#include "zentro/interpreter/interpreter.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_F3DEX2 {

void vertex(State* state, DisplayList** dl) {
    // Takes the count and the slot after the last one: count 4 with end 10 loads slots 6 to 9.
    const uint32_t count = (*dl)->p0(12, 8);
    const uint32_t end = (*dl)->p0(1, 7);
    if (end < count) {
        return; // the first slot would lie below zero
    }
    state->rsp->setVertex((*dl)->w1, count, end - count);
}
void tri1(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rsp->drawIndexedTri(c.p0(17, 7), c.p0(9, 7), c.p0(1, 7));
}
void tri2(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rsp->drawIndexedTri(c.p0(17, 7), c.p0(9, 7), c.p0(1, 7));
    state->rsp->drawIndexedTri(c.p1(17, 7), c.p1(9, 7), c.p1(1, 7));
}
// The quad command of this family carries the same two triangles as the two-triangle command.
void quad(State* state, DisplayList** dl) { tri2(state, dl); }
void line3D(State*, DisplayList**) {}
void special1(State* state, DisplayList** dl) {
    // With no interpreter or no loaded GBI the command does nothing. Otherwise
    // specialComputeModelViewProj runs only for sub-command 1 with hVariant set.
    const GBI* gbi = state->ext.interpreter != nullptr ? state->ext.interpreter->hleGBI : nullptr;
    if ((*dl)->p0(0, 8) == 1 && gbi != nullptr && gbi->flags.hVariant != 0) {
        state->rsp->specialComputeModelViewProj();
    }
}
void dmaIO(State*, DisplayList**) {}
void texture(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // Same argument order as F3D's texture, but the third field is p0(1, 7) instead of a whole
    // byte.
    state->rsp->setTexture(static_cast<uint8_t>(c.p0(8, 3)), static_cast<uint8_t>(c.p0(11, 3)),
                           static_cast<uint8_t>(c.p0(1, 7)), static_cast<uint16_t>(c.p1(16, 16)),
                           static_cast<uint16_t>(c.p1(0, 16)));
}
// The count is w1 >> 6: 0x40 pops one matrix, 0x80 pops two, and anything below 0x40 gives 0.
void popMatrix(State* state, DisplayList** dl) { state->rsp->popMatrix((*dl)->w1 >> 6); }
// Both p0(0, 24) and w1 go to a single call, whereas F3D sends w1 alone to separate clear and set
// handlers.
void geometryMode(State* state, DisplayList** dl) { state->rsp->modifyGeometryMode((*dl)->p0(0, 24), (*dl)->w1); }
void matrix(State* state, DisplayList** dl) {
    // The push bit is stored inverted (G_MTX_NOPUSH is the set bit in this family's encoding).
    state->rsp->matrix((*dl)->w1, static_cast<uint8_t>((*dl)->p0(0, 8) ^ state->rsp->pushMask));
}

void moveWord(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // The index here is p0(16, 8) and the offset p0(0, 16), unlike F3D's p0(0, 8) index and p0(8,
    // 16) offset.
    const uint32_t offset = c.p0(0, 16);
    RSP& rsp = *state->rsp;
    switch (c.p0(16, 8)) {
    case 0: rsp.insertMatrix(offset, c.w1); break;
    // The light count is a byte size in 24-byte units: w1 = 72 gives 3.
    case 2: rsp.setLightCount(static_cast<uint8_t>(c.w1 / 24)); break;
    case 4: rsp.setClipRatioEdge(static_cast<uint8_t>((offset - 4) >> 3), static_cast<int16_t>(c.p1(0, 16))); break;
    case 6: rsp.setSegment(c.p0(2, 4), c.w1); break;
    case 8: rsp.setFog(static_cast<int16_t>(c.p1(16, 16)), static_cast<int16_t>(c.p1(0, 16))); break;
    // Light colours are 24 bytes apart here, not 32 as in F3D, so offset 48 selects light 2.
    case 10: rsp.setLightColor(static_cast<uint8_t>(offset / 24), c.w1); break;
    // A w1 of zero marks the combined matrix as changed; any other value clears the mark.
    case 12: rsp.setModelViewProjChanged(c.w1 == 0); break;
    case 14: rsp.setPerspNorm(c.w1); break;
    default: break;
    }
}

void moveMem(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    RSP& rsp = *state->rsp;
    switch (c.p0(0, 8)) {
    case 8: rsp.setViewport(c.w1); break;
    case 10: {
        // The field is masked to five bits and scaled to bytes, so 6 gives offset 48, and 38 wraps
        // to 6 as well.
        const uint32_t offset = (c.p0(8, 8) & 0x1FU) * 8;
        const uint32_t n = offset / 24;
        // The first two 24-byte slots are look-at entries: fields 0 to 2 give 0 and field 3 gives
        // 1. From offset 48 on, slot n is light n - 2, so field 6 is light 0 and field 9 (offset
        // 72) is light 1.
        if (offset < 48) {
            rsp.setLookAt(static_cast<uint8_t>(n), c.w1);
        } else {
            rsp.setLight(static_cast<uint8_t>(n - 2), c.w1);
        }
        break;
    }
    case 14: rsp.forceMatrix(c.w1); break;
    default: break;
    }
}

namespace {
// length = bits 0-7 + 1; shift = 31 - bits 8-15 - bits 0-7, not below 0.
void otherModeFields(const DisplayList& c, uint32_t& length, uint32_t& shift) {
    // Example: p0(8, 8) = 20 and p0(0, 8) = 1 give length 2 and shift 31 - 20 - 1 = 10. A sum
    // above 31 would go negative and is held at 0.
    length = c.p0(0, 8) + 1;
    const int32_t s = 31 - int32_t(c.p0(8, 8)) - int32_t(c.p0(0, 8));
    shift = s < 0 ? 0U : uint32_t(s);
}
} // namespace

void setOtherModeL(State* state, DisplayList** dl) {
    uint32_t length, shift;
    otherModeFields(**dl, length, shift);
    state->rsp->setOtherModeL(length, shift, (*dl)->w1);
}
void setOtherModeH(State* state, DisplayList** dl) {
    uint32_t length, shift;
    otherModeFields(**dl, length, shift);
    state->rsp->setOtherModeH(length, shift, (*dl)->w1);
}
void setOtherMode(State* state, DisplayList** dl) { state->rsp->setOtherMode((*dl)->p0(0, 24), (*dl)->w1); }

// Sets every clip ratio to 2; setup installs it both as resetFunction and as
// resetFromLoadFunction.
void reset(State* state) { state->rsp->setClipRatioAll(2); }

void setConstants(GBI* gbi) {
    // Same names as GBI_F3D::setConstants with other bits. Projection 0x4 and push 0x1 swap
    // places, texture enable is 0, and culling moves to 0x200 and 0x400.
    gbi->constants = {{F3DENUM::G_MTX_MODELVIEW, 0x0},  {F3DENUM::G_MTX_PROJECTION, 0x4},
                      {F3DENUM::G_MTX_MUL, 0x0},        {F3DENUM::G_MTX_LOAD, 0x2},
                      {F3DENUM::G_MTX_NOPUSH, 0x0},     {F3DENUM::G_MTX_PUSH, 0x1},
                      {F3DENUM::G_TEXTURE_ENABLE, 0x0}, {F3DENUM::G_SHADING_SMOOTH, 0x200000},
                      {F3DENUM::G_CULL_FRONT, 0x200},   {F3DENUM::G_CULL_BACK, 0x400},
                      {F3DENUM::G_CULL_BOTH, 0x600}};
}

void setup(GBI* gbi) {
    // This family builds its own table rather than starting from GBI_F3D::setup, reusing F3D and
    // F3DEX handlers at its own opcodes. F3DZEX2 and L3DEX2 start from this table.
    setConstants(gbi);
    GBIFunction* map = gbi->map;
    map[0x00] = GBI_RDP::noOp;
    map[0x01] = vertex;
    map[0x02] = GBI_F3DEX::modifyVertex;
    map[0x03] = GBI_F3DEX::cullDl;
    map[0x04] = GBI_F3DEX::branchZ;
    map[0x05] = tri1;
    map[0x06] = tri2;
    map[0x07] = quad;
    map[0x08] = line3D;
    map[0xD5] = special1;
    map[0xD6] = dmaIO;
    map[0xD7] = texture;
    map[0xD8] = popMatrix;
    map[0xD9] = geometryMode;
    map[0xDA] = matrix;
    map[0xDB] = moveWord;
    map[0xDC] = moveMem;
    map[0xDD] = GBI_F3DEX::loadUCode;
    map[0xDE] = GBI_F3D::runDl;
    map[0xDF] = GBI_F3D::endDl;
    map[0xE0] = GBI_EXTENDED::noOpHook;
    map[0xE1] = GBI_F3D::rdpHalf1;
    map[0xE2] = setOtherModeL;
    map[0xE3] = setOtherModeH;
    map[0xEF] = setOtherMode;
    map[0xF1] = GBI_F3D::rdpHalf2;
    map[0xFD] = GBI_F3D::setTextureImage;
    map[0xFE] = GBI_F3D::setDepthImage;
    map[0xFF] = GBI_F3D::setColorImage;
    gbi->resetFunction = reset;
    gbi->resetFromLoadFunction = reset;
}

} // namespace Zentro::GBI_F3DEX2
