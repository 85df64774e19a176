#include "zentro/tools/file_dialog.h"

#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

// X11 after GTK: its macros (None, Status) would clash with GLib's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "quorix_test/scratch_folders.h"
#include "zentro/tools/gtk_thread.h"

namespace {

using Zentro::FileDialog;
using Zentro::FileFilter;

// The dialog layer's test double: answers with scripted paths and records what it was asked.
class ScriptedLayer : public Zentro::FileDialogLayer {
public:
    std::vector<std::string> answers;
    std::vector<std::vector<FileFilter>> filtersSeen;
    std::vector<bool> openWhileShown;
    int folders = 0;

    std::string pickFolder() override {
        ++folders;
        return next({});
    }
    std::string openFile(const std::vector<FileFilter>& filters) override { return next(filters); }
    std::string saveFile(const std::vector<FileFilter>& filters) override { return next(filters); }

private:
    std::string next(const std::vector<FileFilter>& filters) {
        filtersSeen.push_back(filters);
        openWhileShown.push_back(FileDialog::isOpen.load());
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

struct LayerScope {
    explicit LayerScope(Zentro::FileDialogLayer* layer) { FileDialog::setLayer(layer); }
    ~LayerScope() { FileDialog::setLayer(nullptr); }
};

TEST(FileDialog, ScriptedAnswersReachTheCallersAsUtf8Paths) {
    FileDialog::initialize();
    ScriptedLayer layer;
    LayerScope scope(&layer);
    const std::string nonAscii = "/tmp/pr\xC3\xA9r\xC3\xA9glages/\xE5\x85\x89.json";
    layer.answers = {"/tmp/a/library.json", "", nonAscii, "/tmp/packs", ""};
    const std::vector<FileFilter> filters = {{"JSON", "json"}, {"Textures", "png,dds"}};
    EXPECT_EQ(FileDialog::getOpenFilename(filters), std::filesystem::path("/tmp/a/library.json"));
    EXPECT_TRUE(FileDialog::getSaveFilename(filters).empty()); // cancelled
    const std::filesystem::path back = FileDialog::getSaveFilename({{"BIN File", "bin"}});
    const std::u8string u8 = back.u8string();
    EXPECT_EQ(std::string(u8.begin(), u8.end()), nonAscii);
    EXPECT_EQ(FileDialog::getDirectoryPath(), std::filesystem::path("/tmp/packs"));
    EXPECT_TRUE(FileDialog::getDirectoryPath().empty());
    EXPECT_EQ(layer.folders, 2);
    // Filters in the order given; the dialog marked open while shown and closed after.
    ASSERT_EQ(layer.filtersSeen.size(), 5u);
    ASSERT_EQ(layer.filtersSeen[0].size(), 2u);
    EXPECT_EQ(layer.filtersSeen[0][0].description, "JSON");
    EXPECT_EQ(layer.filtersSeen[0][1].extensions, "png,dds");
    EXPECT_EQ(layer.filtersSeen[2][0].description, "BIN File");
    for (const bool open : layer.openWhileShown) EXPECT_TRUE(open);
    EXPECT_FALSE(FileDialog::isOpen.load());
}

TEST(FileDialog, InitializeAndFinishClearTheOpenFlag) {
    FileDialog::isOpen.store(true);
    FileDialog::initialize();
    EXPECT_FALSE(FileDialog::isOpen.load());
    FileDialog::isOpen.store(true);
    FileDialog::finish();
    EXPECT_FALSE(FileDialog::isOpen.load());
}

// The process that made a window (its _NET_WM_PID, which GTK sets), or 0.
long windowProcess(Display* display, Window window) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == 0) return 0;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
            Success &&
        data != nullptr && items == 1 && format == 32) {
        pid = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) XFree(data);
    return pid;
}

// Finds a shown top-level window of this process whose title is `title` (GTK's dialog is a
// child of the root). Other test programs on the same X server may show dialogs of that title.
Window findWindow(Display* display, Window root, const char* title) {
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::strcmp(name, title) == 0 && windowProcess(display, children[i]) == getpid()) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
                    found = children[i];
                }
            }
            XFree(name);
        }
        if (found == 0) found = findWindow(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

TEST(FileDialog, RealDialogCancelledWithEscapeGivesAnEmptyPath) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the virtual X server";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    FileDialog::initialize();
    auto answer = std::async(std::launch::async, [] { return FileDialog::getOpenFilename({{"JSON", "json"}}); });
    // Wait for the dialog to be shown (no time limit on the outcome, only on giving up).
    Window dialog = 0;
    for (int i = 0; i < 600 && dialog == 0; ++i) {
        dialog = findWindow(display, DefaultRootWindow(display), "Open File");
        if (dialog == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(dialog, 0u) << "the dialog never appeared";
    EXPECT_TRUE(FileDialog::isOpen.load());
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    // Focus the dialog and press Escape until it closes (the first press may arrive before GTK
    // takes the focus).
    while (answer.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        XFlush(display);
    }
    EXPECT_TRUE(answer.get().empty());
    EXPECT_FALSE(FileDialog::isOpen.load());
    FileDialog::finish();
    XCloseDisplay(display);
}

// Ends the dialogs when the answer of one is still due as a check fails: the answer's end would
// wait for a dialog nobody closes.
struct DialogCloser {
    std::future<std::filesystem::path>& answer;
    ~DialogCloser() {
        if (answer.valid() && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) FileDialog::finish();
    }
};

// Whether the process has a thread carrying the GTK thread's name.
bool gtkThreadRunning() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == Zentro::kGtkThreadName) return true;
    }
    return false;
}

