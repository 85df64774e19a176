// A Dear ImGui context without a back end for the tools' tests: the display size, the mouse and
// the keys are written into ImGuiIO the way the SDL back end writes them, then a frame runs.
#pragma once

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

namespace zentro_test {

class ImGuiFrames {
public:
    explicit ImGuiFrames(float width = 640.0f, float height = 480.0f);
    ~ImGuiFrames();
    ImGuiFrames(const ImGuiFrames&) = delete;
    ImGuiFrames& operator=(const ImGuiFrames&) = delete;

    void setMouse(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
    void setButton(int button, bool down) { ImGui::GetIO().MouseDown[button] = down; }
    void setKey(SDL_Scancode key, bool down) { ImGui::GetIO().KeysDown[key] = down; }

    // NewFrame, `draw` (the tools' drawing), then Render.
    void frame(const std::function<void()>& draw = {});
    // Opens a new frame and leaves it open for the caller (ended by `end`).
    void begin();
    void end();
    // Runs `draw` inside a window of one frame with ImGui's logging on and returns the text lines
    // ImGui itself logged (every Text, TreeNode and header label drawn), trimmed.
    std::vector<std::string> loggedLines(const std::function<void()>& draw);

private:
    ImGuiContext* context = nullptr;
};

} // namespace zentro_test
