#include "zentro/tools/file_dialog.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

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

// Finds a top-level window whose title is `title` (GTK's dialog is a child of the root).
Window findWindow(Display* display, Window root, const char* title) {
    Window rootReturn, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (std::strcmp(name, title) == 0) {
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

} // namespace
