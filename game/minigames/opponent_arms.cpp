// The board opponent's two arms, which swing to a set angle when it turns and flap at random
// angles when it is hit, and the opponent's ball, which reports how its flight ended so that the
// game can pass the turn and take it out of the world.
#include "minigames/minigames_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace A = OpponentArm;
namespace D = arm_data;
namespace B = OpponentBall;

namespace {
// Sets the arm's swing target for mode 1 to 4 (side 0 mirrors the angle) with its time.
void aim_arm(uint8_t* rdram, mivora_context* ctx, uint32_t arm, int32_t m) {
    if (m == A::kStill) {
        stop_motion(rdram, ctx, arm);
    } else {
        float angle = 0.0f;
        if (m == A::kSwingOne) angle = read_f32(rdram, D::kSwingOne);
        else if (m == A::kSwingOther) angle = read_f32(rdram, D::kSwingOther);
        else if (m == A::kFlap) angle = static_cast<float>(random(rdram, ctx) % 4) * read_f32(rdram, D::kFlapStep) + read_f32(rdram, D::kFlapBase);
        if (read_s32(rdram, arm + A::kSide) == 0) angle = -angle;
        StackFrame frame(rdram, ctx, 56);
        const uint32_t r = frame.at(16);
        rotate_axis(rdram, ctx, angle, arm + GameObject::kHomeRotation + Mtx3f::at(1, 0), r);
        call(rdram, ctx, mtx3f_concat, {r, arm + GameObject::kHomeRotation, arm + A::kTarget});
    }
    write_s32(rdram, arm + A::kMode, m);
    write_f32(rdram, arm + A::kModeTime, game_time(rdram));
}
} // namespace

// Set-up slot of an arm: the body's set-up, then registered in its parent (the opponent) by side.
// A side other than 0 or 1 registers nothing (it would overwrite the opponent's next field).
GAME_FUNCTION(0x80066118, func_80066118) {
    const uint32_t arm = a0(ctx);
    call(rdram, ctx, func_80083734, {arm});
    const int32_t side = read_s32(rdram, arm + A::kSide);
    const uint32_t parent = read_u32(rdram, arm + GameObject::kParent);
    if (side < 0 || side > 1 || parent == 0) {
        std::fprintf(stderr, "[minigames] Opponent arm %08X: side %d has no place\n", arm, side);
        return;
    }
    write_u32(rdram, parent + BoardOpponent::kArms + 4 * static_cast<uint32_t>(side), arm);
}

// Arm mode setter: a new mode aims the arm (still, rest, either swing, a random flap angle); asking
// the current mode again only renews a flap.
GAME_FUNCTION(0x800662D0, func_800662D0) {
    const uint32_t arm = a0(ctx);
    const auto m = static_cast<int32_t>(a1(ctx));
    if (m == read_s32(rdram, arm + A::kMode) && m != A::kFlap) return;
    aim_arm(rdram, ctx, arm, m);
}

// Arm update: the body's update; once a swing is complete or has taken longer than the game's
// limit, a flap renews itself after its interval and the other swings come to a stop.
GAME_FUNCTION(0x80066154, func_80066154) {
    const uint32_t arm = a0(ctx);
    call(rdram, ctx, func_80080E80, {arm, a1(ctx)});
    const int32_t mode = read_s32(rdram, arm + A::kMode);
    if (mode == A::kStill) return;
    const float d = dot(load_vec3(rdram, arm + GameObject::kLocalRotation + Mtx3f::at(2, 0)),
                        load_vec3(rdram, arm + A::kTarget + Mtx3f::at(2, 0)));
    const bool complete = read_f32(rdram, D::kSwingDoneOne) - d < read_f32(rdram, D::kSwingTolerance);
    const float in_mode = game_time(rdram) - read_f32(rdram, arm + A::kModeTime);
    if (!complete && in_mode <= read_f32(rdram, D::kSwingTimeout)) {
        if (const uint32_t parent = read_u32(rdram, arm + GameObject::kParent); parent != 0) clear_settled(rdram, parent);
        return;
    }
    if (mode == A::kFlap) {
        if (in_mode >= read_f32(rdram, D::kFlapInterval)) aim_arm(rdram, ctx, arm, A::kFlap);
    } else {
        call(rdram, ctx, func_800662D0, {arm, static_cast<uint32_t>(A::kStill)});
    }
}

// Arm pass: the body's pass; outside mode 0 it turns towards its target at its mode's rate.
GAME_FUNCTION(0x8006625C, func_8006625C) {
    const uint32_t arm = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_8008080C, {arm, f32_bits(dt)});
    const int32_t mode = read_s32(rdram, arm + A::kMode);
    if (mode == A::kStill) return;
    const float k = read_f32(rdram, mode == A::kFlap ? D::kFlapRate : D::kRate);
    call_with_stack(rdram, ctx, func_80082A78, {arm, f32_bits(dt), arm + A::kTarget, 0, f32_bits(k), f32_bits(k / dt)});
}

// Re-parent slot of the ball: remembers the game, re-parents keeping its pose, frees both constraints.
GAME_FUNCTION(0x80065FF0, func_80065FF0) {
    const uint32_t ball = a0(ctx);
    write_u32(rdram, ball + B::kGame, read_u32(rdram, ball + GameObject::kParent));
    call(rdram, ctx, func_800824A0, {ball, a1(ctx)});
    call_with_stack(rdram, ctx, func_80081FB8, {ball, 0, 0, 0, 0});
}

// Set-up slot of the ball: the body's set-up, then registered in its game.
GAME_FUNCTION(0x80066038, func_80066038) {
    const uint32_t ball = a0(ctx);
    call(rdram, ctx, func_80083734, {ball});
    if (const uint32_t game = read_u32(rdram, ball + B::kGame); game != 0) write_u32(rdram, game + BoardGame::kBall, ball);
}

// Ball contact callback: a ball of class 49 or a body of class 56 stops it as state 2, anything
// else as state 3 (the last contact reported in a step decides).
GAME_FUNCTION(0x80066068, func_80066068) {
    const uint32_t ball = a0(ctx);
    const uint32_t other = other_root(rdram, a1(ctx), a2(ctx));
    const bool by_ball = is_class(rdram, ctx, other, ChallengePad::kPlayerBallClass) || is_class(rdram, ctx, other, B::kStopperClass);
    call(rdram, ctx, func_800660F8, {ball, static_cast<uint32_t>(by_ball ? B::kStoppedByBall : B::kStopped)});
}

// Ball state setter: the state and, when it changes, its time.
GAME_FUNCTION(0x800660F8, func_800660F8) {
    const uint32_t ball = a0(ctx);
    const auto s = static_cast<int32_t>(a1(ctx));
    if (s == read_s32(rdram, ball + B::kState)) return;
    write_s32(rdram, ball + B::kState, s);
    write_f32(rdram, ball + B::kStateTime, game_time(rdram));
}
