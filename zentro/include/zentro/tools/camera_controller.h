// The debugger's free camera. The display-list state copies it into every workload; while it is
// enabled the renderer draws the chosen perspective projection through these matrices instead
// of the game's. `CameraController` turns middle-button drags into camera moves; it and the
// camera are touched only on the graphics thread while the inspector is drawn.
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

// The general inverse of a 4 x 4 matrix; a singular matrix gives the all-zero matrix.
hlslpp::float4x4 inverseMatrix(const hlslpp::float4x4& m);

// Takes a view and a projection of the frame: switches the camera on with the view, its
// inverse, the projection and the planes and field of view read from the projection.
void enableFreeCamera(DebuggerCamera& camera, const hlslpp::float4x4& view, const hlslpp::float4x4& projection);

class CameraController {
public:
    // One mouse step, reading the middle button and the left Ctrl and Alt keys from Dear ImGui's
    // current frame. A drag over the whole window width pans or dollies by a fifth of the
    // near-to-far distance (Ctrl: dolly), or turns by 5 radians (Alt). Nothing moves while
    // ImGui wants the mouse, but the previous cursor always follows, so a drag never jumps.
    void moveCursor(DebuggerCamera& camera, hlslpp::int2 cursor, hlslpp::int2 windowSize);
    // Shifts everything seen by `delta` in view space.
    void movePerspective(DebuggerCamera& camera, hlslpp::float3 delta);
    // Turns the camera about its own x axis by `pitch` and about the world's y axis by `yaw`.
    void rotatePerspective(DebuggerCamera& camera, float yaw, float pitch);
    // Places the camera at `eye` looking at `target` with the world's y axis up.
    void lookAtPerspective(DebuggerCamera& camera, hlslpp::float3 eye, hlslpp::float3 target);

    hlslpp::int2 prevCursor{0, 0};
};

} // namespace Zentro
