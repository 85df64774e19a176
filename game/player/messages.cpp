// The player's message slot: every message goes to its carrying body first, then the player
// reacts to its own ids (being held, joining and leaving the world, placement, sequence ends,
// carry notices, hazards, hits, animation events), and last the controllable actor's handler
// always gets it. Joining and leaving publish the player's address.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace S = PlayerState;
namespace M = PlayerMessage;
namespace D = player_data::message;

// Message argument records: the words the player reads.
constexpr uint32_t kFirst = 0x00, kSecond = 0x04, kHitBy = 0x18, kHitDamage = 0x34, kEventFlags = 0x10;

void set_state(uint8_t* rdram, mivora_context* ctx, uint32_t player, int32_t state) {
    call(rdram, ctx, func_800592B4, {player, static_cast<uint32_t>(state)});
}
// These three states block being grabbed (kHeld) in the message handler.
bool dying(int32_t state) { return state == S::kDying || state == S::kDyingOther || state == S::kSpecial; }

// The carrying body's mode changed (a record {body, previous mode}): the carry loops follow it,
// and holding a fixed object makes the player hang from it.
void carry_notice(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t previous_mode) {
    const int32_t mode = carry_mode(rdram, player);
    const auto previous = static_cast<int32_t>(previous_mode);
    // Each new loop sound is stored in kCarrySound only after release_sound on the old one, so it
    // holds at most one loop.
    const uint32_t holder = player + P::kCarrySound, world = world_of(rdram, player);
    if (mode < CarryMode::kHolding && previous > CarryMode::kReaching) {
        release_sound(rdram, ctx, holder);
        play(rdram, ctx, 2);
    }
    if (mode >= CarryMode::kHolding && previous <= CarryMode::kReaching) {
        release_sound(rdram, ctx, holder);
        write_u32(rdram, holder, positional_sound(rdram, ctx, world, 1, 1, player, read_u32(rdram, D::kCarrySoundFar),
                                                  read_u32(rdram, D::kCarrySoundNear), read_u32(rdram, D::kCarrySoundNear)));
    }
    // Entering kHolding makes the player hang (kPole); leaving kHolding for any other mode drops
    // it into kFalling.
    if (mode == CarryMode::kHolding) {
        set_state(rdram, ctx, player, S::kPole);
    } else if (previous == CarryMode::kHolding) {
        set_state(rdram, ctx, player, S::kFalling);
    }
    // In kReaching, the reach loop replaces whatever the earlier steps left in the holder.
    if (mode == CarryMode::kReaching) {
        release_sound(rdram, ctx, holder);
        write_u32(rdram, holder, positional_sound(rdram, ctx, world, 0, 1, player, read_u32(rdram, D::kReachSoundFar),
                                                  read_u32(rdram, D::kReachSoundNear), read_u32(rdram, D::kReachSoundNear)));
    } else if (mode == CarryMode::kEmpty) {
        release_sound(rdram, ctx, holder);
    }
}

// Placed somewhere new: the lagged part catches up, a running sequence stops, and the support
// and camera height start again from the new height.
void placed(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t object) {
    // Placement is ignored for a null object, for a class without kFlagBody, or when func_800508D8
    // returns 0 for this pair.
    if (object == 0 || (read_u32(rdram, word_at(rdram, object, GameObject::kClass) + ObjectClass::kFlags) & ObjectClass::kFlagBody) == 0 ||
        call(rdram, ctx, func_800508D8, {player, object}) == 0) {
        return;
    }
    const uint32_t lower = word_at(rdram, player, P::kLowerBody);
    // The lag position snaps only when the player itself is placed and has a lower body. This
    // happens before func_80058F68, the same call a stopped sequence makes.
    if (object == player && lower != 0) {
        copy_vec3(rdram, player + P::kLagPosition, lower + GameObject::kWorldPosition);
        store_vec3(rdram, player + P::kStretch, {0.0f, 0.0f, 0.0f});
        call(rdram, ctx, func_80058F68, {player});
    }
    write_s32(rdram, player + P::kSupported, 0);
    // Target and smoothed height get the same value, so the camera smoothing starts with no gap to
    // close.
    const float height = read_f32(rdram, player + GameObject::kWorldPosition + 8) + read_f32(rdram, D::kPlacedHeight);
    write_f32(rdram, player + P::kCameraHeightTarget, height);
    write_f32(rdram, player + P::kSmoothedCameraHeight, height);
}

