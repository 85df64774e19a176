// The numbering of the draw attributes that commands mark changed, and the set of changed
// attributes the draw-call recording refreshes from.
#pragma once

#include <cstdint>
#include <string>

namespace Zentro {

enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPair = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedFlags = 27,
    Count = 28
};

// The debugger's name of an attribute; "Unknown" for values without one.
std::string drawAttributeName(DrawAttribute attribute);

struct DrawStatus {
    uint32_t changed = 0;

    DrawStatus() = default;
    explicit DrawStatus(uint32_t bits) : changed(bits) {}

    void reset() { changed = 0; }
    void clearChanges() { changed = 0; }
    void clearChange(DrawAttribute attribute) { changed &= ~bit(attribute); }
    void setChanged(DrawAttribute attribute) { changed |= bit(attribute); }
    bool isChanged(DrawAttribute attribute) const { return (changed & bit(attribute)) != 0; }
    bool isChanged() const { return changed != 0; }

    static uint32_t bit(DrawAttribute attribute) { return 1U << (static_cast<uint32_t>(attribute) & 31U); }
    // Every one of the 28 attributes.
    static constexpr uint32_t kAll = 0x0FFFFFFFU;
};

} // namespace Zentro
