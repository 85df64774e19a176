#include "zentro/tools/gtk_thread.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Zentro {

namespace {

class GtkThread {
public:
    bool run(const std::function<void()>& work) {
        std::unique_lock lock(mutex);
        if (!started) {
            started = true;
            std::thread([this] { loop(); }).detach();
        }
        changed.wait(lock, [this] { return initialised; });
        if (!available) return false;
        // One job at a time: a second caller waits for the first dialog to close.
        changed.wait(lock, [this] { return job == nullptr; });
        job = &work;
        jobDone = false;
        changed.notify_all();
        changed.wait(lock, [this, &work] { return jobDone && finished == &work; });
        finished = nullptr;
        job = nullptr;
        changed.notify_all();
        return true;
    }

private:
    void loop() {
        const bool ok = gtk_init_check(nullptr, nullptr);
        std::unique_lock lock(mutex);
        available = ok;
        initialised = true;
        changed.notify_all();
        if (!ok) return;
        for (;;) {
            changed.wait(lock, [this] { return job != nullptr && !jobDone; });
            const std::function<void()>* current = job;
            lock.unlock();
            (*current)();
            while (gtk_events_pending()) gtk_main_iteration();
            lock.lock();
            finished = current;
            jobDone = true;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, initialised = false, available = false, jobDone = false;
    const std::function<void()>* job = nullptr;
    const std::function<void()>* finished = nullptr;
};

GtkThread& gtkThread() {
    static GtkThread* thread = new GtkThread; // the GTK thread outlives static destruction
    return *thread;
}

} // namespace

bool runOnGtkThread(const std::function<void()>& work) { return gtkThread().run(work); }

} // namespace Zentro
