/*
 * Turns raw display-list state words and draw data into text for the debugger's frame views, then
 * draws that text with ImGui. The helper bits cuts fields out of the words, and most names come
 * from four-entry tables indexed by two-bit fields, so each index lands in range. The blender view
 * takes three steps: analyzeBlender decodes both cycles and decides whether simple emulation
 * holds, blenderLines turns the result into indented lines, and drawLines shows them;
 * drawBlenderAnalysis chains all three. DrawData lookups go through at, which returns zero past
 * the end of a vector.
 */
#include "zentro/tools/frame_views.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zentro/base/color_converter.h"
#include "zentro/base/draw_data.h"

namespace Zentro::FrameViews {

namespace {

// Output longer than 511 characters is cut by snprintf. The arguments are not type-checked against
// fmt, so callers cast each value to match its specifier.
std::string format(const char* fmt, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer), fmt, args...);
    return buffer;
}

std::string unknown(uint32_t value) { return format("Unknown (%d)", static_cast<int>(value)); }

// Takes count bits starting at bit low; for example, bits(0x00300000, 20, 2) is 3. count must stay
// below 32, since 1u << 32 is undefined.
uint32_t bits(uint32_t word, int low, int count) { return (word >> low) & ((1u << count) - 1u); }

// These tables are indexed by two-bit selectors, so four entries cover every value.
const char* const kBlenderColorNames[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
const char* const kBlenderANames[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
const char* const kBlenderBNames[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};

// Same order as kBlenderColorNames, so each value is also its index in that table.
enum BlenderColor : uint32_t { CC_OR_BLENDER, FRAMEBUFFER_COLOR, BLEND_COLOR, FOG_COLOR };
// Following the tables, A selector 3 is ZERO, and B selector 0 is ONE_MINUS_A and 3 is ZERO.
constexpr uint32_t kAZero = 3;
constexpr uint32_t kBOneMinusA = 0, kBZero = 3;

// Cycle type is the two bits from bit 20 of other mode high, decoded the same way
// otherModeHighLines does it.
constexpr uint32_t kCycleTypeLow = 20;
constexpr uint32_t kOneCycle = 0, kTwoCycle = 1;
constexpr uint32_t kForceBlendBit = 14;

} // namespace

// Codes other than 0, 2, 3 and 4 come back as Unknown with the number.
std::string imageFormatName(uint32_t fmt) {
    switch (fmt) {
    case 0: return "G_IM_FMT_RGBA";
    case 2: return "G_IM_FMT_CI";
    case 3: return "G_IM_FMT_IA";
    case 4: return "G_IM_FMT_I";
    default: return unknown(fmt);
    }
}

std::string pixelSizeName(uint32_t size) {
    static const char* const names[] = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    return size < 4 ? names[size] : unknown(size);
}

std::string tileAddressingName(uint32_t cm) {
    static const char* const names[] = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP", "G_TX_MIRROR | G_TX_CLAMP"};
    // Masking with 3 keeps the index inside the table whatever higher bits cm carries.
    return names[cm & 3];
}

// Returns an empty string when there are no operations.
std::string framebufferOperationsLabel(size_t operationCount, bool start) {
    if (operationCount == 0) return {};
    return std::string("Framebuffer Operations") + (start ? "(Start)" : "(End)");
}

std::string textureStepLine(const char* label, int16_t step) {
    // The step is sign-extended before being printed unsigned, with the step over 1024 in
    // brackets: -512 prints 4294966784 (-0.500000).
    const auto extended = static_cast<uint32_t>(static_cast<int32_t>(step));
    return format("%s: %u (%0.6f)", label, extended, static_cast<double>(step) / 1024.0);
}

// A 32-bit word holds red to alpha from the high byte down, each divided by 255; for example,
// 0xFF800000 gives (1, about 0.502, 0, 0). Otherwise only the low 16 bits are converted.
hlslpp::float4 fillColor(uint32_t fillWord, bool colorImage32Bit) {
    if (colorImage32Bit) {
        return {static_cast<float>(bits(fillWord, 24, 8)) / 255.0f, static_cast<float>(bits(fillWord, 16, 8)) / 255.0f,
                static_cast<float>(bits(fillWord, 8, 8)) / 255.0f, static_cast<float>(bits(fillWord, 0, 8)) / 255.0f};
    }
    const interop::float4 c = ColorConverter::RGBA16::toRGBAF(static_cast<uint16_t>(fillWord & 0xFFFFu));
    return {c.x, c.y, c.z, c.w};
}

// Returns format strings, some with %08X placeholders that the caller fills in.
std::array<std::string, 4> modelMatrixLabels(bool max) {
    const std::string end = max ? "Max" : "Min";
    return {end + " matrix segmented address: 0x%08X", end + " matrix physical address: 0x%08X",
            end + " matrix group:", end + " matrix:"};
}

std::string transformGroupLine(const TransformGroup& g) {
    return format("0x%08X (POS %u ROT %u SCA %u SKEW %u PERSP %u VERT %u TC %u TILE %u LOOKAT %u ORDER %u ASPECT %u "
                  "EDIT %u)",
                  g.matrixId, unsigned(g.positionInterpolation), unsigned(g.rotationInterpolation),
                  unsigned(g.scaleInterpolation), unsigned(g.skewInterpolation), unsigned(g.perspectiveInterpolation),
                  unsigned(g.vertexInterpolation), unsigned(g.texcoordInterpolation), unsigned(g.tileInterpolation),
                  unsigned(g.lookAtInterpolation), unsigned(g.ordering), unsigned(g.aspectRatio), unsigned(g.editable));
}

// Each edge is (translate - scale * ratio) * 4, rounded into quarter units. Example: translate 160
// and scale 160 give 0 for ratio 1 and 1280 for ratio -1. The min and max keep left above right
// and top above bottom even when scale is negative.
std::array<int32_t, 4> viewportRect(const interop::RSPViewport& v, const int16_t c[4]) {
    const auto side = [](float translate, float scale, int16_t ratio) {
        return static_cast<int32_t>(std::lround((translate - scale * static_cast<float>(ratio)) * 4.0f));
    };
    const int32_t l = side(v.translate.x, v.scale.x, c[0]);
    const int32_t t = side(v.translate.y, v.scale.y, c[1]);
    const int32_t r = side(v.translate.x, v.scale.x, c[2]);
    const int32_t b = side(v.translate.y, v.scale.y, c[3]);
    return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

namespace {

// An index past the end yields a value-initialised T, so missing data prints as zero instead of
// reading out of bounds.
template <typename T>
T at(const std::vector<T>& values, size_t index) {
    return index < values.size() ? values[index] : T{};
}

} // namespace

// p is a position in faceIndices and v is the vertex it names; the attributes use strides 2, 3 and
// 4 per vertex. If p is out of range, v falls back to 0 and vertex 0's data is printed.
std::string vertexLine(const DrawData& d, uint32_t p) {
    const uint32_t v = at(d.faceIndices, p);
    const size_t v2 = size_t(v) * 2, v3 = size_t(v) * 3, v4 = size_t(v) * 4;
    return format("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u "
                  "LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                  p, v, at(d.vertexPositions, v3), at(d.vertexPositions, v3 + 1), at(d.vertexPositions, v3 + 2),
                  at(d.vertexTexcoords, v2), at(d.vertexTexcoords, v2 + 1), unsigned(at(d.vertexColors, v4)),
                  unsigned(at(d.vertexColors, v4 + 1)), unsigned(at(d.vertexColors, v4 + 2)),
                  unsigned(at(d.vertexColors, v4 + 3)), unsigned(at(d.viewProjIndices, v)),
                  unsigned(at(d.worldIndices, v)), unsigned(at(d.fogIndices, v)), unsigned(at(d.lightIndices, v)),
                  unsigned(at(d.lightCounts, v)), unsigned(at(d.lookAtIndices, v)), at(d.clipPositions, v4),
                  at(d.clipPositions, v4 + 1), at(d.clipPositions, v4 + 2), at(d.clipPositions, v4 + 3),
                  at(d.screenPositions, v3), at(d.screenPositions, v3 + 1), at(d.screenPositions, v3 + 2));
}

// p indexes the rectangle arrays directly, four floats per position and color and two per
// texcoord.
std::string triangleLine(const DrawData& d, uint32_t p) {
    const size_t p2 = size_t(p) * 2, p4 = size_t(p) * 4;
    return format("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", p,
                  at(d.rectPositions, p4), at(d.rectPositions, p4 + 1), at(d.rectPositions, p4 + 2),
                  at(d.rectPositions, p4 + 3), at(d.rectTexcoords, p2), at(d.rectTexcoords, p2 + 1),
                  at(d.rectColors, p4), at(d.rectColors, p4 + 1), at(d.rectColors, p4 + 2), at(d.rectColors, p4 + 3));
}

// Each two-bit field picks a table name; for example, bits(l, 10, 2) equal to 2 gives ZMODE_XLU.
std::vector<std::string> otherModeLowLines(uint32_t l) {
    static const char* const alphaCompare[] = {"G_AC_NONE", "G_AC_THRESHOLD", "UNKNOWN", "G_AC_DITHER"};
    static const char* const coverage[] = {"CVG_DST_CLAMP", "CVG_DST_WRAP", "CVG_DST_FULL", "CVG_DST_SAVE"};
    static const char* const zMode[] = {"ZMODE_OPA", "ZMODE_INTER", "ZMODE_XLU", "ZMODE_DEC"};
    return {
        std::string("Alpha compare: ") + alphaCompare[bits(l, 0, 2)],
        std::string("Coverage destination: ") + coverage[bits(l, 8, 2)],
        format("Coverage multiply alpha: %d", int(bits(l, 12, 1))),
        format("Alpha coverage select: %d", int(bits(l, 13, 1))),
        format("Color on coverage: %d", int(bits(l, 7, 1))),
        format("Anti-aliasing enabled: %d", int(bits(l, 3, 1))),
        bits(l, 2, 1) ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL",
        format("Z compare: %d", int(bits(l, 4, 1))),
        format("Z update: %d", int(bits(l, 5, 1))),
        std::string("Z mode: ") + zMode[bits(l, 10, 2)],
        format("Force blender: %d", int(bits(l, kForceBlendBit, 1))),
    };
}

// The cull and smooth masks come from the caller. Cull is printed as the raw masked value and
// smooth as 0 or 1.
std::vector<std::string> geometryModeLines(uint32_t g, uint32_t cullMask, uint32_t smoothMask) {
    return {
        format("Lighting: %d", int(bits(g, 17, 1))),
        format("Point lighting: %d", int(bits(g, 22, 1))),
        format("Texture gen: %d", int(bits(g, 18, 1))),
        format("Texture gen linear: %d", int(bits(g, 19, 1))),
        format("Fog: %d", int(bits(g, 16, 1))),
        format("Cull flags: %u", g & cullMask),
        format("Shading: %u", bits(g, 2, 1)),
        format("Shading smooth: %u", (g & smoothMask) != 0 ? 1u : 0u),
    };
}

std::vector<std::string> otherModeHighLines(uint32_t h) {
    static const char* const cycle[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
    static const char* const filter[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
    static const char* const detail[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
    static const char* const lut[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
    static const char* const alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
    static const char* const rgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
    return {
        std::string("Cycle type: ") + cycle[bits(h, 20, 2)],
        std::string("Texture filtering: ") + filter[bits(h, 12, 2)],
        std::string("Texture detail: ") + detail[bits(h, 17, 2)],
        std::string("Texture LUT: ") + lut[bits(h, 14, 2)],
        std::string("Alpha Dither: ") + alphaDither[bits(h, 4, 2)],
        std::string("RGB Dither: ") + rgbDither[bits(h, 6, 2)],
        format("Combiner key: %s", bits(h, 8, 1) ? "G_CK_KEY" : "G_CK_NONE"),
        format("Texture LOD: %s", bits(h, 16, 1) ? "G_TL_LOD" : "G_TL_TILE"),
        format("Texture perspective: %s", bits(h, 19, 1) ? "G_TP_PERSP" : "G_TP_NONE"),
    };
}

// Reads four two-bit selectors per cycle into BlenderCycle's members in order: cycle 0 from bits
// 30, 26, 22 and 18, and cycle 1 from the interleaved bits 28, 24, 20 and 16.
BlenderAnalysis analyzeBlender(uint32_t l, uint32_t h) {
    BlenderAnalysis r;
    r.cycles[0] = {bits(l, 30, 2), bits(l, 26, 2), bits(l, 22, 2), bits(l, 18, 2)};
    r.cycles[1] = {bits(l, 28, 2), bits(l, 24, 2), bits(l, 20, 2), bits(l, 16, 2)};
    const uint32_t cycleType = bits(h, kCycleTypeLow, 2);
    const bool forceBlend = bits(l, kForceBlendBit, 1) != 0;
    // Without force blend, one fewer cycle is computed than is used. Other cycle types keep the
    // counts BlenderAnalysis starts with.
    if (cycleType == kTwoCycle) {
        r.cyclesUsed = 2;
        r.cyclesComputed = forceBlend ? 2 : 1;
    } else if (cycleType == kOneCycle) {
        r.cyclesUsed = 1;
        r.cyclesComputed = forceBlend ? 1 : 0;
    }
    // Only the computed cycles get flags; the rest keep their defaults.
    for (int i = 0; i < r.cyclesComputed; ++i) {
        BlenderCycle& c = r.cycles[i];
        // A cycle passes its input through when A or B is zero, or when it blends one color with
        // itself. It can overflow when it is not a passthrough and B is not ONE_MINUS_A, so its
        // weights need not sum to one.
        c.passthrough = c.a == kAZero || c.b == kBZero || (c.b == kBOneMinusA && c.p == c.m);
        c.overflow = !c.passthrough && c.b != kBOneMinusA;
        c.framebuffer = c.p == FRAMEBUFFER_COLOR || c.m == FRAMEBUFFER_COLOR;
    }
    const BlenderCycle& c0 = r.cycles[0];
    const BlenderCycle& c1 = r.cycles[1];
    // Simple emulation is ruled out when a computed cycle may overflow while reading the
    // framebuffer. With two cycles, a first cycle that reads the framebuffer without passing
    // through also rules it out.
    if (r.cyclesComputed == 1 && c0.overflow && c0.framebuffer) {
        r.simpleEmulation = false;
        r.detailsShown = true;
    } else if (r.cyclesComputed == 2 &&
               ((c0.framebuffer && (c0.overflow || !c0.passthrough)) || (c1.overflow && c1.framebuffer))) {
        r.simpleEmulation = false;
        r.detailsShown = true;
        // Approximation 1 needs cycle 0 to blend CC_OR_BLENDER with the framebuffer, cycle 1's M
        // to be the framebuffer, and every other selector checked to be 0. Approximation 2 relaxes
        // this so A may be anything. Any other pattern keeps the default.
        if (c0.p == CC_OR_BLENDER && c0.m == FRAMEBUFFER_COLOR) {
            if (c1.m == FRAMEBUFFER_COLOR && c0.a == 0 && c0.b == 0 && c1.p == 0 && c1.a == 0 && c1.b == 0) {
                r.approximation = 1;
            } else if (c1.m == FRAMEBUFFER_COLOR && c0.b == 0 && c1.p == 0 && c1.b == 0) {
                r.approximation = 2;
            }
        } else if (c0.m == FRAMEBUFFER_COLOR && (c0.p == BLEND_COLOR || c0.p == FOG_COLOR)) {
            if (c0.b == 0 && c1.p == 0 && c1.b == 0 && c1.m == FRAMEBUFFER_COLOR) r.approximation = 2;
        }
    }
    return r;
}

// Both cycles are always listed. Only the last computed cycle gets the divisor, so none gets it
// when no cycle is computed.
std::vector<IndentedLine> blenderLines(const BlenderAnalysis& r) {
    std::vector<IndentedLine> lines;
    lines.push_back({0, format("Blender cycles used: %d", r.cyclesUsed)});
    lines.push_back({0, format("Blender cycles computed: %d", r.cyclesComputed)});
    lines.push_back({0, format("Blender simple emulation: %d", r.simpleEmulation ? 1 : 0)});
    if (r.detailsShown) lines.push_back({0, format("Blender approximation: %d", r.approximation)});
    for (int i = 0; i < 2; ++i) {
        const BlenderCycle& c = r.cycles[i];
        // The selectors come from two-bit fields, so each one indexes inside its four-entry table.
        const char* p = kBlenderColorNames[c.p];
        const char* m = kBlenderColorNames[c.m];
        const char* a = kBlenderANames[c.a];
        const char* b = kBlenderBNames[c.b];
        lines.push_back({0, format("Cycle #%d:", i)});
        lines.push_back({1, format("P: %s", p)});
        lines.push_back({1, format("M: %s", m)});
        lines.push_back({1, format("A: %s", a)});
        lines.push_back({1, format("B: %s", b)});
        std::string colour = format("Color = (%s * %s + %s * %s)", p, a, m, b);
        if (i == r.cyclesComputed - 1) colour += format(" / (%s + %s)", a, b);
        lines.push_back({1, colour});
        if (r.detailsShown) {
            lines.push_back({1, format("Passthrough: %d", c.passthrough ? 1 : 0)});
            lines.push_back({1, format("Numerator can overflow: %d", c.overflow ? 1 : 0)});
            lines.push_back({1, format("Uses framebuffer color: %d", c.framebuffer ? 1 : 0)});
        }
    }
    return lines;
}

// The indentation is undone each time, so one line's depth never carries over to the next.
void drawLines(const std::vector<IndentedLine>& lines) {
    for (const IndentedLine& line : lines) {
        for (int i = 0; i < line.depth; ++i) ImGui::Indent();
        ImGui::TextUnformatted(line.text.c_str());
        for (int i = 0; i < line.depth; ++i) ImGui::Unindent();
    }
}

void drawBlenderAnalysis(uint32_t otherModeL, uint32_t otherModeH) {
    drawLines(blenderLines(analyzeBlender(otherModeL, otherModeH)));
}

} // namespace Zentro::FrameViews
