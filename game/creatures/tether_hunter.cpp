// The tether hunter's record and class slots: load and set-up, the state change with its entry
// and exit actions (the tether deployed and retracted, the segmented modes, the throw), the
// messages that end its timelines or make it stand still, and the draw of its trail.
#include "quorix_game/actors.h"
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/puzzles.h"
#include "quorix_game/sound.h"
#include "quorix_game/tether_hunter.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

using namespace quorix::game;
namespace T = TetherHunter;
namespace D = tether_hunter_data;

namespace {

uint32_t word_at(const uint8_t* rdram, uint32_t address) { return read_u32(rdram, address); }
uint32_t attachment_of(const uint8_t* rdram, uint32_t hunter) { return read_u32(rdram, hunter + T::kAttachment); }
uint32_t segmented_of(const uint8_t* rdram, uint32_t hunter) {
    return attachment_of(rdram, hunter) + SegmentedBodyObject::kSegmented;
}


// The throw: the launch from the player's position to the throw target; the player takes its
// velocity and a spin about the horizontal normal of it. Without a launch velocity the player is
// left as he is (mended: the game went on with a vector the solver never wrote).
void throw_player(uint8_t* rdram, mivora_context* ctx, uint32_t hunter) {
    const uint32_t hero = read_u32(rdram, menu_words::kPlayerObject);
    if (hero == 0) return;
    StackFrame frame(rdram, ctx, 48);
    const uint32_t v = frame.at(16), spin = frame.at(32);
    const uint32_t found = call(rdram, ctx, func_8007B884,
                                {hero + GameObject::kWorldPosition, hunter + T::kThrowTarget, word_at(rdram, D::kThrowBlend), v});
    if (found == 0) return;
    call_class_slot(rdram, ctx, hero, ObjectClass::kSetVelocity, {v});
    const float blend = read_f32(rdram, D::kThrowBlend);
    const kit::Vec3 launch = kit::load_vec3(rdram, v);
    kit::store_vec3(rdram, spin, {-launch[1] * blend, launch[0] * blend, 0.0f * blend});
    call_class_slot(rdram, ctx, hero, ObjectClass::kSetAngularVelocity, {spin});
}

} // namespace

