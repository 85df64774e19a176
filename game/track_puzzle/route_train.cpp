// The route through the laid chain and the train that rides it. Every change of the chain rebuilds
// one route of all the pieces' waypoints in world space with orientation keys. The train waits at
// the start until the player mounts it, accelerates, runs at a speed by its height, stops at the
// route's stop point, and runs off the end of an open track as a free body until it is put back;
// it starts the puzzle's stage timelines, restarts the marker run, makes two looping sounds and
// offers a ride camera.
#include <cmath>

#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/path.h"
#include "quorix_game/physics.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/vehicles.h"
#include "track_puzzle/track_puzzle_private.h"

using namespace quorix::game;
using namespace quorix::game::kit;
using namespace quorix::game::puzzle_detail;
namespace P = quorix::game::TrackPuzzle;
namespace Piece = quorix::game::TrackPiece;
namespace T = quorix::game::TrackTrain;
namespace Marker = quorix::game::SequenceMarker;
namespace Mount = quorix::game::neighbour::PlayerModeRecord;

namespace {

uint32_t element(const uint8_t* rdram, uint32_t route, int32_t i) {
    return read_u32(rdram, route + TrackPath::kElements) + TrackElement::kSize * static_cast<uint32_t>(i);
}
uint32_t puzzle_of(const uint8_t* rdram, uint32_t train) { return read_u32(rdram, train + T::kPuzzle); }
uint32_t route_of(const uint8_t* rdram, uint32_t train) { return read_u32(rdram, puzzle_of(rdram, train) + P::kRoute); }
bool rider_on(const uint8_t* rdram, uint32_t train) {
    return read_s32(rdram, train + T::kMount + Mount::kMode) == Mount::kModeSeated;
}
void stop_sounds(uint8_t* rdram, mivora_context* ctx, uint32_t train) {
    call(rdram, ctx, func_800904E4, {train + T::kStartSound});
    call(rdram, ctx, func_800904E4, {train + T::kRunSound});
}

// The running sound for a speed: pitch offset and base volume (the volume curve of the game's
// data, scaled).
void running_sound(uint8_t* rdram, mivora_context* ctx, uint32_t train, float v, uint32_t low, uint32_t span, uint32_t pitch,
                   uint32_t pitch_offset, uint32_t divisor, uint32_t volume_scale) {
    const uint32_t emitter = read_u32(rdram, train + T::kRunSound);
    if (emitter == 0) {
        return;
    }
    const auto offset = static_cast<float>(static_cast<double>((v - read_f32(rdram, low)) / read_f32(rdram, span)) * read_f64(rdram, pitch) -
                                           read_f64(rdram, pitch_offset));
    call(rdram, ctx, func_80091060, {emitter, f32_bits(offset)});
    const float n = v / read_f32(rdram, divisor);
    const float level = clamp(quadratic_at(rdram, train_data::kVolumeCurve, n), read_f32(rdram, train_data::kVolumeLimits),
                              read_f32(rdram, train_data::kVolumeLimits + 4));
    call(rdram, ctx, func_80091068, {emitter, f32_bits(static_cast<float>(static_cast<double>(level) * read_f64(rdram, volume_scale)))});
}
void running_sound_in_motion(uint8_t* rdram, mivora_context* ctx, uint32_t train, float v) {
    running_sound(rdram, ctx, train, v, train_data::kTopSpeed, train_data::kRunPitchSpan, train_data::kRunPitch,
                  train_data::kRunPitchOffset, train_data::kRunVolumeDivisor, train_data::kRunVolumeScale);
}

// The state change of func_8003483C.
void change_state(uint8_t* rdram, mivora_context* ctx, uint32_t train, int32_t s) {
    const auto old = read_s32(rdram, train + T::kState);
    if (s == old) {
        return;
    }
    if (s == T::kStopped || s == T::kOffRoute) {
        stop_sounds(rdram, ctx, train);
    }
    if ((s == T::kOffRoute) != (old == T::kOffRoute)) {
        if (s == T::kOffRoute) {
            call_with_stack(rdram, ctx, func_80081FB8, {train, 0, 0, 0, 0});
        } else {
            call_with_stack(rdram, ctx, func_80081FB8, {train, 3, 0, 3, 0});
        }
    }
    write_s32(rdram, train + T::kState, s);
    write_f32(rdram, train + T::kStateTime, game_time(rdram));
}

// The train's orientation follows the route at its distance, through the angular velocity.
void follow_orientation(uint8_t* rdram, mivora_context* ctx, uint32_t train, float dt) {
    StackFrame frame(rdram, ctx, 0xA0);
    const uint32_t rv = frame.at(0x18), m = frame.at(0x24), rel = frame.at(0x48), axis = frame.at(0x6C), angle = frame.at(0x78),
                   w = frame.at(0x7C);
    call(rdram, ctx, func_80051770, {route_of(rdram, train), read_u32(rdram, train + T::kDistance), rv});
    call(rdram, ctx, mtx3f_axis_angle, {rv, m});
    call(rdram, ctx, func_800576E0, {train + GameObject::kLocalRotation, m, rel});
    call(rdram, ctx, func_800572D8, {rel, angle, axis});
    store_vec3(rdram, w, scale(load_vec3(rdram, axis), read_f32(rdram, angle) / dt));
    call_class_slot(rdram, ctx, train, ObjectClass::kSetAngularVelocity, {w});
}

// Running (state 1), the speed v of this step and the next state: the start ramp with its two
// sounds; then the stop point (the stage timelines started once), the slow zone behind it, the
// end of an open route, or a speed by height braking onto the stop point of a closed route.
int32_t running(uint8_t* rdram, mivora_context* ctx, uint32_t train, uint32_t puzzle, uint32_t route, int32_t stage, float t,
                float dt, float& v) {
    const float top = read_f32(rdram, train_data::kTopSpeed), unit = read_f32(rdram, train_data::kUnit);
    const float stop = read_f32(rdram, train_data::kStopDistance);
    int32_t s = T::kRunning;
    const float since = t - read_f32(rdram, train + T::kStateTime);
    if (since < read_f32(rdram, train_data::kRampTime)) {
        v = 2.0f * top * since;
        if (read_u32(rdram, train + T::kStartSound) == 0) {
            write_u32(rdram, train + T::kStartSound,
                      call_with_stack(rdram, ctx, func_8009067C,
                                      {world_of(rdram, train), static_cast<uint32_t>(T::kStartEffect), 1, train,
                                       read_u32(rdram, train_data::kStartFar), f32_bits(unit), f32_bits(unit)}));
        }
        if (read_u32(rdram, train + T::kRunSound) == 0) {
            write_u32(rdram, train + T::kRunSound,
                      call_with_stack(rdram, ctx, func_8009067C,
                                      {world_of(rdram, train), static_cast<uint32_t>(T::kRunEffect), 1, train,
                                       read_u32(rdram, train_data::kRunFar), f32_bits(unit), f32_bits(0.0f)}));
            running_sound_in_motion(rdram, ctx, train, v);
        }
        return s;
    }
    const float d = read_f32(rdram, train + T::kDistance);
    const float length_of_route = read_f32(rdram, route + TrackPath::kTotal);
    const bool closed = read_s32(rdram, route + TrackPath::kLooped) != 0;
    if (std::fabs(static_cast<double>(d - stop)) < read_f64(rdram, train_data::kStopTolerance)) {
        s = T::kStopped;
        const bool first_stop = stage == 2 && read_s32(rdram, train + T::kStopPending) == 1;
        const bool finish_stop = stage == 4 && read_s32(rdram, train + T::kFinishPending) == 1;
        if (first_stop || finish_stop) {
            const int32_t flag = first_stop ? marker_data::kFlagRoute : marker_data::kFlagFinished;
            if (call(rdram, ctx, func_80042A28, {static_cast<uint32_t>(flag)}) == 0) {
                write_s32(rdram, train + (first_stop ? T::kStopPending : T::kFinishPending), 0);
                const uint32_t host = read_u32(rdram, puzzle + P::kTimelineHosts + (first_stop ? 4u : 8u));
                if (host != 0) call(rdram, ctx, func_800249EC, {host, 0, static_cast<uint32_t>(-1), f32_bits(1.0f)});
            }
        }
    } else if (stop < d && d < read_f32(rdram, puzzle + P::kStationDistance)) {
        v = read_f32(rdram, train_data::kSlowSpeed);
    } else if (d > length_of_route && !closed) {
        s = T::kOffRoute;
    } else {
        call(rdram, ctx, func_80090494, {train + T::kStartSound, static_cast<uint32_t>(T::kFadeSteps)});
        const float h0 = read_f32(rdram, puzzle + P::kStartHeight), h1 = read_f32(rdram, puzzle + P::kStationHeight);
        // Equal heights of point 0 and the station give no height ratio (0/0): q is 0 then.
        float q = h1 == h0 ? 0.0f : (read_f32(rdram, train + GameObject::kWorldPosition + Vec3f::kZ) - h0) / (h1 - h0);
        q = clamp(q, 0.0f, unit);
        const float w = std::sqrt(q);
        v = top * w + (unit - w) * read_f32(rdram, train_data::kLowSpeed);
        if (closed) {
            const float y = stop - d + (d >= stop ? length_of_route : 0.0f);
            const float zone = read_f32(rdram, train_data::kBrakeZone);
            if (y < zone) {
                v = v * (y / zone) + top * (unit - y / zone);
                if (y / dt < v) v = y / dt;
            }
        }
        running_sound_in_motion(rdram, ctx, train, v);
    }
    return s;
}

// Stopped at the stop point (state 2): the wait restarts while a message shows or the player
// does not play; then waiting once the rider is off, or running once he has sat long enough.
int32_t stopped(uint8_t* rdram, uint32_t train, float t, bool on) {
    const bool live = (read_u32(rdram, input::kInputModeWord) & input::kModePlayer) != 0;
    if (read_s32(rdram, hud::kMessageBox + HudElement::kWord48) != 0 || !live) {
        write_f32(rdram, train + T::kStateTime, t);
    }
    if (live && !on) {
        return T::kWaiting;
    }
    if (live && on && t - read_f32(rdram, train + T::kStateTime) > read_f32(rdram, train_data::kTopSpeed)) {
        return T::kRunning;
    }
    return T::kStopped;
}

// Off the route (state 3): the rider gets up after a while; a train at rest without a rider is
// put back on the route (which sets its state).
int32_t off_route(uint8_t* rdram, mivora_context* ctx, uint32_t train, float t, bool on) {
    if (on && t - read_f32(rdram, train + T::kStateTime) > read_f32(rdram, train_data::kRiderLeaves)) {
        call(rdram, ctx, func_80084AC4, {train + T::kMount, static_cast<uint32_t>(Mount::kModeGetUp)});
    }
    if ((read_u32(rdram, train + GameObject::kFlags) & GameObject::kFlagResting) != 0 &&
        read_s32(rdram, train + T::kMount + Mount::kMode) == 0) {
        call(rdram, ctx, func_800352E8, {train, f32_bits(T::kBackDistance)});
        return read_s32(rdram, train + T::kState);
    }
    return T::kOffRoute;
}

// The marker run starts again: the first marker due, every marker shown.
void restart_marker_run(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle) {
    write_u32(rdram, puzzle + P::kRunResult, read_u32(rdram, puzzle + P::kRunResult) & ~Marker::kDue);
    const uint32_t first = read_u32(rdram, puzzle + P::kMarkers);
    if (first != 0) {
        write_u32(rdram, first + Marker::kDueWord, read_u32(rdram, first + Marker::kDueWord) | Marker::kDue);
        count_message(rdram, ctx, first);
    }
    show_markers(rdram, puzzle, true);
}

// The move of a step at speed v: the distance along the route (wrapping on a closed one), the
// velocity that reaches the route's point there, and the route's orientation.
void move_along_route(uint8_t* rdram, mivora_context* ctx, uint32_t train, uint32_t route, float v, float dt) {
    float d = read_f32(rdram, train + T::kDistance) + v * dt;
    const float total = read_f32(rdram, route + TrackPath::kTotal);
    if (read_s32(rdram, route + TrackPath::kLooped) != 0 && d >= total) {
        d = d - total;
    }
    write_f32(rdram, train + T::kDistance, d);
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t point = frame.at(0x18), velocity = frame.at(0x24);
    call(rdram, ctx, func_8005163C, {route, f32_bits(d), point, 0});
    store_vec3(rdram, velocity, scale(sub(load_vec3(rdram, point), load_vec3(rdram, train + GameObject::kWorldPosition)),
                                      read_f32(rdram, train_data::kVelocityScale) / dt));
    call_class_slot(rdram, ctx, train, ObjectClass::kSetVelocity, {velocity});
    follow_orientation(rdram, ctx, train, dt);
}

} // namespace

