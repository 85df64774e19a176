// The grab sensor: a body that keeps a list of the free bodies touching it (through four optional
// filter lists), tells them when they start and stop touching, catches the ones that come to rest
// on it and lets them go when they raise their release flag; its attachment force pushes the
// touching bodies. The touch-list helpers the fluid volume shares live here too.
#include <cstdio>

#include "fluids_private.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

namespace data {
inline constexpr uint32_t kGravityFactor = 0x8001DD10, kLightGravityFactor = 0x8001DD14, kPushDecay = 0x8001DD18,
                          kPushBodySideA = 0x8001DD1C, kPushBodySideB = 0x8001DD20, kThrowSpeedLow = 0x8001DD24,
                          kThrowSpeedHigh = 0x8001DD28, kThrowCarry = 0x8001DD2C;
inline constexpr uint32_t kAngularGains = 0x800AF7C0;
} // namespace data

inline constexpr int32_t kGroupCapacity = 32;   // the owner and at most 31 bodies
inline constexpr int32_t kHeldState = 2, kFreeState = 1;

using namespace fluids_detail;

int32_t held_count(const uint8_t* rdram, uint32_t sensor) { return read_s32(rdram, sensor + GrabSensor::kHeldCount); }
uint32_t held_at(const uint8_t* rdram, uint32_t sensor, int32_t j) {
    return read_u32(rdram, sensor + GrabSensor::kHeld + 4u * static_cast<uint32_t>(j));
}

bool in_list(const uint8_t* rdram, uint32_t count_at, uint32_t list, int32_t value) {
    const int32_t count = read_s32(rdram, count_at);
    for (int32_t i = 0; i < count; i++) {
        if (read_s32(rdram, list + 4u * static_cast<uint32_t>(i)) == value) {
            return true;
        }
    }
    return false;
}
bool of_listed_class(uint8_t* rdram, mivora_context* ctx, uint32_t count_at, uint32_t list, uint32_t body) {
    const int32_t count = read_s32(rdram, count_at);
    for (int32_t i = 0; i < count; i++) {
        if (call(rdram, ctx, func_80050840, {body, read_u32(rdram, list + 4u * static_cast<uint32_t>(i))}) != 0) {
            return true;
        }
    }
    return false;
}

// Whether the sensor's four filter lists accept the body.
bool accepted(uint8_t* rdram, mivora_context* ctx, uint32_t s, uint32_t body) {
    namespace G = GrabSensor;
    const int32_t id = read_s32(rdram, body + GameObject::kId);
    if (read_s32(rdram, s + G::kAcceptIdCount) > 0 && !in_list(rdram, s + G::kAcceptIdCount, s + G::kAcceptIds, id)) {
        return false;
    }
    if (in_list(rdram, s + G::kRefuseIdCount, s + G::kRefuseIds, id)) {
        return false;
    }
    if (read_s32(rdram, s + G::kAcceptClassCount) > 0 &&
        !of_listed_class(rdram, ctx, s + G::kAcceptClassCount, s + G::kAcceptClasses, body)) {
        return false;
    }
    return !of_listed_class(rdram, ctx, s + G::kRefuseClassCount, s + G::kRefuseClasses, body);
}

// Appends to one of the filter lists. Mended: the game did not check the room; an id past the
// list's room (eight, or for the refused classes what the instance leaves) is refused with a log.
void append(uint8_t* rdram, uint32_t sensor, uint32_t count_at, uint32_t list, int32_t capacity, uint32_t value) {
    const int32_t count = read_s32(rdram, count_at);
    if (count < 0 || count >= capacity) {
        std::fprintf(stderr, "A grab sensor's list holds %d ids: %d is refused\n", capacity, static_cast<int32_t>(value));
        return;
    }
    write_u32(rdram, list + 4u * static_cast<uint32_t>(count), value);
    write_s32(rdram, count_at, count + 1);
}

} // namespace

