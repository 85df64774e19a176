// Target practice on a challenge pad: three stages, each needing a number of knocked-down targets
// of one kind (3 of kind 0, 4 of kind 1, 5 of kind 2); a target of another kind is a miss, and
// three misses lose the game. Winning the third stage awards trial bit 1. Knocked targets right
// themselves and are set up again at every stage change.
#include "minigames/minigames_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace P = ChallengePad;
namespace R = TargetRange;
namespace T = TipTarget;
namespace D = target_data;

namespace {

struct StageRule {
    int32_t kind, needed, next;
};
StageRule rule_of(int32_t stage) {
    switch (stage) {
    case R::kSecond: return {1, 4, R::kThird};
    case R::kThird: return {2, 5, R::kWon};
    default: return {0, 3, R::kSecond};
    }
}

void set_stage(uint8_t* rdram, mivora_context* ctx, uint32_t range, int32_t s) { call(rdram, ctx, func_800643B4, {range, static_cast<uint32_t>(s)}); }
int32_t stage_of(const uint8_t* rdram, uint32_t range) { return read_s32(rdram, range + R::kStage); }

void set_target_state(uint8_t* rdram, mivora_context* ctx, uint32_t target, int32_t s) {
    call(rdram, ctx, func_800649C8, {target, static_cast<uint32_t>(s)});
}

} // namespace

// The range's pad setter (slot +0xAC): a starting game releases every member, sets stage 1 and
// pushes song 14; a finished one keeps its stage; any other state goes to stage 0. Then the
// common setter.
GAME_FUNCTION(0x8006432C, func_8006432C) {
    const uint32_t range = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    if (n != pad_state(rdram, range)) {
        if (n == P::kRunning) {
            write_s32(rdram, range + P::kToRelease, P::kNoLimit);
            set_stage(rdram, ctx, range, R::kFirst);
            call(rdram, ctx, func_800912A4, {R::kSong, 0xFFFFFFFF});
            write_s32(rdram, range + P::kSongPushed, 1);
        } else if (n != P::kOver) {
            set_stage(rdram, ctx, range, R::kIdle);
        }
    }
    call(rdram, ctx, func_8006409C, {range, static_cast<uint32_t>(n)});
}

// Stage setter: announces the stage (texts 120 to 122), loses (126) or awards trial bit 1, ends
// the pad's game after the last two, and sets every target back up for any stage but 0.
GAME_FUNCTION(0x800643B4, func_800643B4) {
    const uint32_t range = a0(ctx);
    const auto s = static_cast<int32_t>(a1(ctx));
    if (s == stage_of(rdram, range)) return;
    switch (s) {
    case R::kFirst:
        text(rdram, ctx, 120);
        write_u8(rdram, range + R::kHits, 0);
        write_u8(rdram, range + R::kMisses, 0);
        break;
    case R::kSecond:
        text(rdram, ctx, 121);
        write_u8(rdram, range + R::kHits, 0);
        break;
    case R::kThird:
        text(rdram, ctx, 122);
        write_u8(rdram, range + R::kHits, 0);
        break;
    case R::kLost:
        text(rdram, ctx, 126);
        request_pad_state(rdram, ctx, range, P::kOver);
        break;
    case R::kWon:
        award_trial(rdram, ctx, TrialReward::kTargetBit);
        request_pad_state(rdram, ctx, range, P::kOver);
        break;
    default:
        break;
    }
    if (s != R::kIdle) {
        for (uint32_t t = read_u32(rdram, range + R::kTargets); t != 0; t = read_u32(rdram, t + T::kNext)) {
            call_class_slot(rdram, ctx, t, level_slots::kSetStateA8, {static_cast<uint32_t>(T::kSetUp)});
        }
    }
    write_s32(rdram, range + R::kStage, s);
    write_f32(rdram, range + R::kStageTime, game_time(rdram));
}

// Counts a knocked-down target while the game runs: the wanted kind is a hit (18), any other a
// miss (19); the hit that completes a stage moves on (and shows no count), the third miss loses;
// otherwise the count text of the stage shows the hits and misses.
GAME_FUNCTION(0x8006459C, func_8006459C) {
    const uint32_t range = a0(ctx), target = a1(ctx);
    if (pad_state(rdram, range) != P::kRunning) return;
    int32_t stage = stage_of(rdram, range);
    if (stage != R::kFirst && stage != R::kSecond && stage != R::kThird) {
        set_stage(rdram, ctx, range, R::kFirst);
        stage = R::kFirst;
    }
    const StageRule rule = rule_of(stage);
    if (read_s32(rdram, target + T::kKind) == rule.kind) {
        const uint8_t hits = static_cast<uint8_t>(read_u8(rdram, range + R::kHits) + 1);
        write_u8(rdram, range + R::kHits, hits);
        sound(rdram, ctx, 18);
        if (hits == rule.needed) set_stage(rdram, ctx, range, rule.next);
    } else {
        const uint8_t misses = static_cast<uint8_t>(read_u8(rdram, range + R::kMisses) + 1);
        write_u8(rdram, range + R::kMisses, misses);
        sound(rdram, ctx, 19);
        if (misses == R::kMissLimit) set_stage(rdram, ctx, range, R::kLost);
    }
    const int32_t now = stage_of(rdram, range);
    if (now == rule.next || now < R::kFirst || now > R::kThird) return;
    write_u32(rdram, D::kShownHits, read_u8(rdram, range + R::kHits));
    write_u32(rdram, D::kShownMisses, read_u8(rdram, range + R::kMisses));
    text(rdram, ctx, 122 + now, 0, D::kShownHits);
}

