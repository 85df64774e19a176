// The actor catapult: catches a part of the controlled actor that touches it or comes into its
// tapered capture volume, holds it while a beam joins its anchor to the caught point, then throws
// the actor along its launch direction with one capped impulse and a burst of particles. It aims
// like the turret and runs a four-state cycle, one timeline per state.
#include "props/props_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/console_float.h"
#include "quorix_game/data.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::kit;
using namespace quorix::game::props_detail;
namespace K = quorix::game::Catapult;
namespace Anchor = quorix::game::neighbour::AnchorPoint;

namespace {

// The volume's half-widths at relative position u.
float half_y(const uint8_t* rdram, uint32_t o, float u) {
    return (read_f32(rdram, o + K::kY1) - read_f32(rdram, o + K::kY0)) * u + read_f32(rdram, o + K::kY0);
}
float half_z(const uint8_t* rdram, uint32_t o, float u) {
    return (read_f32(rdram, o + K::kZ1) - read_f32(rdram, o + K::kZ0)) * u + read_f32(rdram, o + K::kZ0);
}
float relative_x(const uint8_t* rdram, uint32_t o, float x) {
    return (x - read_f32(rdram, o + K::kX0)) / (read_f32(rdram, o + K::kX1) - read_f32(rdram, o + K::kX0));
}

// The state change of the setter, with the rate of the timeline switch given.
void set_state(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t n, uint32_t rate) {
    if (read_s32(rdram, object + K::kState) == n) {
        return;
    }
    write_s32(rdram, object + K::kState, n);
    write_f32(rdram, object + K::kStateTime, game_time(rdram));
    uint32_t timeline = 0;
    if (n == K::kCatch) {
        write_s32(rdram, object + K::kLaunched, 0);
        timeline = read_u32(rdram, object + K::kTimelines);
        if (timeline == 0) {
            n = K::kLaunch;   // no catching timeline: straight on to the launch
            write_s32(rdram, object + K::kState, n);
        }
    }
    if (n == K::kLaunch) {
        write_f32(rdram, object + K::kStateTime, game_time(rdram));
        call(rdram, ctx, play_sound, {static_cast<uint32_t>(catapult_data::kLaunchSound), 0, 128, 128});
        timeline = read_u32(rdram, object + K::kTimelines + 4);
    } else if (n == K::kRecover) {
        timeline = read_u32(rdram, object + K::kTimelines + 8);
        if (timeline == 0) {
            write_s32(rdram, object + K::kState, K::kIdle);
            write_f32(rdram, object + K::kStateTime, game_time(rdram));
        }
    } else if (n == K::kIdle) {
        timeline = 0;
    }
    call_with_stack(rdram, ctx, func_80024C80,
                    {timeline, object, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), read_u32(rdram, rate),
                     object + K::kTimelineWord});
}

void world_point(uint8_t* rdram, mivora_context* ctx, uint32_t frame, uint32_t local, uint32_t out) {
    call(rdram, ctx, func_8001FDB4, {frame, 0, local, out});
}
// The anchor point in world coordinates (the marker's point from its parent's frame).
void anchor_point(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t out) {
    const uint32_t marker = read_u32(rdram, object + K::kAnchor);
    world_point(rdram, ctx, read_u32(rdram, marker + GameObject::kParent), marker + Anchor::kPoint, out);
}

} // namespace

// Load slot (a0 object, a1, a2 for the model loader): the capture volume, the turret's values, the
// model and the load bindings; a contact-mode catapult does not aim.
GAME_FUNCTION(0x800288D0, func_800288D0) {
    const uint32_t object = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    copy_words(rdram, object + K::kVolume, catapult_data::kVolume, 6);
    write_s32(rdram, object + K::kLaunchValue, -1);
    write_u32(rdram, object + Turret::kRange, read_u32(rdram, catapult_data::kRange));
    copy_words(rdram, object + Turret::kHeadingPolynomial, turret_data::kLoadValues, turret_data::kLoadWords);
    call(rdram, ctx, func_800875E8, {object, cursor, record});
    call(rdram, ctx, func_80050E24, {object, 4, catapult_data::kLoadBinding});
    if (read_s32(rdram, object + K::kCaptureMode) == K::kModeContact) {
        write_s32(rdram, object + Turret::kStill, 1);
    }
}

