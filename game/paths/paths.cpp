// Paths: the segment-length table, conversions between a distance along a path and a cursor,
// advancing a cursor, evaluating it, the closest point to a query (over all segments or by
// walking from a known segment), a segment's orientation frame and the bounding sphere. Each
// operation on a path record passes the record's fields to the same code as the bare-array form;
// only the constants differ, each function reading its own.
#include <cmath>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/functions.h"
#include "quorix_game/memory.h"
#include "quorix_game/path.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using kit::add, kit::dot, kit::load_vec3, kit::scale, kit::store_vec3, kit::sub, kit::Vec3;

// The arrays a path operation works on.
struct Arrays {
    int32_t count;
    uint32_t points, lengths;
    Vec3 point(const uint8_t* rdram, int32_t i) const { return load_vec3(rdram, points + 12u * static_cast<uint32_t>(i)); }
    float length(const uint8_t* rdram, int32_t i) const { return read_f32(rdram, lengths + 4u * static_cast<uint32_t>(i)); }
};
Arrays arrays_of(const uint8_t* rdram, uint32_t path) {
    return {read_s32(rdram, path + PathRecord::kCount), read_u32(rdram, path + PathRecord::kPoints),
            read_u32(rdram, path + PathRecord::kLengths)};
}

void put_vec(uint8_t* rdram, uint32_t out, Vec3 v) {
    if (out != 0) {
        store_vec3(rdram, out, v);
    }
}
void put_f32(uint8_t* rdram, uint32_t out, float v) {
    if (out != 0) {
        write_f32(rdram, out, v);
    }
}
void put_s32(uint8_t* rdram, uint32_t out, int32_t v) {
    if (out != 0) {
        write_s32(rdram, out, v);
    }
}

// Builds the table once; the points are never looked at again, so later edits to them do not
// change the lengths.
void build_lengths(uint8_t* rdram, mivora_context* ctx, int32_t count, uint32_t points, uint32_t lengths_out,
                   uint32_t total_out) {
    if (count < 2 || read_u32(rdram, lengths_out) != 0) {
        return;
    }
    const uint32_t table = call(rdram, ctx, main_alloc_nozero, {static_cast<uint32_t>(count) * 4u});
    StackFrame frame(rdram, ctx, 16 + 12);
    const uint32_t step = frame.at(16);
    float total = 0.0f;
    for (int32_t i = 0; i + 1 < count; i++) {
        store_vec3(rdram, step, sub(load_vec3(rdram, points + 12u * static_cast<uint32_t>(i + 1)),
                                    load_vec3(rdram, points + 12u * static_cast<uint32_t>(i))));
        call(rdram, ctx, vec3f_magnitude, {step});
        const float length = f0(ctx);
        write_f32(rdram, table + 4u * static_cast<uint32_t>(i), length);
        total += length;
    }
    write_f32(rdram, table + 4u * static_cast<uint32_t>(count - 1), 0.0f);
    write_u32(rdram, lengths_out, table);
    write_f32(rdram, total_out, total);
}

struct Cursor {
    int32_t segment;
    float remainder;
};

Cursor cursor_of(const uint8_t* rdram, const Arrays& a, float distance) {
    if (a.count < 3) {
        return {0, distance};
    }
    int32_t s = 0;
    while (s < a.count - 2 && !(distance < a.length(rdram, s))) {
        distance -= a.length(rdram, s);
        s++;
    }
    return {s, distance};
}

float distance_of(const uint8_t* rdram, const Arrays& a, int32_t segment, float remainder) {
    if (a.count < 3) {
        return remainder;
    }
    float sum = 0.0f;
    for (int32_t i = 0; i < segment; i++) {
        sum += a.length(rdram, i);
    }
    return sum + remainder;
}

