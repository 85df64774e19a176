// Pieces of the debugger's read-only frame views: the name tables of image formats, pixel sizes
// and tile addressing, the per-call lines whose numbers need care (texture steps, fill colour),
// the other-mode names and the blender analysis, with the Dear ImGui drawing of each. Drawn on
// the graphics thread inside the inspector's frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hlslpp/hlslpp.h"
#include "zentro/base/interop.h"

namespace Zentro {
struct DrawData;
struct TransformGroup;
} // namespace Zentro

namespace Zentro::FrameViews {

// "G_IM_FMT_RGBA", ...; any other value "Unknown (%d)".
std::string imageFormatName(uint32_t format);
// "G_IM_SIZ_4b", ...; any other value "Unknown (%d)".
std::string pixelSizeName(uint32_t size);
// The clamp and mirror bits of one axis: "G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP",
// "G_TX_MIRROR | G_TX_CLAMP".
std::string tileAddressingName(uint32_t cm);

// The label of a pair's start or end list of framebuffer operations, "Framebuffer Operations"
// with "(Start)" or "(End)" appended directly; empty for an empty list, which has no node.
std::string framebufferOperationsLabel(size_t operationCount, bool start);

// "Dsdx: %u (%0.6f)" / "Dtdy: %u (%0.6f)": the signed 16-bit step sign-extended and printed
// unsigned, then divided by 1024.
std::string textureStepLine(const char* label, int16_t step);

// The call's fill word as four floats: on a 32-bit colour image its bytes from the top are red,
// green, blue and alpha over 255; otherwise its low 16 bits are a 5-5-5-1 colour.
hlslpp::float4 fillColor(uint32_t fillWord, bool colorImage32Bit);

// The four labels of one end of the "Min/Max model matrix" node, prefixed "Min" or "Max".
std::array<std::string, 4> modelMatrixLabels(bool max);

// "0x%08X (POS %u ROT %u ... EDIT %u)": a transform group's id and its twelve switches.
std::string transformGroupLine(const TransformGroup& group);
// The raw 10.2 values of the rectangle a viewport covers: its sides at translate - scale x clip
// ratio, times 4 and rounded, ordered as (min x, min y, max x, max y).
std::array<int32_t, 4> viewportRect(const interop::RSPViewport& viewport, const int16_t clipRatios[4]);
// One "Vertex contents" line: face index position `p`, the vertex stored there and its arrays.
// Values past the end of an array print as 0.
std::string vertexLine(const DrawData& data, uint32_t p);
// One "Triangle contents" line: vertex `p` of the rectangle-triangle arrays.
std::string triangleLine(const DrawData& data, uint32_t p);

// The lines of the "Other mode low" node before the blender analysis, in order.
std::vector<std::string> otherModeLowLines(uint32_t otherModeL);
// The lines of the "Geometry mode" node, with the call's cull and smooth-shading masks.
std::vector<std::string> geometryModeLines(uint32_t geometryMode, uint32_t cullMask, uint32_t smoothMask);

// The lines of the "Other mode high" node, in order.
std::vector<std::string> otherModeHighLines(uint32_t otherModeH);

struct BlenderCycle {
    uint32_t p = 0, a = 0, m = 0, b = 0;
    bool passthrough = false;
    bool overflow = false;
    bool framebuffer = false;
};

struct BlenderAnalysis {
    int cyclesUsed = 0;
    int cyclesComputed = 0;
    bool simpleEmulation = true;
    int approximation = 0;
    bool detailsShown = false;
    BlenderCycle cycles[2];
};

BlenderAnalysis analyzeBlender(uint32_t otherModeL, uint32_t otherModeH);
// The analysis as the lines the debugger shows, each with its indentation depth (0 or 1).
struct IndentedLine {
    int depth = 0;
    std::string text;
};
std::vector<IndentedLine> blenderLines(const BlenderAnalysis& analysis);

// Dear ImGui drawing: one Text per line, indented as given.
void drawLines(const std::vector<IndentedLine>& lines);
void drawBlenderAnalysis(uint32_t otherModeL, uint32_t otherModeH);

} // namespace Zentro::FrameViews
