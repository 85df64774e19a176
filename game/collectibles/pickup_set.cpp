// The three-piece pick-up set: three pick-ups (ids 266..268), each carried away by its own
// timeline once the player reaches its starting point and placed on the counter (id 265) when the
// timeline ends, counted, recorded in the save and announced; three on the counter start the
// reward timeline. Pick-ups recorded earlier have their timelines put at the end at level start.
#include <cstdio>

#include "collectibles_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/save.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace collect_detail;

namespace data {
inline constexpr uint32_t kReplayRate = 0x8001C904, kReachDistance = 0x8001C908 /* f64 */, kCollectRate = 0x8001C910,
                          kRewardRate = 0x8001C914;
} // namespace data

inline constexpr uint32_t kPlacedSound = 18, kLastPlacedSound = 26;
inline constexpr int32_t kSetComplete = 2;
// The driver's function that ends the timeline's hold (table +0x04) and its argument.
inline constexpr uint32_t kDriverRelease = 0x04, kReleaseAll = 7;
// The re-parent slot every object class has.
inline constexpr uint32_t kReparentSlot = 0x2C;

uint32_t pick_up_bit(const uint8_t* rdram, uint32_t pick_up) {
    return 1u << (SetPickUp::kFirstBit + static_cast<uint32_t>(read_s32(rdram, pick_up + GameObject::kId) - SetPickUp::kFirstId));
}
uint32_t progress_word() { return progress::kBlock + progress::kBitsWord68; }
bool recorded_bit(const uint8_t* rdram, uint32_t pick_up) { return (read_u32(rdram, progress_word()) & pick_up_bit(rdram, pick_up)) != 0; }

// The first track of a definition: its target id (the self id of the timeline start) and its
// first key's point (where the pick-up starts).
uint32_t first_track(const uint8_t* rdram, uint32_t definition) { return read_u32(rdram, definition + TimelineDefinition::kTracks); }

void start(uint8_t* rdram, mivora_context* ctx, uint32_t definition, uint32_t scope, uint32_t self, uint32_t rate) {
    call_with_stack(rdram, ctx, func_80024508, {definition, scope, self, f32_bits(0.0f), read_u32(rdram, rate)});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::collect_detail;

// Set-up slot of pick-ups: the base body set-up, then the deferred step once every object is set
// up.
GAME_FUNCTION(0x8006B178, func_8006B178) {
    const uint32_t pick_up = a0(ctx);
    call(rdram, ctx, func_80083734, {pick_up});
    call_with_stack(rdram, ctx, func_8008CCE8, {world_of(rdram, pick_up), function_address::func_8006B030, pick_up, 0, 0});
}

// The deferred step of pick-ups: without the gate object 170, or with its save bit, the pick-up
// counts as recorded: it is put back into the world unparented and its timeline is put at its end
// at once (no announcement); otherwise it waits for the player with its timeline.
GAME_FUNCTION(0x8006B030, func_8006B030) {
    const uint32_t pick_up = a0(ctx);
    const uint32_t world = world_of(rdram, pick_up);
    const bool recorded = call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(kPickUpGateId)}) == 0 ||
                          recorded_bit(rdram, pick_up);
    if (recorded) {
        const uint32_t parent = read_u32(rdram, pick_up + GameObject::kParent);
        if (parent != 0) {
            write_s32(rdram, parent + SetPickUp::kDefinition, read_s32(rdram, parent + SetPickUp::kDefinition) - 1);
        } else {
            // Mended: the game counted down through address 0 for a pick-up without a parent.
            std::fprintf(stderr, "Pick-up %d has no parent to count down\n", read_s32(rdram, pick_up + GameObject::kId));
        }
        call(rdram, ctx, func_8008C148, {world, pick_up});
        call_class_slot(rdram, ctx, pick_up, kReparentSlot, {0});
    }
    const int32_t id = read_s32(rdram, pick_up + GameObject::kId);
    uint32_t definition = 0;
    if (id >= SetPickUp::kFirstId && id <= SetPickUp::kLastId) {
        definition = call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(id + SetPickUp::kDefinitionOffset)});
    }
    write_u32(rdram, pick_up + SetPickUp::kDefinition, definition);
    if (definition != 0 && recorded) {
        write_s32(rdram, pick_up + SetPickUp::kAnnounce, 0);
        start(rdram, ctx, definition, pick_up, read_u32(rdram, first_track(rdram, definition) + MotionTrack::kTargetId), data::kReplayRate);
        call(rdram, ctx, func_80024A7C, {definition, pick_up});
        write_u32(rdram, pick_up + SetPickUp::kDefinition, 0);
    } else {
        write_s32(rdram, pick_up + SetPickUp::kAnnounce, 1);
    }
}