namespace fluids_detail {

void mark_listed(uint8_t* rdram, uint32_t head_at) {
    for (uint32_t node = read_u32(rdram, head_at); node != 0; node = read_u32(rdram, node + TouchLink::kNext)) {
        const uint32_t body = read_u32(rdram, node + TouchLink::kBody);
        set_body_flags(rdram, body, body_flags(rdram, body) | touch_flags::kWasListed);
    }
}

void link_new(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t head_at, uint32_t body) {
    const uint32_t node = call(rdram, ctx, func_8008CBE0, {world_of(rdram, owner)});
    write_u32(rdram, node + TouchLink::kOwner, owner);
    write_u32(rdram, node + TouchLink::kBody, body);
    write_u32(rdram, node + TouchLink::kNext, read_u32(rdram, head_at));
    write_u32(rdram, head_at, node);
}

void tell(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t message, uint32_t sender) {
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t pair = frame.at(0x18);
    write_u32(rdram, pair, sender);
    write_u32(rdram, pair + 4, body);
    call_class_slot(rdram, ctx, body, ObjectClass::kMessage, {message, pair});
}

bool unlink_body(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t head_at, uint32_t body) {
    uint32_t field = head_at;
    for (uint32_t node = read_u32(rdram, field); node != 0; node = read_u32(rdram, field)) {
        if (read_u32(rdram, node + TouchLink::kBody) == body) {
            write_u32(rdram, field, read_u32(rdram, node + TouchLink::kNext));
            write_u32(rdram, node + TouchLink::kNext, 0);
            call(rdram, ctx, func_80083A34, {body, node});
            call(rdram, ctx, func_8008CC1C, {world_of(rdram, owner), node});
            return true;
        }
        field = node + TouchLink::kNext;
    }
    return false;
}

void release_all(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t head_at) {
    const uint32_t head = read_u32(rdram, head_at);
    for (uint32_t node = head; node != 0; node = read_u32(rdram, node + TouchLink::kNext)) {
        call(rdram, ctx, func_80083A34, {read_u32(rdram, node + TouchLink::kBody), node});
    }
    if (head != 0) {
        call(rdram, ctx, func_8008CC1C, {world_of(rdram, owner), head});
    }
    // The owner leaves with an empty list rather than one into the pool's free nodes.
    write_u32(rdram, head_at, 0);
}

void join_group(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t head_at) {
    StackFrame frame(rdram, ctx, 0x10 + 4 * kGroupCapacity);
    const uint32_t array = frame.at(0x10);
    int32_t count = 0;
    write_u32(rdram, array, owner);
    count++;
    // Mended: the game wrote past its 32 places for a longer list; the rest stay out of the group.
    for (uint32_t node = read_u32(rdram, head_at); node != 0 && count < kGroupCapacity;
         node = read_u32(rdram, node + TouchLink::kNext)) {
        write_u32(rdram, array + 4u * static_cast<uint32_t>(count), read_u32(rdram, node + TouchLink::kBody));
        count++;
    }
    call(rdram, ctx, func_8009A464, {static_cast<uint32_t>(count), array});
}

} // namespace fluids_detail
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::fluids_detail;

