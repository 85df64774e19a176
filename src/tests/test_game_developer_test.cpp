// The renderer's developer tools on the test game, end to end: the runtime and renderer run the
// game on the software Vulkan driver under the virtual X server, with developer mode on through
// the renderer's user configuration. Input is a real pointer and keyboard (XTest) whose X events
// SDL turns into the events the application's event filter takes, as in the program; what the
// tools did is read from the presented pictures, with the "Game editor" window drawn in them, and
// from Dear ImGui's own state. Each case starts the runtime, so each runs in its own process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image_write.h>

#include "renderer_context.h"
#include "test_game.h"
#include "zentro/application/application.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/workload_queue.h"
#include "zentro/tools/game_editor.h"

// X11 last: its macros (None, Status, Bool) would clash with the renderer's names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using namespace quorix_test::game;
using Clock = std::chrono::steady_clock;

// The 320 x 240 game in a 640 x 480 window: two screen pixels per console pixel.
constexpr int kWidth = 640, kHeight = 480;
// Where the test parks the "Game editor" window: its left edge, so that the picture left of it
// stays free for clicks on the game.
constexpr float kEditorLeft = 330.0f, kEditorTop = 10.0f;
// The square is looked for left of this column (the window covers the rest).
constexpr int kPictureRight = 320;

// The square's box in the part of a shot left of `right` (left -1 when it is not there).
Screenshot left_part(const Screenshot& shot, int right = kPictureRight) {
    Screenshot part = shot;
    part.width = uint32_t(right);
    part.bgra.clear();
    for (uint32_t y = 0; y < shot.height; y++) {
        const uint8_t* row = &shot.bgra[size_t(y) * shot.width * 4];
        part.bgra.insert(part.bgra.end(), row, row + size_t(right) * 4);
    }
    locate_object(part);
    return part;
}

const uint8_t* pixel(const Screenshot& shot, int x, int y) { return &shot.bgra[(size_t(y) * shot.width + size_t(x)) * 4]; }

bool same_pixel(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Pixels that differ between two shots inside [x0, x1) x [y0, y1).
size_t differing(const Screenshot& a, const Screenshot& b, int x0, int y0, int x1, int y1) {
    if (a.bgra.empty() || b.bgra.empty() || a.width != b.width || a.height != b.height) return SIZE_MAX;
    size_t count = 0;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) count += same_pixel(pixel(a, x, y), pixel(b, x, y)) ? 0 : 1;
    }
    return count;
}

// With QUORIX_TEST_GAME_DUMP naming a folder, the shots the checks read are written there.
void dump(const char* name, const Screenshot& shot) {
    const char* folder = std::getenv("QUORIX_TEST_GAME_DUMP");
    if (folder == nullptr || shot.bgra.empty()) return;
    std::vector<uint8_t> rgb(size_t(shot.width) * shot.height * 3);
    for (size_t p = 0; p < size_t(shot.width) * shot.height; p++) {
        rgb[p * 3 + 0] = shot.bgra[p * 4 + 2];
        rgb[p * 3 + 1] = shot.bgra[p * 4 + 1];
        rgb[p * 3 + 2] = shot.bgra[p * 4 + 0];
    }
    const std::string path = std::string(folder) + "/" + name + ".png";
    stbi_write_png(path.c_str(), int(shot.width), int(shot.height), 3, rgb.data(), int(shot.width) * 3);
}

std::string box(const Screenshot& s) {
    return std::to_string(s.left) + "-" + std::to_string(s.right) + "/" + std::to_string(s.top) + "-" + std::to_string(s.bottom);
}