// Waits (up to a minute) for a viewable top-level window titled `title`.
Window waitForWindow(Display* display, const char* title) {
    for (int i = 0; i < 600; ++i) {
        if (const Window found = findWindow(display, DefaultRootWindow(display), title)) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// Runs `work` on the GTK thread, inside the loop of the dialog it shows, with the open file
// chooser (null when none is shown), and waits for it; false when the loop did not run it within
// a minute (no dialog open).
bool inDialogLoop(const std::function<void(GtkFileChooser*)>& work) {
    struct Call {
        std::function<void(GtkFileChooser*)> work;
        std::promise<void> done;
    };
    auto call = std::make_shared<Call>();
    call->work = work;
    std::future<void> done = call->done.get_future();
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            Call& c = **static_cast<std::shared_ptr<Call>*>(data);
            GtkFileChooser* chooser = nullptr;
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w != nullptr; w = w->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    chooser = GTK_FILE_CHOOSER(w->data);
                }
            }
            g_list_free(windows);
            c.work(chooser);
            c.done.set_value();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Call>(call), [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

// The names of the chooser's file-type entries, and which of `names` each lets through.
std::vector<std::string> filterNames(GtkFileChooser* chooser, const std::vector<std::string>& names,
                                     std::vector<std::vector<std::string>>& passed) {
    std::vector<std::string> shown;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f != nullptr; f = f->next) {
        GtkFileFilter* filter = GTK_FILE_FILTER(f->data);
        shown.emplace_back(gtk_file_filter_get_name(filter));
        passed.emplace_back();
        for (const std::string& name : names) {
            GtkFileFilterInfo info{};
            info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
            info.display_name = name.c_str();
            if (gtk_file_filter_filter(filter, &info)) passed.back().push_back(name);
        }
    }
    g_slist_free(filters);
    return shown;
}

// Presses and releases a key with the given modifier held (0: none) on the focused window.
void pressKey(Display* display, KeySym key, KeySym modifier = 0) {
    if (modifier != 0) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
    if (modifier != 0) XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), False, CurrentTime);
    XFlush(display);
}