void sequence_ended(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    // The sequence is cleared before the state change, so handlers reached through set_state see
    // no running sequence.
    write_u32(rdram, player + P::kSequence, 0);
    write_s32(rdram, player + P::kSequenceKind, P::kNoSequence);
    switch (state_of(rdram, player)) {
    case S::kThrow:
        set_state(rdram, ctx, player, S::kFalling);
        break;
    case S::kSeek:
    case S::kHurt:
    case S::kHurtOther:
        set_state(rdram, ctx, player, S::kGround);
        break;
    case S::kDying:
    case S::kDyingOther:
        // Ending a death sequence leads to kSpecial, the state in which the next animation event
        // changes the scene.
        set_state(rdram, ctx, player, S::kSpecial);
        break;
    default:
        break;
    }
}

// An event of the player's animation: after a death the scene changes to the level's group;
// otherwise a hint of one level is shown.
void animation_event(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t event) {
    const int32_t level = read_s32(rdram, progress::kCurrentLevel);
    if (state_of(rdram, player) == S::kSpecial) {
        const uint32_t group = call(rdram, ctx, func_8005FC10, {static_cast<uint32_t>(level)});
        Locals locals(rdram, ctx, 16);
        // The 16-byte request holds, in order, a float 0, the group from func_8005FC10, and two −1
        // words.
        const uint32_t request = locals.take(16);
        write_f32(rdram, request, 0.0f);
        write_u32(rdram, request + 4, group);
        write_s32(rdram, request + 8, -1);
        write_s32(rdram, request + 12, -1);
        call(rdram, ctx, func_80077BF8, {SceneRequest::kAddress, request, f32_bits(0.3f), 0});
        return;
    }
    // Bits 16 to 27 of the word are used; for example, 0x00030000 gives 3.
    const uint32_t level_bits = (read_u32(rdram, player_words::kLevelBits) >> 16) & 0xFFF;
    if ((word_at(rdram, event, kEventFlags) & 1) != 0 && level == player_words::kMessageLevel && level_bits == 0) {
        call_with_stack(rdram, ctx, func_8007A2BC, {player_words::kMessageRecord, player_ids::kHintLevelMessage, 0, 0, f32_bits(0.0f)});
    }
}

