// The preset editors are no toy: driven by the mouse and keys through ImGuiIO over the
// display-list state's own libraries, what they change is what the state's end-of-frame preset
// pass applies to the draw calls of the next game frame, in the same process.
#include <gtest/gtest.h>

#include "display_list_task.h"
#include "imgui_frame.h"
#include "zentro/tools/preset_editors.h"

namespace {

using namespace Zentro;
using zentro_test::ImGuiFrames;
namespace dl = quorix_test::dl;

constexpr uint32_t kList = 0x10000;
constexpr uint32_t kColour = 0x100000;

// The game side: one untextured rectangle per frame, ended by a full sync.
struct Game : zentro_test::Console {
    UserConfiguration user;
    PresentQueue presents;

    Game() {
        State::External external = state.ext;
        external.userConfig = &user;
        external.presentQueue = &presents;
        state.setup(external);
        identify("F3DEX2_FIFO_2_08");
    }

    // Runs one game frame and returns the call the frame end handed over.
    GameCall& frame() {
        using namespace dl::rdpcmd;
        dl::Writer w = writer(kList);
        w.put({dl::f3dex2::segment(1, 0), setColorImage(0, 2, 320, kColour), setScissor(0, 0, 0, 1280, 960),
               setOtherMode(0, 0), setCombine(0xFFFFFF, 0xFFFFFFFF)});
        w.put(texRect(160, 160, 288, 288, 0, 0, 0, 1024, 1024));
        w.put({dl::op(0xE9), dl::f3dex2::endDl()});
        run(kList);
        // Stands in for the render thread, which would release the slot once drawn.
        queue.threadAdvanceBarrier();
        Workload& work = handedOver();
        EXPECT_EQ(work.fbPairCount, 1u);
        EXPECT_EQ(work.fbPairs[0].projectionCount, 1u);
        EXPECT_EQ(work.fbPairs[0].projections[0].gameCallCount, 1u);
        return work.fbPairs[0].projections[0].gameCalls[0];
    }
    Workload& handedOver() { return queue.workloads[state.lastFullSyncWorkload]; }
};

// The four editor windows side by side over the game's state.
struct Editors {
    Game& game;
    ImGuiFrames frames{1600.0f, 900.0f};
    PresetEditors editors;
    Overlay3D overlay;
    std::function<void()> draw = [this] { editors.draw(game.state, overlay, nullptr); };

    explicit Editors(Game& g) : game(g) {
        editors.drawCallsShown = editors.lightsShown = editors.materialsShown = editors.scenesShown = true;
        frames.frame(draw);
        const char* titles[] = {"Draw call library", "Light library", "Material library", "Scene library"};
        for (int i = 0; i < 4; ++i) {
            ImGui::SetWindowPos(titles[i], ImVec2(400.0f * static_cast<float>(i), 0.0f));
            ImGui::SetWindowSize(titles[i], ImVec2(390.0f, 900.0f));
        }
        frames.frame(draw);
        frames.frame(draw);
    }

    static ImGuiWindow* window(const std::string& fragment) {
        ImGuiWindow* w = ImGuiFrames::window(fragment);
        EXPECT_NE(w, nullptr) << fragment;
        return w;
    }
    void click(ImGuiWindow* w, std::initializer_list<std::string_view> path) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(frames.click(ImGuiFrames::itemId(w, path), w->Rect(), draw)) << w->Name;
    }
    // The editor's library region: its list and bottom row.
    static ImGuiWindow* library(const std::string& title) { return window(title + "/##library"); }
    // New preset, then the name typed into the popup and OK.
    void newPreset(const std::string& title, const char* name) {
        click(library(title), {"New preset"});
        frames.frame(draw);
        ImGuiWindow* popup = window("New preset name");
        ASSERT_NE(popup, nullptr);
        click(popup, {"##newPresetName"});
        ImGui::GetIO().AddInputCharactersUTF8(name);
        frames.frame(draw);
        click(popup, {"OK"});
    }
    // Opens a combo of an editor's selection and chooses an item.
    void choose(const std::string& title, std::initializer_list<std::string_view> combo, const char* item) {
        click(ImGui::FindWindowByName(title.c_str()), combo);
        frames.frame(draw);
        click(window("##Combo_00"), {item});
    }
    bool drag(ImGuiWindow* w, std::initializer_list<std::string_view> path, float dx) {
        return frames.drag(ImGuiFrames::itemId(w, path), w->Rect(), dx, draw);
    }
};

