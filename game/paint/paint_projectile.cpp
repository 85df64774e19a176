// The paint projectile: a body carrying one tint. In flight it sheds small effects; a hit on a
// paintable object repaints the player's colour mask (his body hit) or spreads the tint over one
// vertex range of the hit object from the impact point outwards; a hit that cannot take paint
// splats, and the flight time ends in a burst.
#include <cstdio>

#include "paint/paint_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/effects.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::paint;
namespace S = PaintProjectile;
namespace D = paint_projectile_data;

namespace {

float random_between(uint8_t* rdram, mivora_context* ctx, uint32_t low_high) {
    return kit::call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, low_high), read_f32(rdram, low_high + 4));
}

void set_state(uint8_t* rdram, mivora_context* ctx, uint32_t projectile, int32_t state, uint32_t target, int32_t range) {
    call(rdram, ctx, func_800699D0, {projectile, static_cast<uint32_t>(state), target, static_cast<uint32_t>(range)});
}

// A ring burst of effect type 7 modelled on the projectile, its body word the object with id 1.
void ring_burst(uint8_t* rdram, mivora_context* ctx, uint32_t projectile, uint32_t position, uint32_t direction, uint32_t count_low,
                uint32_t count_high, uint32_t elevation, uint32_t speed_low, uint32_t speed_high, uint32_t scale) {
    call_with_stack(rdram, ctx, func_800712B0,
                    {S::kEffectType, position, direction, projectile, find(rdram, ctx, projectile, S::kEffectBodyId), count_low,
                     count_high, read_u32(rdram, elevation), read_u32(rdram, elevation + 4), speed_low, speed_high,
                     read_u32(rdram, scale), read_u32(rdram, scale + 4)});
}

// Burst at the end of the flight or of a splat: idle, and a ring about the velocity.
void burst(uint8_t* rdram, mivora_context* ctx, uint32_t projectile) {
    set_state(rdram, ctx, projectile, S::kIdle, 0, 0);
    const float speed = [&] {
        call(rdram, ctx, vec3f_magnitude, {projectile + GameObject::kVelocity});
        return f0(ctx);
    }();
    ring_burst(rdram, ctx, projectile, projectile + GameObject::kLocalPosition, projectile + GameObject::kVelocity, 4, 6,
               D::kBurstElevation, f32_bits(speed), f32_bits(speed), D::kBurstScale);
}

// One shed effect: type 7 at the projectile with a random scale, thrown with the projectile's
// velocity turned by a random angle about the vertical axis.
void shed(uint8_t* rdram, mivora_context* ctx, uint32_t projectile) {
    const uint32_t record = call(rdram, ctx, func_80070A64, {kit::world_of(rdram, projectile), S::kEffectType});
    if (record == 0) return;
    const float scale = random_between(rdram, ctx, D::kShedScale);
    const uint32_t body = find(rdram, ctx, projectile, S::kEffectBodyId);
    const uint32_t type = read_u32(rdram, record + EffectRecord::kType);
    call_address(rdram, ctx, read_u32(rdram, type + EffectType::kInit),
                 {record, projectile + GameObject::kWorldPosition, f32_bits(scale), body});
    write_u32(rdram, record + EffectRecord::kModel, projectile);
    const float angle = random_between(rdram, ctx, D::kShedAngle);
    kit::call_f(rdram, ctx, func_8009AFB4, angle, {kReferenceAxisA, projectile + GameObject::kVelocity, record + EffectRecord::kVelocity});
    write_f32(rdram, record + EffectRecord::kDamping, read_f32(rdram, D::kShedDamping));
}

