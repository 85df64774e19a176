// The "Game editor" window over the display-list state without a device: Dear ImGui frames
// driven by synthetic mouse input, the controls found by hovering until ImGui reports the
// control's own ID, and the window's texts read back from ImGui's log. Covers the inspection's
// early return, the tab order, which configuration copies a control refreshes, the
// multisampling rebuild after the window, the Render tab's averages, the right click's mapping
// into the VI framebuffer and the paused re-render of the last workload.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game_editor_fixture.h"
#include "zentro/base/profiling_timer.h"
#include "zentro/config/renderer_constants.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/tools/chart.h"
#include "zentro/tools/game_editor.h"

namespace {

using namespace Zentro;

using zentro_test::EditorFixture;

TEST(StateInspection, WithoutAnOpenInspectorNothingHappens) {
    EditorFixture f;
    f.presents.inspector.reset();
    f.inspectorOpened = true;
    f.editor->debugger.paused = true;
    const int framesBefore = ImGui::GetFrameCount();
    const State::Debugger before = f.state.debugger;
    f.editor->inspect(f.state);
    EXPECT_EQ(ImGui::GetFrameCount(), framesBefore);
    EXPECT_TRUE(f.inspectorOpened);
    EXPECT_FALSE(f.state.debugger.paused);
    EXPECT_EQ(f.state.debugger.renderer, before.renderer);
    EXPECT_FALSE(f.state.configurationSaveRequested);
    EXPECT_TRUE(f.events.empty());
}

TEST(StateInspection, TheWindowHasItsFourTabsInOrderAndANewWindowDropsTheFreeCamera) {
    EditorFixture f;
    f.editor->debugger.camera.enabled = true;
    f.inspectorOpened = true;
    f.inspect();
    EXPECT_FALSE(f.inspectorOpened);
    EXPECT_FALSE(f.state.debugger.camera.enabled);
    ASSERT_NE(ImGui::FindWindowByName("Game editor"), nullptr);
    ImGuiTabBar* bar = f.tabBar();
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < bar->Tabs.Size; ++i) names.emplace_back(bar->GetTabName(&bar->Tabs[i]));
    EXPECT_EQ(names, (std::vector<std::string>{"Configuration", "Textures", "Debugger", "Render"}));
    EXPECT_EQ(f.events, (std::vector<std::string>{"newFrame", "endFrame"}));
}

TEST(StateInspection, FramebufferFastPathChangesOnlyTheValueTheDisplayListSideReads) {
    EditorFixture f;
    f.inspect();
    f.openHeader("Enhancement Configuration (not persistent)");
    const EnhancementConfiguration renderCopy = f.shared.enhancementConfig;
    ASSERT_TRUE(f.enhancement.s2dexFramebufferFastPath);
    ASSERT_TRUE(f.click(f.configurationItem("Framebuffer Fast Path")));
    EXPECT_FALSE(f.enhancement.s2dexFramebufferFastPath);
    EXPECT_FALSE(f.state.enhancementConfig().s2dexFramebufferFastPath);
    EXPECT_EQ(f.shared.enhancementConfig, renderCopy);
    EXPECT_FALSE(f.state.configurationSaveRequested);

    // "Scale LOD" is one the render thread needs: its copy follows.
    ASSERT_TRUE(f.click(f.configurationItem("Scale LOD")));
    EXPECT_TRUE(f.shared.enhancementConfig.texturesScaleLOD);
    EXPECT_FALSE(f.shared.enhancementConfig.s2dexFramebufferFastPath);
}

