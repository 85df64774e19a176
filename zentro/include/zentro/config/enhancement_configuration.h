// Switches of the emulation's enhancements; kept in memory only.
#pragma once

#include <cstdint>

namespace Zentro {

struct EnhancementConfiguration {
    // The int32_t underlying type fixes the enumeration's size; Console is 0, SkipBuffering 1 and
    // PresentEarly 2.
    enum class PresentationMode : int32_t { Console, SkipBuffering, PresentEarly };

    bool framebufferReinterpretFixULS = true;
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool presentationRemoveBlackBorders = true;
    bool rectFixLRWithScissor = true;
    bool f3dexForceBranch = false;
    bool s2dexFixBilerpMismatch = true;
    bool s2dexFramebufferFastPath = true;
    bool texturesScaleLOD = false;

    // The defaulted comparison checks every field in declaration order, so a field added here
    // takes part in equality without further changes.
    bool operator==(const EnhancementConfiguration&) const = default;
};

} // namespace Zentro