TEST(PresetEditors, WhatTheEditorsChangeIsWhatTheNextFrameEndApplies) {
    Game game;
    Editors ui(game);
    const float startExponent = game.frame().callDesc.extraParams.specularExponent;
    EXPECT_EQ(startExponent, 5.0f);
    const GameCall& first = game.frame();
    const DrawCallKey picked = DrawCallKey::fromDrawCall(first.callDesc, game.handedOver().drawData, nullptr);

    // A material preset made in the material editor: "shiny" overriding the specular exponent.
    ui.newPreset("Material library", "shiny");
    ASSERT_EQ(game.state.materialPresets.presetMap.count("shiny"), 1u);
    ui.click(Editors::window("##materialPresets"), {"shiny", "shiny"});
    ImGuiWindow* materialWindow = ImGui::FindWindowByName("Material library");
    ui.click(materialWindow, {"shiny", "Specular exponent", "##enabled"});
    ASSERT_TRUE(ui.drag(materialWindow, {"shiny", "Specular exponent", "##value"}, 100.0f));
    const float shiny = game.state.materialPresets.presetMap.at("shiny").description.specularExponent;
    EXPECT_GT(shiny, 5.0f);

    // The debugger asks for a preset of the picked call; it is named "sky" and given "shiny".
    ui.frames.frame([&] {
        ui.draw();
        ui.editors.drawCalls.promptForNew(picked);
    });
    ui.frames.frame(ui.draw);
    ImGuiWindow* popup = Editors::window("New preset name");
    ui.click(popup, {"##newPresetName"});
    ImGui::GetIO().AddInputCharactersUTF8("sky");
    ui.frames.frame(ui.draw);
    ui.click(popup, {"OK"});
    ASSERT_EQ(game.state.drawCallPresets.presetMap.count("sky"), 1u);
    EXPECT_EQ(game.state.drawCallPresets.presetMap.at("sky").key, picked);
    ui.click(Editors::window("##drawCallPresets"), {"sky", "sky"});
    ui.choose("Draw call library", {"sky", "Material preset"}, "shiny");

    // The next frame end applies it.
    EXPECT_EQ(game.frame().callDesc.extraParams.specularExponent, shiny);

    // Editing the material reaches the draw calls without emptying the cache.
    ASSERT_TRUE(ui.drag(materialWindow, {"shiny", "Specular exponent", "##value"}, 50.0f));
    const float shinier = game.state.materialPresets.presetMap.at("shiny").description.specularExponent;
    EXPECT_GT(shinier, shiny);
    EXPECT_FALSE(game.state.drawCallPresets.keyMaterials.empty());
    EXPECT_EQ(game.frame().callDesc.extraParams.specularExponent, shinier);

    // "Clear" in the draw-call editor's material combo stops the material at once.
    ui.choose("Draw call library", {"sky", "Material preset"}, "Clear");
    EXPECT_EQ(game.frame().callDesc.extraParams.specularExponent, startExponent);

    // A light preset with one light made in the light editor joins the frame's lights; switched
    // off in the list, it leaves them.
    EXPECT_TRUE(game.handedOver().pointLights.empty());
    ui.newPreset("Light library", "room");
    ImGuiWindow* lightList = Editors::window("##lightPresets");
    ui.click(lightList, {"room", "room"}); // opens the preset's header
    ui.click(lightList, {"room", "New##light"});
    ASSERT_EQ(game.state.lightsPresets.presetMap.at("room").lights.count("point_01"), 1u);
    game.frame();
    ASSERT_EQ(game.handedOver().pointLights.size(), 1u);
    EXPECT_EQ(game.handedOver().pointLights[0].attenuationRadius, 500.0f);
    ui.click(lightList, {"room", "##enabled"});
    game.frame();
    EXPECT_TRUE(game.handedOver().pointLights.empty());
}

} // namespace
