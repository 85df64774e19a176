#include "zentro/tools/gtk_thread.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "signalstack/signal_stack.h"

namespace Zentro {

namespace {

class GtkThread {
public:
    bool run(const std::function<void()>& work) {
        std::unique_lock lock(mutex);
        if (ended) return false;
        if (!thread.joinable()) {
            initialised = false;
            available = false;
            thread = std::thread([this] { loop(); });
        }
        changed.wait(lock, [this] { return initialised; });
        if (!available) return false;
        // One job at a time: a second caller waits for the first dialog to close.
        changed.wait(lock, [this] { return job == nullptr || ended; });
        if (ended) return false;
        job = &work;
        jobDone = false;
        changed.notify_all();
        changed.wait(lock, [this, &work] { return jobDone && finished == &work; });
        finished = nullptr;
        job = nullptr;
        changed.notify_all();
        return true;
    }

    void end() {
        std::unique_lock lock(mutex);
        ended = true;
        changed.notify_all();
        if (!thread.joinable()) return;
        // A dialog still open is cancelled, as if its user had, so the end does not wait on a
        // window nobody may be looking at. The idle source runs on the GTK thread, inside the
        // dialog's own loop.
        if (job != nullptr && !jobDone) g_idle_add(cancelDialogs, nullptr);
        std::thread running = std::move(thread);
        lock.unlock();
        running.join();
    }

    void allow() {
        std::lock_guard lock(mutex);
        ended = false;
    }

private:
    static gboolean cancelDialogs(gpointer) {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
            }
        }
        g_list_free(windows);
        return G_SOURCE_REMOVE;
    }

    void loop() {
        quorix::signal_stack::prepare_this_thread();
        pthread_setname_np(pthread_self(), kGtkThreadName);
        const bool ok = gtk_init_check(nullptr, nullptr);
        std::unique_lock lock(mutex);
        available = ok;
        initialised = true;
        changed.notify_all();
        if (!ok) return;
        for (;;) {
            // A job handed over before the end still runs: its caller is waiting for it.
            changed.wait(lock, [this] { return (job != nullptr && !jobDone) || ended; });
            if (job == nullptr || jobDone) break;
            const std::function<void()>* current = job;
            lock.unlock();
            (*current)();
            while (gtk_events_pending()) gtk_main_iteration();
            lock.lock();
            finished = current;
            jobDone = true;
            changed.notify_all();
        }
        lock.unlock();
        while (gtk_events_pending()) gtk_main_iteration();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread; // joinable from its start until end() joins it
    bool ended = false, initialised = false, available = false, jobDone = false;
    const std::function<void()>* job = nullptr;
    const std::function<void()>* finished = nullptr;
};

GtkThread& gtkThread() {
    static GtkThread* thread = new GtkThread; // the GTK thread outlives static destruction
    return *thread;
}

} // namespace

bool runOnGtkThread(const std::function<void()>& work) { return gtkThread().run(work); }

void endGtkThread() { gtkThread().end(); }

void allowGtkThread() { gtkThread().allow(); }

} // namespace Zentro
