// The ROM picker behind "CHOOSE ROM": a GTK 3 file chooser run on the process's one GTK thread,
// which the renderer's file dialogs share (GTK must always be used from the same thread).
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "runtime_ui_private.h"
#include "zentro/tools/gtk_thread.h"

namespace quorix::ui {

std::filesystem::path ChooseRomFile() {
    std::filesystem::path chosen;
    const bool ran = Zentro::runOnGtkThread([&chosen] {
        GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose your Quorix ROM", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                        "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileFilter* roms = gtk_file_filter_new();
        gtk_file_filter_set_name(roms, "N64 ROMs (.z64, .n64, .v64)");
        for (const char* pattern : {"*.z64", "*.n64", "*.v64", "*.Z64", "*.N64", "*.V64"}) gtk_file_filter_add_pattern(roms, pattern);
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), roms);
        GtkFileFilter* all = gtk_file_filter_new();
        gtk_file_filter_set_name(all, "All files");
        gtk_file_filter_add_pattern(all, "*");
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                chosen = name;
                g_free(name);
            }
        }
        gtk_widget_destroy(dialog);
    });
    if (!ran) fprintf(stderr, "[ui] file dialog unavailable (GTK could not start)\n");
    return chosen;
}

} // namespace quorix::ui
