// Applies a mod's ROM patch ("patch.bps", the BPS1 format) to the loaded ROM image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mivora::patcher {

enum PatchResult : int {
    kPatchOk = 0,
    kPatchMalformed = 1,         // bad magic, truncated number, action out of range (past the
                                 // source, the patch or the declared image), wrong tail
    kPatchSourceMismatch = 2,    // the patch was made for a source of another size
    kPatchDamaged = 3,           // the patch's own CRC-32 does not match its bytes
    kPatchSourceChecksum = 4,    // the ROM is not the one the patch was made for (source CRC-32)
    kPatchTargetSizeMismatch = 5, // the actions built less than the declared image
    kPatchTargetChecksum = 6,    // the built image is not the one the patch promises (target CRC-32)
    kPatchTargetTooLarge = 7,    // the declared image is larger than any cartridge (kMaxRomSize)
};

// On success `out` receives the patched image; on failure it is not touched. Checked in this
// order: the header, the source size, the patch's CRC-32, the source's CRC-32, the declared
// image's size, the actions, the built image's size and then its CRC-32, so a wrong ROM or a
// damaged patch never produces an image that would run as the game. The image is reserved once
// at its declared size (at most kMaxRomSize, 64 MiB) and never grows past it.
int patch_rom(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::vector<uint8_t>& out);

// What a result means, in words a user can act on (for the mod loader's error line).
const char* patch_result_text(int result);

// The CRC-32 (the zip and PNG one, reflected polynomial 0xEDB88320) that BPS patches carry.
uint32_t crc32(std::span<const uint8_t> bytes);

} // namespace mivora::patcher