// Spread weights of a range from the impact point: W at the nearest vertex falling to 0 at the
// farthest; -1 for vertices never recoloured. Returns false when no vertex was measured.
bool spread_from_impact(uint8_t* rdram, mivora_context* ctx, uint32_t projectile, uint32_t target, int32_t range) {
    const uint32_t set = read_u32(rdram, target + TintedModel::kColourSet);
    const uint32_t entry = read_u32(rdram, set + VertexColourSet::kRanges) + TintRange::kSize * static_cast<uint32_t>(range);
    const int32_t first = read_s32(rdram, entry + TintRange::kFirst), end = read_s32(rdram, entry + TintRange::kEnd);
    const uint32_t vertices = read_u32(rdram, target + TintedModel::kVertexArray);
    StackFrame frame(rdram, ctx, 48);
    const uint32_t p = frame.at(16), v = frame.at(32);
    call(rdram, ctx, func_8001FDB4, {0, target, projectile + GameObject::kWorldPosition, p});
    const float scale = static_cast<float>(read_u16(rdram, target + GameObject::kScaleDivisor));
    kit::store_vec3(rdram, p, kit::scale(kit::load_vec3(rdram, p), scale));
    call(rdram, ctx, push_second_heap_state);
    const int32_t count = end > first ? end - first : 0;
    const uint32_t distances = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(count)});
    const float start = read_f32(rdram, D::kSmallestStart);
    float smallest = start, largest = 0.0f;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t vertex = vertices + TintVertex::kSize * static_cast<uint32_t>(first + i);
        if (read_s16(rdram, vertex + TintVertex::kBaseColour) < 0) continue;
        for (uint32_t k = 0; k < 3; k++) write_f32(rdram, v + 4 * k, static_cast<float>(read_s16(rdram, vertex + 2 * k)));
        call(rdram, ctx, vec3f_dist, {p, v});
        const float d = f0(ctx);
        write_f32(rdram, distances + 4u * static_cast<uint32_t>(i), d);
        if (d < smallest) smallest = d;
        if (d > largest) largest = d;
    }
    call_with_stack(rdram, ctx, func_80090538,
                    {kit::world_of(rdram, projectile), S::kSplashSound, 0, projectile + GameObject::kLocalPosition,
                     read_u32(rdram, D::kSplashFar), read_u32(rdram, D::kSplashNear), read_u32(rdram, D::kSplashNear)});
    bool measured = smallest != start;
    // Mended: without spread weights the game wrote them at address first + i.
    const uint32_t weights = read_u32(rdram, set + VertexColourSet::kWeights);
    if (measured && weights != 0) {
        const float top = read_f32(rdram, D::kTopWeight);
        for (int32_t i = 0; i < count; i++) {
            const uint32_t vertex = vertices + TintVertex::kSize * static_cast<uint32_t>(first + i);
            int32_t w = -1;
            if (read_s16(rdram, vertex + TintVertex::kBaseColour) >= 0) {
                const float d = read_f32(rdram, distances + 4u * static_cast<uint32_t>(i));
                // Mended: equal nearest and farthest distances give the top weight (0/0 gave -1,
                // which hid the paint).
                w = largest == smallest ? trunc_w(top) : trunc_w(top - top * (d - smallest) / (largest - smallest));
            }
            write_u8(rdram, weights + static_cast<uint32_t>(first + i), static_cast<uint8_t>(w));
        }
    }
    call(rdram, ctx, pop_second_heap_state);
    return measured;
}

} // namespace

// Force step: the body's own forces, or the constant force step.
GAME_FUNCTION(0x80069380, func_80069380) {
    const uint32_t projectile = a0(ctx), step = a1(ctx);
    if (read_u32(rdram, projectile + S::kAlternativeForce) != 0) {
        call(rdram, ctx, func_8008080C, {projectile, step});
    } else {
        call(rdram, ctx, func_80081E54, {projectile, D::kForceStep});
    }
}

// Update: a pending detach, else the body update and the state's work (shedding in flight,
// spreading paint, the burst after the flight or a splat).
GAME_FUNCTION(0x800693C0, func_800693C0) {
    const uint32_t projectile = a0(ctx), step = a1(ctx);
    if (read_s32(rdram, projectile + S::kDetach) != 0) {
        write_s32(rdram, projectile + S::kDetach, 0);
        call(rdram, ctx, func_8008C590, {kit::world_of(rdram, projectile), projectile});
        return;
    }
    call(rdram, ctx, func_80080E80, {projectile, step});
    const float dt = bits_f32(step);
    const float e = game_time(rdram) - read_f32(rdram, projectile + S::kStateTime);
    switch (read_s32(rdram, projectile + S::kState)) {
    case S::kFlying:
        if (e >= read_f32(rdram, D::kFlightTime)) {
            burst(rdram, ctx, projectile);
        } else {
            const float period = read_f32(rdram, D::kShedPeriod);
            if (trunc_w(e / period) != trunc_w((e + dt) / period)) shed(rdram, ctx, projectile);
        }
        break;
    case S::kPainting: {
        const float progress = 2.0f * e;
        call(rdram, ctx, func_80068E40,
             {read_u32(rdram, projectile + S::kTarget), read_u32(rdram, projectile + S::kRange), read_u32(rdram, projectile + S::kTint),
              f32_bits(progress)});
        if (progress >= read_f32(rdram, D::kPaintingEnd)) set_state(rdram, ctx, projectile, S::kIdle, 0, 0);
        break;
    }
    case S::kSplat:
        if (e >= read_f32(rdram, D::kSplatTime)) burst(rdram, ctx, projectile);
        break;
    default:
        break;
    }
}

// Class slot: whether both bodies are fixed.
GAME_FUNCTION(0x80069658, func_80069658) { set_v0(ctx, call(rdram, ctx, func_800800F0, {a0(ctx), a1(ctx)})); }

