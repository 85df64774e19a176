#include "zentro/tools/frame_views.h"

#include <imgui.h>

#include <cstdio>

#include "zentro/base/color_converter.h"

namespace Zentro::FrameViews {

namespace {

std::string format(const char* fmt, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), fmt, args...);
    return buffer;
}

std::string unknown(uint32_t value) { return format("Unknown (%d)", static_cast<int>(value)); }

uint32_t bits(uint32_t word, int low, int count) { return (word >> low) & ((1u << count) - 1u); }

const char* const kBlenderColorNames[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
const char* const kBlenderANames[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
const char* const kBlenderBNames[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};

enum BlenderColor : uint32_t { CC_OR_BLENDER, FRAMEBUFFER_COLOR, BLEND_COLOR, FOG_COLOR };
constexpr uint32_t kAZero = 3;
constexpr uint32_t kBOneMinusA = 0, kBZero = 3;

constexpr uint32_t kCycleTypeLow = 20;
constexpr uint32_t kOneCycle = 0, kTwoCycle = 1;
constexpr uint32_t kForceBlendBit = 14;

} // namespace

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
    return names[cm & 3];
}

std::string framebufferOperationsLabel(size_t operationCount, bool start) {
    if (operationCount == 0) return {};
    return std::string("Framebuffer Operations") + (start ? "(Start)" : "(End)");
}

std::string textureStepLine(const char* label, int16_t step) {
    const auto extended = static_cast<uint32_t>(static_cast<int32_t>(step));
    return format("%s: %u (%0.6f)", label, extended, static_cast<double>(step) / 1024.0);
}

hlslpp::float4 fillColor(uint32_t fillWord, bool colorImage32Bit) {
    if (colorImage32Bit) {
        return {static_cast<float>(bits(fillWord, 24, 8)) / 255.0f, static_cast<float>(bits(fillWord, 16, 8)) / 255.0f,
                static_cast<float>(bits(fillWord, 8, 8)) / 255.0f, static_cast<float>(bits(fillWord, 0, 8)) / 255.0f};
    }
    const interop::float4 c = ColorConverter::RGBA16::toRGBAF(static_cast<uint16_t>(fillWord & 0xFFFFu));
    return {c.x, c.y, c.z, c.w};
}

std::array<std::string, 4> modelMatrixLabels(bool max) {
    const std::string end = max ? "Max" : "Min";
    return {end + " matrix segmented address: 0x%08X", end + " matrix physical address: 0x%08X",
            end + " matrix group:", end + " matrix:"};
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

BlenderAnalysis analyzeBlender(uint32_t l, uint32_t h) {
    BlenderAnalysis r;
    r.cycles[0] = {bits(l, 30, 2), bits(l, 26, 2), bits(l, 22, 2), bits(l, 18, 2)};
    r.cycles[1] = {bits(l, 28, 2), bits(l, 24, 2), bits(l, 20, 2), bits(l, 16, 2)};
    const uint32_t cycleType = bits(h, kCycleTypeLow, 2);
    const bool forceBlend = bits(l, kForceBlendBit, 1) != 0;
    if (cycleType == kTwoCycle) {
        r.cyclesUsed = 2;
        r.cyclesComputed = forceBlend ? 2 : 1;
    } else if (cycleType == kOneCycle) {
        r.cyclesUsed = 1;
        r.cyclesComputed = forceBlend ? 1 : 0;
    }
    for (int i = 0; i < r.cyclesComputed; ++i) {
        BlenderCycle& c = r.cycles[i];
        c.passthrough = c.a == kAZero || c.b == kBZero || (c.b == kBOneMinusA && c.p == c.m);
        c.overflow = !c.passthrough && c.b != kBOneMinusA;
        c.framebuffer = c.p == FRAMEBUFFER_COLOR || c.m == FRAMEBUFFER_COLOR;
    }
    const BlenderCycle& c0 = r.cycles[0];
    const BlenderCycle& c1 = r.cycles[1];
    if (r.cyclesComputed == 1 && c0.overflow && c0.framebuffer) {
        r.simpleEmulation = false;
        r.detailsShown = true;
    } else if (r.cyclesComputed == 2 &&
               ((c0.framebuffer && (c0.overflow || !c0.passthrough)) || (c1.overflow && c1.framebuffer))) {
        r.simpleEmulation = false;
        r.detailsShown = true;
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

std::vector<IndentedLine> blenderLines(const BlenderAnalysis& r) {
    std::vector<IndentedLine> lines;
    lines.push_back({0, format("Blender cycles used: %d", r.cyclesUsed)});
    lines.push_back({0, format("Blender cycles computed: %d", r.cyclesComputed)});
    lines.push_back({0, format("Blender simple emulation: %d", r.simpleEmulation ? 1 : 0)});
    if (r.detailsShown) lines.push_back({0, format("Blender approximation: %d", r.approximation)});
    for (int i = 0; i < 2; ++i) {
        const BlenderCycle& c = r.cycles[i];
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
