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

float horizontal_distance(const Vec3& a, const Vec3& b) { return horizontal_length(sub(a, b)); }

// What one decision sees: the creature and the player, their positions and home, the horizontal
// distances between the three, what the player carries, and two scratch vectors in the caller's
// frame.
struct Decision {
    uint32_t creature, player;
    float now;
    Vec3 c, p, home;
    float d_pl, d_hp, d_hc;
    bool holds;
    uint32_t held;
    uint32_t v_at, step;
};

void set_mode(uint8_t* rdram, mivora_context* ctx, const Decision& d, int32_t m, uint32_t target) {
    call(rdram, ctx, func_80038104, {d.creature, static_cast<uint32_t>(m), target});
}

// Following: the held object when the player holds one near (and it is not the body's target
// already); home when the player is beyond the follow range; else towards the player, less the
// part along the player's own velocity. True when the mode changed and the rule runs again.
bool follow(uint8_t* rdram, mivora_context* ctx, const Decision& d, Vec3& v) {
    if (d.holds && d.d_pl < read_f32(rdram, cd::kFetchDistance) && d.held != read_u32(rdram, d.creature + R::kBodyTarget)) {
        set_mode(rdram, ctx, d, R::kFetch, d.held);
        return true;
    }
    if (d.d_hp > read_f32(rdram, cd::kFollowRange)) {
        set_mode(rdram, ctx, d, R::kReturn, 0);
        return true;
    }
    store_vec3(rdram, d.step, scale(sub(d.p, d.c), read_f32(rdram, cd::kFollowFactor) / d.d_pl));
    call(rdram, ctx, func_8009AF20, {d.player + GameObject::kVelocity, d.step, d.v_at});
    v = load_vec3(rdram, d.v_at);
    return false;
}

// Fetching: back to following when the player holds nothing, home beyond the fetch range; close to
// the target once the player has held it long enough, it picks it up (carrying); it orbits towards
// the target round the player.
bool fetch(uint8_t* rdram, mivora_context* ctx, const Decision& d, Vec3& v) {
    if (d.held == 0) {
        set_mode(rdram, ctx, d, R::kFollow, 0);
        return true;
    }
    if (d.d_hp > read_f32(rdram, cd::kFetchRange)) {
        set_mode(rdram, ctx, d, R::kReturn, 0);
        return true;
    }
    const uint32_t target = read_u32(rdram, d.creature + R::kBodyTarget);
    if (length(sub(d.c, load_vec3(rdram, target + GameObject::kWorldPosition))) < read_f32(rdram, cd::kPickUp) &&
        d.now - read_f32(rdram, d.player + Player::kCarryModeTime) > read_f32(rdram, cd::kHoldTime)) {
        call(rdram, ctx, play_sound, {static_cast<uint32_t>(cd::kPickUpSound), 0, 128, 128});
        set_mode(rdram, ctx, d, R::kCarry, 0);
    }
    call_with_stack(rdram, ctx, func_80038630,
                    {d.creature + GameObject::kWorldPosition, target + GameObject::kWorldPosition,
                     d.player + GameObject::kWorldPosition, f32_bits(cd::kOrbitStep), d.step});
    v = scale(sub(load_vec3(rdram, d.step), d.c), read_f32(rdram, cd::kFetchSpeed));
    return false;
}