// Moving a cursor by a signed distance. An open path keeps the excess at its ends (no clamp),
// so followers extrapolate beyond the last point; a closed path wraps as often as needed.
Cursor advance(const uint8_t* rdram, const Arrays& a, bool loop, int32_t s, float r, float delta) {
    if (a.count < 2) {
        return {s, 0.0f};
    }
    const int32_t last = a.count - 2;
    const float x = r + delta;
    if (x >= 0.0f && x < a.length(rdram, s)) {
        return {s, x};
    }
    auto forward = [&]() -> Cursor {
        float b = x - a.length(rdram, s);
        int32_t k = s + 1;
        if (loop) {
            if (k > last) {
                k = 0;
            }
            while (!(b < a.length(rdram, k))) {
                b -= a.length(rdram, k);
                k = k + 1 > last ? 0 : k + 1;
            }
            return {k, b};
        }
        while (k < last && !(b < a.length(rdram, k))) {
            b -= a.length(rdram, k);
            k++;
        }
        return {k, b};
    };
    float back = x;
    if (loop) {
        if (delta > 0.0f) {
            return forward();
        }
        int32_t k = s - 1 < 0 ? last : s - 1;
        while (!(-back < a.length(rdram, k))) {
            back += a.length(rdram, k);
            k = k - 1 < 0 ? last : k - 1;
        }
        return {k, back + a.length(rdram, k)};
    }
    if ((s == 0 && delta <= 0.0f) || (s == last && delta >= 0.0f)) {
        return {s, x};
    }
    if (delta > 0.0f) {
        return forward();
    }
    int32_t k = s - 1;
    while (k > 0 && !(-back < a.length(rdram, k))) {
        back += a.length(rdram, k);
        k--;
    }
    return {k, back + a.length(rdram, k)};
}

void evaluate(uint8_t* rdram, const Arrays& a, const uint32_t (&constants)[3], int32_t s, float r, uint32_t position_out,
              uint32_t direction_out) {
    const float c1 = read_f32(rdram, constants[0]), c2 = read_f32(rdram, constants[1]), c3 = read_f32(rdram, constants[2]);
    if (a.count == 1) {
        const Vec3 direction = load_vec3(rdram, path_data::kSinglePointDirection);
        put_vec(rdram, position_out, add(scale(a.point(rdram, 0), c1), scale(direction, r)));
        put_vec(rdram, direction_out, direction);
        return;
    }
    const Vec3 p0 = a.point(rdram, s), p1 = a.point(rdram, s + 1);
    const float length = a.length(rdram, s);
    const float t = r / length;
    put_vec(rdram, position_out, add(scale(p0, c2 - t), scale(p1, t)));
    put_vec(rdram, direction_out, scale(sub(p1, p0), c3 / length));
}

struct ClosestOut {
    uint32_t point, segment, remainder, direction;
};

void closest_all(uint8_t* rdram, const Arrays& a, uint32_t query, const ClosestOut& out) {
    const Vec3 q = load_vec3(rdram, query);
    if (a.count == 1) {
        put_vec(rdram, out.point, a.point(rdram, 0));
        put_s32(rdram, out.segment, 0);
        put_f32(rdram, out.remainder, 0.0f);
        put_vec(rdram, out.direction, load_vec3(rdram, path_data::kSinglePointDirection));
        return;
    }
    const float query_scale = read_f32(rdram, path_data::kClosestQueryScale);
    float best = read_f32(rdram, path_data::kClosestBound);
    int32_t best_segment = -1;
    float best_t = 0.0f;
    Vec3 best_e{};
    for (int32_t i = 0; i + 1 < a.count; i++) {
        const Vec3 p = a.point(rdram, i);
        const Vec3 d = sub(q, p), e = sub(a.point(rdram, i + 1), p);
        const float length = a.length(rdram, i);
        float t = dot(d, e) / length;
        if (t < 0.0f) {
            t = 0.0f;
        } else if (t > length) {
            t = length;
        }
        const Vec3 offset = sub(scale(d, query_scale), scale(e, t / length));
        const float squared = dot(offset, offset);
        if (squared < best) {
            best = squared;
            best_segment = i;
            best_t = t;
            best_e = e;
        }
    }
    put_s32(rdram, out.segment, best_segment);
    if (best_segment < 0) {
        return;
    }
    const float length = a.length(rdram, best_segment);
    put_vec(rdram, out.point, add(scale(a.point(rdram, best_segment), read_f32(rdram, path_data::kClosestPointWeight)),
                                  scale(best_e, best_t / length)));
    put_f32(rdram, out.remainder, best_t);
    put_vec(rdram, out.direction, scale(best_e, read_f32(rdram, path_data::kClosestDirectionScale) / length));
}

