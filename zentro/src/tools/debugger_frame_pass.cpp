// The debugger's walk over a frame: statistics, the viewed image and the calls' highlight words.
#include <algorithm>

#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "zentro/base/color_converter.h"
#include "zentro/base/matrix_math.h"
#include "zentro/config/renderer_constants.h"
#include "zentro/render/workload.h"
#include "zentro/tools/debugger_inspector.h"

namespace Zentro {

namespace {

// Group id marking a transform group that was assigned automatically; its colour is seeded by the
// transform index instead of the group id.
constexpr uint32_t kAutomaticGroup = 0xFFFFFFFFu;

// Clamps a recorded count to the vector's real size, so the loops never index past the vector.
template <typename T>
uint32_t liveCount(uint32_t count, const std::vector<T>& items) {
    return std::min<uint32_t>(count, static_cast<uint32_t>(items.size()));
}

// Tile indices that fall outside rdpTiles count as not native. Example: with three tiles of which
// one is native, the result is NativeSamplerAnyColor.
uint32_t nativeSamplerColor(const DrawData& d, const DrawCall& call) {
    if (call.tileCount == 0) return NativeSamplerIgnoredColor;
    uint32_t native = 0;
    for (uint32_t n = 0; n < call.tileCount; ++n) {
        const size_t at = static_cast<size_t>(call.tileIndex) + n;
        if (at < d.rdpTiles.size() && d.rdpTiles[at].nativeSampler != 0) ++native;
    }
    if (native == call.tileCount) return NativeSamplerAllColor;
    return native > 0 ? NativeSamplerAnyColor : NativeSamplerNoneColor;
}

} // namespace

// Group 0 gets the fixed "ignored" colour. Automatic groups vary green and blue from their base
// colour, while assigned groups vary red and green. The seed is rebuilt from the ids on every
// call.
uint32_t DebuggerInspector::transformGroupColor(uint32_t groupId, uint32_t transformIndex) {
    if (groupId == 0) return MatrixGroupIgnoredColor;
    unsigned int seed = groupId == kAutomaticGroup ? transformIndex : groupId;
    const float r1 = pseudoRandom(seed);
    const float r2 = pseudoRandom(seed);
    if (groupId == kAutomaticGroup) {
        const interop::float4& b = MatrixGroupAutoColorBase;
        return ColorConverter::RGBA32::toRGBA({b.x, b.y + 0.25f * r1, b.z + 0.75f * r2, b.w});
    }
    const interop::float4& b = MatrixGroupAssignedColorBase;
    return ColorConverter::RGBA32::toRGBA({b.x + 0.75f * r1, b.y + 0.25f * r2, b.z, b.w});
}

// Runs once per inspect and rewrites fillColorOverride on every live call. When neither view mode
// is on the override becomes 0, which clears the previous frame's hover highlights. drawCalls adds
// the recorded gameCallCount, while triangles are summed only over the calls that actually exist.
DebuggerInspector::FrameStats DebuggerInspector::framePass(Workload& workload) {
    FrameStats stats;
    DrawData& d = workload.drawData;
    const uint32_t pairCount = liveCount(workload.fbPairCount, workload.fbPairs);
    stats.framebufferPairs = pairCount;
    for (uint32_t i = 0; i < pairCount; ++i) {
        FramebufferPair& pair = workload.fbPairs[i];
        // A framebufferIndex of -1 matches no pair, so framebufferAddress is left as it was.
        if (static_cast<int32_t>(i) == renderer.framebufferIndex) {
            renderer.framebufferAddress = renderer.framebufferDepth ? pair.depthAddress : pair.colorAddress;
        }
        const uint32_t projectionCount = liveCount(pair.projectionCount, pair.projections);
        for (uint32_t j = 0; j < projectionCount; ++j) {
            Projection& projection = pair.projections[j];
            const uint32_t callCount = liveCount(projection.gameCallCount, projection.gameCalls);
            stats.drawCalls += projection.gameCallCount;
            for (uint32_t k = 0; k < callCount; ++k) {
                GameCall& call = projection.gameCalls[k];
                stats.triangles += call.callDesc.triangleCount;
                // The call hovered in the pick popup keeps the highlight checkPopup gave it,
                // instead of being overwritten here.
                if (hoverValid && hoveredCall == CallIndices{i, j, k}) continue;
                uint32_t colour = 0;
                if (viewNativeSamplers) {
                    colour = nativeSamplerColor(d, call.callDesc);
                } else if (viewTransformGroups && projection.usesViewport()) {
                    const uint32_t t = call.callDesc.minWorldMatrix;
                    uint32_t groupId = 0;
                    // Goes from the call's minimum world matrix to its group slot and then to the
                    // group. Either index being out of range leaves groupId at 0, which gives the
                    // ignored colour.
                    if (t < d.worldTransformGroups.size() && d.worldTransformGroups[t] < d.transformGroups.size()) {
                        groupId = d.transformGroups[d.worldTransformGroups[t]].matrixId;
                    }
                    colour = transformGroupColor(groupId, t);
                }
                call.fillColorOverride = colour;
            }
        }
    }
    return stats;
}

// The F4 check passes true for repeat, so holding the key toggles pause again on each repeat.
// clampSliders runs after the sliders to pull back values left over from an earlier workload with
// more pairs or calls.
void DebuggerInspector::drawControls(const Workload& workload) {
    // Dear ImGui 1.86 keeps keys by SDL scancode (its SDL back end writes them).
    const bool f4 = ImGui::IsKeyPressed(SDL_SCANCODE_F4, true);
    if (ImGui::Button(paused ? "Resume (F4)" : "Pause (F4)") || f4) paused = !paused;
    const int pairCount = static_cast<int>(workload.fbPairCount);
    // -1 means no framebuffer is viewed; with no pairs the range collapses to -1..-1.
    ImGui::SliderInt("View Framebuffer", &renderer.framebufferIndex, -1, pairCount - 1, "%d");
    ImGui::SameLine();
    const bool viewing = renderer.framebufferIndex >= 0;
    // The depth checkbox is greyed out while no framebuffer is viewed, because the choice only
    // matters for a viewed pair.
    if (!viewing) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::Checkbox("View Depth Buffer", &renderer.framebufferDepth);
    if (!viewing) ImGui::PopItemFlag();
    // The upper bound is gameCallCount itself, so the slider can reach one past the last call
    // index.
    ImGui::SliderInt("View Draw Call", &renderer.globalDrawCallIndex, -1, static_cast<int>(workload.gameCallCount), "%d");
    clampSliders(workload);
    ImGui::SliderFloat("Interpolation Weight", &renderer.interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &viewNativeSamplers);
    ImGui::NewLine();
}

void DebuggerInspector::clampSliders(const Workload& workload) {
    const auto pairs = static_cast<int32_t>(workload.fbPairCount);
    const auto calls = static_cast<int32_t>(workload.gameCallCount);
    // With zero pairs, max(-1, -1) keeps the clamp range at [-1, -1] instead of inverting it.
    renderer.framebufferIndex = std::clamp(renderer.framebufferIndex, -1, std::max(pairs - 1, -1));
    renderer.globalDrawCallIndex = std::clamp(renderer.globalDrawCallIndex, -1, calls);
}

std::string DebuggerInspector::framebufferPairName(uint32_t index) { return "Framebuffers #" + std::to_string(index); }

std::string DebuggerInspector::projectionName(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex) {
    Projection::Type type = Projection::Type::None;
    if (pairIndex < workload.fbPairs.size() && projectionIndex < workload.fbPairs[pairIndex].projections.size()) {
        type = workload.fbPairs[pairIndex].projections[projectionIndex].type;
    }
    // Indices outside the workload name the projection with Type::None's name.
    return std::string(Projection::typeName(type)) + " #" + std::to_string(projectionIndex);
}

} // namespace Zentro
