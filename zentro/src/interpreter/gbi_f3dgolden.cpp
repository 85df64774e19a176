// F3DGOLDEN: F3D with a four-triangle command and a second move-word opcode.
#include "zentro/interpreter/gbi_families.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_F3DGOLDEN {

void triX(State* state, DisplayList** dl) {
    // Two index nibbles per byte of w1, the third index from the next nibble of w0; a zero
    // remainder of w1 ends the run.
    uint32_t v = (*dl)->w1;
    uint32_t c = (*dl)->w0;
    while (v != 0) {
        state->rsp->drawIndexedTri(v & 0xFU, (v >> 4) & 0xFU, c & 0xFU);
        v >>= 8;
        c >>= 4;
    }
}

void setup(GBI* gbi) {
    GBI_F3D::setup(gbi);
    gbi->map[0xB1] = triX;
    gbi->map[0xBD] = GBI_F3D::moveWord;
}

} // namespace Zentro::GBI_F3DGOLDEN
