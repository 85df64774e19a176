// A run of draws of one framebuffer pair made under one projection (one camera, one batch of
// rectangles or one batch of raw triangles), and the game call that records each draw.
#pragma once

#include <cstdint>
#include <vector>

#include "zentro/base/common.h"
#include "zentro/base/draw_call.h"
#include "zentro/base/interop.h"
#include "zentro/framebuffers/light_manager.h"

namespace Zentro {

struct GameCall {
    DrawCall callDesc;
    ShaderDescription shaderDesc;  // filled at the end of the frame
    uint32_t rawIndexStart = 0;    // Rectangle and Triangle projections
    uint32_t indexStart = 0;       // Perspective and Orthographic projections
    uint32_t fillColorOverride = 0;
    bool enabled = false;
    uint8_t interpolationEnabled = 1; // 0 when a material preset turns interpolation off
};

// Vectors here are reused from frame to frame: counters mark the live prefix and stale entries
// keep their storage, so a steady game allocates nothing per frame.
struct Projection {
    enum class Type : uint32_t { None = 0, Perspective = 1, Orthographic = 2, Rectangle = 3, Triangle = 4 };

    Type type = Type::None;
    uint32_t transformIndex = 0;
    std::vector<GameCall> gameCalls;
    uint32_t gameCallCount = 0;
    LightManager lightManager;
    std::vector<interop::PointLight> pointLights;
    uint32_t pointLightCount = 0;
    FixedRect rect;

    void reset();
    bool usesViewport() const;
    void addGameCall(const GameCall& call);
    void addPointLight(const interop::PointLight& light);
    // The debugger's name of a type: "Perspective", "Orthographic", "Rectangle", "Triangle", or
    // "Unknown".
    static const char* typeName(Type type);
};

// The growth rule of the live-prefix vectors: the counter is raised first; capacity doubles past
// the new count, and the size is extended with default entries up to it. Never shrinks.
template <typename T>
void growLivePrefix(std::vector<T>& vector, uint32_t& count) {
    count++;
    if (vector.capacity() < count) {
        vector.reserve(size_t(count) * 2);
    }
    if (vector.size() < count) {
        vector.resize(count);
    }
}

} // namespace Zentro