void handle(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t id, uint32_t arg) {
    // The state is read once, so each case tests the state from before this message.
    const int32_t state = state_of(rdram, player);
    switch (id) {
    case M::kHeld:
        if (word_at(rdram, arg, kSecond) == player && !dying(state)) {
            set_state(rdram, ctx, player, S::kHeld);
        }
        break;
    case M::kReleased:
        // Release leads to kRecovery only from kHeld.
        if (word_at(rdram, arg, kSecond) == player && state == S::kHeld) {
            set_state(rdram, ctx, player, S::kRecovery);
        }
        break;
    case M::kJoined:
        if (arg == player) {
            write_u32(rdram, player_words::kPlayerObject, player);
        }
        break;
    case M::kLeaving:
        if (arg == player) {
            write_u32(rdram, player_words::kPlayerObject, 0);
        }
        break;
    case M::kPlaced:
        placed(rdram, ctx, player, word_at(rdram, arg, kFirst));
        break;
    case M::kTurned:
        if (arg == player) {
            // Heading is atan2 of the second world-rotation float over the first. Setting target
            // and current heading alike leaves no turn to play out.
            const float heading = atan2_of(rdram, ctx, read_f32(rdram, player + GameObject::kWorldRotation + 4),
                                           read_f32(rdram, player + GameObject::kWorldRotation));
            write_f32(rdram, player + P::kTargetHeading, heading);
            write_f32(rdram, player + P::kHeading, heading);
        }
        break;
    case M::kSequenceStopped:
        if (arg == word_at(rdram, player, P::kSequence)) {
            call(rdram, ctx, func_80058F68, {player});
        }
        break;
    case M::kSequenceEnded:
        if (arg == word_at(rdram, player, P::kSequence)) {
            sequence_ended(rdram, ctx, player);
        }
        break;
    case M::kCarryNotice:
        // The notice is matched by the player's beam address, the same address the message slot
        // passes to func_8004C2A8.
        if (word_at(rdram, arg, kFirst) == player + P::kBeam) {
            carry_notice(rdram, ctx, player, word_at(rdram, arg, kSecond));
        }
        break;
    case M::kHazardEnter:
        if (word_at(rdram, arg, kSecond) == player) {
            if (s32_at(rdram, player, P::kIdleRow) == IdleRow::kHazard) {
                write_s32(rdram, player + P::kIdleRow, IdleRow::kStart);
            }
            write_u32(rdram, player + P::kHazard, word_at(rdram, arg, kFirst));
        }
        break;
    case M::kHazardLeave:
        if (word_at(rdram, arg, kSecond) == player) {
            const uint32_t hazard = word_at(rdram, arg, kFirst);
            // Leaving a hazard other than the current one sets flag 0x400 instead of clearing
            // kHazard.
            if (hazard != word_at(rdram, player, P::kHazard)) {
                const uint32_t hover_blocked = 0x400;
                or_flags(rdram, player, GameObject::kFlags, hover_blocked);
            } else {
                write_u32(rdram, player + P::kHazard, 0);
                if (read_s8(rdram, hazard + PlayerHazard::kKind) == 0) {
                    write_s32(rdram, player + P::kIdleRow, IdleRow::kHazard);
                }
            }
        }
        break;
    case M::kShock:
        // Shock and hit react only when the sender word equals what func_800508B4 returns for the
        // player; a shock passes 0xFFFFFFFF where a hit passes its damage.
        if (word_at(rdram, arg, kSecond) == call(rdram, ctx, func_800508B4, {player})) {
            call(rdram, ctx, func_8002A86C, {0xFFFFFFFF, static_cast<uint32_t>(S::kHurtOther)});
            const uint32_t pattern = 4;
            call(rdram, ctx, func_80074C30, {player_words::kRumble, pattern, f32_bits(0.5f)});
            write_s32(rdram, player + P::kIdleRow, IdleRow::kShock);
        }
        break;
    case M::kHit:
        if (word_at(rdram, arg, kHitBy) == call(rdram, ctx, func_800508B4, {player})) {
            call(rdram, ctx, func_8002A86C, {word_at(rdram, arg, kHitDamage), static_cast<uint32_t>(S::kHurt)});
            write_s32(rdram, player + P::kIdleRow, IdleRow::kHit);
        }
        break;
    case M::kAnimationEvent:
        if (arg == word_at(rdram, player, GameObject::kAnimationState)) {
            animation_event(rdram, ctx, player, arg);
        }
        break;
    case M::kEffectGone:
        if (arg == word_at(rdram, player, P::kLatchEffect)) {
            write_u32(rdram, player + P::kLatchEffect, 0);
        }
        break;
    default:
        break;
    }
}

} // namespace

// The player's message slot (a1 message, a2 argument).
GAME_FUNCTION(0x8005FC44, func_8005FC44) {
    const uint32_t player = a0(ctx), id = a1(ctx), arg = a2(ctx);
    // Every message goes first to the body's handler at kBeam, then to handle, then to
    // func_8006C0E4. None of the cases in handle keeps the later calls from running.
    call(rdram, ctx, func_8004C2A8, {player + P::kBeam, id, arg});
    handle(rdram, ctx, player, id, arg);
    call(rdram, ctx, func_8006C0E4, {player, id, arg});
}

// The level group a death sends the player back to: levels 44 and 45 are their own group.
GAME_FUNCTION(0x8005FC10, func_8005FC10) {
    const auto level = static_cast<int32_t>(a0(ctx));
    if (level == D::kOwnGroupLevelA || level == D::kOwnGroupLevelB) {
        // Both special levels return kOwnGroupLevelA, so they share that group instead of the one
        // func_80042348 gives.
        set_v0(ctx, static_cast<uint32_t>(D::kOwnGroupLevelA));
        return;
    }
    set_v0(ctx, call(rdram, ctx, func_80042348, {static_cast<uint32_t>(level)}));
}
