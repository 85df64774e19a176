// Hooks of the program's test build (never linked into quorix-m), for tests that run it as a
// subprocess and must see what a player sees:
// - QUORIX_TEST_DIALOG_RECORD: every error window the program starts (the program is linked
//   with --wrap for show_error_window) is appended to this file as its title, whether it has a
//   parent window and its text, then started for real, so the window appears on the display;
// - QUORIX_TEST_EXIT_HOOK_MARK: an exit hook of the runtime's fatal path writes this file;
// - QUORIX_TEST_LAUNCHER_TEXTS: what each frame of the launcher shows is written to this file,
//   whole frames only (each is written beside it and renamed over it, so a reader never sees
//   half of one). The build is linked with --wrap for the ImGui calls that draw text
//   (TextUnformatted, Text, TextWrapped, TextWrappedV, TextColored, BulletText) and for the
//   clickable controls (Button, Checkbox, both Selectable forms, BeginTabItem, BeginCombo,
//   CollapsingHeader, TreeNode); the frame is written when ImGui::Render ends it. One line each,
//   fields split by tabs, a tab, newline or backslash in a field written as \t, \n, \\:
//     frame <ImGui's frame count>
//     text <the text as drawn>
//     control <label> <ImGui window> <left> <top> <right> <bottom> <enabled|disabled>
//   The rectangle is the portion of the control inside its window's clip rectangle, in pixels of
//   the program's window (the launcher draws at a scale of one).
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "quorix/platform.h"
#include "tessaline/error_handling.h"

using quorix::platform::ErrorWindowOutcome;
using quorix::platform::ErrorWindowPlacement;

// quorix::platform::show_error_window, by its linker name.
extern "C" ErrorWindowOutcome
__real__ZN6quorix8platform17show_error_windowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_RKNS0_20ErrorWindowPlacementE(
    const std::string& title, const std::string& text, const ErrorWindowPlacement& placement);

extern "C" ErrorWindowOutcome
__wrap__ZN6quorix8platform17show_error_windowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_RKNS0_20ErrorWindowPlacementE(
    const std::string& title, const std::string& text, const ErrorWindowPlacement& placement) {
    if (const char* record = std::getenv("QUORIX_TEST_DIALOG_RECORD")) {
        if (FILE* file = std::fopen(record, "a")) {
            std::fprintf(file, "title=%s\nparent=%s\n%s\n--\n", title.c_str(), placement.parent != 0 ? "yes" : "no", text.c_str());
            std::fclose(file);
        }
    }
    return __real__ZN6quorix8platform17show_error_windowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_RKNS0_20ErrorWindowPlacementE(
        title, text, placement);
}

namespace {

const bool g_exit_hook_registered = [] {
    if (const char* mark = std::getenv("QUORIX_TEST_EXIT_HOOK_MARK")) {
        const std::string path = mark;
        tessaline::error_handling::add_exit_hook([path] {
            if (FILE* file = std::fopen(path.c_str(), "w")) {
                std::fputs("exit hooks ran\n", file);
                std::fclose(file);
            }
        });
    }
    return true;
}();

} // namespace

namespace {

// The launcher's frame being drawn, for QUORIX_TEST_LAUNCHER_TEXTS. The launcher draws on the
// main thread; the mutex keeps another ImGui context (the game's overlay) from mixing in.
struct LauncherFrame {
    LauncherFrame() {
        if (const char* file = std::getenv("QUORIX_TEST_LAUNCHER_TEXTS")) path = file;
    }
    std::mutex mutex;
    std::string path; // empty when the hook is off
    int frame = -1;   // the frame `lines` belong to
    std::string lines;
};

LauncherFrame& launcher_frame() {
    static LauncherFrame frame;
    return frame;
}

std::string Escaped(const char* text, const char* end) {
    std::string out;
    for (const char* c = text; end ? c < end : *c != '\0'; ++c) {
        switch (*c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        default: out += *c;
        }
    }
    return out;
}

// Adds a line to the frame being drawn (a line of an earlier frame that was never rendered is
// dropped with it).
void AddLine(LauncherFrame& recorder, const std::string& line) {
    const int frame = ImGui::GetFrameCount();
    if (recorder.frame != frame) {
        recorder.frame = frame;
        recorder.lines.clear();
    }
    recorder.lines += line;
    recorder.lines += '\n';
}

void RecordText(const char* text, const char* end = nullptr) {
    LauncherFrame& recorder = launcher_frame();
    if (recorder.path.empty() || text == nullptr) return;
    std::lock_guard lock(recorder.mutex);
    AddLine(recorder, "text\t" + Escaped(text, end));
}

void RecordFormatted(const char* format, va_list args) {
    if (launcher_frame().path.empty() || format == nullptr) return;
    va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (size < 0) return;
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(size));
    RecordText(text.c_str());
}

// The control just drawn (ImGui's last item), in `window`.
void RecordControl(const char* label, ImGuiWindow* window) {
    LauncherFrame& recorder = launcher_frame();
    if (recorder.path.empty() || label == nullptr || window == nullptr) return;
    const ImGuiContext& g = *GImGui;
    ImRect visible = g.LastItemData.Rect;
    visible.ClipWith(window->ClipRect);
    const bool disabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    char rect[128];
    std::snprintf(rect, sizeof rect, "\t%.0f\t%.0f\t%.0f\t%.0f\t%s", visible.Min.x, visible.Min.y, visible.Max.x, visible.Max.y,
                  disabled ? "disabled" : "enabled");
    std::lock_guard lock(recorder.mutex);
    AddLine(recorder, "control\t" + Escaped(label, nullptr) + "\t" + Escaped(window->Name, nullptr) + rect);
}

