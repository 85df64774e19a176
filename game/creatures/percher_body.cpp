// The perching creature's body: load, the messages of its plain and talking variants, the
// orientation force towards its heading and tilt, the foot contact that walks it and finds its
// home spot, the position-setter guard of a perched creature and its animated-material hook.
#include "percher_private.h"

#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/messages.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::percher;
namespace D = percher_data;
namespace R = ContactRecord;

namespace {


// The list work both variants do after the body's handler: 4 joins, 5 leaves (argument = itself).
void creature_list_message(uint8_t* rdram, uint32_t creature, uint32_t message, uint32_t argument) {
    if (argument != creature) return;
    if (message == C::kMessageJoin) push_front(rdram, D::kCreatureList, creature, C::kNext);
    if (message == C::kMessageLeave) unlink(rdram, D::kCreatureList, creature, C::kNext);
}

void show_text(uint8_t* rdram, mivora_context* ctx, uint32_t text) {
    call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, text, 0, 0, 0});
}

} // namespace

// Load: the body flags of a roaming creature, state 0, the first decision time and home radius,
// the model, the foot (the lowest point; the first of equals) and the scaled inertia.
GAME_FUNCTION(0x800782D0, func_800782D0) {
    const uint32_t creature = a0(ctx), record = a1(ctx);
    const uint32_t flags = read_u32(rdram, creature + PhysicsBody::kSolverFlags);
    write_u32(rdram, creature + PhysicsBody::kSolverFlags, (flags & ~(C::kBodyRoaming | C::kBodyRoamingOther)) | C::kBodyRoaming);
    write_s32(rdram, creature + C::kState, C::kIdle);
    write_u32(rdram, creature + C::kNextDecision, read_u32(rdram, D::kFirstDecision));
    write_u32(rdram, creature + C::kHomeRadius, read_u32(rdram, D::kHomeRadius));
    call(rdram, ctx, func_800875E8, {creature, record});
    const int32_t count = read_s32(rdram, creature + C::kPointCount);
    const uint32_t points = read_u32(rdram, creature + C::kLocalPoints);
    int32_t foot = 0;
    for (int32_t i = 1; i < count; i++) {
        if (read_f32(rdram, points + 12u * static_cast<uint32_t>(i) + 8) < read_f32(rdram, points + 12u * static_cast<uint32_t>(foot) + 8)) {
            foot = i;
        }
    }
    write_s32(rdram, creature + C::kFoot, foot);
    const float scale = read_f32(rdram, D::kInertiaScale);
    for (uint32_t k = 0; k < 3; k++) {
        const uint32_t at = creature + PhysicsBody::kInertia + 4 * k;
        write_f32(rdram, at, read_f32(rdram, at) * scale);
    }
}

// Messages of the plain creature: the body's handler, then joining and leaving the creature list.
GAME_FUNCTION(0x800783A0, func_800783A0) {
    const uint32_t creature = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_80084704, {creature, message, argument});
    creature_list_message(rdram, creature, message, argument);
}

// Messages of the talking creature: 2 shows its text in the message box, 3 closes it; then as
// the plain creature.
GAME_FUNCTION(0x80079B98, func_80079B98) {
    const uint32_t creature = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (message == C::kMessageShowText) show_text(rdram, ctx, read_u32(rdram, creature + C::kText));
    if (message == C::kMessageCloseText) show_text(rdram, ctx, static_cast<uint32_t>(-1));
    call(rdram, ctx, func_80084704, {creature, message, argument});
    creature_list_message(rdram, creature, message, argument);
}

// Orientation force: the body's pass; outside the held, sinking and rising states, extra gravity
// while the requested rotation stands upright (not perched), and the turn towards the heading
// (about the vertical axis) and tilt (about the second axis).
GAME_FUNCTION(0x8007844C, func_8007844C) {
    const uint32_t creature = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_8008080C, {creature, step});
    const int32_t s = state_of(rdram, creature);
    if (s == C::kHeld || s == C::kSink || s == C::kRise) return;
    StackFrame frame(rdram, ctx, 0xA0);
    const uint32_t push = frame.at(0x18), heading = frame.at(0x28), tilt = frame.at(0x50), wanted = frame.at(0x78);
    if (read_f32(rdram, creature + C::kRequestedUpright) > read_f32(rdram, D::kGravityUpright) && s != C::kPerched) {
        const kit::Vec3 g = kit::load_vec3(rdram, kit::world_of(rdram, creature) + GameWorld::kGravity);
        kit::store_vec3(rdram, push, kit::scale(g, read_f32(rdram, D::kGravityFactor)));
        call(rdram, ctx, func_80081E54, {creature, push});
    }
    kit::call_f(rdram, ctx, mtx3f_rotate_axis, read_f32(rdram, creature + C::kHeading), {kReferenceAxisA, heading});
    kit::call_f(rdram, ctx, mtx3f_rotate_axis, read_f32(rdram, creature + C::kTilt), {kReferenceAxisB, tilt});
    call(rdram, ctx, mtx3f_concat, {heading, tilt, wanted});
    call_with_stack(rdram, ctx, func_80082A78,
                    {creature, step, wanted, f32_bits(0.0f), read_u32(rdram, D::kTurnSlow), read_u32(rdram, D::kTurnFast)});
}

