// What the renderer's debugger asks the renderer to show. The display-list state copies this
// snapshot into every workload it hands over; the render thread acts on its copy.
#pragma once

#include <cstdint>

#include "hlslpp/hlslpp.h"

namespace Zentro {

struct DebuggerRenderer {
    bool framebufferDepth = false;  // show the viewed pair's depth image instead of its colour
    int32_t framebufferIndex = -1;  // -1: the normal picture; n >= 0: render pairs 0 to n only
    uint32_t framebufferAddress = 0; // console address of the viewed image
    int32_t globalDrawCallIndex = -1; // -1: every call; n >= 0: only the first n + 1 game calls
    float interpolationWeight = 1.0f; // 0 to 1: the weight of a paused frame's re-render

    bool operator==(const DebuggerRenderer&) const = default;
};

// The debugger's free camera. The display-list state copies it into every workload; while it is
// enabled the renderer draws the chosen perspective projection through these matrices instead
// of the game's. Moved by the tools' CameraController on the graphics thread.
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
