// Files a user owns (saves, the mod enable list, per-mod settings) are never written in place.
// A writer fills the side file P + ".temp"; finalising flushes it to disk, keeps the previous
// contents of P as P + ".bak" and then swaps the side file in. Readers fall back to the backup.
#pragma once

#include <filesystem>
#include <fstream>
#include <ios>

namespace mivora {

// An output stream on P + ".temp", opened with `mode` plus output (truncating it). The caller
// writes the whole contents, closes the stream and then calls finalize_output_file_with_backup.
std::ofstream open_output_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode);

// Makes P hold the side file's contents. True only once the new contents are on disk (the side
// file is flushed before it replaces P, and the folder entry after). The previous P, when there
// was one, is kept as P + ".bak" first; if that copy fails P is left alone and the result is
// false. On failure the side file stays for inspection. Never throws for file-system errors.
bool finalize_output_file_with_backup(const std::filesystem::path& path);

// An input stream on P when P opens and is not empty, else on P + ".bak" (open or not). An
// empty P next to a non-empty backup counts as damaged: that is what an interrupted write
// leaves on file systems that delay allocation.
std::ifstream open_input_file_with_backup(const std::filesystem::path& path, std::ios_base::openmode mode);

// An input stream on P + ".bak".
std::ifstream open_input_backup_file(const std::filesystem::path& path, std::ios_base::openmode mode);

// The companion names: the suffix goes after the whole file name (x.bin -> x.bin.temp).
std::filesystem::path temp_file_path(const std::filesystem::path& path);
std::filesystem::path backup_file_path(const std::filesystem::path& path);

} // namespace mivora
