// Timed contact switches and their counter. A switch turns on when an object of class 96 (or
// derived) touches it and off a fixed time after the last such touch; each change flips its
// marker row and sends it message 24 (on) or 25 (off) through its own message slot. The counter
// listens to up to ten switches and counts those messages: the first on starts song 4, each off
// clicks, the last off ends the song, and ten on at once finish the puzzle for good.
#include "puzzles/puzzles_private.h"

namespace quorix::game {
namespace {

using namespace level_games;
namespace S = TimedContactSwitch;
namespace C = SwitchCounter;

// Negates the marker row, marks the body as driven and sends the change to the switch itself.
void change(uint8_t* rdram, mivora_context* ctx, uint32_t sw, uint32_t message) {
    for (uint32_t k = 0; k < 3; k++) {
        const uint32_t at = sw + S::kMarkerRow + 4 * k;
        write_f32(rdram, at, -read_f32(rdram, at));
    }
    clear_settled(rdram, sw);
    send_message(rdram, ctx, sw, message, 0);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace S = TimedContactSwitch;
namespace C = SwitchCounter;

// Switch constructor: the body initialiser, then the game's on-duration.
GAME_FUNCTION(0x80041264, func_80041264) {
    const uint32_t sw = a0(ctx);
    call(rdram, ctx, func_8007F580, {sw, a1(ctx), a2(ctx)});
    write_u32(rdram, sw + S::kDuration, read_u32(rdram, contact_switch_data::kOnDuration));
}

// Switch update: the body's update; an on switch not touched for longer than its duration turns off.
GAME_FUNCTION(0x80041298, func_80041298) {
    const uint32_t sw = a0(ctx);
    call(rdram, ctx, func_80080E80, {sw, a1(ctx)});
    if (read_s32(rdram, sw + S::kOn) != 0 &&
        game_time(rdram) - read_f32(rdram, sw + S::kTouchTime) > read_f32(rdram, sw + S::kDuration)) {
        change(rdram, ctx, sw, S::kMessageOff);
        write_s32(rdram, sw + S::kOn, 0);
    }
}

// Switch contact callback (a1 contact, a2 the switch's side): a class-96 toucher turns an off
// switch on (sound 18) and, on or off, moves the off time forward.
GAME_FUNCTION(0x8004133C, func_8004133C) {
    const uint32_t sw = a0(ctx);
    const uint32_t contact = a1(ctx);
    const uint32_t side = a2(ctx);
    if (!is_class(rdram, ctx, other_root(rdram, contact, side), S::kToucherClass)) return;
    if (read_s32(rdram, sw + S::kOn) == 0) {
        change(rdram, ctx, sw, S::kMessageOn);
        write_s32(rdram, sw + S::kOn, 1);
        sound(rdram, ctx, 18);
    }
    write_f32(rdram, sw + S::kTouchTime, game_time(rdram));
}

// Counter constructor: the body initialiser, not done, nothing counted.
GAME_FUNCTION(0x80041414, func_80041414) {
    const uint32_t counter = a0(ctx);
    call(rdram, ctx, func_8007F580, {counter, a1(ctx), a2(ctx)});
    write_s32(rdram, counter + C::kDone, 0);
    write_s32(rdram, counter + C::kCount, 0);
}

// Counter set-up: binds its switches and timeline, listens to each switch up to the first empty
// slot, and leaves its world's hierarchy.
GAME_FUNCTION(0x80041444, func_80041444) {
    const uint32_t counter = a0(ctx);
    call(rdram, ctx, func_80083734, {counter});
    bind(rdram, ctx, counter, C::kBindingCount, contact_switch_data::kBindings);
    for (int32_t k = 0; k < C::kSwitchCapacity; k++) {
        const uint32_t sw = read_u32(rdram, counter + C::kSwitches + 4 * static_cast<uint32_t>(k));
        if (sw == 0) break;
        call(rdram, ctx, func_80050B78, {sw, counter});
    }
    call(rdram, ctx, func_8008C590, {world_of(rdram, counter), counter});
}

// Counter message handler: the body's handler, then, until done, messages 24 and 25 counted.
GAME_FUNCTION(0x800414C8, func_800414C8) {
    const uint32_t counter = a0(ctx);
    const uint32_t message = a1(ctx);
    call(rdram, ctx, func_80084704, {counter, message, a2(ctx)});
    if (read_s32(rdram, counter + C::kDone) != 0) return;
    if (message == S::kMessageOn) {
        const int32_t n = read_s32(rdram, counter + C::kCount) + 1;
        write_s32(rdram, counter + C::kCount, n);
        if (n < C::kSwitchCapacity) {
            if (n == 1) call(rdram, ctx, func_800912A4, {C::kSong, 0xFFFFFFFF});
        } else if (n == C::kSwitchCapacity) {
            write_s32(rdram, counter + C::kDone, 1);
            call(rdram, ctx, func_800913F0);
            start_timeline(rdram, ctx, read_u32(rdram, counter + C::kTimeline), 0, -1, 0.0f,
                           read_f32(rdram, contact_switch_data::kTimelineRate));
            sound(rdram, ctx, 26);
        }
    } else if (message == S::kMessageOff) {
        const int32_t n = read_s32(rdram, counter + C::kCount) - 1;
        write_s32(rdram, counter + C::kCount, n);
        sound(rdram, ctx, 114);
        if (n == 0) call(rdram, ctx, func_800913F0);
    }
}
