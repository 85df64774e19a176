// The hold step: once per frame the beam measures how it changes the velocities of the held body
// and of its owner (the physics drives add their corrections to an emptied solver velocity,
// which is read and put back) and stores the changes, which the physics world applies through
// the beam's links at every step until the next store.
#include "grab_beam/beam_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"

namespace quorix::game {
namespace {

using namespace beam_detail;
namespace G = GrabBeam;
namespace B = PhysicsBody;

struct Changes {
    Vec3 held_linear{}, held_angular{}, owner_linear{}, owner_angular{};
};

bool resting(const uint8_t* rdram, uint32_t body) { return (read_u32(rdram, body + B::kSolverFlags) & B::kFlagBodyResting) != 0; }
void set_resting(uint8_t* rdram, uint32_t body, bool on) {
    const uint32_t flags = read_u32(rdram, body + B::kSolverFlags);
    write_u32(rdram, body + B::kSolverFlags, on ? flags | B::kFlagBodyResting : flags & ~B::kFlagBodyResting);
}

// Mode 2: the owner is drawn to a point beside the held body, keeping its motion across the line
// between them, so it swings about the body.
Vec3 swing(uint8_t* rdram, mivora_context* ctx, uint32_t beam, uint32_t dt_bits) {
    const uint32_t owner = owner_of(rdram, beam), held = held_of(rdram, beam);
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t d_at = frame.at(0x18), tether = frame.at(0x24), vp_at = frame.at(0x30), target = frame.at(0x3C);
    const bool was_resting = resting(rdram, owner);
    const Vec3 saved = load_vec3(rdram, owner + B::kLinearAcceleration);
    store_vec3(rdram, owner + B::kLinearAcceleration, {0.0f, 0.0f, 0.0f});
    const Vec3 held_position = load_vec3(rdram, held + GameObject::kWorldPosition);
    store_vec3(rdram, d_at, sub(load_vec3(rdram, owner + GameObject::kWorldPosition), held_position));
    call(rdram, ctx, vec3f_safe_normalize, {d_at, beam_data::kUpAxis});
    const Vec3 d = load_vec3(rdram, d_at);
    const float c = read_f32(rdram, beam_data::kTetherScale);
    store_vec3(rdram, tether, add(scale(held_position, c), scale(d, c)));
    call(rdram, ctx, func_8008208C, {held, held + GameObject::kWorldPosition, vp_at, 0});
    const Vec3 vp = load_vec3(rdram, vp_at);
    const Vec3 rel = sub(load_vec3(rdram, owner + GameObject::kVelocity), vp);
    const Vec3 across = sub(rel, scale(d, dot(rel, d)));
    store_vec3(rdram, target, add(vp, across));
    call_with_stack(rdram, ctx, func_80080500, {owner, tether, beam_data::kSwingPosition, target, beam_data::kSwingVelocity, dt_bits});
    set_resting(rdram, owner, was_resting);
    const Vec3 change = load_vec3(rdram, owner + B::kLinearAcceleration);
    store_vec3(rdram, owner + B::kLinearAcceleration, saved);
    return change;
}

// Modes 3 and 4: the held body is driven to the hold target against gravity and turned to the
// orientation it had relative to the beam's anchor when taken; the owner feels the previous
// frame's pull scaled by the masses.
Changes carry(uint8_t* rdram, mivora_context* ctx, uint32_t beam, uint32_t dt_bits) {
    const uint32_t owner = owner_of(rdram, beam), held = held_of(rdram, beam);
    StackFrame frame(rdram, ctx, 0x70);
    const uint32_t target = frame.at(0x18), reaction = frame.at(0x24), allowed = frame.at(0x30), rotation = frame.at(0x3C);
    Changes out;
    const bool was_resting = resting(rdram, held);
    const Vec3 saved_linear = load_vec3(rdram, held + B::kLinearAcceleration), saved_angular = load_vec3(rdram, held + B::kAngularAcceleration);
    const Vec3 gravity = load_vec3(rdram, read_u32(rdram, held + GameObject::kWorld) + GameWorld::kGravity);
    store_vec3(rdram, held + B::kLinearAcceleration, scale(gravity, -1.0f));
    store_vec3(rdram, held + B::kAngularAcceleration, {0.0f, 0.0f, 0.0f});
    call(rdram, ctx, func_8004B8BC, {beam, 0, target});
    call_with_stack(rdram, ctx, func_80080500, {held, target, beam_data::kCarryPosition, owner + GameObject::kVelocity, beam_data::kCarryVelocity, dt_bits});
    call(rdram, ctx, func_8001FF38, {anchor_object(rdram, beam), 0, beam + G::kRelativeOrientation, rotation});
    call_with_stack(rdram, ctx, func_80080684,
                    {held, rotation, beam_data::kCarryOrientation, beam_data::kZeroVector, beam_data::kCarryAngularVelocity, dt_bits});
    set_resting(rdram, held, was_resting);
    out.held_linear = load_vec3(rdram, held + B::kLinearAcceleration);
    out.held_angular = load_vec3(rdram, held + B::kAngularAcceleration);
    store_vec3(rdram, held + B::kLinearAcceleration, saved_linear);
    store_vec3(rdram, held + B::kAngularAcceleration, saved_angular);

    // An owner without mass feels nothing (the ratio would divide by 0).
    const float owner_mass = read_f32(rdram, owner + B::kMass);
    if (owner_mass != 0.0f) {
        const float factor = -read_f32(rdram, held + B::kMass) / owner_mass;
        store_vec3(rdram, reaction, scale(load_vec3(rdram, beam + G::kHeldLinearChange), factor));
        call_with_stack(rdram, ctx, func_800834F4, {owner, owner + B::kLinearAxis, reaction, allowed, 0});
        out.owner_linear = load_vec3(rdram, allowed);
    }
    return out;
}

// Stores a pair of changes when any component moved by at least the threshold, and unsettles the
// body they act on.
void store_if_moved(uint8_t* rdram, uint32_t beam, uint32_t at, Vec3 linear, Vec3 angular, float threshold, uint32_t body) {
    const Vec3 old_linear = load_vec3(rdram, beam + at), old_angular = load_vec3(rdram, beam + at + 12);
    const Vec3 dl = sub(linear, old_linear), da = sub(angular, old_angular);
    bool moved = false;
    for (float c : {dl[0], dl[1], dl[2], da[0], da[1], da[2]}) moved = moved || std::fabs(c) >= threshold;
    if (!moved) return;
    if (body != 0) unsettle(rdram, body);
    store_vec3(rdram, beam + at, linear);
    store_vec3(rdram, beam + at + 12, angular);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::beam_detail;
namespace G = GrabBeam;

// One hold step (a1 the frame's time step): mode 2 swings the owner about the held body, modes 3
// and 4 carry the body; every other mode (or no body) drives nothing and so stores zeros.
GAME_FUNCTION(0x8004BBD0, func_8004BBD0) {
    const uint32_t beam = a0(ctx);
    const uint32_t dt_bits = a1(ctx);
    const int32_t mode = mode_of(rdram, beam);
    const uint32_t held = held_of(rdram, beam);

    Changes changes;
    if (held != 0 && mode == G::kModeSwing) {
        changes.owner_linear = swing(rdram, ctx, beam, dt_bits);
    } else if (held != 0 && (mode == G::kModeCarry || mode == G::kModeAim)) {
        changes = carry(rdram, ctx, beam, dt_bits);
    }
    store_if_moved(rdram, beam, G::kHeldLinearChange, changes.held_linear, changes.held_angular,
                   read_f32(rdram, beam_data::kHeldThreshold), held);
    store_if_moved(rdram, beam, G::kOwnerLinearChange, changes.owner_linear, changes.owner_angular,
                   read_f32(rdram, beam_data::kOwnerThreshold), owner_of(rdram, beam));
}