// Update of grab sensors: the base body update, then held bodies that ask to be released are let
// go (unless in body state 2), touching bodies are collected through the filters (the newest
// dropped first when the four places would be exceeded), told when they start or stop touching,
// and caught once at rest; finally the list is cleaned up.
GAME_FUNCTION(0x8009B7F0, func_8009B7F0) {
    namespace G = GrabSensor;
    const uint32_t sensor = a0(ctx);
    call(rdram, ctx, func_80080E80, {sensor, a1(ctx), a2(ctx)});
    for (int32_t j = 0; j < held_count(rdram, sensor);) {
        const uint32_t body = held_at(rdram, sensor, j);
        if ((read_u32(rdram, body + GameObject::kFlags) & touch_flags::kRelease) != 0 &&
            read_s32(rdram, body + PhysicsBody::kState) != PhysicsBody::kStateFixedChain) {
            call(rdram, ctx, func_8009BDAC, {sensor, body});
        } else {
            j++;
        }
    }
    const uint32_t head_at = sensor + G::kTouchList;
    mark_listed(rdram, head_at);
    int32_t accepted_count = 0;
    if (read_u32(rdram, sensor + G::kNoCollect) == 0) {
        for (uint32_t pair = first_pair(rdram, sensor); pair != 0; pair = read_u32(rdram, pair + PairRecord::kNext)) {
            const uint32_t body = read_u32(rdram, pair + PairRecord::kOther);
            if (read_u32(rdram, pair + PairRecord::kContact) == 0 || read_u32(rdram, body + PhysicsBody::kLinearMode) != 0 ||
                read_u32(rdram, body + PhysicsBody::kAngularMode) != 0 || !accepted(rdram, ctx, sensor, body)) {
                continue;
            }
            const uint32_t flags = body_flags(rdram, body);
            set_body_flags(rdram, body, flags | touch_flags::kTouching);
            if ((flags & touch_flags::kWasListed) == 0) {
                link_new(rdram, ctx, sensor, head_at, body);
            }
            accepted_count++;
        }
    }
    int32_t excess = accepted_count + held_count(rdram, sensor) - G::kHeldCapacity;
    for (uint32_t node = read_u32(rdram, head_at); node != 0 && excess > 0; node = read_u32(rdram, node + TouchLink::kNext)) {
        const uint32_t body = read_u32(rdram, node + TouchLink::kBody);
        const uint32_t flags = body_flags(rdram, body);
        if ((flags & touch_flags::kTouching) != 0 && (flags & touch_flags::kWasListed) == 0) {
            set_body_flags(rdram, body, flags & ~touch_flags::kTouching);
            excess--;
        }
    }
    for (uint32_t node = read_u32(rdram, head_at); node != 0; node = read_u32(rdram, node + TouchLink::kNext)) {
        const uint32_t body = read_u32(rdram, node + TouchLink::kBody);
        uint32_t flags = body_flags(rdram, body);
        const uint32_t object_flags = read_u32(rdram, body + GameObject::kFlags);
        bool catch_it = false;
        if ((flags & touch_flags::kTouching) != 0 && (object_flags & GameObject::kFlagResting) != 0 &&
            (flags & touch_flags::kResting) != 0 && (object_flags & touch_flags::kRelease) == 0) {
            flags &= ~touch_flags::kTouching;
            set_body_flags(rdram, body, flags);
            catch_it = true;
        }
        if (touch_changed(flags)) {
            const bool touching = (flags & touch_flags::kTouching) != 0;
            set_body_flags(rdram, body, (flags & ~touch_flags::kHeldOrTouching) | (touching ? touch_flags::kHeldOrTouching : 0));
            tell(rdram, ctx, body, touching ? TouchMessage::kTouchStarts : TouchMessage::kTouchStops, sensor);
        }
        if (catch_it) {
            call(rdram, ctx, func_8009C02C, {sensor, body});
        }
    }
    call(rdram, ctx, func_8009CEF8, {world_of(rdram, sensor), head_at});
}

// Touch-list clean-up (a0 world, a1 the list head's address): a body whose touch changed gets its
// link put on or taken off its attachment list; nodes of bodies no longer touching go back to the
// world's pool; every body loses the touching and listed bits.
GAME_FUNCTION(0x8009CEF8, func_8009CEF8) {
    const uint32_t world = a0(ctx);
    const uint32_t head_at = a1(ctx);
    uint32_t field = head_at;
    uint32_t removed = 0;
    for (uint32_t node = read_u32(rdram, field); node != 0;) {
        const uint32_t next = read_u32(rdram, node + TouchLink::kNext);
        const uint32_t body = read_u32(rdram, node + TouchLink::kBody);
        const uint32_t flags = body_flags(rdram, body);
        if (touch_changed(flags)) {
            call(rdram, ctx, (flags & touch_flags::kWasListed) != 0 ? func_80083A34 : func_80083A10, {body, node});
        }
        if ((flags & touch_flags::kTouching) != 0) {
            field = node + TouchLink::kNext;
        } else {
            write_u32(rdram, field, next);
            write_u32(rdram, node + TouchLink::kNext, removed);
            removed = node;
        }
        set_body_flags(rdram, body, body_flags(rdram, body) & ~(touch_flags::kTouching | touch_flags::kWasListed));
        node = next;
    }
    if (removed != 0) {
        call(rdram, ctx, func_8008CC1C, {world, removed});
    }
}

