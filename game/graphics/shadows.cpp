// Ground probes and drop shadows: the bodies below a body, the highest walkable surface below a
// point or body, the shadow record filled from a probe (ground point and a matrix laying the
// shadow model onto the ground plane), and the shadow draws object code calls, faded with the
// camera distance.
#include <cmath>

#include "quorix_game/camera.h"
#include "quorix_game/console_float.h"
#include "quorix_game/graphics.h"
#include "quorix_game/functions.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

DECLARE_GAME_FUNCTION(func_8008CEF4);  // a0 count, a1 bodies, a2 box minimum, a3 maximum -> v0 kept (in place)

namespace quorix::game {

namespace {

// Read-only constants of the game's data.
namespace shadow_data {
inline constexpr uint32_t kBodyProbeRise = 0x8001D1A0, kPointProbeRise = 0x8001D1A4, kWalkableNormalZ = 0x8001D1A8,
                          kFractionBound = 0x8001D1B0 /* f64 */, kFractionAbove = 0x8001D1B8,
                          kRecordDistanceLimit = 0x8001D1BC, kMinimumScale = 0x8001D1C0, kFlatDiagonal = 0x8001D1C4,
                          kPairSeparation = 0x8001D1EC, kPairCentreScale = 0x8001D1F0, kPairLengthFactor = 0x8001D1F4,
                          kPairMargin = 0x8001D1F8;
// The distance value's coefficients and bounds (game data words).
inline constexpr uint32_t kFadeC0 = 0x800AC390, kFadeC1 = 0x800AC394, kFadeC2 = 0x800AC398, kFadeLow = math_data::kDistanceValueLow,
                          kFadeHigh = math_data::kDistanceValueHigh;
// The pair shadow's fallback direction and up vector are the game's constant axes.
inline constexpr uint32_t kFallbackDirection = camera_data::kBillboardFallback, kUp = kReferenceAxisA;
} // namespace shadow_data

// One shadow draw: its squared distance limit, draw scale and the call site it announces.
struct ShadowDraw {
    uint32_t limit, scale, site;
};
constexpr ShadowDraw kFromRecord{0x8001D1C8, 0x8001D1CC, draw_data::kSiteShadowFromRecord};
constexpr ShadowDraw kFlat{0x8001D1D0, 0x8001D1D4, draw_data::kSiteShadowFlat};
constexpr ShadowDraw kTurned{0x8001D1D8, 0x8001D1DC, draw_data::kSiteShadowTurned};
constexpr ShadowDraw kKept{0x8001D1E0, 0x8001D1E4, draw_data::kSiteShadowKept};
constexpr ShadowDraw kPair{0x8001D1E8, 0x8001D1FC, draw_data::kSiteShadowPair};

constexpr uint32_t kCandidateCapacity = 160, kHitCapacity = 32;
constexpr uint32_t kPairMatrixRow = 160;
constexpr uint8_t kPairBelowBits = 0xB;  // overlapping in x and y, permitted
constexpr uint32_t kSweepUpper = 1;      // an upper endpoint of the z list


struct V3 {
    float x, y, z;
};
V3 load(const uint8_t* rdram, uint32_t at) { return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)}; }
void store(uint8_t* rdram, uint32_t at, V3 v) {
    write_f32(rdram, at, v.x);
    write_f32(rdram, at + 4, v.y);
    write_f32(rdram, at + 8, v.z);
}

float dist_sq(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b) {
    call(rdram, ctx, vec3f_dist_sq, {a, b});
    return f0(ctx);
}

// The fade of a shadow from its squared camera distance, clamped to the game's bounds.
float distance_value(const uint8_t* rdram, float distance_sq) {
    using namespace shadow_data;
    const float d = std::sqrt(distance_sq);
    float v = read_f32(rdram, kFadeC0) + (read_f32(rdram, kFadeC1) + read_f32(rdram, kFadeC2) * d) * d;
    if (v < read_f32(rdram, kFadeLow)) v = read_f32(rdram, kFadeLow);
    if (v > read_f32(rdram, kFadeHigh)) v = read_f32(rdram, kFadeHigh);
    return v;
}

