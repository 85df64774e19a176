#include "zentro/tools/file_dialog.h"

#include "zentro/tools/gtk_thread.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <sstream>

namespace Zentro {

std::atomic<bool> FileDialog::isOpen{false};

namespace {

enum class DialogKind { Folder, Open, Save };

// Set by finish, cleared by initialize: between the two no dialog is shown.
std::atomic<bool> finished{false};

std::string show(DialogKind kind, const std::vector<FileFilter>& filters) {
    const GtkFileChooserAction action = kind == DialogKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                        : kind == DialogKind::Open ? GTK_FILE_CHOOSER_ACTION_OPEN
                                                                   : GTK_FILE_CHOOSER_ACTION_SAVE;
    const char* title = kind == DialogKind::Folder ? "Select Folder" : kind == DialogKind::Open ? "Open File" : "Save File";
    const char* accept = kind == DialogKind::Save ? "_Save" : kind == DialogKind::Open ? "_Open" : "_Select";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (kind == DialogKind::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const FileFilter& filter : filters) {
        GtkFileFilter* gtkFilter = gtk_file_filter_new();
        std::string shown = filter.description + " (";
        std::stringstream extensions(filter.extensions);
        std::string extension;
        bool first = true;
        while (std::getline(extensions, extension, ',')) {
            const std::string pattern = "*." + extension;
            gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
            shown += (first ? "" : ", ") + pattern;
            first = false;
        }
        shown += ")";
        gtk_file_filter_set_name(gtkFilter, shown.c_str());
        gtk_file_chooser_add_filter(chooser, gtkFilter);
    }
    std::string result;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The name as the file system has it, byte for byte: it is what opens the file. (Turned
        // into UTF-8 it named no file where file names are not UTF-8, and a name that is no valid
        // UTF-8 could not be turned at all, so choosing it looked like a cancel.)
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            result = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return result;
}

// The program's dialogs: GTK's file chooser on the process's GTK thread.
class GtkDialogLayer : public FileDialogLayer {
public:
    std::string pickFolder() override { return run(DialogKind::Folder, {}); }
    std::string openFile(const std::vector<FileFilter>& filters) override { return run(DialogKind::Open, filters); }
    std::string saveFile(const std::vector<FileFilter>& filters) override { return run(DialogKind::Save, filters); }

private:
    static std::string run(DialogKind kind, const std::vector<FileFilter>& filters) {
        std::string result;
        if (!runOnGtkThread([&] { result = show(kind, filters); }) && !finished.load()) {
            std::fprintf(stderr, "File dialogs are not available: GTK could not open the display.\n");
        }
        return result;
    }
};

GtkDialogLayer gtkLayer;
std::atomic<FileDialogLayer*> layer{&gtkLayer};

// Marks a dialog open for as long as it is shown.
std::string showing(const std::function<std::string(FileDialogLayer&)>& dialog) {
    if (finished.load()) return {};
    FileDialog::isOpen.store(true);
    std::string path = dialog(*layer.load());
    FileDialog::isOpen.store(false);
    return path;
}

} // namespace

void FileDialog::initialize() {
    isOpen.store(false);
    finished.store(false);
    allowGtkThread();
}

void FileDialog::finish() {
    finished.store(true);
    endGtkThread();
    isOpen.store(false);
}

std::filesystem::path FileDialog::getDirectoryPath() {
    return std::filesystem::path(showing([](FileDialogLayer& l) { return l.pickFolder(); }));
}

std::filesystem::path FileDialog::getOpenFilename(const std::vector<FileFilter>& filters) {
    return std::filesystem::path(showing([&](FileDialogLayer& l) { return l.openFile(filters); }));
}

std::filesystem::path FileDialog::getSaveFilename(const std::vector<FileFilter>& filters) {
    return std::filesystem::path(showing([&](FileDialogLayer& l) { return l.saveFile(filters); }));
}

void FileDialog::setLayer(FileDialogLayer* replacement) { layer.store(replacement ? replacement : &gtkLayer); }

} // namespace Zentro
