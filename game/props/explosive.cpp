// The explosive body: touched the right way, hit, or caught in another blast, it waits for its
// detonation time, then throws every nearby object away from it, lets other explosives go off a
// little later, shows its blast with a burst of particles, plays the explosion and leaves.
#include "props/props_private.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::kit;
using namespace quorix::game::props_detail;
namespace E = quorix::game::Explosive;
namespace Effect = quorix::game::neighbour::EffectRecord;

namespace {

constexpr uint32_t kHitBuffer = 8;   // the first hit decides; room for a few more stretches

bool is_class(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t id) {
    return call(rdram, ctx, func_80050840, {object, static_cast<uint32_t>(id)}) != 0;
}

// velocity word += the part of `change` the constraint record allows, through the setter slot.
void push(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t change, uint32_t constraint, uint32_t velocity,
          uint32_t slot, uint32_t scratch) {
    call_with_stack(rdram, ctx, func_800834F4, {body, body + constraint, change, scratch, 0});
    store_vec3(rdram, scratch, add(load_vec3(rdram, body + velocity), load_vec3(rdram, scratch)));
    call_class_slot(rdram, ctx, body, slot, {scratch});
}

} // namespace

// Constructor (a0 object, a1, a2 for the body constructor): touch-armed, due far in the future,
// blast values of the game's data.
GAME_FUNCTION(0x80027090, func_80027090) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_8007F580, {object, a1(ctx), a2(ctx)});
    write_s32(rdram, object + E::kTrigger, E::kTouchArmed);
    write_u32(rdram, object + E::kDetonationTime, read_u32(rdram, explosive_data::kInitialTime));
    write_u32(rdram, object + E::kRadius, read_u32(rdram, explosive_data::kRadius));
    write_u32(rdram, object + E::kReferenceSpeed, read_u32(rdram, explosive_data::kReferenceSpeed));
    copy_words(rdram, object + E::kMassLow, explosive_data::kMassClamp, 2);
    write_u32(rdram, object + E::kHeavy, read_u32(rdram, explosive_data::kHeavy));
    copy_words(rdram, object + E::kFalloff, explosive_data::kFalloff, 3);
}

// Message handler: message 2 lights a fuse-state explosive; everything reaches the body handler.
GAME_FUNCTION(0x80027124, func_80027124) {
    const uint32_t object = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (message == PropMessage::kPressed && read_s32(rdram, object + E::kTrigger) == E::kFuse) {
        write_f32(rdram, object + E::kDetonationTime, game_time(rdram) + read_f32(rdram, object + E::kFuseDelay));
    }
    call(rdram, ctx, func_80084704, {object, message, argument});
}

// Contact callback (a0 object, a1 its body word in a contact, a2 side 0 or 2): a thrown touch by a
// reacting class runs the trigger rule.
GAME_FUNCTION(0x8002716C, func_8002716C) {
    const uint32_t object = a0(ctx), word = a1(ctx), side = a2(ctx);
    const uint32_t partner = read_u32(rdram, side == 0 ? word + ContactRecord::kSideB : word - ContactRecord::kSideB);
    const bool thrown = ((read_u32(rdram, object + GameObject::kFlags) | read_u32(rdram, partner + GameObject::kFlags)) &
                         kFlagThrown) != 0;
    if (thrown && (class_flags(rdram, partner) & kClassFlagReacts) != 0) {
        call(rdram, ctx, func_80027308, {object, partner});
    }
}

// The trigger rule (a0 explosive, a1 partner): touch-armed goes off at once unless the partner is
// of class 28; a paired one goes off with an explosive partner of its group.
GAME_FUNCTION(0x80027308, func_80027308) {
    const uint32_t object = a0(ctx), partner = a1(ctx);
    switch (read_s32(rdram, object + E::kTrigger)) {
    case E::kTouchArmed:
        if (!is_class(rdram, ctx, partner, E::kIgnoredClass)) {
            call(rdram, ctx, func_800273D4, {object, f32_bits(0.0f)});
        }
        break;
    case E::kPaired:
        if ((class_flags(rdram, partner) & kClassFlagExplosive) != 0 &&
            read_s32(rdram, partner + E::kGroup) == read_s32(rdram, object + E::kGroup)) {
            call(rdram, ctx, func_800273D4, {object, f32_bits(0.0f)});
            call(rdram, ctx, func_800273D4, {partner, f32_bits(0.0f)});
        }
        break;
    default:
        break;
    }
}

