// Flag-bound collectibles: free-standing objects tied to a flag of the current level. One whose
// flag is set at load never shows; one the player (or the controlled actor) comes near leaves the
// world and its collect slot plays a sound, makes the player hold a show object and sends an
// effect flying to a HUD element.
#include "collectibles_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/effects.h"
#include "quorix_game/graphics.h"
#include "quorix_game/levels.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/save.h"
#include "quorix_game/transform.h"

namespace quorix::game {
namespace {

using namespace collect_detail;

namespace data {
inline constexpr ProximityLimits kNear{0x8001C92C, 0x8001C930, 0x8001C934};
inline constexpr uint32_t kMovement = 0x8001C938, kShadowValue = 0x8001C93C, kSpecialRate = 0x8001C940;
} // namespace data

// The save word value that marks the special level, and the bit its collect sets.
inline constexpr int32_t kSpecialLevelMark = 83;
inline constexpr uint32_t kSpecialBit = 1u << 22;
inline constexpr uint32_t kAllFlags = 0x0FFF0000;   // the level record's 12 flags
inline constexpr uint32_t kAllFlagsSound = 21, kFlagSound = 12, kByteFlagSound = 10;
inline constexpr float kShadowSize = 0.5f, kHudNotice = 5.0f, kFlightScale = 1.0f;

bool controlled_player(const uint8_t* rdram, uint32_t player) {
    return player != 0 && (read_u32(rdram, player + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagPlayer) != 0;
}

// The flying effect: a type-17 record from the object's place to the HUD element, drawn with the
// object itself as its model, turning as it turned; the element shows itself for 5 s.
void send_to_hud(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t element) {
    const uint32_t record = call(rdram, ctx, func_80070A64, {world_of(rdram, object), effect_types::kHudBound});
    const uint32_t type = read_u32(rdram, record + EffectRecord::kType);
    call_address(rdram, ctx, read_u32(rdram, type + EffectType::kInit),
                 {record, object + GameObject::kWorldPosition, f32_bits(kFlightScale), 0});
    write_u32(rdram, record + EffectRecord::kModel, object);
    for (uint32_t k = 0; k < 36; k += 4) {
        write_u32(rdram, record + EffectRecord::kOrientation + k, read_u32(rdram, object + GameObject::kWorldRotation + k));
    }
    for (uint32_t k = 0; k < 12; k += 4) {
        write_u32(rdram, record + EffectRecord::kAngularVelocity + k, read_u32(rdram, object + GameObject::kAngularVelocity + k));
    }
    write_u32(rdram, record + EffectRecord::kHudElement, element);
    const uint16_t value = read_u16(rdram, object + FlagCollectible::kValue);
    write_u16(rdram, record + EffectRecord::kHudImage, value);
    write_u16(rdram, record + EffectRecord::kHudAmount, value);
    call_class_slot(rdram, ctx, element, HudElement::kSlotShowFor, {f32_bits(kHudNotice)});
}

// The load of both kinds: the object's own data, the flag made 0-based, and out of the world
// when its flag is already set (asked through `flag_set`).
void load(uint8_t* rdram, mivora_context* ctx, mivora_func_t* flag_set) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_8001E044, {object, a1(ctx), a2(ctx)});
    const int32_t flag = read_s32(rdram, object + FlagCollectible::kFlag) - 1;
    write_s32(rdram, object + FlagCollectible::kFlag, flag);
    if (call(rdram, ctx, flag_set, {static_cast<uint32_t>(flag)}) != 0) {
        call(rdram, ctx, func_8006B76C, {object, FlagCollectible::kCollectedBefore});
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::collect_detail;

// Load slot of collectibles bound to one of the level record's 12 flags.
GAME_FUNCTION(0x8006B7C0, func_8006B7C0) { load(rdram, ctx, func_80042A28); }

// Load slot of collectibles bound to a bit of the level's flag byte.
GAME_FUNCTION(0x8006BA48, func_8006BA48) { load(rdram, ctx, func_80042BA0); }

// Update slot: the kinematic step; near the player (or the controlled actor) the object leaves
// the world and its collect slot runs.
GAME_FUNCTION(0x8006B560, func_8006B560) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_8001E330, {object, a1(ctx)});
    if (!near_player_or_actor(rdram, ctx, object + GameObject::kWorldPosition, data::kNear)) {
        return;
    }
    call(rdram, ctx, func_8006B76C, {object, FlagCollectible::kCollectedNow});
    if (class_slot(rdram, object, FlagCollectible::kCollectSlot) != 0) {
        call_class_slot(rdram, ctx, object, FlagCollectible::kCollectSlot);
    }
}

// Movement watch: the current transform derived; a coordinate moved by at least the threshold
// clears the placed byte.
GAME_FUNCTION(0x8006B648, func_8006B648) {
    const uint32_t object = a0(ctx);
    float before[3];
    for (uint32_t k = 0; k < 3; k++) {
        before[k] = read_f32(rdram, object + GameObject::kWorldPosition + 4 * k);
    }
    call(rdram, ctx, func_8001E504, {object});
    const float threshold = read_f32(rdram, data::kMovement);
    for (uint32_t k = 0; k < 3; k++) {
        const float moved = read_f32(rdram, object + GameObject::kWorldPosition + 4 * k) - before[k];
        if (moved >= threshold || -moved >= threshold) {
            write_u8(rdram, object + FlagCollectible::kMoved, 0);
            break;
        }
    }
}

// Draw slot: the child-object draw, and the shadow from the record the object carries when drawn
// this frame. Mended: the shadow took the record's first word for the record's address.
GAME_FUNCTION(0x8006B700, func_8006B700) {
    const uint32_t object = a0(ctx);
    const uint32_t camera = a1(ctx);
    call(rdram, ctx, func_8001E954, {object, camera});
    if ((read_u32(rdram, object + GameObject::kFlags) & GameObject::kFlagDrawn) != 0) {
        call_with_stack(rdram, ctx, func_8007C52C,
                        {camera, world_of(rdram, object), object + GameObject::kWorldPosition, f32_bits(kShadowSize),
                         read_u32(rdram, data::kShadowValue), object + FlagCollectible::kShadowRecord});
    }
}

// Collect slot of the flag kind: in the special level the player's timeline starts (no sound);
// otherwise a sound by whether all 12 flags are set and the matching show object for a player in
// control; then the flight to the level page.
GAME_FUNCTION(0x8006B82C, func_8006B82C) {
    const uint32_t object = a0(ctx);
    const uint32_t player = player_object(rdram);
    if (read_s32(rdram, progress::kFlagTotal) == kSpecialLevelMark) {
        if (player != 0 && read_u32(rdram, player + CollectPlayer::kSpecialTimeline) != 0) {
            call(rdram, ctx, func_80058F68, {player});
            call_with_stack(rdram, ctx, func_80024508,
                            {read_u32(rdram, player + CollectPlayer::kSpecialTimeline), player, static_cast<uint32_t>(-1),
                             f32_bits(0.0f), read_u32(rdram, data::kSpecialRate)});
            write_u32(rdram, level_change::kRedirectFlag, 1);
            write_u32(rdram, menu_words::kPackedProgress, read_u32(rdram, menu_words::kPackedProgress) | kSpecialBit);
        }
    } else {
        const uint32_t record = read_u32(rdram, progress::kCurrentRecordWord);
        const bool all = (read_u32(rdram, record + LevelProgress::kFlags) & kAllFlags) == kAllFlags;
        play(rdram, ctx, all ? kAllFlagsSound : kFlagSound);
        if (controlled_player(rdram, player)) {
            call(rdram, ctx, func_80058F68, {player});
            call(rdram, ctx, func_80058EC0,
                 {player, read_u32(rdram, player + (all ? CollectPlayer::kFullShowObject : CollectPlayer::kShowObject)), 1});
        }
    }
    send_to_hud(rdram, ctx, object, hud::kLevelPage);
}

// Collect slot of the flag-byte kind: the show object for a player in control, a sound and the
// flight to the flag counter.
GAME_FUNCTION(0x8006BAB4, func_8006BAB4) {
    const uint32_t object = a0(ctx);
    const uint32_t player = player_object(rdram);
    if (controlled_player(rdram, player)) {
        call(rdram, ctx, func_80058F68, {player});
        call(rdram, ctx, func_80058EC0, {player, read_u32(rdram, player + CollectPlayer::kFlagShowObject), 1});
    }
    play(rdram, ctx, kByteFlagSound);
    send_to_hud(rdram, ctx, object, hud::kProgressBF0);
}