// The model draw of the shadow model at the ground point with the shadow matrix.
void draw_shadow(uint8_t* rdram, mivora_context* ctx, const ShadowDraw& draw, uint32_t model, uint32_t camera, uint32_t point,
                 uint32_t matrix, float distance_sq) {
    const float v = distance_value(rdram, distance_sq);
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, draw.site);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {model, 0, camera, point, matrix, 0, read_u32(rdram, draw.scale), f32_bits(v)});
}

// Lays a row onto the ground plane of normal n: its z makes it perpendicular to n.
void lay_row(uint8_t* rdram, uint32_t row, V3 n) {
    const V3 r = load(rdram, row);
    write_f32(rdram, row + 8, -(r.x * n.x + r.y * n.y) / n.z);
}

uint32_t slot_number(const uint8_t* rdram, uint32_t world, uint32_t body) {
    return (read_u32(rdram, body + PhysicsBody::kGroupSlot) - read_u32(rdram, world + GameWorld::kGroupSlots)) /
           BodyGroupSlot::kSize;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
namespace sd = quorix::game::shadow_data;

// The bodies a body may stand on (a0 body, a1 f32 z limit bits, a2 maximum, a3 output words):
// first its pair partners, then the bodies below it in the z sweep list down to the limit whose
// boxes overlap it in x and y. Returns the number written.
GAME_FUNCTION(0x8007BA10, func_8007BA10) {
    const uint32_t body = a0(ctx);
    const float z_limit = bits_f32(a1(ctx));
    const int32_t maximum = static_cast<int32_t>(a2(ctx));
    const uint32_t out = a3(ctx);
    int32_t written = 0;
    auto put = [&](uint32_t found) {
        write_u32(rdram, out + 4 * static_cast<uint32_t>(written), found);
        written++;
        return written == maximum;
    };

    const uint32_t slot = read_u32(rdram, body + PhysicsBody::kGroupSlot);
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0; pair = read_u32(rdram, pair + PairRecord::kNext)) {
        if (put(read_u32(rdram, pair + PairRecord::kOther))) {
            set_v0(ctx, static_cast<uint32_t>(maximum));
            return;
        }
    }

    const uint32_t world = read_u32(rdram, body + GameObject::kWorld);
    const uint32_t capacity = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kCapacity);
    const int32_t entries = 2 * read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount);
    const uint32_t z_list = read_u32(rdram, world + GameWorld::kSweepLists) + 2 * 2 * SweepEndpoint::kSize * capacity;
    auto entry = [&](int32_t i) { return z_list + SweepEndpoint::kSize * static_cast<uint32_t>(i); };
    auto key = [&](int32_t i) { return read_f32(rdram, read_u32(rdram, entry(i) + SweepEndpoint::kCoordinate)); };

    const float lowest = read_f32(rdram, body + PhysicsBody::kBoundsLow + 8);
    int32_t low = 0, high = entries - 1, found = -1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const float k = key(middle);
        if (k == lowest) {
            found = middle;
            break;
        }
        if (k < lowest) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    // A body missing from the list (not in the world) has nothing below it to find.
    if (found < 0) {
        set_v0(ctx, static_cast<uint32_t>(written));
        return;
    }
    int32_t own = found;
    while (own > 0 && key(own - 1) == lowest) own--;
    while (own < entries && read_u32(rdram, entry(own) + SweepEndpoint::kBody) != body) own++;

    const uint32_t matrix_row = read_u32(rdram, world + GameWorld::kPairMatrix) + kPairMatrixRow * slot_number(rdram, world, body);
    for (int32_t i = own - 1; i >= 0; i--) {
        if (key(i) < z_limit) break;
        if (!(read_u32(rdram, entry(i) + SweepEndpoint::kKind) & kSweepUpper)) continue;
        const uint32_t other = read_u32(rdram, entry(i) + SweepEndpoint::kBody);
        if ((read_u8(rdram, matrix_row + slot_number(rdram, world, other)) & 0xF) == kPairBelowBits && put(other)) break;
    }
    set_v0(ctx, static_cast<uint32_t>(written));
}