// Foot contact: while upright, the foot's contacts carry the creature along its steering (less
// the steering itself), walk it with footsteps, push it towards its perch and ask for the jump
// when it stands below the perch; a foot on a fixed, resting body marks the home spot.
GAME_FUNCTION(0x800795B8, func_800795B8) {
    const uint32_t creature = a0(ctx), contact = a1(ctx), side = a2(ctx);
    if (side != 0 || read_s32(rdram, contact + R::kKind) != C::kFootContactKind ||
        read_s32(rdram, contact + C::kContactPointIndex) != read_s32(rdram, creature + C::kFoot) ||
        !(read_f32(rdram, creature + C::kUpright) > read_f32(rdram, D::kContactUpright))) {
        return;
    }
    const int32_t s = state_of(rdram, creature);
    const uint32_t velocity = contact + R::kSideA + R::kPointVelocity;
    auto clear_second = [&] { write_f32(rdram, contact + R::kSecondCoefficient, 0.0f); };
    auto lower = [&](uint32_t amount) { write_f32(rdram, velocity + 8, read_f32(rdram, velocity + 8) - read_f32(rdram, amount)); };
    if (s < C::kAlert) {
        write_f32(rdram, velocity, read_f32(rdram, velocity) - read_f32(rdram, creature + C::kSteering));
        write_f32(rdram, velocity + 4, read_f32(rdram, velocity + 4) - read_f32(rdram, creature + C::kSteering + 4));
        switch (s) {
        case C::kToPerch: {
            const uint32_t perch = read_u32(rdram, creature + C::kPerch);
            const float d = perch != 0 ? kit::length(kit::sub(foot_in_world(rdram, creature), perch_position(rdram, perch))) : 0.0f;
            if (perch == 0 || d < read_f32(rdram, D::kPerchContactNear)) {
            } else if (d < read_f32(rdram, D::kPerchContactFar)) {
                const float q = kit::dot(kit::load_vec3(rdram, contact + R::kVelocityDifference), kit::load_vec3(rdram, contact + R::kNormal));
                if (!(q >= read_f32(rdram, D::kApproachThreshold))) write_s32(rdram, creature + C::kJumpRequest, 1);
            } else {
                lower(D::kPerchPush);
            }
            clear_second();
            break;
        }
        case C::kWander:
        case C::kApproach:
        case C::kFlee: {
            lower(D::kWalkPush);
            const float now = game_time(rdram);
            if (now - read_f32(rdram, creature + C::kFootstepTime) > read_f32(rdram, D::kFootstepInterval)) {
                write_f32(rdram, creature + C::kFootstepTime, now);
                object_sound(rdram, ctx, creature, C::kFootstepSound, 0, D::kFootstepFar, D::kFootstepNear, D::kFootstepNear);
            }
            clear_second();
            break;
        }
        default:   // 0 and 5
            clear_second();
            break;
        }
    }
    const uint32_t root = read_u32(rdram, contact + R::kSideB + R::kRoot), body = read_u32(rdram, contact + R::kSideB + R::kBody);
    if (body != 0 && root == body && read_u32(rdram, body + PhysicsBody::kLinearMode) == PhysicsBody::kModeLocked &&
        read_u32(rdram, body + PhysicsBody::kAngularMode) == PhysicsBody::kModeLocked &&
        (read_u32(rdram, body + GameObject::kFlags) & GameObject::kFlagResting) != 0) {
        ctx->f12.fl = read_f32(rdram, D::kHomeScale);
        const float depth = read_f32(rdram, D::kHomeDepth) - read_f32(rdram, contact + R::kSeparation);
        call_with_stack(rdram, ctx, vec3f_scale_add,
                        {0, contact + R::kSideA + R::kPoint, f32_bits(depth), contact + R::kNormal, creature + C::kHomePoint});
    }
}

// Position setter: a perched creature stays where it is; otherwise the body's setter.
GAME_FUNCTION(0x8007982C, func_8007982C) {
    if (state_of(rdram, a0(ctx)) == C::kPerched) return;
    func_8008392C(rdram, ctx);
}

// Material hook of the model loader: a material with two textures or more gets the creature's
// own animated instance; anything else goes to the loader's default slot handler.
GAME_FUNCTION(0x80079CA0, func_80079CA0) {
    const uint32_t creature = a0(ctx), index = a1(ctx), out = a2(ctx);
    if (static_cast<int32_t>(index) == -1) return;
    const uint32_t entry = read_u32(rdram, texture_words::kLevelTable) + TextureTableEntry::kSize * index;
    const uint32_t w = read_u32(rdram, entry + TextureTableEntry::kMaterial);
    if (reference_kind(w) == kReferenceColour) {
        call(rdram, ctx, func_80086310, {creature, index, out});
        return;
    }
    const uint32_t material = reference_kind(w) == kReferenceLoaded ? w : call(rdram, ctx, load_textured_material, {entry});
    if (read_u8(rdram, material + MaterialRecord::kTextureCount) < 2) {
        call(rdram, ctx, func_80086310, {creature, index, out});
        return;
    }
    // The loaded record (the table word holds it once loaded).
    write_u32(rdram, creature + C::kMaterial, material);
    write_u32(rdram, out, C::kDisplayListCall);
    write_u32(rdram, out + 4, call(rdram, ctx, func_800922C4, {creature + C::kMaterial, 1}));
}
