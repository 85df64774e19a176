/*
 * Turns the two 32-bit color-combiner words, L and H, into readable formulas. For each of two
 * cycles it reads the raw A, B, C and D fields of the color formula and of the alpha formula, maps
 * each raw value through the table for that slot, and prints the result as "(A - B) * C + D" with
 * both the input name and the raw number. The mapping depends on the ColorInput and AlphaInput
 * enum values being in the same order as the name tables.
 */
#include "zentro/tools/color_combiner.h"

namespace interop {

namespace {

using ColorInput = ColorCombiner::ColorInput;
using AlphaInput = ColorCombiner::AlphaInput;

// count must stay below 32, since 1u << 32 is undefined. Example: bits(0xF0, 4, 4) is 0xF.
uint32_t bits(uint32_t word, int low, int count) { return (word >> low) & ((1u << count) - 1u); }

// The four raw fields of one cycle's formula, in A, B, C, D order.
struct RawFields {
    uint32_t a, b, c, d;
};

// cycle1 false selects cycle 0. Each slot's field width differs: color C is 5 bits, D is 3 bits,
// and A and B are 4 bits each.
RawFields colorFields(const ColorCombiner& cc, bool cycle1) {
    if (!cycle1) return {bits(cc.L, 20, 4), bits(cc.H, 28, 4), bits(cc.L, 15, 5), bits(cc.H, 15, 3)};
    return {bits(cc.L, 5, 4), bits(cc.H, 24, 4), bits(cc.L, 0, 5), bits(cc.H, 6, 3)};
}

RawFields alphaFields(const ColorCombiner& cc, bool cycle1) {
    if (!cycle1) return {bits(cc.L, 12, 3), bits(cc.H, 12, 3), bits(cc.L, 9, 3), bits(cc.H, 9, 3)};
    return {bits(cc.H, 21, 3), bits(cc.H, 3, 3), bits(cc.H, 18, 3), bits(cc.H, 0, 3)};
}

// Raw values 0 to 5 convert directly to the first six enum values, combined through environment.
// Raw values 8 to 15 read as zero.
ColorInput colorA(uint32_t raw) {
    if (raw <= 5) return ColorInput(raw);
    return raw == 6 ? ColorInput::ONE : raw == 7 ? ColorInput::NOISE : ColorInput::ZERO;
}

ColorInput colorB(uint32_t raw) {
    if (raw <= 5) return ColorInput(raw);
    return raw == 6 ? ColorInput::KEY_CENTER : raw == 7 ? ColorInput::K4 : ColorInput::ZERO;
}

ColorInput colorC(uint32_t raw) {
    if (raw <= 5) return ColorInput(raw);
    // Example: raw 6 becomes 7, C_KEY_SCALE, and raw 14 becomes 15, C_PRIM_LOD_FRAC. Raw 16 to 30
    // read as zero.
    if (raw <= 14) return ColorInput(raw + 1); // key scale, the alphas, the two LOD fractions
    return raw == 15 ? ColorInput::K5 : ColorInput::ZERO;
}

ColorInput colorD(uint32_t raw) {
    if (raw <= 5) return ColorInput(raw);
    return raw == 6 ? ColorInput::ONE : ColorInput::ZERO;
}

AlphaInput alphaABD(uint32_t raw) {
    if (raw <= 5) return AlphaInput(raw);
    return raw == 6 ? AlphaInput::ONE : AlphaInput::ZERO;
}

AlphaInput alphaC(uint32_t raw) {
    // In the alpha C slot raw 0 means the LOD fraction, not the combined alpha that 0 means in the
    // other alpha slots.
    if (raw == 0) return AlphaInput::LOD_FRACTION;
    if (raw <= 5) return AlphaInput(raw);
    return raw == 6 ? AlphaInput::PRIM_LOD_FRAC : AlphaInput::ZERO;
}

// Example output: "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)".
std::string formula(const std::string& a, uint32_t ra, const std::string& b, uint32_t rb, const std::string& c,
                    uint32_t rc, const std::string& d, uint32_t rd) {
    return "(" + a + "(" + std::to_string(ra) + ") - " + b + "(" + std::to_string(rb) + ")) * " + c + "(" +
           std::to_string(rc) + ") + " + d + "(" + std::to_string(rd) + ")";
}

} // namespace

std::string ColorCombiner::colorInputText(ColorInput input) const {
    static const char* const names[] = {
        "C_COMBINED", "C_TEXEL0", "C_TEXEL1", "C_PRIMITIVE", "C_SHADE", "C_ENVIRONMENT", "C_KEY_CENTER",
        "C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA", "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA",
        "C_SHADE_ALPHA", "C_ENV_ALPHA", "C_LOD_FRACTION", "C_PRIM_LOD_FRAC", "C_NOISE", "C_K4", "C_K5", "C_ONE",
        "C_ZERO",
    };
    const auto index = static_cast<uint32_t>(input);
    // An enum value outside the table prints as C_UNKNOWN instead of reading past the array.
    return index < std::size(names) ? names[index] : "C_UNKNOWN";
}

std::string ColorCombiner::alphaInputText(AlphaInput input) const {
    static const char* const names[] = {
        "A_COMBINED", "A_TEXEL0", "A_TEXEL1", "A_PRIMITIVE", "A_SHADE", "A_ENVIRONMENT", "A_LOD_FRACTION",
        "A_PRIM_LOD_FRAC", "A_ONE", "A_ZERO",
    };
    const auto index = static_cast<uint32_t>(input);
    return index < std::size(names) ? names[index] : "A_UNKNOWN";
}

std::string ColorCombiner::cycleColorText(uint8_t cycle) const {
    // Any non-zero cycle number reads the cycle 1 fields.
    const RawFields f = colorFields(*this, cycle != 0);
    return formula(colorInputText(colorA(f.a)), f.a, colorInputText(colorB(f.b)), f.b, colorInputText(colorC(f.c)), f.c,
                   colorInputText(colorD(f.d)), f.d);
}

std::string ColorCombiner::cycleAlphaText(uint8_t cycle) const {
    const RawFields f = alphaFields(*this, cycle != 0);
    return formula(alphaInputText(alphaABD(f.a)), f.a, alphaInputText(alphaABD(f.b)), f.b,
                   alphaInputText(alphaC(f.c)), f.c, alphaInputText(alphaABD(f.d)), f.d);
}

} // namespace interop