// Message handler of grab sensors: the base body's, then for a body leaving the world (5): the
// sensor itself gives its whole list back; another body is let go when held and its node taken
// out of the list (it hears nothing of the touch).
GAME_FUNCTION(0x8009C0E0, func_8009C0E0) {
    const uint32_t sensor = a0(ctx);
    const uint32_t message = a1(ctx);
    const uint32_t object = a2(ctx);
    call(rdram, ctx, func_80084704, {sensor, message, object});
    if (message != ObjectMessage::kLeavingWorld) {
        return;
    }
    const uint32_t head_at = sensor + GrabSensor::kTouchList;
    if (object == sensor) {
        release_all(rdram, ctx, sensor, head_at);
        return;
    }
    call(rdram, ctx, func_8009BDAC, {sensor, object});
    unlink_body(rdram, ctx, sensor, head_at, object);
}

// Attachment force of grab sensors on a touching body: gravity (lighter for bodies with the
// light-gravity bit), decayed and pushed along the normals of the contacts between them, kept to
// what the body's constraint allows, then an angular damping step.
GAME_FUNCTION(0x8009BBB0, func_8009BBB0) {
    const uint32_t sensor = a0(ctx);
    const uint32_t link = a1(ctx);
    const uint32_t dt_bits = a2(ctx);
    const uint32_t body = read_u32(rdram, link + TouchLink::kBody);
    const uint32_t first = call(rdram, ctx, func_8002693C, {sensor, body});
    int32_t n = 0;
    for (uint32_t r = first; r != 0; r = read_u32(rdram, r + ContactRecord::kNext)) {
        n++;
    }
    const float g = read_f32(rdram, (body_flags(rdram, body) & touch_flags::kLightGravity) != 0 ? data::kLightGravityFactor
                                                                                                : data::kGravityFactor);
    const Vec3 gravity = load_vec3(rdram, world_of(rdram, sensor) + GameWorld::kGravity);
    Vec3 v{gravity[0] * g, gravity[1] * g, gravity[2] * g};
    for (uint32_t r = first; r != 0; r = read_u32(rdram, r + ContactRecord::kNext)) {
        const uint32_t side = read_u32(rdram, r + ContactRecord::kSideA + ContactRecord::kRoot) == body ? 1u : 0u;
        if (read_u32(rdram, r + ContactRecord::kBody + ContactRecord::kSideB * side) != sensor) {
            continue;
        }
        const float push = read_f32(rdram, side == 1 ? data::kPushBodySideA : data::kPushBodySideB) / static_cast<float>(n);
        const float decay = read_f32(rdram, data::kPushDecay);
        const Vec3 normal = load_vec3(rdram, r + ContactRecord::kNormal);
        for (int k = 0; k < 3; k++) {
            v[k] = v[k] * decay + normal[k] * push;
        }
    }
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t vector = frame.at(0x18);
    store_vec3(rdram, vector, v);
    call_with_stack(rdram, ctx, func_800834F4, {body, body + PhysicsBody::kLinearAxis, vector, vector, 0});
    call(rdram, ctx, func_80081E54, {body, vector});
    call_with_stack(rdram, ctx, func_80080684, {body, 0, 0, math_data::kZeroVector, data::kAngularGains, dt_bits});
}

// Joins the sensor and its touching bodies into one simulation group.
GAME_FUNCTION(0x8009BD60, func_8009BD60) {
    const uint32_t sensor = a0(ctx);
    join_group(rdram, ctx, sensor, sensor + GrabSensor::kTouchList);
}

// Catches a body: both motions fixed, held in the next of the four places and told; a full
// sensor does nothing. The stateful body takes body state 2.
GAME_FUNCTION(0x8009C02C, func_8009C02C) {
    const uint32_t sensor = a0(ctx);
    const uint32_t body = a1(ctx);
    const auto count = static_cast<uint32_t>(held_count(rdram, sensor));
    if (count >= static_cast<uint32_t>(GrabSensor::kHeldCapacity)) {
        return;
    }
    call_with_stack(rdram, ctx, func_80081FB8, {body, PhysicsBody::kModeLocked, 0, PhysicsBody::kModeLocked, 0});
    write_u32(rdram, sensor + GrabSensor::kHeld + 4 * count, body);
    write_u32(rdram, sensor + GrabSensor::kHeldCount, count + 1);
    set_body_flags(rdram, body, body_flags(rdram, body) | touch_flags::kHeldOrTouching);
    if (read_s32(rdram, body + GameObject::kId) == GrabSensor::kStatefulBodyId) {
        call(rdram, ctx, func_800836F0, {body, kHeldState});
    }
    tell(rdram, ctx, body, TouchMessage::kCaught, sensor);
}

