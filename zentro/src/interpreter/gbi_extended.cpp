// The extended command set: switched on through the families' no-op with a magic value, then
// every command with the chosen opcode is one of the 52 extended commands.
#include <cstring>

#include "zentro/interpreter/gbi_families.h"
#include "zentro/state/state.h"

namespace Zentro::GBI_EXTENDED {

// Dispatch table indexed by extended command number. initialize fills it and extendedOp reads it,
// so initialize must run first; GBIManager's constructor calls it.
GBIFunction Map[kCommandCount];

namespace {

// Takes the low 16 bits as a signed value: 0xFFFF gives -1 and 0x12348000 gives -32768.
int16_t s16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFFU); }

// Origins (bits 0-11 and 12-23 of w1) of the two-word alignment commands.
ExtendedAlignment originsFrom(const DisplayList& c) {
    ExtendedAlignment a;
    a.leftOrigin = static_cast<uint16_t>(c.p1(0, 12));
    a.rightOrigin = static_cast<uint16_t>(c.p1(12, 12));
    return a;
}

// Commands 0 and 1 consume only their own word and change nothing.
void noOp(State*, DisplayList**) {}
void print(State*, DisplayList**) {}

// Spans three words. Each *++*dl moves the caller's pointer, so on return it rests on the last
// word read. The second and third words each supply four signed 16-bit halves, w0 before w1 and
// high half first.
void texrectV1(State* state, DisplayList** dl) {
    const DisplayList first = **dl;
    const DisplayList second = *++*dl;
    const DisplayList third = *++*dl;
    ExtendedAlignment a;
    a.leftOrigin = static_cast<uint16_t>(first.p1(3, 12));
    a.rightOrigin = static_cast<uint16_t>(first.p1(15, 12));
    state->rdp->drawTexRect(s16(second.w0 >> 16), s16(second.w0), s16(second.w1 >> 16), s16(second.w1),
                            static_cast<uint8_t>(first.p1(0, 3)), s16(third.w0 >> 16), s16(third.w0),
                            s16(third.w1 >> 16), s16(third.w1), first.p1(7, 1) != 0, a);
}

// Two words: origins from the first word's w1, and the rectangle as four signed halves of the
// second.
void fillrectV1(State* state, DisplayList** dl) {
    const DisplayList first = **dl;
    const DisplayList second = *++*dl;
    state->rdp->fillRect(s16(second.w0 >> 16), s16(second.w0), s16(second.w1 >> 16), s16(second.w1),
                         originsFrom(first));
}

void setViewportV1(State* state, DisplayList** dl) {
    const DisplayList first = **dl;
    const DisplayList second = *++*dl;
    // The viewport comes from the address in the second word's w1. Only the left origin is taken
    // from the first word, and the last two arguments are passed as zero.
    state->rsp->setViewport(second.w1, static_cast<uint16_t>(first.p1(0, 12)), 0, 0);
}

void setScissorV1(State* state, DisplayList** dl) {
    const DisplayList first = **dl;
    const DisplayList second = *++*dl;
    ExtendedAlignment a;
    a.leftOrigin = static_cast<uint16_t>(first.p1(2, 12));
    a.rightOrigin = static_cast<uint16_t>(first.p1(14, 12));
    // Bits 0-1 of w1 carry a 2-bit value passed first, so the origins here start at bits 2 and 14
    // rather than 0 and 12.
    state->rdp->setScissor(static_cast<uint8_t>(first.p1(0, 2)), s16(second.w0 >> 16), s16(second.w0),
                           s16(second.w1 >> 16), s16(second.w1), a);
}

// Extends originsFrom with four signed offsets from the second word: left and top from w0's
// halves, right and bottom from w1's.
ExtendedAlignment alignmentWithOffsets(const DisplayList& first, const DisplayList& second) {
    ExtendedAlignment a = originsFrom(first);
    a.leftOffset = s16(second.w0 >> 16);
    a.topOffset = s16(second.w0);
    a.rightOffset = s16(second.w1 >> 16);
    a.bottomOffset = s16(second.w1);
    return a;
}

void setRectAlignV1(State* state, DisplayList** dl) {
    const DisplayList first = **dl;
    const DisplayList second = *++*dl;
    state->rdp->setRectAlign(alignmentWithOffsets(first, second));
}

