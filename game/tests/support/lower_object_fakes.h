// Test-only recorders for what the lower object types call outside their own code: the effect
// system, controllable actors and mounting, the player's health and sequences, anchors, and the
// segmented body record. Each call is noted in lower_fakes::log; the answers come from the knobs
// below. The sound layer and the message box are the game's own (the program links them), with
// the music library recorded under them (music_library_recorder.h). Include once per test
// program (the definitions are strong: the test links none of the real functions).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mivora/mivora.h"
#include "mivora/rdram.h"
#include "music_library_recorder.h"
#include "quorix_game/functions.h"
#include "quorix_game/game_function.h"
#include "quorix_game/transform.h"

namespace lower_fakes {

inline std::vector<std::string> log;
inline uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
inline std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}
inline std::string flt(uint32_t bits) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::bit_cast<float>(bits));
    return text;
}
// Effects taken: {world, type} and each initialisation {effect, a1, a2, a3}.
struct Effect {
    uint32_t address, type, position, a2, a3;
};
inline std::vector<Effect> effects;
inline uint32_t effect_scratch = 0x80600000, effect_class = 0x805FFF00;
inline uint32_t next_effect = 0;
// The controlled actor, the health predicate's answer, the segment query's answer.
inline uint32_t actor = 0;
inline std::function<bool(int32_t)> health_accepts = [](int32_t) { return true; };
inline std::function<uint32_t(uint8_t*, uint32_t from, uint32_t to, uint32_t count, uint32_t list, uint32_t hit)> segment_hit;
inline uint32_t beam_holder = 0;   // func_80047DB8's answer
inline uint32_t nearby = 0;        // func_8006B4B0's answer
inline std::vector<std::pair<uint32_t, uint32_t>> callsites;

inline void reset() {
    log.clear();
    effects.clear();
    callsites.clear();
    next_effect = effect_scratch;
    actor = 0;
    health_accepts = [](int32_t) { return true; };
    segment_hit = nullptr;
    beam_holder = 0;
    nearby = 0;
}

} // namespace lower_fakes

#define LOWER_FAKE(name) extern "C" void name(uint8_t* rdram, mivora_context* ctx)