// Re-parent slot of a target: remembers its owner, then re-parents keeping its pose.
GAME_FUNCTION(0x80064758, func_80064758) {
    const uint32_t target = a0(ctx);
    write_u32(rdram, target + T::kOwner, read_u32(rdram, target + GameObject::kParent));
    call(rdram, ctx, func_800824A0, {target, a1(ctx)});
}

// Set-up slot of a target: the body's set-up, onto its owner's list, its lying-down orientation
// (a turn about its angular constraint's axis), and every seventh target set up in the game's run
// (old counts 4, 11, 18, ...: the count is never reset) starts lying down.
GAME_FUNCTION(0x8006477C, func_8006477C) {
    const uint32_t target = a0(ctx);
    call(rdram, ctx, func_80083734, {target});
    if (const uint32_t owner = read_u32(rdram, target + T::kOwner); owner != 0) {
        write_u32(rdram, target + T::kNext, read_u32(rdram, owner + R::kTargets));
        write_u32(rdram, owner + R::kTargets, target);
    }
    {
        StackFrame frame(rdram, ctx, 64);
        const uint32_t r = frame.at(24);
        rotate_axis(rdram, ctx, read_f32(rdram, D::kLyingAngle), target + PhysicsBody::kAngularAxis, r);
        call(rdram, ctx, mtx3f_concat, {r, target + GameObject::kWorldRotation, target + T::kLyingRotation});
    }
    const int32_t old = read_s32(rdram, D::kSetUpCount);
    write_s32(rdram, D::kSetUpCount, old + 1);
    if (old % 7 == 4) {
        call_class_slot(rdram, ctx, target, ObjectClass::kSetRotation, {target + T::kLyingRotation});
        set_target_state(rdram, ctx, target, T::kDown);
    }
}

// Update slot of a target: the body's update; while the owner's game runs, an upright target
// tipped past the game's threshold has fallen, and a set-up target at rest and upright again is
// upright.
GAME_FUNCTION(0x80064848, func_80064848) {
    const uint32_t target = a0(ctx);
    call(rdram, ctx, func_80080E80, {target, a1(ctx)});
    const uint32_t owner = read_u32(rdram, target + T::kOwner);
    if (owner == 0 || pad_state(rdram, owner) != P::kRunning) return;
    const float d = dot(load_vec3(rdram, target + GameObject::kLocalRotation + Mtx3f::at(1, 0)),
                        load_vec3(rdram, target + GameObject::kHomeRotation + Mtx3f::at(1, 0)));
    const int32_t state = read_s32(rdram, target + T::kState);
    if (state == T::kUpright && d < read_f32(rdram, D::kFallen)) {
        set_target_state(rdram, ctx, target, T::kDown);
    } else if (state == T::kSetUp && (read_u32(rdram, target + GameObject::kFlags) & GameObject::kFlagResting) != 0 &&
               read_f32(rdram, D::kUprightOne) - d < read_f32(rdram, D::kUprightTolerance)) {
        set_target_state(rdram, ctx, target, T::kUpright);
    }
}

// World-step pass of a target: the body's pass, then turned towards lying down (state 1) or its
// initial orientation.
GAME_FUNCTION(0x80064958, func_80064958) {
    const uint32_t target = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_8008080C, {target, dt});
    const uint32_t orientation =
        read_s32(rdram, target + T::kState) == T::kDown ? target + T::kLyingRotation : target + GameObject::kHomeRotation;
    call_with_stack(rdram, ctx, func_80080684,
                    {target, orientation, D::kOrientationGains, math_data::kZeroVector, D::kAngularGains, dt});
}

// Target state setter: a fall is counted by the owner first, and a stage change that set the
// target back up meanwhile leaves it there.
GAME_FUNCTION(0x800649C8, func_800649C8) {
    const uint32_t target = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    if (n == read_s32(rdram, target + T::kState)) return;
    if (n == T::kDown) {
        if (const uint32_t owner = read_u32(rdram, target + T::kOwner); owner != 0) call(rdram, ctx, func_8006459C, {owner, target});
        if (read_s32(rdram, target + T::kState) == T::kSetUp) return;
    }
    write_s32(rdram, target + T::kState, n);
    clear_settled(rdram, target);
    write_f32(rdram, target + T::kStateTime, game_time(rdram));
}