// The ground below a point or a body (a0 world, a1 body or 0, a2 position, a3 f32 depth bits;
// stack: fraction out, point out, hit body out): the highest hit, on a face steep enough to
// walk on, of a vertical segment through the collision trees of the candidate bodies with
// models. Returns that face, 0 when none (the point is then the bottom of the probe and the
// fraction 0).
GAME_FUNCTION(0x8007BC24, func_8007BC24) {
    const uint32_t world = a0(ctx);
    const uint32_t body = a1(ctx);
    const uint32_t position = a2(ctx);
    const float depth = bits_f32(a3(ctx));
    const uint32_t fraction_out = stack_arg(rdram, ctx, 0x10);
    const uint32_t point_out = stack_arg(rdram, ctx, 0x14);
    const uint32_t body_out = stack_arg(rdram, ctx, 0x18);

    constexpr uint32_t kTop = 0x18, kBottom = 0x24, kCursor = 0x30, kCandidates = 0x38,
                       kHits = kCandidates + 4 * kCandidateCapacity, kFrameBytes = kHits + SegmentHit::kSize * kHitCapacity;
    StackFrame frame(rdram, ctx, kFrameBytes);
    const uint32_t top = frame.at(kTop), bottom = frame.at(kBottom), candidates = frame.at(kCandidates),
                   hits = frame.at(kHits), cursor = frame.at(kCursor);
    V3 upper = load(rdram, position), lower = upper;
    int32_t count;
    if (body == 0) {
        upper.z += read_f32(rdram, sd::kPointProbeRise);
        lower.z -= depth;
        store(rdram, top, upper);
        store(rdram, bottom, lower);
        count = read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount);
        const uint32_t roots = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray);
        for (int32_t i = 0; i < count; i++) write_u32(rdram, candidates + 4 * static_cast<uint32_t>(i), read_u32(rdram, roots + 4 * static_cast<uint32_t>(i)));
        count = static_cast<int32_t>(call(rdram, ctx, func_8008CEF4, {static_cast<uint32_t>(count), candidates, bottom, top}));
    } else {
        const float lowest = read_f32(rdram, body + PhysicsBody::kBoundsLow + 8);
        upper.z = lowest + read_f32(rdram, sd::kBodyProbeRise);
        lower.z = lowest - depth;
        store(rdram, top, upper);
        store(rdram, bottom, lower);
        const uint32_t root = call(rdram, ctx, func_800508B4, {body});
        count = static_cast<int32_t>(
            call(rdram, ctx, func_8007BA10, {root, f32_bits(lower.z), kCandidateCapacity, candidates}));
    }

    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t c = read_u32(rdram, candidates + 4 * static_cast<uint32_t>(i));
        if (read_s32(rdram, c + GameObject::kDrawEntryCount) != 0) write_u32(rdram, candidates + 4 * static_cast<uint32_t>(kept++), c);
    }

    V3 best = lower;
    uint32_t face = 0, hit_body = 0;
    const uint32_t roots = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray);
    const int32_t root_count = read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount);
    const uint32_t bodies = read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray);
    const float walkable = read_f32(rdram, sd::kWalkableNormalZ);
    for (int32_t i = 0; i < kept; i++) {
        const uint32_t c = read_u32(rdram, candidates + 4 * static_cast<uint32_t>(i));
        const int32_t first = read_s32(rdram, c + PhysicsBody::kBodyIndex);
        const int32_t next_root = read_s32(rdram, c + PhysicsBody::kRootBodyIndex) + 1;
        const int32_t last = next_root < root_count
                                 ? read_s32(rdram, read_u32(rdram, roots + 4 * static_cast<uint32_t>(next_root)) + PhysicsBody::kBodyIndex)
                                 : read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
        for (int32_t j = first; j < last; j++) {
            const uint32_t b = read_u32(rdram, bodies + 4 * static_cast<uint32_t>(j));
            const uint32_t tree = read_u32(rdram, b + PhysicsBody::kGeometryNodes);
            if (tree == 0) continue;
            write_u32(rdram, cursor, hits);
            frame.stack_out(4, cursor);
            call(rdram, ctx, func_8002D050, {tree, top, bottom, 0});
            if (read_u32(rdram, cursor) == hits) continue;
            const V3 point = load(rdram, hits + SegmentHit::kEntryPoint);
            const uint32_t crossed = read_u32(rdram, hits + SegmentHit::kEntryPlane);
            if (point.z > best.z && crossed != 0 && read_f32(rdram, crossed + CollisionFace::kNormal + 8) > walkable) {
                best = point;
                face = crossed;
                hit_body = b;
            }
        }
    }

    float fraction = (best.z - lower.z) / depth;
    if (fraction < 0.0f) fraction = 0.0f;
    if (static_cast<double>(fraction) > mivora::read_f64(rdram, sd::kFractionBound)) fraction = read_f32(rdram, sd::kFractionAbove);
    write_f32(rdram, fraction_out, fraction);
    store(rdram, point_out, best);
    write_u32(rdram, body_out, hit_body);
    set_v0(ctx, face);
}

