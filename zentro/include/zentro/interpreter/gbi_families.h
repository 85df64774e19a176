// The command tables of the microcode families and the handlers they share. A derived family's
// set-up runs its base's set-up and then overwrites entries; handlers are plain functions.
#pragma once

#include <cstdint>
#include <vector>

#include "zentro/interpreter/display_list.h"
#include "zentro/interpreter/gbi.h"

namespace Zentro {

namespace GBI_RDP {
// High-level numbering (0xE4-0xFF, no-op at 0) when `hle`, else the raw six-bit ids with the
// eight triangle commands. The full-sync command (frame end) is not installed here.
void setup(GBI* gbi, bool hle);
void noOp(State* state, DisplayList** dl);
// The high-level textured rectangle (three commands), with the sky question.
void texrect(State* state, DisplayList** dl);
// At most one triangle: `found` gets it when it fits in `words` 64-bit words after `list`.
void getTrianglePointers(const DisplayList* list, uint64_t words, const DisplayList*& next,
                         std::vector<const DisplayList*>& found, bool& partial);
DisplayList* decodeTriangles(State* state, DisplayList* list, uint64_t words);
} // namespace GBI_RDP

namespace GBI_F3D {
void setConstants(GBI* gbi);
void setup(GBI* gbi);
void reset(State* state);
void runDl(State* state, DisplayList** dl);
void endDl(State* state, DisplayList** dl);
void rdpHalf1(State* state, DisplayList** dl);
void rdpHalf2(State* state, DisplayList** dl);
void moveWord(State* state, DisplayList** dl);
void setTextureImage(State* state, DisplayList** dl);
void setDepthImage(State* state, DisplayList** dl);
void setColorImage(State* state, DisplayList** dl);
} // namespace GBI_F3D

namespace GBI_F3DEX {
void setup(GBI* gbi);
void loadUCode(State* state, DisplayList** dl);
void branchZ(State* state, DisplayList** dl);
void modifyVertex(State* state, DisplayList** dl);
void cullDl(State* state, DisplayList** dl);
} // namespace GBI_F3DEX

namespace GBI_F3DEX2 {
void setConstants(GBI* gbi);
void setup(GBI* gbi);
void reset(State* state);
void moveWord(State* state, DisplayList** dl);
void setOtherModeL(State* state, DisplayList** dl);
void setOtherModeH(State* state, DisplayList** dl);
void setOtherMode(State* state, DisplayList** dl);
} // namespace GBI_F3DEX2

namespace GBI_F3DZEX2 {
void setup(GBI* gbi);
}
namespace GBI_L3DEX2 {
void setup(GBI* gbi);
}
namespace GBI_F3DGOLDEN {
void setup(GBI* gbi);
void triX(State* state, DisplayList** dl);
} // namespace GBI_F3DGOLDEN
namespace GBI_F3DPD {
void setup(GBI* gbi);
}
namespace GBI_F3DWAVE {
void setup(GBI* gbi);
}

namespace GBI_S2DEX {
void setup(GBI* gbi);
void reset(State* state);
void bg1Cyc(State* state, DisplayList** dl);
void bgCopy(State* state, DisplayList** dl);
void objRenderMode(State* state, DisplayList** dl);
void objLoadTxtr(State* state, DisplayList** dl);
} // namespace GBI_S2DEX

namespace GBI_S2DEX2 {
void setup(GBI* gbi);
void reset(State* state);
} // namespace GBI_S2DEX2

namespace GBI_EXTENDED {
constexpr uint32_t kMagic = 0x5A4E33;
constexpr uint32_t kCommandCount = 52;
extern GBIFunction Map[kCommandCount];
void initialize();
void noOpHook(State* state, DisplayList** dl);
void extendedOp(State* state, DisplayList** dl);
} // namespace GBI_EXTENDED

} // namespace Zentro
