// The rolling creature: a ball, a head and a segmented body. It stays near its home, follows the
// player when the player comes close, goes for the object the player holds, carries it keeping its
// distance from the player, and goes home when it strays too far. Its decisions give a wanted
// velocity and a heading: the ball rolls at that velocity, the body leans and turns, the head
// looks about, and it rolls audibly or calls now and then.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/vehicles.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace R = quorix::game::RollingCreature;
namespace Player = quorix::game::neighbour::PlayerFields;
namespace cd = quorix::game::creature_data;

namespace {

// The decide step's passes through the modes within one update; a chain of mode changes always
// settles well within this (the longest is four changes).
constexpr int kDecidePasses = 8;

float f(const uint8_t* rdram, uint32_t address) { return read_f32(rdram, address); }

void positional(uint8_t* rdram, mivora_context* ctx, uint32_t creature, int32_t id, uint32_t loop, uint32_t far, uint32_t near,
                uint32_t base) {
    call_with_stack(rdram, ctx, func_8009067C,
                    {world_of(rdram, creature), static_cast<uint32_t>(id), loop, creature, read_u32(rdram, far),
                     read_u32(rdram, near), read_u32(rdram, base)});
}

float horizontal_distance(const Vec3& a, const Vec3& b) { return horizontal_length(sub(a, b)); }

} // namespace

// Load (a0 creature, a1 ROM cursor, a2 level record): no home marker until the record's
// properties name one (-1), then the common load of model objects with the arguments as they came
// (the game jumps to it, so every argument register passes on unchanged).
GAME_FUNCTION(0x80037EF0, func_80037EF0) {
    const uint32_t creature = a0(ctx);
    write_s32(rdram, creature + R::kHomeMarkerId, -1);
    call(rdram, ctx, func_800875E8);
}

// Set-up (a0 creature): the body set-up, ball and head by id, the segmented body around child 18,
// its offsets and colours; a loose object nearby is taken up at once; home at the home marker.
GAME_FUNCTION(0x80037F14, func_80037F14) {
    const uint32_t creature = a0(ctx);
    const uint32_t world = world_of(rdram, creature);
    call(rdram, ctx, func_80083734, {creature});
    auto lookup = [&](int32_t id) { return call_class_slot(rdram, ctx, creature, ObjectClass::kLookup, {static_cast<uint32_t>(id)}); };
    write_u32(rdram, creature + R::kBall, lookup(R::kBallId));
    write_u32(rdram, creature + R::kHead, lookup(R::kHeadId));
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t point_word = frame.at(0x20);
    write_u32(rdram, point_word, lookup(R::kBodyPointId));
    call_with_stack(rdram, ctx, func_80047C30,
                    {creature + R::kBody, creature, 0, f32_bits(25.0f), read_u32(rdram, cd::kBodyParameter), point_word, 1});
    store_vec3(rdram, creature + R::kOffsets, {0.5f, 0.25f, 0.0f});
    for (uint32_t i = 0; i < 4; i++) write_u32(rdram, creature + R::kColours + 4 * i, R::kColourWords[i]);

    const Vec3 own = load_vec3(rdram, creature + GameObject::kWorldPosition);
    uint32_t nearest = 0;
    float best = f(rdram, cd::kLooseDistance);
    for (int32_t i = 0; i < read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount); i++) {
        const uint32_t o = read_u32(rdram, read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray) + 4u * static_cast<uint32_t>(i));
        if (read_s32(rdram, o + GameObject::kChildCount) >= 1 || read_u32(rdram, o + PhysicsBody::kLinearMode) != 0 ||
            read_f32(rdram, o + PhysicsBody::kBoundingRadius) > f(rdram, cd::kLooseSize)) {
            continue;
        }
        const float d = length(sub(load_vec3(rdram, o + GameObject::kWorldPosition), own));
        if (d <= best) {
            best = d;
            nearest = o;
        }
    }
    if (nearest != 0) {
        call(rdram, ctx, func_80038104, {creature, static_cast<uint32_t>(R::kFetch), nearest});
        call(rdram, ctx, func_80038104, {creature, static_cast<uint32_t>(R::kCarry), 0});
    }
    const auto marker_id = read_s32(rdram, creature + R::kHomeMarkerId);
    if (marker_id != -1) {
        const uint32_t marker = call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(marker_id)});
        if (marker != 0) {
            call(rdram, ctx, func_8006B430, {marker, creature + R::kHome});
        }
    }
}

