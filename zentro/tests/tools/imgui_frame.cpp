/*
 * Drives a Dear ImGui context with no back end. The constructor builds the font atlas and routes
 * ImGui's clipboard into a file-level string. `frame` runs NewFrame, the caller's drawing and then
 * Render. The logging helpers read back the text ImGui logged through that clipboard, as trimmed
 * lines. The pointing helpers move the mouse over a grid of a region until ImGui reports the
 * wanted item hovered, then press, release or drag there.
 */
#include "imgui_frame.h"

#include <sstream>

namespace zentro_test {

namespace {

std::string clipboard;
// While a logged frame runs, every window's log is kept (ImGui ends logging with each window).
bool loggingFrame = false;

// During a logged frame each window's log is appended with a newline, because ImGui sets the
// clipboard once per window; otherwise the text replaces the clipboard.
void captureClipboard(void*, const char* text) {
    if (loggingFrame) {
        clipboard += text;
        clipboard += '\n';
    } else {
        clipboard = text;
    }
}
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
    // The atlas texture is built here because NewFrame asserts that the font atlas is built.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
    // Maps each ImGuiKey to itself, so KeyMap entries index KeysDown directly.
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

namespace {

std::vector<std::string> clipboardLines() {
    std::vector<std::string> lines;
    std::istringstream in(clipboard);
    std::string line;
    while (std::getline(in, line)) {
        // Blank or whitespace-only lines are dropped, and the others are trimmed of spaces, tabs
        // and a trailing carriage return, e.g. "  Name\r" gives "Name".
        const size_t first = line.find_first_not_of(" \t");
        const size_t last = line.find_last_not_of(" \t\r");
        if (first == std::string::npos) continue;
        lines.push_back(line.substr(first, last - first + 1));
    }
    return lines;
}

} // namespace

std::vector<std::string> ImGuiFrames::loggedFrame(const std::function<void()>& draw) {
    clipboard.clear();
    loggingFrame = true;
    frame(draw);
    // The flag is cleared so that clipboard writes outside logged frames replace the text again.
    loggingFrame = false;
    return clipboardLines();
}

void ImGuiFrames::logWindow() {
    if (loggingFrame) ImGui::LogToClipboard();
}

ImGuiWindow* ImGuiFrames::window(std::string_view fragment) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (std::string_view(w->Name).find(fragment) != std::string_view::npos) return w;
    }
    return nullptr;
}

ImGuiID ImGuiFrames::itemId(const ImGuiWindow* window, std::initializer_list<std::string_view> path) {
    ImGuiID id = window->ID;
    // Each part is hashed with the previous ID as its seed, chaining IDs the way PushID scopes and
    // item labels do.
    for (std::string_view part : path) id = ImHashStr(part.data(), part.size(), id);
    return id;
}

std::set<ImU32> ImGuiFrames::opaqueColours(const ImGuiWindow* window) {
    std::set<ImU32> colours;
    if (window == nullptr || window->DrawList == nullptr) return colours;
    for (const ImDrawVert& vertex : window->DrawList->VtxBuffer) {
        // Only vertices whose alpha byte is full count as opaque.
        if ((vertex.col & IM_COL32_A_MASK) == IM_COL32_A_MASK) colours.insert(vertex.col);
    }
    return colours;
}

std::optional<ImVec2> ImGuiFrames::find(ImGuiID id, const ImRect& region, const std::function<void()>& draw) {
    setButton(0, false);
    // The grid starts 2 pixels inside the region's minimum corner, so a region under 2 pixels wide
    // or high yields no points and nullopt.
    for (float y = region.Min.y + 2.0f; y < region.Max.y; y += 6.0f) {
        for (float x = region.Min.x + 2.0f; x < region.Max.x; x += 8.0f) {
            setMouse(x, y);
            frame(draw);
            if (GImGui->HoveredId == id) return ImVec2(x, y);
        }
    }
    return std::nullopt;
}

bool ImGuiFrames::click(ImGuiID id, const ImRect& region, const std::function<void()>& draw,
                        std::vector<std::string>* releaseLines) {
    const std::optional<ImVec2> at = find(id, region, draw);
    if (!at) return false;
    setButton(0, true);
    // One frame with the button down, then the release frame with the mouse still at the found
    // point.
    frame(draw);
    setButton(0, false);
    if (releaseLines != nullptr) {
        *releaseLines = loggedFrame(draw);
    } else {
        frame(draw);
    }
    return true;
}

bool ImGuiFrames::drag(ImGuiID id, const ImRect& region, float dx, const std::function<void()>& draw) {
    const std::optional<ImVec2> at = find(id, region, draw);
    if (!at) return false;
    // At a DeltaTime of 1/60, thirty frames are half a second.
    for (int idle = 0; idle < 30; ++idle) frame(draw);
    setButton(0, true);
    frame(draw);
    for (int step = 1; step <= 10; ++step) {
        // Step k puts the mouse dx·k/10 from the start, e.g. dx 40 gives 4, 8, …, 40.
        setMouse(at->x + dx * static_cast<float>(step) / 10.0f, at->y);
        frame(draw);
    }
    setButton(0, false);
    frame(draw);
    return true;
}

std::vector<std::string> ImGuiFrames::loggedLines(const std::function<void()>& draw) {
    clipboard.clear();
    begin();
    ImGui::SetNextWindowSize(ImVec2(2000, 4000));
    ImGui::Begin("Logged");
    ImGui::LogToClipboard();
    draw();
    // LogFinish writes the log through the clipboard callback; loggingFrame is false here, so the
    // text replaces the clipboard.
    ImGui::LogFinish();
    ImGui::End();
    end();
    return clipboardLines();
}

} // namespace zentro_test
