// The progress switch and the objects it unlocks, sharing one save bit: the switch sets it when
// its timeline ends; an animator plays its timeline once the bit is set (at its end state at once
// when the level loads with it set); a removable object takes its parent out of the world when the
// level loads with the bit set, else plays its timeline once it comes near the first key.
#include "collectibles_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/save.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using namespace collect_detail;
namespace P = progress_switch;

namespace data {
inline constexpr uint32_t kNearDistance = 0x8001DA10 /* f64 */, kRemovableRate = 0x8001DA18, kAnimatorRate = 0x8001DA1C;
}
inline constexpr uint32_t kSwitchSound = 18;

uint32_t bit_word() { return progress::kBlock + progress::kBitsWord68; }
bool bit_set(const uint8_t* rdram) { return (read_u32(rdram, bit_word()) & P::kBit) != 0; }
uint32_t find(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t id) {
    return call(rdram, ctx, func_8008BE8C, {world_of(rdram, object), static_cast<uint32_t>(id)});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::collect_detail;

// Message handler of the switch: the base body handler; a timeline's end (8) plays the switch
// sound and sets the bit, every time.
GAME_FUNCTION(0x800952D4, func_800952D4) {
    const uint32_t object = a0(ctx);
    const uint32_t message = a1(ctx);
    call(rdram, ctx, func_80084704, {object, message, a2(ctx)});
    if (message == TimelineMessage::kStopped) {
        play(rdram, ctx, kSwitchSound);
        write_u32(rdram, bit_word(), read_u32(rdram, bit_word()) | P::kBit);
    }
}

// Set-up of animators: the base body set-up, kept across visits, the timeline; with the bit set
// already its end state is shown after every set-up.
GAME_FUNCTION(0x80095364, func_80095364) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80083734, {object});
    write_s32(rdram, object + P::kCarry, 1);
    const uint32_t definition = find(rdram, ctx, object, P::kAnimatorTimelineId);
    write_u32(rdram, object + P::kDefinition, definition);
    if (definition != 0 && bit_set(rdram)) {
        call_with_stack(rdram, ctx, func_8008CCE8, {world_of(rdram, object), function_address::func_8009532C, object, 0, 0});
    }
}

// Deferred call of animators: the timeline's end state at once; nothing left to do.
GAME_FUNCTION(0x8009532C, func_8009532C) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80024B0C, {read_u32(rdram, object + P::kDefinition), 0, static_cast<uint32_t>(-1)});
    write_u32(rdram, object + P::kDefinition, 0);
}

// Update of animators: the base body update; once the bit is set the timeline plays.
GAME_FUNCTION(0x800953D4, func_800953D4) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80080E80, {object, a1(ctx), a2(ctx)});
    const uint32_t definition = read_u32(rdram, object + P::kDefinition);
    if (definition != 0 && bit_set(rdram)) {
        call_with_stack(rdram, ctx, func_80024508,
                        {definition, 0, static_cast<uint32_t>(-1), f32_bits(0.0f), read_u32(rdram, data::kAnimatorRate)});
        write_u32(rdram, object + P::kDefinition, 0);
    }
}

// Set-up of removable objects: the base body set-up and the deferred call.
GAME_FUNCTION(0x800951FC, func_800951FC) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80083734, {object});
    call_with_stack(rdram, ctx, func_8008CCE8, {world_of(rdram, object), function_address::func_800951A0, object, 0, 0});
}

// Deferred call of removable objects: with the bit clear the timeline waits; with it set the
// object's parent leaves the world.
GAME_FUNCTION(0x800951A0, func_800951A0) {
    const uint32_t object = a0(ctx);
    if (!bit_set(rdram)) {
        write_u32(rdram, object + P::kDefinition, find(rdram, ctx, object, P::kRemovableTimelineId));
    } else {
        call(rdram, ctx, func_8008C590, {world_of(rdram, object), read_u32(rdram, object + GameObject::kParent)});
    }
}

// Update of removable objects: the base body update; an unparented object near its timeline's
// first key starts the timeline on itself (the bit is not tested here).
GAME_FUNCTION(0x80095240, func_80095240) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80080E80, {object, a1(ctx), a2(ctx)});
    const uint32_t definition = read_u32(rdram, object + P::kDefinition);
    if (definition == 0 || read_u32(rdram, object + GameObject::kParent) != 0) {
        return;
    }
    const uint32_t track = read_u32(rdram, definition + TimelineDefinition::kTracks);
    call(rdram, ctx, vec3f_dist, {object + GameObject::kLocalPosition, read_u32(rdram, track + MotionTrack::kPositionKeys) + Key::kVector});
    if (static_cast<double>(ctx->f0.fl) < read_f64(rdram, data::kNearDistance)) {
        call_with_stack(rdram, ctx, func_80024508,
                        {definition, object, read_u32(rdram, track + MotionTrack::kTargetId), f32_bits(0.0f),
                         read_u32(rdram, data::kRemovableRate)});
        write_u32(rdram, object + P::kDefinition, 0);
    }
}
