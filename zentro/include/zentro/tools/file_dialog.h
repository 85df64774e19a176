// The renderer's native file dialogs: pick a folder, a file to open or a file name to save. Each
// blocks the calling thread (the graphics thread, drawing the developer tools) until the dialog
// closes and returns an empty path when the user cancels or the dialog fails. The dialogs run on
// the process's GTK thread (tools/gtk_thread.h). `initialize` (the application's constructor)
// and `finish` (`Application::end`) bracket their use. While a dialog is open `isOpen` is set and the
// application forwards no SDL events to the overlay inspector: the dialog has the input, and keys
// typed into it must not reach the inspector's fields as well.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace Zentro {

struct FileFilter {
    std::string description; // the name the dialog shows, such as "JSON"
    std::string extensions;  // comma-separated, without dots, such as "json" or "png,dds"
};

// The layer that shows the dialogs. The GTK one is the program's; tests put a scripted one in
// its place. Each call returns the chosen path as the file system names it (UTF-8 text where
// file names are UTF-8), or empty.
class FileDialogLayer {
public:
    virtual ~FileDialogLayer() = default;
    virtual std::string pickFolder() = 0;
    virtual std::string openFile(const std::vector<FileFilter>& filters) = 0;
    virtual std::string saveFile(const std::vector<FileFilter>& filters) = 0;
};

struct FileDialog {
    // Set by the thread that shows a dialog while it is open; read by the thread that pumps SDL
    // events.
    static std::atomic<bool> isOpen;

    // Both start and leave the renderer with no dialog marked open: a flag left set by a
    // renderer that ended mid-dialog would otherwise keep the next one's inspector deaf.
    // GTK starts with the first dialog; a display GTK cannot open leaves every dialog empty.
    // `finish` ends the GTK thread (after a dialog still open closes); from then until the next
    // `initialize` every dialog returns an empty path at once, showing nothing and starting no
    // thread. `initialize` after `finish` (a renderer started again) lets dialogs start it anew.
    static void initialize();
    static void finish();

    static std::filesystem::path getDirectoryPath();
    static std::filesystem::path getOpenFilename(const std::vector<FileFilter>& filters);
    static std::filesystem::path getSaveFilename(const std::vector<FileFilter>& filters);

    // Replaces the dialog layer (tests); null puts the GTK layer back. Not while a dialog is open.
    static void setLayer(FileDialogLayer* layer);
};

} // namespace Zentro
