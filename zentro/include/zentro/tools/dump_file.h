// Writing the debugger's dumps (TMEM bytes, shader texts) to the path a save dialog gave: through
// a side file flushed to disk and renamed over the target, so a failed dump never leaves a torn
// file; a failure is reported on stderr with the path and the reason.
#pragma once

#include <filesystem>
#include <string_view>

namespace Zentro {

// False (with a line on stderr) when the dump could not be written; an empty path (a cancelled
// dialog) writes nothing and is no failure.
bool writeDumpFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace Zentro
