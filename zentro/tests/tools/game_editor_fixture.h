// The "Game editor" window over the display-list state of the core's fixture, without a device:
// Dear ImGui frames of a back-end-free context driven by synthetic mouse input, controls found
// by moving the mouse until ImGui reports the control's own ID hovered, and the window's texts
// read back from ImGui's log.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "imgui_frame.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/tools/game_editor.h"

namespace zentro_test {

using namespace Zentro;

// The overlay inspector the present queue holds: frames of a back-end-free ImGui context, with
// ImGui's log capturing every text the window draws.
class LoggingOverlay final : public PresentOverlay {
public:
    explicit LoggingOverlay(std::vector<std::string>& events) : events(events) {}
    void newFrame(RenderWorker*) override {
        events.push_back("newFrame");
        ImGui::NewFrame();
        ImGui::LogToClipboard();
    }
    void endFrame() override {
        ImGui::LogFinish();
        ImGui::Render();
        events.push_back("endFrame");
    }
    void draw(brevin::RenderCommandList*) override {}
    bool handleSdlEvent(const SDL_Event*) override { return false; }

    std::vector<std::string>& events;
};

struct EditorFixture : Console {
    ImGuiFrames frames{1280.0f, 2400.0f};
    UserConfiguration user;
    PresentQueue presents;
    SharedQueueResources shared;
    std::vector<std::string> events;
    bool inspectorOpened = false;
    brevin::RenderDeviceFeatures capabilities;
    std::unique_ptr<GameEditor> editor;

    EditorFixture() {
        user.developerMode = true;
        State::External external = state.ext;
        external.userConfig = &user;
        external.presentQueue = &presents;
        state.setup(external);
        capabilities.sampleLocations = true;
        GameEditor::External e;
        e.presentQueue = &presents;
        e.workloadQueue = &queue;
        e.sharedQueueResources = &shared;
        e.userConfig = &user;
        e.emulatorConfig = &emulator;
        e.enhancementConfig = &enhancement;
        e.capabilities = &capabilities;
        e.supportedSampleCounts = 1 | 2 | 4 | 8;
        e.inspectorOpened = &inspectorOpened;
        e.updateMultisampling = [this] { events.push_back("updateMultisampling"); };
        editor = std::make_unique<GameEditor>(e);
        state.ext.inspection = editor.get();
        presents.inspector = std::make_unique<LoggingOverlay>(events);
    }

    // One inspection; returns the texts ImGui logged.
    std::vector<std::string> inspect() {
        editor->inspect(state);
        std::vector<std::string> lines;
        std::string text = ImGui::GetClipboardText() != nullptr ? ImGui::GetClipboardText() : "";
        size_t start = 0;
        while (start <= text.size()) {
            const size_t end = std::min(text.find('\n', start), text.size());
            std::string line = text.substr(start, end - start);
            const size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos) lines.push_back(line.substr(first));
            start = end + 1;
        }
        return lines;
    }

    ImGuiTabBar* tabBar() { return ImGui::GetCurrentContext()->TabBars.GetByIndex(0); }
    ImGuiID tabId(const char* name) {
        ImGuiTabBar* bar = tabBar();
        for (int i = 0; i < bar->Tabs.Size; ++i) {
            if (std::string(bar->GetTabName(&bar->Tabs[i])) == name) return bar->Tabs[i].ID;
        }
        return 0;
    }

    // Moves the mouse down the window (or a popup) until ImGui reports the item hovered.
    bool hover(ImGuiID id, const char* windowName = "Game editor") {
        // A new window fits itself to its content over its first frames.
        for (int settle = 0; settle < 3; ++settle) inspect();
        ImGuiWindow* window = ImGui::FindWindowByName(windowName);
        if (window == nullptr) return false;
        const ImVec2 pos = window->Pos;
        const ImVec2 size = window->Size;
        for (float x : {pos.x + 12.0f, pos.x + 60.0f}) {
            for (float y = pos.y + 2.0f; y < pos.y + size.y; y += 3.0f) {
                frames.setMouse(x, y);
                inspect();
                if (ImGui::GetCurrentContext()->HoveredId == id) return true;
            }
        }
        return false;
    }
    bool click(ImGuiID id, const char* windowName = "Game editor") {
        if (!hover(id, windowName)) return false;
        frames.setButton(0, true);
        inspect();
        frames.setButton(0, false);
        inspect();
        return true;
    }
    // Clicks the middle of a tab of the tab bar.
    void openTab(const char* name) {
        for (int settle = 0; settle < 3; ++settle) inspect();
        ImGuiTabBar* bar = tabBar();
        const ImGuiTabItem* tab = nullptr;
        for (int i = 0; i < bar->Tabs.Size; ++i) {
            if (bar->Tabs[i].ID == tabId(name)) tab = &bar->Tabs[i];
        }
        ASSERT_NE(tab, nullptr) << name;
        frames.setMouse(bar->BarRect.Min.x + tab->Offset + tab->Width / 2.0f, bar->BarRect.GetCenter().y);
        inspect();
        frames.setButton(0, true);
        inspect();
        frames.setButton(0, false);
        inspect();
        ASSERT_EQ(bar->SelectedTabId, tabId(name));
    }
    // Opens a collapsing header of the Configuration tab without clicking it.
    void openHeader(const char* label) {
        ImGuiWindow* window = ImGui::FindWindowByName("Game editor");
        window->StateStorage.SetInt(ImHashStr(label, 0, tabId("Configuration")), 1);
    }
    ImGuiID configurationItem(const char* label) { return ImHashStr(label, 0, tabId("Configuration")); }
};

} // namespace zentro_test
