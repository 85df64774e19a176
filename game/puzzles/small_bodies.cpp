// Two small stand-alone body types: a body that cannot move (both constraints locked from its
// constructor) and the blink signal, whose wanted value repeats a nine-second pattern of
// half-second steps: on, a steady part of the level's length, blinks, then off.
#include "puzzles/puzzles_private.h"
#include "quorix_game/console_float.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace B = BlinkSignal;

namespace {
// The wanted value at pattern step s for a steady part of `steady` half-second steps.
int32_t wanted_at(int32_t s, int32_t steady) {
    if (s <= 1) return 1;
    if (s <= 8) return s < steady + 2 ? 1 : 0;
    if (s <= 15) return (s & 1) == 0 ? 1 : 0;
    return 0;
}
} // namespace

// Constructor of a locked body: the body constructor, then both constraints locked.
GAME_FUNCTION(0x80063B70, func_80063B70) {
    const uint32_t body = a0(ctx);
    func_8007F580(rdram, ctx);
    write_s32(rdram, body + PhysicsBody::kLinearMode, static_cast<int32_t>(PhysicsBody::kModeLocked));
    write_s32(rdram, body + PhysicsBody::kAngularMode, static_cast<int32_t>(PhysicsBody::kModeLocked));
}

// Blink signal update: the body's update; at each new pattern step the wanted value is worked
// out again and stored with its time when it differs from the linked record's value.
GAME_FUNCTION(0x80063BA4, func_80063BA4) {
    const uint32_t signal = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const int32_t k = trunc_w((game_time(rdram) + dt) * 2.0f);
    const int32_t s = k % B::kSteps;
    call(rdram, ctx, func_80020B6C, {signal, f32_bits(dt)});
    if (s == read_s32(rdram, signal + B::kStep)) return;
    const int32_t v = wanted_at(s, read_s32(rdram, signal + B::kSteady));
    const uint32_t linked = read_u32(rdram, signal + B::kLinked);
    // Without a linked record the signal's own wanted value stands in for the record's.
    const int32_t shown = linked != 0 ? read_s32(rdram, linked + B::kLinkedValue) : read_s32(rdram, signal + B::kWanted);
    if (v != shown) {
        write_s32(rdram, signal + B::kWanted, v);
        write_f32(rdram, signal + B::kChangeTime, game_time(rdram));
    }
    write_s32(rdram, signal + B::kStep, s);
}