// Carrying: a body that lost its hold drops it (following again); a player holding something near
// has it fetched again; otherwise it keeps its distance from the player within the carry range.
bool carry(uint8_t* rdram, mivora_context* ctx, const Decision& d, Vec3& v) {
    if (read_s32(rdram, d.creature + R::kBodyMode) < 3) {
        object_sound(rdram, ctx, d.creature, static_cast<uint32_t>(cd::kDropSound), 0, cd::kDropFar, cd::kDropNear, cd::kDropNear);
        set_mode(rdram, ctx, d, R::kFollow, 0);
        return true;
    }
    if (d.holds && d.d_pl < read_f32(rdram, cd::kRefetch)) {
        set_mode(rdram, ctx, d, R::kFetch, d.held);
        return true;
    }
    if (!(d.d_pl > read_f32(rdram, cd::kCarryFar))) {
        float k;
        if (d.d_pl < read_f32(rdram, cd::kCarryNear)) k = 0.0f;
        else if (d.d_pl > read_f32(rdram, cd::kCarryFull)) k = read_f32(rdram, cd::kCarryFullValue);
        else k = (d.d_pl - read_f32(rdram, cd::kCarryNear)) * read_f32(rdram, cd::kCarrySlope);
        v = scale(sub(d.p, d.c), (k - read_f32(rdram, cd::kCarryOffset)) * read_f32(rdram, cd::kCarryScale) / d.d_pl);
    }
    return false;
}

// Returning home: away from home it rolls there (put back home once per interval); close to home
// and nearly still, it idles.
bool go_home(uint8_t* rdram, mivora_context* ctx, const Decision& d, Vec3& v) {
    if (d.d_hc >= read_f32(rdram, cd::kHomeClose)) {
        if (d.now - read_f32(rdram, d.creature + R::kModeTime) > read_f32(rdram, cd::kInteractionInterval)) {
            write_f32(rdram, d.creature + R::kModeTime, d.now);
            call(rdram, ctx, func_80081B10, {d.creature, 0});
        } else {
            v = scale(sub(d.home, d.c), read_f32(rdram, cd::kHomeSpeed) / d.d_hc);
        }
    } else if (length(load_vec3(rdram, d.creature + GameObject::kVelocity)) < read_f32(rdram, cd::kRestSpeed)) {
        set_mode(rdram, ctx, d, R::kIdle, 0);
        return true;
    }
    return false;
}

