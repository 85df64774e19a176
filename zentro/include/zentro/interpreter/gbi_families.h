// The command tables of the microcode families and their handlers. A derived family's set-up
// runs its base's set-up and then overwrites entries; handlers are plain functions, each named
// here so that a table can be checked entry by entry against the handler it should hold.
#pragma once

#include <cstdint>
#include <vector>

#include "zentro/interpreter/display_list.h"
#include "zentro/interpreter/gbi.h"

namespace Zentro {

namespace GBI_RDP {
// High-level numbering (0xE4-0xFF, no-op at 0) when `hle`, else the raw six-bit ids with the
// eight triangle commands. 0xF1 (raw 0x31) stays empty.
void setup(GBI* gbi, bool hle);
void noOp(State* state, DisplayList** dl);
// Raw triangles: one triangle decoded from its edge and coefficient words.
void tri(State* state, DisplayList** dl);
// The high-level textured rectangle (three commands), with the sky question.
void texrect(State* state, DisplayList** dl);
void texrectFlip(State* state, DisplayList** dl);
// The raw rectangles read their second word without moving the cursor.
void texrectLLE(State* state, DisplayList** dl);
void texrectFlipLLE(State* state, DisplayList** dl);
void loadSync(State* state, DisplayList** dl);
void pipeSync(State* state, DisplayList** dl);
void tileSync(State* state, DisplayList** dl);
// Ends the frame, then raises the DP interrupt.
void fullSync(State* state, DisplayList** dl);
void setKeyGB(State* state, DisplayList** dl);
void setKeyR(State* state, DisplayList** dl);
void setConvert(State* state, DisplayList** dl);
void setScissor(State* state, DisplayList** dl);
void setPrimDepth(State* state, DisplayList** dl);
void setOtherMode(State* state, DisplayList** dl);
void loadTLUT(State* state, DisplayList** dl);
void setTileSize(State* state, DisplayList** dl);
void loadBlock(State* state, DisplayList** dl);
void loadTile(State* state, DisplayList** dl);
void setTile(State* state, DisplayList** dl);
void fillRect(State* state, DisplayList** dl);
void setFillColor(State* state, DisplayList** dl);
void setFogColor(State* state, DisplayList** dl);
void setBlendColor(State* state, DisplayList** dl);
void setPrimColor(State* state, DisplayList** dl);
void setEnvColor(State* state, DisplayList** dl);
void setCombine(State* state, DisplayList** dl);
// The raw image commands: the address in w1 goes on unchanged (no segments apply).
void setTextureImage(State* state, DisplayList** dl);
void setDepthImage(State* state, DisplayList** dl);
void setColorImage(State* state, DisplayList** dl);
// At most one triangle: `found` gets it when it fits in `words` 64-bit words after `list`.
void getTrianglePointers(const DisplayList* list, uint64_t words, const DisplayList*& next,
                         std::vector<const DisplayList*>& found, bool& partial);
DisplayList* decodeTriangles(State* state, DisplayList* list, uint64_t words);
} // namespace GBI_RDP

namespace GBI_F3D {
void setConstants(GBI* gbi);
void setup(GBI* gbi);
void reset(State* state);
void matrix(State* state, DisplayList** dl);
// Index 0x9E consumes the three matrix commands that follow.
void moveMem(State* state, DisplayList** dl);
void vertex(State* state, DisplayList** dl);
void runDl(State* state, DisplayList** dl);
void sprite2DBase(State* state, DisplayList** dl);
void rdpHalf2(State* state, DisplayList** dl);
void rdpHalf1(State* state, DisplayList** dl);
void quad(State* state, DisplayList** dl);
void clearGeometryMode(State* state, DisplayList** dl);
void setGeometryMode(State* state, DisplayList** dl);
void endDl(State* state, DisplayList** dl);
void setOtherModeL(State* state, DisplayList** dl);
void setOtherModeH(State* state, DisplayList** dl);
void texture(State* state, DisplayList** dl);
void moveWord(State* state, DisplayList** dl);
void popMatrix(State* state, DisplayList** dl);
// Skips no sub-list.
void cullDl(State* state, DisplayList** dl);
void tri1(State* state, DisplayList** dl);
// The image commands resolve segmented addresses through the RSP.
void setTextureImage(State* state, DisplayList** dl);
void setDepthImage(State* state, DisplayList** dl);
void setColorImage(State* state, DisplayList** dl);
} // namespace GBI_F3D

namespace GBI_F3DEX {
void setup(GBI* gbi);
void vertex(State* state, DisplayList** dl);
void loadUCode(State* state, DisplayList** dl);
void branchZ(State* state, DisplayList** dl);
void tri2(State* state, DisplayList** dl);
void modifyVertex(State* state, DisplayList** dl);
void quad(State* state, DisplayList** dl);
void cullDl(State* state, DisplayList** dl);
void tri1(State* state, DisplayList** dl);
} // namespace GBI_F3DEX

namespace GBI_F3DEX2 {
void setConstants(GBI* gbi);
void setup(GBI* gbi);
void reset(State* state);
void vertex(State* state, DisplayList** dl);
void tri1(State* state, DisplayList** dl);
void tri2(State* state, DisplayList** dl);
void quad(State* state, DisplayList** dl);
// Lines are not drawn.
void line3D(State* state, DisplayList** dl);
void special1(State* state, DisplayList** dl);
void dmaIO(State* state, DisplayList** dl);
void texture(State* state, DisplayList** dl);
void popMatrix(State* state, DisplayList** dl);
void geometryMode(State* state, DisplayList** dl);
void matrix(State* state, DisplayList** dl);
void moveWord(State* state, DisplayList** dl);
void moveMem(State* state, DisplayList** dl);
void setOtherModeL(State* state, DisplayList** dl);
void setOtherModeH(State* state, DisplayList** dl);
void setOtherMode(State* state, DisplayList** dl);
} // namespace GBI_F3DEX2

namespace GBI_F3DZEX2 {
void setup(GBI* gbi);
void branchW(State* state, DisplayList** dl);
} // namespace GBI_F3DZEX2
namespace GBI_L3DEX2 {
void setup(GBI* gbi);
void line3D(State* state, DisplayList** dl);
} // namespace GBI_L3DEX2
namespace GBI_F3DGOLDEN {
void setup(GBI* gbi);
void triX(State* state, DisplayList** dl);
} // namespace GBI_F3DGOLDEN
namespace GBI_F3DPD {
void setup(GBI* gbi);
void vertex(State* state, DisplayList** dl);
void vertexColor(State* state, DisplayList** dl);
} // namespace GBI_F3DPD
namespace GBI_F3DWAVE {
void setup(GBI* gbi);
void vertex(State* state, DisplayList** dl);
void tri1(State* state, DisplayList** dl);
void tri2(State* state, DisplayList** dl);
void quad(State* state, DisplayList** dl);
} // namespace GBI_F3DWAVE

namespace GBI_S2DEX {
void setup(GBI* gbi);
void reset(State* state);
void bg1Cyc(State* state, DisplayList** dl);
void bgCopy(State* state, DisplayList** dl);
void objRenderMode(State* state, DisplayList** dl);
// The four object loads load the record's texture only; the sprite and rectangle parts of
// their records are not drawn.
void objLoadTxtr(State* state, DisplayList** dl);
void objLoadTxSprite(State* state, DisplayList** dl);
void objLoadTxRect(State* state, DisplayList** dl);
void objLoadTxRectR(State* state, DisplayList** dl);
void moveWord(State* state, DisplayList** dl);
void rdpHalf0(State* state, DisplayList** dl);
} // namespace GBI_S2DEX

namespace GBI_S2DEX2 {
void setup(GBI* gbi);
void reset(State* state);
void resetFromLoad(State* state);
void moveWord(State* state, DisplayList** dl);
void rdpHalf0(State* state, DisplayList** dl);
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
