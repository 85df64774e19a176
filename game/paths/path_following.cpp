// Track paths: polylines with a distance parameter and an orientation at every vertex, built
// from level points and key orientations, evaluated by distance and projected onto; and the
// followers that hold a physics body to a track path, push it along at a speed and let it go at
// the end of an open path.
#include <cstdio>

#include "quorix_game/class_slots.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/functions.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/path.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using kit::add, kit::dot, kit::load_vec3, kit::scale, kit::store_vec3, kit::sub, kit::Vec3;

int32_t count_of(const uint8_t* rdram, uint32_t path) { return read_s32(rdram, path + TrackPath::kCount); }
uint32_t element(const uint8_t* rdram, uint32_t path, int32_t i) {
    return read_u32(rdram, path + TrackPath::kElements) + TrackElement::kSize * static_cast<uint32_t>(i);
}
float distance_of(const uint8_t* rdram, uint32_t e) { return read_f32(rdram, e + TrackElement::kDistance); }

// A looped path takes one total length off the front of a negative distance.
float wrap(const uint8_t* rdram, uint32_t path, float d) {
    if (read_s32(rdram, path + TrackPath::kLooped) != 0 && d < 0.0f) {
        return d + read_f32(rdram, path + TrackPath::kTotal);
    }
    return d;
}

// The last element whose distance is strictly below d (element 0 when none is); a tie picks the
// element before.
int32_t bisect(const uint8_t* rdram, uint32_t path, float d) {
    const int32_t count = count_of(rdram, path);
    if (count < 2) {
        return 0;
    }
    int32_t lo = 0, hi = count;
    for (;;) {
        const int32_t mid = (lo + hi) / 2;
        if (d > distance_of(rdram, element(rdram, path, mid))) {
            lo = mid;
            if (mid >= hi - 1) {
                return mid;
            }
        } else {
            hi = mid;
            if (lo >= mid - 1) {
                return lo;
            }
        }
    }
}

