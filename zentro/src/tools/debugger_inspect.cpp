// The "Debugger" tab: controls, statistics and the tree of the recorded frame, with the pick
// popup that opens a call in that tree.
#include <algorithm>
#include <cinttypes>
#include <string>

#include <imgui.h>

#include "zentro/config/renderer_constants.h"
#include "zentro/render/vi.h"
#include "zentro/render/workload.h"
#include "zentro/tools/camera_controller.h"
#include "zentro/tools/color_combiner.h"
#include "zentro/tools/debugger_inspector.h"
#include "zentro/tools/frame_views.h"

namespace Zentro {

namespace {

template <typename T>
uint32_t liveCount(uint32_t count, const std::vector<T>& items) {
    return std::min<uint32_t>(count, static_cast<uint32_t>(items.size()));
}

bool callExists(const Workload& workload, const DebuggerInspector::CallIndices& c) {
    if (c.framebufferPairIndex >= liveCount(workload.fbPairCount, workload.fbPairs)) return false;
    const FramebufferPair& pair = workload.fbPairs[c.framebufferPairIndex];
    if (c.projectionIndex >= liveCount(pair.projectionCount, pair.projections)) return false;
    const Projection& projection = pair.projections[c.projectionIndex];
    return c.callIndex < liveCount(projection.gameCallCount, projection.gameCalls);
}

void highlightProjection(Projection& projection) {
    const uint32_t calls = liveCount(projection.gameCallCount, projection.gameCalls);
    for (uint32_t k = 0; k < calls; ++k) projection.gameCalls[k].fillColorOverride = HoverHighlightColor;
}

void highlightPair(FramebufferPair& pair) {
    const uint32_t projections = liveCount(pair.projectionCount, pair.projections);
    for (uint32_t j = 0; j < projections; ++j) highlightProjection(pair.projections[j]);
}

void drawVI(const VI& vi) {
    if (!ImGui::CollapsingHeader("VI")) return;
    ImGui::Indent();
    ImGui::Text("Origin: %u / 0x%X", vi.origin, vi.origin);
    ImGui::Text("Width: %u", vi.width);
    ImGui::Text("Intr: %u", vi.intr);
    ImGui::Text("V Current Line: %u", vi.current);
    ImGui::Text("V Sync: %u", vi.vSync);
    ImGui::Unindent();
}

// The details of one call that the tree shows when its header is open.
void drawCallDetails(const FramebufferPair& pair, const Projection& projection, const GameCall& call) {
    const DrawCall& d = call.callDesc;
    if (projection.type == Projection::Type::Rectangle) {
        ImGui::NewLine();
        ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", d.rect.ulx, d.rect.uly, d.rect.lrx, d.rect.lry,
                    d.rect.ulx * 0.25f, d.rect.uly * 0.25f, d.rect.lrx * 0.25f, d.rect.lry * 0.25f);
        ImGui::TextUnformatted(FrameViews::textureStepLine("Dsdx", d.rectDsdx).c_str());
        ImGui::TextUnformatted(FrameViews::textureStepLine("Dtdy", d.rectDtdy).c_str());
    }
    ImGui::NewLine();
    ImGui::Text("Triangle count: %u", d.triangleCount);
    if (projection.usesViewport()) ImGui::Text("Face Indices Start: %u", call.indexStart);
    if (ImGui::TreeNode("Combine", "Combine: %u %u", d.colorCombinerL, d.colorCombinerH)) {
        const interop::ColorCombiner combiner{d.colorCombinerL, d.colorCombinerH};
        for (uint8_t cycle = 0; cycle < 2; ++cycle) {
            ImGui::Text("Cycle #%u:", unsigned(cycle));
            ImGui::Indent();
            ImGui::Text("Color: %s", combiner.cycleColorText(cycle).c_str());
            ImGui::Text("Alpha: %s", combiner.cycleAlphaText(cycle).c_str());
            ImGui::Unindent();
        }
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode low", "Other mode low: %u", d.otherModeL)) {
        ImGui::Text("Force blender: %d", (d.otherModeL >> 14) & 1);
        FrameViews::drawBlenderAnalysis(d.otherModeL, d.otherModeH);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode high", "Other mode high: %u", d.otherModeH)) {
        for (const std::string& line : FrameViews::otherModeHighLines(d.otherModeH)) ImGui::TextUnformatted(line.c_str());
        ImGui::TreePop();
    }
    ImGui::Text("Prim color: %f %f %f %f", d.primColor.x, d.primColor.y, d.primColor.z, d.primColor.w);
    ImGui::Text("Env color: %f %f %f %f", d.envColor.x, d.envColor.y, d.envColor.z, d.envColor.w);
    const hlslpp::float4 fill = FrameViews::fillColor(d.fillColor, pair.colorSiz == 3);
    ImGui::Text("Fill color: %f %f %f %f", float(fill.x), float(fill.y), float(fill.z), float(fill.w));
    ImGui::Text("Blend color: %f %f %f %f", d.blendColor.x, d.blendColor.y, d.blendColor.z, d.blendColor.w);
    ImGui::Text("Scissor: %d %d %d %d", d.scissorRect.ulx, d.scissorRect.uly, d.scissorRect.lrx, d.scissorRect.lry);
    ImGui::Text("Scissor Mode: %u", unsigned(d.scissorMode));
}

} // namespace

void DebuggerInspector::highlightDrawCall(Workload& workload, CallIndices call) {
    if (!callExists(workload, call)) return;
    workload.fbPairs[call.framebufferPairIndex]
        .projections[call.projectionIndex]
        .gameCalls[call.callIndex]
        .fillColorOverride = HoverHighlightColor;
}