// Rebuilds the route (a0 puzzle) on the second heap: every piece's waypoints in chain order (last
// to first on a reversed piece) in world space, a key at each key's nearest waypoint and one at
// each piece's end; then the station's distance and the heights of point 0 and the station; the
// train goes back to the start.
GAME_FUNCTION(0x8003202C, func_8003202C) {
    const uint32_t puzzle = a0(ctx);
    const uint32_t route = read_u32(rdram, puzzle + P::kRoute);
    call(rdram, ctx, push_second_heap_state);
    int32_t waypoints = 0, keys = 0;
    for (uint32_t piece = read_u32(rdram, puzzle + P::kFirst); piece != 0; piece = read_u32(rdram, piece + Piece::kNext)) {
        waypoints += read_s32(rdram, piece + Piece::kWaypointCount);
        keys += read_s32(rdram, piece + Piece::kKeyCount) + 1;
    }
    const uint32_t key_vectors = call(rdram, ctx, alloc_second_heap, {12u * static_cast<uint32_t>(keys + 1)});
    const uint32_t key_points = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(keys + 1)});
    const uint32_t points = call(rdram, ctx, alloc_second_heap, {12u * static_cast<uint32_t>(waypoints)});
    // Entries past the last key name no point: the route builder may read one beyond the keys.
    for (int32_t k = 0; k <= keys; k++) {
        zero_words(rdram, key_vectors + 12u * static_cast<uint32_t>(k), 3);
        write_s32(rdram, key_points + 4u * static_cast<uint32_t>(k), waypoints);
    }
    StackFrame frame(rdram, ctx, 0xB0);
    const uint32_t km = frame.at(0x10), turn = frame.at(0x34), both = frame.at(0x58);
    write_s32(rdram, key_points, 0);
    int32_t key = 1, count = 0, station = 0;
    for (uint32_t piece = read_u32(rdram, puzzle + P::kFirst); piece != 0; piece = read_u32(rdram, piece + Piece::kNext)) {
        const int32_t n = read_s32(rdram, piece + Piece::kWaypointCount);
        const bool reversed = read_s32(rdram, piece + Piece::kReversed) != 0;
        const uint32_t array = read_u32(rdram, piece + Piece::kWaypoints);
        const int32_t piece_keys = read_s32(rdram, piece + Piece::kKeyCount);
        const uint32_t nearest = read_u32(rdram, piece + Piece::kKeyPoints);
        for (int32_t i = 0; i < n; i++) {
            const int32_t w = reversed ? n - 1 - i : i;
            call(rdram, ctx, func_8001FDB4, {piece, 0, array + 12u * static_cast<uint32_t>(w), points + 12u * static_cast<uint32_t>(count)});
            for (int32_t k = 0; k < piece_keys; k++) {
                if (read_s32(rdram, nearest + 4u * static_cast<uint32_t>(k)) != w) continue;
                call(rdram, ctx, mtx3f_axis_angle, {read_u32(rdram, piece + Piece::kKeyRotations) + 12u * static_cast<uint32_t>(k), km});
                if (reversed) {
                    call_f(rdram, ctx, mtx3f_rotate_axis, read_f32(rdram, train_data::kReversedTurn), {kUnitZ, turn});
                    call(rdram, ctx, mtx3f_concat, {km, turn, both});
                    copy_words(rdram, km, both, 9);
                }
                call(rdram, ctx, mtx3f_concat, {piece + GameObject::kWorldRotation, km, both});
                call(rdram, ctx, func_8005759C, {both, key_vectors + 12u * static_cast<uint32_t>(key)});
                write_s32(rdram, key_points + 4u * static_cast<uint32_t>(key), count);
                key++;
            }
            count++;
        }
        const uint32_t end_key = key_vectors + 12u * static_cast<uint32_t>(key);
        if (read_s32(rdram, piece + GameObject::kId) == P::kStartPieceId) {
            copy_words(rdram, end_key, end_key - 12, 3);
        } else {
            store_vec3(rdram, end_key, {0.0f, 0.0f, static_cast<float>(read_s32(rdram, piece + Piece::kEntry)) *
                                                        read_f32(rdram, train_data::kEntryTurnA) * read_f32(rdram, train_data::kEntryTurnB)});
        }
        write_s32(rdram, key_points + 4u * static_cast<uint32_t>(key), count - 1);
        key++;
        if (read_s32(rdram, piece + GameObject::kId) == P::kStationPieceId) {
            station = count - 2;
        }
    }
    call_with_stack(rdram, ctx, func_80051310,
                    {route, static_cast<uint32_t>(waypoints), points, static_cast<uint32_t>(key), key_vectors, key_points});
    write_u32(rdram, puzzle + P::kStationDistance, read_u32(rdram, element(rdram, route, station) + TrackElement::kDistance));
    write_u32(rdram, puzzle + P::kStartHeight, read_u32(rdram, element(rdram, route, 0) + TrackElement::kVertex + Vec3f::kZ));
    write_u32(rdram, puzzle + P::kStationHeight, read_u32(rdram, element(rdram, route, station) + TrackElement::kVertex + Vec3f::kZ));
    const uint32_t train = read_u32(rdram, puzzle + P::kTrain);
    if (train != 0) {
        call(rdram, ctx, func_800352E8, {train, f32_bits(T::kBackDistance)});
    }
    call(rdram, ctx, pop_second_heap_state);
}

