// Test-only recorders of the routines the player calls in subsystems that are not the player's:
// object behaviours II (anchors, slot arrays, interaction states, model looks), actors, effects
// and rumble, the capture bubble, the music library under the real sound layer, the message
// queue and scene change, and the front end's presentation and camera-mod hooks. Each records
// its call in player_fakes::calls; a few answer scripted values. Include it once per test
// program (the definitions are strong).
//
// Unless the test defines QUORIX_TEST_LINKS_BEAM first, the carrying body is recorded too: it
// keeps its mode, held body and time as the beam would, and answers a scripted hit and hold
// point.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_test/game_objects.h"
#include "mivora/mivora.h"
#include "mivora/rdram.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/object.h"
#include "quorix_game/player.h"

namespace player_fakes {
inline std::vector<std::string> calls;
inline std::string hex(uint64_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<uint32_t>(v));
    return text;
}
inline std::string num(uint64_t v) { return std::to_string(static_cast<int32_t>(v)); }
inline std::string flt(uint64_t bits) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::bit_cast<float>(static_cast<uint32_t>(bits)));
    return text;
}
inline uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
inline uint32_t stack(const uint8_t* rdram, const mivora_context* ctx, uint32_t offset) {
    return mivora::read_u32(rdram, r(ctx->r29) + offset);
}
// Calls whose text starts with the prefix.
inline std::vector<std::string> with(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
}

// Effects: records of 168 bytes taken in turn from this area; their type's set-up slot records.
inline uint32_t effect_area = 0x80710000, next_effect = 0, effect_type = 0x8070FF00;
// The controlled actor func_8006C7F4 answers.
inline uint32_t controlled_actor = 0;
// func_8006C5A0's stick magnitude.
inline float surface_magnitude = 0.0f;
// The ballistic launch answer: found, and the velocity written.
inline uint32_t launch_found = 1;
inline float launch_velocity[3] = {1.0f, 2.0f, 3.0f};
// The carrying body's segment query answer: the body hit and the point written.
inline uint32_t segment_hit = 0;
inline float segment_point[3] = {0.0f, 0.0f, 0.0f};
inline uint32_t beam_holding = 0;  // func_80047DB8's answer
inline uint32_t music_handles = 0;
// Whether the controllable actor's constructor initialises the body (for players the loader builds).
inline bool construct_bodies = false;
// Off: the recorders made with PLAYER_FAKE do nothing (for timings).
inline bool recording = true;
} // namespace player_fakes

#define PLAYER_FAKE(name, text) \
    QUORIX_TEST_FAKE void name(uint8_t* rdram, mivora_context* ctx) {                                \
        (void)rdram;                                                                                 \
        (void)ctx;                                                                                   \
        if (player_fakes::recording) player_fakes::calls.push_back(text);                           \
    }

// ---- Object behaviours II ----
// An anchor's point in the world, through its parent (the real transform).
QUORIX_TEST_FAKE void func_8006B430(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t anchor = player_fakes::r(ctx->r4), out = player_fakes::r(ctx->r5);
    ctx->r4 = quorix::game::sign_extend(mivora::read_u32(rdram, anchor + quorix::game::GameObject::kParent));
    ctx->r5 = 0;
    ctx->r6 = quorix::game::sign_extend(anchor + 0x18);
    ctx->r7 = quorix::game::sign_extend(out);
    func_8001FDB4(rdram, ctx);
}
PLAYER_FAKE(func_8006A654, "slots free " + player_fakes::num(ctx->r4) + " " + player_fakes::hex(ctx->r5))
PLAYER_FAKE(func_8006A67C, "slots fill " + player_fakes::num(ctx->r4) + " " + player_fakes::hex(ctx->r5))
PLAYER_FAKE(func_8006A8C0, "slots variant " + player_fakes::num(ctx->r4) + " " + player_fakes::hex(ctx->r6))
PLAYER_FAKE(func_8006AAE4, "hazard slots " + player_fakes::hex(ctx->r6) + " " +
                               player_fakes::num(mivora::read_u32(rdram, player_fakes::r(ctx->r7))))
PLAYER_FAKE(func_80055F14, "interaction " + player_fakes::hex(ctx->r4) + " " + player_fakes::num(ctx->r5))
PLAYER_FAKE(func_80068E40, "look " + player_fakes::hex(ctx->r4) + " " + player_fakes::num(ctx->r6))

