// Files a user owns (saves, the mod enable list, per-mod settings) are never written in place.
// A write fills a side file of a name of its own beside P (the project's side-file rule,
// atomicfile/atomic_file.h); finishing flushes it to disk, keeps the previous contents of P as
// P + ".bak" and then swaps the side file in. Readers fall back to the backup.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>
#include <string_view>

namespace mivora {

// Makes P hold `bytes`. True only once they are on disk (the side file is flushed before it
// replaces P, and the folder entry after). The previous P, when there was one, is kept as
// P + ".bak" first; if that copy fails P is left alone and the result is false. A failed write
// leaves no side file behind. Never throws for file-system errors.
bool write_file_with_backup(const std::filesystem::path& path, std::string_view bytes);

// An input stream on P when P opens and is not empty, else on P + ".bak" (open or not). An
// empty P next to a non-empty backup counts as damaged: that is what an interrupted write
// leaves on file systems that delay allocation.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode);

// An input stream on P + ".bak".
std::ifstream open_input_backup_file(const std::filesystem::path& path, std::ios_base::openmode mode);

// The backup's name: the suffix goes after the whole file name (x.bin -> x.bin.bak).
std::filesystem::path backup_file_path(const std::filesystem::path& path);

} // namespace mivora
