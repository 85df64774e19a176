// Test support for the event threads: a renderer context that records what the graphics thread
// asks of it, recording callback sets, console message queues read back from console RAM, and
// a fixture that starts the event threads for real and shuts them down at the end.
//
// The runtime is process-wide; each test case runs in its own process (one CTest entry each).
#pragma once

#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorix_test/console_ram.h"
#include "tessaline/callbacks.h"
#include "tessaline/events.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/renderer_context.h"
#include "tessaline/rsp.h"
#include "tessaline/runtime_state.h"

namespace event_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::string thread_name() {
    char name[32] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

// Polls cond every millisecond until it holds or the time-out passes.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

// What the recording renderer saw, shared with the test thread.
struct RendererLog {
    struct DisplayList {
        OSTask task;
        std::string thread;
        uint32_t probe_word; // console word at probe_address in the RAM copy
    };
    struct ConfigUpdate {
        tessaline::renderer::GraphicsConfig old_config;
        tessaline::renderer::GraphicsConfig new_config;
    };

    std::mutex mutex;
    std::vector<DisplayList> display_lists;
    std::vector<tessaline::ViRegisters> screens;
    std::vector<ConfigUpdate> config_updates;
    std::vector<std::string> calls; // in order: "send_dl", "update_screen", "update_config", ...
    std::string create_thread;
    std::string screen_thread;
    bool create_developer_mode = false;
    int instant_present_calls = 0;
    int shutdown_calls = 0;
    int destroyed = 0;
    uint32_t probe_address = 0x80000000;

    // Settings of the next context.
    bool valid = true;
    int32_t setup_result = 0;
    tessaline::renderer::GraphicsApi chosen_api = tessaline::renderer::GraphicsApi::Vulkan;
    bool accept_config = true;
    // Run inside send_dl / update_screen on the graphics thread (to block it, or to look at
    // the external messages at that moment).
    std::function<void(const OSTask&, uint8_t*)> on_send_dl;
    std::function<void()> on_update_screen;

    void record(const std::string& call) { calls.push_back(call); }
    size_t count(const std::string& call) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const auto& c : calls) {
            n += c == call;
        }
        return n;
    }
};

inline RendererLog& renderer_log() {
    static RendererLog log;
    return log;
}

class RecordingRenderer final : public tessaline::renderer::RendererContext {
public:
    RecordingRenderer() {
        auto& log = renderer_log();
        setup_result = log.setup_result;
        chosen_api = log.chosen_api;
    }
    ~RecordingRenderer() override {
        std::lock_guard lock(renderer_log().mutex);
        renderer_log().destroyed++;
    }
    bool valid() override { return renderer_log().valid; }
    bool update_config(const tessaline::renderer::GraphicsConfig& old_config,
                       const tessaline::renderer::GraphicsConfig& new_config) override {
        auto& log = renderer_log();
        std::lock_guard lock(log.mutex);
        log.config_updates.push_back({old_config, new_config});
        log.record("update_config");
        return log.accept_config;
    }
    void enable_instant_present() override {
        auto& log = renderer_log();
        std::lock_guard lock(log.mutex);
        log.instant_present_calls++;
        log.record("enable_instant_present");
    }
    void send_dl(const OSTask* task, uint8_t* ram) override {
        auto& log = renderer_log();
        std::function<void(const OSTask&, uint8_t*)> hook;
        {
            std::lock_guard lock(log.mutex);
            uint32_t probe;
            std::memcpy(&probe, ram + (log.probe_address - 0x80000000u), 4);
            log.display_lists.push_back({*task, thread_name(), probe});
            log.record("send_dl");
            hook = log.on_send_dl;
        }
        if (hook) {
            hook(*task, ram);
        }
    }
    void update_screen() override {
        auto& log = renderer_log();
        std::function<void()> hook;
        {
            std::lock_guard lock(log.mutex);
            log.screens.push_back(*tessaline::renderer::get_vi_regs());
            log.screen_thread = thread_name();
            log.record("update_screen");
            hook = log.on_update_screen;
        }
        if (hook) {
            hook();
        }
    }
    void shutdown() override {
        std::lock_guard lock(renderer_log().mutex);
        renderer_log().shutdown_calls++;
        renderer_log().record("shutdown");
    }
    uint32_t get_display_framerate() override { return 144; }
    float get_resolution_scale() override { return 1.5f; }
};

inline std::unique_ptr<tessaline::renderer::RendererContext> create_recording_renderer(uint8_t*, SDL_Window*,
                                                                                      bool developer_mode) {
    {
        std::lock_guard lock(renderer_log().mutex);
        renderer_log().create_thread = thread_name();
        renderer_log().create_developer_mode = developer_mode;
    }
    return std::make_unique<RecordingRenderer>();
}