void setViewportAlignV1(State* state, DisplayList** dl) {
    const DisplayList first = **dl;
    const DisplayList second = *++*dl;
    state->rsp->setViewportAlign(static_cast<uint16_t>(first.p1(0, 12)), s16(second.w0 >> 16), s16(second.w0));
}

void setScissorAlignV1(State* state, DisplayList** dl) {
    const DisplayList first = **dl;
    const DisplayList second = *++*dl;
    const DisplayList third = *++*dl;
    // Three words: alignment and offsets come from the first two, and four 16-bit bounds from the
    // third. A third.w0 of 0x0000FFFF gives a left bound of 0 and a top bound of 65535.
    ExtendedAlignment a = alignmentWithOffsets(first, second);
    // Bounds are unsigned: 0xFFFF means 65535, not -1.
    a.leftBound = int32_t(third.w0 >> 16);
    a.topBound = int32_t(third.w0 & 0xFFFFU);
    a.rightBound = int32_t(third.w1 >> 16);
    a.bottomBound = int32_t(third.w1 & 0xFFFFU);
    state->rdp->setScissorAlign(a);
}

void setRefreshRateV1(State* state, DisplayList** dl) { state->setRefreshRate(static_cast<uint16_t>((*dl)->p1(0, 16))); }
void vertexZTestV1(State* state, DisplayList** dl) { state->rsp->vertexTestZ(static_cast<uint8_t>((*dl)->p1(0, 8))); }
void endVertexZTestV1(State* state, DisplayList**) { state->rsp->endVertexTestZ(); }

// Unpacks a 32-bit flag word. Bits 0, 1 and 2 become booleans, followed by 2-bit fields at bits 3,
// 5, 7, 9, 11, 13, 22, 15, 24, 17 and 20, then a 1-bit field at 19. The argument order, not bit
// position, decides which parameter each field feeds, and edit fills the last two parameters.
// Example: f = 0x18 gives three false booleans, then 3 for the bit-3 field.
void groupCall(State* state, uint32_t id, uint32_t f, bool edit) {
    auto bits = [f](uint32_t shift, uint32_t width) { return static_cast<uint8_t>((f >> shift) & ((1U << width) - 1U)); };
    state->rsp->matrixId(id, (f & 1U) != 0, (f & 2U) != 0, (f & 4U) != 0, bits(3, 2), bits(5, 2), bits(7, 2),
                         bits(9, 2), bits(11, 2), bits(13, 2), bits(22, 2), bits(15, 2), bits(24, 2), bits(17, 2),
                         bits(20, 2), bits(19, 1), edit, edit);
}

// Two words: the group id from the first word's w1 and the flag word from the second word's w0.
// editGroupByAddressV1 differs only in passing edit as true.
void matrixGroupV1(State* state, DisplayList** dl) {
    const uint32_t id = (*dl)->w1;
    const DisplayList second = *++*dl;
    groupCall(state, id, second.w0, false);
}

void popMatrixGroupV1(State* state, DisplayList** dl) {
    state->rsp->popMatrixId(static_cast<uint8_t>((*dl)->p1(0, 8)), (*dl)->p0(8, 1) != 0);
}
void forceUpscale2DV1(State* state, DisplayList** dl) { state->rdp->forceUpscale2D((*dl)->p1(0, 1) != 0); }
void forceTrueBilerpV1(State* state, DisplayList** dl) { state->rdp->forceTrueBilerp(static_cast<uint8_t>((*dl)->p1(0, 2))); }
void forceScaleLODV1(State* state, DisplayList** dl) { state->rdp->forceScaleLOD((*dl)->p1(0, 1) != 0); }
void forceBranchV1(State* state, DisplayList** dl) { state->rsp->setForceBranch((*dl)->p1(0, 1) != 0); }
void setRenderToRAMV1(State* state, DisplayList** dl) { state->setRenderToRAM(static_cast<uint8_t>((*dl)->p1(0, 1))); }

void editGroupByAddressV1(State* state, DisplayList** dl) {
    const uint32_t address = (*dl)->w1;
    const DisplayList second = *++*dl;
    groupCall(state, address, second.w0, true);
}

