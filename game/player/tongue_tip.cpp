// The tongue tip, an object of its own at the end of the tongue: fired from the mouth and pulled
// back after its lifetime, it records the tongue's chain points as it flies, remembers the body
// it touches and hands that body to its owner's carrying body.
#include "player/player_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace T = TongueTip;
namespace D = player_data::tip;

uint32_t owner_of(const uint8_t* rdram, uint32_t tip) { return word_at(rdram, tip, T::kOwner); }

// The tongue's camera request goes when the first-person owner's tongue holds a fixed body.
void drop_fired_camera(uint8_t* rdram, mivora_context* ctx) {
    call_with_stack(rdram, ctx, func_8003C584,
                    {CameraRecord::kAddress, player_words::kFiredCameraMatch,
                     static_cast<uint32_t>(player_words::kTongueCameraPriority), 0, 0, 0});
}

bool grabbable(const uint8_t* rdram, uint32_t body) {
    const int32_t state = s32_at(rdram, body, PhysicsBody::kState);
    return state != PhysicsBody::kStateUnclassified && state != PhysicsBody::kStateOther;
}

} // namespace

// Set-up: the body, its owner from its parent, and its holder slot cleared.
GAME_FUNCTION(0x80060E64, func_80060E64) {
    const uint32_t tip = a0(ctx);
    call(rdram, ctx, func_80083734, {tip});
    write_u32(rdram, tip + T::kOwner, word_at(rdram, tip, GameObject::kParent));
    call_class_slot(rdram, ctx, tip, player_slots::kHolder, {0});
}

// Fires the tip (a1 1) out of the mouth along the tongue's direction, or retracts it (a1 0).
GAME_FUNCTION(0x80060EA8, func_80060EA8) {
    const uint32_t tip = a0(ctx), fired = a1(ctx);
    if (fired == word_at(rdram, tip, T::kFired)) {
        return;
    }
    const uint32_t world = world_of(rdram, tip), owner = owner_of(rdram, tip);
    if (word_at(rdram, tip, T::kFired) == 0) {
        call(rdram, ctx, func_8008C148, {world, tip});
    }
    write_u32(rdram, tip + T::kFired, fired);
    write_f32(rdram, tip + T::kChangeTime, game_time(rdram));
    if (fired == 1) {
        Locals locals(rdram, ctx, 24);
        const uint32_t mouth = locals.vec3(), v = locals.vec3();
        anchor_point(rdram, ctx, word_at(rdram, owner, P::kMouthAnchor), mouth);
        const uint32_t upper = word_at(rdram, owner, P::kUpperBody);
        const Vec3 facing = load_vec3(rdram, upper + GameObject::kWorldRotation);
        store_vec3(rdram, v, add(scale(load_vec3(rdram, mouth), read_f32(rdram, D::kLaunchScale)),
                                 scale(facing, read_f32(rdram, tip + PhysicsBody::kBoundingRadius))));
        call_class_slot(rdram, ctx, tip, ObjectClass::kSetPosition, {v});
        call_class_slot(rdram, ctx, tip, ObjectClass::kSetRotation, {upper + GameObject::kWorldRotation});
        store_vec3(rdram, v, scale(facing, read_f32(rdram, D::kLaunchSpeed)));
        set_velocity(rdram, ctx, tip, v);
        const uint32_t latched = word_at(rdram, owner, P::kLatched);
        if (s32_at(rdram, owner, P::kFirstPerson) != 0 && latched != 0 &&
            s32_at(rdram, latched, PhysicsBody::kState) == PhysicsBody::kStateFixedChain && word_at(rdram, owner, P::kTongueTip) == tip) {
            drop_fired_camera(rdram, ctx);
        }
    } else if (fired == 0) {
        call(rdram, ctx, func_8008C590, {world, tip});
        if (state_of(rdram, owner) == PlayerState::kTongueFired) {
            call(rdram, ctx, func_800592B4, {owner, static_cast<uint32_t>(PlayerState::kGround)});
        }
    }
}

// The tip's update (a1 dt bits): the body touched is handed to the owner's carrying body; after
// its lifetime the tip comes back.
GAME_FUNCTION(0x800611D4, func_800611D4) {
    const uint32_t tip = a0(ctx), dt_bits = a1(ctx);
    call(rdram, ctx, func_80080E80, {tip, dt_bits});
    const uint32_t touched = word_at(rdram, tip, T::kTouched), owner = owner_of(rdram, tip);
    if (touched != 0 && call(rdram, ctx, func_800830C0, {touched}) != 0) {
        const bool fixed = s32_at(rdram, touched, PhysicsBody::kState) == PhysicsBody::kStateFixedChain;
        set_carry(rdram, ctx, owner, fixed ? CarryMode::kHolding : CarryMode::kCarrying, touched);
        if (s32_at(rdram, owner, P::kFirstPerson) != 0 && fixed) {
            drop_fired_camera(rdram, ctx);
        }
        write_u32(rdram, tip + T::kTouched, 0);
    }
    if (word_at(rdram, tip, T::kFired) == 1) {
        const float lifetime = read_f32(rdram, option(rdram, player_bits::kOptionReach) ? D::kLifetimeLong : D::kLifetime);
        if (lifetime / read_f32(rdram, D::kLifetimeDivisor) < game_time(rdram) - read_f32(rdram, tip + T::kChangeTime)) {
            call(rdram, ctx, func_80060EA8, {tip, 0});
        }
    }
}

// The tip's contact pass: the topmost grabbable body it touches, and a chain point each time it
// has moved far enough from the last one (eight at most).
GAME_FUNCTION(0x80061038, func_80061038) {
    const uint32_t tip = a0(ctx);
    call(rdram, ctx, func_80080438, {tip});
    const uint32_t owner = owner_of(rdram, tip);
    for_each_contact(rdram, tip, [&](uint32_t contact) {
        const uint32_t other = word_at(rdram, contact, ContactRecord::kSideA + ContactRecord::kRoot) == tip ? 1u : 0u;
        for (uint32_t o = word_at(rdram, side_record(contact, other), ContactRecord::kBody); o != 0;
             o = word_at(rdram, o, GameObject::kParent)) {
            if (grabbable(rdram, o)) {
                write_u32(rdram, tip + T::kTouched, o);
            }
        }
        const int32_t n = s32_at(rdram, owner, P::kChainCount);
        const Vec3 position = load_vec3(rdram, tip + GameObject::kWorldPosition);
        const uint32_t points = owner + P::kChainPoints;
        if (n < P::kChainCapacity &&
            (n == 0 || length(sub(position, load_vec3(rdram, points + Vec3f::kSize * static_cast<uint32_t>(n - 1)))) >
                           read_f32(rdram, D::kChainSpacing))) {
            store_vec3(rdram, points + Vec3f::kSize * static_cast<uint32_t>(n), position);
            write_s32(rdram, owner + P::kChainCount, n + 1);
        }
        return true;
    });
}
