// The renderer's debugger, as far as it is built: picking the game calls under the cursor for
// the pick popup. Graphics thread only, while the inspector is drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "hlslpp/hlslpp.h"

namespace Zentro {

struct Workload;

class DebuggerInspector {
public:
    // One game call of a workload; ordered by pair, then projection, then call.
    struct CallIndices {
        uint32_t framebufferPairIndex = 0;
        uint32_t projectionIndex = 0;
        uint32_t callIndex = 0;

        bool operator<(const CallIndices& other) const;
        bool operator==(const CallIndices&) const = default;
    };

    // Picks the calls under `cursor` (native framebuffer pixels): rectangles whose 10.2 rectangle
    // holds the rounded cursor, the last drawn nearest; triangles hit with a depth from 0 to 1.
    // With any hit, `popupCalls` becomes the hits nearest first, each once, and the pick popup is
    // asked for; without one nothing changes. Returns whether anything was hit.
    bool rightClick(const Workload& workload, hlslpp::float2 cursor);

    std::vector<CallIndices> popupCalls; // the pick popup's candidates, nearest first
    bool popupRequested = false;          // "##popupCallindices" is to be opened
};

} // namespace Zentro
