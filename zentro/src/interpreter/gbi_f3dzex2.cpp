// F3DZEX2: F3DEX2 with a branch on clip w in place of the depth branch.
#include "zentro/interpreter/gbi_families.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_F3DZEX2 {

void branchW(State* state, DisplayList** dl) {
    state->rsp->branchW(state->rdpHalf1, static_cast<uint16_t>((*dl)->p0(1, 7)), (*dl)->w1, dl);
}

void setup(GBI* gbi) {
    GBI_F3DEX2::setup(gbi);
    gbi->map[0x04] = branchW;
}

} // namespace Zentro::GBI_F3DZEX2
