// Swinging from a pole (action state 4): the stick drives a swing about the held object, the
// pole sub-state keeps whether the player moves along its reference heading or against it, and
// in every state a second-order follower turns the spin value toward the swing's target.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {
namespace P = Player;
namespace D = player_data::pole;
// If any of these solver-flag bits is set on the held body, the drive direction snaps to the
// stored pole axis, and the pole heading stops following the target heading.
constexpr uint32_t kPoleKindBits = 0x0E000000;
} // namespace

// The pole swing's command and the spin follower (a1 dt bits).
GAME_FUNCTION(0x8005C338, func_8005C338) {
    const uint32_t player = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    // Outside the pole state this stays 0, so the follower at the end still runs and eases the
    // spin back toward zero.
    float spin_target = 0.0f;

    if (state_of(rdram, player) == PlayerState::kPole) {
        // 72 bytes hold the six 12-byte vectors taken below.
        Locals locals(rdram, ctx, 72);
        const uint32_t dir = locals.vec3(), n = locals.vec3(), pole_velocity = locals.vec3(), rel = locals.vec3(),
                       radial = locals.vec3(), along = locals.vec3();
        const uint32_t pole = word_at(rdram, player, P::kCarried);
        const bool kinded = (word_at(rdram, pole, PhysicsBody::kSolverFlags) & kPoleKindBits) != 0;
        const float target_heading = read_f32(rdram, player + P::kTargetHeading);

        // dir is a horizontal unit vector (radius 1, z 0) at the target heading plus the stored
        // offset.
        polar(rdram, ctx, dir, target_heading + read_f32(rdram, D::kHeadingOffset), 1.0f, 0.0f);
        float drive = read_f32(rdram, player + P::kRequestedSpeed);
        // The drive is projected onto the pole axis and made non-negative, with dir flipped to
        // match. For example, with p = -0.5 and drive 2, p·drive is -1, so dir becomes -axis and
        // drive becomes 1.
        if (kinded) {
            const Vec3 axis = load_vec3(rdram, player + P::kPoleAxis);
            const float p = dot(load_vec3(rdram, dir), axis);
            if (p * drive < 0.0f) {
                store_vec3(rdram, dir, neg(axis));
                drive = -(p * drive);
            } else {
                store_vec3(rdram, dir, axis);
                drive = p * drive;
            }
        }

        // Still becomes Along or Against once the drive passes kStart; the wrapped heading gap
        // against kAlong picks which. Along or Against falls back to Still below kStop, and the
        // state it left is kept in kPolePrevious.
        int32_t s = s32_at(rdram, player, P::kPoleState);
        const int32_t before = s;
        if (s == P::kPoleStill && drive > read_f32(rdram, D::kStart)) {
            const float off = std::fabs(wrap(rdram, ctx, target_heading - read_f32(rdram, player + P::kPoleHeading)));
            s = off <= read_f32(rdram, D::kAlong) ? P::kPoleAlong : P::kPoleAgainst;
        } else if ((s == P::kPoleAlong || s == P::kPoleAgainst) && drive < read_f32(rdram, D::kStop)) {
            write_s32(rdram, player + P::kPolePrevious, s);
            s = P::kPoleStill;
        }
        // The state time is stamped only on a change, so it marks when the current state began.
        if (s != before) {
            write_s32(rdram, player + P::kPoleState, s);
            write_f32(rdram, player + P::kPoleStateTime, game_time(rdram));
        }
        // A stopped player keeps the spin sign of the way it last moved. In any other pole state
        // the target stays 0.
        const bool after_against = s32_at(rdram, player, P::kPolePrevious) == P::kPoleAgainst;
        if (s == P::kPoleAlong || (s == P::kPoleStill && !after_against)) {
            spin_target = -drive * read_f32(rdram, D::kSpinScale);
        } else if (s == P::kPoleAgainst || (s == P::kPoleStill && after_against)) {
            spin_target = drive * read_f32(rdram, D::kSpinScale);
        }
        if (s == P::kPoleAlong && drive > read_f32(rdram, D::kFollow) && !kinded) {
            write_f32(rdram, player + P::kPoleHeading, target_heading);
        }

        // n points from the player to the pole and is normalized, with r its former length;
        // kReferenceAxisA stands in when the two points coincide.
        store_vec3(rdram, n, sub(load_vec3(rdram, pole + GameObject::kWorldPosition), load_vec3(rdram, player + GameObject::kWorldPosition)));
        const float r = safe_normalize(rdram, ctx, n, kReferenceAxisA);
        call(rdram, ctx, func_8008208C, {pole, pole + GameObject::kWorldPosition, pole_velocity, 0});
        // rel is the player's velocity less the one func_8008208C wrote for the pole at its own
        // position.
        store_vec3(rdram, rel, sub(load_vec3(rdram, player + GameObject::kVelocity), load_vec3(rdram, pole_velocity)));
        call(rdram, ctx, func_8009AEC8, {rel, n, radial});
        // Whatever func_8009AEC8 wrote to radial is taken from rel to leave tang.
        const Vec3 tang = sub(load_vec3(rdram, rel), load_vec3(rdram, radial));
        // tang reuses pole_velocity's block, which is no longer read, so the six blocks still fit
        // in 72 bytes.
        const uint32_t tang_at = pole_velocity;
        store_vec3(rdram, tang_at, tang);
        call(rdram, ctx, func_8009AEC8, {tang_at, dir, along});
        const Vec3 a = load_vec3(rdram, along), perp = sub(tang, a), nv = load_vec3(rdram, n);
        // c1 is a spring on the distance from the rest length along n, less ten times radial.
        const Vec3 c1 = sub(scale(nv, (r - read_f32(rdram, D::kRestLength)) * read_f32(rdram, D::kRadialGain)),
                            scale(load_vec3(rdram, radial), 10.0f));
        Vec3 c2;
        // Above kFastSpeed both parts share one damping constant; below it they have their own.
        if (length(load_vec3(rdram, rel)) > read_f32(rdram, D::kFastSpeed)) {
            c2 = add(scale(perp, read_f32(rdram, D::kFastDamping)), scale(a, read_f32(rdram, D::kFastDamping)));
        } else {
            c2 = add(scale(perp, read_f32(rdram, D::kSideDamping)), scale(a, read_f32(rdram, D::kAlongDamping)));
        }
        // The drive curve is evaluated at n's vertical component and clamped to the distance-value
        // range.
        const float q = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kDriveCurve, nv[2]), math_data::kDistanceValueLow, math_data::kDistanceValueHigh);
        const float k = read_f32(rdram, option(rdram, player_bits::kOptionPoleDrive) ? D::kDriveAlternative : D::kDrive);
        const Vec3 push = scale(load_vec3(rdram, dir), q * drive * k);
        const Vec3 side = cross(push, nv);
        // The command sums the spring, the damping and the push crossed with n.
        store_vec3(rdram, player + P::kPoleCommand, add(add(c1, c2), side));
    }

    // The follower sets rate += dt·((target - spin)·stiffness + rate·damping), then moves spin by
    // the new rate. For example, spin 0, target 1, stiffness 10, rate 0 and dt 0.1 give rate 1 and
    // spin 0.1.
    const float spin = read_f32(rdram, player + P::kSpin);
    const float e = (spin_target - spin) * read_f32(rdram, D::kSpinStiffness);
    const float rate = read_f32(rdram, player + P::kSpinRate) +
                       dt * (e + read_f32(rdram, player + P::kSpinRate) * read_f32(rdram, D::kSpinDamping));
    write_f32(rdram, player + P::kSpinRate, rate);
    write_f32(rdram, player + P::kSpin, spin + dt * rate);
}
