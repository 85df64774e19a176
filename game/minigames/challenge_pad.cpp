// The challenge pad: the start pad of a mini-game. Stepping on it starts the game, leaving it
// aborts or re-arms it; the derived game's setter (class slot +0xAC) runs each change and ends in
// the common setter here. The pad owns a list of members it puts into the world when a game starts
// and takes out when it ends.
#include "minigames/minigames_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace P = ChallengePad;
namespace M = ChallengeMember;

namespace {
void drop_song(uint8_t* rdram, mivora_context* ctx, uint32_t pad) {
    if (read_s32(rdram, pad + P::kSongPushed) != 0) call(rdram, ctx, func_800913F0);
    write_s32(rdram, pad + P::kSongPushed, 0);
}
void release_member(uint8_t* rdram, mivora_context* ctx, uint32_t pad, uint32_t member) {
    reset_placement(rdram, ctx, member);
    enter_world(rdram, ctx, world_of(rdram, pad), member);
}
} // namespace

// Set-up of the controllers: the body's set-up, then every child (last first) into the world
// through its re-parent slot; the players' and opponent's balls (classes 49 and 54) leave the
// world again.
GAME_FUNCTION(0x80063D58, func_80063D58) {
    const uint32_t pad = a0(ctx);
    call(rdram, ctx, func_80083734, {pad});
    for (int32_t i = read_s32(rdram, pad + GameObject::kChildCount) - 1; i >= 0; i--) {
        const uint32_t child = read_u32(rdram, read_u32(rdram, pad + GameObject::kChildren) + 4 * static_cast<uint32_t>(i));
        call_class_slot(rdram, ctx, child, level_slots::kReparent, {0});
        if (is_class(rdram, ctx, child, P::kPlayerBallClass) || is_class(rdram, ctx, child, P::kOpponentBallClass)) {
            call(rdram, ctx, func_80050D5C, {child});
        }
    }
}

// Common update: the body's update, then the pad's contact rules, each request going through the
// pad's own setter slot.
GAME_FUNCTION(0x80063E0C, func_80063E0C) {
    const uint32_t pad = a0(ctx);
    call(rdram, ctx, func_80080E80, {pad, a1(ctx)});
    const uint32_t p = player_object(rdram);
    const bool on_pad = p != 0 && touching(rdram, ctx, pad, p);
    switch (pad_state(rdram, pad)) {
    case P::kWaiting:
        if (on_pad) request_pad_state(rdram, ctx, pad, P::kSteppedOn);
        break;
    case P::kSteppedOn:
        request_pad_state(rdram, ctx, pad, P::kRunning);
        break;
    case P::kRunning:
        if (p != 0 && !on_pad && read_u32(rdram, p + pad_data::kPlayerLeaveAborts) != 0) request_pad_state(rdram, ctx, pad, P::kAborted);
        break;
    case P::kOver:
        if (!on_pad) request_pad_state(rdram, ctx, pad, P::kOverAndLeft);
        break;
    case P::kOverAndLeft:
        if (on_pad) {
            request_pad_state(rdram, ctx, pad, P::kRunning);
        } else if (p != 0 && call(rdram, ctx, func_800831C8, {p}) != 0) {
            request_pad_state(rdram, ctx, pad, P::kAborted);
        }
        break;
    case P::kAborted:
        request_pad_state(rdram, ctx, pad, P::kWaiting);
        break;
    default:
        break;
    }
}

// Common state setter: a running game releases members (the counter is decremented before each
// and the walk stops where it reaches -1, so k releases k and -1 releases all); game over drops
// the song; leaving or aborting also takes the members out and closes the message box.
GAME_FUNCTION(0x8006409C, func_8006409C) {
    const uint32_t pad = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    if (n == pad_state(rdram, pad)) return;
    if (n == P::kRunning) {
        for (uint32_t m = read_u32(rdram, pad + P::kMembers); m != 0; m = read_u32(rdram, m + M::kNext)) {
            const int32_t left = read_s32(rdram, pad + P::kToRelease) - 1;
            write_s32(rdram, pad + P::kToRelease, left);
            if (left == -1) break;
            release_member(rdram, ctx, pad, m);
        }
    } else if (n == P::kOver) {
        drop_song(rdram, ctx, pad);
    } else if (n == P::kOverAndLeft || n == P::kAborted) {
        drop_song(rdram, ctx, pad);
        for (uint32_t m = read_u32(rdram, pad + P::kMembers); m != 0; m = read_u32(rdram, m + M::kNext)) {
            if (in_world(rdram, ctx, m)) call(rdram, ctx, func_8008C590, {world_of(rdram, pad), m});
        }
        text(rdram, ctx, -1);
    }
    write_s32(rdram, pad + P::kState, n);
    write_f32(rdram, pad + P::kStateTime, game_time(rdram));
}

// Releases the next member: the first one not in the world, back at its initial placement.
GAME_FUNCTION(0x80063FE4, func_80063FE4) {
    const uint32_t pad = a0(ctx);
    for (uint32_t m = read_u32(rdram, pad + P::kMembers); m != 0; m = read_u32(rdram, m + M::kNext)) {
        if (read_s32(rdram, m + PhysicsBody::kBodyIndex) < 0) {
            release_member(rdram, ctx, pad, m);
            return;
        }
    }
}

// Re-parent slot of a member: remembers its owner, re-parents keeping its pose, frees both constraints.
GAME_FUNCTION(0x8006424C, func_8006424C) {
    const uint32_t member = a0(ctx), holder = a1(ctx);
    write_u32(rdram, member + M::kOwner, read_u32(rdram, member + GameObject::kParent));
    call(rdram, ctx, func_800824A0, {member, holder});
    call_with_stack(rdram, ctx, func_80081FB8, {member, 0, 0, 0, 0});
}

// Set-up slot of a member: the body's set-up, then at the head of its owner's list.
GAME_FUNCTION(0x80064294, func_80064294) {
    const uint32_t member = a0(ctx);
    call(rdram, ctx, func_80083734, {member});
    const uint32_t owner = read_u32(rdram, member + M::kOwner);
    if (owner == 0) return;
    write_u32(rdram, member + M::kNext, read_u32(rdram, owner + P::kMembers));
    write_u32(rdram, owner + P::kMembers, member);
}

// Resets a member to its initial placement, without motion.
GAME_FUNCTION(0x80063F64, func_80063F64) { reset_placement(rdram, ctx, a0(ctx)); }

// World-step pass of a member: the body's pass, then its spin damped towards rest.
GAME_FUNCTION(0x800642D0, func_800642D0) {
    const uint32_t member = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_8008080C, {member, dt});
    call_with_stack(rdram, ctx, func_80080684, {member, 0, 0, math_data::kZeroVector, pad_data::kMemberAngularGains, dt});
}