// Set-up (a0 object): the body set-up, the set-up binding and an anchor marker when none is bound.
GAME_FUNCTION(0x80028A2C, func_80028A2C) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80083734, {object});
    call(rdram, ctx, func_80050E24, {object, 1, catapult_data::kSetUpBinding});
    if (read_u32(rdram, object + K::kAnchor) == 0) {
        write_u32(rdram, object + K::kAnchor,
                  call(rdram, ctx, func_800872F8, {static_cast<uint32_t>(K::kAnchorClass), world_of(rdram, object), object}));
    }
}

// Model slot (a0 object): the beam model is the world's model word +0xE0.
GAME_FUNCTION(0x80028A84, func_80028A84) {
    const uint32_t object = a0(ctx);
    write_u32(rdram, object + K::kBeamModel, read_u32(rdram, world_of(rdram, object) + catapult_data::kWorldBeamModel));
}

// Volume coordinates (u, v, w) of a world point (a0 catapult, a1 point, a2 out).
GAME_FUNCTION(0x80028A94, func_80028A94) {
    const uint32_t object = a0(ctx), point = a1(ctx), out = a2(ctx);
    call(rdram, ctx, func_8001FDB4, {0, object, point, out});
    const Vec3 p = load_vec3(rdram, out);
    const float u = relative_x(rdram, object, p[0]);
    store_vec3(rdram, out, {u, p[1] / half_y(rdram, object, u), p[2] / half_z(rdram, object, u)});
}

// The world point of volume coordinates (a0 catapult, a1 coordinates, a2 out).
GAME_FUNCTION(0x80028B3C, func_80028B3C) {
    const uint32_t object = a0(ctx), coordinates = a1(ctx), out = a2(ctx);
    const Vec3 c = load_vec3(rdram, coordinates);
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t local = frame.at(0x18);
    store_vec3(rdram, local,
               {(read_f32(rdram, object + K::kX1) - read_f32(rdram, object + K::kX0)) * c[0] + read_f32(rdram, object + K::kX0),
                half_y(rdram, object, c[0]) * c[1], half_z(rdram, object, c[0]) * c[2]});
    call(rdram, ctx, func_8001FDB4, {object, 0, local, out});
}

// The state setter (a0 catapult, a1 state).
GAME_FUNCTION(0x800290A4, func_800290A4) {
    set_state(rdram, ctx, a0(ctx), static_cast<int32_t>(a1(ctx)), catapult_data::kTimelineRate);
}

// Contact capture (a0 catapult): the first contact between the actor's part and the catapult
// itself gives the caught part, its point, the anchor point and the launch direction.
GAME_FUNCTION(0x80028BC8, func_80028BC8) {
    const uint32_t object = a0(ctx);
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor == 0) {
        return;
    }
    const uint32_t own_root = call(rdram, ctx, func_800508B4, {object});
    const uint32_t contact0 = call(rdram, ctx, func_8002693C, {call(rdram, ctx, func_800508B4, {actor}), own_root});
    for (uint32_t c = contact0; c != 0; c = read_u32(rdram, c + ContactRecord::kNext)) {
        const bool l_first = read_u32(rdram, c + ContactRecord::kSideA + ContactRecord::kRoot) == own_root;
        const uint32_t l = c + (l_first ? ContactRecord::kSideA : ContactRecord::kSideB);
        const uint32_t a = c + (l_first ? ContactRecord::kSideB : ContactRecord::kSideA);
        const uint32_t part = read_u32(rdram, a + ContactRecord::kBody);
        if (call(rdram, ctx, func_800508D8, {part, actor}) == 0 || read_u32(rdram, l + ContactRecord::kBody) != object) {
            continue;
        }
        write_u32(rdram, object + K::kCaught, part);
        call(rdram, ctx, func_8001FDB4, {0, part, a + ContactRecord::kPoint, object + K::kCaughtPoint});
        call(rdram, ctx, func_8001FDB4, {0, object, l + ContactRecord::kPoint, read_u32(rdram, object + K::kAnchor) + Anchor::kPoint});
        call(rdram, ctx, func_8001FEA0, {0, object, c + ContactRecord::kNormal, object + K::kDirection});
        if (l_first) {
            store_vec3(rdram, object + K::kDirection, scale(load_vec3(rdram, object + K::kDirection), -1.0f));
        }
        return;
    }
    write_u32(rdram, object + K::kCaught, 0);
}