// Sets the detonation time to the game time plus a delay (a1, f32 bits).
GAME_FUNCTION(0x800273D4, func_800273D4) {
    write_f32(rdram, a0(ctx) + E::kDetonationTime, game_time(rdram) + bits_f32(a1(ctx)));
}

// Update (a0 object, a1 f32 dt): touches of its contacts run the trigger rule; when due it
// detonates, else the body steps.
GAME_FUNCTION(0x800271DC, func_800271DC) {
    const uint32_t object = a0(ctx), dt = a1(ctx);
    const uint32_t slot = read_u32(rdram, object + PhysicsBody::kGroupSlot);
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0; pair = read_u32(rdram, pair + PairRecord::kNext)) {
        for (uint32_t c = read_u32(rdram, pair + PairRecord::kContact); c != 0; c = read_u32(rdram, c + ContactRecord::kNext)) {
            uint32_t other_side;
            if (read_u32(rdram, c + ContactRecord::kSideA + ContactRecord::kBody) == object) {
                other_side = c + ContactRecord::kSideB;
            } else if (read_u32(rdram, c + ContactRecord::kSideB + ContactRecord::kBody) == object) {
                other_side = c + ContactRecord::kSideA;
            } else {
                continue;
            }
            if ((read_u32(rdram, object + GameObject::kFlags) & E::kFlagGrippable) != 0) {
                // The root of the segmented body holding it does not set it off. Without such a
                // body there is nothing to compare (the game would read the record at address 0).
                const uint32_t beam = call(rdram, ctx, func_80047DB8, {object});
                if (beam != 0 && read_u32(rdram, other_side + ContactRecord::kRoot) == read_u32(rdram, beam)) {
                    continue;
                }
            }
            call(rdram, ctx, func_80027308, {object, read_u32(rdram, other_side + ContactRecord::kBody)});
        }
    }
    if (read_f32(rdram, object + E::kDetonationTime) - read_f32(rdram, explosive_data::kDueMargin) < game_time(rdram)) {
        call(rdram, ctx, func_800273EC, {object, dt});
        write_u32(rdram, object + E::kDetonationTime, read_u32(rdram, explosive_data::kAfterTime));
    } else {
        call(rdram, ctx, func_80080E80, {object, dt});
    }
}

