// The tether anchor: a body tied to its start position that draws a stretched model back to it.
// While it stays within its maximum length it moves a target object's start position along a
// fixed direction by a clamped polynomial of the stretch and wakes the target; stretched too far,
// it makes the beam that holds it let go.
#include "puzzles/puzzles_private.h"

#include "quorix_game/camera.h"
#include "quorix_game/object_draw.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace T = TetherAnchor;

namespace {
float stretch(uint8_t* rdram, mivora_context* ctx, uint32_t anchor) {
    call(rdram, ctx, vec3f_dist, {anchor + GameObject::kHomePosition, anchor + GameObject::kWorldPosition});
    return f0(ctx);
}
} // namespace

// Load: no target yet, the pull along the game's vertical axis, the model, then the bindings.
GAME_FUNCTION(0x800415D0, func_800415D0) {
    const uint32_t anchor = a0(ctx);
    const uint32_t record = a1(ctx), cursor = a2(ctx);
    write_s32(rdram, anchor + T::kTargetId, T::kNoTarget);
    copy_words(rdram, anchor + T::kPullDirection, kReferenceAxisA, 3);
    call(rdram, ctx, func_800875E8, {anchor, record, cursor});
    bind(rdram, ctx, anchor, T::kBindingCount, tether_data::kBindings);
}

// Set-up: finds the target by id and remembers where it stood.
GAME_FUNCTION(0x80041638, func_80041638) {
    const uint32_t anchor = a0(ctx);
    call(rdram, ctx, func_80083734, {anchor});
    const int32_t id = read_s32(rdram, anchor + T::kTargetId);
    if (id == T::kNoTarget) return;
    const uint32_t target = find_object(rdram, ctx, world_of(rdram, anchor), id);
    write_u32(rdram, anchor + T::kTarget, target);
    if (target != 0) {
        copy_words(rdram, anchor + T::kTargetStart, target + GameObject::kWorldPosition, 3);
    } else {
        std::fprintf(stderr, "[puzzles] Tether anchor %08X: no object %d in the level; it pulls nothing\n", anchor, id);
    }
}

// Draw: the standard draw, then the model stretched from the tie point to the anchor when the
// sphere around both passes the view test.
GAME_FUNCTION(0x80041698, func_80041698) {
    const uint32_t anchor = a0(ctx);
    const uint32_t camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {anchor, camera});
    StackFrame frame(rdram, ctx, 48);
    const uint32_t centre = frame.at(24), depth = frame.at(36), fade = frame.at(40);
    const float d = stretch(rdram, ctx, anchor);
    const float half = read_f32(rdram, tether_data::kHalf);
    scale_add(rdram, ctx, half, anchor + GameObject::kHomePosition, half, anchor + GameObject::kWorldPosition, centre);
    const float radius = d * half + read_f32(rdram, anchor + GameObject::kRadius);
    const uint32_t model = read_u32(rdram, anchor + T::kModel);
    if (model == 0) return;
    if (call_with_stack(rdram, ctx, frustum_test,
                        {camera, centre, f32_bits(radius), read_u32(rdram, anchor + GameObject::kRenderDistance), depth, fade}) != 0) {
        return;
    }
    call_with_stack(rdram, ctx, func_8001F128,
                    {model, anchor, camera, anchor + GameObject::kHomePosition, anchor + GameObject::kWorldPosition,
                     read_u32(rdram, tether_data::kWidth), read_u32(rdram, fade)});
}

// Update: the body's update; within the maximum length (inclusive) the target's start position
// follows the pull, beyond it the holding beam lets go (every frame while too far). A target the
// level lacks is absent: no pull is written.
GAME_FUNCTION(0x8004178C, func_8004178C) {
    const uint32_t anchor = a0(ctx);
    call(rdram, ctx, func_80080E80, {anchor, a1(ctx)});
    const float d = stretch(rdram, ctx, anchor);
    if (d > read_f32(rdram, anchor + T::kMaxLength)) {
        const uint32_t beam = call(rdram, ctx, func_80047DB8, {anchor});
        if (beam != 0) call(rdram, ctx, func_80048DA4, {beam, 0, 0});
        return;
    }
    float k = (read_f32(rdram, anchor + T::kPull + 8) * d + read_f32(rdram, anchor + T::kPull + 4)) * d +
              read_f32(rdram, anchor + T::kPull);
    if (k < read_f32(rdram, anchor + T::kLow)) {
        k = read_f32(rdram, anchor + T::kLow);
    } else if (k > read_f32(rdram, anchor + T::kHigh)) {
        k = read_f32(rdram, anchor + T::kHigh);
    }
    const uint32_t target = read_u32(rdram, anchor + T::kTarget);
    if (target == 0) return;
    scale_add(rdram, ctx, read_f32(rdram, tether_data::kStartWeight), anchor + T::kTargetStart, k, anchor + T::kPullDirection,
              target + GameObject::kHomePosition);
    clear_settled(rdram, target);
}
