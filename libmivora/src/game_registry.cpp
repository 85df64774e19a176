// The registered games and the id of the one to start.
#include "mivora/game_registry.h"

#include <unordered_map>

#include "mivora/mods.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"

namespace mivora::mods {
extern std::unique_ptr<ModContext> mod_context __attribute__((weak));
extern std::mutex mod_context_mutex __attribute__((weak));
} // namespace mivora::mods

namespace mivora {
namespace {
// Written under game_roms_mutex during start-up; read without it afterwards.
std::mutex game_roms_mutex;
std::unordered_map<std::u8string, GameEntry> game_roms;

std::mutex current_game_mutex;
std::optional<std::u8string> current_game_value;
} // namespace

bool register_game(const GameEntry& entry) {
    {
        std::lock_guard lock(game_roms_mutex);
        game_roms.try_emplace(entry.game_id, entry);
    }
    // Mods name the game by its mod game id. The loader's lock is taken only after the
    // registry's is released. Weak links: a program without the mod loader registers games
    // all the same.
    if (!entry.mod_game_id.empty() && &mods::mod_context != nullptr && mods::mod_context) {
        std::lock_guard lock(mods::mod_context_mutex);
        mods::mod_context->register_game(entry.mod_game_id);
    }
    return true;
}

const GameEntry* find_game(const std::u8string& game_id) {
    const auto it = game_roms.find(game_id);
    return it != game_roms.end() ? &it->second : nullptr;
}

std::vector<const GameEntry*> registered_games() {
    std::vector<const GameEntry*> entries;
    for (const auto& [id, entry] : game_roms) {
        entries.push_back(&entry);
    }
    return entries;
}

std::unique_lock<std::mutex> lock_current_game() { return std::unique_lock(current_game_mutex); }

std::optional<std::u8string>& current_game() { return current_game_value; }

std::u8string current_game_id() {
    std::lock_guard lock(current_game_mutex);
    return current_game_value.value();
}

const GameEntry& current_game_entry() {
    const GameEntry* entry = find_game(current_game_id());
    if (entry == nullptr) {
        throw std::bad_optional_access();
    }
    return *entry;
}

std::string current_mod_game_id() { return current_game_entry().mod_game_id; }

} // namespace mivora

void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg) {
    // Throws std::bad_optional_access when no game is current.
    const mivora::GameEntry& game = mivora::current_game_entry();
    mivora_context ctx{};
    ctx.r4 = arg;
    ctx.r29 = sp;
    // A new thread starts with FR mode off and status 0, whatever its creator had.
    ctx.f_odd = &ctx.f0.u32h;
    if (game.thread_start_hook != nullptr) {
        game.thread_start_hook(rdram, &ctx);
    }
    mivora_func_t* func = get_function(static_cast<int32_t>(entry));
    func(rdram, &ctx);
}