// ---- Actors, effects, rumble ----
QUORIX_TEST_FAKE void func_8006C090(uint8_t* rdram, mivora_context* ctx) {
    player_fakes::calls.push_back("actor construct " + player_fakes::hex(ctx->r4));
    if (player_fakes::construct_bodies) {
        func_8007F580(rdram, ctx);
    }
}
PLAYER_FAKE(func_8006C39C, "actor input " + player_fakes::hex(ctx->r4))
PLAYER_FAKE(func_8006C1E4, "actor control " + player_fakes::num(ctx->r5))
PLAYER_FAKE(func_8006C0E4, "actor message " + player_fakes::num(ctx->r5) + " " + player_fakes::hex(ctx->r6))
PLAYER_FAKE(func_8006C518, "actor camera")
QUORIX_TEST_FAKE void func_8006C5A0(uint8_t* rdram, mivora_context* ctx) {
    player_fakes::calls.push_back("surface steering");
    mivora::write_f32(rdram, player_fakes::stack(rdram, ctx, 0x18), player_fakes::surface_magnitude);
}
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix::game::sign_extend(player_fakes::controlled_actor); }
QUORIX_TEST_FAKE void func_80070A64(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t effect = player_fakes::effect_area + 168 * player_fakes::next_effect++;
    for (uint32_t k = 0; k < 168; k += 4) mivora::write_u32(rdram, effect + k, 0);
    mivora::write_u32(rdram, effect, player_fakes::effect_type);
    player_fakes::calls.push_back("effect " + player_fakes::num(ctx->r5));
    ctx->r2 = quorix::game::sign_extend(effect);
}
// The effect type's set-up slot (placed by player_fakes_place): keeps the data word as target.
inline void player_fakes_effect_set_up(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u32(rdram, player_fakes::r(ctx->r4) + quorix::game::PlayerEffect::kTarget, player_fakes::r(ctx->r7));
    player_fakes::calls.push_back("effect set-up " + player_fakes::hex(ctx->r4) + " " + player_fakes::flt(ctx->r6));
}
PLAYER_FAKE(func_800748F8, "effect phase " + player_fakes::hex(ctx->r4) + " " + player_fakes::num(ctx->r5))
PLAYER_FAKE(func_800710B8, "effect callback " + player_fakes::hex(ctx->r4) + " " + player_fakes::hex(ctx->r5))
PLAYER_FAKE(func_80072AD8, "effect follow " + player_fakes::hex(ctx->r4) + " " + player_fakes::num(ctx->r5) + " " +
                               player_fakes::hex(ctx->r6))
PLAYER_FAKE(func_800712B0, "spawn " + player_fakes::num(ctx->r4))
PLAYER_FAKE(func_80074C30, "rumble " + player_fakes::num(ctx->r5) + " " + player_fakes::flt(ctx->r6))
PLAYER_FAKE(func_80084AC4, "player mode " + player_fakes::hex(ctx->r4) + " " + player_fakes::num(ctx->r5))
QUORIX_TEST_FAKE void func_8007B884(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t k = 0; k < 3; k++) mivora::write_f32(rdram, player_fakes::r(ctx->r7) + 4 * k, player_fakes::launch_velocity[k]);
    ctx->r2 = player_fakes::launch_found;
}
PLAYER_FAKE(func_8002CCCC, "bubble " + player_fakes::hex(ctx->r4) + " " + player_fakes::hex(ctx->r5))

#ifndef QUORIX_TEST_LINKS_BEAM
// ---- The carrying body, recorded ----
QUORIX_TEST_FAKE void func_80048DA4(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t beam = player_fakes::r(ctx->r4), mode = player_fakes::r(ctx->r5), object = player_fakes::r(ctx->r6);
    if (mivora::read_u32(rdram, beam + 8) != mode) {
        mivora::write_u32(rdram, beam + 8, mode);
        mivora::write_f32(rdram, beam + 0xC, mivora::read_f32(rdram, quorix::game::FrameClock::kAddress + quorix::game::FrameClock::kGameTime));
    }
    mivora::write_u32(rdram, beam + 4, object);
    player_fakes::calls.push_back("carry " + player_fakes::num(mode) + " " + player_fakes::hex(object));
}
PLAYER_FAKE(func_80047C30, "beam create " + player_fakes::hex(ctx->r5) + " " + player_fakes::hex(ctx->r6) + " " +
                               player_fakes::flt(ctx->r7) + " " + player_fakes::hex(mivora::read_u32(rdram, player_fakes::stack(rdram, ctx, 0x14))) +
                               " " + player_fakes::num(player_fakes::stack(rdram, ctx, 0x18)))