// A developer at the keyboard and mouse of the session's window.
class Developer {
public:
    explicit Developer(Session& session) : session_(session), display_(XOpenDisplay(nullptr)) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(session.window(), &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
            window_ = info.info.x11.window;
        }
    }
    ~Developer() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr && window_ != 0; }

    Zentro::Application& app() { return *session_.context()->application(); }
    Zentro::GameEditor& editor() { return *app().gameEditor; }

    // Runs `read` with the overlay's Dear ImGui state held still (the inspector mutex, which the
    // graphics thread holds while it builds a frame); false when no inspector is open, or no
    // renderer yet.
    bool with_imgui(const std::function<void()>& read) {
        quorix::renderer::ZentroContext* context = session_.context();
        if (context == nullptr || context->application() == nullptr) return false;
        std::lock_guard lock(app().presentQueue->inspectorMutex);
        if (app().presentQueue->inspector == nullptr) return false;
        read();
        return true;
    }

    // Waits for `done`, handing SDL the window's X events meanwhile (the application's event
    // filter sees them as it would in the program). Events nobody takes are dropped.
    bool wait(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
        const auto deadline = Clock::now() + timeout;
        while (true) {
            SDL_PumpEvents();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            if (done()) return true;
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
    }

    int frame_count() {
        int count = -1;
        with_imgui([&] { count = ImGui::GetFrameCount(); });
        return count;
    }

    // Waits until the window drew `count` more frames: the first of them began after this call.
    bool frames(int count) {
        const int target = frame_count() + count;
        return wait([&] { return frame_count() >= target; });
    }

    // The window gets the keyboard (and with it Dear ImGui's pointer, which follows the focused
    // window).
    bool focus() {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
        return wait([&] { return SDL_GetKeyboardFocus() == session_.window(); });
    }

    // Moves the pointer to (x, y) of the window.
    void move(float x, float y) {
        int ox = 0, oy = 0;
        Window child;
        XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &ox, &oy, &child);
        XTestFakeMotionEvent(display_, -1, ox + int(x), oy + int(y), 0);
        XSync(display_, False);
        frames(2);
    }

    // Presses or releases a mouse button (1 left, 2 middle, 3 right) and waits until SDL and then
    // the window have seen it.
    bool button(unsigned which, bool down) {
        XTestFakeButtonEvent(display_, which, down ? True : False, 0);
        XSync(display_, False);
        const bool seen = wait([&] { return ((SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON(which)) != 0) == down; });
        return seen && frames(2);
    }

    bool click(float x, float y, unsigned which = 1) {
        move(x, y);
        return button(which, true) && button(which, false);
    }

    // Presses and releases a key; held until the window (when open) has drawn a frame with it
    // down, as Dear ImGui reads a key's state once per frame.
    bool key(KeySym symbol, SDL_Scancode scancode) {
        focus();
        const KeyCode code = XKeysymToKeycode(display_, symbol);
        XTestFakeKeyEvent(display_, code, True, 0);
        XSync(display_, False);
        bool seen = wait([&] { return SDL_GetKeyboardState(nullptr)[scancode] != 0; });
        // One frame with the key down, then up at once: Dear ImGui repeats a key held longer
        // than its repeat delay, and so does the X server.
        const bool window = frame_count() >= 0;
        if (window) seen = seen && frames(1);
        XTestFakeKeyEvent(display_, code, False, 0);
        XSync(display_, False);
        seen = seen && wait([&] { return SDL_GetKeyboardState(nullptr)[scancode] == 0; });
        if (window) seen = seen && frames(2);
        return seen;
    }

    // `count` shots of consecutive presented frames, taken from now on.
    std::vector<Screenshot> shots(size_t count) {
        session_.clear_screenshots();
        session_.capture_game_frames(0, UINT32_MAX);
        wait([&] { return session_.screenshots().size() >= count; }, 120s);
        session_.capture_game_frames(1, 0);
        std::vector<Screenshot> taken = session_.screenshots();
        session_.clear_screenshots();
        if (taken.size() > count) taken.resize(count);
        return taken;
    }
    Screenshot shot() {
        std::vector<Screenshot> taken = shots(1);
        return taken.empty() ? Screenshot{} : taken.front();
    }

    // The rectangle of a Dear ImGui window whose name contains `fragment` (empty when none).
    ImRect window_rect(const char* fragment) {
        ImRect rect;
        with_imgui([&] {
            for (ImGuiWindow* w : GImGui->Windows) {
                if (w->Active && std::string(w->Name).find(fragment) != std::string::npos) rect = w->Rect();
            }
        });
        return rect;
    }

    // The ID of the item `label` in the debugger's child window (its scope, nested in `scopes`).
    ImGuiID debugger_item(const char* label, std::initializer_list<int> scopes = {}) {
        ImGuiID id = 0;
        with_imgui([&] {
            for (ImGuiWindow* w : GImGui->Windows) {
                if (std::string(w->Name).find("/##debugger") == std::string::npos) continue;
                ImGuiID seed = w->ID;
                for (int scope : scopes) seed = ImHashData(&scope, sizeof(scope), seed);
                id = ImHashStr(label, 0, seed);
            }
        });
        return id;
    }

    ImGuiID hovered() {
        ImGuiID id = 0;
        with_imgui([&] { id = GImGui->HoveredId; });
        return id;
    }

    // Points down the column `x` of `region` until Dear ImGui reports the item hovered.
    std::optional<ImVec2> point_at(ImGuiID id, const ImRect& region, float x) {
        const float bottom = std::min(region.Max.y, float(kHeight) - 1.0f);
        for (float y = region.Min.y + 2.0f; y < bottom; y += 4.0f) {
            move(x, y);
            if (hovered() == id) return ImVec2(x, y);
        }
        return std::nullopt;
    }

    // Clicks the middle of a tab of the "Game editor" window's tab bar.
    bool open_tab(const char* name) {
        ImVec2 at;
        ImGuiID tab = 0;
        with_imgui([&] {
            ImGuiTabBar* bar = GImGui->TabBars.GetByIndex(0);
            for (int i = 0; bar != nullptr && i < bar->Tabs.Size; i++) {
                if (std::string(bar->GetTabName(&bar->Tabs[i])) != name) continue;
                tab = bar->Tabs[i].ID;
                at = ImVec2(bar->BarRect.Min.x + bar->Tabs[i].Offset + bar->Tabs[i].Width / 2.0f, bar->BarRect.GetCenter().y);
            }
        });
        if (tab == 0 || !click(at.x, at.y)) return false;
        ImGuiID selected = 0;
        with_imgui([&] { selected = GImGui->TabBars.GetByIndex(0)->SelectedTabId; });
        return selected == tab;
    }

    // Drags the window by its title bar so that its top left corner lands on (x, y).
    bool move_editor(float x, float y) {
        const ImRect rect = window_rect("Game editor");
        const ImVec2 grip(rect.Min.x + 100.0f, rect.Min.y + 6.0f);
        move(grip.x, grip.y);
        if (!button(1, true)) return false;
        move(x + 100.0f, y + 6.0f);
        if (!button(1, false)) return false;
        const ImRect moved = window_rect("Game editor");
        return std::fabs(moved.Min.x - x) < 1.0f && std::fabs(moved.Min.y - y) < 1.0f;
    }

    // Holds the slider and moves the pointer along it until the value `read` gives is `value`.
    bool slide_to(ImGuiID slider, const ImVec2& at, int value, const std::function<int()>& read) {
        move(at.x, at.y);
        if (!button(1, true)) return false;
        bool reached = read() == value;
        for (float x = at.x; !reached && x < float(kWidth); x += 4.0f) {
            move(x, at.y);
            reached = read() == value;
        }
        for (float x = at.x; !reached && x > 0.0f; x -= 4.0f) {
            move(x, at.y);
            reached = read() == value;
        }
        return button(1, false) && reached && read() == value;
    }

    // Turns the mouse wheel up over `at` until the window `fragment` is scrolled to its top.
    bool scroll_to_top(const char* fragment, const ImVec2& at) {
        move(at.x, at.y);
        for (int notch = 0; notch < 200; notch++) {
            float scroll = -1.0f;
            with_imgui([&] {
                for (ImGuiWindow* w : GImGui->Windows) {
                    if (std::string(w->Name).find(fragment) != std::string::npos) scroll = w->Scroll.y;
                }
            });
            if (scroll == 0.0f) return true;
            XTestFakeButtonEvent(display_, 4, True, 0);
            XTestFakeButtonEvent(display_, 4, False, 0);
            XSync(display_, False);
            frames(2);
        }
        return false;
    }

    bool paused() {
        bool value = false;
        with_imgui([&] { value = editor().debugger.paused; });
        return value;
    }

