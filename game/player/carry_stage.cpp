// The carry stage of the frame update: while reaching, the reach target is kept valid or the
// best body of the world is searched; a target close enough is grabbed (with two one-time
// hints); then the carrying body gets its hold offset and launch vector and its own update.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/vector_math.h"

namespace quorix::game::player_detail {
namespace {

namespace P = Player;
namespace D = player_data::carry;

// A bit of the target's class flags word. When grab finds it set, it shows the carry hint once,
// unless the target is of the exempt class.
constexpr uint32_t kClassHintFlag = 0x20;

// Bodies in either of these two states are skipped by search, unless its option exception applies.
// A reach target that enters one of them is let go by carry_stage.
bool resting(const uint8_t* rdram, uint32_t body) {
    const int32_t state = s32_at(rdram, body, PhysicsBody::kState);
    return state == PhysicsBody::kStateUnclassified || state == PhysicsBody::kStateOther;
}
// A body whose object flags carry the target-velocity bit is never chosen by search and never kept
// as a reach target.
bool not_carriable(const uint8_t* rdram, uint32_t body) {
    return (word_at(rdram, body, GameObject::kFlags) & PhysicsBody::kFlagTargetVelocity) != 0;
}
// Squared distance between the two world positions. No square root is taken, so every range it is
// compared with (kSearchRange, kGrabRange, kReachDrop) is a squared length.
float squared_distance(const uint8_t* rdram, uint32_t a, uint32_t b) {
    const Vec3 d = sub(load_vec3(rdram, a + GameObject::kWorldPosition), load_vec3(rdram, b + GameObject::kWorldPosition));
    return dot(d, d);
}
// A body in the fixed-chain state uses the fixed hold base and direction, and grab gives it
// kHolding rather than kCarrying.
bool fixed_chain(const uint8_t* rdram, uint32_t body) {
    return s32_at(rdram, body, PhysicsBody::kState) == PhysicsBody::kStateFixedChain;
}

// The best body to reach: near the player, its hold point nearest to it; ties keep the earlier.
void search(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    // The world's body list is walked in order. best starts at the kSearchBest cap, so a body
    // whose hold point lies at or beyond that cap is never chosen.
    const uint32_t world = world_of(rdram, player), beam = player + P::kBeam;
    Locals locals(rdram, ctx, 24);
    const uint32_t offset = locals.vec3(), hold = locals.vec3();
    float best = read_f32(rdram, D::kSearchBest);
    for (int32_t i = 0; i < s32_at(rdram, world, GameWorld::kBodies + ListRecord::kCount); i++) {
        const uint32_t b = read_u32(rdram, word_at(rdram, world, GameWorld::kBodies + ListRecord::kArray) + 4 * static_cast<uint32_t>(i));
        // A body for which func_800508B4 yields the player itself is never a candidate.
        if (call(rdram, ctx, func_800508B4, {b}) == player) {
            continue;
        }
        // A resting body is skipped, except when the resting-carry option is on and both its
        // linear and angular modes are 0. A resting body with either mode nonzero is still
        // skipped.
        if (resting(rdram, b) && !(option(rdram, player_bits::kOptionRestingCarry) && s32_at(rdram, b, PhysicsBody::kLinearMode) == 0 &&
                                   s32_at(rdram, b, PhysicsBody::kAngularMode) == 0)) {
            continue;
        }
        if (not_carriable(rdram, b)) {
            continue;
        }
        const bool fixed = fixed_chain(rdram, b);
        // The candidate offset is built from its kind's hold base and direction, with the
        // direction weighted by the body's bounding radius, the same way hold_offset builds the
        // stage's offset.
        scale_add(rdram, ctx, offset, fixed ? D::kFixedHoldBase : D::kHoldBase, read_f32(rdram, D::kSearchBaseScale),
                  fixed ? D::kFixedHoldDirection : D::kHoldDirection, read_f32(rdram, b + PhysicsBody::kBoundingRadius));
        call(rdram, ctx, func_8004B8BC, {beam, offset, hold});
        const Vec3 h = sub(load_vec3(rdram, hold), load_vec3(rdram, b + GameObject::kWorldPosition));
        const float to_hold = dot(h, h);
        // A body must be within kSearchRange of the player and beat the best so far strictly, so
        // an equal distance keeps the earlier body. set_carry is called on every improvement, and
        // the last call leaves the nearest body as the reach target.
        if (squared_distance(rdram, player, b) <= read_f32(rdram, D::kSearchRange) && to_hold < best) {
            best = to_hold;
            set_carry(rdram, ctx, player, CarryMode::kReaching, b);
        }
    }
}

// Posts message id to the message record, then sets bit in the packed progress word. Because grab
// tests that bit first, each hint appears only once.
void show_hint(uint8_t* rdram, mivora_context* ctx, uint32_t id, uint32_t bit) {
    call_with_stack(rdram, ctx, func_8007A2BC, {player_words::kMessageRecord, id, 0, 0, f32_bits(0.0f)});
    write_u32(rdram, player_words::kPackedProgress, read_u32(rdram, player_words::kPackedProgress) | bit);
}

// True when func_80050840 reports the object as being of class id.
bool is_class(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t id) {
    return call(rdram, ctx, func_80050840, {object, static_cast<uint32_t>(id)}) != 0;
}

// Takes the target near enough, unless another beam has just taken it; the first carry of a
// hinted class and the first of class 57 show their hints once.
void grab(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const uint32_t target = word_at(rdram, player, P::kCarried);
    // Written as a negated less-than, so a distance that does not compare (NaN) also leaves the
    // player reaching.
    if (!(squared_distance(rdram, target, player) < read_f32(rdram, D::kGrabRange))) {
        return;
    }
    const uint32_t other = call(rdram, ctx, func_80047DB8, {target});
    // If another carrying body holds the target and was rebuilt no more than kBeamAge ago, the
    // grab waits, and a later frame may retry.
    if (other != 0 && game_time(rdram) - read_f32(rdram, other + CarryingBody::kRebuildTime) <= read_f32(rdram, D::kBeamAge)) {
        return;
    }
    set_carry(rdram, ctx, player, fixed_chain(rdram, target) ? CarryMode::kHolding : CarryMode::kCarrying, target);
    const uint32_t packed = read_u32(rdram, player_words::kPackedProgress);
    const uint32_t class_flags = read_u32(rdram, word_at(rdram, target, GameObject::kClass) + ObjectClass::kFlags);
    // At most one hint per grab. The class-flag hint wins when it applies; only otherwise is the
    // class-57 hint considered. For example, a flagged target whose carry hint was already shown
    // can still show the class-57 hint.
    if ((class_flags & kClassHintFlag) != 0 && (packed & player_bits::kHintCarryClass) == 0 &&
        !is_class(rdram, ctx, target, player_ids::kHintExemptClass)) {
        show_hint(rdram, ctx, player_ids::kHintCarry, player_bits::kHintCarryClass);
    } else if ((packed & player_bits::kHintClass57) == 0 && is_class(rdram, ctx, target, player_ids::kHintClass)) {
        show_hint(rdram, ctx, player_ids::kHintClass57, player_bits::kHintClass57);
    }
}

// The hold offset: turned by the throw angle while aiming; scaled by the held object's radius.
void hold_offset(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    // Mirrors func_8005BEF4, but writes into the player's own hold offset and scales the base by
    // kStageHoldBaseScale. Aiming takes precedence over the fixed-chain choice.
    const uint32_t object = word_at(rdram, player, P::kCarried);
    Locals locals(rdram, ctx, 24);
    uint32_t base = D::kHoldBase, direction = D::kHoldDirection;
    if (carry_mode(rdram, player) == CarryMode::kAiming) {
        // The throw axis is normalized in place every time, before both turns use it.
        normalize(rdram, ctx, D::kThrowAxis);
        const float angle = kit::quadratic_at(rdram, D::kThrowAngleCurve, read_f32(rdram, player + P::kThrowPower));
        base = locals.vec3();
        direction = locals.vec3();
        turn_about(rdram, ctx, base, D::kHoldBase, D::kThrowAxis, angle);
        turn_about(rdram, ctx, direction, D::kHoldDirection, D::kThrowAxis, angle);
    } else if (object != 0 && fixed_chain(rdram, object)) {
        base = D::kFixedHoldBase;
        direction = D::kFixedHoldDirection;
    }
    if (object != 0) {
        scale_add(rdram, ctx, player + P::kHoldOffset, base, read_f32(rdram, D::kStageHoldBaseScale), direction,
                  read_f32(rdram, object + PhysicsBody::kBoundingRadius));
    } else {
        // With nothing carried, the base is copied as it is, with no scaling and no direction.
        copy_vec3(rdram, player + P::kHoldOffset, base);
    }
}

void launch_vector(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const uint32_t object = word_at(rdram, player, P::kCarried);
    // Only modes numbered above kCarrying get a launch vector. If func_8007B884 returns 0, the
    // code falls through to the zero vector, as it does for every other mode.
    if (object != 0 && carry_mode(rdram, player) > CarryMode::kCarrying) {
        Locals locals(rdram, ctx, 12);
        const uint32_t aim = locals.vec3();
        // The aim point is the player's position plus its aim vector. The blend constants here
        // differ from those of func_8005BE4C.
        store_vec3(rdram, aim, add(load_vec3(rdram, player + P::kAimVector), load_vec3(rdram, player + GameObject::kWorldPosition)));
        const float blend = read_f32(rdram, option(rdram, player_bits::kOptionThrow) ? D::kStageBlendAlternative : D::kStageBlend);
        if (call(rdram, ctx, func_8007B884, {object + GameObject::kWorldPosition, aim, f32_bits(blend), player + P::kLaunchVector}) != 0) {
            return;
        }
    }
    store_vec3(rdram, player + P::kLaunchVector, {0.0f, 0.0f, 0.0f});
}

} // namespace

// The three reach steps re-read mode and target after each other. A target dropped in the first
// step is replaced by search in the same frame, and a body found by search can be grabbed in that
// frame too. The hold offset, launch vector and the beam's update with dt then run in every mode.
void carry_stage(uint8_t* rdram, mivora_context* ctx, uint32_t player, float dt) {
    if (carry_mode(rdram, player) == CarryMode::kReaching && word_at(rdram, player, P::kCarried) != 0) {
        const uint32_t target = word_at(rdram, player, P::kCarried);
        // Passing 0 to set_carry keeps the reaching mode but clears the target, so the next check
        // searches again.
        if (squared_distance(rdram, target, player) > read_f32(rdram, D::kReachDrop) || resting(rdram, target) ||
            not_carriable(rdram, target)) {
            set_carry(rdram, ctx, player, CarryMode::kReaching, 0);
        }
    }
    if (carry_mode(rdram, player) == CarryMode::kReaching && word_at(rdram, player, P::kCarried) == 0) {
        search(rdram, ctx, player);
    }
    if (carry_mode(rdram, player) == CarryMode::kReaching && word_at(rdram, player, P::kCarried) != 0) {
        grab(rdram, ctx, player);
    }
    hold_offset(rdram, ctx, player);
    launch_vector(rdram, ctx, player);
    call(rdram, ctx, func_8004C268, {player + P::kBeam, f32_bits(dt)});
}

} // namespace quorix::game::player_detail