// Fills a shadow record from a probe (a0 world, a1 viewer or 0, a2 body or 0, a3 position; stack:
// f32 size, f32 depth, mode, record): the ground point, and a matrix laying the shadow model's
// axes onto the ground plane (mode 0 flat axes, mode 1 the body's rotation, other modes the
// record's own matrix), scaled between the minimum and the size by how near the ground is.
// Returns 1 when a shadow was placed.
GAME_FUNCTION(0x8007BF84, func_8007BF84) {
    const uint32_t world = a0(ctx);
    const uint32_t viewer = a1(ctx);
    const uint32_t body = a2(ctx);
    const uint32_t position = a3(ctx);
    const float size = bits_f32(stack_arg(rdram, ctx, 0x10));
    const uint32_t depth_bits = stack_arg(rdram, ctx, 0x14);
    const int32_t mode = static_cast<int32_t>(stack_arg(rdram, ctx, 0x18));
    const uint32_t record = stack_arg(rdram, ctx, 0x1C);

    write_u8(rdram, record + ShadowRecord::kReusable, read_u8(rdram, record + ShadowRecord::kNeverReuse) == 0 ? 1 : 0);
    if (viewer != 0 && dist_sq(rdram, ctx, position, viewer) > read_f32(rdram, sd::kRecordDistanceLimit)) {
        set_v0(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t fraction_at = frame.at(0x20), hit_at = frame.at(0x24);
    const uint32_t face = call_with_stack(rdram, ctx, func_8007BC24,
                                          {world, body, position, depth_bits, fraction_at, record + ShadowRecord::kPoint, hit_at});
    if (face == 0) {
        set_v0(ctx, 0);
        return;
    }
    if (!(read_u32(rdram, read_u32(rdram, hit_at) + GameObject::kFlags) & GameObject::kFlagResting)) {
        write_u8(rdram, record + ShadowRecord::kReusable, 0);
    }

    const float minimum = read_f32(rdram, sd::kMinimumScale);
    const float s = (size - minimum) * read_f32(rdram, fraction_at) + minimum;
    const V3 n = load(rdram, face + CollisionFace::kNormal);
    const uint32_t matrix = record + ShadowRecord::kMatrix;
    if (mode == 0) {
        for (uint32_t i = 0; i < 9; i++) write_f32(rdram, matrix + 4 * i, 0.0f);
        const float k = read_f32(rdram, sd::kFlatDiagonal);
        write_f32(rdram, matrix, k);
        write_f32(rdram, matrix + 16, k);
        write_f32(rdram, matrix + 8, -n.x / n.z);
        write_f32(rdram, matrix + 20, -n.y / n.z);
    } else if (mode == 1) {
        for (uint32_t i = 0; i < 9; i++) write_u32(rdram, matrix + 4 * i, read_u32(rdram, body + GameObject::kWorldRotation + 4 * i));
        for (uint32_t row = 0; row < 3; row++) lay_row(rdram, matrix + 12 * row, n);
    }
    for (uint32_t row = 0; row < 3; row++) {
        ctx->f12.fl = s;
        call(rdram, ctx, vec3f_scale, {0, matrix + 12 * row, matrix + 12 * row});
    }
    set_v0(ctx, 1);
}

// Draws a shadow from a filled record (a0 camera, a1 position, a2 shadow model, a3 record).
MOD_PROTECTED(func_8007C1C0);
GAME_FUNCTION(0x8007C1C0, func_8007C1C0) {
    const uint32_t camera = a0(ctx);
    const uint32_t position = a1(ctx);
    const uint32_t model = a2(ctx);
    const uint32_t record = a3(ctx);
    const float distance = dist_sq(rdram, ctx, camera, position);
    if (model == 0 || distance > read_f32(rdram, kFromRecord.limit)) return;
    draw_shadow(rdram, ctx, kFromRecord, model, camera, record + ShadowRecord::kPoint, record + ShadowRecord::kMatrix, distance);
}

namespace {
// The probed draws of an object: a fresh record on the stack each time.
void probed_shadow(uint8_t* rdram, mivora_context* ctx, const ShadowDraw& draw, int32_t mode, uint32_t camera, uint32_t world,
                   uint32_t object, uint32_t size_bits, uint32_t depth_bits, uint32_t model) {
    StackFrame frame(rdram, ctx, 0x30 + ShadowRecord::kSize);
    const uint32_t record = frame.at(0x30);
    write_u8(rdram, record + ShadowRecord::kNeverReuse, 0);
    const uint32_t position = object + GameObject::kWorldPosition;
    const uint32_t placed = call_with_stack(
        rdram, ctx, func_8007BF84,
        {world, camera, object, position, size_bits, depth_bits, static_cast<uint32_t>(mode), record});
    if (placed != 1 || model == 0) return;
    const float distance = dist_sq(rdram, ctx, camera, position);
    if (distance > read_f32(rdram, draw.limit)) return;
    draw_shadow(rdram, ctx, draw, model, camera, record + ShadowRecord::kPoint, record + ShadowRecord::kMatrix, distance);
}
} // namespace

// An object's flat drop shadow with the world's shadow model (a0 camera, a1 world, a2 object,
// a3 f32 size bits; stack: f32 depth).
MOD_PROTECTED(func_8007C2BC);
GAME_FUNCTION(0x8007C2BC, func_8007C2BC) {
    const uint32_t camera = a0(ctx), world = a1(ctx), object = a2(ctx), size_bits = a3(ctx);
    const uint32_t depth_bits = stack_arg(rdram, ctx, 0x10);
    probed_shadow(rdram, ctx, kFlat, 0, camera, world, object, size_bits, depth_bits,
                  read_u32(rdram, world + GameWorld::kFixedObjects));
}

// An object's shadow turned with its rotation, with a given shadow model (a0 camera, a1 world,
// a2 object, a3 f32 size bits; stack: f32 depth, shadow model).
MOD_PROTECTED(func_8007C3F4);
GAME_FUNCTION(0x8007C3F4, func_8007C3F4) {
    const uint32_t camera = a0(ctx), world = a1(ctx), object = a2(ctx), size_bits = a3(ctx);
    const uint32_t depth_bits = stack_arg(rdram, ctx, 0x10);
    const uint32_t model = stack_arg(rdram, ctx, 0x14);
    probed_shadow(rdram, ctx, kTurned, 1, camera, world, object, size_bits, depth_bits, model);
}

// The shadow at a point with a record the caller keeps (a0 camera, a1 world, a2 position, a3 f32
// size bits; stack: f32 depth, record): once a probe found resting ground, or nothing, later calls
// draw (or not) from the record without probing until the owner says otherwise.
MOD_PROTECTED(func_8007C52C);
GAME_FUNCTION(0x8007C52C, func_8007C52C) {
    const uint32_t camera = a0(ctx), world = a1(ctx), position = a2(ctx), size_bits = a3(ctx);
    const uint32_t depth_bits = stack_arg(rdram, ctx, 0x10);
    const uint32_t record = stack_arg(rdram, ctx, 0x14);
    if (read_u8(rdram, record + ShadowRecord::kReusable) == 0) {
        const uint32_t placed = call_with_stack(rdram, ctx, func_8007BF84, {world, 0, 0, position, size_bits, depth_bits, 0, record});
        write_u8(rdram, record + ShadowRecord::kPlaced, static_cast<uint8_t>(placed));
    }
    const uint32_t model = read_u32(rdram, world + GameWorld::kFixedObjects);
    if (read_u8(rdram, record + ShadowRecord::kPlaced) == 0 || model == 0) return;
    const float distance = dist_sq(rdram, ctx, camera, position);
    if (distance > read_f32(rdram, kKept.limit)) return;
    draw_shadow(rdram, ctx, kKept, model, camera, record + ShadowRecord::kPoint, record + ShadowRecord::kMatrix, distance);
}

// One shadow under a pair of objects (a0 camera, a1 world, a2 object A, a3 object B; stack: f32
// depth): on A's ground, stretched along the line from A to B over both their radii.
MOD_PROTECTED(func_8007C67C);
GAME_FUNCTION(0x8007C67C, func_8007C67C) {
    const uint32_t camera = a0(ctx), world = a1(ctx), object_a = a2(ctx), object_b = a3(ctx);
    const uint32_t depth_bits = stack_arg(rdram, ctx, 0x10);
    const uint32_t a_at = object_a + GameObject::kWorldPosition;
    const float distance = dist_sq(rdram, ctx, camera, a_at);
    if (distance > read_f32(rdram, kPair.limit)) return;

    StackFrame frame(rdram, ctx, 0x80);
    const uint32_t fraction_at = frame.at(0x20), centre = frame.at(0x24), hit_at = frame.at(0x30), matrix = frame.at(0x34),
                   diff_at = frame.at(0x58);
    const uint32_t face = call_with_stack(rdram, ctx, func_8007BC24, {world, object_a, a_at, depth_bits, fraction_at, centre, hit_at});
    if (face == 0) return;

    const V3 a = load(rdram, a_at), b = load(rdram, object_b + GameObject::kWorldPosition);
    store(rdram, diff_at, {b.x - a.x, b.y - a.y, 0.0f});
    call(rdram, ctx, vec2f_magnitude, {diff_at});
    const float length = f0(ctx);
    const float ra = read_f32(rdram, object_a + PhysicsBody::kSphereRadius), rb = read_f32(rdram, object_b + PhysicsBody::kSphereRadius);
    const float low = std::fmin(length - rb, -ra), high = std::fmax(length + rb, ra), r = std::fmax(ra, rb);
    if (length > read_f32(rdram, sd::kPairSeparation)) {
        ctx->f12.fl = read_f32(rdram, sd::kPairCentreScale);
        call_with_stack(rdram, ctx, vec3f_scale_add, {0, a_at, f32_bits((high + low) / (2.0f * length)), diff_at, centre});
    } else {
        store(rdram, centre, a);
    }
    const V3 n = load(rdram, face + CollisionFace::kNormal);
    const float d = read_f32(rdram, face + CollisionFace::kOffset);
    const V3 c = load(rdram, centre);
    write_f32(rdram, centre + 8, c.z + (d - (n.x * c.x + n.y * c.y + n.z * c.z)) / n.z);

    const uint32_t u = matrix, v = matrix + 12, w = matrix + 24;
    store(rdram, u, load(rdram, diff_at));
    call(rdram, ctx, vec3f_safe_normalize, {u, sd::kFallbackDirection});
    store(rdram, w, load(rdram, sd::kUp));
    call(rdram, ctx, vec3f_cross_product, {w, u, v});
    for (uint32_t row = 0; row < 3; row++) lay_row(rdram, matrix + 12 * row, n);
    const float fraction = read_f32(rdram, fraction_at);
    const float margin = read_f32(rdram, sd::kPairMargin);
    ctx->f12.fl = ((high - low) * read_f32(rdram, sd::kPairLengthFactor) + margin) * fraction;
    call(rdram, ctx, vec3f_scale, {0, u, u});
    ctx->f12.fl = (r + margin) * fraction;
    call(rdram, ctx, vec3f_scale, {0, v, v});

    const uint32_t model = read_u32(rdram, world + GameWorld::kFixedObjects);
    if (model == 0) return;
    draw_shadow(rdram, ctx, kPair, model, camera, centre, matrix, distance);
}