private:
    Session& session_;
    Display* display_ = nullptr;
    Window window_ = 0;
};

// Starts the game with the developer tools on and opens the "Game editor" window with F1.
// `before` receives a shot taken before F1.
void open_debugger(Session& session, Developer& dev, Screenshot* before = nullptr) {
    session.start();
    ASSERT_TRUE(session.wait_for([] { return progress().swapped.load() >= 5; }, 120s))
        << "game frames shown: " << progress().swapped.load();
    ASSERT_TRUE(dev.ok()) << "no X display or window";
    ASSERT_TRUE(dev.focus()) << "the window never got the keyboard";
    if (before != nullptr) *before = dev.shot();
    ASSERT_TRUE(dev.key(XK_F1, SDL_SCANCODE_F1));
    ASSERT_TRUE(dev.wait([&] { return dev.window_rect("Game editor").GetWidth() > 0.0f; }))
        << "F1 opened no \"Game editor\" window";
    // A new window fits itself over its first frames.
    ASSERT_TRUE(dev.frames(3));
}

// Pauses with the square left of the parked window, where a click reaches the game: pauses, and
// resumes to try again while the square is elsewhere. Returns the paused shots.
std::vector<Screenshot> pause_with_square_in_view(Developer& dev) {
    for (int attempt = 0; attempt < 30; attempt++) {
        // Press F4 while the square is far left, then see where the pause caught it.
        dev.wait([&] {
            const Screenshot part = left_part(dev.shot());
            return part.left >= 0 && part.left < 120;
        }, 30s);
        EXPECT_TRUE(dev.key(XK_F4, SDL_SCANCODE_F4));
        if (!dev.wait([&] { return dev.paused(); }, 30s)) continue;
        // Frames the game drew before the pause may still be on their way.
        const uint32_t swapped = progress().swapped.load();
        dev.wait([&] { return progress().swapped.load() >= swapped + 2; });
        std::vector<Screenshot> shots = dev.shots(6);
        const Screenshot first = shots.empty() ? Screenshot{} : left_part(shots.front());
        if (first.left >= 0 && first.right + 4 < kPictureRight) return shots;
        EXPECT_TRUE(dev.key(XK_F4, SDL_SCANCODE_F4));
        dev.wait([&] { return !dev.paused(); }, 30s);
    }
    ADD_FAILURE() << "the square was never paused left of the window";
    return {};
}

