// F3DWAVE: F3D with vertex indices stored times five and the RDP-half commands moved.
#include "zentro/interpreter/gbi_families.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_F3DWAVE {

void vertex(State* state, DisplayList** dl) {
    // The first slot is stored times five, so a field of 15 is slot 3, while the count p0(9, 7) is
    // used as stored.
    state->rsp->setVertex((*dl)->w1, (*dl)->p0(9, 7), (*dl)->p0(16, 8) / 5);
}
void tri1(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // Each index byte is divided by five, so a byte of 10 draws slot 2.
    state->rsp->drawIndexedTri(c.p1(16, 8) / 5, c.p1(8, 8) / 5, c.p1(0, 8) / 5);
}
void tri2(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rsp->drawIndexedTri(c.p0(16, 8) / 5, c.p0(8, 8) / 5, c.p0(0, 8) / 5);
    state->rsp->drawIndexedTri(c.p1(16, 8) / 5, c.p1(8, 8) / 5, c.p1(0, 8) / 5);
}
void quad(State* state, DisplayList** dl) {
    const uint32_t w1 = (*dl)->w1;
    // Same corner split as F3D's quad, with five in place of ten as the divisor.
    const uint32_t a = ((w1 >> 24) / 5) & 0xFFU, b = (((w1 >> 16) & 0xFFU) / 5) & 0xFFU;
    const uint32_t c = (((w1 >> 8) & 0xFFU) / 5) & 0xFFU, d = ((w1 & 0xFFU) / 5) & 0xFFU;
    state->rsp->drawIndexedTri(a, b, c);
    state->rsp->drawIndexedTri(a, c, d);
}

void setup(GBI* gbi) {
    GBI_F3D::setup(gbi);
    GBIFunction* map = gbi->map;
    map[0x04] = vertex;
    map[0xB1] = tri2;
    map[0xB2] = GBI_F3D::rdpHalf2;
    map[0xB3] = GBI_F3D::rdpHalf1;
    // The two RDP-half commands each move down one opcode, and 0xB4, which F3D gave rdpHalf1, is
    // left with no handler.
    map[0xB4] = nullptr;
    map[0xB5] = quad;
    map[0xBF] = tri1;
}

} // namespace Zentro::GBI_F3DWAVE
