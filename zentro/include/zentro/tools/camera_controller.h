// The debugger's free camera controls (the camera itself is render/debugger_inspector.h's
// `DebuggerCamera`, which every workload carries). `CameraController` turns middle-button drags
// into camera moves; it and the camera are touched only on the graphics thread while the
// inspector is drawn.
#pragma once

#include <cstdint>

#include "hlslpp/hlslpp.h"
#include "zentro/render/debugger_inspector.h"

namespace Zentro {

// The general inverse of a 4 x 4 matrix; a singular matrix gives the all-zero matrix.
hlslpp::float4x4 inverseMatrix(const hlslpp::float4x4& m);

// Takes a view and a projection of the frame: switches the camera on with the view, its
// inverse, the projection and the planes and field of view read from the projection.
void enableFreeCamera(DebuggerCamera& camera, const hlslpp::float4x4& view, const hlslpp::float4x4& projection);

struct Workload;

// Switching the camera on over a frame: for each framebuffer pair in order, its first
// perspective projection initialises the camera, so the last pair that has one wins. A frame
// without one leaves the camera on with its matrices as they were.
void enableFreeCamera(DebuggerCamera& camera, const Workload& workload);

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