// Update slot of pick-ups: the base body update; an unparented pick-up waiting with its timeline
// starts it once its requested position is within reach of the timeline's starting point.
GAME_FUNCTION(0x8006B1BC, func_8006B1BC) {
    const uint32_t pick_up = a0(ctx);
    call(rdram, ctx, func_80080E80, {pick_up, a1(ctx), a2(ctx)});
    const uint32_t definition = read_u32(rdram, pick_up + SetPickUp::kDefinition);
    if (definition == 0 || read_u32(rdram, pick_up + GameObject::kParent) != 0) {
        return;
    }
    const uint32_t track = first_track(rdram, definition);
    const uint32_t start_point = read_u32(rdram, track + MotionTrack::kPositionKeys) + Key::kVector;
    call(rdram, ctx, vec3f_dist, {pick_up + GameObject::kLocalPosition, start_point});
    if (static_cast<double>(ctx->f0.fl) < read_f64(rdram, data::kReachDistance)) {
        start(rdram, ctx, definition, pick_up, read_u32(rdram, track + MotionTrack::kTargetId), data::kCollectRate);
        write_u32(rdram, pick_up + SetPickUp::kDefinition, 0);
    }
}

// Message slot of pick-ups: the base handler; when its timeline ends (8) the pick-up takes its
// driven pose, is released by the driver, placed on the counter fixed, counted, announced (when
// new) and recorded in the save.
GAME_FUNCTION(0x8006B250, func_8006B250) {
    const uint32_t pick_up = a0(ctx);
    const uint32_t message = a1(ctx);
    call(rdram, ctx, func_80084704, {pick_up, message, a2(ctx)});
    if (message != TimelineMessage::kStopped) {
        return;
    }
    const uint32_t driver = read_u32(rdram, pick_up + SetPickUp::kDriver);
    if (driver != 0) {
        call_class_slot(rdram, ctx, pick_up, ObjectClass::kSetPosition, {driver + MotionTarget::kPosition});
        call_class_slot(rdram, ctx, pick_up, ObjectClass::kSetRotation, {driver + MotionTarget::kRotation});
        call_address(rdram, ctx, read_u32(rdram, read_u32(rdram, driver) + kDriverRelease), {driver, kReleaseAll});
    }
    const uint32_t counter = call(rdram, ctx, func_8008BE8C, {world_of(rdram, pick_up), static_cast<uint32_t>(SetCounter::kId)});
    if (counter != 0) {
        call_class_slot(rdram, ctx, pick_up, kReparentSlot, {counter});
    }
    call_with_stack(rdram, ctx, func_80081FB8, {pick_up, PhysicsBody::kModeLocked, 0, PhysicsBody::kModeLocked, 0});
    int32_t placed = 0;
    if (counter != 0) {
        placed = read_s32(rdram, counter + SetCounter::kPlaced) + 1;
        write_s32(rdram, counter + SetCounter::kPlaced, placed);
    } else {
        // Mended: without the counter the game counted through address 0; nothing is counted.
        std::fprintf(stderr, "The pick-up set has no counter (id %d)\n", SetCounter::kId);
    }
    if (read_s32(rdram, pick_up + SetPickUp::kAnnounce) != 0) {
        play(rdram, ctx, placed > kSetComplete ? kLastPlacedSound : kPlacedSound);
    }
    write_u32(rdram, progress_word(), read_u32(rdram, progress_word()) | pick_up_bit(rdram, pick_up));
}

// Set-up slot of the counter: the base body set-up, kept across visits, the reward timeline.
GAME_FUNCTION(0x8006B384, func_8006B384) {
    const uint32_t counter = a0(ctx);
    call(rdram, ctx, func_80083734, {counter});
    write_s32(rdram, counter + SetCounter::kCarry, 1);
    write_u32(rdram, counter + SetCounter::kReward,
              call(rdram, ctx, func_8008BE8C, {world_of(rdram, counter), static_cast<uint32_t>(SetCounter::kRewardId)}));
}

// Update slot of the counter: the base body update; three pick-ups placed start the reward.
GAME_FUNCTION(0x8006B3C4, func_8006B3C4) {
    const uint32_t counter = a0(ctx);
    call(rdram, ctx, func_80080E80, {counter, a1(ctx), a2(ctx)});
    const uint32_t reward = read_u32(rdram, counter + SetCounter::kReward);
    if (reward != 0 && read_s32(rdram, counter + SetCounter::kPlaced) > kSetComplete) {
        start(rdram, ctx, reward, 0, static_cast<uint32_t>(-1), data::kRewardRate);
        write_u32(rdram, counter + SetCounter::kReward, 0);
    }
}