// Volume capture (a0 catapult): with the actor inside the volume, the part of it that a segment
// from the catapult into the volume meets nearest gives the caught part, its point and the launch
// direction.
GAME_FUNCTION(0x80028D34, func_80028D34) {
    const uint32_t object = a0(ctx);
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x70);
    const uint32_t p_at = frame.at(0x20), coords = frame.at(0x2C), q = frame.at(0x38), h = frame.at(0x44),
                   best_point = frame.at(0x50), second = frame.at(0x5C);
    call(rdram, ctx, func_8001FDB4, {0, object, actor + GameObject::kWorldPosition, p_at});
    const Vec3 p = load_vec3(rdram, p_at);
    const float r = read_f32(rdram, actor + PhysicsBody::kBoundingRadius);
    const float u = relative_x(rdram, object, p[0]);
    if (p[0] + r < read_f32(rdram, object + K::kX0) || p[0] - r > read_f32(rdram, object + K::kX1) ||
        std::fabs(p[1]) - r > half_y(rdram, object, u) || std::fabs(p[2]) - r > half_z(rdram, object, u)) {
        write_u32(rdram, object + K::kCaught, 0);
        return;
    }
    float best = read_f32(rdram, catapult_data::kBestStart);
    uint32_t found = 0;
    const Vec3 own = load_vec3(rdram, object + GameObject::kWorldPosition);
    const float limit = read_f32(rdram, catapult_data::kVolumeLimit);
    const BodyRun run = body_run(rdram, ctx, world_of(rdram, object), actor);
    for (int32_t b = run.begin; b < run.end; b++) {
        const uint32_t body = run.at(rdram, b);
        call(rdram, ctx, func_80028A94, {object, body + GameObject::kWorldPosition, coords});
        const Vec3 c = load_vec3(rdram, coords);
        if (!(c[0] >= 0.0f)) {
            continue;
        }
        const float v = call_ff(rdram, ctx, clampf_abs, c[1], limit);
        const float w = call_ff(rdram, ctx, clampf_abs, c[2], limit);
        store_vec3(rdram, coords, {c[0], v, w});
        call(rdram, ctx, func_80028B3C, {object, coords, q});
        const uint32_t part = call_with_stack(rdram, ctx, func_80049130,
                                              {0, object + GameObject::kWorldPosition, q,
                                               static_cast<uint32_t>(run.end - run.begin),
                                               run.array + 4u * static_cast<uint32_t>(run.begin), h, second});
        if (part != 0) {
            const float distance = length(sub(load_vec3(rdram, h), own));
            if (distance < best) {
                best = distance;
                found = part;
                copy_words(rdram, best_point, h, 3);
            }
        }
    }
    if (found == 0) {
        write_u32(rdram, object + K::kCaught, 0);
        return;
    }
    write_u32(rdram, object + K::kCaught, found);
    call(rdram, ctx, func_8001FDB4, {0, found, best_point, object + K::kCaughtPoint});
    store_vec3(rdram, q, sub(load_vec3(rdram, best_point), own));
    call(rdram, ctx, vec3f_safe_normalize, {q, kUnitX});
    call(rdram, ctx, func_8001FEA0, {0, object, q, object + K::kDirection});
}

