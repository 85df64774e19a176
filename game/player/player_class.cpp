// The player's class routines that build it: the constructor, the load that binds its auxiliary
// objects from the level, and the set-up that scales its body, hides and frees its parts,
// creates its carrying body and fills its two private pools of capture objects.
#include "player/player_private.h"
#include "quorix_game/data.h"
#include "quorix_game/functions.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace D = player_data::setup;

// The set-up's second step for one sub-body: linear mode 1 along the vertical axis.
void free_along_vertical(uint8_t* rdram, uint32_t body) {
    write_u32(rdram, body + PhysicsBody::kLinearMode, PhysicsBody::kModeAlong);
    copy_vec3(rdram, body + PhysicsBody::kLinearAxis, kReferenceAxisA);
}

} // namespace

// Constructor (class slot +0x10): the controllable actor's, the construction time, and both
// per-part slot arrays free.
GAME_FUNCTION(0x80058050, func_80058050) {
    const uint32_t player = a0(ctx), first = a1(ctx), second = a2(ctx);
    call(rdram, ctx, func_8006C090, {player, first, second});
    write_f32(rdram, player + P::kStateTime, game_time(rdram));
    call(rdram, ctx, func_8006A654, {static_cast<uint32_t>(P::kSlotEntries), player + P::kSlotsA});
    call(rdram, ctx, func_8006A654, {static_cast<uint32_t>(P::kSlotEntries), player + P::kSlotsB});
}

// Load (class slot +0x20): the model, the bound fields from the level's objects, and no
// children of the removable class.
GAME_FUNCTION(0x8005809C, func_8005809C) {
    const uint32_t player = a0(ctx), level_record = a1(ctx);
    call(rdram, ctx, func_800875E8, {player, level_record});
    call(rdram, ctx, func_80050E24, {player, static_cast<uint32_t>(P::kBindingEntries), player_words::kBindingTable});
    call(rdram, ctx, func_80084820, {player});
}

