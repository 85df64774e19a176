// The runtime services the mod loader calls: the ROM, the version and configuration folder,
// saves, base exports and events, and the fatal path.
#pragma once

#include <filesystem>

#include "mivora/patches.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "mivora/save.h"
#include "mivora/version.h"

// The runtime start (which holds the configuration folder and the version) is not linked into
// every program that uses the loader; without it both read as unset.
namespace mivora {
__attribute__((weak)) const std::filesystem::path& get_config_path();
__attribute__((weak)) const Version& get_project_version();
} // namespace mivora

namespace mivora::mods {
// Shows `text` through the runtime's message box and ends the process with status 1.
[[noreturn]] void fatal_mod_error(const char* text);
} // namespace mivora::mods