// Detonation (a0 object, a1 f32 dt): every updated object within the blast radius gets messages
// 23 and 22 and, unless it is too heavy or shielded, a push away from the centre; other
// explosives go off later instead. Then the blast effect, the burst, the sound, and it leaves.
GAME_FUNCTION(0x800273EC, func_800273EC) {
    const uint32_t object = a0(ctx);
    const uint32_t world = world_of(rdram, object);
    StackFrame frame(rdram, ctx, 0x60 + kHitBuffer * SegmentHit::kSize);
    const uint32_t centre = frame.at(0x18), record = frame.at(0x24), d_at = frame.at(0x2C), change = frame.at(0x38),
                   scratch = frame.at(0x44), cursor = frame.at(0x50), hits = frame.at(0x60);
    copy_words(rdram, centre, object + GameObject::kWorldPosition, 3);
    const Vec3 c = load_vec3(rdram, centre);
    const float radius = read_f32(rdram, object + E::kRadius);
    bool reacting = false;

    for (int32_t i = 0; i < read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount); i++) {
        const uint32_t x = read_u32(rdram, read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray) + 4u * static_cast<uint32_t>(i));
        if (x == object) {
            continue;
        }
        const Vec3 p = load_vec3(rdram, x + GameObject::kWorldPosition);
        float gap = length(sub(p, c)) - (read_f32(rdram, x + PhysicsBody::kSphereRadius) +
                                        read_f32(rdram, object + PhysicsBody::kBoundingRadius));
        if (gap < 0.0f) gap = 0.0f;
        if (gap > radius) {
            continue;
        }
        write_u32(rdram, record, object);
        write_u32(rdram, record + 4, x);
        const BodyRun run = body_run(rdram, ctx, world, x);
        for (int32_t b = run.begin; b < run.end; b++) {
            send_message(rdram, ctx, run.at(rdram, b), PropMessage::kBlast, record);
        }
        if ((class_flags(rdram, x) & kClassFlagExplosive) != 0 && read_s32(rdram, x + E::kTrigger) != E::kPaired &&
            !is_class(rdram, ctx, x, E::kUnchainedClass)) {
            write_f32(rdram, x + E::kDetonationTime, game_time(rdram) + read_f32(rdram, explosive_data::kChainDelay));
            continue;
        }
        const uint32_t tree = read_u32(rdram, x + PhysicsBody::kGeometryNodes);
        if (tree != 0) {
            write_u32(rdram, cursor, hits);
            call_with_stack(rdram, ctx, segment_query_bounded,
                            {tree, centre, x + GameObject::kWorldPosition, 0, cursor, hits + kHitBuffer * SegmentHit::kSize});
            if (read_u32(rdram, cursor) == hits) {
                continue;
            }
            if (read_u32(rdram, hits + SegmentHit::kEntryPlane) != 0 &&
                length(sub(p, load_vec3(rdram, hits + SegmentHit::kEntryPoint))) > radius) {
                continue;
            }
        }
        const float mass = read_f32(rdram, x + PhysicsBody::kMass);
        if (mass < read_f32(rdram, object + E::kHeavy)) {
            Vec3 d = sub(p, c);
            d[2] = d[2] + read_f32(rdram, explosive_data::kLift);
            store_vec3(rdram, d_at, d);
            call(rdram, ctx, vec3f_safe_normalize, {d_at, kUnitZ});
            d = load_vec3(rdram, d_at);
            const float m = call_for_f0(rdram, ctx, func_80099C00, {object + E::kMassLow, f32_bits(mass)});
            const float lowest = read_f32(rdram, object + E::kMassLow);
            const float a = read_f32(rdram, explosive_data::kPushScale) / std::sqrt(m / lowest);
            const float reference = read_f32(rdram, object + E::kReferenceSpeed);
            const float low = read_f32(rdram, math_data::kDistanceValueLow), high = read_f32(rdram, math_data::kDistanceValueHigh);
            const float v = dot(load_vec3(rdram, x + GameObject::kVelocity), d) / reference;
            const float f1 = clamp(quadratic_at(rdram, explosive_data::kSpeedPolynomial, v), low, high);
            const float r = gap / radius;
            const float f2 = clamp(quadratic_at(rdram, object + E::kFalloff, r), low, high);
            const float magnitude = a * reference * f1 * f2;
            store_vec3(rdram, change, scale(d, magnitude));
            push(rdram, ctx, x, change, PhysicsBody::kLinearAxis, GameObject::kVelocity, ObjectClass::kSetVelocity, scratch);
            if (static_cast<double>(magnitude) > read_f64(rdram, explosive_data::kSpinAbove)) {
                Vec3 spin;
                for (float& s : spin) s = call_ff(rdram, ctx, func_80098ED4, -magnitude, magnitude);
                store_vec3(rdram, change, spin);
                push(rdram, ctx, x, change, PhysicsBody::kAngularAxis, GameObject::kAngularVelocity,
                     ObjectClass::kSetAngularVelocity, scratch);
            }
        }
        if ((class_flags(rdram, x) & kClassFlagReacts) != 0) {
            reacting = true;
        }
        send_message(rdram, ctx, x, PropMessage::kBlastEnd, record);
    }

    const uint32_t effect = call(rdram, ctx, func_80070A64, {world, static_cast<uint32_t>(explosive_data::kBlastEffect)});
    call_class_slot(rdram, ctx, effect, Effect::kInitialise, {object + GameObject::kWorldPosition, f32_bits(radius), 0});
    call_with_stack(rdram, ctx, func_8002B7D4,
                    {world, centre, kUnitZ, static_cast<uint32_t>(explosive_data::kBurstParticles), explosive_data::kBurst});
    call(rdram, ctx, play_sound, {static_cast<uint32_t>(reacting ? explosive_data::kSoundReacting : explosive_data::kSound), 0, 128, 128});
    call(rdram, ctx, func_8008C590, {world, object});
}