// Puts the train back on the route at rest (a0 train, a1 f32 distance): waiting, fixed again when
// it was off the route, both sounds stopped.
GAME_FUNCTION(0x800352E8, func_800352E8) {
    const uint32_t train = a0(ctx);
    call(rdram, ctx, func_80051F5C, {train + T::kCursor, route_of(rdram, train), a1(ctx)});
    if (read_s32(rdram, train + T::kState) != T::kWaiting) {
        if (read_s32(rdram, train + T::kState) == T::kOffRoute) {
            call_with_stack(rdram, ctx, func_80081FB8, {train, 3, 0, 3, 0});
        }
        write_s32(rdram, train + T::kState, T::kWaiting);
        write_f32(rdram, train + T::kStateTime, game_time(rdram));
    }
    stop_sounds(rdram, ctx, train);
}

// The train's state change (a0 train, a1 state): stopping or leaving the route silences it; the
// body is free off the route and fixed on it.
GAME_FUNCTION(0x8003483C, func_8003483C) { change_state(rdram, ctx, a0(ctx), static_cast<int32_t>(a1(ctx))); }

// Constructor (a0 train, a1, a2 for the actor constructor): its own cursor body, waiting, its
// camera binding to the ride camera's row and the camera, the two stop-point events pending.
GAME_FUNCTION(0x80034664, func_80034664) {
    const uint32_t train = a0(ctx);
    call(rdram, ctx, func_8006C090, {train, a1(ctx), a2(ctx)});
    write_u32(rdram, train + T::kCursorBody, train);
    change_state(rdram, ctx, train, T::kWaiting);
    write_u32(rdram, train + T::kCamera, T::kPresetRow);
    call(rdram, ctx, func_800356F0, {train + T::kCamera, CameraRecord::kAddress});
    write_s32(rdram, train + T::kWord24C, 1);
    write_s32(rdram, train + T::kStopPending, 1);
    write_s32(rdram, train + T::kFinishPending, 1);
}

