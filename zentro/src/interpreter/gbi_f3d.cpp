// The F3D command table, the base the other geometry families copy handlers from.
#include "zentro/interpreter/gbi_families.h"
#include "zentro/interpreter/presentation.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_F3D {

// The flags byte goes through untouched; in this family its bits carry the values setConstants
// lists: 0x1 for projection, 0x2 for load and 0x4 for push.
void matrix(State* state, DisplayList** dl) {
    state->rsp->matrix((*dl)->w1, static_cast<uint8_t>((*dl)->p0(16, 8)));
}

// The index picks what the address in w1 is loaded into. Indices not listed, and odd indices in
// the light range, are ignored.
void moveMem(State* state, DisplayList** dl) {
    const uint32_t index = (*dl)->p0(16, 8);
    const uint32_t address = (*dl)->w1;
    RSP& rsp = *state->rsp;
    switch (index) {
    case 0x80: rsp.setViewport(address); break;
    case 0x82: rsp.setLookAt(1, address); break;
    case 0x84: rsp.setLookAt(0, address); break;
    case 0x9E:
        rsp.forceMatrix(address);
        // The matrix came whole: the three following matrix commands are consumed.
        *dl += 3;
        break;
    default:
        // Lights sit at every second index from 0x86 to 0x94. So 0x86 is light 0, 0x8A is (0x8A -
        // 0x86) / 2 = 2, and 0x94 is light 7.
        if (index >= 0x86 && index <= 0x94 && (index & 1U) == 0) {
            rsp.setLight(static_cast<uint8_t>((index - 0x86) / 2), address);
        }
        break;
    }
}

void vertex(State* state, DisplayList** dl) {
    // The count field is stored minus one, so 0 loads one vertex and 15 loads sixteen. The third
    // argument is the first slot written, 0 to 15.
    state->rsp->setVertex((*dl)->w1, (*dl)->p0(20, 4) + 1, (*dl)->p0(16, 4));
}

void sprite2DBase(State*, DisplayList**) {}

// Vertex indices are stored as slot times ten, so a byte of 30 (0x1E) names slot 3. The corners a,
// b, c and d become the triangles a-b-c and a-c-d, which share the diagonal a-c.
void quad(State* state, DisplayList** dl) {
    const uint32_t w1 = (*dl)->w1;
    const uint32_t a = ((w1 >> 24) / 10) & 0xFFU, b = (((w1 >> 16) & 0xFFU) / 10) & 0xFFU;
    const uint32_t c = (((w1 >> 8) & 0xFFU) / 10) & 0xFFU, d = ((w1 & 0xFFU) / 10) & 0xFFU;
    state->rsp->drawIndexedTri(a, b, c);
    state->rsp->drawIndexedTri(a, c, d);
}

void clearGeometryMode(State* state, DisplayList** dl) { state->rsp->clearGeometryMode((*dl)->w1); }
void setGeometryMode(State* state, DisplayList** dl) { state->rsp->setGeometryMode((*dl)->w1); }
void setOtherModeL(State* state, DisplayList** dl) {
    // The two fields go straight through as length and shift, in the argument order the F3DEX2
    // handlers fill from otherModeFields.
    state->rsp->setOtherModeL((*dl)->p0(0, 8), (*dl)->p0(8, 8), (*dl)->w1);
}
void setOtherModeH(State* state, DisplayList** dl) {
    state->rsp->setOtherModeH((*dl)->p0(0, 8), (*dl)->p0(8, 8), (*dl)->w1);
}
void texture(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // Same argument order as the F3DEX2 handler; only the third field differs, a whole byte here
    // against p0(1, 7) there.
    state->rsp->setTexture(static_cast<uint8_t>(c.p0(8, 3)), static_cast<uint8_t>(c.p0(11, 3)),
                           static_cast<uint8_t>(c.p0(0, 8)), static_cast<uint16_t>(c.p1(16, 16)),
                           static_cast<uint16_t>(c.p1(0, 16)));
}
void popMatrix(State* state, DisplayList** dl) {
    // Only a w1 of zero pops, and then exactly one matrix. Any other value is ignored, whereas
    // F3DEX2 pops w1 >> 6 matrices.
    if ((*dl)->w1 == 0) {
        state->rsp->popMatrix(1);
    }
}
void cullDl(State*, DisplayList**) {}
void tri1(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // Indices are slot times ten as in quad, so bytes 0, 10 and 20 draw slots 0, 1 and 2.
    state->rsp->drawIndexedTri(c.p1(16, 8) / 10, c.p1(8, 8) / 10, c.p1(0, 8) / 10);
}

