// The player's physics pass: the base body pass, the orientation drive, the damped springs that
// couple the lower and upper bodies to the player (their reaction acts back on it), and the
// walking and vertical forces with a filter that keeps the player from pushing into walls.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/vector_math.h"

namespace quorix::game::player_detail {

void wall_filter(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t v, float threshold, double minimum) {
    Locals locals(rdram, ctx, 12);
    const uint32_t n = locals.vec3();
    for_each_contact(rdram, body, [&](uint32_t contact) {
        const Vec3 normal = load_vec3(rdram, contact + ContactRecord::kNormal);
        const float s = dot(normal, load_vec3(rdram, v));
        const bool first = word_at(rdram, contact, ContactRecord::kSideA + ContactRecord::kRoot) == body;
        if (first == (s < threshold)) {
            store_vec3(rdram, n, {normal[0], normal[1], 0.0f});
            if (static_cast<double>(safe_normalize(rdram, ctx, n, kUnitAxisX)) >= minimum) {
                call(rdram, ctx, func_8009AF20, {v, n, v});
            }
        }
        return true;
    });
}

} // namespace quorix::game::player_detail

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace D = player_data::physics;
namespace S = PlayerState;

bool spring_off(const uint8_t* rdram, uint32_t object) {
    return (context_flags(rdram, object) & TrackInstance::kDrivePosition) != 0;
}

// The pull u on a sub-body and its reaction on the player: turned into the player's frame,
// scaled, and limited to what the player's linear constraint allows.
void pull(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t body, const Vec3& u, uint32_t reaction) {
    Locals locals(rdram, ctx, 36);
    const uint32_t pulled = locals.vec3(), w = locals.vec3(), allowed = locals.vec3();
    store_vec3(rdram, pulled, u);
    call(rdram, ctx, func_80081E54, {body, pulled});
    rotate(rdram, ctx, w, player + GameObject::kLocalRotation, pulled);
    store_vec3(rdram, w, scale(load_vec3(rdram, w), read_f32(rdram, reaction)));
    call_with_stack(rdram, ctx, func_800834F4, {player, player + PhysicsBody::kLinearAxis, w, allowed, 0});
    call(rdram, ctx, func_80081E54, {player, allowed});
}

// The upper body's spring toward its rest point with the gain and reaction given.
void upper_spring(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t gain, uint32_t reaction) {
    const uint32_t upper = word_at(rdram, player, P::kUpperBody);
    if (spring_off(rdram, upper)) {
        return;
    }
    const Vec3 d = sub(load_vec3(rdram, upper + GameObject::kHomePosition), load_vec3(rdram, upper + GameObject::kLocalPosition));
    const Vec3 u = add(scale(d, read_f32(rdram, gain)), scale(load_vec3(rdram, upper + GameObject::kVelocity), -15.0f));
    pull(rdram, ctx, player, upper, u, reaction);
}

} // namespace

// The lower body's spring toward its target point: a gain curve by the distance (by whether the
// target is above it, on the ground), limited, with its share of the world's gravity.
GAME_FUNCTION(0x8005E8A0, func_8005E8A0) {
    const uint32_t player = a0(ctx);
    const uint32_t lower = word_at(rdram, player, P::kLowerBody);
    if (spring_off(rdram, lower)) {
        return;
    }
    const Vec3 d = sub(load_vec3(rdram, player + P::kLowerTarget), load_vec3(rdram, lower + GameObject::kLocalPosition));
    float m = length(d), gain = 0.0f;
    if (m > read_f32(rdram, D::kLowerSlack)) {
        uint32_t curve = D::kGainOther;
        if (state_of(rdram, player) == S::kGround) {
            curve = d[2] > 0.0f ? D::kGainAbove : D::kGainBelow;
        }
        gain = kit::quadratic_at(rdram, curve, m);
    } else {
        m = read_f32(rdram, D::kLowerSlackLength);
    }
    gain = clamp_abs(rdram, ctx, gain, read_f32(rdram, D::kLowerLimit));
    Vec3 u = add(scale(d, gain / m), scale(load_vec3(rdram, lower + GameObject::kVelocity), -9.0f));
    u[2] += 2.0f * read_f32(rdram, world_of(rdram, player) + GameWorld::kGravity + 8);
    pull(rdram, ctx, player, lower, u, D::kLowerReaction);
}

// The upper body's spring with the second pair of gains; reached through a class descriptor.
GAME_FUNCTION(0x8005EA60, func_8005EA60) { upper_spring(rdram, ctx, a0(ctx), D::kTwinGain, D::kTwinReaction); }

