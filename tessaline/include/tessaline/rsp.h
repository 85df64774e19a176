// The console's signal-processor tasks and the runtime's three event threads. Graphics tasks go
// to the renderer context on the graphics thread ("Gfx Thread"); every other task runs on the
// RSP task thread ("SP Task Thread") through the RSP callback set's run_task. The video-
// interface thread ("VI Thread", events.h) is started here too, once the renderer is valid.
#pragma once

#include <cstdint>

struct SDL_Window;

// The console task record, read in place in console RAM (sixteen native 32-bit words).
struct OSTask {
    uint32_t type;             // +0x00 1 graphics, 2 audio; any other value runs like audio
    uint32_t flags;            // +0x04
    uint32_t boot_ucode;       // +0x08
    uint32_t boot_ucode_size;  // +0x0C
    uint32_t ucode;            // +0x10 microcode text
    uint32_t ucode_size;       // +0x14
    uint32_t ucode_data;       // +0x18
    uint32_t ucode_data_size;  // +0x1C
    uint32_t dram_stack;       // +0x20
    uint32_t dram_stack_size;  // +0x24
    uint32_t output_buffer;    // +0x28
    uint32_t output_buffer_size; // +0x2C
    uint32_t data_ptr;         // +0x30 display list (graphics) or command list (audio)
    uint32_t data_size;        // +0x34 in bytes
    uint32_t yield_data_ptr;   // +0x38
    uint32_t yield_data_size;  // +0x3C
};
static_assert(sizeof(OSTask) == 0x40);

inline constexpr uint32_t M_GFXTASK = 1;
inline constexpr uint32_t M_AUDTASK = 2;

namespace tessaline {

// Bytes of console RAM copied for every graphics task (the console's own 8 MiB).
inline constexpr uint32_t kGraphicsRamCopySize = 0x800000;

// Hands a started task over and returns at once (osSpTaskStartGo). A graphics task takes a copy
// of the task record and of console RAM now, on the calling console thread; any other task is
// queued by address and its record is read when it runs. Completion is signalled only by the
// RSP-done (and, for graphics, display-processor-done) event messages.
void submit_rsp_task(uint8_t* rdram, int32_t task);

// Starts the graphics and RSP task threads, waits until both are ready, checks the renderer
// (a failure shows the reason and throws std::runtime_error "Failed to initialize the
// renderer"), then starts the video-interface thread. Called by preinit on the Game Start
// Thread, after the callback sets are stored.
void init_events(uint8_t* rdram, SDL_Window* window);
// Shutdown, after the exit flag is set and signal_graphics_shutdown_ready(): joins the graphics
// thread, then the video-interface thread, then ends and joins the RSP task thread.
void join_event_threads();
// Lets the graphics thread shut the renderer down; the runtime's worker calls it once after
// the exit flag is set (the graphics thread waits for it before it calls shutdown()).
void signal_graphics_shutdown_ready();

// Queues an UpdateConfigAction: the graphics thread re-reads the graphics configuration and
// hands old and new to the renderer context.
void trigger_config_action();

namespace rsp {
// Calls the RSP callback set's init when one is set (on the graphics thread, once).
void init();
// Runs a non-graphics task through the RSP callback set; true when it ran.
bool run_task(uint8_t* rdram, const OSTask* task);
} // namespace rsp

} // namespace tessaline
