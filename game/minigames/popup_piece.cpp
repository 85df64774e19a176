// A pop-up piece of the timed collection: it moves only up and down between its base and a top
// height. The player's ball landing on its top near the centre is caught and held there, and after
// a while the piece rises; rising all the way while the game runs makes it sink back, while coming
// to rest long enough on the way up counts it for the game.
#include "minigames/minigames_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace P = ChallengePad;
namespace U = PopUpPiece;
namespace D = piece_data;

namespace {

int32_t state_of(const uint8_t* rdram, uint32_t piece) { return read_s32(rdram, piece + U::kState); }
float time_in_state(const uint8_t* rdram, uint32_t piece) { return game_time(rdram) - read_f32(rdram, piece + U::kStateTime); }
void set_state(uint8_t* rdram, mivora_context* ctx, uint32_t piece, int32_t n) { call(rdram, ctx, func_80066F24, {piece, static_cast<uint32_t>(n)}); }
void constrain(uint8_t* rdram, mivora_context* ctx, uint32_t piece, uint32_t linear) {
    call_with_stack(rdram, ctx, func_80081FB8, {piece, linear, 0, PhysicsBody::kModeLocked, 0});
}
float base_z(const uint8_t* rdram, uint32_t piece) { return read_f32(rdram, piece + GameObject::kHomePosition + 8); }

// A touch by `other`: in the game's running phase a resting piece catches a player's ball that
// lands on its top within `limit` of the top's centre; any other touch by that ball makes it rise.
void catch_ball(uint8_t* rdram, mivora_context* ctx, uint32_t piece, uint32_t other, uint32_t limit) {
    const uint32_t game = read_u32(rdram, piece + U::kGame);
    if (game == 0 || read_s32(rdram, game + TimedCollection::kPhase) != TimedCollection::kRunning ||
        state_of(rdram, piece) != U::kAtBase || !is_class(rdram, ctx, other, P::kPlayerBallClass)) {
        return;
    }
    const float top = read_f32(rdram, piece + PhysicsBody::kBoundsHigh + 8);
    StackFrame frame(rdram, ctx, 32);
    const uint32_t centre = frame.at(16);
    const Vec3 at = load_vec3(rdram, piece + GameObject::kWorldPosition);
    store_vec3(rdram, centre, {at[0], at[1], top});
    call(rdram, ctx, vec3f_dist, {other + GameObject::kWorldPosition, centre});
    const float d = f0(ctx);
    if (read_f32(rdram, other + GameObject::kWorldPosition + 8) >= top && d < read_f32(rdram, limit)) {
        write_u32(rdram, piece + U::kBall, other);
        set_state(rdram, ctx, piece, U::kHolding);
    } else {
        set_state(rdram, ctx, piece, U::kRising);
    }
}

void move_to(uint8_t* rdram, mivora_context* ctx, uint32_t piece, float z) {
    StackFrame frame(rdram, ctx, 32);
    const uint32_t at = frame.at(16);
    const Vec3 base = load_vec3(rdram, piece + GameObject::kHomePosition);
    store_vec3(rdram, at, {base[0], base[1], z});
    call_class_slot(rdram, ctx, piece, ObjectClass::kSetPosition, {at});
}

} // namespace

// Re-parent slot: remembers its game (its parent), then re-parents keeping its pose.
GAME_FUNCTION(0x80066988, func_80066988) {
    const uint32_t piece = a0(ctx);
    write_u32(rdram, piece + U::kGame, read_u32(rdram, piece + GameObject::kParent));
    call(rdram, ctx, func_800824A0, {piece, a1(ctx)});
}

// Set-up slot: the body's set-up, registered in its game, lifted by the game's start height,
// stored as counted without counting, both constraints locked, and its layer byte set to 9. A
// piece whose index is outside 0..3 registers nothing (it would overwrite the game's next field).
GAME_FUNCTION(0x800669AC, func_800669AC) {
    const uint32_t piece = a0(ctx);
    call(rdram, ctx, func_80083734, {piece});
    const int32_t index = read_s32(rdram, piece + U::kIndex);
    const uint32_t game = read_u32(rdram, piece + U::kGame);
    if (game != 0 && index >= 0 && index < TimedCollection::kPieceCount) {
        write_u32(rdram, game + TimedCollection::kPieces + 4 * static_cast<uint32_t>(index), piece);
    } else {
        std::fprintf(stderr, "[minigames] Pop-up piece %08X: index %d (game %08X) has no place\n", piece, index, game);
    }
    {
        StackFrame frame(rdram, ctx, 32);
        const uint32_t at = frame.at(16);
        const Vec3 p = load_vec3(rdram, piece + GameObject::kWorldPosition);
        store_vec3(rdram, at, {p[0], p[1], p[2] + read_f32(rdram, D::kStartLift)});
        call_class_slot(rdram, ctx, piece, ObjectClass::kSetPosition, {at});
    }
    write_s32(rdram, piece + U::kState, U::kCounted);
    constrain(rdram, ctx, piece, PhysicsBody::kModeLocked);
    write_u32(rdram, piece + GameObject::kFlags,
              (read_u32(rdram, piece + GameObject::kFlags) & ~GameObject::kFlagLayerByte) | (static_cast<uint32_t>(U::kLayerByte) << 24));
}

