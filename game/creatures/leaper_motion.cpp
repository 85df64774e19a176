// The leaping creature's motion and draw: the world-step pass that springs the base body back to
// its start, loads it with the creature's weight, carries the creature with it and turns the
// creature toward its heading and leap pitch; and the draw squashed by how far the base is
// pressed from its start height, with the world's shadow model under it.
#include <utility>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/functions.h"
#include "quorix_game/leaper.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

using namespace quorix::game;
namespace L = LeapingCreature;
namespace D = leaper_data;

namespace {


// The flags of the animation driver record, 0 when none is attached.
uint32_t driver_flags(const uint8_t* rdram, uint32_t creature) {
    const uint32_t driver = read_u32(rdram, creature + GameObject::kTrackInstance);
    return driver == 0 ? 0 : read_u32(rdram, driver + TrackInstance::kFlags);
}

// A value limited by an f64 test below and above, each replaced by its f32 value.
float limited(const uint8_t* rdram, float v, uint32_t low_test, uint32_t low_value, uint32_t high_test, uint32_t high_value) {
    if (static_cast<double>(v) < read_f64(rdram, low_test)) return read_f32(rdram, low_value);
    if (static_cast<double>(v) > read_f64(rdram, high_test)) return read_f32(rdram, high_value);
    return v;
}

// Adds `v` (at `scratch`) to the body's solver velocity, what its linear constraint allows of it.
void add_allowed(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t scratch) {
    call_with_stack(rdram, ctx, func_800834F4, {body, body + PhysicsBody::kLinearAxis, scratch, scratch, 0});
    call(rdram, ctx, func_80081E54, {body, scratch});
}

} // namespace

// World-step pass: the body's pass; then B sprung to its start and loaded with the creature's
// weight (and the leap push in states 1 to 3), the creature carried with B, and turned toward
// its heading with the leap's pitch, or stood upright.
GAME_FUNCTION(0x8007E904, func_8007E904) {
    const uint32_t creature = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_8008080C, {creature, step});
    const uint32_t base = read_u32(rdram, creature + L::kBase);
    if (base == 0) return;
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t v = frame.at(0x20), target = frame.at(0x30);
    call_with_stack(rdram, ctx, func_80080500,
                    {base, base + GameObject::kHomePosition, read_u32(rdram, base + PhysicsBody::kPositionSpring),
                     math_data::kZeroVector, read_u32(rdram, base + PhysicsBody::kVelocityDamper), step});
    const int32_t state = read_s32(rdram, creature + L::kState);
    const float ratio = read_f32(rdram, D::kWeightRatio);
    if (state != L::kReleased && state != L::kGrabbed) {
        kit::call_f(rdram, ctx, vec3f_scale, ratio, {kit::world_of(rdram, creature) + GameWorld::kGravity, v});
        call(rdram, ctx, func_80081E54, {base, v});
        if (state >= L::kPrepare && state <= L::kFacing) {
            kit::call_f(rdram, ctx, vec3f_scale, ratio, {D::kLeapPush, v});
            call(rdram, ctx, func_80081E54, {base, v});
            kit::copy_words(rdram, v, D::kLeapPush, 3);
            add_allowed(rdram, ctx, creature, v);
        }
    }
    const uint32_t flags = driver_flags(rdram, creature);
    if ((flags & TrackInstance::kDrivePosition) == 0) {
        call(rdram, ctx, vec3f_rotate, {creature + GameObject::kLocalRotation, base + PhysicsBody::kLinearAcceleration, v});
        kit::call_f(rdram, ctx, vec3f_scale, read_f32(rdram, D::kFollowFactor) / ratio, {v, v});
        add_allowed(rdram, ctx, creature, v);
    }
    if ((flags & TrackInstance::kDriveRotation) != 0 || state == L::kReleased || state == L::kGrabbed) return;
    if (state >= L::kPrepare && state <= L::kFacing) {
        float pitch = 0.0f;
        if (state == L::kPrepare) {
            pitch = limited(rdram, read_f32(rdram, creature + L::kLaunchZ) * read_f32(rdram, D::kPreparePitchFactor), D::kPrepareLowTest,
                            D::kPitchLowValue, D::kPitchHighTest, D::kPitchHighValue);
        } else if (state == L::kAirborne) {
            pitch = limited(rdram, read_f32(rdram, creature + GameObject::kVelocity + 8) * read_f32(rdram, D::kAirbornePitchFactor),
                            D::kAirborneLowTest, D::kPitchLowValue, D::kPitchHighTest, D::kPitchHighValue);
        }
        kit::call_ff(rdram, ctx, func_80057BAC, read_f32(rdram, creature + L::kHeading), pitch, {target});
    } else {
        call(rdram, ctx, func_80057D28, {creature + GameObject::kLocalRotation, 0, target});
    }
    call_with_stack(rdram, ctx, func_80080684,
                    {creature, target, read_u32(rdram, creature + PhysicsBody::kRotationSpring), math_data::kZeroVector,
                     read_u32(rdram, creature + PhysicsBody::kAngularDamper), step});
}

// Draw: when visible, the model scaled by the squash curves of B's press (unless the animation
// gives the matrix) and the world's shadow model; the children in any case. Without a base body
// nothing is pressed and the model keeps its own scale.
MOD_PROTECTED(func_8007E688);
GAME_FUNCTION(0x8007E688, func_8007E688) {
    const uint32_t creature = a0(ctx), camera = a1(ctx);
    if (call(rdram, ctx, func_8001E824, {creature, camera}) != 0) {
        StackFrame frame(rdram, ctx, 0x50);
        const uint32_t scale = frame.at(0x20);
        uint32_t matrix = 0;
        const uint32_t base = read_u32(rdram, creature + L::kBase);
        if ((driver_flags(rdram, creature) & TrackInstance::kApplyShape) == 0 && base != 0) {
            const float e = read_f32(rdram, base + GameObject::kLocalPosition + 8) - read_f32(rdram, base + GameObject::kHomePosition + 8);
            const float h = limited(rdram, kit::quadratic_at(rdram, D::kHorizontalCurve, e), D::kHorizontalLowTest,
                                    D::kHorizontalLowValue, D::kHorizontalHighTest, D::kHorizontalHighValue);
            const float w = limited(rdram, kit::quadratic_at(rdram, D::kVerticalCurve, e), D::kVerticalLowTest, D::kVerticalLowValue,
                                    D::kVerticalHighTest, D::kVerticalHighValue);
            const float diagonal[3] = {h, h, w};
            for (uint32_t r = 0; r < 3; r++)
                for (uint32_t c = 0; c < 3; c++) write_f32(rdram, scale + 12 * r + 4 * c, r == c ? diagonal[r] : 0.0f);
            matrix = scale;
        }
        quorix_presentation_callsite(ctx, function_address::func_8001ECEC, D::kDrawSite);
        call_with_stack(rdram, ctx, func_8001ECEC,
                        {creature, creature, camera, 0, 0, matrix, read_u32(rdram, D::kDrawScale),
                         read_u32(rdram, creature + GameObject::kDrawFactor)});
        call_with_stack(rdram, ctx, func_8007C2BC,
                        {camera, kit::world_of(rdram, creature), creature, f32_bits(D::kShadowExtent), read_u32(rdram, D::kShadowValue)});
    }
    call(rdram, ctx, func_80026334, {creature, camera});
}
