// Every control of every launcher page, clicked for real in the launcher's window: the program
// must live on. The interactive widgets the pages call (buttons, checkboxes, sliders, combos and
// their items, tabs, tree nodes, text fields) are wrapped at link time in this test program
// only, so each frame lists where every control is; a driver thread then clicks each one that
// it has not clicked yet, opening every combo once per item, scrolling the page as it goes and
// closing whatever a click opened (popups with Escape, the ROM file dialog through the window
// manager protocol). A control that reached a part this build lacks would end the process.
// The plain texts the pages draw (ImGui::TextUnformatted) are wrapped too, so a case can read
// what the launcher tells the player.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mods/library.h"
#include "quorix/game_registration.h"
#include "quorix/mods_bridge.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/scratch_folders.h"
#include "quorix_test/x11_window.h"
#include "x_session.h"
#include "ziparchive/zip.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Control {
    ImGuiID id = 0;
    std::string label;
    std::string window;
    ImRect visible; // the part of the control inside its window's clip rectangle
    bool disabled = false;
    bool in_popup = false;
    bool open_combo = false;
};

// Written by the wrappers on the launcher's thread, read by the driver: the controls and the
// plain texts of the frame being drawn, and of the last complete one.
std::mutex g_mutex;
std::vector<Control> g_building, g_last;
std::vector<std::string> g_texts_building, g_texts_last;
int g_frame = -1;
std::atomic<int> g_frames{0};

// Called with g_mutex held: a new frame makes the one being built the last complete one.
void StartFrameIfNew(int frame) {
    if (frame == g_frame) return;
    g_last.swap(g_building);
    g_building.clear();
    g_texts_last.swap(g_texts_building);
    g_texts_building.clear();
    g_frame = frame;
    g_frames.fetch_add(1);
}

void RecordText(const char* text, const char* text_end) {
    if (text == nullptr) return;
    std::string copy = text_end ? std::string(text, text_end) : std::string(text);
    std::lock_guard lock(g_mutex);
    StartFrameIfNew(GImGui->FrameCount);
    g_texts_building.push_back(std::move(copy));
}

void Record(ImGuiID id, const char* label, bool from_item, bool open_combo = false) {
    ImGuiContext& g = *GImGui;
    Control c;
    c.id = id;
    c.label = label ? label : "";
    ImGuiWindow* window = open_combo && g.CurrentWindow->ParentWindow ? g.CurrentWindow->ParentWindow : g.CurrentWindow;
    c.window = window->Name;
    c.open_combo = open_combo;
    if (from_item) {
        c.visible = g.LastItemData.Rect;
        c.visible.ClipWith(window->ClipRect);
        c.disabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    }
    c.in_popup = (window->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Modal)) != 0;
    std::lock_guard lock(g_mutex);
    StartFrameIfNew(g.FrameCount);
    g_building.push_back(c);
}

ImGuiID LastId() { return GImGui->LastItemData.ID; }

} // namespace