// Lets go of a held body: motions freed, the places after it moved down, told. A body not held
// is left alone.
GAME_FUNCTION(0x8009BDAC, func_8009BDAC) {
    const uint32_t sensor = a0(ctx);
    const uint32_t body = a1(ctx);
    const int32_t count = held_count(rdram, sensor);
    int32_t j = 0;
    while (j < count && held_at(rdram, sensor, j) != body) {
        j++;
    }
    if (j == count) {
        return;
    }
    call_with_stack(rdram, ctx, func_80081FB8, {body, 0, 0, 0, 0});
    for (int32_t k = j; k < GrabSensor::kHeldCapacity - 1; k++) {
        write_u32(rdram, sensor + GrabSensor::kHeld + 4u * static_cast<uint32_t>(k), held_at(rdram, sensor, k + 1));
    }
    write_s32(rdram, sensor + GrabSensor::kHeldCount, count - 1);
    set_body_flags(rdram, body, body_flags(rdram, body) & ~touch_flags::kHeldOrTouching);
    if (read_s32(rdram, body + GameObject::kId) == GrabSensor::kStatefulBodyId) {
        call(rdram, ctx, func_800836F0, {body, kFreeState});
    }
    tell(rdram, ctx, body, TouchMessage::kLetGo, sensor);
}

// Drops everything held: each body let go and thrown along the sensor's forward direction with a
// random speed, keeping part of its own velocity.
GAME_FUNCTION(0x8009BEB0, func_8009BEB0) {
    const uint32_t sensor = a0(ctx);
    const int32_t n = held_count(rdram, sensor);
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t velocity = frame.at(0x18);
    for (int32_t i = 0; i < n; i++) {
        const uint32_t body = held_at(rdram, sensor, 0);
        if (held_count(rdram, sensor) >= 1) {
            call(rdram, ctx, func_8009BDAC, {sensor, body});
        }
        ctx->f12.fl = read_f32(rdram, data::kThrowSpeedLow);
        ctx->f14.fl = read_f32(rdram, data::kThrowSpeedHigh);
        func_80098ED4(rdram, ctx);
        const float r = ctx->f0.fl;
        const float carry = read_f32(rdram, data::kThrowCarry);
        const Vec3 v = load_vec3(rdram, body + GameObject::kVelocity), f = load_vec3(rdram, sensor + GameObject::kWorldRotation);
        store_vec3(rdram, velocity, {v[0] * carry + f[0] * r, v[1] * carry + f[1] * r, v[2] * carry + f[2] * r});
        call(rdram, ctx, func_80081CA0, {body, velocity});
    }
}

// The four filter-list appenders (a0 sensor, a1 id): accepted ids, refused ids, accepted classes,
// refused classes.
GAME_FUNCTION(0x8009C28C, func_8009C28C) {
    const uint32_t s = a0(ctx);
    append(rdram, s, s + GrabSensor::kAcceptIdCount, s + GrabSensor::kAcceptIds, GrabSensor::kListCapacity, a1(ctx));
}
GAME_FUNCTION(0x8009C2A8, func_8009C2A8) {
    const uint32_t s = a0(ctx);
    append(rdram, s, s + GrabSensor::kRefuseIdCount, s + GrabSensor::kRefuseIds, GrabSensor::kListCapacity, a1(ctx));
}
GAME_FUNCTION(0x8009C2C4, func_8009C2C4) {
    const uint32_t s = a0(ctx);
    append(rdram, s, s + GrabSensor::kAcceptClassCount, s + GrabSensor::kAcceptClasses, GrabSensor::kListCapacity, a1(ctx));
}
GAME_FUNCTION(0x8009C2E0, func_8009C2E0) {
    const uint32_t s = a0(ctx);
    const uint32_t size = read_u32(rdram, read_u32(rdram, s + GameObject::kClass) + ObjectClass::kInstanceSize);
    const int32_t room = size > GrabSensor::kRefuseClasses ? static_cast<int32_t>((size - GrabSensor::kRefuseClasses) / 4) : 0;
    append(rdram, s, s + GrabSensor::kRefuseClassCount, s + GrabSensor::kRefuseClasses, room, a1(ctx));
}