// Walks from a known segment towards the query: a cheap search for something that moves a
// little each frame. It stops at a corner rather than turning back the way it came.
void closest_tracking(uint8_t* rdram, const Arrays& a, bool loop, uint32_t query, int32_t start, const ClosestOut& out) {
    if (a.count < 2) {
        closest_all(rdram, a, query, out);
        return;
    }
    const Vec3 q = load_vec3(rdram, query);
    const int32_t last = a.count - 2;
    int32_t seg = start, left = start;
    bool moved_forward = false, moved_back = false;
    float t = 0.0f;
    for (;;) {
        const Vec3 p = a.point(rdram, seg);
        const Vec3 e = sub(a.point(rdram, seg + 1), p);
        const float length = a.length(rdram, seg);
        t = dot(sub(q, p), e) / length;
        if (t < 0.0f) {
            if (moved_forward) {
                t = 0.0f;
                break;
            }
            if (seg > 0) {
                left = seg;
                seg--;
            } else if (loop) {
                left = seg;
                seg = last;
            } else {
                break;
            }
            moved_back = true;
        } else if (t > length) {
            if (moved_back) {
                seg = left;
                t = 0.0f;
                break;
            }
            if (seg < last) {
                left = seg;
                seg++;
            } else if (loop) {
                left = seg;
                seg = 0;
            } else {
                break;
            }
            moved_forward = true;
        } else {
            break;
        }
    }
    const Vec3 p = a.point(rdram, seg);
    const Vec3 e = sub(a.point(rdram, seg + 1), p);
    const float length = a.length(rdram, seg);
    put_vec(rdram, out.point, add(scale(p, read_f32(rdram, path_data::kTrackPointWeight)), scale(e, t / length)));
    put_s32(rdram, out.segment, seg);
    put_f32(rdram, out.remainder, t);
    put_vec(rdram, out.direction, scale(e, read_f32(rdram, path_data::kTrackDirectionScale) / length));
}

