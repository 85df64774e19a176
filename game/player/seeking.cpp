// Target seeking (action state 10): the player picks a target in front of its mouth, first the
// nearest surface among ordinary candidates, then one a segment from its mouth reaches among the
// special ones with nothing above it, and every frame sends two sparks from its mouth toward
// random points of the target's box (or of a box ahead when there is no target).
#include "player/player_private.h"
#include "quorix_game/functions.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace D = player_data::seek;

constexpr uint32_t kClassSpecial = 0x80, kClassPart = ObjectClass::kFlagBody;

uint32_t class_flags(const uint8_t* rdram, uint32_t object) {
    return read_u32(rdram, read_u32(rdram, object + GameObject::kClass) + ObjectClass::kFlags);
}
bool candidate(const uint8_t* rdram, uint32_t object) {
    return (word_at(rdram, object, PhysicsBody::kSolverFlags) & PhysicsBody::kFlagStateOne) != 0;
}
bool has_tree(const uint8_t* rdram, uint32_t object) { return word_at(rdram, object, PhysicsBody::kGeometryNodes) != 0; }

// The object itself when a segment can hit it, else its first flagged child with a tree, else
// its last flagged child; 0 when it has none of these.
uint32_t hittable(const uint8_t* rdram, uint32_t object) {
    if (has_tree(rdram, object)) {
        return object;
    }
    uint32_t last = 0;
    const int32_t count = s32_at(rdram, object, GameObject::kChildCount);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t child = read_u32(rdram, word_at(rdram, object, GameObject::kChildren) + 4 * static_cast<uint32_t>(i));
        if ((class_flags(rdram, child) & kClassPart) == 0) {
            continue;
        }
        if (has_tree(rdram, child)) {
            return child;
        }
        last = child;
    }
    return last;
}

float surface_distance(uint8_t* rdram, mivora_context* ctx, uint32_t mouth, uint32_t object) {
    return distance(rdram, ctx, mouth, object + GameObject::kWorldPosition) - read_f32(rdram, object + PhysicsBody::kBoundingRadius);
}

// Pass 1: the nearest surface ahead among the ordinary candidates.
void nearest_ahead(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t mouth) {
    const uint32_t world = world_of(rdram, player);
    const Vec3 a = load_vec3(rdram, mouth), facing = load_vec3(rdram, player + GameObject::kWorldRotation);
    float best = read_f32(rdram, D::kBestStart);
    for (int32_t i = 0; i < s32_at(rdram, world, GameWorld::kRootBodies + ListRecord::kCount); i++) {
        const uint32_t v = read_u32(rdram, word_at(rdram, world, GameWorld::kRootBodies + ListRecord::kArray) + 4 * static_cast<uint32_t>(i));
        if (!candidate(rdram, v) || (class_flags(rdram, v) & kClassSpecial) != 0) {
            continue;
        }
        if (dot(sub(load_vec3(rdram, v + GameObject::kWorldPosition), a), facing) < read_f32(rdram, D::kFacing)) {
            continue;
        }
        const float r = surface_distance(rdram, ctx, mouth, v);
        if (!(r < best)) {
            continue;
        }
        // An object a segment cannot hit, with no part to hit either, is no target (the game
        // took a value no step of the pass had set).
        const uint32_t target = hittable(rdram, v);
        if (target == 0) {
            continue;
        }
        best = r;
        write_u32(rdram, player + P::kTarget, target);
        copy_vec3(rdram, player + P::kTargetPoint, target + GameObject::kWorldPosition);
    }
}