// The wanted velocity v kept, and the heading: from facing the player towards the way v goes, the
// more the faster it goes.
void face(uint8_t* rdram, mivora_context* ctx, const Decision& d, const Vec3& v) {
    const Vec3 to_player = sub(d.p, d.c);
    const float a_p = call_ff(rdram, ctx, func_8009990C, to_player[1], to_player[0]);
    const float a_v = call_ff(rdram, ctx, func_8009990C, v[1], v[0]);
    const float speed = length(v);
    float blend;
    if (speed < read_f32(rdram, cd::kBlendFrom)) blend = 0.0f;
    else if (speed > read_f32(rdram, cd::kBlendAbove)) blend = read_f32(rdram, cd::kBlendFull);
    else blend = (speed - read_f32(rdram, cd::kBlendFrom)) / read_f32(rdram, cd::kBlendSpan);
    store_vec3(rdram, d.creature + R::kVelocity, v);
    write_f32(rdram, d.creature + R::kHeading, a_p + blend * call_f(rdram, ctx, func_80098900, a_v - a_p));
}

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
    float best = read_f32(rdram, cd::kLooseDistance);
    for (int32_t i = 0; i < read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount); i++) {
        const uint32_t o = read_u32(rdram, read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray) + 4u * static_cast<uint32_t>(i));
        if (read_s32(rdram, o + GameObject::kChildCount) >= 1 || read_u32(rdram, o + PhysicsBody::kLinearMode) != 0 ||
            read_f32(rdram, o + PhysicsBody::kBoundingRadius) > read_f32(rdram, cd::kLooseSize)) {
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
        object_sound(rdram, ctx, creature, static_cast<uint32_t>(cd::kLeaveSound), 0, cd::kLeaveFar, cd::kLeaveNear,
                     cd::kLeaveNear);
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
        object_sound(rdram, ctx, creature, static_cast<uint32_t>(cd::kFetchSound), 0, cd::kFetchFar, cd::kFetchNear,
                     cd::kFetchNear);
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
        const float k = read_f32(rdram, old == R::kIdle ? cd::kScaleFromIdle : cd::kScaleToIdle);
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
    StackFrame frame(rdram, ctx, 0x40);
    Decision d{};
    d.creature = creature;
    d.player = player;
    d.now = game_time(rdram);
    d.c = load_vec3(rdram, creature + GameObject::kWorldPosition);
    d.p = load_vec3(rdram, player + GameObject::kWorldPosition);
    d.home = load_vec3(rdram, creature + R::kHome);
    d.d_pl = horizontal_distance(d.c, d.p);
    d.d_hp = horizontal_distance(d.home, d.p);
    d.d_hc = horizontal_distance(d.home, d.c);
    d.holds = read_s32(rdram, player + Player::kCarryMode) >= 3;
    d.held = read_u32(rdram, player + Player::kCarried);
    d.v_at = frame.at(0x18);
    d.step = frame.at(0x24);
    Vec3 v{0.0f, 0.0f, 0.0f};
    for (int pass = 0; pass < kDecidePasses; pass++) {
        v = {0.0f, 0.0f, 0.0f};
        if (d.d_hc > read_f32(rdram, cd::kStray)) {
            set_mode(rdram, ctx, d, R::kReturn, 0);
        }
        bool again = false;
        switch (read_s32(rdram, creature + R::kMode)) {
        case R::kIdle:
            if (d.d_hp < read_f32(rdram, cd::kNotice)) {
                set_mode(rdram, ctx, d, R::kFollow, 0);
                again = true;
            }
            break;
        case R::kFollow: again = follow(rdram, ctx, d, v); break;
        case R::kFetch: again = fetch(rdram, ctx, d, v); break;
        case R::kCarry: again = carry(rdram, ctx, d, v); break;
        case R::kReturn: again = go_home(rdram, ctx, d, v); break;
        default: break;
        }
        if (!again) break;
    }
    store_vec3(rdram, d.v_at, v);
    call_with_stack(rdram, ctx, func_80038468,
                    {creature + R::kHome, f32_bits(cd::kLeashRadius), creature + GameObject::kWorldPosition,
                     f32_bits(cd::kLeashTime), d.v_at});
    face(rdram, ctx, d, load_vec3(rdram, d.v_at));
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
                  read_f32(rdram, cd::kRollScale);
        if (static_cast<double>(s) > read_f64(rdram, cd::kRollCap)) s = read_f32(rdram, cd::kRollCapped);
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
                 {emitter, f32_bits(static_cast<float>(static_cast<double>(s * read_f32(rdram, cd::kRollPitch)) -
                                                       read_f64(rdram, cd::kRollPitchOffset)))});
        }
    } else {
        if (static_cast<double>(read_f32(rdram, creature + R::kCallAccumulator)) > read_f64(rdram, cd::kCallThreshold)) {
            const int32_t call_id = cd::kFirstCall + static_cast<int32_t>(call(rdram, ctx, func_80098E68, {0, 3}));
            object_sound(rdram, ctx, creature, static_cast<uint32_t>(call_id), 0, cd::kCallFar, cd::kCallNear, cd::kCallNear);
            write_f32(rdram, creature + R::kCallAccumulator, 0.0f);
        }
        const float random = call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, cd::kCallLow), read_f32(rdram, cd::kCallHigh));
        write_f32(rdram, creature + R::kCallAccumulator,
                  read_f32(rdram, creature + R::kCallAccumulator) + dt * length(load_vec3(rdram, spin)) * random);
    }

    const uint32_t head = read_u32(rdram, creature + R::kHead);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (player != 0 && length(sub(load_vec3(rdram, player + GameObject::kWorldPosition),
                                  load_vec3(rdram, creature + GameObject::kWorldPosition))) < read_f32(rdram, cd::kHeadDistance)) {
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
    const float lean = length(load_vec3(rdram, creature + R::kVelocity)) * read_f32(rdram, cd::kLeanA) * read_f32(rdram, cd::kLeanB);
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
