// The debugger's free camera. The display-list state copies it into every workload; while it is
// enabled the renderer draws the chosen perspective projection through these matrices instead
// of the game's.
#pragma once

#include <cstdint>

#include "hlslpp/hlslpp.h"

namespace Zentro {

struct DebuggerCamera {
    bool enabled = false;
    uint32_t sceneIndex = 0; // which perspective projection of the game scene it replaces
    hlslpp::float4x4 viewMatrix = hlslpp::float4x4::identity();
    hlslpp::float4x4 invViewMatrix{}; // all zero until the camera is first enabled
    hlslpp::float4x4 projMatrix{};    // all zero until the camera is first enabled
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;

    bool operator==(const DebuggerCamera&) const = default;
};

} // namespace Zentro
