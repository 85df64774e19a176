// The developer window's cost per frame: `inspect` with the "Debugger" tab open over a recorded
// workload of 2,000 calls whose headers are all closed (the frame pass still walks every call),
// against the same ImGui frame without the window. Compare the difference with the 16.7 ms
// present interval.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>

#include "display_list_fixture.h"
#include "imgui_frame.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/tools/game_editor.h"

namespace {

using namespace Zentro;

class FrameOverlay final : public PresentOverlay {
public:
    void newFrame(RenderWorker*) override { ImGui::NewFrame(); }
    void endFrame() override { ImGui::Render(); }
    void draw(brevin::RenderCommandList*) override {}
    bool handleSdlEvent(const SDL_Event*) override { return false; }
};

struct Bench : zentro_test::Console {
    zentro_test::ImGuiFrames frames{1280.0f, 720.0f};
    UserConfiguration user;
    PresentQueue presents;
    SharedQueueResources shared;
    brevin::RenderDeviceFeatures capabilities;
    std::unique_ptr<GameEditor> editor;

    Bench() {
        user.developerMode = true;
        GameEditor::External e;
        e.presentQueue = &presents;
        e.workloadQueue = &queue;
        e.sharedQueueResources = &shared;
        e.userConfig = &user;
        e.emulatorConfig = &emulator;
        e.enhancementConfig = &enhancement;
        e.capabilities = &capabilities;
        editor = std::make_unique<GameEditor>(e);
        presents.inspector = std::make_unique<FrameOverlay>();

        // 4 pairs of 5 perspective projections of 100 calls: 2,000 calls of 2 triangles.
        Workload& workload = queue.workloads[state.lastFullSyncWorkload];
        workload.fbPairs.resize(4);
        workload.fbPairCount = 4;
        for (FramebufferPair& pair : workload.fbPairs) {
            pair.projections.resize(5);
            pair.projectionCount = 5;
            for (Projection& projection : pair.projections) {
                projection.type = Projection::Type::Perspective;
                for (int k = 0; k < 100; ++k) {
                    GameCall call;
                    call.callDesc.triangleCount = 2;
                    projection.gameCalls.push_back(call);
                    ++projection.gameCallCount;
                    ++workload.gameCallCount;
                }
            }
        }
        // Open the "Debugger" tab.
        editor->inspect(state);
        ImGuiTabBar* bar = ImGui::GetCurrentContext()->TabBars.GetByIndex(0);
        for (int i = 0; i < bar->Tabs.Size; ++i) {
            if (std::string(bar->GetTabName(&bar->Tabs[i])) == "Debugger") debuggerTab = bar->Tabs[i].ID;
        }
        bar->NextSelectedTabId = debuggerTab;
        for (int settle = 0; settle < 3; ++settle) editor->inspect(state);
        debuggerOpen = bar->SelectedTabId == debuggerTab && debuggerTab != 0;
    }
    ImGuiID debuggerTab = 0;
    bool debuggerOpen = false;
};

void BM_InspectDebuggerTabTwoThousandCalls(benchmark::State& s) {
    Bench bench;
    if (!bench.debuggerOpen) {
        s.SkipWithError("the Debugger tab did not open");
        return;
    }
    for (auto _ : s) bench.editor->inspect(bench.state);
    s.SetItemsProcessed(s.iterations() * 2000);
}
BENCHMARK(BM_InspectDebuggerTabTwoThousandCalls)->Unit(benchmark::kMicrosecond);

// The baseline: the same ImGui frame (new frame, render) without the window.
void BM_EmptyImGuiFrame(benchmark::State& s) {
    zentro_test::ImGuiFrames frames{1280.0f, 720.0f};
    for (auto _ : s) {
        ImGui::NewFrame();
        ImGui::Render();
    }
}
BENCHMARK(BM_EmptyImGuiFrame)->Unit(benchmark::kMicrosecond);

} // namespace
