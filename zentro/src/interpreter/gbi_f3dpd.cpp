// F3DPD: F3D with packed-colour vertices, their colour table and the four-triangle command.
#include "zentro/interpreter/gbi_families.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_F3DPD {

void vertex(State* state, DisplayList** dl) {
    state->rsp->setVertexPD((*dl)->w1, (*dl)->p0(20, 4) + 1, (*dl)->p0(16, 4));
}
void vertexColor(State* state, DisplayList** dl) { state->rsp->setVertexColorPD((*dl)->w1); }

void setup(GBI* gbi) {
    GBI_F3D::setup(gbi);
    gbi->map[0x04] = vertex;
    gbi->map[0x07] = vertexColor;
    gbi->map[0xB1] = GBI_F3DGOLDEN::triX;
}

} // namespace Zentro::GBI_F3DPD
