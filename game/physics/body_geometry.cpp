// A body's world collision geometry and bounds, refreshed after its pose changed, and the
// bookkeeping of its contacts: the strong-contact reports, releasing its contact chains when it
// leaves the world and resetting previous positions when it joins.
#include <algorithm>
#include <cmath>

#include "physics/body_private.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
using namespace body_detail;

bool body_class(const uint8_t* rdram, uint32_t object) {
    return (read_u32(rdram, read_u32(rdram, object + GameObject::kClass) + ObjectClass::kFlags) & ObjectClass::kFlagBody) != 0;
}

void extend(Vec3& low, Vec3& high, const Vec3& p) {
    for (int k = 0; k < 3; k++) {
        low[k] = std::min(low[k], p[k]);
        high[k] = std::max(high[k], p[k]);
    }
}

} // namespace

// Post-update slot: when the pose changed, world vertices and face planes from the local ones,
// then the children's refresh; a changed body gets the box of its sweep from the previous
// position, its vertices (or its sphere) and its children's boxes, and its bounding radius.
// Answers whether anything changed.
GAME_FUNCTION(0x8007FB7C, func_8007FB7C) {
    const uint32_t body = a0(ctx);
    uint32_t changed = 0;
    if ((solver_flags(rdram, body) & B::kFlagGeometryCurrent) == 0 && call(rdram, ctx, func_800846D8, {body}) != 0) {
        const uint32_t local_vertices = read_u32(rdram, body + B::kLocalGeometry + 4);
        const uint32_t world_vertices = read_u32(rdram, body + B::kVertices);
        if (world_vertices != local_vertices) {
            const Vec3 position = load_vec3(rdram, body + GameObject::kWorldPosition);
            const uint32_t rotation = body + GameObject::kWorldRotation;
            for (int32_t i = 0; i < read_s32(rdram, body + B::kLocalVertexCount); i++) {
                const uint32_t out = world_vertices + 12u * static_cast<uint32_t>(i);
                call(rdram, ctx, vec3f_rotate, {rotation, local_vertices + 12u * static_cast<uint32_t>(i), out});
                const Vec3 v = load_vec3(rdram, out);
                store_vec3(rdram, out, {v[0] + position[0], v[1] + position[1], v[2] + position[2]});
            }
            const uint32_t local_faces = read_u32(rdram, body + B::kLocalGeometry + 12);
            const uint32_t world_faces = read_u32(rdram, body + B::kFaces);
            for (int32_t i = 0; i < read_s32(rdram, body + B::kLocalGeometry + 8); i++) {
                const uint32_t face = world_faces + CollisionFace::kSize * static_cast<uint32_t>(i);
                call(rdram, ctx, vec3f_rotate,
                     {rotation, local_faces + CollisionFace::kSize * static_cast<uint32_t>(i) + CollisionFace::kNormal,
                      face + CollisionFace::kNormal});
                const auto point = static_cast<uint32_t>(read_s16(rdram, face + CollisionFace::kFirstPoint));
                write_f32(rdram, face + CollisionFace::kOffset,
                          dot(load_vec3(rdram, face + CollisionFace::kNormal), load_vec3(rdram, world_vertices + 12u * point)));
            }
        }
        changed = 1;
    }
    // Every child's class provides the slot: it is called without a test.
    for (int32_t i = 0; i < child_count(rdram, body); i++) {
        if (call_class_slot(rdram, ctx, child(rdram, body, i), ObjectClass::kPostUpdate) != 0) {
            changed = 1;
        }
    }
    if (changed != 0) {
        Vec3 low = load_vec3(rdram, body + GameObject::kWorldPosition), high = low;
        extend(low, high, load_vec3(rdram, body + B::kPreviousPosition));
        if (read_s32(rdram, body + B::kLocalVertexCount) != 0) {
            const uint32_t vertices = read_u32(rdram, body + B::kVertices);
            for (int32_t i = 0; i < read_s32(rdram, body + B::kVertexCount); i++) {
                extend(low, high, load_vec3(rdram, vertices + 12u * static_cast<uint32_t>(i)));
            }
        } else if ((solver_flags(rdram, body) & B::kFlagSphere) != 0) {
            const float r = read_f32(rdram, body + B::kSphereRadius);
            for (int k = 0; k < 3; k++) {
                low[k] = low[k] - r;
                high[k] = high[k] + r;
            }
        }
        float radius = read_f32(rdram, body + B::kSphereRadius);
        for (int32_t i = 0; i < child_count(rdram, body); i++) {
            const uint32_t c = child(rdram, body, i);
            if (!body_class(rdram, c) || call(rdram, ctx, func_800846D8, {c}) == 0) {
                continue;
            }
            extend(low, high, load_vec3(rdram, c + B::kBoundsLow));
            extend(low, high, load_vec3(rdram, c + B::kBoundsHigh));
            const float reach = std::sqrt(squared_length(load_vec3(rdram, c + GameObject::kLocalPosition))) +
                                read_f32(rdram, c + B::kBoundingRadius);
            radius = std::max(radius, reach);
        }
        store_vec3(rdram, body + B::kBoundsLow, low);
        store_vec3(rdram, body + B::kBoundsHigh, high);
        write_f32(rdram, body + B::kBoundingRadius, radius);
        set_solver_flags(rdram, body, solver_flags(rdram, body) | B::kFlagGeometryCurrent);
        if (read_u32(rdram, body + GameObject::kParent) == 0) {
            call(rdram, ctx, func_80026D78, {read_u32(rdram, body + GameObject::kWorld), body, 3});
        }
    }
    set_v0(ctx, changed);
}

