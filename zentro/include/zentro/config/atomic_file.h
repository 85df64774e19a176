// Writing a file the user owns, by the project's side-file rule (atomicfile/atomic_file.h): the
// bytes go to a side file of a name of its own, flushed to disk before it replaces the original,
// so a crash leaves either the old file or the new one, never a torn mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Zentro {

// False with a description in `error` when any step fails; the original is then untouched.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& error);

} // namespace Zentro