// The impulse at a point (a0 body, a1 world point, a2 wanted velocity, a3 f32 cap): one impulse
// along the wanted velocity that brings the point towards it, never more than the cap.
GAME_FUNCTION(0x80029188, func_80029188) {
    const uint32_t body = a0(ctx), point = a1(ctx), wanted = a2(ctx);
    const float cap = bits_f32(a3(ctx));
    const float smallest = read_f32(rdram, catapult_data::kSmallest), unit = read_f32(rdram, catapult_data::kUnit);
    const Vec3 v = load_vec3(rdram, wanted);
    const float speed = length(v);
    if (speed < smallest) {
        return;
    }
    const Vec3 n = scale(v, unit / speed);
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t u_at = frame.at(0x10), lever = frame.at(0x1C), t_at = frame.at(0x28), out = frame.at(0x34);
    call(rdram, ctx, func_8008208C, {body, point, u_at, 0});
    const float a = dot(sub(v, load_vec3(rdram, u_at)), n);
    if (a < smallest) {
        return;
    }
    const float j = cap < a ? cap : a;
    const Vec3 c = scale(n, unit / read_f32(rdram, body + PhysicsBody::kMass));
    const Vec3 r = sub(load_vec3(rdram, point), load_vec3(rdram, body + GameObject::kWorldPosition));
    store_vec3(rdram, lever, cross(r, n));
    call(rdram, ctx, func_80080144, {body, lever, t_at});
    const Vec3 t = load_vec3(rdram, t_at);
    const float k = length(add(cross(t, r), c));
    if (k < smallest) {
        return;
    }
    const float s = j / k;
    store_vec3(rdram, out, add(load_vec3(rdram, body + GameObject::kVelocity), scale(c, s)));
    call_class_slot(rdram, ctx, body, ObjectClass::kSetVelocity, {out});
    store_vec3(rdram, out, add(load_vec3(rdram, body + GameObject::kAngularVelocity), scale(t, s)));
    call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {out});
}

// Update (a0 catapult, a1 f32 dt): the turret's turn, the capture while idle, the catch, and in
// the launch state one impulse per catch with its message, burst and time-out.
GAME_FUNCTION(0x800293E8, func_800293E8) {
    const uint32_t object = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_8002853C, {object, dt});
    int32_t state = read_s32(rdram, object + K::kState);
    if (state == K::kCatch || state == K::kRecover) {
        return;
    }
    if (!(state == K::kLaunch && read_s32(rdram, object + K::kLaunched) != 0)) {
        const auto mode = read_s32(rdram, object + K::kCaptureMode);
        if (mode == K::kModeContact) {
            call(rdram, ctx, func_80028BC8, {object});
        } else if (mode == K::kModeVolume) {
            call(rdram, ctx, func_80028D34, {object});
        }
        if (state != K::kLaunch) {
            if (state != K::kIdle || read_u32(rdram, object + K::kCaught) == 0) {
                return;
            }
            set_state(rdram, ctx, object, K::kCatch, catapult_data::kCatchRate);
            if (read_s32(rdram, object + K::kState) != K::kLaunch) {
                return;
            }
        }
    }
    if (read_u32(rdram, object + K::kTimelines + 4) == 0 &&
        game_time(rdram) - read_f32(rdram, object + K::kStateTime) > read_f32(rdram, catapult_data::kLaunchTime)) {
        set_state(rdram, ctx, object, K::kRecover, catapult_data::kRecoverRate);
        return;
    }
    const uint32_t part = read_u32(rdram, object + K::kCaught);
    if (part == 0 || read_s32(rdram, object + K::kLaunched) != 0) {
        return;
    }
    write_s32(rdram, object + K::kLaunched, 1);
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t r = frame.at(0x18), v_at = frame.at(0x50);
    const uint32_t part_root = call(rdram, ctx, func_800508B4, {part});
    write_u32(rdram, r + K::kRecordCatapult, object);
    write_u32(rdram, r + K::kRecordRoot, call(rdram, ctx, func_800508B4, {object}));
    anchor_point(rdram, ctx, object, r + K::kRecordAnchor);
    write_u32(rdram, r + K::kRecordPart, part);
    write_u32(rdram, r + K::kRecordPartRoot, part_root);
    world_point(rdram, ctx, part, object + K::kCaughtPoint, r + K::kRecordPoint);
    call(rdram, ctx, func_8001FEA0, {object, 0, object + K::kDirection, r + K::kRecordDirection});
    write_u32(rdram, r + K::kRecordValue, read_u32(rdram, object + K::kLaunchValue));
    send_message(rdram, ctx, part_root, PropMessage::kLaunched, r);
    Vec3 v = scale(load_vec3(rdram, r + K::kRecordDirection), read_f32(rdram, catapult_data::kLaunchSpeed));
    if (v[2] > read_f32(rdram, catapult_data::kRisingAbove)) {
        v[2] = v[2] + read_f32(rdram, catapult_data::kLift);
    }
    store_vec3(rdram, v_at, v);
    call(rdram, ctx, func_80029188, {part_root, r + K::kRecordPoint, v_at, f32_bits(catapult_data::kImpulseCap)});
    call_with_stack(rdram, ctx, func_8002B7D4,
                    {world_of(rdram, object), r + K::kRecordPoint, r + K::kRecordDirection,
                     static_cast<uint32_t>(catapult_data::kBurstParticles), catapult_data::kBurst});
}

