// The board game's opponent: a body by the board that turns about its vertical axis to glance at
// cells and aim at its target cell, comments through texts, waves its two arms while it turns, and
// once it rests lets the game throw its ball. The player's ball hitting it in a turn shakes it; in
// its own turn it then aims at a random empty cell instead. Its set-up initialises the trial reward.
#include <cmath>
#include <utility>

#include "minigames/minigames_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace G = BoardGame;
namespace O = BoardOpponent;
namespace D = opponent_data;

namespace {

uint32_t game_of(const uint8_t* rdram, uint32_t opponent) { return read_u32(rdram, opponent + O::kGame); }
uint32_t arm(const uint8_t* rdram, uint32_t opponent, int32_t side) { return read_u32(rdram, opponent + O::kArms + 4 * static_cast<uint32_t>(side)); }
void set_arm(uint8_t* rdram, mivora_context* ctx, uint32_t opponent, int32_t side, int32_t mode) {
    if (const uint32_t a = arm(rdram, opponent, side); a != 0) call(rdram, ctx, func_800662D0, {a, static_cast<uint32_t>(mode)});
}
void text_from(uint8_t* rdram, mivora_context* ctx, uint32_t table, uint32_t r) {
    text(rdram, ctx, read_s32(rdram, table + 4 * (r & 3u)));
}
// The angle of cell c with step s.
float cell_angle(const uint8_t* rdram, int32_t c, uint32_t step) {
    return static_cast<float>(c % 9) * read_f32(rdram, step) - read_f32(rdram, D::kCellOffset);
}

// The signed angle from the opponent's facing to the cell it aims at (a target cell of -1 gives
// the lowest empty cell; no cell to aim at gives 0).
float aim_angle(uint8_t* rdram, mivora_context* ctx, uint32_t opponent) {
    const uint32_t game = game_of(rdram, opponent);
    if (game == 0) return 0.0f;
    int32_t t = read_s32(rdram, game + G::kTargetCell);
    if (t == G::kNoEntry) {
        const uint32_t b = read_u32(rdram, game + G::kBoard);
        for (int32_t i = 0; i < G::kCellCount && t < 0; i++) {
            if (((b >> (3 * i)) & 7u) == 0) t = i;
        }
    }
    const uint32_t cell = t >= 0 && t < G::kCellCount ? read_u32(rdram, game + G::kCells + 4 * static_cast<uint32_t>(t)) : 0u;
    if (cell == 0) return 0.0f;
    StackFrame frame(rdram, ctx, 56);
    const uint32_t axis = frame.at(16), facing = frame.at(28), towards = frame.at(40);
    copy_words(rdram, axis, kReferenceAxisA, 3);
    const Vec3 side = load_vec3(rdram, opponent + GameObject::kHomeRotation + Mtx3f::at(1, 0));
    store_vec3(rdram, facing, {side[0], side[1], 0.0f});
    const Vec3 c = load_vec3(rdram, cell + GameObject::kWorldPosition);
    const Vec3 o = load_vec3(rdram, opponent + GameObject::kWorldPosition);
    store_vec3(rdram, towards, {c[0] - o[0], c[1] - o[1], 0.0f});
    call(rdram, ctx, func_8009B138, {axis, facing, towards});
    return f0(ctx);
}

} // namespace

// Re-parent slot: remembers the game (its parent), then re-parents keeping its pose.
GAME_FUNCTION(0x800654D4, func_800654D4) {
    const uint32_t opponent = a0(ctx);
    write_u32(rdram, opponent + O::kGame, read_u32(rdram, opponent + GameObject::kParent));
    call(rdram, ctx, func_800824A0, {opponent, a1(ctx)});
}

// Set-up slot: the trial reward's initialisation, the body's set-up, registered in its game, and
// turned by its start angle about its vertical axis.
GAME_FUNCTION(0x80065544, func_80065544) {
    const uint32_t opponent = a0(ctx);
    init_trial_reward(rdram, ctx, world_of(rdram, opponent));
    call(rdram, ctx, func_80083734, {opponent});
    if (const uint32_t game = game_of(rdram, opponent); game != 0) write_u32(rdram, game + G::kOpponent, opponent);
    const float angle = read_f32(rdram, D::kStartAngle);
    write_f32(rdram, opponent + O::kAngle, angle);
    StackFrame frame(rdram, ctx, 96);
    const uint32_t r = frame.at(16), out = frame.at(52);
    rotate_axis(rdram, ctx, angle, opponent + GameObject::kLocalRotation + Mtx3f::at(2, 0), r);
    call(rdram, ctx, mtx3f_concat, {opponent + GameObject::kLocalRotation, r, out});
    call_class_slot(rdram, ctx, opponent, ObjectClass::kSetRotation, {out});
}