// This is the reset hook setup installs. GBI_F3DEX::setup also installs it as
// resetFromLoadFunction.
void reset(State* state) {
    const float x[3] = {0.0f, 1.0f, 0.0f};
    const float y[3] = {1.0f, 0.0f, 0.0f};
    state->rsp->setLookAtVectors(x, y);
    state->rsp->setFog(256, 0);
}

void runDl(State* state, DisplayList** dl) {
    // A set bit makes this a branch: the pointer jumps without pushing a return address or a
    // background flag. The next end command therefore returns to the caller of the current list.
    const bool branch = (*dl)->p0(16, 1) != 0;
    const uint32_t target = state->rsp->fromSegmentedMasked((*dl)->w1);
    if (!branch) {
        uint8_t flag = 0;
        // While a background list is active no new one is looked for. Nested calls inside it push
        // flag 0, so only the outer call's end restores state.
        if (!state->backgroundActive) {
            // The command's offset within RDRAM, kept to 23 bits, is passed to the presentation
            // lookup together with the resolved target.
            const auto offset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(*dl) - state->RDRAM) & 0x7FFFFFU;
            uint32_t identity = 0;
            // A successful lookup still needs an identity other than 0 and 0xFFFFFFFF before
            // background state is entered.
            if (quorix_presentation_background_display_list(offset, target, &identity) && identity != 0 &&
                identity != 0xFFFFFFFFU) {
                // Flushing first submits already queued geometry before the matrix and draw flags
                // change.
                state->flush();
                state->rsp->matrixId(identity, true, false, false, 1, 1, 0, 0, 1, 1, 1, 2, 0, 0, 0, 0, false, false);
                state->rsp->setModelViewProjChanged(true);
                state->backgroundActive = true;
                state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
                flag = 1;
            }
        }
        // The flag is pushed only after the return address succeeds, so both stacks keep the same
        // depth for endDl to pop together. On failure neither grows and the target is not entered.
        if (!state->pushReturnAddress(*dl)) {
            return; // the interpreter ends the lists
        }
        state->callBackgroundFlags.push_back(flag);
    }
    *dl = reinterpret_cast<DisplayList*>(state->fromRDRAM(target)) - 1;
}

void endDl(State* state, DisplayList** dl) {
    // A flag is popped only while both stacks hold entries. A flag of 1 marks the call that
    // entered background state, and its end undoes each step runDl took, flushing first.
    if (!state->returnAddresses.empty() && !state->callBackgroundFlags.empty()) {
        const uint8_t flag = state->callBackgroundFlags.back();
        state->callBackgroundFlags.pop_back();
        if (flag == 1) {
            state->flush();
            state->rsp->popMatrixId(1, false);
            state->rsp->setModelViewProjChanged(true);
            state->backgroundActive = false;
            state->updateDrawStatusAttribute(DrawAttribute::ExtendedFlags);
        }
    }
    *dl = state->popReturnAddress();
}

// Kept for later commands: loadUCode, branchZ and branchW read rdpHalf1.
void rdpHalf1(State* state, DisplayList** dl) { state->rdpHalf1 = (*dl)->w1; }
void rdpHalf2(State* state, DisplayList** dl) { state->rdpHalf2 = (*dl)->w1; }