// Mode change (a0 creature, a1 mode, a2 target or 0): the look point, the body's mode and target
// for the new mode, the scaling of +0x124 on leaving or entering idle, stamped.
GAME_FUNCTION(0x80038104, func_80038104) {
    const uint32_t creature = a0(ctx), target = a2(ctx);
    const auto mode = static_cast<int32_t>(a1(ctx));
    const auto old = read_s32(rdram, creature + R::kMode);
    if (mode == old) {
        return;
    }
    if (old == R::kIdle) {
        positional(rdram, ctx, creature, cd::kLeaveSound, 0, cd::kLeaveFar, cd::kLeaveNear, cd::kLeaveNear);
    }
    write_u32(rdram, creature + R::kLookAt, 0);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    auto look_at_followed = [&] {
        if (player != 0) {
            write_u32(rdram, creature + R::kLookAt, read_u32(rdram, player + Player::kFollowedObject) + GameObject::kWorldPosition);
        }
    };
    uint32_t body_mode = read_u32(rdram, creature + R::kBodyMode), body_target = read_u32(rdram, creature + R::kBodyTarget);
    switch (mode) {
    case R::kIdle:
        body_mode = 0;
        body_target = 0;
        break;
    case R::kFollow:
        look_at_followed();
        body_mode = 0;
        body_target = 0;
        break;
    case R::kFetch:
        if (read_u32(rdram, creature + R::kBodyTarget) != 0) {
            call(rdram, ctx, func_80048DA4, {creature + R::kBody, 0, 0});
        }
        positional(rdram, ctx, creature, cd::kFetchSound, 0, cd::kFetchFar, cd::kFetchNear, cd::kFetchNear);
        write_u32(rdram, creature + R::kLookAt, target + GameObject::kWorldPosition);
        body_mode = 1;
        body_target = target;
        break;
    case R::kCarry:
        look_at_followed();
        body_mode = 3;
        body_target = read_u32(rdram, creature + R::kBodyTarget);
        break;
    default:
        break;
    }
    call(rdram, ctx, func_80048DA4, {creature + R::kBody, body_mode, body_target});
    if ((old == R::kIdle) != (mode == R::kIdle)) {
        const float k = f(rdram, old == R::kIdle ? cd::kScaleFromIdle : cd::kScaleToIdle);
        call_f(rdram, ctx, vec3f_scale, k, {creature + R::kScaled, creature + R::kScaled});
    }
    write_s32(rdram, creature + R::kMode, mode);
    write_f32(rdram, creature + R::kModeTime, game_time(rdram));
}