// State setter. One random number r is drawn per change (state 7 draws a new one for each of its
// eight swaps and its text then takes the last). Rest stops it and rests the arms; the other
// states turn it to an angle (front, a glance at a corner cell, a second glance, its target cell,
// a shake when hit, a random empty cell), flapping the arms when hit and shaken and otherwise
// swinging them to the side of a turn larger than the game's threshold.
GAME_FUNCTION(0x8006589C, func_8006589C) {
    const uint32_t opponent = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    if (n == read_s32(rdram, opponent + O::kState)) return;
    uint32_t r = random(rdram, ctx);
    const uint32_t game = game_of(rdram, opponent);
    const float current = read_f32(rdram, opponent + O::kAngle);
    float a = 0.0f;
    switch (n) {
    case O::kAtRest:
        stop_motion(rdram, ctx, opponent);
        set_arm(rdram, ctx, opponent, 0, OpponentArm::kRest);
        set_arm(rdram, ctx, opponent, 1, OpponentArm::kRest);
        break;
    case O::kGlance:
        text_from(rdram, ctx, D::kGlanceTexts, r);
        a = current >= 0.0f ? cell_angle(rdram, static_cast<int32_t>(r % 2), D::kGlanceStepPositive)
                            : cell_angle(rdram, 8 - static_cast<int32_t>(r % 2), D::kGlanceStepNegative);
        break;
    case O::kSecondGlance:
        text_from(rdram, ctx, D::kSecondGlanceTexts, r);
        a = current < 0.0f ? cell_angle(rdram, 8 - static_cast<int32_t>(r % 2), D::kSecondStepNegative)
                           : cell_angle(rdram, static_cast<int32_t>(r % 2), D::kSecondStepPositive);
        break;
    case O::kAim:
        text_from(rdram, ctx, D::kAimTexts, r);
        a = aim_angle(rdram, ctx, opponent);
        break;
    case O::kHit:
        text_from(rdram, ctx, game != 0 && read_s32(rdram, game + G::kTurn) == G::kPlayersTurn ? D::kHitInPlayerTurnTexts : D::kHitTexts, r);
        a = current >= 0.0f ? cell_angle(rdram, static_cast<int32_t>(r % 3), D::kHitStepPositive)
                            : cell_angle(rdram, 8 - static_cast<int32_t>(r % 3), D::kHitStepNegative);
        break;
    case O::kShaken:
        text_from(rdram, ctx, D::kShakenTexts, r);
        a = current >= 0.0f ? read_f32(rdram, D::kShakePositive) : read_f32(rdram, D::kShakeNegative);
        break;
    case O::kRandomAim:
        if (game != 0) {
            int32_t list[G::kCellCount];
            for (int32_t k = 0; k < G::kCellCount; k++) list[k] = read_s32(rdram, D::kCandidates + 4 * static_cast<uint32_t>(k));
            const int32_t t = read_s32(rdram, game + G::kTargetCell);
            list[8] = t;
            // A target outside the nine cells has no entry to swap (the game wrote past the list).
            if (t >= 0 && t < G::kCellCount) list[t] = 8;
            for (int32_t i = 0; i < 8; i++) {
                r = random(rdram, ctx);
                std::swap(list[i], list[r % 8]);
            }
            const uint32_t b = read_u32(rdram, game + G::kBoard);
            int32_t chosen = G::kNoEmptyCell;
            for (int32_t k = 0; k < G::kCellCount && chosen == G::kNoEmptyCell; k++) {
                if (list[k] >= 0 && list[k] < G::kCellCount && ((b >> (3 * list[k])) & 7u) == 0) chosen = list[k];
            }
            write_s32(rdram, game + G::kTargetCell, chosen);
        }
        text_from(rdram, ctx, D::kRandomAimTexts, r);
        a = aim_angle(rdram, ctx, opponent);
        break;
    default:
        break;
    }
    if (n >= O::kFront && n <= O::kRandomAim) {
        StackFrame frame(rdram, ctx, 56);
        const uint32_t rotation = frame.at(16);
        rotate_axis(rdram, ctx, a, opponent + GameObject::kHomeRotation + Mtx3f::at(2, 0), rotation);
        call(rdram, ctx, mtx3f_concat, {opponent + GameObject::kHomeRotation, rotation, opponent + O::kTarget});
        if (n == O::kHit || n == O::kShaken) {
            set_arm(rdram, ctx, opponent, 0, OpponentArm::kFlap);
            set_arm(rdram, ctx, opponent, 1, OpponentArm::kFlap);
        } else if (std::fabs(a - current) > read_f32(rdram, D::kArmThreshold)) {
            const bool negative = a - current < 0.0f;
            set_arm(rdram, ctx, opponent, negative ? 1 : 0, OpponentArm::kSwingOne);
            set_arm(rdram, ctx, opponent, negative ? 0 : 1, OpponentArm::kSwingOther);
        }
        write_f32(rdram, opponent + O::kAngle, a);
    }
    write_s32(rdram, opponent + O::kState, n);
    write_f32(rdram, opponent + O::kStateTime, game_time(rdram));
}

