// Geometry the camera and the player use beside the request list: headings, pitch and distance
// between points, the heading of a stick-style vector relative to the camera, and a segment
// clearance test against the collision geometry of listed objects; plus two object routines of
// the same code range reached through the game's data.
#include <cmath>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/physics.h"

DECLARE_GAME_FUNCTION(func_8009990C);       // f12 y, f14 x -> f0 arc tangent
DECLARE_GAME_FUNCTION(func_80098900);       // f12 angle -> f0 wrapped into one turn
DECLARE_GAME_FUNCTION(vec3f_dist);          // a0, a1 points -> f0 distance
DECLARE_GAME_FUNCTION(vec3f_cross_product); // a0 a, a1 b, a2 result
DECLARE_GAME_FUNCTION(func_800263B4);       // a0 body: static-body constructor

namespace quorix::game {
namespace {

// ---- the game's data ----
float nothing_hit(const uint8_t* rdram) { return read_f32(rdram, 0x8001AE84); }
float minimum_first_hit_length(const uint8_t* rdram) { return read_f32(rdram, 0x8001AE88); }
float pusher_strength(const uint8_t* rdram) { return read_f32(rdram, 0x8001AE90); }
float minimum_push(const uint8_t* rdram) { return read_f32(rdram, 0x8001AE94); }

constexpr uint32_t kObjectGeometry = 0x180;
constexpr uint32_t kObjectNormal = 0x24, kObjectPushStrength = 0x230;
constexpr uint32_t kRecordAxis = 0x64, kRecordPush = 0x18, kRecordSideStride = 48;
// Room for the hits of one object on the scratch frame.
constexpr uint32_t kScratchHits = 64;

using kit::call_f, kit::call_ff, kit::horizontal_length, kit::load_vec3, kit::sub, kit::Vec3;

float atan2_game(uint8_t* rdram, mivora_context* ctx, float y, float x) { return call_ff(rdram, ctx, func_8009990C, y, x); }
float wrap(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_80098900, angle); }
float heading(uint8_t* rdram, mivora_context* ctx, float y, float x) { return wrap(rdram, ctx, atan2_game(rdram, ctx, y, x)); }

// The vector from b to a.
Vec3 difference(const uint8_t* rdram, uint32_t a, uint32_t b) { return sub(load_vec3(rdram, a), load_vec3(rdram, b)); }

float distance(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b) {
    call(rdram, ctx, vec3f_dist, {a, b});
    return f0(ctx);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The world heading of a stick-style 2-D vector seen from the camera (the vector's own angle is
// added unwrapped to the camera's wrapped heading).
GAME_FUNCTION(0x8003C364, func_8003C364) {
    const uint32_t camera = a0(ctx);
    const uint32_t vector = a1(ctx);
    const uint32_t out = a2(ctx);
    const float own = atan2_game(rdram, ctx, -read_f32(rdram, vector), read_f32(rdram, vector + 4));
    const float camera_heading = heading(rdram, ctx, read_f32(rdram, camera + CameraRecord::kForward + 4),
                                         read_f32(rdram, camera + CameraRecord::kForward));
    write_f32(rdram, out, wrap(rdram, ctx, own + camera_heading));
}

// Heading, horizontal distance and height difference from the second point to the first; each
// output is written only when its pointer is not 0.
GAME_FUNCTION(0x8003C8EC, func_8003C8EC) {
    const uint32_t a = a0(ctx);
    const uint32_t b = a1(ctx);
    const uint32_t heading_out = a2(ctx);
    const uint32_t horizontal_out = a3(ctx);
    const uint32_t height_out = stack_arg(rdram, ctx, 16);
    const Vec3 d = difference(rdram, a, b);
    if (heading_out != 0) {
        write_f32(rdram, heading_out, heading(rdram, ctx, d[1], d[0]));
    }
    if (horizontal_out != 0) {
        write_f32(rdram, horizontal_out, horizontal_length(d));
    }
    if (height_out != 0) {
        write_f32(rdram, height_out, d[2]);
    }
}

// Heading, pitch and distance from the second point to the first; each output only when its
// pointer is not 0.
GAME_FUNCTION(0x8003C9A4, func_8003C9A4) {
    const uint32_t a = a0(ctx);
    const uint32_t b = a1(ctx);
    const uint32_t heading_out = a2(ctx);
    const uint32_t pitch_out = a3(ctx);
    const uint32_t distance_out = stack_arg(rdram, ctx, 16);
    const Vec3 d = difference(rdram, a, b);
    if (heading_out != 0) {
        write_f32(rdram, heading_out, heading(rdram, ctx, d[1], d[0]));
    }
    if (pitch_out != 0) {
        write_f32(rdram, pitch_out, heading(rdram, ctx, d[2], horizontal_length(d)));
    }
    if (distance_out != 0) {
        write_f32(rdram, distance_out, distance(rdram, ctx, a, b));
    }
}

// Segment clearance: the smallest segment parameter at which the segment hits the collision
// geometry of any listed object (a very short first hit of kind 0 is skipped for the second).
GAME_FUNCTION(0x8003CAAC, func_8003CAAC) {
    const uint32_t start = a0(ctx);
    const uint32_t end = a1(ctx);
    const int32_t count = static_cast<int32_t>(a2(ctx));
    const uint32_t objects = a3(ctx);
    constexpr uint32_t kCursorOffset = 0x18, kHitsOffset = 0x20;
    StackFrame frame(rdram, ctx, kHitsOffset + kScratchHits * SegmentHit::kSize);
    const uint32_t cursor = frame.at(kCursorOffset);
    const uint32_t hits = frame.at(kHitsOffset);

    float best = nothing_hit(rdram);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t object = read_u32(rdram, objects + 4 * static_cast<uint32_t>(i));
        write_u32(rdram, cursor, hits);
        // The scratch holds 64 hits; the query drops any beyond them instead of running on up
        // the caller's stack.
        call_with_stack(rdram, ctx, segment_query_bounded,
                        {read_u32(rdram, object + kObjectGeometry), start, end, 0, cursor, hits + kScratchHits * SegmentHit::kSize});
        const uint32_t found = (read_u32(rdram, cursor) - hits) / SegmentHit::kSize;
        if (found == 0) {
            continue;
        }
        uint32_t taken = hits;
        if (read_u32(rdram, hits + SegmentHit::kEntryPlane) == 0 &&
            distance(rdram, ctx, hits + SegmentHit::kEntryPoint, hits + SegmentHit::kExitPoint) < minimum_first_hit_length(rdram)) {
            if (found < 2) {
                continue;
            }
            taken = hits + SegmentHit::kSize;
        }
        const float parameter = read_f32(rdram, taken + SegmentHit::kEntryParameter);
        if (parameter < best) {
            best = parameter;
        }
    }
    set_f0(ctx, best);
}

// Builds a static body and gives it the game's push strength.
GAME_FUNCTION(0x8003CBD0, func_8003CBD0) {
    const uint32_t object = a0(ctx);
    func_800263B4(rdram, ctx);
    write_f32(rdram, object + kObjectPushStrength, pusher_strength(rdram));
}

// Pushes one side (0 or 1) of a record sideways: along the cross product of the object's
// direction and the record's axis, scaled to the object's push strength.
GAME_FUNCTION(0x8003CC04, func_8003CC04) {
    const uint32_t object = a0(ctx);
    const uint32_t record = a1(ctx);
    const uint32_t side = a2(ctx);
    constexpr uint32_t kCrossOffset = 0x18;
    StackFrame frame(rdram, ctx, kCrossOffset + 12);
    const uint32_t c = frame.at(kCrossOffset);
    call(rdram, ctx, vec3f_cross_product, {object + kObjectNormal, record + kRecordAxis, c});
    const float cx = read_f32(rdram, c), cy = read_f32(rdram, c + 4), cz = read_f32(rdram, c + 8);
    float m = std::sqrt(cx * cx + cy * cy + cz * cz);
    if (m < minimum_push(rdram)) {
        return;
    }
    if (side == 1) {
        m = -m;
    }
    const float scale = read_f32(rdram, object + kObjectPushStrength) / m;
    const uint32_t push = record + kRecordSideStride * side + kRecordPush;
    write_f32(rdram, push, read_f32(rdram, push) - cx * scale);
    write_f32(rdram, push + 4, read_f32(rdram, push + 4) - cy * scale);
    write_f32(rdram, push + 8, read_f32(rdram, push + 8) - cz * scale);
}
