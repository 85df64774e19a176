// The touch-timed switch: the player's touch turns it on for a fixed time. On, it clears a word
// of a linked object, plays its switch-on track forward and starts its second track; when its time
// is over (and the second track is not holding it) it runs the linked object's release step, sets
// the word back and plays the switch-on track backward from its end.
#include "puzzles/puzzles_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace T = TouchTimedSwitch;
namespace D = touch_switch_data;

// Model load: off, then the model loader with the same arguments.
GAME_FUNCTION(0x80045B60, func_80045B60) {
    write_u32(rdram, a0(ctx) + T::kDeadline, read_u32(rdram, D::kOff));
    func_800875E8(rdram, ctx);
}

// Set-up: binds the two tracks and finds the linked object (its word set to 1, off).
GAME_FUNCTION(0x80045B88, func_80045B88) {
    const uint32_t sw = a0(ctx);
    call(rdram, ctx, func_80083734, {sw});
    bind(rdram, ctx, sw, T::kBindingCount, D::kBindings);
    const int32_t id = read_s32(rdram, sw + T::kLinkedId);
    const uint32_t linked = find_object(rdram, ctx, world_of(rdram, sw), id);
    write_u32(rdram, sw + T::kLinked, linked);
    if (linked != 0) {
        write_s32(rdram, linked + T::kLinkedWord, 1);
    } else {
        std::fprintf(stderr, "[puzzles] Touch-timed switch %08X: no object %d in the level; it plays its tracks only\n", sw, id);
    }
}

// Update: the body's update; a switch whose time is over turns off unless a running second track
// holds it (its record's byte +0x14 still 0); an off switch the player touches turns on, in the
// same update as a turn-off. Touching it while on does not extend its time. A missing linked
// object is left out: only the tracks play.
GAME_FUNCTION(0x80045C40, func_80045C40) {
    const uint32_t sw = a0(ctx);
    call(rdram, ctx, func_80080E80, {sw, a1(ctx)});
    const uint32_t linked = read_u32(rdram, sw + T::kLinked);
    const uint32_t on_track = read_u32(rdram, sw + T::kOnTimeline);
    const uint32_t second = read_u32(rdram, sw + T::kSecondTimeline);
    if (read_f32(rdram, sw + T::kDeadline) < game_time(rdram)) {
        if (second != 0) {
            const uint32_t record = call(rdram, ctx, func_8002490C, {second, 0});
            if (record != 0 && read_u8(rdram, record + TimelineRecord::kStill) == 0) return;
        }
        if (linked != 0) {
            call(rdram, ctx, func_8009BEB0, {linked});
            write_s32(rdram, linked + T::kLinkedWord, 1);
        }
        write_u32(rdram, sw + T::kDeadline, read_u32(rdram, D::kOff));
        if (on_track != 0) start_timeline(rdram, ctx, on_track, sw, -1, duration(rdram, on_track), read_f32(rdram, D::kOffRate));
    }
    const uint32_t p = player_object(rdram);
    if (read_f32(rdram, sw + T::kDeadline) == read_f32(rdram, D::kOff) && p != 0 && touching(rdram, ctx, sw, p)) {
        write_f32(rdram, sw + T::kDeadline, game_time(rdram) + read_f32(rdram, sw + T::kOnTime));
        if (linked != 0) write_s32(rdram, linked + T::kLinkedWord, 0);
        if (on_track != 0) start_timeline(rdram, ctx, on_track, sw, -1, 0.0f, read_f32(rdram, D::kOnRate));
        if (second != 0) play_timeline(rdram, ctx, second, 0, -1, 1.0f);
    }
}

// Message handler: an ended timeline stops every timeline of its definition; then the body's handler.
GAME_FUNCTION(0x80045BE0, func_80045BE0) {
    const uint32_t sw = a0(ctx);
    const uint32_t message = a1(ctx), argument = a2(ctx);
    if (message == TimelineMessage::kStopped) stop_timeline(rdram, ctx, argument, 0);
    call(rdram, ctx, func_80084704, {sw, message, argument});
}