// Two words: the address from the second word's w1, then bits 8-15 and 0-7 of the first word's w1,
// in that order.
void vertexV1(State* state, DisplayList** dl) {
    const DisplayList first = **dl;
    const DisplayList second = *++*dl;
    state->rsp->setVertexEXV1(second.w1, first.p1(8, 8), first.p1(0, 8));
}

// Each push/pop pair forwards to the state that holds the value. Viewport, other mode, projection
// matrix and geometry mode live on rsp; the rest live on rdp.
void pushViewportV1(State* state, DisplayList**) { state->rsp->pushViewport(); }
void popViewportV1(State* state, DisplayList**) { state->rsp->popViewport(); }
void pushScissorV1(State* state, DisplayList**) { state->rdp->pushScissor(); }
void popScissorV1(State* state, DisplayList**) { state->rdp->popScissor(); }
void pushOtherModeV1(State* state, DisplayList**) { state->rsp->pushOtherMode(); }
void popOtherModeV1(State* state, DisplayList**) { state->rsp->popOtherMode(); }
void pushCombineV1(State* state, DisplayList**) { state->rdp->pushCombine(); }
void popCombineV1(State* state, DisplayList**) { state->rdp->popCombine(); }
void pushProjectionMatrixV1(State* state, DisplayList**) { state->rsp->pushProjectionMatrix(); }
void popProjectionMatrixV1(State* state, DisplayList**) { state->rsp->popProjectionMatrix(); }
void pushEnvColorV1(State* state, DisplayList**) { state->rdp->pushEnvColor(); }
void popEnvColorV1(State* state, DisplayList**) { state->rdp->popEnvColor(); }
void pushBlendColorV1(State* state, DisplayList**) { state->rdp->pushBlendColor(); }
void popBlendColorV1(State* state, DisplayList**) { state->rdp->popBlendColor(); }
void pushFogColorV1(State* state, DisplayList**) { state->rdp->pushFogColor(); }
void popFogColorV1(State* state, DisplayList**) { state->rdp->popFogColor(); }
void pushFillColorV1(State* state, DisplayList**) { state->rdp->pushFillColor(); }
void popFillColorV1(State* state, DisplayList**) { state->rdp->popFillColor(); }
void pushPrimColorV1(State* state, DisplayList**) { state->rdp->pushPrimColor(); }
void popPrimColorV1(State* state, DisplayList**) { state->rdp->popPrimColor(); }
void pushGeometryModeV1(State* state, DisplayList**) { state->rsp->pushGeometryMode(); }
void popGeometryModeV1(State* state, DisplayList**) { state->rsp->popGeometryMode(); }
void setDitherNoiseStrengthV1(State* state, DisplayList** dl) {
    // A 16-bit value divided by 1024: 0x400 gives 1.0, 0x200 gives 0.5, and the maximum 0xFFFF
    // gives about 64.0.
    state->setDitherNoiseStrength(float((*dl)->p1(0, 16)) / 1024.0f);
}
void setRDRAMExtendedV1(State* state, DisplayList** dl) { state->setExtendedRDRAM((*dl)->p1(0, 1) != 0); }
void setProjectionMatrixFloatV1(State* state, DisplayList** dl) { state->rsp->setProjectionMatrixFloat((*dl)->w1); }
void setViewMatrixFloatV1(State* state, DisplayList** dl) { state->rsp->setViewMatrixFloat((*dl)->w1); }
// Inverted: bit 0 set turns NoN off, and bit 0 clear turns it on.
void setNearClippingV1(State* state, DisplayList** dl) { state->rsp->setNoN((*dl)->p1(0, 1) == 0); }
void matrixFloatV1(State* state, DisplayList** dl) {
    // Read before advancing, while *dl still points at the first word. XOR flips each bit set in
    // pushMask: parameters 0x01 with pushMask 0x01 become 0x00.
    const auto parameters = static_cast<uint8_t>((*dl)->p1(0, 8) ^ state->rsp->pushMask);
    const DisplayList second = *++*dl;
    state->rsp->matrixFloat(second.w1, parameters);
}
void setVertexSegmentV1(State* state, DisplayList** dl) {
    const DisplayList first = **dl;
    const DisplayList second = *++*dl;
    // Bit 0 as a flag and bits 1-4 as a 4-bit value, then both words of the second entry.
    state->rsp->setVertexSegmentV1(first.p1(0, 1) != 0, first.p1(1, 4), second.w0, second.w1);
}
void setTexcoordWrapPointV1(State* state, DisplayList** dl) {
    // w1's two halves as signed values, high half first.
    state->setTexcoordWrapPoint(s16((*dl)->w1 >> 16), s16((*dl)->w1));
}
void setRectAspectV1(State* state, DisplayList** dl) { state->rdp->setRectAspect(static_cast<uint8_t>((*dl)->p1(0, 2))); }

} // namespace

