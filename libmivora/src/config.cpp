// The configuration folder and the project version: process-wide values the front end and
// start-up set once and everyone else reads. Kept apart from start-up so that the ROM, save and
// mod code can read them without pulling in the whole runtime.
#include "mivora/runtime.h"
#include "runtime_private.h"

namespace mivora {
namespace {
// Written by the front end before start; read afterwards.
std::filesystem::path config_path;
// Written once at the top of start; read by the mod loader.
Version project_version;
} // namespace

void register_config_path(std::filesystem::path path) {
    config_path = std::move(path);
}

const std::filesystem::path& get_config_path() { return config_path; }

const Version& get_project_version() { return project_version; }
void set_project_version(const Version& version) { project_version = version; }

} // namespace mivora