// Position and direction at a distance, as the evaluator does it: the distance is wrapped, and
// the lookup wraps what it is given once more.
struct Evaluated {
    Vec3 position, direction;
};
Evaluated evaluate(const uint8_t* rdram, uint32_t path, float d, uint32_t scale_at) {
    const float searched = wrap(rdram, path, wrap(rdram, path, d));
    const uint32_t e = element(rdram, path, bisect(rdram, path, searched));
    const Vec3 direction = load_vec3(rdram, e + TrackElement::kDirection);
    const Vec3 position = add(scale(load_vec3(rdram, e + TrackElement::kVertex), read_f32(rdram, scale_at)),
                              scale(direction, searched - distance_of(rdram, e)));
    return {position, direction};
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Makes room for a0 path's a1 elements: a smaller array is abandoned (nothing is copied) for a
// new one from the main pool.
GAME_FUNCTION(0x800512BC, func_800512BC) {
    const uint32_t path = a0(ctx);
    const int32_t count = static_cast<int32_t>(a1(ctx));
    if (read_s32(rdram, path + TrackPath::kCapacity) < count) {
        const uint32_t array = call(rdram, ctx, main_alloc_nozero, {static_cast<uint32_t>(count) * TrackElement::kSize});
        write_u32(rdram, path + TrackPath::kElements, array);
        write_s32(rdram, path + TrackPath::kCapacity, count);
    }
}

// Gives every interpolated element the orientation between its two keys, turning about the
// keys' relative axis in proportion to distance.
GAME_FUNCTION(0x80051150, func_80051150) {
    const uint32_t path = a0(ctx);
    const int32_t count = count_of(rdram, path);
    if (count < 2) {
        return;
    }
    StackFrame frame(rdram, ctx, 16 + 36 * 4 + 16);
    const uint32_t r0 = frame.at(16), r1 = frame.at(16 + 36), rel = frame.at(16 + 72), rh = frame.at(16 + 108);
    const uint32_t axis = frame.at(16 + 144), angle_at = frame.at(16 + 156);
    int32_t key = 0;
    while (key < count - 1) {
        int32_t next = key + 1;
        while (next < count - 1 && read_s32(rdram, element(rdram, path, next) + TrackElement::kInterpolated) != 0) {
            next++;
        }
        const uint32_t first = element(rdram, path, key), second = element(rdram, path, next);
        call(rdram, ctx, mtx3f_axis_angle, {first + TrackElement::kRotation, r0});
        call(rdram, ctx, mtx3f_axis_angle, {second + TrackElement::kRotation, r1});
        call(rdram, ctx, func_800576E0, {r0, r1, rel});
        call(rdram, ctx, func_800572D8, {rel, angle_at, axis});
        const float angle = read_f32(rdram, angle_at);
        const float span = distance_of(rdram, second) - distance_of(rdram, first);
        for (int32_t h = key + 1; h < next; h++) {
            const uint32_t e = element(rdram, path, h);
            ctx->f12.fl = angle * (distance_of(rdram, e) - distance_of(rdram, first)) / span;
            load_word_args<5>(ctx, {axis, rh});
            mtx3f_rotate_axis(rdram, ctx);
            call(rdram, ctx, mtx3f_concat, {rh, r0, rel});
            call(rdram, ctx, func_8005759C, {rel, e + TrackElement::kRotation});
        }
        key = next;
    }
}

// Builds a0 path from a1 points at a2: points closer than the minimum spacing to the last kept
// vertex are dropped; keys (fifth argument: rotation vectors, sixth: ascending point indices) go
// to the kept vertices they name, or to the next kept one when theirs was dropped; the elements
// between keys are then interpolated. The array must be grown first.
GAME_FUNCTION(0x80051310, func_80051310) {
    const uint32_t path = a0(ctx);
    const int32_t count = static_cast<int32_t>(a1(ctx));
    const uint32_t points = a2(ctx);
    const uint32_t key_rotations = stack_arg(rdram, ctx, 16), key_indices = stack_arg(rdram, ctx, 20);
    // Mended: the game wrote past an array too small for the points; refuse instead.
    if (count > read_s32(rdram, path + TrackPath::kCapacity)) {
        std::fprintf(stderr, "A track path of %d points does not fit its array of %d elements; it is not built\n", count,
                     read_s32(rdram, path + TrackPath::kCapacity));
        return;
    }
    auto point = [&](int32_t i) { return points + 12u * static_cast<uint32_t>(i); };
    const double spacing = mivora::read_f64(rdram, track_data::kMinimumSpacing);
    const float direction_scale = read_f32(rdram, track_data::kDirectionScale);
    int32_t kept = 0, written = 0;
    uint32_t key = 0;
    float total = 0.0f;
    for (int32_t i = 1; i < count; i++) {
        call(rdram, ctx, vec3f_dist, {point(kept), point(i)});
        const float l = f0(ctx);
        if (static_cast<double>(l) < spacing) {
            continue;
        }
        const uint32_t e = element(rdram, path, written);
        const Vec3 vertex = load_vec3(rdram, point(kept));
        write_f32(rdram, e + TrackElement::kDistance, total);
        write_f32(rdram, e + TrackElement::kLength, l);
        store_vec3(rdram, e + TrackElement::kVertex, vertex);
        store_vec3(rdram, e + TrackElement::kDirection, scale(sub(load_vec3(rdram, point(i)), vertex), direction_scale / l));
        total += l;
        if (kept < read_s32(rdram, key_indices + 4u * key)) {
            write_s32(rdram, e + TrackElement::kInterpolated, 1);
        } else {
            store_vec3(rdram, e + TrackElement::kRotation, load_vec3(rdram, key_rotations + 12u * key));
            write_s32(rdram, e + TrackElement::kInterpolated, 0);
            key++;
        }
        written++;
        kept = i;
    }
    const uint32_t last = element(rdram, path, written);
    write_f32(rdram, last + TrackElement::kDistance, total);
    write_f32(rdram, last + TrackElement::kLength, 0.0f);
    store_vec3(rdram, last + TrackElement::kVertex, load_vec3(rdram, point(kept)));
    // Mended: a single element has no element before it to take a direction from (the game read
    // the words in front of the array); it gets the zero vector.
    store_vec3(rdram, last + TrackElement::kDirection,
               written > 0 ? load_vec3(rdram, element(rdram, path, written - 1) + TrackElement::kDirection) : Vec3{0, 0, 0});
    store_vec3(rdram, last + TrackElement::kRotation, load_vec3(rdram, key_rotations + 12u * key));
    write_s32(rdram, last + TrackElement::kInterpolated, 0);
    write_s32(rdram, path + TrackPath::kCount, written + 1);
    write_f32(rdram, path + TrackPath::kTotal, total);
    call(rdram, ctx, func_80051150, {path});
}

// The element of a0 path that holds the distance in a1.
GAME_FUNCTION(0x8005159C, func_8005159C) {
    const uint32_t path = a0(ctx);
    const float d = bits_f32(a1(ctx));
    set_v0(ctx, element(rdram, path, bisect(rdram, path, wrap(rdram, path, d))));
}

// Position (a2) and direction (a3) of a0 path at the distance in a1; either output may be 0.
// Beyond the last vertex the position goes on along the last direction.
GAME_FUNCTION(0x8005163C, func_8005163C) {
    const uint32_t path = a0(ctx);
    const float d = bits_f32(a1(ctx));
    const uint32_t position_out = a2(ctx), direction_out = a3(ctx);
    const Evaluated at = evaluate(rdram, path, d, track_data::kPositionScale);
    if (position_out != 0) {
        store_vec3(rdram, position_out, at.position);
    }
    if (direction_out != 0) {
        store_vec3(rdram, direction_out, at.direction);
    }
}

// Orientation (rotation vector, a2) of a0 path at the distance in a1: the element's key turned
// towards the next element's by the fraction of the segment covered.
GAME_FUNCTION(0x80051770, func_80051770) {
    const uint32_t path = a0(ctx);
    const float d = bits_f32(a1(ctx));
    const uint32_t out = a2(ctx);
    const float dw = wrap(rdram, path, d);
    const int32_t count = count_of(rdram, path);
    const int32_t index = bisect(rdram, path, dw);
    const uint32_t e = element(rdram, path, index);
    if (count < 2 || index == count - 1) {
        store_vec3(rdram, out, load_vec3(rdram, e + TrackElement::kRotation));
        return;
    }
    StackFrame frame(rdram, ctx, 16 + 36 * 4 + 12);
    const uint32_t r0 = frame.at(16), r1 = frame.at(16 + 36), rel = frame.at(16 + 72), rv = frame.at(16 + 108);
    const uint32_t v = frame.at(16 + 144);
    call(rdram, ctx, mtx3f_axis_angle, {e + TrackElement::kRotation, r0});
    call(rdram, ctx, mtx3f_axis_angle, {element(rdram, path, index + 1) + TrackElement::kRotation, r1});
    call(rdram, ctx, func_800576E0, {r0, r1, rel});
    call(rdram, ctx, func_8005759C, {rel, v});
    ctx->f12.fl = (dw - distance_of(rdram, e)) / read_f32(rdram, e + TrackElement::kLength);
    load_word_args<5>(ctx, {v, v});
    vec3f_scale(rdram, ctx);
    call(rdram, ctx, mtx3f_axis_angle, {v, rv});
    call(rdram, ctx, mtx3f_concat, {rv, r0, rel});
    call(rdram, ctx, func_8005759C, {rel, out});
}

// Projects the point at a1 onto a0 path, walking from the element of the distance hint (a2):
// it stops at a corner rather than turning back. Distance out (a3) and position out (fifth)
// may be 0; the distance is not wrapped and may lie before 0 or beyond the total on an open path.
// The game has this walk twice, here over track elements and in closest_tracking (paths.cpp): keep both.
GAME_FUNCTION(0x80051938, func_80051938) {
    const uint32_t path = a0(ctx), point_at = a1(ctx);
    const float hint = bits_f32(a2(ctx));
    const uint32_t distance_out = a3(ctx), position_out = stack_arg(rdram, ctx, 16);
    const Vec3 q = load_vec3(rdram, point_at);
    const int32_t count = count_of(rdram, path);
    int32_t index = bisect(rdram, path, wrap(rdram, path, hint));
    bool moved_forward = false, moved_back = false;
    float t = 0.0f;
    for (;;) {
        const uint32_t e = element(rdram, path, index);
        t = dot(sub(q, load_vec3(rdram, e + TrackElement::kVertex)), load_vec3(rdram, e + TrackElement::kDirection));
        if (t < 0.0f) {
            if (moved_forward) {
                t = 0.0f;
                break;
            }
            if (index == 0) {
                break;
            }
            index--;
            moved_back = true;
            continue;
        }
        if (t <= read_f32(rdram, e + TrackElement::kLength)) {
            break;
        }
        if (moved_back) {
            index++;
            t = 0.0f;
            break;
        }
        if (index == count - 1) {
            break;
        }
        index++;
        moved_forward = true;
    }
    const uint32_t e = element(rdram, path, index);
    if (distance_out != 0) {
        write_f32(rdram, distance_out, t + distance_of(rdram, e));
    }
    if (position_out != 0) {
        store_vec3(rdram, position_out,
                   add(scale(load_vec3(rdram, e + TrackElement::kVertex), read_f32(rdram, track_data::kProjectionScale)),
                       scale(load_vec3(rdram, e + TrackElement::kDirection), t)));
    }
}

// Attaches a0 follower's body to a1 path at the distance in a2: the body moves only along the
// path's direction and does not turn, and is placed on the path through its class.
GAME_FUNCTION(0x80051F5C, func_80051F5C) {
    const uint32_t follower = a0(ctx), path = a1(ctx);
    const float d = bits_f32(a2(ctx));
    write_u32(rdram, follower + PathFollower::kPath, path);
    write_f32(rdram, follower + PathFollower::kDistance, d);
    const uint32_t body = read_u32(rdram, follower + PathFollower::kBody);
    call_with_stack(rdram, ctx, func_80081FB8, {body, PhysicsBody::kModeAlong, 0, 3, 0});
    const Evaluated at = evaluate(rdram, path, d, track_data::kAttachScale);
    store_vec3(rdram, body + PhysicsBody::kLinearAxis, at.direction);
    StackFrame frame(rdram, ctx, 16 + 12);
    store_vec3(rdram, frame.at(16), at.position);
    call_class_slot(rdram, ctx, body, ObjectClass::kSetPosition, {frame.at(16)});
}

// Follower update: finds how far along its path the body now is and steers its constraint along
// the path there; at or past the end of an open path the body is let go.
GAME_FUNCTION(0x80051B20, func_80051B20) {
    const uint32_t follower = a0(ctx);
    const uint32_t path = read_u32(rdram, follower + PathFollower::kPath);
    const uint32_t body = read_u32(rdram, follower + PathFollower::kBody);
    const bool looped = read_s32(rdram, path + TrackPath::kLooped) != 0;
    const float total = read_f32(rdram, path + TrackPath::kTotal);
    const float before = read_f32(rdram, follower + PathFollower::kDistance);
    const float hint = looped && total < before ? 0.0f : before;
    call_with_stack(rdram, ctx, func_80051938,
                    {path, body + GameObject::kWorldPosition, f32_bits(hint), follower + PathFollower::kDistance, 0});
    const float d = read_f32(rdram, follower + PathFollower::kDistance);
    if (!looped && !(d < total)) {
        call_with_stack(rdram, ctx, func_80081FB8, {body, 0, 0, 0, 0});
        return;
    }
    store_vec3(rdram, body + PhysicsBody::kLinearAxis, evaluate(rdram, path, d, track_data::kUpdateScale).direction);
}

// Drives a0 follower's body along its path for a step of a1 seconds: towards the path's
// direction a little ahead, at the speed a2 and acceleration a3 (fifth argument non-zero), or at
// a speed that grows with the body's height above the sixth argument (fifth argument 0). Returns
// 0 without acting once past the end of an open path; a looped path starts over.
GAME_FUNCTION(0x80051CF0, func_80051CF0) {
    const uint32_t follower = a0(ctx);
    const float dt = bits_f32(a1(ctx)), speed = bits_f32(a2(ctx)), acceleration = bits_f32(a3(ctx));
    const int32_t mode = static_cast<int32_t>(stack_arg(rdram, ctx, 16));
    const float reference_height = bits_f32(stack_arg(rdram, ctx, 20));
    const uint32_t path = read_u32(rdram, follower + PathFollower::kPath);
    const uint32_t body = read_u32(rdram, follower + PathFollower::kBody);
    if (read_f32(rdram, path + TrackPath::kTotal) < read_f32(rdram, follower + PathFollower::kDistance)) {
        if (read_s32(rdram, path + TrackPath::kLooped) == 0) {
            set_v0(ctx, 0);
            return;
        }
        write_f32(rdram, follower + PathFollower::kDistance, 0.0f);
    }
    float v = speed, a = acceleration;
    if (mode == 0) {
        const float gain = read_f32(rdram, path + TrackPath::kSpeedGain);
        v = (read_f32(rdram, body + GameObject::kWorldPosition + 8) - reference_height) * gain +
            read_f32(rdram, path + TrackPath::kBaseSpeed);
        a = gain * read_f32(rdram, body + PhysicsBody::kLinearAxis + 8) * v;
    }
    const float d = read_f32(rdram, follower + PathFollower::kDistance);
    const float ahead = d + v * dt + read_f32(rdram, track_data::kLookAhead) * dt * (dt * v);
    const Vec3 direction = evaluate(rdram, path, ahead, track_data::kDriveScale).direction;
    const Vec3 target = scale(direction, v + a * dt);
    const Vec3 change = scale(sub(target, load_vec3(rdram, body + GameObject::kVelocity)),
                              read_f32(rdram, track_data::kVelocityCorrection) / dt);
    StackFrame frame(rdram, ctx, 16 + 12);
    store_vec3(rdram, frame.at(16), change);
    call(rdram, ctx, func_80081E54, {body, frame.at(16)});
    set_v0(ctx, 1);
}