bool DebuggerInspector::checkPopup(Workload& workload) {
    hoveredCall = {};
    hoverValid = false;
    if (popupRequested) {
        ImGui::OpenPopup("##popupCallindices");
        popupRequested = false;
    }
    if (ImGui::BeginPopup("##popupCallindices")) {
        for (const CallIndices& entry : popupCalls) {
            if (!callExists(workload, entry)) continue;
            const std::string label = framebufferPairName(entry.framebufferPairIndex) + " - " +
                                      projectionName(workload, entry.framebufferPairIndex, entry.projectionIndex) +
                                      " - Call #" + std::to_string(entry.callIndex);
            const bool clicked = ImGui::Selectable(label.c_str(), false, 0, ImVec2(0, 0));
            if (ImGui::IsItemHovered()) {
                highlightDrawCall(workload, entry);
                hoveredCall = entry;
                hoverValid = true;
            }
            if (clicked) {
                selectedCall = entry;
                selectionPending = true;
                selectedLoadIndex = -1;
                selectedTileIndex = -1;
                ImGui::CloseCurrentPopup();
                break;
            }
        }
        ImGui::EndPopup();
    } else {
        popupCalls.clear();
    }
    return selectionPending;
}

void DebuggerInspector::inspect(const VI& vi, Workload& workload, const TextureCache* textureCache,
                                DrawCallKey& newPresetKey, bool& createPreset) {
    createPreset = false;
    ImGui::BeginChild("##debugger", ImVec2(0, 0));
    drawControls(workload);
    const FrameStats stats = framePass(workload);
    uint32_t synchronizations = 0;
    for (uint32_t i = 0; i < stats.framebufferPairs; ++i) {
        if (i + 1 == stats.framebufferPairs || workload.fbPairs[i].framebufferChanged) ++synchronizations;
    }
    ImGui::TextUnformatted("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", synchronizations);
    ImGui::NewLine();

    const bool wasEnabled = camera.enabled;
    ImGui::Checkbox("Free Camera Enabled", &camera.enabled);
    if (camera.enabled && !wasEnabled) enableFreeCamera(camera, workload);

    drawVI(vi);
    if (!workload.commandWarnings.empty() && ImGui::CollapsingHeader("Warnings")) {
        ImGui::Indent();
        for (size_t w = 0; w < workload.commandWarnings.size(); ++w) {
            const CommandWarning& warning = workload.commandWarnings[w];
            ImGui::PushID(static_cast<int>(w));
            if (ImGui::Selectable(warning.text.c_str()) && warning.kind == CommandWarning::Kind::DrawCall) {
                selectedCall = {warning.indices[0], warning.indices[1], warning.indices[2]};
                selectedLoadIndex = -1;
                selectedTileIndex = -1;
                selectionPending = true;
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    ImGui::NewLine();

    if (stats.framebufferPairs == 0) {
        ImGui::EndChild();
        selectionPending = false;
        return;
    }

    for (uint32_t i = 0; i < stats.framebufferPairs; ++i) {
        FramebufferPair& pair = workload.fbPairs[i];
        ImGui::PushID(static_cast<int>(i));
        const bool pairSelected = selectionPending && selectedCall.framebufferPairIndex == i;
        if (selectionPending) ImGui::SetNextItemOpen(pairSelected);
        const bool pairOpen = ImGui::CollapsingHeader(framebufferPairName(i).c_str());
        if (ImGui::IsItemHovered()) highlightPair(pair);
        if (pairOpen) {
            ImGui::Indent();
            ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
            ImGui::Text("Display List Counter: %" PRIu64, pair.displayListSequence);
            ImGui::Text("Flush Reason: %s", FramebufferPair::flushReasonText(pair.submissionReason));
            const uint32_t projections = liveCount(pair.projectionCount, pair.projections);
            for (uint32_t j = 0; j < projections; ++j) {
                Projection& projection = pair.projections[j];
                ImGui::PushID(static_cast<int>(j));
                const bool projectionSelected = pairSelected && selectedCall.projectionIndex == j;
                if (selectionPending) ImGui::SetNextItemOpen(projectionSelected);
                const bool projectionOpen = ImGui::CollapsingHeader(projectionName(workload, i, j).c_str());
                if (ImGui::IsItemHovered()) highlightProjection(projection);
                if (projectionOpen) {
                    ImGui::Indent();
                    const uint32_t calls = liveCount(projection.gameCallCount, projection.gameCalls);
                    for (uint32_t k = 0; k < calls; ++k) {
                        GameCall& call = projection.gameCalls[k];
                        ImGui::PushID(static_cast<int>(k));
                        const bool callSelected = projectionSelected && selectedCall.callIndex == k;
                        if (selectionPending) ImGui::SetNextItemOpen(callSelected);
                        const bool callOpen = ImGui::CollapsingHeader(("Call #" + std::to_string(k)).c_str());
                        if (callSelected) ImGui::SetScrollHereY(0.0f);
                        if (ImGui::IsItemHovered()) call.fillColorOverride = HoverHighlightColor;
                        if (callOpen) {
                            ImGui::Indent();
                            if (ImGui::Button("Create draw call mod")) {
                                newPresetKey = DrawCallKey::fromDrawCall(call.callDesc, workload.drawData, textureCache);
                                createPreset = true;
                            }
                            drawCallDetails(pair, projection, call);
                            ImGui::Unindent();
                        }
                        ImGui::PopID();
                    }
                    ImGui::Unindent();
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    selectionPending = false;
}

} // namespace Zentro
