/*
 * Collects one framebuffer pair's state for a pass: its projections, the game calls under them,
 * depth compare and update usage, whether only fill rectangles were drawn, per-dither counts, and
 * the start and end framebuffer operations. changeProjection opens a projection and addGameCall
 * appends to the newest one, so at least one projection must exist before calls are added. reset
 * clears everything for reuse.
 */
#include "zentro/framebuffers/framebuffer_pair.h"

#include <algorithm>

namespace Zentro {

void FramebufferPair::reset() {
    depthClearFlags = 0;
    displayListAddress = 0;
    displayListSequence = 0;
    projectionCount = 0;
    gameCallCount = 0;
    depthRead = false;
    depthWrite = false;
    framebufferChanged = false;
    fillOnly = true;
    std::fill(std::begin(ditherCounts), std::end(ditherCounts), 0u);
    submissionReason = FlushReason::None;
    scissorRect.reset();
    drawColorRect.reset();
    drawDepthRect.reset();
    framebufferDiscards.clear();
    startFbOperations.clear();
    endFbOperations.clear();
}

void FramebufferPair::addGameCall(const GameCall& call) {
    // This needs projectionCount of at least 1, so changeProjection must be called first.
    Projection& projection = projections[projectionCount - 1];
    projection.addGameCall(call);
    const DrawCall& desc = call.callDesc;
    depthRead = depthRead || (desc.otherModeL & DrawCall::kDepthCompareBit) != 0;
    depthWrite = depthWrite || (desc.otherModeL & DrawCall::kDepthUpdateBit) != 0;
    // Once false, this stays false; it remains true only while every call is a fill-cycle
    // rectangle.
    if (fillOnly) {
        fillOnly = projection.type == Projection::Type::Rectangle && desc.cycleType() == DrawCall::kFillCycle;
    }
    gameCallCount++;
    ditherCounts[desc.rgbDither()]++;
}

// Returns true unless exactly one game call was made and some rectangle projection's first call
// matches the blender pattern below. Both zero calls and several calls give true.
bool FramebufferPair::earlyPresentCandidate() const {
    if (gameCallCount != 1) {
        return true;
    }
    for (uint32_t p = 0; p < projectionCount; p++) {
        const Projection& projection = projections[p];
        if (projection.gameCallCount == 0 || projection.type != Projection::Type::Rectangle) {
            continue;
        }
        const DrawCall& call = projection.gameCalls[0].callDesc;
        const uint32_t L = call.otherModeL;
        const bool forceBlend = (L & DrawCall::kForceBlendBit) != 0;
        // Blender selects constant zero alpha, the blend colour and memory alpha.
        const bool firstCycle = ((L >> 26) & 3) == 3 && ((L >> 22) & 3) == 2 && ((L >> 18) & 3) == 1;
        // The second cycle checks the same selectors, each two bits lower in the word.
        const bool secondCycle = ((L >> 24) & 3) == 3 && ((L >> 20) & 3) == 2 && ((L >> 16) & 3) == 1;
        // In cycle 0, a match needs force blend plus the first-cycle pattern. In cycle 1, the
        // first-cycle pattern alone matches, or force blend with the second-cycle pattern.
        switch (call.cycleType()) {
        case 0:
            if (forceBlend && firstCycle) return false;
            break;
        case 1:
            if (firstCycle || (forceBlend && secondCycle)) return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// Only the newest projection is compared, so the caller can keep adding to it instead of opening a
// new one.
bool FramebufferPair::inProjection(uint32_t transformIndex, Projection::Type type) const {
    if (projectionCount == 0) {
        return false;
    }
    const Projection& last = projections[projectionCount - 1];
    return last.transformIndex == transformIndex && last.type == type;
}

uint32_t FramebufferPair::changeProjection(uint32_t transformIndex, Projection::Type type) {
    // The entry at the new projectionCount - 1 is cleared, tagged, and its index returned.
    growLivePrefix(projections, projectionCount);
    Projection& projection = projections[projectionCount - 1];
    projection.reset();
    projection.transformIndex = transformIndex;
    projection.type = type;
    return projectionCount - 1;
}

// A pair with only framebuffer operations and no game calls still counts as non-empty.
bool FramebufferPair::isEmpty() const {
    return gameCallCount == 0 && startFbOperations.empty() && endFbOperations.empty();
}

const char* FramebufferPair::flushReasonText(FlushReason reason) {
    switch (reason) {
    case FlushReason::SamplingFromColorImage: return "The next framebuffer pair samples from this color image.";
    case FlushReason::SamplingFromDepthImage: return "The next framebuffer pair samples from this depth image.";
    case FlushReason::ColorImageChanged: return "The color image was changed.";
    case FlushReason::DepthImageChanged: return "The depth image was changed.";
    case FlushReason::AllDisplayListsProcessed: return "All display lists were processed.";
    default: return "No valid reason provided.";
    }
}

} // namespace Zentro