// Messages (a0 catapult, a1 message, a2 argument): the body handler first; message 8 (a state's
// timeline ended) moves the state by the game's table.
GAME_FUNCTION(0x80029784, func_80029784) {
    const uint32_t object = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_80084704, {object, message, argument});
    if (message == PropMessage::kTimelineEnded) {
        const auto state = read_s32(rdram, object + K::kState);
        const auto next = read_s32(rdram, catapult_data::kNextState + 4u * static_cast<uint32_t>(state));
        set_state(rdram, ctx, object, next, catapult_data::kMessageRate);
    }
}

// Draw (a0 catapult, a1 camera): the standard draw; in the launch state the beam from the anchor
// to the caught point (or to the idle end of the volume or of the launch direction).
GAME_FUNCTION(0x80029898, func_80029898) {
    const uint32_t object = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {object, camera});
    const uint32_t model = read_u32(rdram, object + K::kBeamModel);
    if (read_s32(rdram, object + K::kState) != K::kLaunch || model == 0) {
        return;
    }
    const uint32_t frame_index =
        trunc_to_u32((game_time(rdram) - read_f32(rdram, object + K::kStateTime)) / read_f32(rdram, catapult_data::kFrameTime));
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t a = frame.at(0x20), b = frame.at(0x2C), dir = frame.at(0x38);
    anchor_point(rdram, ctx, object, a);
    uint32_t table;
    if (read_u32(rdram, object + K::kCaught) != 0 || read_s32(rdram, object + K::kLaunched) != 0) {
        world_point(rdram, ctx, read_u32(rdram, object + K::kCaught), object + K::kCaughtPoint, b);
        table = catapult_data::kCaughtWidths;
    } else {
        if (read_s32(rdram, object + K::kCaptureMode) == K::kModeContact) {
            call(rdram, ctx, func_8001FEA0, {object, 0, object + K::kDirection, dir});
            ctx->f12.fl = 1.0f;
            call_with_stack(rdram, ctx, vec3f_scale_add,
                            {0, a, f32_bits(read_f32(rdram, catapult_data::kBeamLength) * 0.5f), dir, b});
        } else {
            call(rdram, ctx, func_80028B3C, {object, kUnitX, b});
        }
        table = catapult_data::kIdleWidths;
    }
    const uint32_t width = read_u32(rdram, table + 4u * (frame_index % static_cast<uint32_t>(catapult_data::kWidthCount)));
    call_with_stack(rdram, ctx, func_8001F128,
                    {model, object, camera, a, b, read_u32(rdram, catapult_data::kBeamWidth), width});
}