// Control change (a0 train, a1 gained, a2 other): gaining asks the camera for the ride camera;
// losing hands control back and, in stage 3, shows the markers again.
GAME_FUNCTION(0x80034774, func_80034774) {
    const uint32_t train = a0(ctx);
    if (a1(ctx) != 0) {
        call_with_stack(rdram, ctx, func_8003C434, {CameraRecord::kAddress, 1, train + T::kCamera, train, 0});
        return;
    }
    call(rdram, ctx, func_8006C1E4, {train, 0, a2(ctx)});
    const uint32_t puzzle = puzzle_of(rdram, train);
    if (read_s32(rdram, puzzle + P::kStage) == 3) {
        show_markers(rdram, puzzle, true);
    }
}

// Orientation follow (a0 train, a1 f32 dt).
GAME_FUNCTION(0x800346C8, func_800346C8) { follow_orientation(rdram, ctx, a0(ctx), bits_f32(a1(ctx))); }

// Sound release (a0 train).
GAME_FUNCTION(0x80034808, func_80034808) { stop_sounds(rdram, ctx, a0(ctx)); }

// Running-sound settings for a speed (a0 train, a1 f32 speed).
GAME_FUNCTION(0x800348E8, func_800348E8) {
    running_sound(rdram, ctx, a0(ctx), bits_f32(a1(ctx)), train_data::kSoundLow, train_data::kSoundSpan, train_data::kSoundPitch,
                  train_data::kSoundPitchOffset, train_data::kSoundVolumeDivisor, train_data::kSoundVolumeScale);
}

