// The tilting body with a bound part: every frame it tilts its bound part about its own x axis by
// an angle that grows as it sinks below its reference height, and it gives sound cues as it moves
// and comes to rest; coming to rest at its container's height plays a sound and a timeline, once.
// The at-rest flag and the moving-frame count are shared by every object of the type.
#include <cmath>

#include "puzzles/puzzles_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace T = TiltingBody;
namespace D = tilting_data;

// Set-up: the body's set-up, the three bindings, and the bound part's orientation remembered.
GAME_FUNCTION(0x80074D70, func_80074D70) {
    const uint32_t object = a0(ctx);
    func_80083734(rdram, ctx);
    bind(rdram, ctx, object, T::kBindingCount, D::kBindings);
    if (const uint32_t part = read_u32(rdram, object + T::kPart); part != 0) {
        copy_words(rdram, object + T::kPartRotation, part + GameObject::kHomeRotation, 9);
    }
}

// Update: the body's update, the part's tilt, then the cues: the positional start-moving sound
// once per rest after more than three frames of vertical motion, the rest sound (19) once per
// rest, or, at the container's height, sound 18 and the settling timeline, after which only the
// tilt runs. Without a bound part no tilt is written (the game wrote through a null part).
GAME_FUNCTION(0x80074DF4, func_80074DF4) {
    const uint32_t object = a0(ctx);
    func_80080E80(rdram, ctx);
    const float z = read_f32(rdram, object + GameObject::kWorldPosition + 8);
    float angle = (read_f32(rdram, object + T::kReferenceHeight) - z) * read_f32(rdram, object + T::kGain);
    if (angle < 0.0f) {
        angle = 0.0f;
    } else if (static_cast<double>(angle) > read_f64(rdram, D::kTiltBound)) {
        angle = read_f32(rdram, D::kTiltLimit);
    }
    if (const uint32_t part = read_u32(rdram, object + T::kPart); part != 0) {
        StackFrame frame(rdram, ctx, 64);
        const uint32_t r = frame.at(24);
        rotate_axis(rdram, ctx, angle, object + GameObject::kWorldRotation, r);
        call(rdram, ctx, mtx3f_concat, {object + T::kPartRotation, r, part + GameObject::kHomeRotation});
    }
    clear_settled(rdram, object);
    if (read_s32(rdram, object + T::kSettled) != 0) return;

    const double threshold = read_f64(rdram, D::kVerticalSpeed);
    const bool moving = static_cast<double>(std::fabs(read_f32(rdram, object + GameObject::kVelocity + 8))) > threshold ||
                        static_cast<double>(std::fabs(read_f32(rdram, object + PhysicsBody::kLinearAcceleration + 8))) > threshold;
    if (moving) {
        if (read_s32(rdram, D::kMovingFrameCount) > T::kMovingFrames) {
            if (read_s32(rdram, D::kAtRest) != 0) {
                call_with_stack(rdram, ctx, func_8009067C,
                                {world_of(rdram, object), T::kMoveSound, 0, object, read_u32(rdram, D::kMoveFar),
                                 read_u32(rdram, D::kMoveNear), read_u32(rdram, D::kMoveThird)});
            }
            write_s32(rdram, D::kAtRest, 0);
        } else {
            write_s32(rdram, D::kMovingFrameCount, read_s32(rdram, D::kMovingFrameCount) + 1);
        }
        return;
    }
    if ((read_u32(rdram, object + GameObject::kFlags) & GameObject::kFlagResting) == 0 ||
        (read_u32(rdram, object + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagBodyResting) == 0) {
        return;
    }
    const uint32_t container = read_u32(rdram, object + T::kContainer);
    const uint32_t timeline = read_u32(rdram, object + T::kTimeline);
    if (container != 0 && timeline != 0 &&
        std::fabs(z - read_f32(rdram, container + T::kContainerHeight)) < read_f32(rdram, D::kSettleTolerance)) {
        sound(rdram, ctx, T::kSettleSound);
        start_timeline(rdram, ctx, timeline, 0, -1, 0.0f, read_f32(rdram, D::kTimelineRate));
        write_s32(rdram, object + T::kSettled, 1);
    } else if (read_s32(rdram, D::kAtRest) == 0) {
        sound(rdram, ctx, T::kRestSound);
        write_s32(rdram, D::kAtRest, 1);
        write_s32(rdram, D::kMovingFrameCount, 0);
    }
}
