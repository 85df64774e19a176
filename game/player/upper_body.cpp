// The upper body's facing, a stage of the frame update: the target orientation chosen by a fixed
// order of rules (a look-at the message box asks for, the sought target, the throw aim, the
// first-person look, the carried object), then driven toward by the body's orientation drive.
#include "player/player_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"

namespace quorix::game::player_detail {
namespace {

namespace P = Player;
namespace D = player_data::facing;

// Passes the weight as its raw float bits, since every argument to call travels as a 32-bit word;
// target is the matrix the caller hands to each rule.
void face_point(uint8_t* rdram, mivora_context* ctx, uint32_t upper, uint32_t point, float weight, uint32_t target) {
    call(rdram, ctx, func_80082838, {upper, point, f32_bits(weight), target});
}

// Toward the last aim point, the yaw part of the way from the heading and the pitch scaled by
// the aim distance.
void face_aim(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t upper, uint32_t target) {
    // The aim points are read from the last one stored, so with a count of 0 or less the target
    // stays as the caller left it, the identity.
    const int32_t n = s32_at(rdram, player, P::kAimPointCount);
    if (n <= 0) {
        return;
    }
    // 48 bytes hold three words (12) and a 3x3 float matrix (36).
    Locals locals(rdram, ctx, 48);
    const uint32_t yaw_at = locals.word(), pitch_at = locals.word(), distance_at = locals.word(), r = locals.mtx3();
    // With n = 3 the point read is the third, at 2 * Vec3f::kSize past the array's start.
    const uint32_t point = word_at(rdram, player, P::kAimPoints) + Vec3f::kSize * static_cast<uint32_t>(n - 1);
    call_with_stack(rdram, ctx, func_8003C9A4, {point, upper + GameObject::kWorldPosition, yaw_at, pitch_at, distance_at});
    const float heading = read_f32(rdram, player + P::kHeading);
    // The yaw difference is wrapped before scaling, so the body turns the short way; with a share
    // of 0.5, a heading of 0 and an aim yaw of 1.0 the yaw comes to 0.5.
    const float yaw = wrap(rdram, ctx, read_f32(rdram, yaw_at) - heading) * read_f32(rdram, D::kAimYawShare) + heading;
    // The aim distance goes through the curve, and the result is clamped to the distance range
    // before it scales the pitch.
    const float q = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kAimCurve, read_f32(rdram, distance_at)), math_data::kDistanceValueLow, math_data::kDistanceValueHigh);
    float pitch = q * read_f32(rdram, pitch_at);
    // The limits are doubles, so the pitch is widened for the comparison; a pitch past either
    // limit is replaced by that limit's own value, not clamped to it.
    if (static_cast<double>(pitch) < read_f64(rdram, D::kPitchLow)) {
        pitch = read_f32(rdram, D::kPitchAtLow);
    } else if (static_cast<double>(pitch) > read_f64(rdram, D::kPitchHigh)) {
        pitch = read_f32(rdram, D::kPitchAtHigh);
    }
    yaw_pitch(rdram, ctx, r, yaw, pitch);
    // The first argument is 0, unlike face_look, which may pass the player's parent here.
    call(rdram, ctx, func_8001FF38, {0, word_at(rdram, upper, GameObject::kParent), r, target});
}

void face_look(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t upper, uint32_t target) {
    Locals locals(rdram, ctx, 36);
    const uint32_t r = locals.mtx3();
    yaw_pitch(rdram, ctx, r, read_f32(rdram, player + P::kLookYaw), read_f32(rdram, player + P::kLookPitch));
    // The look is taken in the player's parent frame only when the player has a parent and a mode
    // record whose object has a nonzero look-frame word; otherwise 0 is passed.
    uint32_t frame = 0;
    const uint32_t parent = word_at(rdram, player, GameObject::kParent), record = word_at(rdram, player, P::kModeRecord);
    if (parent != 0 && record != 0 &&
        word_at(rdram, word_at(rdram, record, PlayerModeRecord::kObject), PlayerModeRecord::kObjectLookFrame) != 0) {
        frame = parent;
    }
    call(rdram, ctx, func_8001FF38, {frame, word_at(rdram, upper, GameObject::kParent), r, target});
}

// Toward the carried object, with a rate from the carry mode's row by the object's distance from
// the hold point.
void face_carried(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t upper, uint32_t target) {
    const uint32_t object = word_at(rdram, player, P::kCarried);
    Locals locals(rdram, ctx, 12);
    const uint32_t hold = locals.vec3();
    call(rdram, ctx, func_8004B8BC, {player + P::kBeam, 0, hold});
    // m is the carried object's distance from the hold point that func_8004B8BC writes from the
    // beam.
    const float m = length(sub(load_vec3(rdram, object + GameObject::kWorldPosition), load_vec3(rdram, hold)));
    const uint32_t row = D::kRateTable + D::kRateRowSize * static_cast<uint32_t>(carry_mode(rdram, player));
    const float x0 = read_f32(rdram, row), y0 = read_f32(rdram, row + 4), x1 = read_f32(rdram, row + 8), y1 = read_f32(rdram, row + 12);
    float rate;
    // Rates are piecewise linear in m; with x0 = 10, y0 = 1, x1 = 20, y1 = 3 and m = 15, t is 0.5
    // and the rate is 0.5 * 3 + (kOne - 0.5) * 1.
    if (m < x0) {
        rate = y0;
    } else if (m < x1) {
        float t = x1 - x0;
        if (t > read_f32(rdram, D::kNarrowSpan)) {
            t = (m - x0) / (x1 - x0);
        }
        rate = t * y1 + (read_f32(rdram, D::kOne) - t) * y0;
    } else {
        rate = y1;
    }
    face_point(rdram, ctx, upper, object + GameObject::kWorldPosition, rate, target);
}

} // namespace

// target starts as the identity, and at most one rule writes it, the first that matches in this
// order; when none matches, the identity goes to the drive.
void upper_body_facing(uint8_t* rdram, mivora_context* ctx, uint32_t player, float dt) {
    const uint32_t upper = word_at(rdram, player, P::kUpperBody);
    Locals locals(rdram, ctx, 36);
    const uint32_t target = locals.mtx3();
    identity(rdram, ctx, target);
    const float weight = 0.8f;
    const uint32_t look_at = read_u32(rdram, player_words::kLookAtObject);
    const int32_t mode = player_mode(rdram, player);
    if (read_s32(rdram, player_words::kLookAtState) == player_words::kLookAtShown && look_at != 0) {
        face_point(rdram, ctx, upper, look_at + GameObject::kWorldPosition, weight, target);
    } else if (state_of(rdram, player) == PlayerState::kSeek) {
        face_point(rdram, ctx, upper, player + P::kTargetPoint, weight, target);
    } else if (carry_mode(rdram, player) == CarryMode::kAiming) {
        face_aim(rdram, ctx, player, upper, target);
    } else if (s32_at(rdram, player, P::kFirstPerson) != 0) {
        face_look(rdram, ctx, player, upper, target);
    } else if ((!has_mode_record(rdram, player) || mode == 0 || mode == 1 || mode == 4) &&
               word_at(rdram, player, P::kCarried) != 0) {
        face_carried(rdram, ctx, player, upper, target);
    }
    // The drive runs every frame, whatever rule matched, with dt, the target, 12.0 and the two
    // drive words.
    call_with_stack(rdram, ctx, func_800829B0,
                    {upper, f32_bits(dt), target, f32_bits(12.0f), read_u32(rdram, D::kDriveRate), read_u32(rdram, D::kDriveTime)});
}

} // namespace quorix::game::player_detail