// Rows: forward along the segment, left (up x forward, normalised), up (forward x left).
void segment_frame(uint8_t* rdram, mivora_context* ctx, const Arrays& a, uint32_t scale_at, int32_t s, uint32_t out) {
    if (a.count == 1) {
        call(rdram, ctx, func_80056BD0, {out});
        return;
    }
    const Vec3 p = a.point(rdram, s);
    store_vec3(rdram, out, scale(sub(a.point(rdram, s + 1), p), read_f32(rdram, scale_at) / a.length(rdram, s)));
    call(rdram, ctx, vec3f_cross_product, {path_data::kWorldUp, out, out + 12});
    call(rdram, ctx, vec3f_safe_normalize, {out + 12, path_data::kFrameFallback});
    call(rdram, ctx, vec3f_cross_product, {out, out + 12, out + 24});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Builds the segment-length table and total of bare arrays (a0 count, a1 points, a2 table
// pointer, a3 total).
GAME_FUNCTION(0x8007CA50, func_8007CA50) {
    const int32_t count = static_cast<int32_t>(a0(ctx));
    const uint32_t points = a1(ctx), lengths_out = a2(ctx), total_out = a3(ctx);
    build_lengths(rdram, ctx, count, points, lengths_out, total_out);
}

// Builds a path's segment-length table and total length.
GAME_FUNCTION(0x8007CB60, func_8007CB60) {
    const uint32_t path = a0(ctx);
    build_lengths(rdram, ctx, read_s32(rdram, path + PathRecord::kCount), read_u32(rdram, path + PathRecord::kPoints),
                  path + PathRecord::kLengths, path + PathRecord::kTotal);
}

// Segment of a distance on bare arrays; the distance left in that segment goes to the fifth
// argument.
GAME_FUNCTION(0x8007CC78, func_8007CC78) {
    const Arrays a{static_cast<int32_t>(a0(ctx)), 0, a2(ctx)};
    const float distance = bits_f32(a3(ctx));
    const uint32_t remainder_out = stack_arg(rdram, ctx, 16);
    const Cursor c = cursor_of(rdram, a, distance);
    write_f32(rdram, remainder_out, c.remainder);
    set_v0(ctx, static_cast<uint32_t>(c.segment));
}

// Segment of a distance on a path. A closed path first brings the distance into [0, total];
// the total itself stays, so it names the end of the last segment rather than the start.
GAME_FUNCTION(0x8007CCD8, func_8007CCD8) {
    const uint32_t path = a0(ctx);
    float distance = bits_f32(a1(ctx));
    const uint32_t remainder_out = a2(ctx);
    if (read_s32(rdram, path + PathRecord::kLoop) != 0) {
        const float total = read_f32(rdram, path + PathRecord::kTotal);
        while (distance < 0.0f) {
            distance += total;
        }
        while (distance > total) {
            distance -= total;
        }
    }
    const Cursor c = cursor_of(rdram, arrays_of(rdram, path), distance);
    write_f32(rdram, remainder_out, c.remainder);
    set_v0(ctx, static_cast<uint32_t>(c.segment));
}

// Distance along bare arrays of a cursor (a3 segment, fifth argument remainder).
GAME_FUNCTION(0x8007CDA0, func_8007CDA0) {
    const Arrays a{static_cast<int32_t>(a0(ctx)), 0, a2(ctx)};
    const int32_t segment = static_cast<int32_t>(a3(ctx));
    const float remainder = bits_f32(stack_arg(rdram, ctx, 16));
    set_f0(ctx, distance_of(rdram, a, segment, remainder));
}

// Distance along a path of a cursor.
GAME_FUNCTION(0x8007CDE0, func_8007CDE0) {
    const uint32_t path = a0(ctx);
    const int32_t segment = static_cast<int32_t>(a1(ctx));
    const float remainder = bits_f32(a2(ctx));
    set_f0(ctx, distance_of(rdram, arrays_of(rdram, path), segment, remainder));
}

// Advances a cursor on bare arrays: a0 count, a1 lengths, a2 loop flag, a3 segment, then on the
// stack the remainder, the signed distance and the two outputs.
GAME_FUNCTION(0x8007CE28, func_8007CE28) {
    const Arrays a{static_cast<int32_t>(a0(ctx)), 0, a1(ctx)};
    const bool loop = a2(ctx) != 0;
    const int32_t segment = static_cast<int32_t>(a3(ctx));
    const float remainder = bits_f32(stack_arg(rdram, ctx, 16));
    const float delta = bits_f32(stack_arg(rdram, ctx, 20));
    const uint32_t segment_out = stack_arg(rdram, ctx, 24), remainder_out = stack_arg(rdram, ctx, 28);
    const Cursor c = advance(rdram, a, loop, segment, remainder, delta);
    write_s32(rdram, segment_out, c.segment);
    write_f32(rdram, remainder_out, c.remainder);
}

// Advances a cursor on a path by a signed distance.
GAME_FUNCTION(0x8007CFB8, func_8007CFB8) {
    const uint32_t path = a0(ctx);
    const int32_t segment = static_cast<int32_t>(a1(ctx));
    const float remainder = bits_f32(a2(ctx)), delta = bits_f32(a3(ctx));
    const uint32_t segment_out = stack_arg(rdram, ctx, 16), remainder_out = stack_arg(rdram, ctx, 20);
    const Cursor c = advance(rdram, arrays_of(rdram, path), read_s32(rdram, path + PathRecord::kLoop) != 0, segment,
                             remainder, delta);
    write_s32(rdram, segment_out, c.segment);
    write_f32(rdram, remainder_out, c.remainder);
}

// Position and direction of a cursor on bare arrays (either output may be 0).
GAME_FUNCTION(0x8007D154, func_8007D154) {
    const Arrays a{static_cast<int32_t>(a0(ctx)), a1(ctx), a2(ctx)};
    const int32_t segment = static_cast<int32_t>(a3(ctx));
    const float remainder = bits_f32(stack_arg(rdram, ctx, 16));
    const uint32_t position_out = stack_arg(rdram, ctx, 20), direction_out = stack_arg(rdram, ctx, 24);
    evaluate(rdram, a, path_data::kArrayEvaluate, segment, remainder, position_out, direction_out);
}

// Position and direction of a cursor on a path (either output may be 0).
GAME_FUNCTION(0x8007D280, func_8007D280) {
    const uint32_t path = a0(ctx);
    const int32_t segment = static_cast<int32_t>(a1(ctx));
    const float remainder = bits_f32(a2(ctx));
    const uint32_t position_out = a3(ctx), direction_out = stack_arg(rdram, ctx, 16);
    evaluate(rdram, arrays_of(rdram, path), path_data::kRecordEvaluate, segment, remainder, position_out, direction_out);
}

// Closest point of bare arrays to a query over every segment; the segment output is -1 when no
// segment comes within the starting bound (the other outputs are then left alone).
GAME_FUNCTION(0x8007D3B0, func_8007D3B0) {
    const Arrays a{static_cast<int32_t>(a0(ctx)), a1(ctx), a2(ctx)};
    const uint32_t query = a3(ctx);
    const ClosestOut out{stack_arg(rdram, ctx, 16), stack_arg(rdram, ctx, 20), stack_arg(rdram, ctx, 24),
                         stack_arg(rdram, ctx, 28)};
    closest_all(rdram, a, query, out);
}

// Closest point of a path to a query over every segment.
GAME_FUNCTION(0x8007D69C, func_8007D69C) {
    const uint32_t path = a0(ctx), query = a1(ctx);
    const ClosestOut out{a2(ctx), a3(ctx), stack_arg(rdram, ctx, 16), stack_arg(rdram, ctx, 20)};
    closest_all(rdram, arrays_of(rdram, path), query, out);
}

// Closest point of bare arrays found by walking from a start segment.
GAME_FUNCTION(0x8007D6E8, func_8007D6E8) {
    const Arrays a{static_cast<int32_t>(a0(ctx)), a1(ctx), a2(ctx)};
    const bool loop = a3(ctx) != 0;
    const uint32_t query = stack_arg(rdram, ctx, 16);
    const int32_t start = static_cast<int32_t>(stack_arg(rdram, ctx, 20));
    const ClosestOut out{stack_arg(rdram, ctx, 24), stack_arg(rdram, ctx, 28), stack_arg(rdram, ctx, 32),
                         stack_arg(rdram, ctx, 36)};
    closest_tracking(rdram, a, loop, query, start, out);
}

// Closest point of a path found by walking from a start segment.
GAME_FUNCTION(0x8007D984, func_8007D984) {
    const uint32_t path = a0(ctx), query = a1(ctx);
    const int32_t start = static_cast<int32_t>(a2(ctx));
    const ClosestOut out{a3(ctx), stack_arg(rdram, ctx, 16), stack_arg(rdram, ctx, 20), stack_arg(rdram, ctx, 24)};
    closest_tracking(rdram, arrays_of(rdram, path), read_s32(rdram, path + PathRecord::kLoop) != 0, query, start, out);
}

// Bounding sphere of a path's points: the box's centre and the farthest point's distance.
GAME_FUNCTION(0x8007DD98, func_8007DD98) {
    const uint32_t path = a0(ctx), centre_out = a1(ctx), radius_out = a2(ctx);
    const Arrays a = arrays_of(rdram, path);
    const float min_start = read_f32(rdram, path_data::kSphereMinStart), max_start = read_f32(rdram, path_data::kSphereMaxStart);
    Vec3 lo{min_start, min_start, min_start}, hi{max_start, max_start, max_start};
    for (int32_t i = 0; i < a.count; i++) {
        const Vec3 p = a.point(rdram, i);
        lo = {p[0] < lo[0] ? p[0] : lo[0], p[1] < lo[1] ? p[1] : lo[1], p[2] < lo[2] ? p[2] : lo[2]};
        hi = {p[0] > hi[0] ? p[0] : hi[0], p[1] > hi[1] ? p[1] : hi[1], p[2] > hi[2] ? p[2] : hi[2]};
    }
    const float half = read_f32(rdram, path_data::kSphereHalf);
    const Vec3 centre = add(scale(lo, half), scale(hi, half));
    float largest = 0.0f;
    for (int32_t i = 0; i < a.count; i++) {
        const Vec3 d = sub(a.point(rdram, i), centre);
        const float squared = dot(d, d);
        if (squared > largest) {
            largest = squared;
        }
    }
    store_vec3(rdram, centre_out, centre);
    write_f32(rdram, radius_out, std::sqrt(largest));
}

// Orientation frame of a segment of bare arrays (fifth argument: the 3 x 3 output).
GAME_FUNCTION(0x8007DEF8, func_8007DEF8) {
    const Arrays a{static_cast<int32_t>(a0(ctx)), a1(ctx), a2(ctx)};
    const int32_t segment = static_cast<int32_t>(a3(ctx));
    const uint32_t out = stack_arg(rdram, ctx, 16);
    segment_frame(rdram, ctx, a, path_data::kArrayFrameScale, segment, out);
}

// Orientation frame of a path segment.
GAME_FUNCTION(0x8007DFDC, func_8007DFDC) {
    const uint32_t path = a0(ctx);
    const int32_t segment = static_cast<int32_t>(a1(ctx));
    const uint32_t out = a2(ctx);
    segment_frame(rdram, ctx, arrays_of(rdram, path), path_data::kRecordFrameScale, segment, out);
}
