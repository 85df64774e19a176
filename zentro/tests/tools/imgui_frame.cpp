#include "imgui_frame.h"

namespace zentro_test {

ImGuiFrames::ImGuiFrames(float width, float height) {
    context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int atlasWidth = 0, atlasHeight = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    for (int key = 0; key < ImGuiKey_COUNT; key++) io.KeyMap[key] = key;
}

ImGuiFrames::~ImGuiFrames() { ImGui::DestroyContext(context); }

void ImGuiFrames::frame(const std::function<void()>& draw) {
    begin();
    if (draw) draw();
    end();
}

void ImGuiFrames::begin() { ImGui::NewFrame(); }

void ImGuiFrames::end() { ImGui::Render(); }

} // namespace zentro_test
