// The whole game booted in the test's own process on a synthetic data set: the game's real boot
// chain, pacer, scheduler and game thread run on the runtime's console threads with every game
// function real, the check of unwritten reads guards console RAM from the moment the boot image
// is placed, and controller 0 answers through the runtime's own controller interface (the input
// callbacks the front end fills) from a state the test sets while the game runs.
//
// The renderer takes the display lists and draws nothing; audio tasks are finished at once unless
// a case runs them (WholeGameRunHooks). The runtime is process-wide state: boot once per process
// (run_in_own_process).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "mivora/mivora.h"
#include "quorix_test/whole_game.h"

struct OSTask;

namespace quorix_test {

// What controller 0 holds: the console's button word and the stick in -1..1.
struct ControllerInput {
    uint16_t buttons = 0;
    float x = 0.0f, y = 0.0f;
};

// Observers run on the runtime's threads: `on_list` with console RAM for every display list
// the game hands over (the renderer's copy point).
struct WholeGameObservers {
    std::function<void(const uint8_t* rdram)> on_list;
    // The same moment with the list's own address (the graphics task's data pointer, as the
    // game handed it over), for a test that walks the list's commands.
    std::function<void(const uint8_t* rdram, uint32_t list)> on_task_list;
};

// What a case may add to a run (set_run_hooks, before start()); each unset hook does nothing.
struct WholeGameRunHooks {
    // On the game start thread before the game's entry, before the check arms (a case places
    // functions of its own in the function table here).
    std::function<void(uint8_t* rdram)> on_init;
    // At the start of every frame on the game thread (the presentation layer's frame hook),
    // after the check closed the pages a renderer's copy left open.
    std::function<void(uint8_t* rdram, mivora_context* ctx)> on_frame;
    // Whether an audio task runs `run_audio_task` (else it is counted and finished at once);
    // `run_audio_task` gets console RAM and the microcode's start, as a microcode does.
    std::function<bool(const OSTask* task)> runs_audio_task;
    std::function<int(uint8_t* rdram, uint32_t ucode)> run_audio_task;
    // Every buffer the audio thread queues (interleaved stereo, `count` samples), and the
    // output rate the game sets.
    std::function<void(const int16_t* samples, size_t count)> on_samples;
    std::function<void(uint32_t hz)> on_frequency;
    // The check of unwritten reads guards console RAM from the boot on (off: a run that only
    // listens or measures).
    bool check_unwritten_reads = true;
};

class WholeGameBoot {
public:
    using Observers = WholeGameObservers;
    using RunHooks = WholeGameRunHooks;

    explicit WholeGameBoot(const WholeGameImage& image, Observers observers = {});
    ~WholeGameBoot();
    WholeGameBoot(const WholeGameBoot&) = delete;
    WholeGameBoot& operator=(const WholeGameBoot&) = delete;

    // Starts the game and returns at once; the game runs until stop(). The test program registers
    // the game's function map (its generated section table) first.
    void start();
    // The run's hooks (before start()).
    void set_run_hooks(RunHooks hooks);
    // Polls `done` every millisecond (on this thread, with console RAM) until it holds or the time
    // is up; whether it held.
    bool wait_until(const std::function<bool(const uint8_t* rdram)>& done, std::chrono::milliseconds timeout);
    // Ends the run; the unwritten reads it made.
    std::vector<UnwrittenRead> stop();

    // Controller 0 from now on (the runtime reads it when the game starts a controller read).
    void set_controller(const ControllerInput& input);
    // Controller 0 holds `input` for the game's next controller read alone, and nothing from the
    // read after it: a push the game sees in one frame (it reads the port once a frame), however
    // late this thread runs. (A stick held until the test sees its effect repeats a menu step
    // once a third of a second of the console's clock passes first, as it does on a slow machine.)
    void tap_controller(const ControllerInput& input);
    // Whether controller 0 is plugged in when the game detects its controllers (default yes).
    void set_connected(bool connected);

    // The run's configuration folder (made by the constructor, removed by stop()): the stored
    // cartridge and the saves ("saves/quorix.xbqa.us.bin", the EEPROM's bytes) live there, so a
    // save placed before start() is the one the game finds.
    const std::filesystem::path& config_dir() const;

    // Display lists and audio tasks seen so far.
    int lists() const;
    int audio_tasks() const;
    // Console RAM of the run (valid between start() and stop()).
    const uint8_t* rdram() const;

    // For the test program's presentation hook at the start of each frame: closes the pages a
    // renderer's copy left open (and, with the game thread's state, runs `on_frame`).
    static void frame_begin();
    static void frame_begin(uint8_t* rdram, mivora_context* ctx);
};

} // namespace quorix_test