// State setter: leaving state 1 lets the ball go; holding locks the piece and links the ball;
// rising and sinking free it along its axis; at the base it is locked; counted counts for the game
// while it runs.
GAME_FUNCTION(0x80066F24, func_80066F24) {
    const uint32_t piece = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    const int32_t old = state_of(rdram, piece);
    if (n == old) return;
    const uint32_t ball = read_u32(rdram, piece + U::kBall);
    if (old == U::kHolding && ball != 0) call(rdram, ctx, func_80083A34, {ball, piece + U::kLink});
    write_s32(rdram, piece + U::kState, n);
    write_f32(rdram, piece + U::kStateTime, game_time(rdram));
    if (n == U::kHolding) {
        constrain(rdram, ctx, piece, PhysicsBody::kModeLocked);
        write_u32(rdram, piece + U::kLink, piece);
        write_u32(rdram, piece + U::kLink + 4, ball);
        if (ball != 0) call(rdram, ctx, func_80083A10, {ball, piece + U::kLink});
    } else if (n == U::kRising || n == U::kSinking) {
        constrain(rdram, ctx, piece, PhysicsBody::kModeAlong);
    } else if (n == U::kAtBase) {
        constrain(rdram, ctx, piece, PhysicsBody::kModeLocked);
    } else if (n == U::kCounted) {
        if (const uint32_t game = read_u32(rdram, piece + U::kGame); game != 0 && pad_state(rdram, game) == P::kRunning) {
            count_piece(rdram, ctx, game, piece);
        }
    }
    if (n != U::kHolding) write_u32(rdram, piece + U::kBall, 0);
}

// Touch callback (a1 the other body).
GAME_FUNCTION(0x80066D70, func_80066D70) { catch_ball(rdram, ctx, a0(ctx), a1(ctx), D::kTouchRadius); }

// Contact callback (a1 contact, a2 the piece's side).
GAME_FUNCTION(0x80066E3C, func_80066E3C) { catch_ball(rdram, ctx, a0(ctx), other_root(rdram, a1(ctx), a2(ctx)), D::kContactRadius); }

// Link callback while a ball is held (a0 the piece, a2 the time step): pulls the ball to the top's
// centre, resting on it.
GAME_FUNCTION(0x80066C38, func_80066C38) {
    const uint32_t piece = a0(ctx);
    const uint32_t dt = a2(ctx);
    const uint32_t ball = read_u32(rdram, piece + U::kBall);
    if (ball == 0) return;
    StackFrame frame(rdram, ctx, 48);
    const uint32_t target = frame.at(24);
    const Vec3 p = load_vec3(rdram, piece + GameObject::kWorldPosition);
    store_vec3(rdram, target,
               {p[0], p[1], read_f32(rdram, piece + PhysicsBody::kBoundsHigh + 8) + read_f32(rdram, ball + PhysicsBody::kSphereRadius)});
    call_with_stack(rdram, ctx, func_80080500, {ball, target, D::kHoldGains, math_data::kZeroVector, D::kHoldDamping, dt});
}

// Update: the body's update; the piece kept between its base and top; a held ball lifts it after
// the hold time; rising to the top while the game runs makes it sink, coming to rest long enough
// on the way counts it; sinking to the base rests it.
GAME_FUNCTION(0x80066A50, func_80066A50) {
    const uint32_t piece = a0(ctx);
    call(rdram, ctx, func_80080E80, {piece, a1(ctx)});
    const float base = base_z(rdram, piece);
    const float top = base + read_f32(rdram, D::kTopRise);
    if (read_f32(rdram, piece + GameObject::kLocalPosition + 8) < base) move_to(rdram, ctx, piece, base);
    if (top < read_f32(rdram, piece + GameObject::kLocalPosition + 8)) move_to(rdram, ctx, piece, top);
    const uint32_t game = read_u32(rdram, piece + U::kGame);
    switch (state_of(rdram, piece)) {
    case U::kHolding:
        if (time_in_state(rdram, piece) >= read_f32(rdram, D::kHoldTime)) set_state(rdram, ctx, piece, U::kRising);
        break;
    case U::kRising:
        if (read_f32(rdram, piece + GameObject::kWorldPosition + 8) >= top - read_f32(rdram, D::kTopMargin) && game != 0 &&
            pad_state(rdram, game) == P::kRunning) {
            set_state(rdram, ctx, piece, U::kSinking);
        } else if ((read_u32(rdram, piece + GameObject::kFlags) & GameObject::kFlagResting) != 0 &&
                   time_in_state(rdram, piece) >= read_f32(rdram, D::kRestTime)) {
            set_state(rdram, ctx, piece, U::kCounted);
            return;
        }
        break;
    case U::kSinking:
        if (read_f32(rdram, piece + GameObject::kLocalPosition + 8) <= base + read_f32(rdram, D::kBaseMargin)) {
            set_state(rdram, ctx, piece, U::kAtBase);
        }
        break;
    default:
        break;
    }
    const int32_t now = state_of(rdram, piece);
    if (now == U::kRising || now == U::kSinking) clear_settled(rdram, piece);
}

// World-step pass: the body's pass; rising and counted pieces are driven to their raised height,
// sinking ones to their base.
GAME_FUNCTION(0x80066CA8, func_80066CA8) {
    const uint32_t piece = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_8008080C, {piece, f32_bits(dt)});
    const int32_t state = state_of(rdram, piece);
    float lift = 0.0f, k = 0.0f;
    if (state == U::kRising || state == U::kCounted) {
        lift = read_f32(rdram, D::kRiseTarget);
        k = read_f32(rdram, D::kRiseRate);
    } else if (state == U::kSinking) {
        k = read_f32(rdram, D::kSinkRate);
    } else {
        return;
    }
    StackFrame frame(rdram, ctx, 48);
    const uint32_t target = frame.at(24);
    const Vec3 base = load_vec3(rdram, piece + GameObject::kHomePosition);
    store_vec3(rdram, target, {base[0], base[1], base[2] + lift});
    call_with_stack(rdram, ctx, func_80082DE0, {piece, f32_bits(dt), target, f32_bits(D::kBraking), f32_bits(k), f32_bits(k / dt)});
}