// A real open dialog under the virtual X server, given two file types, over a folder of the test's
// own: its entries are named after the types with their patterns and let through only their
// extensions, and the file chosen in it comes back as the path that names it on disk, byte for
// byte: a file typed into the location field inside a folder with a non-ASCII UTF-8 name, and a
// file whose name is no valid UTF-8 (Latin-1 bytes), chosen through GTK's own selection call.
TEST(FileDialog, ARealDialogBuildsItsFiltersAndGivesBackTheChosenFilesPath) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the virtual X server";
    const std::filesystem::path root = quorix_test::ScratchFolder("quorix-dialog-");
    struct Case {
        const char* name;
        std::string folder; // below root
        std::string file;
        bool typed; // typed into the location field; else selected through GTK
    };
    const Case cases[] = {
        {"typed, in a folder with a UTF-8 name", "pr\xC3\xA9r\xC3\xA9glages \xE5\x85\x89", "library.json", true},
        {"selected, a name that is not UTF-8", "plain", "pr\xE9r\xE9glages.json", false},
    };
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    FileDialog::initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = root / c.folder;
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / c.file;
        std::ofstream(file) << "{}";
        std::ofstream(folder / "notes.txt") << "x";
        ASSERT_TRUE(std::filesystem::exists(file));

        auto answer = std::async(std::launch::async, [] {
            return FileDialog::getOpenFilename({{"JSON", "json"}, {"Textures", "png,dds"}});
        });
        const DialogCloser closer{answer};
        const Window dialog = waitForWindow(display, "Open File");
        ASSERT_NE(dialog, 0u) << "the dialog never appeared";

        std::vector<std::string> shown;
        std::vector<std::vector<std::string>> passed;
        bool inFolder = false;
        ASSERT_TRUE(inDialogLoop([&](GtkFileChooser* chooser) {
            if (chooser == nullptr) return;
            shown = filterNames(chooser, {"a.json", "b.png", "c.dds", "d.txt"}, passed);
            inFolder = gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        }));
        EXPECT_EQ(shown, (std::vector<std::string>{"JSON (*.json)", "Textures (*.png, *.dds)"}));
        EXPECT_EQ(passed, (std::vector<std::vector<std::string>>{{"a.json"}, {"b.png", "c.dds"}}));
        ASSERT_TRUE(inFolder);

        if (c.typed) {
            // Ctrl+L opens the location field; the name typed there and Return choose the file.
            // Other programs on the same X server may take the keyboard for a moment: each step
            // is checked and the whole typing done again when it went astray.
            const auto focusedText = [&](std::string& text) {
                bool entry = false;
                EXPECT_TRUE(inDialogLoop([&](GtkFileChooser* chooser) {
                    GtkWidget* focus = chooser != nullptr ? gtk_window_get_focus(GTK_WINDOW(chooser)) : nullptr;
                    entry = focus != nullptr && GTK_IS_ENTRY(focus);
                    if (entry) text = gtk_entry_get_text(GTK_ENTRY(focus));
                }));
                return entry;
            };
            std::string text;
            for (int attempt = 0; attempt < 20 && text != c.file; ++attempt) {
                XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
                pressKey(display, XK_l, XK_Control_L);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (!focusedText(text)) continue;
                pressKey(display, XK_a, XK_Control_L);
                for (const char ch : c.file) pressKey(display, ch == '.' ? XK_period : KeySym(ch));
                for (int wait = 0; wait < 20 && text != c.file; ++wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    focusedText(text);
                }
            }
            ASSERT_EQ(text, c.file) << "the name never reached the location field";
            // Return, again while the dialog stays (a first one may only take the field's
            // completion).
            for (int attempt = 0; attempt < 50; ++attempt) {
                XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
                pressKey(display, XK_Return);
                if (answer.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready) break;
            }
        } else {
            // Selected once the folder is listed, then the dialog's own Open response.
            bool selected = false;
            for (int attempt = 0; attempt < 200 && !selected; ++attempt) {
                ASSERT_TRUE(inDialogLoop([&](GtkFileChooser* chooser) {
                    if (chooser == nullptr) return;
                    gtk_file_chooser_select_filename(chooser, file.c_str());
                    char* name = gtk_file_chooser_get_filename(chooser);
                    selected = name != nullptr && file == name;
                    g_free(name);
                    if (selected) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                }));
                if (!selected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ASSERT_TRUE(selected) << "GTK never selected the file";
        }
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the dialog did not close";
        const std::filesystem::path chosen = answer.get();
        EXPECT_EQ(chosen.native(), file.native());
        EXPECT_TRUE(std::filesystem::exists(chosen));
        EXPECT_FALSE(FileDialog::isOpen.load());
    }
    FileDialog::finish();
    XCloseDisplay(display);
    std::filesystem::remove_all(root);
}

// The end of the dialogs: finish, called while a real dialog is open, cancels it (its caller gets
// an empty path) and ends the GTK thread. After it every dialog is empty at once: the layer in
// place is not asked, and the GTK one starts no thread and says nothing. Started again (a
// renderer made anew in the same process), the dialogs work on a new GTK thread.
TEST(FileDialog, FinishEndsTheGtkThreadAndLaterDialogsAreEmptyAtOnce) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the virtual X server";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto openThenFinish = [&] {
        auto answer = std::async(std::launch::async, [] { return FileDialog::getOpenFilename({{"JSON", "json"}}); });
        const DialogCloser closer{answer};
        ASSERT_NE(waitForWindow(display, "Open File"), 0u) << "the dialog never appeared";
        EXPECT_TRUE(gtkThreadRunning());
        EXPECT_TRUE(FileDialog::isOpen.load());
        FileDialog::finish();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "finish left the dialog open";
        EXPECT_TRUE(answer.get().empty());
        EXPECT_FALSE(gtkThreadRunning());
        EXPECT_FALSE(FileDialog::isOpen.load());
    };
    FileDialog::initialize();
    openThenFinish();

    {
        ScriptedLayer layer;
        LayerScope scope(&layer);
        EXPECT_TRUE(FileDialog::getOpenFilename({{"JSON", "json"}}).empty());
        EXPECT_TRUE(FileDialog::getSaveFilename({}).empty());
        EXPECT_TRUE(FileDialog::getDirectoryPath().empty());
        EXPECT_TRUE(layer.filtersSeen.empty());
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(FileDialog::getSaveFilename({{"JSON", "json"}}).empty());
    EXPECT_TRUE(FileDialog::getDirectoryPath().empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(gtkThreadRunning());
    EXPECT_FALSE(Zentro::runOnGtkThread([] {}));
    EXPECT_FALSE(gtkThreadRunning());

    FileDialog::initialize();
    openThenFinish();
    XCloseDisplay(display);
}

} // namespace