TEST(StateInspection, AUserSettingChangeAsksForASaveAndCopiesTheValidatedRecord) {
    EditorFixture f;
    f.user.downsampleMultiplier = 0; // out of range: validation makes it 1
    f.shared.newUserConfig = false;
    f.shared.userConfigValidated = true;
    f.shared.discardFramebuffersOnUserConfig = true;
    f.inspect();
    ASSERT_TRUE(f.user.threePointFiltering);
    ASSERT_TRUE(f.click(f.configurationItem("Three-Point Filtering")));
    EXPECT_TRUE(f.state.configurationSaveRequested);
    EXPECT_FALSE(f.user.threePointFiltering);
    EXPECT_EQ(f.user.downsampleMultiplier, 1);
    EXPECT_EQ(f.shared.userConfig, f.user);
    EXPECT_TRUE(f.shared.newUserConfig);
    EXPECT_FALSE(f.shared.discardFramebuffersOnUserConfig); // no resolution or aspect setting changed
    EXPECT_FALSE(f.shared.userConfigValidated);
}

TEST(StateInspection, MultisamplingIsRebuiltOnceAfterTheWindow) {
    EditorFixture f;
    f.inspect();
    ASSERT_TRUE(f.click(f.configurationItem("Antialiasing")));
    f.events.clear();
    ASSERT_TRUE(f.click(ImHashStr("MSAA 4X", 0, ImGui::FindWindowByName("##Combo_00")->ID), "##Combo_00"));
    EXPECT_EQ(f.user.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
    // Hovering frames, then the press and the release frame; the rebuild follows the frame in
    // which the setting changed, after its window was finished, and never again.
    const auto rebuild = std::find(f.events.begin(), f.events.end(), "updateMultisampling");
    ASSERT_NE(rebuild, f.events.end());
    EXPECT_EQ(std::count(f.events.begin(), f.events.end(), "updateMultisampling"), 1);
    ASSERT_NE(rebuild, f.events.begin());
    EXPECT_EQ(*(rebuild - 1), "endFrame");
    EXPECT_TRUE(f.state.configurationSaveRequested);
    EXPECT_EQ(f.shared.userConfig.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
}

TEST(StateInspection, TheRenderTabPrintsFramesPerSecondAsAThousandOverMilliseconds) {
    EditorFixture f;
    f.openTab("Render");
    for (uint32_t i = 0; i < f.state.displayListTimer.size(); ++i) f.state.displayListTimer.log(8.0);
    for (uint32_t i = 0; i < f.state.viChangedTimer.size(); ++i) f.state.viChangedTimer.log(16.0);
    const std::vector<std::string> lines = f.inspect();
    const auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    EXPECT_TRUE(has("Average Display List (CPU): 8.000000ms (125.0 FPS)"));
    EXPECT_TRUE(has("Average Update Screen (VI Changed): 16.000000ms (62.5 FPS)"));
    EXPECT_TRUE(has("Graphics API: Vulkan"));
}

// The Render tab's chart draws a line for each of its ten series but "Update Screen (API)",
// hidden at first; a click on that legend entry shows it, a second one hides it again, and the
// choice lasts over the frames between.
TEST(StateInspection, TheFrametimesLegendShowsAndHidesUpdateScreenAPI) {
    EditorFixture f;
    ProfilingTimer displayListAPI(16), updateScreenAPI(16);
    f.editor->ext.displayListAPITimer = &displayListAPI;
    f.editor->ext.updateScreenAPITimer = &updateScreenAPI;
    f.openTab("Render");
    const auto lines = [&] {
        f.inspect();
        return zentro_test::ImGuiFrames::opaqueColours(zentro_test::ImGuiFrames::window("Game editor/##plot")).size();
    };
    EXPECT_EQ(lines(), 9u);
    const ImGuiID entry = ImHashStr("Update Screen (API)", 0, ImHashStr("Frametimes", 0, f.tabId("Render")));
    ASSERT_TRUE(f.click(entry));
    EXPECT_EQ(lines(), 10u);
    EXPECT_EQ(lines(), 10u);
    ASSERT_TRUE(f.click(entry));
    EXPECT_EQ(lines(), 9u);
}

// The right click's mapping: x = W/2 + W/2 (mx - (vx + vw/2)) / (vw/2) k, and the same for y
// without k, over a letter-boxed and a pillar-boxed image of a 320 x 240 framebuffer.
TEST(StateInspection, ARightClickMapsTheMouseIntoTheFramebufferThroughTheViewport) {
    struct Case {
        const char* name;
        brevin::RenderViewport viewport;
        float k;
        hlslpp::float2 mouse;
        hlslpp::float2 expected;
    };
    brevin::RenderViewport letterbox;
    letterbox.x = 0.0f;
    letterbox.y = 60.0f;
    letterbox.width = 640.0f;
    letterbox.height = 480.0f; // a 640 x 600 window
    brevin::RenderViewport pillarbox;
    pillarbox.x = 160.0f;
    pillarbox.y = 0.0f;
    pillarbox.width = 640.0f;
    pillarbox.height = 480.0f; // a 960 x 480 window
    const Case cases[] = {
        {"letterbox top left", letterbox, 1.0f, {0.0f, 60.0f}, {0.0f, 0.0f}},
        {"letterbox centre", letterbox, 1.0f, {320.0f, 300.0f}, {160.0f, 120.0f}},
        {"letterbox bottom right", letterbox, 1.0f, {640.0f, 540.0f}, {320.0f, 240.0f}},
        {"pillarbox left edge", pillarbox, 1.0f, {160.0f, 240.0f}, {0.0f, 120.0f}},
        {"pillarbox quarter", pillarbox, 1.0f, {320.0f, 120.0f}, {80.0f, 60.0f}},
        {"pillarbox right of centre, k 4/3", pillarbox, 4.0f / 3.0f, {640.0f, 480.0f}, {160.0f + 80.0f * 4.0f / 3.0f, 240.0f}},
    };
    for (const Case& c : cases) {
        const hlslpp::float2 at = GameEditor::framebufferCursor(c.mouse, c.viewport, hlslpp::uint2(320, 240), c.k);
        EXPECT_NEAR(float(at.x), float(c.expected.x), 1e-3f) << c.name;
        EXPECT_NEAR(float(at.y), float(c.expected.y), 1e-3f) << c.name;
    }
}

TEST(StateInspection, ARightClickOutsideTheWindowPicksInTheLastFullSyncWorkload) {
    EditorFixture f;
    // One rectangle call over the whole 320 x 240 image of the last workload.
    Workload& workload = f.queue.workloads[f.state.lastFullSyncWorkload];
    workload.fbPairs.resize(1);
    workload.fbPairCount = 1;
    FramebufferPair& pair = workload.fbPairs[0];
    pair.projections.resize(1);
    pair.projectionCount = 1;
    pair.projections[0].type = Projection::Type::Rectangle;
    GameCall call;
    call.callDesc.rect = FixedRect(0, 0, 320 * 4, 240 * 4);
    pair.addGameCall(call);
    workload.gameCallCount = 1;
    f.state.lastVI.status = 2;
    f.state.lastVI.origin = 0x100000;
    f.state.lastVI.width = 320;
    f.state.lastVI.hStart = (108u << 16) | 748u;
    f.state.lastVI.vStart = (37u << 16) | 511u;
    f.state.lastVI.xScale = 0x200;
    f.state.lastVI.yScale = 0x400;
    f.inspect();
    // Far from the window (it sits at the top left), on the picture: 320 x 240 shown four times
    // as large in the middle of the 1280 x 2400 display.
    f.frames.setMouse(1000.0f, 1200.0f);
    f.frames.setButton(1, true);
    f.inspect();
    f.frames.setButton(1, false);
    f.inspect();
    ASSERT_EQ(f.editor->debugger.popupCalls.size(), 1u);
    EXPECT_EQ(f.editor->debugger.popupCalls[0], (DebuggerInspector::CallIndices{0, 0, 0}));
    EXPECT_TRUE(ImGui::IsPopupOpen("##popupCallindices", ImGuiPopupFlags_AnyPopupId));

    // A right click on the window itself is ImGui's: it picks nothing new.
    f.editor->debugger.popupCalls.clear();
    ImGuiWindow* window = ImGui::FindWindowByName("Game editor");
    f.frames.setMouse(window->Pos.x + 20.0f, window->Pos.y + 40.0f);
    f.frames.setButton(1, true);
    f.inspect();
    f.frames.setButton(1, false);
    f.inspect();
    EXPECT_TRUE(f.editor->debugger.popupCalls.empty());
}

// Two pairs of two rectangle projections of three calls each, all over the whole picture.
void fillPickFrame(Workload& workload) {
    workload.fbPairs.resize(2);
    workload.fbPairCount = 2;
    workload.gameCallCount = 0;
    for (FramebufferPair& pair : workload.fbPairs) {
        pair.projections.resize(2);
        pair.projectionCount = 2;
        for (Projection& projection : pair.projections) {
            projection.type = Projection::Type::Rectangle;
            projection.gameCalls.clear();
            projection.gameCallCount = 0;
            for (int k = 0; k < 3; ++k) {
                GameCall call;
                call.callDesc.rect = FixedRect(0, 0, 320 * 4, 240 * 4);
                call.callDesc.triangleCount = 2;
                projection.gameCalls.push_back(call);
                ++projection.gameCallCount;
                ++workload.gameCallCount;
            }
        }
    }
}

VI standardVI() {
    VI vi;
    vi.status = 2;
    vi.origin = 0x100000;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

TEST(StateInspection, AClickInThePickPopupOpensExactlyThatCallInTheDebuggerTab) {
    EditorFixture f;
    fillPickFrame(f.queue.workloads[f.state.lastFullSyncWorkload]);
    f.state.lastVI = standardVI();
    f.inspect();
    f.frames.setMouse(1000.0f, 1200.0f);
    f.frames.setButton(1, true);
    f.inspect();
    f.frames.setButton(1, false);
    f.inspect();
    ASSERT_EQ(f.editor->debugger.popupCalls.size(), 12u);
    // The last drawn call is nearest: pair 1, projection 1, call 2 heads the list.
    EXPECT_EQ(f.editor->debugger.popupCalls[0], (DebuggerInspector::CallIndices{1, 1, 2}));
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    ImGuiWindow* popup = g.OpenPopupStack[0].Window;
    ASSERT_NE(popup, nullptr);
    // The fourth entry: pair 1, projection 0, call 2.
    const DebuggerInspector::CallIndices chosen = f.editor->debugger.popupCalls[3];
    EXPECT_EQ(chosen, (DebuggerInspector::CallIndices{1, 0, 2}));
    const std::string label = "Framebuffers #1 - Rectangle #0 - Call #2";
    const std::string popupName = popup->Name;
    const ImGuiID entry = ImHashStr(label.c_str(), 0, popup->ID);
    ASSERT_TRUE(f.hover(entry, popupName.c_str()));
    // Hovering an entry gives its call the hover colour and keeps it through the frame pass.
    EXPECT_EQ(f.queue.workloads[f.state.lastFullSyncWorkload].fbPairs[1].projections[0].gameCalls[2].fillColorOverride,
              HoverHighlightColor);
    f.frames.setButton(0, true);
    f.inspect();
    f.frames.setButton(0, false);
    f.inspect(); // the entry is chosen on the release
    EXPECT_EQ(f.editor->debugger.selectedCall, chosen);
    const std::vector<std::string> lines = f.inspect();
    EXPECT_EQ(f.tabBar()->SelectedTabId, f.tabId("Debugger"));
    EXPECT_FALSE(f.editor->debugger.selectionPending);
    EXPECT_EQ(f.editor->debugger.selectedCall, chosen);
    // One pair, one projection and one call are open: one of each one's lines.
    const auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("Display List Address:"), 1);
    EXPECT_EQ(count("Triangle count: 2"), 1);
}

// Stand-ins for the render and present threads on the fixture's rings: each takes its next slot
// as the real thread does, under that thread's own mutex, shows it to the test and reports it
// done. Both are stopped and joined when the object goes, or at `stop`.
class QueueThreads {
public:
    QueueThreads(EditorFixture& f, std::function<void(uint32_t, const Workload&)> onWorkload,
                 std::function<void(uint32_t, const Present&)> onPresent = {})
        : f_(f) {
        f.queue.start();
        f.presents.start();
        render_ = std::thread([this, onWorkload] {
            uint32_t index = 0;
            while (f_.queue.threadNextWorkload(index)) {
                std::lock_guard render(f_.queue.renderMutex);
                const Workload& w = f_.queue.workloads[index];
                onWorkload(index, w);
                f_.queue.threadAdvanceWorkloadId(w.workloadId);
            }
        });
        present_ = std::thread([this, onPresent] {
            uint32_t index = 0;
            bool skip = false;
            while (f_.presents.threadNextPresent(index, skip)) {
                std::lock_guard present(f_.presents.presentMutex);
                const Present& p = f_.presents.presents[index];
                if (onPresent) onPresent(index, p);
                f_.presents.notifyPresentId(p);
                f_.presents.threadAdvanceBarrier();
            }
        });
    }
    ~QueueThreads() { stop(); }
    QueueThreads(const QueueThreads&) = delete;
    QueueThreads& operator=(const QueueThreads&) = delete;

    // Waits for everything the state handed over so far, then ends both threads.
    void stop() {
        if (!render_.joinable()) return;
        f_.queue.waitForWorkloadId(f_.state.workloadId);
        f_.presents.waitForPresentId(f_.state.presentId);
        f_.queue.stop();
        f_.presents.stop();
        render_.join();
        present_.join();
    }

private:
    EditorFixture& f_;
    std::thread render_, present_;
};

// A paused debugger: every screen update draws the window, then re-renders the last workload
// with a new id and the debugger's current settings, and repeats the last present, both rings
// rewound by one slot.
TEST(StateInspection, PausedEveryScreenUpdateRepeatsTheLastWorkloadWithTheDebuggersSettings) {
    EditorFixture f;
    struct Seen {
        uint32_t slot;
        uint64_t id;
        uint64_t presentId;
        bool repeat;
        DebuggerRenderer renderer;
        bool camera;
        uint32_t framebufferAddress;
        bool showFramebuffer;
    };
    std::mutex seenMutex;
    std::vector<Seen> workloadsSeen, presentsSeen;
    QueueThreads threads(
        f,
        [&](uint32_t index, const Workload& w) {
            std::lock_guard lock(seenMutex);
            workloadsSeen.push_back({index, w.workloadId, w.presentId, w.paused, w.debuggerRenderer,
                                     w.debuggerCamera.enabled, 0, false});
        },
        [&](uint32_t index, const Present& p) {
            std::lock_guard lock(seenMutex);
            presentsSeen.push_back({index, p.workloadId, p.presentId, p.paused, {}, false, p.debuggerFramebufferAddress,
                                    p.showDebuggerFramebuffer});
        });

    // One frame with one pair, then its screen.
    f.openTab("Debugger");
    f.state.workload()->addFramebufferPair(0x100000, 0, 2, 320, 0x140000);
    f.state.fullSync();
    const VI vi = standardVI();
    f.state.updateScreen(vi, false);
    const uint32_t frameSlot = f.state.lastFullSyncWorkload;
    const uint32_t writeCursor = f.queue.getWriteCursor();

    // The debugger pauses on that frame, viewing pair 0 from its free camera.
    f.editor->debugger.paused = true;
    f.editor->debugger.renderer.framebufferIndex = 0;
    f.editor->debugger.camera.enabled = true;
    f.state.inspect();
    EXPECT_TRUE(f.state.debugger.paused);
    EXPECT_EQ(f.state.debugger.renderer.framebufferAddress, 0x100000u);
    const uint64_t idBefore = f.state.workloadId;
    const uint64_t presentBefore = f.state.presentId;
    const size_t framesBefore = std::count(f.events.begin(), f.events.end(), "newFrame");
    for (int update = 1; update <= 2; ++update) {
        f.state.updateScreen(vi, false);
        EXPECT_EQ(size_t(std::count(f.events.begin(), f.events.end(), "newFrame")), framesBefore + update);
        EXPECT_EQ(f.state.workloadId, idBefore + update);
        EXPECT_EQ(f.state.presentId, presentBefore + update);
    }
    threads.stop();
    EXPECT_EQ(f.queue.getWriteCursor(), writeCursor); // nothing new was written

    ASSERT_GE(workloadsSeen.size(), 3u);
    for (size_t i = workloadsSeen.size() - 2; i < workloadsSeen.size(); ++i) {
        const Seen& seen = workloadsSeen[i];
        EXPECT_EQ(seen.slot, frameSlot);
        EXPECT_EQ(seen.id, idBefore + (i - (workloadsSeen.size() - 2)) + 1);
        EXPECT_TRUE(seen.repeat);
        EXPECT_EQ(seen.renderer.framebufferIndex, 0);
        EXPECT_EQ(seen.renderer.framebufferAddress, 0x100000u);
        EXPECT_TRUE(seen.camera);
    }
    EXPECT_FALSE(workloadsSeen[workloadsSeen.size() - 3].repeat);
    ASSERT_GE(presentsSeen.size(), 3u);
    const uint32_t presentSlot = presentsSeen[presentsSeen.size() - 3].slot;
    for (size_t i = presentsSeen.size() - 2; i < presentsSeen.size(); ++i) {
        const Seen& seen = presentsSeen[i];
        EXPECT_EQ(seen.slot, presentSlot);
        EXPECT_TRUE(seen.repeat);
        EXPECT_EQ(seen.presentId, presentBefore + (i - (presentsSeen.size() - 2)) + 1);
        EXPECT_EQ(seen.id, idBefore + (i - (presentsSeen.size() - 2)) + 1);
        EXPECT_TRUE(seen.showFramebuffer);
        EXPECT_EQ(seen.framebufferAddress, 0x100000u);
    }
}

// While paused, the window drawn at every screen update writes the highlight word of every call
// of the workload the render thread repeats ("View Native Samplers" colours them all), and the
// render thread reads every one of them while it draws each repeat. The window is drawn only
// while that thread is idle, so the two never touch a word at once: run under ThreadSanitizer
// (scripts/test.sh), a write during a repeat's drawing fails the case. The repeats show the
// colours.
TEST(StateInspection, PausedUpdatesWriteTheHighlightWordsOnlyWhileTheRenderThreadIsIdle) {
    EditorFixture f;
    std::atomic<size_t> repeatsSeen{0};
    std::atomic<size_t> coloured{0}, calls{0};
    QueueThreads threads(f, [&](uint32_t, const Workload& w) {
        size_t seen = 0, lit = 0;
        for (uint32_t p = 0; p < w.fbPairCount; ++p) {
            const FramebufferPair& pair = w.fbPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; ++j) {
                for (uint32_t k = 0; k < pair.projections[j].gameCallCount; ++k) {
                    ++seen;
                    lit += pair.projections[j].gameCalls[k].fillColorOverride == NativeSamplerIgnoredColor ? 1 : 0;
                }
            }
        }
        if (w.paused) {
            ++repeatsSeen;
            calls = seen;
            coloured = lit;
        }
    });

    f.openTab("Debugger");
    fillPickFrame(*f.state.workload());
    f.state.fullSync();
    const VI vi = standardVI();
    f.state.updateScreen(vi, false);
    // The pause itself, drawn as the frame end would, once the frame has been drawn.
    f.queue.waitForWorkloadId(f.state.workloadId);
    f.queue.waitForIdle();
    f.editor->debugger.paused = true;
    f.editor->debugger.viewNativeSamplers = true;
    f.state.inspect();
    ASSERT_TRUE(f.state.debugger.paused);
    for (int update = 0; update < 20; ++update) f.state.updateScreen(vi, false);
    threads.stop();

    EXPECT_GE(repeatsSeen.load(), 20u);
    EXPECT_EQ(calls.load(), 12u);
    EXPECT_EQ(coloured.load(), 12u);
}

} // namespace