// What the recording RSP and events callbacks saw.
struct CallbackLog {
    std::mutex mutex;
    std::vector<std::string> rsp_calls;       // "init" / "run_task <type>" with thread names
    std::vector<uint32_t> task_types;
    std::atomic<int> rsp_init_calls{0};
    std::atomic<int> gfx_init_calls{0};
    std::atomic<bool> run_task_result{true};
    // The retraces the VI thread has finished, and per retrace what the game would see.
    std::atomic<uint64_t> retraces{0};
    std::vector<int32_t> current_framebuffers;
    std::vector<Clock::time_point> retrace_times;
    std::vector<uint64_t> retrace_counts;
    std::string vi_thread;
    std::function<void(const OSTask&)> on_run_task;
};

inline CallbackLog& callback_log() {
    static CallbackLog log;
    return log;
}

inline void record_rsp_init() {
    callback_log().rsp_init_calls++;
    std::lock_guard lock(callback_log().mutex);
    callback_log().rsp_calls.push_back("init on " + thread_name());
}

inline bool record_run_task(uint8_t*, const OSTask* task) {
    auto& log = callback_log();
    std::function<void(const OSTask&)> hook;
    {
        std::lock_guard lock(log.mutex);
        log.rsp_calls.push_back("run_task on " + thread_name());
        log.task_types.push_back(task->type);
        hook = log.on_run_task;
    }
    if (hook) {
        hook(*task);
    }
    return log.run_task_result.load();
}

inline void record_retrace() {
    auto& log = callback_log();
    {
        std::lock_guard lock(log.mutex);
        log.current_framebuffers.push_back(osViGetCurrentFramebuffer());
        log.retrace_times.push_back(Clock::now());
        log.retrace_counts.push_back(tessaline::get_total_vis());
        log.vi_thread = thread_name();
    }
    log.retraces++;
}

inline void record_gfx_init() {
    callback_log().gfx_init_calls++;
    std::lock_guard lock(callback_log().mutex);
    callback_log().rsp_calls.push_back("gfx_init on " + thread_name());
}

// A console message queue in console RAM, filled by delivering the external messages on the
// test thread (no console thread waits on it, so delivery only writes console RAM).
class ConsoleQueue {
public:
    ConsoleQueue(uint8_t* rdram, int32_t address, int32_t capacity) : rdram_(rdram), address_(address) {
        osCreateMesgQueue(rdram, address, address + 0x20, capacity);
    }
    int32_t address() const { return address_; }

    // Delivers every external message queued so far and takes what reached this queue.
    std::vector<OSMesg> take() {
        tessaline::dequeue_external_messages(rdram_);
        std::vector<OSMesg> out;
        const int32_t slot = address_ + 0x18; // scratch word inside the record's padding
        while (tessaline::do_recv(rdram_, address_, slot, false)) {
            out.push_back(mivora::read_u32(rdram_, static_cast<uint32_t>(slot)));
        }
        return out;
    }

private:
    uint8_t* rdram_;
    int32_t address_;
};

// Starts the event threads with the recording renderer and callback sets; stops them at the end.
class EventThreadsTest : public ::testing::Test {
protected:
    void start_event_threads() {
        tessaline::renderer::set_callbacks({create_recording_renderer, nullptr});
        tessaline::rsp::set_callbacks({record_rsp_init, record_run_task});
        tessaline::events::set_callbacks({record_retrace, record_gfx_init});
        tessaline::set_message_queue_control({});
        tessaline::init_events(ram.rdram(), nullptr);
        started_ = true;
    }

    void start_game() { tessaline::game_status().store(tessaline::kGameStartRequested); }

    // Waits until the VI thread has finished n more retraces.
    bool wait_retraces(uint64_t n, std::chrono::milliseconds timeout = 5000ms) {
        const uint64_t target = callback_log().retraces.load() + n;
        return eventually([&] { return callback_log().retraces.load() >= target; }, timeout);
    }

    void stop_event_threads() {
        if (!started_) {
            return;
        }
        started_ = false;
        tessaline::set_exited();
        tessaline::signal_graphics_shutdown_ready();
        tessaline::join_event_threads();
    }

    void TearDown() override { stop_event_threads(); }

    // Declared first so that it outlives the threads that read console RAM.
    quorix_test::ConsoleRam ram;

private:
    bool started_ = false;
};

// Writes a task record into console RAM (native words) and returns its address.
inline int32_t write_task(uint8_t* rdram, uint32_t address, uint32_t type, uint32_t data_ptr, uint32_t data_size = 0x100) {
    OSTask task{};
    task.type = type;
    task.ucode = 0x80001560;
    task.ucode_data = 0x80002000;
    task.data_ptr = data_ptr;
    task.data_size = data_size;
    std::memcpy(rdram + (address - 0x80000000u), &task, sizeof(task));
    return static_cast<int32_t>(address);
}

} // namespace event_test
