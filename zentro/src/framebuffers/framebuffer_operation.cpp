/*
 * Hashes a framebuffer tile by feeding its raw object bytes to XXH3 as a 64-bit digest.
 */
#include "zentro/framebuffers/framebuffer_operation.h"

#include <xxhash.h>

namespace Zentro {

uint64_t FramebufferTile::hash() const { return XXH3_64bits(this, sizeof(FramebufferTile)); }

} // namespace Zentro
