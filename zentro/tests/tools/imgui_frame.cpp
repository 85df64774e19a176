#include "imgui_frame.h"

#include <sstream>

namespace zentro_test {

namespace {

std::string clipboard;

void captureClipboard(void*, const char* text) { clipboard = text; }
const char* readClipboard(void*) { return clipboard.c_str(); }

} // namespace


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
    io.SetClipboardTextFn = captureClipboard;
    io.GetClipboardTextFn = readClipboard;
}

ImGuiFrames::~ImGuiFrames() { ImGui::DestroyContext(context); }

void ImGuiFrames::frame(const std::function<void()>& draw) {
    begin();
    if (draw) draw();
    end();
}

void ImGuiFrames::begin() { ImGui::NewFrame(); }

void ImGuiFrames::end() { ImGui::Render(); }

std::vector<std::string> ImGuiFrames::loggedLines(const std::function<void()>& draw) {
    clipboard.clear();
    begin();
    ImGui::SetNextWindowSize(ImVec2(2000, 4000));
    ImGui::Begin("Logged");
    ImGui::LogToClipboard();
    draw();
    ImGui::LogFinish();
    ImGui::End();
    end();
    std::vector<std::string> lines;
    std::istringstream in(clipboard);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t");
        const size_t last = line.find_last_not_of(" \t\r");
        if (first == std::string::npos) continue;
        lines.push_back(line.substr(first, last - first + 1));
    }
    return lines;
}

} // namespace zentro_test
