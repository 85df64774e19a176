// The runtime's front door: the configuration the front end hands over, start-up on the
// front end's worker thread, the request to start the game, and quit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "mivora/rsp.h"
#include "mivora/version.h"
#include "tessaline/callbacks.h"
#include "tessaline/mesgqueue.h"

struct SDL_Window;

namespace mivora {

struct GameEntry;

struct Configuration {
    Version project_version;
    SDL_Window* window = nullptr;
    rsp::callbacks_t rsp_callbacks{};
    tessaline::renderer::callbacks_t renderer_callbacks{};
    tessaline::audio_callbacks_t audio_callbacks{};
    tessaline::input::callbacks_t input_callbacks{};
    tessaline::gfx_callbacks_t gfx_callbacks{};
    tessaline::events::callbacks_t events_callbacks{};
    tessaline::error_handling::callbacks_t error_handling_callbacks{};
    tessaline::threads::callbacks_t threads_callbacks{};
    tessaline::MessageQueueControl message_queue_control{};
};

// The configuration folder: stored ROMs and (through the mod loader) saves and mods live there.
void register_config_path(std::filesystem::path path);
const std::filesystem::path& get_config_path();
// The version given to start (read by the mod loader).
const Version& get_project_version();

// Runs the runtime on the calling (worker) thread: checks the stored ROMs, stores the callback
// sets, prepares the mods and console RAM and starts the "Game Start Thread"; returns after
// tessaline::quit, once every runtime thread has been joined and console RAM released.
void start(const Configuration& configuration);
// What game start loads from the cartridge before the game's code runs: the first MiB of code
// and data, from this ROM offset.
inline constexpr uint32_t kGameImageRomOffset = 0x1000, kGameImageRomSize = 0x100000;
// Places what game start loads from the cartridge before the game's code runs (its first MiB of
// code and data, from ROM offset 0x1000 to the entry's load address) into a console RAM image
// of kConsoleRamSize bytes, starting nothing: for checks of a cartridge's data made before the
// game starts. `rom` is a big-endian image.
void place_game_image(const GameEntry& entry, std::span<const uint8_t> rom, uint8_t* rdram);
// Asks the Game Start Thread to start the game `game_id` (the front end's first screen update).
// A second request before it wakes replaces the id; a running game is not affected.
void start_game(const std::u8string& game_id);

} // namespace mivora

namespace tessaline {

// The Game Start Thread's pre-initialisation: marks it the entry-point thread, starts the
// graphics, RSP task and video-interface threads, the timers, audio and the thread cleaner.
void preinit(uint8_t* rdram, SDL_Window* window);
// Sets the exit flag and wakes every waiter (the idle loop and the Game Start Thread). A game
// that was already asked to start keeps status 1; its threads end through the exit flag.
void quit();

} // namespace tessaline