void initialize() {
    // Position in this list is the command number that extendedOp dispatches on, from noOp at 0 to
    // setRectAspectV1 at 51. Inserting an entry anywhere but the end renumbers every later
    // command.
    const GBIFunction table[kCommandCount] = {
        noOp, print, texrectV1, fillrectV1, setViewportV1, setScissorV1, setRectAlignV1, setViewportAlignV1,
        setScissorAlignV1, setRefreshRateV1, vertexZTestV1, endVertexZTestV1, matrixGroupV1, popMatrixGroupV1,
        forceUpscale2DV1, forceTrueBilerpV1, forceScaleLODV1, forceBranchV1, setRenderToRAMV1, editGroupByAddressV1,
        vertexV1, pushViewportV1, popViewportV1, pushScissorV1, popScissorV1, pushOtherModeV1, popOtherModeV1,
        pushCombineV1, popCombineV1, pushProjectionMatrixV1, popProjectionMatrixV1, pushEnvColorV1, popEnvColorV1,
        pushBlendColorV1, popBlendColorV1, pushFogColorV1, popFogColorV1, pushFillColorV1, popFillColorV1,
        pushPrimColorV1, popPrimColorV1, pushGeometryModeV1, popGeometryModeV1, setDitherNoiseStrengthV1,
        setRDRAMExtendedV1, setProjectionMatrixFloatV1, setViewMatrixFloatV1, setNearClippingV1, matrixFloatV1,
        setVertexSegmentV1, setTexcoordWrapPointV1, setRectAspectV1,
    };
    // Overwrites the whole table, so a repeat call leaves the same contents.
    std::memcpy(Map, table, sizeof(Map));
}

void extendedOp(State* state, DisplayList** dl) {
    // The command number is w0's low 24 bits. Numbers at or above kCommandCount are ignored and
    // leave *dl unmoved. Example: 2 runs texrectV1, which consumes three words.
    const uint32_t index = (*dl)->p0(0, 24);
    if (index < kCommandCount) {
        Map[index](state, dl);
    }
}

void noOpHook(State* state, DisplayList** dl) {
    // Only a no-op whose w0 low 24 bits equal kMagic is an extended control; any other no-op
    // passes through untouched.
    if ((*dl)->p0(0, 24) != kMagic) {
        return;
    }
    // The top 4 bits of w1 pick the operation and the low 28 bits are its argument. Operations 5
    // to 15 do nothing.
    const uint32_t operation = (*dl)->p1(28, 4);
    const uint32_t argument = (*dl)->p1(0, 28);
    switch (operation) {
    case 0: {
        const uint32_t one = 1;
        // The game polls this word: it goes to live RAM too, as the task's copy is recycled.
        state->writeGameRAM(state->rsp->fromSegmentedMasked(argument), &one, sizeof(one));
        break;
    }
    // Only the argument's low 8 bits reach enableExtendedGBI.
    case 1: state->enableExtendedGBI(static_cast<uint8_t>(argument & 0xFFU)); break;
    case 2: state->disableExtendedGBI(); break;
    // Operation 3 is a call: it saves the current entry as the return point, then shares operation
    // 4's jump.
    case 3:
        if (!state->pushReturnAddress(*dl)) {
            return; // the interpreter ends the lists
        }
        [[fallthrough]];
    // The target's segmented address is translated to a host pointer and stepped back one entry,
    // so one step forward lands on the target's first command.
    case 4: *dl = reinterpret_cast<DisplayList*>(state->fromRDRAM(state->rsp->fromSegmentedMasked(argument))) - 1; break;
    default: break;
    }
}

} // namespace Zentro::GBI_EXTENDED