// The wrapped widgets (linked with -Wl,--wrap for this test program only).
extern "C" {
bool __real__ZN5ImGui6ButtonEPKcRK6ImVec2(const char*, const ImVec2&);
bool __wrap__ZN5ImGui6ButtonEPKcRK6ImVec2(const char* label, const ImVec2& size) {
    const bool r = __real__ZN5ImGui6ButtonEPKcRK6ImVec2(label, size);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui8CheckboxEPKcPb(const char*, bool*);
bool __wrap__ZN5ImGui8CheckboxEPKcPb(const char* label, bool* value) {
    const bool r = __real__ZN5ImGui8CheckboxEPKcPb(label, value);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui11SliderFloatEPKcPfffS1_i(const char*, float*, float, float, const char*, int);
bool __wrap__ZN5ImGui11SliderFloatEPKcPfffS1_i(const char* label, float* v, float lo, float hi, const char* format, int flags) {
    const bool r = __real__ZN5ImGui11SliderFloatEPKcPfffS1_i(label, v, lo, hi, format, flags);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui9SliderIntEPKcPiiiS1_i(const char*, int*, int, int, const char*, int);
bool __wrap__ZN5ImGui9SliderIntEPKcPiiiS1_i(const char* label, int* v, int lo, int hi, const char* format, int flags) {
    const bool r = __real__ZN5ImGui9SliderIntEPKcPiiiS1_i(label, v, lo, hi, format, flags);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui12SliderScalarEPKciPvPKvS4_S1_i(const char*, int, void*, const void*, const void*, const char*, int);
bool __wrap__ZN5ImGui12SliderScalarEPKciPvPKvS4_S1_i(const char* label, int type, void* v, const void* lo, const void* hi,
                                                     const char* format, int flags) {
    const bool r = __real__ZN5ImGui12SliderScalarEPKciPvPKvS4_S1_i(label, type, v, lo, hi, format, flags);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui10BeginComboEPKcS1_i(const char*, const char*, int);
bool __wrap__ZN5ImGui10BeginComboEPKcS1_i(const char* label, const char* preview, int flags) {
    const ImGuiID id = ImGui::GetID(label);
    const bool open = __real__ZN5ImGui10BeginComboEPKcS1_i(label, preview, flags);
    // An open combo's item data is its popup's; it is not clicked again while open.
    Record(id, label, !open, open);
    return open;
}
bool __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char*, bool, int, const ImVec2&);
bool __wrap__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char* label, bool selected, int flags, const ImVec2& size) {
    const bool r = __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(label, selected, flags, size);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(const char*, bool*, int, const ImVec2&);
bool __wrap__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(const char* label, bool* selected, int flags, const ImVec2& size) {
    const bool r = __real__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(label, selected, flags, size);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui12BeginTabItemEPKcPbi(const char*, bool*, int);
bool __wrap__ZN5ImGui12BeginTabItemEPKcPbi(const char* label, bool* open, int flags) {
    const bool r = __real__ZN5ImGui12BeginTabItemEPKcPbi(label, open, flags);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui16CollapsingHeaderEPKci(const char*, int);
bool __wrap__ZN5ImGui16CollapsingHeaderEPKci(const char* label, int flags) {
    const bool r = __real__ZN5ImGui16CollapsingHeaderEPKci(label, flags);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui8TreeNodeEPKc(const char*);
bool __wrap__ZN5ImGui8TreeNodeEPKc(const char* label) {
    const bool r = __real__ZN5ImGui8TreeNodeEPKc(label);
    Record(LastId(), label, true);
    return r;
}
bool __real__ZN5ImGui9InputTextEPKcPcmiPFiP26ImGuiInputTextCallbackDataEPv(const char*, char*, size_t, int,
                                                                          ImGuiInputTextCallback, void*);
bool __wrap__ZN5ImGui9InputTextEPKcPcmiPFiP26ImGuiInputTextCallbackDataEPv(const char* label, char* buffer, size_t size,
                                                                          int flags, ImGuiInputTextCallback callback,
                                                                          void* data) {
    const bool r = __real__ZN5ImGui9InputTextEPKcPcmiPFiP26ImGuiInputTextCallbackDataEPv(label, buffer, size, flags, callback, data);
    Record(LastId(), label, true);
    return r;
}
void __real__ZN5ImGui15TextUnformattedEPKcS1_(const char*, const char*);
void __wrap__ZN5ImGui15TextUnformattedEPKcS1_(const char* text, const char* text_end) {
    __real__ZN5ImGui15TextUnformattedEPKcS1_(text, text_end);
    RecordText(text, text_end);
}
bool __real__ZN5ImGui17InputTextWithHintEPKcS1_PcmiPFiP26ImGuiInputTextCallbackDataEPv(const char*, const char*, char*, size_t,
                                                                                      int, ImGuiInputTextCallback, void*);
bool __wrap__ZN5ImGui17InputTextWithHintEPKcS1_PcmiPFiP26ImGuiInputTextCallbackDataEPv(const char* label, const char* hint,
                                                                                      char* buffer, size_t size, int flags,
                                                                                      ImGuiInputTextCallback callback,
                                                                                      void* data) {
    const bool r = __real__ZN5ImGui17InputTextWithHintEPKcS1_PcmiPFiP26ImGuiInputTextCallbackDataEPv(label, hint, buffer, size,
                                                                                                    flags, callback, data);
    Record(LastId(), label, true);
    return r;
}
}

namespace {

// Drives the launcher from another thread through SDL's event queue (thread-safe) and reads
// the controls of the latest complete frame.
class Driver {
public:
    // `x_window` is the launcher's X window; input reaches it through XTest, as a real
    // pointer and keyboard would.
    Driver(unsigned long x_window) : x_window_(x_window), display_(XOpenDisplay(nullptr)) {}
    ~Driver() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    std::vector<Control> Controls() {
        std::lock_guard lock(g_mutex);
        return g_last;
    }
    std::vector<std::string> Texts() {
        std::lock_guard lock(g_mutex);
        return g_texts_last;
    }

    // Waits for `count` more frames; false when the launcher stopped drawing (a modal dialog
    // of another toolkit runs its own loop on the launcher's thread).
    bool WaitFrames(int count, std::chrono::milliseconds timeout = 3000ms) {
        const int target = g_frames.load() + count;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (g_frames.load() < target) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    void MoveTo(float x, float y) {
        int ox = 0, oy = 0;
        Window child;
        XTranslateCoordinates(display_, x_window_, DefaultRootWindow(display_), 0, 0, &ox, &oy, &child);
        XTestFakeMotionEvent(display_, -1, ox + static_cast<int>(x), oy + static_cast<int>(y), 0);
        XSync(display_, False);
        WaitFrames(2);
    }

    void Button(unsigned button) {
        XTestFakeButtonEvent(display_, button, True, 0);
        XSync(display_, False);
        if (!WaitFrames(2)) CloseForeignDialogs();
        XTestFakeButtonEvent(display_, button, False, 0);
        XSync(display_, False);
        if (!WaitFrames(3)) CloseForeignDialogs();
    }

    void Click(float x, float y) {
        MoveTo(x, y);
        Button(1);
    }

    void Click(const Control& c) { Click((c.visible.Min.x + c.visible.Max.x) / 2, (c.visible.Min.y + c.visible.Max.y) / 2); }

    void Key(KeySym key) {
        XSetInputFocus(display_, x_window_, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, True, 0);
        XSync(display_, False);
        WaitFrames(2);
        XTestFakeKeyEvent(display_, code, False, 0);
        XSync(display_, False);
        WaitFrames(2);
    }

    // Mouse wheel notches over a point (button 4 scrolls up, 5 down).
    void Wheel(float x, float y, bool up, int notches) {
        MoveTo(x, y);
        for (int i = 0; i < notches; ++i) {
            XTestFakeButtonEvent(display_, up ? 4 : 5, True, 0);
            XTestFakeButtonEvent(display_, up ? 4 : 5, False, 0);
        }
        XSync(display_, False);
        WaitFrames(3);
    }

    // Closes popups, captures and the Add mods window, so the next click reaches the page.
    void Settle() {
        for (int i = 0; i < 2; ++i) Key(XK_Escape);
        for (int i = 0; i < 3; ++i) {
            bool closed = false;
            for (const Control& c : Controls()) {
                if (c.in_popup && c.label == "CLOSE" && c.visible.GetArea() > 4) {
                    Click(c);
                    closed = true;
                    break;
                }
            }
            if (!closed) break;
        }
    }

    // A modal dialog of another toolkit (the ROM chooser) is closed as a window manager would.
    void CloseForeignDialogs() {
        Display* display = display_;
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom remove = XInternAtom(display, "WM_DELETE_WINDOW", False);
        // The dialog may take a while to appear on a busy machine.
        std::vector<Window> dialogs;
        for (int i = 0; i < 200 && dialogs.empty(); ++i) {
            dialogs = TitledWindows(display, DefaultRootWindow(display), "Choose your Quorix ROM");
            if (dialogs.empty()) std::this_thread::sleep_for(100ms);
        }
        for (const Window w : dialogs) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(remove);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, w, False, NoEventMask, &e);
            ++dialogs_closed_;
        }
        XSync(display, False);
        WaitFrames(3, 10000ms);
    }

    int dialogs_closed() const { return dialogs_closed_; }

private:
    static std::vector<Window> TitledWindows(Display* display, Window window, const std::string& title) {
        std::vector<Window> found;
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            if (title == name) found.push_back(window);
            XFree(name);
        }
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                for (Window w : TitledWindows(display, children[i], title)) found.push_back(w);
            }
            if (children) XFree(children);
        }
        return found;
    }

    unsigned long x_window_;
    Display* display_;
    int dialogs_closed_ = 0;
};

bool InSidebar(const Control& c) { return c.window.find("launcher-nav") != std::string::npos; }

const Control* Find(const std::vector<Control>& controls, const std::string& label, bool sidebar) {
    for (const Control& c : controls) {
        if (c.label == label && InSidebar(c) == sidebar && !c.disabled && c.visible.GetArea() > 4) return &c;
    }
    return nullptr;
}

struct View {
    const char* page;    // sidebar label
    const char* section; // section button or tab on the page ("" for none)
};

struct PageCase {
    const char* page;
    std::vector<const char*> sections;
    size_t least; // controls the page has at the least (the about page has none)
};

// The Add mods picker lists the files of a folder: one entry of the list is clicked, not all.
bool InFileList(const Control& c) { return c.window.find("/files") != std::string::npos; }

class LauncherControls : public ::testing::TestWithParam<PageCase> {};

// Opens the mod library on `config` as start-up does. The library is one per process and the
// program opens it once, on its one configuration folder; a case here has a folder of its own,
// removed when the case passes. So the library is put back to its unopened state first: a case
// that follows another in one process (the whole program's run) would otherwise keep working in
// the folder of a case that has ended and is gone.
void OpenModLibrary(const fs::path& config) {
    quorix::mods::Library& library = quorix::mods::library();
    {
        std::lock_guard lock(library.mutex);
        library.root.clear();
        library.save_path.clear();
        library.profiles = quorix::mods::Json::object();
        library.persisted_profiles = quorix::mods::Json::object();
        library.launch_record = quorix::mods::Json::object();
        library.packages.clear();
        library.unlisted.clear();
        library.staged = false;
        library.recovery = false;
        library.option_handler = nullptr;
        library.toggle_handler = nullptr;
        library.live_toggles.clear();
    }
    quorix::mods_bridge::open_library(config, "1.0.1", {});
}

} // namespace

TEST_P(LauncherControls, EveryControlCanBeClickedAndTheLauncherLivesOn) {
    const PageCase page = GetParam();
    // A private X server: the pointer this test moves is the server's only one, so pages
    // tested at the same time must not share a server.
    quorix_test::XSession x(1920, 1080);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    setenv("DISPLAY", x.name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1); // the private server, whatever the caller's environment says
    const fs::path config = quorix_test::ScratchFolder("quorix-controls-");
    // The Add mods picker opens in the home folder: a small one of the test's own.
    fs::create_directories(config / "home" / "mods");
    std::ofstream(config / "home" / "broken.zvk") << "not a package";
    setenv("HOME", (config / "home").c_str(), 1);
    ASSERT_TRUE(quorix::platform::initialise());
    quorix::ui::configure(config);
    SDL_Window* window = quorix::platform::create_window();
    ASSERT_NE(window, nullptr) << "no window on the " << quorix_test::video_driver_name() << " video driver: " << SDL_GetError();
    const quorix_test::CartridgeImage cartridge;
    setenv("QUORIX_TEST_ROM_DIGEST", std::to_string(cartridge.digest()).c_str(), 1);
    std::string error;
    ASSERT_TRUE(quorix::register_game(config, error)) << error;
    OpenModLibrary(config);

    std::set<ImGuiID> clicked;
    std::vector<std::string> clicked_labels;
    bool file_entry_clicked = false;
    auto wanted = [&](const Control& c) {
        if (clicked.count(c.id) || c.disabled || c.visible.GetWidth() < 3 || c.visible.GetHeight() < 3) return false;
        return !InFileList(c) || !file_entry_clicked;
    };
    auto mark = [&](const Control& c) {
        clicked.insert(c.id);
        clicked_labels.push_back(c.label);
        file_entry_clicked |= InFileList(c);
    };
    int dialogs = 0;
    std::atomic<bool> finished{false};
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11);
    const unsigned long x_window = info.info.x11.window;
    std::thread driver_thread([&] {
        Driver driver(x_window);
        if (!driver.ok()) {
            finished.store(false);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            return;
        }
        driver.WaitFrames(5, 20000ms);
        for (const char* section : page.sections) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window, &ww, &wh);
            driver.Settle();
            driver.Wheel(static_cast<float>(ww) * 0.7f, static_cast<float>(wh) * 0.6f, true, 60); // back to the top
            // Each pass goes to the view, settles it and clicks the first control not clicked
            // yet that can be seen; when none is left it scrolls down, until the page ends.
            int idle_scrolls = 0;
            for (int pass = 0; pass < 600 && idle_scrolls < 4; ++pass) {
                driver.Settle();
                if (const Control* nav = Find(driver.Controls(), page.page, true)) driver.Click(*nav);
                if (*section) {
                    if (const Control* s = Find(driver.Controls(), section, false)) driver.Click(*s);
                }
                const std::vector<Control> controls = driver.Controls();
                const Control* next = nullptr;
                for (const Control& c : controls) {
                    if (InSidebar(c) || c.open_combo || !wanted(c)) continue;
                    next = &c;
                    break;
                }
                if (!next) {
                    // Scroll the page panel down; the controls below come into view.
                    driver.Wheel(static_cast<float>(ww) * 0.7f, static_cast<float>(wh) * 0.6f, false, 5);
                    ++idle_scrolls;
                    continue;
                }
                idle_scrolls = 0;
                const Control target = *next;
                mark(target);
                driver.Click(target);
                // A combo opened: each of its items is chosen in turn, opening it again each time.
                for (int item = 0; item < 40; ++item) {
                    const std::vector<Control> now = driver.Controls();
                    const Control* choice = nullptr;
                    for (const Control& c : now) {
                        if (c.in_popup && c.label != "CLOSE" && wanted(c)) {
                            choice = &c;
                            break;
                        }
                    }
                    if (!choice) break;
                    const Control pick = *choice;
                    mark(pick);
                    driver.Click(pick);
                    bool reopened = false;
                    for (const Control& c : driver.Controls()) {
                        if (c.id == target.id && !c.open_combo && c.visible.GetArea() > 4) {
                            driver.Click(c);
                            reopened = true;
                            break;
                        }
                    }
                    if (!reopened) break;
                }
            }
        }
        dialogs = driver.dialogs_closed();
        finished.store(true);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const quorix::ui::LauncherResult result = quorix::ui::run_launcher(window, {});
    driver_thread.join();
    quorix::platform::shutdown();

    EXPECT_TRUE(finished.load());
    EXPECT_EQ(result.quit, 1);
    EXPECT_EQ(result.start, 0);
    // The page had controls and they were all reached (the ROM dialog was opened and closed).
    std::string all;
    for (const auto& label : clicked_labels) all += label + " | ";
    EXPECT_GE(clicked.size(), page.least) << all;
    if (std::string(page.page) == "PLAY") EXPECT_GE(dialogs, 1) << all;
    RecordProperty("clicked", static_cast<int>(clicked.size()));
    std::printf("clicked %zu controls on %s: %s\n", clicked.size(), page.page, all.c_str());
    fs::remove_all(config);
}

// One case per page, and per section of the pages that have sections, so each case stays short.
INSTANTIATE_TEST_SUITE_P(
    EveryPage, LauncherControls,
    ::testing::Values(PageCase{"PLAY", {""}, 1}, PageCase{"GRAPHICS", {"DISPLAY"}, 20}, PageCase{"GRAPHICS", {"IMAGE"}, 10},
                      PageCase{"GRAPHICS", {"CAMERA & DISTANCE"}, 6}, PageCase{"GRAPHICS", {"DIAGNOSTICS"}, 10},
                      PageCase{"SOUND", {""}, 1}, PageCase{"CONTROLS", {"CONTROLLER"}, 8}, PageCase{"CONTROLS", {"N64 CONTROLS"}, 15},
                      PageCase{"CONTROLS", {"STICK"}, 10}, PageCase{"CONTROLS", {"SHORTCUTS"}, 8},
                      PageCase{"MODS", {"Browse", "Installed", "Profiles"}, 20}, PageCase{"ABOUT", {""}, 0}),
    [](const ::testing::TestParamInfo<PageCase>& info) {
        std::string name = info.param.page;
        if (info.param.sections.size() == 1) name += info.param.sections.front();
        std::string clean;
        for (char c : name) {
            if (std::isalnum(static_cast<unsigned char>(c))) clean += c;
        }
        return clean;
    });

namespace {

// A data mod package (its manifest only), as a player would add it.
std::vector<std::byte> DataMod(const std::string& id, const std::string& name) {
    const quorix::mods::Json manifest{{"game_id", "quorix"}, {"id", id}, {"display_name", name}, {"version", "1.0.0"},
                                      {"authors", {"Tester"}}, {"minimum_mivora_version", "1.0.0"}};
    std::vector<char> zip;
    auto writer = quorix::zip::Writer::create_memory(zip);
    std::string error;
    EXPECT_TRUE(writer->add("mod.json", manifest.dump(), error)) << error;
    EXPECT_TRUE(writer->finish(error)) << error;
    std::vector<std::byte> bytes(zip.size());
    std::memcpy(bytes.data(), zip.data(), zip.size());
    return bytes;
}

bool AnyContains(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += t + "\n";
    return all;
}

} // namespace

// What the launcher tells a player whose mod library files were damaged between two runs: a
// stored package record whose manifest lost its "display_name", and a profiles file that no
// longer parses. The home page and the Mods page say what happened (the profiles file was
// damaged, where it was set aside, what is used now; which mod is not listed and why), the
// other mod still lists, and no error of the JSON library reaches the screen.
TEST(LauncherModsPage, TellsWhatBecameOfDamagedLibraryFiles) {
    quorix_test::XSession x(1920, 1080);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    setenv("DISPLAY", x.name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const fs::path config = quorix_test::ScratchFolder("quorix-notices-");
    fs::create_directories(config / "home");
    setenv("HOME", (config / "home").c_str(), 1);

    // A previous run installed two mods; then one record and the profiles file were damaged.
    const std::vector<std::byte> broken = DataMod("broken_mod", "Broken Mod");
    {
        quorix::mods::Library earlier;
        earlier.open(config, "1.0.1");
        earlier.install_bytes(DataMod("steady_mod", "Steady Mod"), ".zvk");
        earlier.install_bytes(broken, ".zvk");
    }
    const fs::path record = config / "mod-library" / (quorix::mods::sha256(broken) + ".json");
    quorix::mods::Json spoiled = quorix::mods::Json::parse(std::ifstream(record));
    spoiled["manifest"].erase("display_name");
    std::ofstream(record, std::ios::trunc) << spoiled.dump();
    std::ofstream(config / "mod-profiles.json", std::ios::trunc) << "{\"schema\": 1, \"profiles\": [";

    ASSERT_TRUE(quorix::platform::initialise());
    quorix::ui::configure(config);
    SDL_Window* window = quorix::platform::create_window();
    ASSERT_NE(window, nullptr) << "no window on the " << quorix_test::video_driver_name() << " video driver: " << SDL_GetError();
    const quorix_test::CartridgeImage cartridge;
    setenv("QUORIX_TEST_ROM_DIGEST", std::to_string(cartridge.digest()).c_str(), 1);
    std::string error;
    ASSERT_TRUE(quorix::register_game(config, error)) << error;
    OpenModLibrary(config);

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11);
    const unsigned long x_window = info.info.x11.window;
    std::vector<std::string> home, mods;
    std::thread driver_thread([&] {
        Driver driver(x_window);
        if (driver.ok()) {
            driver.WaitFrames(5, 20000ms);
            home = driver.Texts();
            // To the Mods page and its Installed tab; a few frames once there, so that what is
            // read is the page as it stays.
            for (int attempt = 0; attempt < 20 && !AnyContains(mods, "is not listed"); ++attempt) {
                if (const Control* nav = Find(driver.Controls(), "MODS", true)) driver.Click(*nav);
                if (const Control* tab = Find(driver.Controls(), "Installed", false)) driver.Click(*tab);
                driver.WaitFrames(3);
                mods = driver.Texts();
            }
        }
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const quorix::ui::LauncherResult result = quorix::ui::run_launcher(window, {});
    driver_thread.join();
    quorix::platform::shutdown();
    EXPECT_EQ(result.quit, 1);

    // The damaged profiles file lies beside the new one, as it was.
    fs::path aside;
    for (const auto& item : fs::directory_iterator(config)) {
        if (item.path().filename().string().rfind("mod-profiles.corrupt-", 0) == 0) aside = item.path();
    }
    ASSERT_FALSE(aside.empty());

    EXPECT_TRUE(AnyContains(home, "Your mod profiles file was damaged and has been set aside. Your next launch will use "
                                  "Original Game. Open Mods to review your profile."))
        << Joined(home);
    EXPECT_TRUE(AnyContains(mods, "Your mod profiles file was damaged. It was set aside as " + aside.string() +
                                      ". Quorix-M now uses your profiles as they were before your last change. The next "
                                      "launch will skip mods and use the original save folder."))
        << Joined(mods);
    EXPECT_TRUE(AnyContains(mods, "broken_mod v1.0.0 is not listed: mod.json: \"display_name\" is missing. Add its package "
                                  "again to repair it."))
        << Joined(mods);
    EXPECT_TRUE(AnyContains(mods, "Steady Mod")) << Joined(mods);
    for (const std::vector<std::string>* texts : {&home, &mods}) {
        EXPECT_FALSE(AnyContains(*texts, "did not close normally")) << Joined(*texts);
        EXPECT_FALSE(AnyContains(*texts, "json.exception")) << Joined(*texts);
    }
}