// F1 opens the window over the game; F4 on the Debugger tab pauses, and the presented frames
// repeat one game frame while the game runs on; a right click on the square opens the pick
// popup naming the square's call, and choosing it opens that call's header; "View Draw Call" 0
// leaves the square out of the re-rendered frame; F4 resumes and the square moves again.
TEST(TestGameDeveloperTools, PauseAndPickTheMovingSquare) {
    SessionOptions options;
    options.window_width = kWidth;
    options.window_height = kHeight;
    options.developer_mode = true;
    Session session(options);
    Developer dev(session);
    Screenshot before;
    open_debugger(session, dev, &before);
    if (HasFatalFailure()) return;

    // The window is in the presented picture: everything under it changed, nothing above it.
    const ImRect opened = dev.window_rect("Game editor");
    const Screenshot after = dev.shot();
    dump("before-f1", before);
    dump("after-f1", after);
    ASSERT_EQ(after.width, uint32_t(kWidth));
    ASSERT_EQ(before.width, uint32_t(kWidth));
    const int x0 = int(std::ceil(opened.Min.x)), y0 = int(std::ceil(opened.Min.y));
    const int x1 = std::min(kWidth, int(opened.Max.x)), y1 = std::min(kHeight, int(opened.Max.y));
    ASSERT_GT(x1 - x0, 100);
    ASSERT_GT(y1 - y0, 100);
    const size_t under = size_t(x1 - x0) * size_t(y1 - y0);
    EXPECT_GE(differing(before, after, x0, y0, x1, y1) * 100, under * 95) << "the window is not in the presented picture";
    EXPECT_EQ(differing(before, after, 0, 0, kWidth, y0 - 1), 0u) << "pixels above the window changed";

    ASSERT_TRUE(dev.move_editor(kEditorLeft, kEditorTop)) << "the window did not follow its title bar";
    ASSERT_TRUE(dev.open_tab("Debugger"));

    // F4: the presented frames repeat one game frame while the game goes on swapping.
    const uint32_t swappedBefore = progress().swapped.load();
    std::vector<Screenshot> paused = pause_with_square_in_view(dev);
    ASSERT_EQ(paused.size(), 6u);
    const Screenshot still = left_part(paused.front());
    dump("paused", paused.front());
    for (const Screenshot& shot : paused) EXPECT_EQ(box(left_part(shot)), box(still));
    EXPECT_TRUE(dev.wait([&] { return progress().swapped.load() >= swappedBefore + 8; }))
        << "the game stopped while paused";
    const Screenshot stillLater = left_part(dev.shot());
    EXPECT_EQ(box(stillLater), box(still)) << "the square moved while paused";

    // A right click on the square opens the pick popup with the square's call.
    const float cx = (still.left + still.right) / 2.0f, cy = (still.top + still.bottom) / 2.0f;
    ASSERT_TRUE(dev.click(cx, cy, 3));
    ImRect popup;
    ImGuiID popupId = 0;
    std::vector<Zentro::DebuggerInspector::CallIndices> calls;
    ASSERT_TRUE(dev.wait([&] {
        dev.with_imgui([&] {
            if (GImGui->OpenPopupStack.Size != 1 || GImGui->OpenPopupStack[0].Window == nullptr) return;
            popup = GImGui->OpenPopupStack[0].Window->Rect();
            popupId = GImGui->OpenPopupStack[0].Window->ID;
            calls = dev.editor().debugger.popupCalls;
        });
        return popupId != 0;
    })) << "the right click opened no popup";
    dump("popup", dev.shot());
    // The square is the frame's second call: the first projection holds the background fill,
    // the second the square's two triangles. It is nearer than the fill, so it comes first.
    const Zentro::DebuggerInspector::CallIndices square{0, 1, 0};
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), square);
    const std::string label = "Framebuffers #0 - Orthographic #1 - Call #0";
    const ImGuiID entry = ImHashStr(label.c_str(), 0, popupId);
    const std::optional<ImVec2> at = dev.point_at(entry, popup, popup.Min.x + 12.0f);
    ASSERT_TRUE(at.has_value()) << "no popup entry \"" << label << "\"";
    ASSERT_TRUE(dev.button(1, true));
    ASSERT_TRUE(dev.button(1, false));

    // Choosing it opens exactly that call's header, in the Debugger tab.
    Zentro::DebuggerInspector::CallIndices selected;
    dev.with_imgui([&] { selected = dev.editor().debugger.selectedCall; });
    EXPECT_EQ(selected, square);
    const ImGuiID pairHeader = dev.debugger_item("Framebuffers #0", {0});
    const ImGuiID projectionHeader = dev.debugger_item("Orthographic #1", {0, 1});
    const ImGuiID callHeader = dev.debugger_item("Call #0", {0, 1, 0});
    const ImGuiID fillHeader = dev.debugger_item("Rectangle #0", {0, 0});
    dev.with_imgui([&] {
        EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
        ImGuiTabBar* bar = GImGui->TabBars.GetByIndex(0);
        ASSERT_NE(bar, nullptr);
        const ImGuiTabItem* tab = ImGui::TabBarFindTabByID(bar, bar->SelectedTabId);
        ASSERT_NE(tab, nullptr);
        EXPECT_STREQ(bar->GetTabName(tab), "Debugger");
        for (ImGuiWindow* w : GImGui->Windows) {
            if (std::string(w->Name).find("/##debugger") == std::string::npos) continue;
            EXPECT_NE(w->StateStorage.GetInt(pairHeader, 0), 0);
            EXPECT_NE(w->StateStorage.GetInt(projectionHeader, 0), 0);
            EXPECT_NE(w->StateStorage.GetInt(callHeader, 0), 0);
            EXPECT_EQ(w->StateStorage.GetInt(fillHeader, 0), 0);
        }
    });

    // "View Draw Call" 0: only the first call, the fill, is drawn; where the square was, the
    // re-rendered frame shows the background. The opened call scrolled to the top of the tab;
    // the wheel brings the controls back.
    const ImGuiID slider = dev.debugger_item("View Draw Call");
    const ImRect debuggerRect = dev.window_rect("/##debugger");
    ASSERT_TRUE(dev.scroll_to_top("/##debugger", ImVec2(debuggerRect.Min.x + 150.0f, 240.0f)));
    std::optional<ImVec2> sliderAt = dev.point_at(slider, debuggerRect, debuggerRect.Min.x + 12.0f);
    ASSERT_TRUE(sliderAt.has_value()) << "no \"View Draw Call\" slider";
    auto drawCallIndex = [&] {
        int value = -2;
        dev.with_imgui([&] { value = dev.editor().debugger.renderer.globalDrawCallIndex; });
        return value;
    };
    ASSERT_TRUE(dev.slide_to(slider, *sliderAt, 0, drawCallIndex));
    dev.move(cx, float(kHeight) - 20.0f); // off the slider, over the picture
    const uint8_t* background = pixel(before, 4, 4);
    ASSERT_TRUE(dev.wait([&] {
        const Screenshot shot = dev.shot();
        return !shot.bgra.empty() && left_part(shot).left < 0;
    })) << "the square is still drawn with \"View Draw Call\" 0";
    const Screenshot cut = dev.shot();
    dump("view-draw-call-0", cut);
    for (int y = still.top; y <= still.bottom; y++) {
        for (int x = still.left; x <= still.right; x++) {
            ASSERT_TRUE(same_pixel(pixel(cut, x, y), background)) << "at " << x << ", " << y;
        }
    }

    // Back to every call, then F4: the square is drawn again and moves.
    sliderAt = dev.point_at(slider, debuggerRect, debuggerRect.Min.x + 12.0f);
    ASSERT_TRUE(sliderAt.has_value());
    ASSERT_TRUE(dev.slide_to(slider, *sliderAt, -1, drawCallIndex));
    dev.move(cx, float(kHeight) - 20.0f);
    ASSERT_TRUE(dev.wait([&] { return box(left_part(dev.shot())) == box(still); })) << "the square did not come back";
    ASSERT_TRUE(dev.key(XK_F4, SDL_SCANCODE_F4));
    ASSERT_TRUE(dev.wait([&] { return !dev.paused(); }));
    EXPECT_TRUE(dev.wait([&] {
        const Screenshot part = left_part(dev.shot());
        return part.left >= 0 && box(part) != box(still);
    })) << "the square did not move after F4";
    ASSERT_TRUE(session.stop());
}