// Marks the world geometry of a body and its body descendants stale, depth first.
GAME_FUNCTION(0x80082414, func_80082414) {
    const uint32_t body = a0(ctx);
    set_solver_flags(rdram, body, solver_flags(rdram, body) & ~B::kFlagGeometryCurrent);
    for (int32_t i = 0; i < child_count(rdram, body); i++) {
        const uint32_t c = child(rdram, body, i);
        if (body_class(rdram, c)) {
            call(rdram, ctx, func_80082414, {c});
        }
    }
}

// Tells the body's class of each contact pushed harder than the report threshold. The impulse
// is consumed by the body with the larger root-body index, so each body of a pair hears of it
// once.
GAME_FUNCTION(0x80080438, func_80080438) {
    const uint32_t body = a0(ctx);
    const uint32_t slot = read_u32(rdram, body + B::kGroupSlot);
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0;
         pair = read_u32(rdram, pair + PairRecord::kNext)) {
        for (uint32_t contact = read_u32(rdram, pair + PairRecord::kContact); contact != 0;
             contact = read_u32(rdram, contact + ContactRecord::kNext)) {
            if (!(read_f32(rdram, contact + ContactRecord::kNormalImpulse) > read_f32(rdram, body_data::kReportedImpulse))) {
                continue;
            }
            if (class_slot(rdram, body, ObjectClass::kContactReport) != 0) {
                const uint32_t side = read_u32(rdram, contact + ContactRecord::kSideA + ContactRecord::kRoot) != body ? 1u : 0u;
                call_class_slot(rdram, ctx, body, ObjectClass::kContactReport, {contact, side});
            }
            const uint32_t other = read_u32(rdram, pair + PairRecord::kOther);
            if (read_s32(rdram, other + B::kRootBodyIndex) < read_s32(rdram, body + B::kRootBodyIndex)) {
                write_f32(rdram, contact + ContactRecord::kNormalImpulse, 0.0f);
            }
        }
    }
}

// Detach hook: gives every contact chain of the body's group back to the world's pool, clears
// the pair records' contact words and their twins', and makes the root rebuild its pairs.
GAME_FUNCTION(0x80081634, func_80081634) {
    const uint32_t body = a0(ctx);
    const uint32_t world = read_u32(rdram, body + GameObject::kWorld);
    const uint32_t slot = read_u32(rdram, body + B::kGroupSlot);
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0;
         pair = read_u32(rdram, pair + PairRecord::kNext)) {
        call(rdram, ctx, func_80052E3C, {world, read_u32(rdram, pair + PairRecord::kContact)});
        write_u32(rdram, pair + PairRecord::kContact, 0);
        const uint32_t twin = read_u32(rdram, pair + PairRecord::kTwin);
        if (twin != 0) {
            write_u32(rdram, twin + PairRecord::kContact, 0);
        }
    }
    write_u32(rdram, call(rdram, ctx, func_800508B4, {body}) + B::kRefreshState, 0);
}

// Attach hook: the bodies of the joining subtree start their sweep where they are.
GAME_FUNCTION(0x800816A4, func_800816A4) {
    const uint32_t body = a0(ctx);
    const uint32_t world = read_u32(rdram, body + GameObject::kWorld);
    const uint32_t next = call(rdram, ctx, func_8008CA1C, {world, body, static_cast<uint32_t>(ObjectClass::kAnyBodyId)});
    const uint32_t bodies = read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray);
    for (uint32_t at = bodies + 4u * static_cast<uint32_t>(read_s32(rdram, body + B::kBodyIndex));; at += 4) {
        const uint32_t entry = read_u32(rdram, at);
        if (entry == next) {
            break;
        }
        copy_words(rdram, entry + B::kPreviousPosition, entry + GameObject::kWorldPosition, 3);
    }
}

} // namespace quorix::game
