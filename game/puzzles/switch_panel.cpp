// The timed switch panel: a panel collects its switches by id (380 up to the first id missing).
// Touching a switch presses it (its press animation runs) and the first press starts a time
// limit; every switch pressed in time plays the success sound and timeline and marks the panel
// solved. When the limit passes, or the player touches the panel while it runs, all switches come
// back up and the count restarts.
#include "puzzles/puzzles_private.h"

namespace quorix::game {
namespace {

using namespace level_games;
namespace P = SwitchPanel;
namespace W = PanelSwitch;
namespace D = panel_data;

uint32_t pair_of(int32_t k) { return P::kSwitches + P::kPairSize * static_cast<uint32_t>(k); }
uint32_t switch_at(const uint8_t* rdram, uint32_t panel, int32_t k) { return read_u32(rdram, panel + pair_of(k)); }

void set_switch_state(uint8_t* rdram, mivora_context* ctx, uint32_t sw, int32_t state) {
    call(rdram, ctx, func_800458E4, {sw, static_cast<uint32_t>(state)});
}

void press(uint8_t* rdram, mivora_context* ctx, uint32_t panel, uint32_t sw, int32_t k) {
    if (read_s32(rdram, panel + P::kPressedCount) == 0) {
        write_f32(rdram, panel + P::kDeadline, game_time(rdram) + read_f32(rdram, panel + P::kLimit));
    }
    if (k < 0 || k >= P::kCapacity) {
        std::fprintf(stderr, "[puzzles] Switch panel %08X: switch index %d has no place\n", panel, k);
        return;
    }
    const uint32_t flag = panel + pair_of(k) + P::kPressed;
    if (read_s32(rdram, flag) == 1) return;
    write_s32(rdram, flag, 1);
    set_switch_state(rdram, ctx, sw, W::kGoingDown);
    if (const uint32_t t = read_u32(rdram, panel + P::kPressTimeline); t != 0) play_timeline(rdram, ctx, t, 0, -1, 1.0f);
    const int32_t n = read_s32(rdram, panel + P::kPressedCount) + 1;
    write_s32(rdram, panel + P::kPressedCount, n);
    if (n == read_s32(rdram, panel + P::kFound)) {
        sound(rdram, ctx, D::kSuccessSound);
        write_s32(rdram, panel + P::kSolved, 1);
        if (const uint32_t t = read_u32(rdram, panel + P::kSuccessTimeline); t != 0) play_timeline(rdram, ctx, t, 0, -1, 1.0f);
    } else {
        sound(rdram, ctx, D::kPressSound);
    }
}

// Every switch back up (flag cleared, then state 2) and the press timeline at time 0 with `rate`.
void release_all(uint8_t* rdram, mivora_context* ctx, uint32_t panel, uint32_t rate) {
    sound(rdram, ctx, D::kResetSound);
    for (int32_t k = 0; k < read_s32(rdram, panel + P::kFound) && k < P::kCapacity; k++) {
        write_s32(rdram, panel + pair_of(k) + P::kPressed, 0);
        set_switch_state(rdram, ctx, switch_at(rdram, panel, k), W::kGoingUp);
    }
    if (const uint32_t t = read_u32(rdram, panel + P::kPressTimeline); t != 0) {
        call_with_stack(rdram, ctx, func_80024938, {t, 0, 0, f32_bits(0.0f), read_u32(rdram, rate)});
    }
}

void set_state_and_time(uint8_t* rdram, uint32_t sw, int32_t s) {
    write_s32(rdram, sw + W::kState, s);
    write_f32(rdram, sw + W::kStateTime, game_time(rdram));
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace P = SwitchPanel;
namespace W = PanelSwitch;
namespace D = panel_data;

// Panel model load: no limit running, then the model loader with the same arguments.
GAME_FUNCTION(0x800454B0, func_800454B0) {
    write_u32(rdram, a0(ctx) + P::kDeadline, read_u32(rdram, D::kIdleAtLoad));
    func_800875E8(rdram, ctx);
}

// Panel set-up: binds the tracks and timelines, then takes switches 380, 381, ... up to the
// first id the level lacks (at most 13), each told its panel and tracks.
GAME_FUNCTION(0x800454D8, func_800454D8) {
    const uint32_t panel = a0(ctx);
    call(rdram, ctx, func_80083734, {panel});
    bind(rdram, ctx, panel, P::kBindingCount, D::kBindings);
    for (int32_t k = 0; k < P::kCapacity; k++) {
        const uint32_t sw = find_object(rdram, ctx, world_of(rdram, panel), P::kFirstId + k);
        if (sw == 0) break;
        const int32_t found = read_s32(rdram, panel + P::kFound);
        write_u32(rdram, panel + pair_of(found), sw);
        write_u32(rdram, sw + W::kPanel, panel);
        write_u32(rdram, sw + W::kPressTrack, read_u32(rdram, panel + P::kPressTrack));
        write_u32(rdram, sw + W::kReleaseTrack, read_u32(rdram, panel + P::kReleaseTrack));
        write_s32(rdram, panel + P::kFound, found + 1);
    }
}

// Panel update: the body's update; a passed deadline, or the player touching the panel while a
// limit runs, brings every switch back up and stops the limit.
GAME_FUNCTION(0x8004570C, func_8004570C) {
    const uint32_t panel = a0(ctx);
    call(rdram, ctx, func_80080E80, {panel, a1(ctx)});
    const float deadline = read_f32(rdram, panel + P::kDeadline);
    const uint32_t p = player_object(rdram);
    if (!(deadline < game_time(rdram)) &&
        !(p != 0 && touching(rdram, ctx, panel, p) && deadline < read_f32(rdram, D::kIdleAfterReset))) {
        return;
    }
    write_u32(rdram, panel + P::kDeadline, read_u32(rdram, D::kIdleAfterReset));
    write_s32(rdram, panel + P::kPressedCount, 0);
    release_all(rdram, ctx, panel, D::kUpdateResetRate);
}

// Panel reset operation: every switch back up; the count and a running limit are left alone.
GAME_FUNCTION(0x80045580, func_80045580) { release_all(rdram, ctx, a0(ctx), D::kResetOperationRate); }

// Panel press operation (a1 switch, a2 its index).
GAME_FUNCTION(0x80045628, func_80045628) { press(rdram, ctx, a0(ctx), a1(ctx), static_cast<int32_t>(a2(ctx))); }

// Switch model load: up, then the model loader with the same arguments.
GAME_FUNCTION(0x80045810, func_80045810) {
    write_s32(rdram, a0(ctx) + W::kState, W::kUp);
    func_800875E8(rdram, ctx);
}

// Switch update: the body's update; the player touching it presses it on its panel. A switch
// without a panel presses nothing.
GAME_FUNCTION(0x80045A54, func_80045A54) {
    const uint32_t sw = a0(ctx);
    call(rdram, ctx, func_80080E80, {sw, a1(ctx)});
    const uint32_t p = player_object(rdram);
    const uint32_t panel = read_u32(rdram, sw + W::kPanel);
    if (p == 0 || panel == 0 || !touching(rdram, ctx, sw, p)) return;
    press(rdram, ctx, panel, sw, read_s32(rdram, sw + GameObject::kId) - P::kFirstId);
}

// Switch message handler: an ended animation finishes a move (1 to 0, 2 to 3); a removed one is
// forgotten; then the body's handler.
GAME_FUNCTION(0x80045834, func_80045834) {
    const uint32_t sw = a0(ctx);
    const uint32_t message = a1(ctx);
    const uint32_t argument = a2(ctx);
    if (message == TimelineMessage::kStopped) {
        const int32_t s = read_s32(rdram, sw + W::kState);
        if (s == W::kGoingDown) set_switch_state(rdram, ctx, sw, W::kDown);
        else if (s == W::kGoingUp) set_switch_state(rdram, ctx, sw, W::kUp);
    } else if (message == TimelineMessage::kRemoved) {
        write_u32(rdram, sw + W::kAnimation, 0);
        write_u32(rdram, sw + PhysicsBody::kSolverFlags, read_u32(rdram, sw + PhysicsBody::kSolverFlags) & ~PhysicsBody::kFlagSelfActive);
    }
    call(rdram, ctx, func_80084704, {sw, message, argument});
}

// Switch state setter: going down plays the press track forward (at once down when it was down),
// going up the release track (the press track when there is none) unless it was still up; a
// switch coming back from down continues its running animation at the new rate while it has not
// reached its end.
GAME_FUNCTION(0x800458E4, func_800458E4) {
    const uint32_t sw = a0(ctx);
    const auto s = static_cast<int32_t>(a1(ctx));
    const int32_t current = read_s32(rdram, sw + W::kState);
    set_v0(ctx, 1);
    if (s == current) return;
    float rate = 0.0f;
    uint32_t track = read_u32(rdram, sw + W::kPressTrack);
    if (s == W::kGoingDown) {
        rate = current == W::kDown ? 0.0f : read_f32(rdram, D::kPressRate);
    } else if (s == W::kGoingUp && current != W::kUp) {
        if (const uint32_t release = read_u32(rdram, sw + W::kReleaseTrack); release != 0) track = release;
        rate = read_f32(rdram, D::kReleaseRate);
    }
    set_v0(ctx, 0);
    if (rate == 0.0f) {
        set_state_and_time(rdram, sw, s);
        return;
    }
    write_u32(rdram, sw + PhysicsBody::kSolverFlags, read_u32(rdram, sw + PhysicsBody::kSolverFlags) | PhysicsBody::kFlagSelfActive);
    if (const uint32_t animation = read_u32(rdram, sw + W::kAnimation); animation != 0) {
        if (current != W::kDown) {
            stop_timeline(rdram, ctx, animation, sw);
        } else {
            const uint32_t record = call(rdram, ctx, func_8002490C, {animation, sw});
            if (record != 0 && read_f32(rdram, record + TimelineRecord::kTime) < duration(rdram, animation)) {
                set_timeline_rate(rdram, ctx, animation, sw, rate);
                set_state_and_time(rdram, sw, s);
                return;
            }
            stop_timeline(rdram, ctx, animation, sw);
        }
    }
    // A switch whose level data names no track has nothing to animate.
    if (track != 0) {
        start_timeline(rdram, ctx, track, sw, P::kFirstId, rate > 0.0f ? 0.0f : duration(rdram, track), rate);
    }
    write_u32(rdram, sw + W::kAnimation, track);
    set_state_and_time(rdram, sw, s);
}
