// The ROM picker behind "CHOOSE ROM": a GTK 3 file chooser run on one GTK thread that lives for
// the rest of the process (GTK must always be used from the same thread).
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "runtime_ui_private.h"

namespace quorix::ui {
namespace {

class GtkThread {
public:
    // Runs `work` on the GTK thread and waits for it; false when GTK cannot start.
    bool Run(const std::function<void()>& work) {
        std::unique_lock lock(mutex_);
        if (!started_) {
            started_ = true;
            std::thread([this] { Loop(); }).detach();
        }
        ready_cv_.wait(lock, [this] { return initialised_; });
        if (!available_) return false;
        job_ = &work;
        job_done_ = false;
        job_cv_.notify_all();
        done_cv_.wait(lock, [this] { return job_done_; });
        return true;
    }

private:
    void Loop() {
        const bool ok = gtk_init_check(nullptr, nullptr);
        std::unique_lock lock(mutex_);
        available_ = ok;
        initialised_ = true;
        ready_cv_.notify_all();
        if (!ok) return;
        for (;;) {
            job_cv_.wait(lock, [this] { return job_ != nullptr; });
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();
            while (gtk_events_pending()) gtk_main_iteration();
            lock.lock();
            job_ = nullptr;
            job_done_ = true;
            done_cv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_cv_, job_cv_, done_cv_;
    bool started_ = false, initialised_ = false, available_ = false, job_done_ = false;
    const std::function<void()>* job_ = nullptr;
};

GtkThread& Gtk() {
    static GtkThread* thread = new GtkThread; // the GTK thread outlives static destruction
    return *thread;
}

} // namespace

std::filesystem::path ChooseRomFile() {
    std::filesystem::path chosen;
    const bool ran = Gtk().Run([&chosen] {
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
