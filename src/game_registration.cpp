// Registers the game with the runtime, maps the runtime's ROM check to the user's messages and
// starts the game once on the renderer's first screen update.
#include "quorix/game_registration.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix/boot_trace.h"
#include "quorix/generated.h"
#include "quorix/mods_bridge.h"
#include "quorix_game/data_reached_functions.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/game_function.h"
#include "tessaline/error_handling.h"

namespace quorix {
namespace {

constexpr uint32_t kGameInit = game::function_address::mivora_entrypoint;
constexpr uint32_t kRomLoad = game::kGameImageStart;
constexpr uint32_t kBootstrapSp = 0x803FFFF0u;
// The game's BSS up to where its entry clears the rest.
constexpr uint32_t kBssStart = game::kGameImageEnd;
constexpr uint32_t kBssEnd = game::boot::kEntryBssStart;

std::atomic<bool> g_rom_ready{false};
std::atomic<bool> g_started{false};

// A cartridge file cut short would start the game on zeros where its code's data should be: the
// reason names what could not be read, not what the zeros look like. "" when the file holds the
// whole image game start loads.
std::string cut_short_problem(size_t rom_size) {
    const size_t image_end = size_t{mivora::kGameImageRomOffset} + mivora::kGameImageRomSize;
    if (rom_size >= image_end) return "";
    char text[320];
    snprintf(text, sizeof text,
             "This ROM file is cut short: it holds 0x%zX bytes, but the game's code and data fill the first 0x%zX bytes, "
             "so the 0x%zX bytes from offset 0x%zX could not be read. Choose the complete ROM file.",
             rom_size, image_end, image_end - rom_size, rom_size);
    return text;
}

uint64_t SignExtend(uint32_t address) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(address))); }

} // namespace

void register_generated_sections() {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
}

bool register_game(const std::filesystem::path& config_folder, std::string& error) {
    mivora::register_config_path(config_folder);
    register_generated_sections();
    const uint32_t entry = static_cast<uint32_t>(get_entrypoint_address());
    if (get_entrypoint_address() != SignExtend(kGameInit)) {
        char buffer[320];
        snprintf(buffer, sizeof buffer,
                 "Generated Quorix callable entrypoint is 0x%08X; expected game_init 0x%08X. Regenerate stage 7 with FIXED34.",
                 entry, kGameInit);
        error = buffer;
        return false;
    }
    mivora::GameEntry game;
    game.rom_hash = expected_rom_digest();
    game.internal_name = "QUORIXVANTAGEONHULL";
    game.game_id = kGameId;
    game.mod_game_id = "quorix";
    game.save_type = mivora::SaveType::Eep4k;
    game.reserved_flag = true;
    game.rom_decompressor = nullptr;
    game.has_compressed_code = false;
    game.entrypoint_address = SignExtend(kRomLoad);
    game.entrypoint = RunQuorixEntrypoint;
    game.thread_start_hook = nullptr;
    game.on_init_hook = InitialiseEntrypointContext;
    mivora::register_game(game);
    fprintf(stderr, "[boot] registered Quorix: ROM DMA/load=0x%08X, callable game_init=0x%08X, bootstrap sp=0x%08X\n",
            kRomLoad, kGameInit, kBootstrapSp);
    error.clear();
    return true;
}