// Update (a0 train, a1 f32 dt): from stage 2 on, the mount service and the states: waiting for a
// rider, running (the start ramp, then a speed by height, slow behind the stop point, braking onto
// the stop point of a closed route), stopped at the stop point (starting the stage timelines once),
// off the route. In a step that keeps its state the train moves along the route.
GAME_FUNCTION(0x80034A00, func_80034A00) {
    const uint32_t train = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_80080E80, {train, a1(ctx)});
    const uint32_t puzzle = puzzle_of(rdram, train);
    const auto stage = read_s32(rdram, puzzle + P::kStage);
    if (stage < 2) {
        return;
    }
    call(rdram, ctx, func_80084E14, {train + T::kMount, f32_bits(dt)});
    const uint32_t route = read_u32(rdram, puzzle + P::kRoute);
    const float t = game_time(rdram);
    const auto s0 = read_s32(rdram, train + T::kState);
    const bool on = rider_on(rdram, train);
    int32_t s = s0;
    float v = 0.0f;
    switch (s0) {
    case T::kWaiting:
        write_s32(rdram, train + T::kMountBound, 1);
        if (on) s = T::kRunning;
        break;
    case T::kRunning: s = running(rdram, ctx, train, puzzle, route, stage, t, dt, v); break;
    case T::kStopped: s = stopped(rdram, train, t, on); break;
    case T::kOffRoute: s = off_route(rdram, ctx, train, t, on); break;
    default: break;
    }
    if (s0 != T::kWaiting && !on) {
        write_s32(rdram, train + T::kMountBound, 0);
    }
    if (s != read_s32(rdram, train + T::kState)) {
        change_state(rdram, ctx, train, s);
        if (s == T::kRunning && stage == 3) {
            restart_marker_run(rdram, ctx, puzzle);
        }
        return;
    }
    if (s0 == T::kOffRoute || s != s0) {
        return;
    }
    move_along_route(rdram, ctx, train, route, v, dt);
}