// Update slot: the body's update; a turn that is complete (or has taken longer than the game's
// limit) moves on: 1, 4 and 7 to rest, 2 to 3, 3 to 4, 6 to 7, and 5 to 6 in its own turn, else to rest.
GAME_FUNCTION(0x80065620, func_80065620) {
    const uint32_t opponent = a0(ctx);
    call(rdram, ctx, func_80080E80, {opponent, a1(ctx)});
    const int32_t state = read_s32(rdram, opponent + O::kState);
    if (state == O::kAtRest) return;
    const float d = dot(load_vec3(rdram, opponent + GameObject::kLocalRotation + Mtx3f::at(1, 0)),
                        load_vec3(rdram, opponent + O::kTarget + Mtx3f::at(1, 0)));
    const bool complete = read_f32(rdram, D::kTurnOne) - d < read_f32(rdram, D::kTurnTolerance);
    if (!complete && game_time(rdram) - read_f32(rdram, opponent + O::kStateTime) <= read_f32(rdram, D::kTurnTimeout)) {
        clear_settled(rdram, opponent);
        return;
    }
    int32_t next = O::kAtRest;
    switch (state) {
    case O::kGlance: next = O::kSecondGlance; break;
    case O::kSecondGlance: next = O::kAim; break;
    case O::kHit: {
        const uint32_t game = game_of(rdram, opponent);
        next = game != 0 && read_s32(rdram, game + G::kTurn) == G::kOpponentsTurn ? O::kShaken : O::kAtRest;
        break;
    }
    case O::kShaken: next = O::kRandomAim; break;
    default: break;
    }
    call(rdram, ctx, func_8006589C, {opponent, static_cast<uint32_t>(next)});
}

// World-step pass: the body's pass; outside rest it turns towards its target orientation at the
// rate of its state.
GAME_FUNCTION(0x80065754, func_80065754) {
    const uint32_t opponent = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_8008080C, {opponent, f32_bits(dt)});
    const int32_t state = read_s32(rdram, opponent + O::kState);
    if (state == O::kAtRest) return;
    const float k = state == O::kShaken ? read_f32(rdram, D::kShakenRate)
                    : (state == O::kHit || state == O::kRandomAim) ? read_f32(rdram, D::kHitRate) : read_f32(rdram, D::kRate);
    call_with_stack(rdram, ctx, func_80082A78, {opponent, f32_bits(dt), opponent + O::kTarget, 0, f32_bits(k), f32_bits(k / dt)});
}

// Contact callback: in either side's turn, the player's ball hitting a calm opponent makes sound
// 88 and state 5; a second hit while shaken (5 to 7) is ignored.
GAME_FUNCTION(0x80065808, func_80065808) {
    const uint32_t opponent = a0(ctx);
    const uint32_t contact = a1(ctx), side = a2(ctx);
    const uint32_t game = game_of(rdram, opponent);
    if (game == 0) return;
    const int32_t turn = read_s32(rdram, game + G::kTurn);
    const int32_t state = read_s32(rdram, opponent + O::kState);
    if ((turn != G::kPlayersTurn && turn != G::kOpponentsTurn) || state == O::kHit || state == O::kShaken || state == O::kRandomAim) {
        return;
    }
    if (!is_class(rdram, ctx, other_root(rdram, contact, side), ChallengePad::kPlayerBallClass)) return;
    sound(rdram, ctx, 88);
    call(rdram, ctx, func_8006589C, {opponent, static_cast<uint32_t>(O::kHit)});
}