namespace quorix::game::creatures {

// Leaving the tether states stops or releases the tether, the hunter stops, and the new state's
// entry action runs; then the state's timeline replaces the running one.
void change_hunter_state(uint8_t* rdram, mivora_context* ctx, uint32_t hunter, int32_t state) {
    const int32_t current = read_s32(rdram, hunter + T::kState);
    if (state == current) return;
    const uint32_t world = kit::world_of(rdram, hunter);
    const uint32_t attachment = attachment_of(rdram, hunter);
    if (current == T::kDeployed) {
        call_class_slot(rdram, ctx, attachment, ObjectClass::kSetVelocity, {math_data::kZeroVector});
    }
    if (current == T::kRetracting) {
        call_class_slot(rdram, ctx, attachment, ObjectClass::kSetVelocity, {math_data::kZeroVector});
        call(rdram, ctx, obj_set_rotation_axis_angle, {attachment, math_data::kZeroVector});
        call(rdram, ctx, obj_set_rotation_axis_angle, {read_u32(rdram, attachment + SegmentedBodyObject::kPartner), math_data::kZeroVector});
        call(rdram, ctx, func_8008C590, {world, attachment});
    }
    call_class_slot(rdram, ctx, hunter, ObjectClass::kSetVelocity, {math_data::kZeroVector});
    call_class_slot(rdram, ctx, hunter, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
    uint32_t timeline = 0;
    float start = 0.0f, rate = read_f32(rdram, D::kTimelineRate);
    const uint32_t hero = read_u32(rdram, menu_words::kPlayerObject);
    switch (state) {
    case T::kWait:
        timeline = read_u32(rdram, hunter + T::kWaitTimeline);
        break;
    case T::kDeployed:
        call(rdram, ctx, func_8008C148, {world, attachment});
        object_sound(rdram, ctx, hunter, T::kDeploySound, 0, D::kDeployFar, D::kDeployNear, D::kDeployNear);
        timeline = read_u32(rdram, hunter + T::kTetherTimeline);
        break;
    case T::kRetracting:
        object_sound(rdram, ctx, hunter, T::kRetractSound, 0, D::kRetractFar, D::kRetractNear, D::kRetractNear);
        timeline = read_u32(rdram, hunter + T::kTetherTimeline);
        if (timeline != 0) start = read_f32(rdram, timeline + TimelineDefinition::kDuration);
        rate = read_f32(rdram, D::kRetractRate);
        break;
    case T::kCoupling:
        call(rdram, ctx, func_80048DA4, {segmented_of(rdram, hunter), static_cast<uint32_t>(T::kSegmentedCouple), hero});
        break;
    case T::kThrow:
        throw_player(rdram, ctx, hunter);
        [[fallthrough]];
    case T::kHold:
        call(rdram, ctx, func_80048DA4, {segmented_of(rdram, hunter), static_cast<uint32_t>(T::kSegmentedRest), 0});
        break;
    case T::kSwing:
        call(rdram, ctx, func_80048DA4, {segmented_of(rdram, hunter), static_cast<uint32_t>(T::kSegmentedSwing), hero});
        break;
    default:
        break;
    }
    write_s32(rdram, hunter + T::kState, state);
    write_f32(rdram, hunter + T::kStateTime, game_time(rdram));
    call_with_stack(rdram, ctx, func_80024C80,
                    {timeline, hunter, static_cast<uint32_t>(-1), f32_bits(start), f32_bits(rate), hunter + T::kCurrent});
    if (timeline != 0) call(rdram, ctx, func_80025E98, {timeline, hunter});
}

} // namespace quorix::game::creatures

// Load: state 0, every camera, the tuning from the game's data, the model and the bindings.
GAME_FUNCTION(0x80067230, func_80067230) {
    const uint32_t hunter = a0(ctx), record = a1(ctx);
    write_s32(rdram, hunter + T::kState, T::kChase);
    write_u32(rdram, hunter + T::kCameraMask, GameObject::kAllCells);
    write_u32(rdram, hunter + T::kTopSpeed, word_at(rdram, D::kTopSpeed));
    write_u32(rdram, hunter + T::kTrailSpacing, word_at(rdram, D::kTrailSpacing));
    kit::copy_words(rdram, hunter + T::kTurn, D::kTurn, 3);
    call(rdram, ctx, func_800875E8, {hunter, record});
    call(rdram, ctx, func_80050E24, {hunter, T::kBindingCount, D::kBindings});
}

// Set-up: the body's set-up, the level's collision holder, waiting at home, and the tether kept
// out of the world until it is deployed.
GAME_FUNCTION(0x800672B4, func_800672B4) {
    const uint32_t hunter = a0(ctx);
    call(rdram, ctx, func_80083734, {hunter, a1(ctx), a2(ctx), a3(ctx)});
    write_u32(rdram, hunter + T::kGround,
              call(rdram, ctx, func_8008BE8C, {kit::world_of(rdram, hunter), static_cast<uint32_t>(T::kGroundId)}));
    write_s32(rdram, hunter + T::kState, T::kBeforeSetUp);
    creatures::change_hunter_state(rdram, ctx, hunter, T::kWait);
    call(rdram, ctx, func_80050D5C, {attachment_of(rdram, hunter)});
}

// The state change (a1 the new state).
GAME_FUNCTION(0x800675B0, func_800675B0) {
    const uint32_t hunter = a0(ctx);
    const auto state = static_cast<int32_t>(a1(ctx));
    creatures::change_hunter_state(rdram, ctx, hunter, state);
}

// Messages: the end of the tether timeline moves a deployed tether to coupling and a retracted
// one back to the chase; a contact makes the hunter stand still. The body's handler hears all.
GAME_FUNCTION(0x80068654, func_80068654) {
    const uint32_t hunter = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (message == TimelineMessage::kStopped && argument == read_u32(rdram, hunter + T::kCurrent)) {
        call(rdram, ctx, func_80024BF8, {argument, hunter});
        write_u32(rdram, hunter + T::kCurrent, 0);
        const int32_t state = read_s32(rdram, hunter + T::kState);
        if (state == T::kDeployed) {
            creatures::change_hunter_state(rdram, ctx, hunter, T::kCoupling);
        } else if (state == T::kRetracting) {
            creatures::change_hunter_state(rdram, ctx, hunter, T::kChase);
        }
    } else if (message == T::kContactMessage && read_u32(rdram, argument + T::kContactTouched) == hunter) {
        creatures::change_hunter_state(rdram, ctx, hunter, T::kStand);
    }
    call(rdram, ctx, func_80084704, {hunter, message, argument});
}

// Draw: the hunter, then its trail when the camera sees the trail's sphere: each point from the
// newest back gets the trail model stretched from the point to the hunter, its width growing
// with the point's age. A point whose offset runs along the hunter's up row is not drawn.
MOD_PROTECTED(func_8006730C);
GAME_FUNCTION(0x8006730C, func_8006730C) {
    const uint32_t hunter = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {hunter, camera});
    const int32_t count = read_s32(rdram, hunter + T::kTrailCount);
    if ((read_u32(rdram, camera + CameraRecord::kVisibleRoomMask) & read_u32(rdram, hunter + T::kCameraMask)) == 0 || count <= 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t depth = frame.at(0x10), fade = frame.at(0x14), basis = frame.at(0x18);
    const uint32_t result = call_with_stack(rdram, ctx, frustum_test,
                                            {camera, hunter + T::kBoundsCentre, word_at(rdram, hunter + T::kBoundsRadius),
                                             word_at(rdram, hunter + GameObject::kRenderDistance), depth, fade});
    if (result == 1) return;
    if (result == 2) {
        write_u32(rdram, hunter + GameObject::kFlags, read_u32(rdram, hunter + GameObject::kFlags) | GameObject::kFlagCulledInReach);
        return;
    }
    const float now = game_time(rdram);
    const float least = read_f32(rdram, D::kLeastCross);
    const float low = read_f32(rdram, D::kWidthLow), high = read_f32(rdram, D::kWidthHigh);
    const kit::Vec3 position = kit::load_vec3(rdram, hunter + GameObject::kWorldPosition);
    const kit::Vec3 up = kit::load_vec3(rdram, hunter + T::kUpRow);
    int32_t index = read_s32(rdram, hunter + T::kTrailNewest);
    for (int32_t n = 0; n < count; n++) {
        const uint32_t point = hunter + T::kTrail + T::kPointSize * static_cast<uint32_t>(index);
        index = index == 0 ? T::kTrailLength - 1 : index - 1;
        const float age = now - read_f32(rdram, point + T::kPointTime);
        const float width = kit::clamp(kit::quadratic_at(rdram, D::kWidthCurve, age), low, high);
        const kit::Vec3 d = kit::sub(position, kit::load_vec3(rdram, point + T::kPointPosition));
        kit::Vec3 a = kit::cross(up, d);
        const float la = kit::length(a);
        if (!(la >= least)) continue;
        a = kit::scale(a, width / la);
        kit::Vec3 b = kit::cross(d, a);
        const float lb = kit::length(b);
        if (!(lb >= least)) continue;
        b = kit::scale(b, width / lb);
        kit::store_vec3(rdram, basis, d);
        kit::store_vec3(rdram, basis + 12, a);
        kit::store_vec3(rdram, basis + 24, b);
        quorix_presentation_callsite(ctx, function_address::func_8001ECEC, D::kTrailDrawSite);
        call_with_stack(rdram, ctx, func_8001ECEC,
                        {read_u32(rdram, hunter + T::kTrailModel), hunter, camera, point + T::kPointPosition, basis, 0,
                         word_at(rdram, D::kTrailScale), read_u32(rdram, fade)});
    }
}