void moveWord(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    const uint32_t index = c.p0(0, 8);
    const uint32_t offset = c.p0(8, 16);
    RSP& rsp = *state->rsp;
    switch (index) {
    // The light count is stored with 0x80000000 added, in units of 32. For w1 = 0x80000060, the
    // addition wraps to 0x60, 0x60 >> 5 is 3, and 3 - 1 gives 2 lights.
    case 2: rsp.setLightCount(static_cast<uint8_t>(((c.w1 + 0x80000000U) >> 5) - 1)); break;
    // Edges are eight bytes apart starting at offset 4, so offsets 4, 12, 20 and 28 select edges 0
    // to 3.
    case 4: rsp.setClipRatioEdge(static_cast<uint8_t>((offset - 4) >> 3), static_cast<int16_t>(c.p1(0, 16))); break;
    case 6: rsp.setSegment(c.p0(10, 4), c.w1); break;
    case 8: rsp.setFog(static_cast<int16_t>(c.p1(16, 16)), static_cast<int16_t>(c.p1(0, 16))); break;
    // Lights are 32 bytes apart here, so offsets 0x20 and 0x28 both address light 1.
    case 10: rsp.setLightColor(static_cast<uint8_t>(offset >> 5), c.w1); break;
    // Vertices are 40 bytes apart: offset 92 selects vertex 2, field 12.
    case 12: rsp.modifyVertex(static_cast<uint16_t>(offset / 40), static_cast<uint16_t>(offset % 40), c.w1); break;
    default: break;
    }
}

void setTextureImage(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    // The width is stored minus one, so 0 means 1 and 0xFFF means 4096. These are the same fields
    // as GBI_RDP::setTextureImage, sent to the RSP object instead.
    state->rsp->setTextureImage(static_cast<uint8_t>(c.p0(21, 3)), static_cast<uint8_t>(c.p0(19, 2)),
                                static_cast<uint16_t>(c.p0(0, 12) + 1), c.w1);
}
void setDepthImage(State* state, DisplayList** dl) { state->rsp->setDepthImage((*dl)->w1); }
void setColorImage(State* state, DisplayList** dl) {
    const DisplayList& c = **dl;
    state->rsp->setColorImage(static_cast<uint8_t>(c.p0(21, 3)), static_cast<uint8_t>(c.p0(19, 2)),
                              static_cast<uint16_t>(c.p0(0, 12) + 1), c.w1);
}

// Gives the bit value this family uses for each F3DENUM name. F3DEX2 maps the same names to other
// values, and here the two culling bits together make G_CULL_BOTH.
void setConstants(GBI* gbi) {
    gbi->constants = {{F3DENUM::G_MTX_MODELVIEW, 0x0},   {F3DENUM::G_MTX_PROJECTION, 0x1},
                      {F3DENUM::G_MTX_MUL, 0x0},         {F3DENUM::G_MTX_LOAD, 0x2},
                      {F3DENUM::G_MTX_NOPUSH, 0x0},      {F3DENUM::G_MTX_PUSH, 0x4},
                      {F3DENUM::G_TEXTURE_ENABLE, 0x2},  {F3DENUM::G_SHADING_SMOOTH, 0x200},
                      {F3DENUM::G_CULL_FRONT, 0x1000},   {F3DENUM::G_CULL_BACK, 0x2000},
                      {F3DENUM::G_CULL_BOTH, 0x3000}};
}

void setup(GBI* gbi) {
    // Derived families call this first and then overwrite single entries. Anything installed
    // before this call is replaced for every opcode it sets.
    setConstants(gbi);
    GBIFunction* map = gbi->map;
    map[0x00] = GBI_EXTENDED::noOpHook;
    map[0x01] = matrix;
    map[0x03] = moveMem;
    map[0x04] = vertex;
    map[0x06] = runDl;
    map[0x09] = sprite2DBase;
    map[0xB3] = rdpHalf2;
    map[0xB4] = rdpHalf1;
    map[0xB5] = quad;
    map[0xB6] = clearGeometryMode;
    map[0xB7] = setGeometryMode;
    map[0xB8] = endDl;
    map[0xB9] = setOtherModeL;
    map[0xBA] = setOtherModeH;
    map[0xBB] = texture;
    map[0xBC] = moveWord;
    map[0xBD] = popMatrix;
    map[0xBE] = cullDl;
    map[0xBF] = tri1;
    map[0xC0] = GBI_RDP::noOp;
    map[0xFD] = setTextureImage;
    map[0xFE] = setDepthImage;
    map[0xFF] = setColorImage;
    gbi->resetFunction = reset;
}

} // namespace Zentro::GBI_F3D
