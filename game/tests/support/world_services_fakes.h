// Test-only strong definitions of the services of other subsystems that the world's code calls
// (geometry bookkeeping, contact records, actor control, sound, textures). Each records its call
// in world_services::trace; the contact builder answers world_services::next_contact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mivora/mivora.h"
#include "mivora/rdram.h"

namespace world_services {
inline std::vector<std::string> trace;
inline uint32_t next_contact = 0;
inline std::string hex(uint64_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(v));
    return text;
}
} // namespace world_services

#define QUORIX_WORLD_SERVICE_FAKE(name, what) \
    extern "C" void name(uint8_t*, mivora_context* ctx) { world_services::trace.push_back(what); }

QUORIX_WORLD_SERVICE_FAKE(func_80082414, "geometry stale " + world_services::hex(ctx->r4))
QUORIX_WORLD_SERVICE_FAKE(func_800816A4, "previous positions " + world_services::hex(ctx->r4))
QUORIX_WORLD_SERVICE_FAKE(func_80081634, "drop contacts " + world_services::hex(ctx->r4))
QUORIX_WORLD_SERVICE_FAKE(func_80052E3C, "release contact " + world_services::hex(ctx->r5))
QUORIX_WORLD_SERVICE_FAKE(func_80052D0C, "update contact " + world_services::hex(ctx->r6))
QUORIX_WORLD_SERVICE_FAKE(func_8006C870, "control " + std::to_string(static_cast<int32_t>(ctx->r4)))
// Tests that link the timelines' own release of the scripted lock define this first.
#ifndef QUORIX_TEST_LINKS_SCRIPTED_LOCK
QUORIX_WORLD_SERVICE_FAKE(func_80021110, "release scripted lock")
#endif
QUORIX_WORLD_SERVICE_FAKE(func_80091070, "stop level sound " + world_services::hex(ctx->r4))
QUORIX_WORLD_SERVICE_FAKE(func_800942E0, "release textures")
QUORIX_WORLD_SERVICE_FAKE(func_80091C98, "reset music channels " + std::to_string(static_cast<int32_t>(ctx->r4)))

// Builds the contact value of a pair: records the two bodies and answers next_contact.
extern "C" void func_80054F20(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t pair = static_cast<uint32_t>(ctx->r5);
    world_services::trace.push_back("build contact " + world_services::hex(mivora::read_u32(rdram, pair)) + " " +
                                    world_services::hex(mivora::read_u32(rdram, pair + 4)));
    ctx->r2 = world_services::next_contact;
}