// Decide (a0 creature, a1 f32 dt), while the player exists: the mode's rule gives the wanted
// velocity (changing mode and deciding again where the rule says so), kept on the leash around
// home; the heading turns from facing the player towards the way it goes as it speeds up.
GAME_FUNCTION(0x800387E8, func_800387E8) {
    const uint32_t creature = a0(ctx);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (player == 0) {
        return;
    }
    const float now = game_time(rdram);
    const Vec3 c = load_vec3(rdram, creature + GameObject::kWorldPosition);
    const Vec3 p = load_vec3(rdram, player + GameObject::kWorldPosition);
    const Vec3 home = load_vec3(rdram, creature + R::kHome);
    const float d_pl = horizontal_distance(c, p), d_hp = horizontal_distance(home, p), d_hc = horizontal_distance(home, c);
    auto set_mode = [&](int32_t m, uint32_t target) {
        call(rdram, ctx, func_80038104, {creature, static_cast<uint32_t>(m), target});
    };
    const bool holds = read_s32(rdram, player + Player::kCarryMode) >= 3;
    const uint32_t held = read_u32(rdram, player + Player::kCarried);
    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t v_at = frame.at(0x18), step = frame.at(0x24);
    Vec3 v{0.0f, 0.0f, 0.0f};
    for (int pass = 0; pass < kDecidePasses; pass++) {
        v = {0.0f, 0.0f, 0.0f};
        if (d_hc > f(rdram, cd::kStray)) {
            set_mode(R::kReturn, 0);
        }
        bool again = false;
        switch (read_s32(rdram, creature + R::kMode)) {
        case R::kIdle:
            if (d_hp < f(rdram, cd::kNotice)) {
                set_mode(R::kFollow, 0);
                again = true;
            }
            break;
        case R::kFollow:
            if (holds && d_pl < f(rdram, cd::kFetchDistance) && held != read_u32(rdram, creature + R::kBodyTarget)) {
                set_mode(R::kFetch, held);
                again = true;
            } else if (d_hp > f(rdram, cd::kFollowRange)) {
                set_mode(R::kReturn, 0);
                again = true;
            } else {
                store_vec3(rdram, step, scale(sub(p, c), f(rdram, cd::kFollowFactor) / d_pl));
                call(rdram, ctx, func_8009AF20, {player + GameObject::kVelocity, step, v_at});
                v = load_vec3(rdram, v_at);
            }
            break;
        case R::kFetch: {
            if (held == 0) {
                set_mode(R::kFollow, 0);
                again = true;
                break;
            }
            if (d_hp > f(rdram, cd::kFetchRange)) {
                set_mode(R::kReturn, 0);
                again = true;
                break;
            }
            const uint32_t target = read_u32(rdram, creature + R::kBodyTarget);
            if (length(sub(c, load_vec3(rdram, target + GameObject::kWorldPosition))) < f(rdram, cd::kPickUp) &&
                now - read_f32(rdram, player + Player::kCarryModeTime) > f(rdram, cd::kHoldTime)) {
                call(rdram, ctx, play_sound, {static_cast<uint32_t>(cd::kPickUpSound), 0, 128, 128});
                set_mode(R::kCarry, 0);
            }
            call_with_stack(rdram, ctx, func_80038630,
                            {creature + GameObject::kWorldPosition, target + GameObject::kWorldPosition,
                             player + GameObject::kWorldPosition, f32_bits(cd::kOrbitStep), step});
            v = scale(sub(load_vec3(rdram, step), c), f(rdram, cd::kFetchSpeed));
            break;
        }
        case R::kCarry:
            if (read_s32(rdram, creature + R::kBodyMode) < 3) {
                positional(rdram, ctx, creature, cd::kDropSound, 0, cd::kDropFar, cd::kDropNear, cd::kDropNear);
                set_mode(R::kFollow, 0);
                again = true;
            } else if (holds && d_pl < f(rdram, cd::kRefetch)) {
                set_mode(R::kFetch, held);
                again = true;
            } else if (!(d_pl > f(rdram, cd::kCarryFar))) {
                float k;
                if (d_pl < f(rdram, cd::kCarryNear)) k = 0.0f;
                else if (d_pl > f(rdram, cd::kCarryFull)) k = f(rdram, cd::kCarryFullValue);
                else k = (d_pl - f(rdram, cd::kCarryNear)) * f(rdram, cd::kCarrySlope);
                v = scale(sub(p, c), (k - f(rdram, cd::kCarryOffset)) * f(rdram, cd::kCarryScale) / d_pl);
            }
            break;
        case R::kReturn:
            if (d_hc >= f(rdram, cd::kHomeClose)) {
                if (now - read_f32(rdram, creature + R::kModeTime) > f(rdram, cd::kInteractionInterval)) {
                    write_f32(rdram, creature + R::kModeTime, now);
                    call(rdram, ctx, func_80081B10, {creature, 0});
                } else {
                    v = scale(sub(home, c), f(rdram, cd::kHomeSpeed) / d_hc);
                }
            } else if (length(load_vec3(rdram, creature + GameObject::kVelocity)) < f(rdram, cd::kRestSpeed)) {
                set_mode(R::kIdle, 0);
                again = true;
            }
            break;
        default:
            break;
        }
        if (!again) break;
    }
    store_vec3(rdram, v_at, v);
    call_with_stack(rdram, ctx, func_80038468,
                    {creature + R::kHome, f32_bits(cd::kLeashRadius), creature + GameObject::kWorldPosition,
                     f32_bits(cd::kLeashTime), v_at});
    v = load_vec3(rdram, v_at);
    const Vec3 to_player = sub(p, c);
    const float a_p = call_ff(rdram, ctx, func_8009990C, to_player[1], to_player[0]);
    const float a_v = call_ff(rdram, ctx, func_8009990C, v[1], v[0]);
    const float speed = length(v);
    float blend;
    if (speed < f(rdram, cd::kBlendFrom)) blend = 0.0f;
    else if (speed > f(rdram, cd::kBlendAbove)) blend = f(rdram, cd::kBlendFull);
    else blend = (speed - f(rdram, cd::kBlendFrom)) / f(rdram, cd::kBlendSpan);
    store_vec3(rdram, creature + R::kVelocity, v);
    write_f32(rdram, creature + R::kHeading, a_p + blend * call_f(rdram, ctx, func_80098900, a_v - a_p));
}