// The ride camera (a0 binding, a1 CameraSetup, a2 ControllerState, a3 f32 dt): its button switches
// to the first-person camera; otherwise the camera rides the route a little behind and ahead of
// the ridden train, upright by the route's orientation.
GAME_FUNCTION(0x80035370, func_80035370) {
    const uint32_t binding = a0(ctx), controller = a2(ctx);
    const uint32_t camera = read_u32(rdram, binding + CameraBehaviour::kCamera);
    const uint32_t ridden = read_u32(rdram, camera + CameraRecord::kRequests + CameraRequest::kKey);
    if (read_u32(rdram, menu_words::kPlayerObject) != 0 &&
        (read_u16(rdram, controller + ControllerState::kPressed) & T::kCameraButton) != 0) {
        call(rdram, ctx, clear_buttons_pressed, {controller, T::kCameraButton});
        call(rdram, ctx, play_sound, {static_cast<uint32_t>(T::kCameraSound), 0, 128, 128});
        call_with_stack(rdram, ctx, func_8003C434,
                        {camera, static_cast<uint32_t>(T::kCameraPriority), camera + CameraBehaviour::kFirstPerson, ridden, 0});
        return;
    }
    const uint32_t route = read_u32(rdram, ridden + T::kCursor + PathFollower::kPath);
    if (route == 0) {
        return;
    }
    const float d = read_f32(rdram, ridden + T::kDistance);
    if (!(read_s32(rdram, route + TrackPath::kLooped) != 0 || d <= read_f32(rdram, route + TrackPath::kTotal))) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x90);
    const uint32_t eye = frame.at(0x18), target = frame.at(0x24), rv = frame.at(0x30), m = frame.at(0x3C), basis = frame.at(0x60);
    call(rdram, ctx, func_8005163C, {route, f32_bits(d + read_f32(rdram, train_data::kEyeAhead)), eye, 0});
    call(rdram, ctx, func_8005163C, {route, f32_bits(d + read_f32(rdram, train_data::kTargetAhead)), target, 0});
    call(rdram, ctx, func_80051770, {route, f32_bits(d), rv});
    call(rdram, ctx, mtx3f_axis_angle, {rv, m});
    store_vec3(rdram, basis, sub(load_vec3(rdram, eye), load_vec3(rdram, target)));
    call(rdram, ctx, vec3f_normalize, {basis});
    const Vec3 forward = load_vec3(rdram, basis);
    store_vec3(rdram, basis + 12, cross(load_vec3(rdram, m + 24), forward));
    call(rdram, ctx, vec3f_normalize, {basis + 12});
    store_vec3(rdram, basis + 24, cross(forward, load_vec3(rdram, basis + 12)));
    call(rdram, ctx, func_8003B544, {camera, eye, basis});
}