// The free camera through the paused frame: ticking "Free Camera Enabled" takes the game's
// perspective projection, and the re-rendered frame from the unmoved camera is the game's view;
// a middle-button drag over the picture pans it (a tenth of the window's width moves the view a
// tenth of (far - near) / 5 = 19.98 units, which at the square's depth of 240 is 19.98 console
// pixels to the right), and the re-rendered frame differs; dragged back, it is the game's view
// again, pixel for pixel.
TEST(TestGameDeveloperTools, AFreeCameraMovedAndMovedBackThroughThePausedFrame) {
    SessionOptions options;
    options.window_width = kWidth;
    options.window_height = kHeight;
    options.developer_mode = true;
    options.perspective = true;
    Session session(options);
    Developer dev(session);
    open_debugger(session, dev);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(dev.move_editor(kEditorLeft, kEditorTop)) << "the window did not follow its title bar";
    ASSERT_TRUE(dev.open_tab("Debugger"));
    std::vector<Screenshot> paused = pause_with_square_in_view(dev);
    ASSERT_EQ(paused.size(), 6u);
    const Screenshot game = paused.back();
    dump("camera-game-view", game);
    const Screenshot square = left_part(game);
    ASSERT_GE(square.left, 0);
    // The picture's scale: the square is 32 console pixels high (the window shows the console's
    // picture without its blank border, so a little more than 2 screen pixels each).
    const double scale = double(square.bottom - square.top + 1) / double(kObjectSize);
    EXPECT_NEAR(square.right - square.left, square.bottom - square.top, 2);

    const ImGuiID checkbox = dev.debugger_item("Free Camera Enabled");
    const ImRect debuggerRect = dev.window_rect("/##debugger");
    const std::optional<ImVec2> at = dev.point_at(checkbox, debuggerRect, debuggerRect.Min.x + 8.0f);
    ASSERT_TRUE(at.has_value()) << "no \"Free Camera Enabled\" checkbox";
    ASSERT_TRUE(dev.button(1, true));
    ASSERT_TRUE(dev.button(1, false));
    Zentro::DebuggerCamera camera;
    dev.with_imgui([&] { camera = dev.editor().debugger.camera; });
    ASSERT_TRUE(camera.enabled);
    EXPECT_NEAR(camera.projMatrix[2][3], -1.0f, 1e-3f);
    EXPECT_NEAR(camera.nearPlane, 1.0f, 0.01f);
    EXPECT_NEAR(camera.farPlane, 1000.0f, 10.0f);

    // Over the picture, away from the window and the square.
    const float y = float(kHeight) - 40.0f;
    const float x0 = 20.0f, x1 = x0 + float(kWidth) / 10.0f;
    dev.move(x0, y);
    auto unmoved = [&] {
        const std::vector<Screenshot> shots = dev.shots(2);
        return shots.size() == 2 ? differing(shots.back(), game, 0, 0, kPictureRight, kHeight) : SIZE_MAX;
    };
    size_t differ = 0;
    EXPECT_TRUE(dev.wait([&] {
        differ = unmoved();
        return differ == 0;
    }, 30s)) << differ << " pixels of the unmoved camera's view differ from the game's view";

    auto drag = [&](float from, float to) {
        dev.move(from, y);
        if (!dev.button(2, true)) return false;
        dev.move(to, y);
        return dev.button(2, false);
    };
    ASSERT_TRUE(drag(x0, x1));
    Zentro::DebuggerCamera moved;
    dev.with_imgui([&] { moved = dev.editor().debugger.camera; });
    EXPECT_NEAR(moved.viewMatrix[3][0] - camera.viewMatrix[3][0], 0.1f * (camera.farPlane - camera.nearPlane) / 5.0f, 1e-3f);
    dump("camera-moved", dev.shot());
    Screenshot away;
    ASSERT_TRUE(dev.wait([&] {
        away = left_part(dev.shot());
        return away.left >= 0 && away.left != square.left;
    })) << "the moved camera shows the game's view";
    // The frame is drawn at the console's resolution: each edge lands on a whole console pixel.
    const double shifted = double(away.left - square.left + away.right - square.right) / 2.0 / scale;
    EXPECT_NEAR(shifted, 0.1 * double(camera.farPlane - camera.nearPlane) / 5.0, 1.5) << box(away) << " from " << box(square);
    EXPECT_EQ(away.top, square.top);
    EXPECT_EQ(away.bottom, square.bottom);

    ASSERT_TRUE(drag(x1, x0));
    size_t left = 0;
    EXPECT_TRUE(dev.wait([&] {
        left = differing(dev.shot(), game, 0, 0, kPictureRight, kHeight);
        return left == 0;
    }, 30s)) << left << " pixels differ from the game's view with the camera moved back";
    ASSERT_TRUE(session.stop());
}

} // namespace