bool select_rom(const std::filesystem::path& rom, std::string& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(rom, ec)) {
        error = "This is a folder. Choose the ROM file itself (.z64, .n64 or .v64).";
        fprintf(stderr, "[boot] ROM rejected: %s: %s\n", rom.c_str(), error.c_str());
        return false;
    }
    // An empty file says so, rather than that the file could not be opened.
    if (std::filesystem::is_regular_file(rom, ec) && std::filesystem::file_size(rom, ec) == 0 && !ec) {
        error = "This file is empty.";
        fprintf(stderr, "[boot] ROM rejected: %s: %s\n", rom.c_str(), error.c_str());
        return false;
    }
    std::u8string id = kGameId;
    mivora::CheckedRom checked;
    const int result = mivora::select_rom(rom, id, &checked);
    switch (result) {
    case 0:
        // The one read of the file serves every later check and the game's load.
        mivora::keep_checked_rom(std::move(checked));
        error.clear();
        fprintf(stderr, "[boot] ROM accepted: %s\n", rom.c_str());
        if (expected_rom_digest() == 0) {
            fprintf(stderr, "[boot] warning: this build has no ROM digest (QUORIX_ROM_DIGEST); the ROM was accepted by its header name and its digest was not checked\n");
        }
        g_rom_ready.store(true);
        return true;
    case 1: error = "Could not open this file. Check that it is still available and try again."; break;
    case 2: error = "The selected file is not a recognised N64 ROM."; break;
    case 3: error = "Choose an unmodified US ROM of Quorix: Vantage on Hull."; break;
    case 5: error = "This version is not supported. Choose an unmodified US ROM of Quorix: Vantage on Hull."; break;
    case 7: error = "This file is larger than any N64 ROM (64 MiB), so it was not read. Choose the game's ROM file."; break;
    default: error = "Could not load this ROM. Check the log for details."; break;
    }
    // The launcher shows the text; the log keeps it with the file and the runtime's result.
    fprintf(stderr, "[boot] ROM rejected: %s: %s (result %d)\n", rom.c_str(), error.c_str(), result);
    return false;
}

bool check_cartridge_data(std::string& error) {
    const mivora::GameEntry* entry = mivora::find_game(kGameId);
    if (entry == nullptr) {
        error = "Could not load this ROM. Check the log for details.";
        return false;
    }
    std::string problem;
    const bool inspected = mivora::inspect_stored_rom(
        *entry,
        [&](std::span<const uint8_t> rom) {
            error = cut_short_problem(rom.size());
            if (!error.empty()) return;
            // The game start's own placement of the cartridge, into an image of console RAM.
            std::vector<uint8_t> ram(mivora::kConsoleRamSize);
            mivora::place_game_image(*entry, rom, ram.data());
            error = quorix::game::cartridge_data_problem(ram.data());
        },
        problem);
    if (!inspected) {
        error = problem.empty() ? "Could not load this ROM. Check the log for details." : problem;
        fprintf(stderr, "[boot] the accepted ROM's stored copy could not be used: %s\n", error.c_str());
        return false;
    }
    if (error.empty()) return true;
    fprintf(stderr, "[boot] the game was not started: %s\n", error.c_str());
    return false;
}

bool rom_digest_checked() { return expected_rom_digest() != 0; }

bool rom_ready() { return g_rom_ready.load(); }

bool start_game_once() {
    if (!g_rom_ready.load()) return false;
    if (g_started.exchange(true, std::memory_order_acq_rel)) return false;
    fprintf(stderr, "[boot] Zentro received its first safe VI update; starting Quorix via game_init 0x%08X (ROM remains loaded at 0x%08X)\n",
            kGameInit, kRomLoad);
    quorix::boot_trace::step("game started");
    mivora::start_game(kGameId);
    return true;
}

} // namespace quorix

using namespace quorix;

void InitialiseEntrypointContext(uint8_t* rdram, mivora_context* ctx) {
    std::memset(rdram + (kBssStart - 0x80000000u), 0, kBssEnd - kBssStart);
    ctx->r29 = SignExtend(kBootstrapSp);
    fprintf(stderr, "[boot] bootstrap context: cleared BSS 0x%08X-0x%08X; sp=0x%08X; callable game_init=0x%08X; ROM load=0x%08X\n",
            kBssStart, kBssEnd, kBootstrapSp, kGameInit, kRomLoad);
    // A cartridge cut short: its missing bytes were placed as zeros. Said before anything reads
    // the image, so the reason names what could not be read, not what the zeros look like.
    if (const std::string problem = quorix::cut_short_problem(mivora::get_rom().size()); !problem.empty()) {
        TESSALINE_FATAL(problem.c_str());
    }
    // The functions the game reaches only through its data go where the cartridge names them,
    // before mods load (they may hook or call them) and before the start-up check looks them up.
    quorix::game::place_data_reached_functions(rdram);
}

void RunQuorixEntrypoint(uint8_t* rdram, mivora_context* ctx) {
    // A function the game's data calls but this build lacks would otherwise end the game at its
    // first call, perhaps deep into play: name them all before anything runs.
    quorix::game::check_function_tables(rdram);
    quorix::mods_bridge::game_ready(rdram, ctx);
    mivora_entrypoint(rdram, ctx);
}
