// The F3DEX command table: F3D with wider vertex loads, two-triangle commands, microcode loads,
// depth branches and vertex edits.
#include "zentro/interpreter/gbi_families.h"
#include "zentro/interpreter/interpreter.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_F3DEX {

void vertex(State* state, DisplayList** dl) {
    // The count p0(10, 6) is used as stored, and the first slot p0(17, 7) can reach 127, unlike
    // F3D's count-minus-one and four-bit slot.
    state->rsp->setVertex((*dl)->w1, (*dl)->p0(10, 6), (*dl)->p0(17, 7));
}
void tri1(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // Indices are plain slot numbers, not the times-ten form F3D uses.
    state->rsp->drawIndexedTri(c.p1(17, 7), c.p1(9, 7), c.p1(1, 7));
}
void tri2(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rsp->drawIndexedTri(c.p0(17, 7), c.p0(9, 7), c.p0(1, 7));
    // The second triangle comes from the p1 fields just as the first comes from the p0 fields.
    state->rsp->drawIndexedTri(c.p1(17, 7), c.p1(9, 7), c.p1(1, 7));
}
void quad(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    const uint32_t a = c.p1(25, 7), b = c.p1(17, 7), cc = c.p1(9, 7), d = c.p1(1, 7);
    state->rsp->drawIndexedTri(a, b, cc);
    state->rsp->drawIndexedTri(a, cc, d);
}

void loadUCode(State* state, DisplayList** dl) {
    // Without an interpreter the command is ignored. Otherwise its second argument is the rdpHalf1
    // value set by an earlier command.
    if (state->ext.interpreter != nullptr) {
        state->ext.interpreter->loadUCodeGBI((*dl)->w1, state->rdpHalf1, false);
    }
}
void branchZ(State* state, DisplayList** dl) {
    // The list pointer itself is handed to the RSP call, so that call can redirect it.
    state->rsp->branchZ(state->rdpHalf1, static_cast<uint16_t>((*dl)->p0(1, 11)), (*dl)->w1, dl);
}
void modifyVertex(State* state, DisplayList** dl) {
    state->rsp->modifyVertex(static_cast<uint16_t>((*dl)->p0(1, 15)), static_cast<uint16_t>((*dl)->p0(16, 8)),
                             (*dl)->w1);
}
void cullDl(State*, DisplayList**) {}

void setup(GBI* gbi) {
    GBI_F3D::setup(gbi);
    GBIFunction* map = gbi->map;
    map[0x04] = vertex;
    map[0xAF] = loadUCode;
    map[0xB0] = branchZ;
    map[0xB1] = tri2;
    map[0xB2] = modifyVertex;
    map[0xB5] = quad;
    map[0xBE] = cullDl;
    map[0xBF] = tri1;
    // resetFunction stays GBI_F3D::reset from the call above; the same function is also installed
    // as resetFromLoadFunction.
    gbi->resetFromLoadFunction = GBI_F3D::reset;
}

} // namespace Zentro::GBI_F3DEX