// Update (a0 creature, a1 f32 dt): the body update and the decision; the ball spun to roll at the
// wanted velocity; the rolling sound or the random calls; the head turned to its look point
// near the player; the segmented body's update.
GAME_FUNCTION(0x80038DC4, func_80038DC4) {
    const uint32_t creature = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_80080E80, {creature, f32_bits(dt)});
    call(rdram, ctx, func_800387E8, {creature, f32_bits(dt)});
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t local = frame.at(0x18), spin = frame.at(0x24), look = frame.at(0x30);
    const uint32_t ball = read_u32(rdram, creature + R::kBall);
    const Vec3 v = load_vec3(rdram, creature + R::kVelocity);
    const float r = read_f32(rdram, ball + PhysicsBody::kSphereRadius);
    store_vec3(rdram, local, {-v[1] / r, v[0] / r, 0.0f});
    call(rdram, ctx, vec3f_transpose_rotate, {creature + GameObject::kWorldRotation, local, spin});
    call_class_slot(rdram, ctx, ball, ObjectClass::kSetAngularVelocity, {spin});

    if (read_s32(rdram, creature + R::kRolls) != 0) {
        float s = std::fabs(dot(load_vec3(rdram, creature + GameObject::kVelocity), load_vec3(rdram, creature + GameObject::kWorldRotation))) /
                  f(rdram, cd::kRollScale);
        if (static_cast<double>(s) > read_f64(rdram, cd::kRollCap)) s = f(rdram, cd::kRollCapped);
        const uint32_t emitter = read_u32(rdram, creature + R::kRollSound);
        if (emitter == 0) {
            write_u32(rdram, creature + R::kRollSound,
                      call_with_stack(rdram, ctx, func_8009067C,
                                      {world_of(rdram, creature), static_cast<uint32_t>(cd::kRollEffect), 1, creature,
                                       read_u32(rdram, cd::kRollFar), read_u32(rdram, cd::kRollNear), f32_bits(0.0f)}));
        } else {
            call(rdram, ctx, func_80091068,
                 {emitter, f32_bits(static_cast<float>(static_cast<double>(s) + read_f64(rdram, cd::kRollVolume)))});
            call(rdram, ctx, func_80091060,
                 {emitter, f32_bits(static_cast<float>(static_cast<double>(s * f(rdram, cd::kRollPitch)) -
                                                       read_f64(rdram, cd::kRollPitchOffset)))});
        }
    } else {
        if (static_cast<double>(read_f32(rdram, creature + R::kCallAccumulator)) > read_f64(rdram, cd::kCallThreshold)) {
            const int32_t call_id = cd::kFirstCall + static_cast<int32_t>(call(rdram, ctx, func_80098E68, {0, 3}));
            positional(rdram, ctx, creature, call_id, 0, cd::kCallFar, cd::kCallNear, cd::kCallNear);
            write_f32(rdram, creature + R::kCallAccumulator, 0.0f);
        }
        const float random = call_ff(rdram, ctx, func_80098ED4, f(rdram, cd::kCallLow), f(rdram, cd::kCallHigh));
        write_f32(rdram, creature + R::kCallAccumulator,
                  read_f32(rdram, creature + R::kCallAccumulator) + dt * length(load_vec3(rdram, spin)) * random);
    }

    const uint32_t head = read_u32(rdram, creature + R::kHead);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (player != 0 && length(sub(load_vec3(rdram, player + GameObject::kWorldPosition),
                                  load_vec3(rdram, creature + GameObject::kWorldPosition))) < f(rdram, cd::kHeadDistance)) {
        call(rdram, ctx, func_80082838, {head, read_u32(rdram, creature + R::kLookAt), f32_bits(cd::kHeadBlend), look});
    } else {
        call(rdram, ctx, func_80056BD0, {look});
    }
    call_with_stack(rdram, ctx, func_800829B0,
                    {head, f32_bits(dt), look, f32_bits(cd::kHeadRate), read_u32(rdram, cd::kHeadEndRate), read_u32(rdram, cd::kHeadEasing)});
    call(rdram, ctx, func_8004C268, {creature + R::kBody, f32_bits(dt)});
}

