// The S2DEX2 sprite microcode's table: S2DEX's objects and backgrounds under F3DEX2 opcodes.
#include <cstring>

#include "zentro/interpreter/gbi_families.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_S2DEX2 {

void moveWord(State* state, DisplayList** dl) {
    // Move-words whose p0(16, 8) field is 8 are dropped; the rest go to F3DEX2's handler.
    if ((*dl)->p0(16, 8) != 8) {
        GBI_F3DEX2::moveWord(state, dl);
    }
}

void rdpHalf0(State* state, DisplayList** dl) {
    // Here the byte at offset 11 must be 0xE1, this table's rdpHalf1 opcode, before the
    // texture-rectangle handler runs.
    if (reinterpret_cast<const uint8_t*>(*dl)[11] == 0xE1) {
        GBI_RDP::texrect(state, dl);
    }
}

// Clears the render mode, the object buffer and every texture status slot. With status 0,
// doLoadTxtr skips a record only when its flag is 0.
void reset(State* state) {
    state->rsp->objRenderMode = 0;
    std::memset(state->rsp->objectBuffer, 0, sizeof(state->rsp->objectBuffer));
    std::memset(state->rsp->objectTextureStatus, 0, sizeof(state->rsp->objectTextureStatus));
}

// A microcode load from a list forgets the objects as a task start does.
void resetFromLoad(State* state) { reset(state); }

// Both reset hooks are set, so object state is cleared on a task's load and on a load from a list
// alike. The object commands sit at opcodes 0x05 to 0x0B.
void setup(GBI* gbi) {
    GBI_F3DEX2::setConstants(gbi);
    GBIFunction* map = gbi->map;
    map[0x05] = GBI_S2DEX::objLoadTxtr;
    map[0x06] = GBI_S2DEX::objLoadTxSprite;
    map[0x07] = GBI_S2DEX::objLoadTxRect;
    map[0x08] = GBI_S2DEX::objLoadTxRectR;
    map[0x09] = GBI_S2DEX::bg1Cyc;
    map[0x0A] = GBI_S2DEX::bgCopy;
    map[0x0B] = GBI_S2DEX::objRenderMode;
    map[0xDB] = moveWord;
    map[0xDD] = GBI_F3DEX::loadUCode;
    map[0xDE] = GBI_F3D::runDl;
    map[0xDF] = GBI_F3D::endDl;
    map[0xE0] = GBI_EXTENDED::noOpHook;
    map[0xE1] = GBI_F3D::rdpHalf1;
    map[0xF1] = GBI_F3D::rdpHalf2;
    map[0xE2] = GBI_F3DEX2::setOtherModeL;
    map[0xE3] = GBI_F3DEX2::setOtherModeH;
    map[0xEF] = GBI_F3DEX2::setOtherMode;
    map[0xE4] = rdpHalf0;
    map[0xFD] = GBI_F3D::setTextureImage;
    map[0xFE] = GBI_F3D::setDepthImage;
    map[0xFF] = GBI_F3D::setColorImage;
    gbi->resetFunction = reset;
    gbi->resetFromLoadFunction = resetFromLoad;
}

} // namespace Zentro::GBI_S2DEX2
