// The targeted ROM's digest as the build was configured with it (QUORIX_ROM_DIGEST).
#include "quorix/game_registration.h"

#ifndef QUORIX_ROM_DIGEST
#define QUORIX_ROM_DIGEST 0ULL
#endif

uint64_t quorix::expected_rom_digest() { return static_cast<uint64_t>(QUORIX_ROM_DIGEST); }