// ---- Effects: records from a scratch area whose class's first slot records its initialisation ----
LOWER_FAKE(func_80070A64) {
    const uint32_t effect = lower_fakes::next_effect;
    lower_fakes::next_effect += 0xA8;
    for (uint32_t i = 0; i < 0xA8; i += 4) mivora::write_u32(rdram, effect + i, 0);
    mivora::write_u32(rdram, effect, lower_fakes::effect_class);
    lower_fakes::effects.push_back({effect, lower_fakes::r(ctx->r5), 0, 0, 0});
    ctx->r2 = effect;
}
LOWER_FAKE(func_80072AD8) {
    (void)rdram;
    lower_fakes::log.push_back("attach effect " + lower_fakes::hex(lower_fakes::r(ctx->r4)) + " mode " +
                               std::to_string(lower_fakes::r(ctx->r5)) + " to " + lower_fakes::hex(lower_fakes::r(ctx->r6)));
}
// The effect class's initialiser (placed at effect_class's first slot by the test): records the
// arguments and copies the position word's point into the effect's +0x50.
namespace lower_fakes {
inline void effect_initialiser(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t effect = lower_fakes::r(ctx->r4);
    for (auto& e : lower_fakes::effects) {
        if (e.address == effect) {
            e.position = lower_fakes::r(ctx->r5);
            e.a2 = lower_fakes::r(ctx->r6);
            e.a3 = lower_fakes::r(ctx->r7);
        }
    }
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, effect + 0x50 + k, mivora::read_u32(rdram, lower_fakes::r(ctx->r5) + k));
}
} // namespace lower_fakes
// ---- Controllable actors and mounting ----
LOWER_FAKE(func_8006C7F4) {
    (void)rdram;
    ctx->r2 = lower_fakes::actor;
}
LOWER_FAKE(func_8006C090) {
    // The actor constructor stands on the body constructor.
    func_8007F580(rdram, ctx);
}
LOWER_FAKE(func_8006C39C) {
    (void)rdram;
    lower_fakes::log.push_back("actor input " + lower_fakes::hex(lower_fakes::r(ctx->r4)));
}
LOWER_FAKE(func_8006C1E4) {
    (void)rdram;
    lower_fakes::log.push_back("control " + std::to_string(lower_fakes::r(ctx->r5)) + " " + lower_fakes::hex(lower_fakes::r(ctx->r4)));
}
LOWER_FAKE(func_8006C0E4) {
    (void)rdram;
    lower_fakes::log.push_back("actor message " + std::to_string(lower_fakes::r(ctx->r5)));
}
LOWER_FAKE(func_8006C518) {
    // The camera set-up base: mode 0 and the focus at the object.
    const uint32_t object = lower_fakes::r(ctx->r4), setup = lower_fakes::r(ctx->r6);
    mivora::write_u32(rdram, setup, 0);
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, setup + 4 + k, mivora::read_u32(rdram, object + 0x6C + k));
}
LOWER_FAKE(func_80084AC4) {
    lower_fakes::log.push_back("mount mode " + std::to_string(lower_fakes::r(ctx->r5)));
    mivora::write_u32(rdram, lower_fakes::r(ctx->r4), lower_fakes::r(ctx->r5));
}
LOWER_FAKE(func_80084E14) {
    (void)rdram;
    (void)ctx;
}
LOWER_FAKE(func_80085094) {
    (void)rdram;
    lower_fakes::log.push_back("mounting " + lower_fakes::hex(lower_fakes::r(ctx->r4)));
}
LOWER_FAKE(func_8009E1B0) {
    // Places the object at the record's point in the world through its position slot.
    const uint32_t record = lower_fakes::r(ctx->r4), object = lower_fakes::r(ctx->r5);
    lower_fakes::log.push_back("place " + lower_fakes::hex(object));
    const uint32_t sp = static_cast<uint32_t>(ctx->r29) - 0x40;
    ctx->r29 = quorix::game::sign_extend(sp);
    quorix::game::call(rdram, ctx, func_8001FDB4, {mivora::read_u32(rdram, record + 0x10), 0, record + 0x18, sp + 0x20});
    quorix::game::call_address(rdram, ctx, mivora::read_u32(rdram, mivora::read_u32(rdram, object) + 0x58), {object, sp + 0x20});
    ctx->r29 = quorix::game::sign_extend(sp + 0x40);
}
// ---- Player ----
LOWER_FAKE(func_8002A7B4) {
    (void)rdram;
    ctx->r2 = lower_fakes::health_accepts(static_cast<int32_t>(ctx->r4)) ? 1 : 0;
}
LOWER_FAKE(func_8002A86C) {
    (void)rdram;
    lower_fakes::log.push_back("health " + std::to_string(static_cast<int32_t>(ctx->r4)));
}
LOWER_FAKE(func_80058EC0) {
    (void)rdram;
    lower_fakes::log.push_back("sequence " + lower_fakes::hex(lower_fakes::r(ctx->r5)));
}
LOWER_FAKE(func_80058F68) {
    (void)rdram;
    lower_fakes::log.push_back("sequence stop");
}
// ---- Anchors, looks, neighbours ----
LOWER_FAKE(func_8006B430) {
    const uint32_t anchor = lower_fakes::r(ctx->r4), out = lower_fakes::r(ctx->r5);
    quorix::game::call(rdram, ctx, func_8001FDB4, {mivora::read_u32(rdram, anchor + 0x10), 0, anchor + 0x18, out});
}
LOWER_FAKE(func_8006B4B0) {
    (void)rdram;
    ctx->r2 = lower_fakes::nearby;
}
LOWER_FAKE(func_80068E40) {
    (void)rdram;
    lower_fakes::log.push_back("look " + std::to_string(lower_fakes::r(ctx->r6)));
}
// ---- Segmented body record ----
LOWER_FAKE(func_80047C30) {
    mivora::write_u32(rdram, lower_fakes::r(ctx->r4), lower_fakes::r(ctx->r5));
    lower_fakes::log.push_back("segmented body " + lower_fakes::hex(lower_fakes::r(ctx->r4)));
}
LOWER_FAKE(func_80047DB8) {
    (void)rdram;
    ctx->r2 = lower_fakes::r(ctx->r4) == lower_fakes::beam_holder ? 0x805F0000u : 0u;
}
LOWER_FAKE(func_80048340) {
    (void)rdram;
    lower_fakes::log.push_back("hull rebuild");
}
LOWER_FAKE(func_80048DA4) {
    const uint32_t record = lower_fakes::r(ctx->r4);
    mivora::write_u32(rdram, record + 8, lower_fakes::r(ctx->r5));
    mivora::write_u32(rdram, record + 4, lower_fakes::r(ctx->r6));
    lower_fakes::log.push_back("body mode " + std::to_string(lower_fakes::r(ctx->r5)) + " " + lower_fakes::hex(lower_fakes::r(ctx->r6)));
}
LOWER_FAKE(func_80049130) {
    const uint32_t from = lower_fakes::r(ctx->r5), to = lower_fakes::r(ctx->r6), count = lower_fakes::r(ctx->r7);
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    const uint32_t list = mivora::read_u32(rdram, sp + 16), hit = mivora::read_u32(rdram, sp + 20);
    ctx->r2 = lower_fakes::segment_hit ? lower_fakes::segment_hit(rdram, from, to, count, list, hit) : 0;
}
LOWER_FAKE(func_8004A4F0) {
    (void)rdram;
    lower_fakes::log.push_back("hull draw");
}
LOWER_FAKE(func_8004B420) {
    (void)rdram;
    lower_fakes::log.push_back("beam draw");
}
LOWER_FAKE(func_8004BB64) {
    (void)rdram;
    lower_fakes::log.push_back("beam link " + lower_fakes::hex(lower_fakes::r(ctx->r4)));
}
LOWER_FAKE(func_8004C268) {
    (void)rdram;
    (void)ctx;
}
LOWER_FAKE(func_8004C2A8) {
    (void)rdram;
    lower_fakes::log.push_back("beam message " + std::to_string(lower_fakes::r(ctx->r5)));
}
LOWER_FAKE(func_8004C44C) {
    (void)rdram;
    lower_fakes::log.push_back("beam group " + lower_fakes::hex(lower_fakes::r(ctx->r4)));
}
// ---- Front end's frame-interpolation hook ----
extern "C" void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    lower_fakes::callsites.emplace_back(callee, site);
}
