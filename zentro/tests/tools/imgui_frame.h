// A Dear ImGui context without a back end for the tools' tests: the display size, the mouse and
// the keys are written into ImGuiIO the way the SDL back end writes them, then a frame runs.
#pragma once

#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
    // One frame of `draw`, which opens its own windows and calls logWindow right after each
    // Begin; the text lines ImGui logged in all of them, trimmed.
    std::vector<std::string> loggedFrame(const std::function<void()>& draw);
    // Starts logging the window just begun when a logged frame runs (ImGui ends logging with
    // each window).
    static void logWindow();

    // Finding items the way a user does, by pointing at them: the window whose name contains
    // `fragment` (child windows are named "parent/id_hash", popups by their id), or null.
    static ImGuiWindow* window(std::string_view fragment);
    // The ID ImGui gives the item labelled by the last string of `path` inside `window`, each
    // earlier string being a PushID scope.
    static ImGuiID itemId(const ImGuiWindow* window, std::initializer_list<std::string_view> path);
    // The distinct opaque colours of the vertices in the window's draw list as last drawn: one
    // per polyline in a plot whose lines have colours of their own and no opaque background.
    static std::set<ImU32> opaqueColours(const ImGuiWindow* window);
    // Runs frames of `draw` with the mouse over a grid of points of `region` (every 8 pixels
    // across and 6 down) until the item `id` is hovered; that point, or nothing.
    std::optional<ImVec2> find(ImGuiID id, const ImRect& region, const std::function<void()>& draw);
    // Points at the item and clicks: a frame with the left button down, then one with it up
    // (logged, and its lines returned). False when the item was not found.
    bool click(ImGuiID id, const ImRect& region, const std::function<void()>& draw,
               std::vector<std::string>* releaseLines = nullptr);
    // Presses on the item and drags the mouse `dx` pixels to the right over ten frames, then
    // releases. Waits half a second of frames first, so two drags are no double click.
    bool drag(ImGuiID id, const ImRect& region, float dx, const std::function<void()>& draw);

private:
    ImGuiContext* context = nullptr;
};

} // namespace zentro_test
