// A run of draws that target one colour image and one depth image, grouped by projection.
// Written on the graphics thread while its workload is the ring's write slot, read on the render
// thread after the hand-over; no locking.
#pragma once

#include <cstdint>
#include <vector>

#include "zentro/base/common.h"
#include "zentro/framebuffers/framebuffer_operation.h"
#include "zentro/framebuffers/projection.h"

namespace Zentro {

struct FramebufferPair {
    enum class FlushReason : uint32_t {
        None = 0,
        SamplingFromColorImage = 1,
        SamplingFromDepthImage = 2,
        ColorImageChanged = 3,
        DepthImageChanged = 4,
        AllDisplayListsProcessed = 5,
    };

    uint32_t colorAddress = 0;
    uint8_t colorFmt = 0;
    uint8_t colorSiz = 0;
    uint16_t colorWidth = 0;
    uint8_t colorChanged = 0;
    uint32_t depthAddress = 0;
    uint8_t depthChanged = 0;
    uint8_t depthClearFlags = 0;
    uint32_t displayListAddress = 0;
    uint64_t displayListSequence = 0;
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t gameCallCount = 0;
    bool depthRead = false;
    bool depthWrite = false;
    bool framebufferChanged = false;
    bool fillOnly = true;
    std::vector<uint32_t> framebufferDiscards;
    std::vector<FramebufferOperation> startFbOperations;
    std::vector<FramebufferOperation> endFbOperations;
    uint32_t ditherCounts[4]{};
    FixedRect scissorRect;
    FixedRect drawColorRect;
    FixedRect drawDepthRect;
    FlushReason submissionReason = FlushReason::None;

    // Keeps the image fields and the storage of the projections.
    void reset();
    // Adds to the last projection; there must be one.
    void addGameCall(const GameCall& call);
    // False only for a pair whose single draw is a rectangle painting the blend colour over the
    // frame (a fade or dim), which does not count as a presentable frame.
    bool earlyPresentCandidate() const;
    bool inProjection(uint32_t transformIndex, Projection::Type type) const;
    uint32_t changeProjection(uint32_t transformIndex, Projection::Type type);
    bool isEmpty() const;
    static const char* flushReasonText(FlushReason reason);
};

} // namespace Zentro