// World-step pass (a0 creature, a1 f32 dt): the default force; out of idle the body is steered
// towards the heading, leaning by the speed.
GAME_FUNCTION(0x800390BC, func_800390BC) {
    const uint32_t creature = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_8008080C, {creature, dt});
    if (read_s32(rdram, creature + R::kMode) == R::kIdle) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x90);
    const uint32_t h = frame.at(0x18), l = frame.at(0x3C), r = frame.at(0x60);
    call_f(rdram, ctx, mtx3f_rotate_axis, read_f32(rdram, creature + R::kHeading), {kUnitZ, h});
    const float lean = length(load_vec3(rdram, creature + R::kVelocity)) * f(rdram, cd::kLeanA) * f(rdram, cd::kLeanB);
    call_f(rdram, ctx, mtx3f_rotate_axis, lean, {kUnitY, l});
    call(rdram, ctx, mtx3f_concat, {h, l, r});
    call_with_stack(rdram, ctx, func_80082A78,
                    {creature, dt, r, 0, read_u32(rdram, cd::kSteerSpeed), read_u32(rdram, cd::kSteerAcceleration)});
}

// Draw (a0 creature, a1 camera): the standard draw, then the segmented body.
GAME_FUNCTION(0x800391AC, func_800391AC) {
    const uint32_t creature = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {creature, camera});
    call(rdram, ctx, func_8004B420, {creature + R::kBody, camera});
}

// Messages (a0 creature, a1 message, a2 argument): the segmented body first, then the body handler.
GAME_FUNCTION(0x8003920C, func_8003920C) {
    const uint32_t creature = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_8004C2A8, {creature + R::kBody, message, argument});
    call(rdram, ctx, func_80084704, {creature, message, argument});
}

// The segmented body's two forwarding slots (a0 creature, further arguments passed on).
GAME_FUNCTION(0x8003918C, func_8003918C) {
    ctx->r4 = sign_extend(a0(ctx) + R::kBody);
    func_8004BB64(rdram, ctx);
}
GAME_FUNCTION(0x800391EC, func_800391EC) {
    ctx->r4 = sign_extend(a0(ctx) + R::kBody);
    func_8004C44C(rdram, ctx);
}