QUORIX_TEST_FAKE void func_80047DB8(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix::game::sign_extend(player_fakes::beam_holding); }
QUORIX_TEST_FAKE void func_80049130(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t out = player_fakes::stack(rdram, ctx, 0x14);
    player_fakes::calls.push_back("segment " + player_fakes::num(ctx->r4) + " " + player_fakes::num(ctx->r7));
    if (player_fakes::segment_hit != 0 && out != 0) {
        for (uint32_t k = 0; k < 3; k++) mivora::write_f32(rdram, out + 4 * k, player_fakes::segment_point[k]);
    }
    ctx->r2 = quorix::game::sign_extend(player_fakes::segment_hit);
}
PLAYER_FAKE(func_8004B420, "beam draw")
// The hold point: the owner's position (none before the record is made) plus the offset (or the
// beam's own).
QUORIX_TEST_FAKE void func_8004B8BC(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t beam = player_fakes::r(ctx->r4), offset = player_fakes::r(ctx->r5), out = player_fakes::r(ctx->r6);
    const uint32_t owner = mivora::read_u32(rdram, beam);
    const uint32_t o = offset != 0 ? offset : beam + 0x14;
    for (uint32_t k = 0; k < 12; k += 4) {
        const float base = owner != 0 ? mivora::read_f32(rdram, owner + quorix::game::GameObject::kWorldPosition + k) : 0.0f;
        mivora::write_f32(rdram, out + k, base + mivora::read_f32(rdram, o + k));
    }
}
PLAYER_FAKE(func_8004BB64, "beam link " + player_fakes::hex(ctx->r5))
PLAYER_FAKE(func_8004C268, "beam update")
PLAYER_FAKE(func_8004C2A8, "beam message " + player_fakes::num(ctx->r5))
PLAYER_FAKE(func_8004C44C, "beam group")
#endif

// ---- The music library under the sound layer ----
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    player_fakes::calls.push_back("sound " + player_fakes::num(ctx->r4));
    ctx->r2 = ++player_fakes::music_handles;
}
PLAYER_FAKE(MusHandleStop, "music stop")
QUORIX_TEST_FAKE void MusHandleAsk(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
QUORIX_TEST_FAKE void MusHandleSetVolume(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
QUORIX_TEST_FAKE void MusHandleSetPan(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
QUORIX_TEST_FAKE void MusHandleSetFreqOffset(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }

PLAYER_FAKE(func_80091C98, "music channels reset")

#ifndef QUORIX_TEST_LINKS_MODEL_BLEND
// The model blend of posed parts (their models are not built here).
PLAYER_FAKE(func_8001F518, "blend " + player_fakes::hex(ctx->r4) + " " + player_fakes::num(ctx->r5) + " " +
                               player_fakes::flt(mivora::read_u32(rdram, player_fakes::r(ctx->r7))))
#endif

// ---- Messages and the scene change ----
PLAYER_FAKE(func_8007A2BC, "message " + player_fakes::num(ctx->r5))
PLAYER_FAKE(func_80077BF8, "scene change " + player_fakes::flt(mivora::read_u32(rdram, player_fakes::r(ctx->r5))) + " " +
                               player_fakes::num(mivora::read_u32(rdram, player_fakes::r(ctx->r5) + 4)) + " " +
                               player_fakes::num(mivora::read_u32(rdram, player_fakes::r(ctx->r5) + 8)) + " " +
                               player_fakes::num(mivora::read_u32(rdram, player_fakes::r(ctx->r5) + 12)) + " " +
                               player_fakes::flt(ctx->r6))

// ---- Front end hooks ----
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context* ctx, uint32_t callee, uint32_t site) {
    if (player_fakes::recording) player_fakes::calls.push_back("tag " + player_fakes::hex(callee) + " " + player_fakes::hex(site) + " s3 " + player_fakes::hex(ctx->r19));
}
PLAYER_FAKE(quorix_mod_camera_first_person, "first-person hook " + player_fakes::hex(ctx->r4))

// Places the effect type's set-up slot and resets the recorders.
inline void player_fakes_reset(uint8_t* rdram) {
    player_fakes::calls.clear();
    player_fakes::next_effect = 0;
    player_fakes::controlled_actor = 0;
    player_fakes::segment_hit = 0;
    player_fakes::beam_holding = 0;
    player_fakes::launch_found = 1;
    player_fakes::surface_magnitude = 0.0f;
    player_fakes::construct_bodies = false;
    mivora::write_u32(rdram, player_fakes::effect_type, 0x8070FE00);
    quorix_test::place_function(0x8070FE00, player_fakes_effect_set_up);
}
