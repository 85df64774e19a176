// The colour combiner as the interpreter records it with each draw call, and its readable
// formulas for the debugger: one colour and one alpha formula per cycle, each input named with
// its raw field in parentheses.
#pragma once

#include <cstdint>
#include <string>

namespace interop {

struct ColorCombiner {
    // Word 0: the low 24 bits of the set-combine command's first word; word 1: its second word.
    uint32_t L = 0;
    uint32_t H = 0;

    enum class ColorInput : uint32_t {
        COMBINED, TEXEL0, TEXEL1, PRIMITIVE, SHADE, ENVIRONMENT, KEY_CENTER, KEY_SCALE, COMBINED_ALPHA,
        TEXEL0_ALPHA, TEXEL1_ALPHA, PRIMITIVE_ALPHA, SHADE_ALPHA, ENV_ALPHA, LOD_FRACTION, PRIM_LOD_FRAC, NOISE,
        K4, K5, ONE, ZERO,
    };
    enum class AlphaInput : uint32_t {
        COMBINED, TEXEL0, TEXEL1, PRIMITIVE, SHADE, ENVIRONMENT, LOD_FRACTION, PRIM_LOD_FRAC, ONE, ZERO,
    };

    // "C_..." / "A_..." names; a value outside the enumeration is "C_UNKNOWN" / "A_UNKNOWN".
    std::string colorInputText(ColorInput input) const;
    std::string alphaInputText(AlphaInput input) const;
    // "(A(a) - B(b)) * C(c) + D(d)" of cycle 0, or of cycle 1 for any non-zero `cycle`.
    std::string cycleColorText(uint8_t cycle) const;
    std::string cycleAlphaText(uint8_t cycle) const;
};

} // namespace interop
