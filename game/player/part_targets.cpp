// The part targets of the frame update: the posed parts, the lagged part's follower, the lower
// body's target point for its coupling spring (blended up after a take-off), the pole swing, the
// rolling angle of the lower body, then the lean, tail and sub-body locks.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/rate_ramps.h"

namespace quorix::game::player_detail {
namespace {

namespace P = Player;
namespace D = player_data::targets;
namespace S = PlayerState;

void lagged_follower(uint8_t* rdram, mivora_context* ctx, uint32_t player, float dt) {
    const uint32_t part = word_at(rdram, player, P::kLaggedPart);
    Locals locals(rdram, ctx, 12);
    const uint32_t rest = locals.vec3();
    call(rdram, ctx, func_8001FDB4, {word_at(rdram, part, GameObject::kParent), 0, part + GameObject::kHomePosition, rest});
    const Vec3 stretch = sub(load_vec3(rdram, rest), load_vec3(rdram, player + P::kLagPosition));
    store_vec3(rdram, player + P::kStretch, stretch);
    Vec3 r = sub(scale(load_vec3(rdram, player + GameObject::kVelocity), read_f32(rdram, D::kLagVelocityShare)),
                 load_vec3(rdram, player + P::kLagVelocity));
    r = add(scale(stretch, read_f32(rdram, D::kLagSpring)), scale(r, 5.0f));
    r[2] = 2.0f * r[2];
    const Vec3 v = add(scale(load_vec3(rdram, player + P::kLagVelocity), read_f32(rdram, D::kLagVelocityKeep)), scale(r, dt));
    store_vec3(rdram, player + P::kLagVelocity, v);
    store_vec3(rdram, player + P::kLagPosition,
               add(scale(load_vec3(rdram, player + P::kLagPosition), read_f32(rdram, D::kLagPositionKeep)), scale(v, dt)));
}

// The lower body's target: its rest point, raised toward the start point while hanging or held,
// and for a while after a take-off in the air states (the settle latch restarts that blend).
void lower_target(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const uint32_t rest = word_at(rdram, player, P::kLowerBody) + GameObject::kHomePosition;
    const uint32_t target = player + P::kLowerTarget;
    const int32_t state = state_of(rdram, player);
    if (state == S::kPole || state == S::kRecovery || state == S::kHeld) {
        lerp(rdram, ctx, target, read_f32(rdram, D::kHangBlend), player + P::kRaisedStart, rest);
        return;
    }
    const bool air = (state >= S::kJump && state <= S::kFalling) || state == S::kHover || state == S::kThrow || state > S::kLast;
    if (!air) {
        copy_vec3(rdram, target, rest);
        return;
    }
    const float elapsed = game_time(rdram) - read_f32(rdram, player + P::kSettleTime);
    const double blend_time = read_f64(rdram, D::kBlendTime);
    if (static_cast<double>(elapsed) < blend_time) {
        const auto u = static_cast<float>(static_cast<double>(elapsed) / blend_time);
        const float s = kit::quadratic_at(rdram, D::kBlendCurve, u) * read_f32(rdram, player + P::kTakeOff);
        lerp(rdram, ctx, target, s, player + P::kRaisedStart, rest);
        return;
    }
    copy_vec3(rdram, target, rest);
    if (s32_at(rdram, player, P::kSettled) == 0 &&
        static_cast<double>(std::fabs(read_f32(rdram, player + GameObject::kVelocity + 8))) < read_f64(rdram, D::kSettleSpeed)) {
        write_s32(rdram, player + P::kSettled, 1);
        write_f32(rdram, player + P::kSettleTime, game_time(rdram));
    }
}

// The drawn rolling of the lower body: from the supporting contact's sliding speed, else
// decaying.
void rolling(uint8_t* rdram, mivora_context* ctx, uint32_t player, float dt) {
    const uint32_t lower = word_at(rdram, player, P::kLowerBody);
    float rate;
    if (s32_at(rdram, player, P::kSupported) != 0) {
        const Vec3 slide = load_vec3(rdram, player + P::kSupportContact + ContactRecord::kVelocityDifference);
        rate = dot(slide, load_vec3(rdram, lower + GameObject::kWorldRotation)) / read_f32(rdram, lower + PhysicsBody::kSphereRadius);
        if (word_at(rdram, player, P::kSupportSide) == 1) {
            rate = -rate;
        }
    } else {
        call_ff_with_stack(rdram, ctx, func_800989C0, read_f32(rdram, player + P::kRollRate), dt,
                           {f32_bits(40.0f), f32_bits(2.0f), read_u32(rdram, D::kRollDecay)});
        rate = f0(ctx);
    }
    write_f32(rdram, player + P::kRollRate, rate);
    write_f32(rdram, player + P::kRoll, wrap(rdram, ctx, read_f32(rdram, player + P::kRoll) + dt * rate));
}

} // namespace

void part_targets(uint8_t* rdram, mivora_context* ctx, uint32_t player, float dt) {
    call(rdram, ctx, func_8005C210, {player, f32_bits(dt)});
    lagged_follower(rdram, ctx, player, dt);
    lower_target(rdram, ctx, player);
    call(rdram, ctx, func_8005C338, {player, f32_bits(dt)});
    rolling(rdram, ctx, player, dt);
    call(rdram, ctx, func_8005C868, {player, f32_bits(dt)});
    call(rdram, ctx, func_8005CC70, {player});
}

} // namespace quorix::game::player_detail
