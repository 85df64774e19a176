// The front end's calls into the mod library (quorix::mods::Library) and the mod runtime (the
// camera-mod set-up, launch staging for the runtime, the game-ready event and the Mods page).
#include "quorix/mods_bridge.h"

#include "mods/library.h"
#include "mods/runtime.h"

namespace quorix::mods_bridge {

void open_library(const std::filesystem::path& config_folder, const std::string& runtime_version,
                  const std::filesystem::path& package) {
    quorix::mods::Library& library = quorix::mods::library();
    bool opened;
    {
        std::lock_guard lock(library.mutex);
        opened = !library.root.empty();
    }
    if (!opened) library.open(config_folder, runtime_version);
    quorix::mods::configure_library();
    if (!package.empty()) library.install(package);
}

bool crash_recovery_pending() { return quorix::mods::library().snapshot().recovery; }
void prepare_runtime(bool without_mods) { quorix::mods::prepare_runtime(without_mods); }
void finish_session() { quorix::mods::library().finish_session(); }
void game_ready(uint8_t* rdram, mivora_context* ctx) { quorix::mods::game_ready(rdram, ctx); }
void draw_page() { quorix::mods::ui::draw(); }
void import_file(const std::filesystem::path& file) { quorix::mods::ui::import_file(file); }
void launch_summary() { quorix::mods::ui::launch_summary(); }
bool prepare_launch() { return quorix::mods::ui::prepare_launch(); }

} // namespace quorix::mods_bridge