// The wall filter as a routine (a1 the vector, changed in place).
GAME_FUNCTION(0x8005EB60, func_8005EB60) {
    wall_filter(rdram, ctx, a0(ctx), a1(ctx), read_f32(rdram, D::kWallThreshold), read_f64(rdram, D::kWallMinimum));
}

// Steering toward the target heading at the requested speed, braking otherwise, and the
// vertical forces of rising, falling and hovering.
GAME_FUNCTION(0x8005ECA8, func_8005ECA8) {
    const uint32_t player = a0(ctx);
    if (spring_off(rdram, player)) {
        return;
    }
    const int32_t state = state_of(rdram, player);
    if ((state >= S::kJump && state <= S::kPole) || state == S::kHover || state == S::kThrow || state == S::kSeek) {
        call(rdram, ctx, func_80081E54, {player, player + P::kPoleCommand});
    }
    Locals locals(rdram, ctx, 48);
    const uint32_t v = locals.vec3(), c = locals.vec3(), h = locals.vec3(), u = locals.vec3();
    const Vec3 velocity = load_vec3(rdram, player + GameObject::kVelocity);
    store_vec3(rdram, v, {velocity[0], velocity[1], 0.0f});
    float m = length(load_vec3(rdram, v));
    if (m < read_f32(rdram, D::kStillSpeed)) {
        copy_vec3(rdram, v, kUnitAxisX);
        m = read_f32(rdram, D::kStillLength);
    }
    cross_product(rdram, ctx, c, kReferenceAxisA, v);
    const float mc = length(load_vec3(rdram, c));
    polar(rdram, ctx, h, read_f32(rdram, player + P::kTargetHeading), read_f32(rdram, D::kUnit), 0.0f);
    const Vec3 hv = load_vec3(rdram, h), vv = load_vec3(rdram, v), cv = load_vec3(rdram, c);
    float a = dot(hv, vv) / m;
    float b = dot(hv, cv) / mc;
    float k;
    if (a < 0.0f) {
        k = read_f32(rdram, D::kReverse);
    } else if (m < read_f32(rdram, D::kSlowSpeed)) {
        const float r = m / read_f32(rdram, D::kSlowSpeed);
        k = 2.0f * m * r + (read_f32(rdram, D::kUnit) - r) * read_f32(rdram, D::kSlowBase);
    } else {
        k = read_f32(rdram, D::kForward);
    }
    a = a * k;
    b = b * read_f32(rdram, D::kSideGain);
    const float speed = read_f32(rdram, player + P::kRequestedSpeed);
    store_vec3(rdram, u, add(scale(vv, a * speed / m - read_f32(rdram, D::kBrake)), scale(cv, b * speed / mc)));
    wall_filter(rdram, ctx, player, u, read_f32(rdram, D::kStepWallThreshold), read_f64(rdram, D::kStepWallMinimum));
    call(rdram, ctx, func_80081E54, {player, u});

    const float vz = velocity[2];
    float lift = 0.0f;
    bool push = true;
    if (state == S::kRising) {
        lift = vz * read_f32(rdram, D::kRiseDamping);
    } else if (state == S::kFalling) {
        lift = vz * read_f32(rdram, D::kFallDamping);
    } else if (state == S::kHover) {
        const float q = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kHoverCurve, vz), math_data::kDistanceValueLow, math_data::kDistanceValueHigh);
        lift = q * read_f32(rdram, D::kHoverLift);
    } else {
        push = false;
    }
    if (push) {
        store_vec3(rdram, u, {0.0f, 0.0f, lift});
        call(rdram, ctx, func_80081E54, {player, u});
    }
}

// The physics pass (a1 dt bits), reached through the class descriptor.
GAME_FUNCTION(0x8005F114, func_8005F114) {
    const uint32_t player = a0(ctx), dt_bits = a1(ctx);
    call(rdram, ctx, func_8008080C, {player, dt_bits});
    Locals locals(rdram, ctx, 4);
    const uint32_t flag = locals.word();
    write_s32(rdram, flag, 1);
    call(rdram, ctx, func_8005E2A4, {player, static_cast<uint32_t>(player_mode(rdram, player)), flag, dt_bits});
    call(rdram, ctx, func_8005E8A0, {player, dt_bits});
    upper_spring(rdram, ctx, player, D::kUpperGain, D::kUpperReaction);
    if (read_s32(rdram, flag) == 1) {
        call(rdram, ctx, func_8005ECA8, {player, dt_bits});
    }
}