// Set-up (class slot +0x24), after every object of the level is loaded and bound.
GAME_FUNCTION(0x800580E0, func_800580E0) {
    const uint32_t player = a0(ctx);
    Locals locals(rdram, ctx, 16);
    const uint32_t attachments = locals.word();

    call(rdram, ctx, func_80083734, {player});
    const float heading = atan2_of(rdram, ctx, read_f32(rdram, player + GameObject::kWorldRotation + 4),
                                   read_f32(rdram, player + GameObject::kWorldRotation));
    write_f32(rdram, player + P::kTargetHeading, heading);
    write_f32(rdram, player + P::kHeading, heading);

    const uint32_t inertia = player + PhysicsBody::kInertia;
    scale_vector(rdram, ctx, inertia, inertia, read_f32(rdram, D::kInertiaScale));
    write_f32(rdram, inertia + 8, read_f32(rdram, inertia + 8) * read_f32(rdram, D::kInertiaZScale));
    if (option(rdram, player_bits::kOptionHeavy)) {
        write_f32(rdram, player + PhysicsBody::kMass, read_f32(rdram, player + PhysicsBody::kMass) * read_f32(rdram, D::kHeavyScale));
        scale_vector(rdram, ctx, inertia, inertia, read_f32(rdram, D::kHeavyScale));
    }
    write_f32(rdram, player + P::kSetUpMass, read_f32(rdram, player + PhysicsBody::kMass));

    for (uint32_t field : {P::kLaggedPart, P::kLowerBody, P::kLeanPart, P::kHoverPart}) {
        or_flags(rdram, word_at(rdram, player, field), GameObject::kFlags, GameObject::kFlagHidden);
    }

    const uint32_t lower = word_at(rdram, player, P::kLowerBody), upper = word_at(rdram, player, P::kUpperBody);
    free_along_vertical(rdram, lower);
    free_along_vertical(rdram, upper);
    for (uint32_t body : {lower, upper}) {
        const float mass = read_f32(rdram, D::kSubBodyMass) * read_f32(rdram, player + PhysicsBody::kMass);
        call(rdram, ctx, func_80081334, {body, f32_bits(mass)});
    }

    // The stored variants the parts show: bits 1-3 of the progress word for the first array,
    // bits 30-31 of the second word with bit 0 of the first above them for the second.
    const uint32_t entries = static_cast<uint32_t>(P::kSlotEntries);
    call(rdram, ctx, func_8006A67C, {entries, player + P::kSlotsA});
    const uint32_t variant_a = (read_u32(rdram, player_words::kProgressFlags) >> 1) & 7;
    if (variant_a != 0) {
        call(rdram, ctx, func_8006A8C0, {variant_a, entries, player + P::kSlotsA});
    }
    call(rdram, ctx, func_8006A67C, {entries, player + P::kSlotsB});
    const uint32_t variant_b =
        (read_u32(rdram, player_words::kProgressFlags2) >> 30) | ((read_u32(rdram, player_words::kProgressFlags) & 1) << 2);
    if (variant_b != 0) {
        call(rdram, ctx, func_8006A8C0, {variant_b, entries, player + P::kSlotsB});
    }

    write_f32(rdram, player + GameObject::kRadius, read_f32(rdram, D::kCullRadius));
    const uint32_t lagged = word_at(rdram, player, P::kLaggedPart);
    const float lagged_spin = 10.0f;
    call(rdram, ctx, obj_set_angular_velocity_xyz, {lagged, 0, 0, f32_bits(lagged_spin)});
    copy_vec3(rdram, player + P::kLagPosition, lagged + GameObject::kWorldPosition);
    copy_vec3(rdram, player + P::kPreviousVelocity, player + GameObject::kVelocity);

    call(rdram, ctx, func_800601A4, {player});

    // The carrying body hangs from the level object with id 18 (passed even when none is found).
    write_u32(rdram, attachments,
              call_class_slot(rdram, ctx, player, ObjectClass::kLookup, {static_cast<uint32_t>(player_ids::kAttachmentObjectId)}));
    const float beam_parameter = 25.0f;
    call_with_stack(rdram, ctx, func_80047C30,
                    {player + P::kBeam, player, word_at(rdram, player, P::kBeamModel), f32_bits(beam_parameter),
                     read_u32(rdram, D::kBeamSecondParameter), attachments, 1});

    copy_vec3(rdram, player + P::kLowerTarget, lower + GameObject::kLocalPosition);
    copy_vec3(rdram, player + P::kRaisedStart, player + P::kLowerTarget);
    const uint32_t raised_z = player + P::kRaisedStart + 8;
    write_f32(rdram, raised_z, static_cast<float>(static_cast<double>(read_f32(rdram, raised_z)) + read_f64(rdram, D::kRaisedStart)));

    or_flags(rdram, player, PhysicsBody::kSolverFlags, PhysicsBody::kFlagSelfActive);

    const uint32_t world = world_of(rdram, player);
    for (uint32_t i = 0; i < static_cast<uint32_t>(P::kPoolSize); i++) {
        const uint32_t bubble = call(rdram, ctx, func_800872F8, {static_cast<uint32_t>(player_ids::kCaptureBubbleClass), world, 0});
        write_u32(rdram, player + P::kPoolA + 4 * i, bubble);
        call(rdram, ctx, func_80050D5C, {bubble});
    }
    const uint32_t bound = word_at(rdram, player, P::kPoolB);
    call_class_slot(rdram, ctx, bound, player_slots::kHolder, {0});
    call(rdram, ctx, func_80050D5C, {bound});
    for (uint32_t i = 1; i < static_cast<uint32_t>(P::kPoolSize); i++) {
        const uint32_t copy = call(rdram, ctx, func_80087374, {bound, world, 0});
        call(rdram, ctx, func_80050D5C, {copy});
        write_u32(rdram, player + P::kPoolB + 4 * i, copy);
    }

    or_flags(rdram, word_at(rdram, player, P::kTongueTip), PhysicsBody::kSolverFlags, PhysicsBody::kFlagSelfActive);
}