void RecordControl(const char* label) { RecordControl(label, GImGui->CurrentWindow); }

// Replaces the file with the frame that is ending.
void WriteFrame() {
    LauncherFrame& recorder = launcher_frame();
    if (recorder.path.empty()) return;
    std::lock_guard lock(recorder.mutex);
    const int frame = ImGui::GetFrameCount();
    if (recorder.frame != frame) recorder.lines.clear();
    const std::string side_file = recorder.path + ".new";
    if (FILE* file = std::fopen(side_file.c_str(), "w")) {
        std::fprintf(file, "frame\t%d\n", frame);
        std::fwrite(recorder.lines.data(), 1, recorder.lines.size(), file);
        if (std::fclose(file) == 0) std::rename(side_file.c_str(), recorder.path.c_str());
    }
    recorder.lines.clear();
    recorder.frame = -1;
}

} // namespace

// The wrapped ImGui calls (by their linker names): each draws as before, then is recorded.
extern "C" {
void __real__ZN5ImGui6RenderEv();
void __wrap__ZN5ImGui6RenderEv() {
    WriteFrame();
    __real__ZN5ImGui6RenderEv();
}

void __real__ZN5ImGui15TextUnformattedEPKcS1_(const char*, const char*);
void __wrap__ZN5ImGui15TextUnformattedEPKcS1_(const char* text, const char* end) {
    __real__ZN5ImGui15TextUnformattedEPKcS1_(text, end);
    RecordText(text, end);
}
void __wrap__ZN5ImGui4TextEPKcz(const char* format, ...) {
    va_list args;
    va_start(args, format);
    RecordFormatted(format, args);
    va_end(args);
    va_start(args, format);
    ImGui::TextV(format, args);
    va_end(args);
}
void __real__ZN5ImGui12TextWrappedVEPKcP13__va_list_tag(const char*, va_list);
void __wrap__ZN5ImGui12TextWrappedVEPKcP13__va_list_tag(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    RecordFormatted(format, copy);
    va_end(copy);
    __real__ZN5ImGui12TextWrappedVEPKcP13__va_list_tag(format, args);
}
void __wrap__ZN5ImGui11TextWrappedEPKcz(const char* format, ...) {
    va_list args;
    va_start(args, format);
    __wrap__ZN5ImGui12TextWrappedVEPKcP13__va_list_tag(format, args);
    va_end(args);
}
void __wrap__ZN5ImGui11TextColoredERK6ImVec4PKcz(const ImVec4& colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    RecordFormatted(format, args);
    va_end(args);
    va_start(args, format);
    ImGui::TextColoredV(colour, format, args);
    va_end(args);
}
void __wrap__ZN5ImGui10BulletTextEPKcz(const char* format, ...) {
    va_list args;
    va_start(args, format);
    RecordFormatted(format, args);
    va_end(args);
    va_start(args, format);
    ImGui::BulletTextV(format, args);
    va_end(args);
}

bool __real__ZN5ImGui6ButtonEPKcRK6ImVec2(const char*, const ImVec2&);
bool __wrap__ZN5ImGui6ButtonEPKcRK6ImVec2(const char* label, const ImVec2& size) {
    const bool pressed = __real__ZN5ImGui6ButtonEPKcRK6ImVec2(label, size);
    RecordControl(label);
    return pressed;
}
bool __real__ZN5ImGui8CheckboxEPKcPb(const char*, bool*);
bool __wrap__ZN5ImGui8CheckboxEPKcPb(const char* label, bool* value) {
    const bool changed = __real__ZN5ImGui8CheckboxEPKcPb(label, value);
    RecordControl(label);
    return changed;
}
bool __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char*, bool, int, const ImVec2&);
bool __wrap__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char* label, bool selected, int flags, const ImVec2& size) {
    const bool pressed = __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(label, selected, flags, size);
    RecordControl(label);
    return pressed;
}
bool __real__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(const char*, bool*, int, const ImVec2&);
bool __wrap__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(const char* label, bool* selected, int flags, const ImVec2& size) {
    const bool pressed = __real__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(label, selected, flags, size);
    RecordControl(label);
    return pressed;
}
bool __real__ZN5ImGui12BeginTabItemEPKcPbi(const char*, bool*, int);
bool __wrap__ZN5ImGui12BeginTabItemEPKcPbi(const char* label, bool* open, int flags) {
    const bool selected = __real__ZN5ImGui12BeginTabItemEPKcPbi(label, open, flags);
    RecordControl(label);
    return selected;
}
bool __real__ZN5ImGui10BeginComboEPKcS1_i(const char*, const char*, int);
bool __wrap__ZN5ImGui10BeginComboEPKcS1_i(const char* label, const char* preview, int flags) {
    ImGuiWindow* window = GImGui->CurrentWindow;
    const bool open = __real__ZN5ImGui10BeginComboEPKcS1_i(label, preview, flags);
    // An open combo's last item is its list's window, not the box: the box is listed while closed.
    if (!open) RecordControl(label, window);
    return open;
}
bool __real__ZN5ImGui16CollapsingHeaderEPKci(const char*, int);
bool __wrap__ZN5ImGui16CollapsingHeaderEPKci(const char* label, int flags) {
    const bool open = __real__ZN5ImGui16CollapsingHeaderEPKci(label, flags);
    RecordControl(label);
    return open;
}
bool __real__ZN5ImGui8TreeNodeEPKc(const char*);
bool __wrap__ZN5ImGui8TreeNodeEPKc(const char* label) {
    const bool open = __real__ZN5ImGui8TreeNodeEPKc(label);
    RecordControl(label);
    return open;
}
}