// Contact in flight or splat with a paintable object: a spray, then the player's mask repainted,
// or the painting of the hit range, or a splat.
GAME_FUNCTION(0x80069678, func_80069678) {
    const uint32_t projectile = a0(ctx), pair = a1(ctx), side = a2(ctx);
    const int32_t state = read_s32(rdram, projectile + S::kState);
    if (state != S::kFlying && state != S::kSplat) return;
    if ((read_u32(rdram, projectile + GameObject::kFlags) & S::kNoPaintFlag) != 0) return;
    const uint32_t other = pair + (1u - side) * S::kHalfSize;
    const uint32_t touched = read_u32(rdram, other + S::kHalfTouched);
    if (!class_has(rdram, touched, paint_class_flags::kPaintable)) return;
    StackFrame frame(rdram, ctx, 32);
    const uint32_t normal = frame.at(16);
    kit::Vec3 n = kit::load_vec3(rdram, pair + S::kPairNormal);
    if (side == 1) n = kit::scale(n, -1.0f);
    kit::store_vec3(rdram, normal, n);
    ring_burst(rdram, ctx, projectile, other + S::kHalfPoint, normal, 2, 4, D::kSprayElevation, read_u32(rdram, D::kSpraySpeed),
               read_u32(rdram, D::kSpraySpeed + 4), D::kSprayScale);
    const uint32_t tint = read_u32(rdram, projectile + S::kTint);
    if (const uint32_t hero = player_object(rdram); read_u32(rdram, other + S::kHalfRoot) == hero) {
        namespace T = texture_colour_data;
        const uint32_t count = static_cast<uint32_t>(T::kPlayerRecordCount);
        if (touched == read_u32(rdram, hero + T::kPlayerPartA)) {
            colour_masks::store(rdram, tint & 7u, colour_masks::second(rdram));
            call(rdram, ctx, func_8006A8C0, {tint, count, hero + T::kPlayerRecordsA});
        } else {
            colour_masks::store(rdram, colour_masks::first(rdram), tint & 7u);
            call(rdram, ctx, func_8006A8C0, {tint, count, hero + T::kPlayerRecordsB});
        }
        set_state(rdram, ctx, projectile, S::kIdle, 0, 0);
        return;
    }
    uint32_t target = touched;
    bool part = false;
    if (const uint32_t parent = read_u32(rdram, touched + GameObject::kParent);
        parent != 0 && read_s32(rdram, kit::class_of(rdram, parent) + ObjectClass::kClassId) == S::kPartClass) {
        target = parent;
        part = true;
    }
    const uint32_t set = read_u32(rdram, target + TintedModel::kColourSet);
    if (set == 0 || read_u32(rdram, set + VertexColourSet::kRegionRanges) == 0 || read_u32(rdram, set + VertexColourSet::kRanges) == 0) {
        set_state(rdram, ctx, projectile, S::kSplat, target, 0);
        return;
    }
    const int32_t ranges = read_s32(rdram, target + TintedModel::kRangeCount);
    int32_t range = 0;
    if (!part && ranges != 1) {
        const uint32_t tree = read_u32(rdram, target + PhysicsBody::kGeometryNodes);
        const uint32_t node = call(rdram, ctx, func_8002D7A0, {other + S::kHalfPoint, tree});
        range = node == 0 ? -1
                          : read_s16(rdram, read_u32(rdram, set + VertexColourSet::kRegionRanges) + 2u * ((node - tree) / CollisionNode::kSize));
    }
    // Mended: a range past the array, or a tint outside the tables, splats instead of painting.
    const bool tint_known = static_cast<int32_t>(tint) >= 0 && static_cast<int32_t>(tint) < tint_data::kTintCount;
    if (range < 0 || range >= ranges || !tint_known) {
        if (range >= ranges || !tint_known) {
            std::fprintf(stderr, "[paint] Paint of tint %d on range %d of 0x%08X (%d ranges) splats\n", static_cast<int32_t>(tint), range,
                         target, ranges);
        }
        set_state(rdram, ctx, projectile, S::kSplat, target, range);
        return;
    }
    const uint32_t entry = read_u32(rdram, set + VertexColourSet::kRanges) + TintRange::kSize * static_cast<uint32_t>(range);
    set_state(rdram, ctx, projectile, read_s32(rdram, entry + TintRange::kPaintable) != 0 ? S::kPainting : S::kSplat, target, range);
}

// State change: the same state only takes the range; flying re-enters the world, idle asks for a
// detach, painting hides the projectile and measures the spread from the impact.
GAME_FUNCTION(0x800699D0, func_800699D0) {
    const uint32_t projectile = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));
    const uint32_t target = a2(ctx);
    const int32_t range = static_cast<int32_t>(a3(ctx));
    if (state == read_s32(rdram, projectile + S::kState)) {
        write_s32(rdram, projectile + S::kRange, range);
        return;
    }
    write_s32(rdram, projectile + S::kState, state);
    write_f32(rdram, projectile + S::kStateTime, game_time(rdram));
    switch (state) {
    case S::kFlying:
        if (call(rdram, ctx, func_800830C0, {projectile}) == 0) {
            set_hidden(rdram, projectile, false);
            call(rdram, ctx, func_8008C148, {kit::world_of(rdram, projectile), projectile});
        }
        break;
    case S::kIdle:
        write_s32(rdram, projectile + S::kDetach, 1);
        break;
    case S::kPainting:
        set_hidden(rdram, projectile, true);
        if (!spread_from_impact(rdram, ctx, projectile, target, range)) write_s32(rdram, projectile + S::kDetach, 1);
        break;
    case S::kSplat:
        return;   // target and range keep their values
    default:
        break;
    }
    write_u32(rdram, projectile + S::kTarget, target);
    write_s32(rdram, projectile + S::kRange, range);
}
