// What the renderer's debugger asks the renderer to show. The display-list state copies this
// snapshot into every workload it hands over; the render thread acts on its copy.
#pragma once

#include <cstdint>

namespace Zentro {

struct DebuggerRenderer {
    bool framebufferDepth = false;  // show the viewed pair's depth image instead of its colour
    int32_t framebufferIndex = -1;  // -1: the normal picture; n >= 0: render pairs 0 to n only
    uint32_t framebufferAddress = 0; // console address of the viewed image
    int32_t globalDrawCallIndex = -1; // -1: every call; n >= 0: only the first n + 1 game calls
    float interpolationWeight = 1.0f; // 0 to 1: the weight of a paused frame's re-render

    bool operator==(const DebuggerRenderer&) const = default;
};

} // namespace Zentro
