// Applies a mod's ROM patch ("patch.bps", the BPS1 format) to the loaded ROM image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mivora::patcher {

enum PatchResult : int {
    kPatchOk = 0,
    kPatchMalformed = 1,       // bad magic, truncated number, action out of range, wrong tail
    kPatchSourceMismatch = 2,  // the patch was made for a source of another size
};

// On success `out` receives the patched image; on failure it is not touched. The trailing
// checksums are read past but not compared, and the final size is not compared with the
// patch's target size: mods ship patches that rely on both.
int patch_rom(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& out);

} // namespace mivora::patcher