// Pass 2: a special object the mouth's probe reaches, with no obstacle above the hit point.
void reached_special(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t mouth) {
    const uint32_t world = world_of(rdram, player);
    Locals locals(rdram, ctx, 4 * D::kCandidates + 7 * 12);
    const uint32_t list = locals.take(4 * D::kCandidates);
    const uint32_t p1 = locals.vec3(), p2 = locals.vec3(), hit = locals.vec3(), q1 = locals.vec3(), q2 = locals.vec3(),
                   scratch = locals.vec3();
    uint32_t count = 0;
    const uint32_t objects = word_at(rdram, world, GameWorld::kRootBodies + ListRecord::kArray);
    for (int32_t i = 0; i < s32_at(rdram, world, GameWorld::kRootBodies + ListRecord::kCount); i++) {
        const uint32_t v = read_u32(rdram, objects + 4 * static_cast<uint32_t>(i));
        if (!candidate(rdram, v) || (class_flags(rdram, v) & kClassSpecial) == 0 || !has_tree(rdram, v)) {
            continue;
        }
        if (!(surface_distance(rdram, ctx, mouth, v) <= read_f32(rdram, D::kReach))) {
            continue;
        }
        // The list holds 256; further candidates are not taken.
        if (count < static_cast<uint32_t>(D::kCandidates)) {
            write_u32(rdram, list + 4 * count++, v);
        }
    }
    if (count == 0) {
        return;
    }
    call(rdram, ctx, func_8001FDB4, {player, 0, D::kProbeStart, p1});
    call(rdram, ctx, func_8001FDB4, {player, 0, D::kProbeEnd, p2});
    const uint32_t reached = call_with_stack(rdram, ctx, func_80049130, {0, p1, p2, count, list, hit, 0});
    if (reached == 0) {
        return;
    }
    count = 0;
    const uint32_t bodies = word_at(rdram, world, GameWorld::kBodies + ListRecord::kArray);
    for (int32_t i = 0; i < s32_at(rdram, world, GameWorld::kBodies + ListRecord::kCount); i++) {
        const uint32_t b = read_u32(rdram, bodies + 4 * static_cast<uint32_t>(i));
        if ((class_flags(rdram, b) & kClassSpecial) == 0 && count < static_cast<uint32_t>(D::kCandidates)) {
            write_u32(rdram, list + 4 * count++, b);
        }
    }
    const Vec3 h = load_vec3(rdram, hit);
    const float rise = read_f32(rdram, D::kProbeHeight);
    store_vec3(rdram, q1, {h[0], h[1], h[2] + rise});
    store_vec3(rdram, q2, {h[0], h[1], h[2] - rise});
    if (call_with_stack(rdram, ctx, func_80049130, {1, q1, q2, count, list, scratch, 0}) == 0) {
        write_u32(rdram, player + P::kTarget, reached);
        copy_vec3(rdram, player + P::kTargetPoint, hit);
    }
}

} // namespace

// The seeking step of action state 10 (a1, the time step, is not used).
GAME_FUNCTION(0x8005A130, func_8005A130) {
    const uint32_t player = a0(ctx);
    Locals locals(rdram, ctx, 48);
    const uint32_t mouth = locals.vec3(), low = locals.vec3(), high = locals.vec3(), dir = locals.vec3();
    anchor_point(rdram, ctx, word_at(rdram, player, P::kMouthAnchor), mouth);

    if (word_at(rdram, player, P::kTarget) == 0) {
        nearest_ahead(rdram, ctx, player, mouth);
    }
    if (word_at(rdram, player, P::kTarget) == 0) {
        reached_special(rdram, ctx, player, mouth);
    }

    const uint32_t target = word_at(rdram, player, P::kTarget);
    if (target == 0) {
        scale_add(rdram, ctx, player + P::kTargetPoint, mouth, read_f32(rdram, D::kAheadScale),
                  player + GameObject::kWorldRotation, 3.0f);
        const Vec3 c = load_vec3(rdram, player + P::kTargetPoint), v = load_vec3(rdram, D::kAheadBox);
        store_vec3(rdram, low, sub(c, v));
        store_vec3(rdram, high, add(c, v));
    } else if ((class_flags(rdram, target) & kClassSpecial) != 0) {
        const Vec3 c = load_vec3(rdram, player + P::kTargetPoint), v = load_vec3(rdram, D::kTargetBox);
        store_vec3(rdram, low, sub(c, v));
        store_vec3(rdram, high, add(c, v));
    } else {
        copy_vec3(rdram, player + P::kTargetPoint, target + GameObject::kWorldPosition);
        copy_vec3(rdram, low, target + PhysicsBody::kBoundsLow);
        copy_vec3(rdram, high, target + PhysicsBody::kBoundsHigh);
    }

    const uint32_t world = world_of(rdram, player);
    for (int spark = 0; spark < 2; spark++) {
        const uint32_t effect = call(rdram, ctx, func_80070A64, {world, PlayerEffect::kSeekSpark});
        set_up_effect(rdram, ctx, effect, mouth, f32_bits(0.25f), word_at(rdram, player, P::kTarget));
        const Vec3 m = load_vec3(rdram, low), mm = load_vec3(rdram, high);
        Vec3 q{};
        for (size_t k = 0; k < 3; k++) {
            q[k] = random_between(rdram, ctx, m[k], mm[k]);
        }
        store_vec3(rdram, dir, sub(q, load_vec3(rdram, mouth)));
        safe_normalize(rdram, ctx, dir, kUnitAxisX);
        const float s = random_between(rdram, ctx, read_f32(rdram, D::kSpeedLow), read_f32(rdram, D::kSpeedHigh));
        const Vec3 velocity = add(scale(load_vec3(rdram, player + GameObject::kVelocity), read_f32(rdram, D::kVelocityShare)),
                                  scale(load_vec3(rdram, dir), s));
        store_vec3(rdram, effect + PlayerEffect::kVelocity, velocity);
    }
}
