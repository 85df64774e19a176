// The tether hunter's update: the state machine around the player's distance, the ground-following
// chase and return, the aiming of the tether and its partner while coupled and swinging, the
// trail of points and the sphere that bounds hunter and trail for the camera.
#include <algorithm>
#include <cmath>
#include <limits>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/effects.h"
#include "quorix_game/functions.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/player.h"
#include "quorix_game/puzzles.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/sound.h"
#include "quorix_game/tether_hunter.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

using namespace quorix::game;
namespace T = TetherHunter;
namespace D = tether_hunter_data;

namespace {

uint32_t word_at(const uint8_t* rdram, uint32_t address) { return read_u32(rdram, address); }
int32_t state_of(const uint8_t* rdram, uint32_t hunter) { return read_s32(rdram, hunter + T::kState); }
float time_in_state(const uint8_t* rdram, uint32_t hunter) {
    return game_time(rdram) - read_f32(rdram, hunter + T::kStateTime);
}
float horizontal_distance(const kit::Vec3& a, const kit::Vec3& b) { return kit::horizontal_length(kit::sub(a, b)); }
uint32_t trail_point(uint32_t hunter, int32_t index) {
    return hunter + T::kTrail + T::kPointSize * static_cast<uint32_t>(index);
}
// The ring index n steps before `index`, wrapped into 0..19.
int32_t ring_back(int32_t index, int32_t n) {
    const int32_t i = (index - n) % T::kTrailLength;
    return i < 0 ? i + T::kTrailLength : i;
}
float wrapped_heading(uint8_t* rdram, mivora_context* ctx, float y, float x) {
    return kit::call_f(rdram, ctx, func_80098900, kit::call_ff(rdram, ctx, func_8009990C, y, x));
}

// The player's distance in x and y; without a player nothing is ever near.
float player_distance(const uint8_t* rdram, uint32_t hunter) {
    const uint32_t hero = player_object(rdram);
    if (hero == 0) return std::numeric_limits<float>::infinity();
    return horizontal_distance(kit::load_vec3(rdram, hero + GameObject::kWorldPosition),
                               kit::load_vec3(rdram, hunter + GameObject::kWorldPosition));
}

// The cosine of the rotation angle of an object's local rotation.
float rest_cosine(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    call(rdram, ctx, func_80057280, {object + GameObject::kLocalRotation});
    return f0(ctx);
}

// The state the situation asks for, from the state before this frame.
int32_t decide(uint8_t* rdram, mivora_context* ctx, uint32_t hunter) {
    const int32_t s = state_of(rdram, hunter);
    const float f = player_distance(rdram, hunter);
    const float t = time_in_state(rdram, hunter);
    const double td = t;
    const kit::Vec3 position = kit::load_vec3(rdram, hunter + GameObject::kWorldPosition);
    const kit::Vec3 home = kit::load_vec3(rdram, hunter + T::kHome);
    const float chase = read_f32(rdram, hunter + T::kChaseRadius);
    switch (s) {
    case T::kChase:
        if (f < read_f32(rdram, D::kCatchDistance)) return T::kDeployed;
        if (t > read_f32(rdram, hunter + T::kLongestChase) || f > chase ||
            horizontal_distance(position, home) > read_f32(rdram, hunter + T::kLeashRadius)) {
            return T::kReturn;
        }
        return s;
    case T::kWait:
        if (f < chase) {
            call_with_stack(rdram, ctx, func_8009067C,
                            {kit::world_of(rdram, hunter), T::kNoticeSound, 0, hunter, word_at(rdram, D::kNoticeFar),
                             word_at(rdram, D::kNoticeNear), word_at(rdram, D::kNoticeNear)});
            return T::kChase;
        }
        return s;
    case T::kReturn:
        if (f < chase && td > read_f64(rdram, D::kLeastReturnTime)) return T::kChase;
        if (static_cast<double>(horizontal_distance(position, home)) < read_f64(rdram, D::kHomeReached)) return T::kWait;
        return s;
    case T::kStand:
        return td > read_f64(rdram, D::kStandTime) ? T::kReturn : s;
    case T::kCoupling: {
        if (static_cast<double>(f) > read_f64(rdram, D::kHoldDistance)) return T::kHold;
        const uint32_t hero = player_object(rdram);
        if (hero == 0) return s;
        const uint32_t partner = read_u32(rdram, read_u32(rdram, hunter + T::kAttachment) + SegmentedBodyObject::kPartner);
        StackFrame frame(rdram, ctx, 32);
        const uint32_t local = frame.at(16);
        call(rdram, ctx, func_8001FDB4, {0, partner, hero + GameObject::kWorldPosition, local});
        const kit::Vec3 p = kit::load_vec3(rdram, local);
        if (read_u32(rdram, hero + Player::kModeRecord) == 0 &&
            static_cast<double>(kit::length(p)) < read_f64(rdram, D::kGrabDistance) && p[0] > 0.0f) {
            return T::kSwing;
        }
        return s;
    }
    case T::kHold: {
        const uint32_t attachment = read_u32(rdram, hunter + T::kAttachment);
        const float limit = read_f32(rdram, D::kRestCosine);
        if (rest_cosine(rdram, ctx, attachment) > limit &&
            rest_cosine(rdram, ctx, read_u32(rdram, attachment + SegmentedBodyObject::kPartner)) > limit) {
            return T::kRetracting;
        }
        return s;
    }
    case T::kSwing:
        return td > read_f64(rdram, D::kSwingTime) ? T::kSwingHigh : s;
    case T::kSwingHigh:
        return td > read_f64(rdram, D::kSwingHighTime) ? T::kThrow : s;
    case T::kThrow:
        return td > read_f64(rdram, D::kThrowTime) ? T::kHold : s;
    default:
        return s;   // the tether's own states and anything above 10 wait for messages
    }
}

// The ground under p': the first of the probe's first two hits with a crossed plane. Without the
// level's collision holder there is no ground (mended: the game read the tree of object 0); the
// probe is bounded by its hit buffer.
bool ground_at(uint8_t* rdram, mivora_context* ctx, uint32_t hunter, uint32_t p, uint32_t normal_out, float* z_out) {
    const uint32_t holder = read_u32(rdram, hunter + T::kGround);
    if (holder == 0) return false;
    StackFrame frame(rdram, ctx, 0x30 + T::kProbeHits * SegmentHit::kSize);
    const uint32_t above = frame.at(0x10), below = frame.at(0x1C), cursor = frame.at(0x28), hits = frame.at(0x30);
    const kit::Vec3 at = kit::load_vec3(rdram, p);
    const float h = read_f32(rdram, D::kProbeHalfHeight);
    kit::store_vec3(rdram, above, {at[0], at[1], at[2] + h});
    kit::store_vec3(rdram, below, {at[0], at[1], at[2] - h});
    write_u32(rdram, cursor, hits);
    call_with_stack(rdram, ctx, segment_query_bounded,
                    {read_u32(rdram, holder + T::kHolderTree), above, below, 0, cursor, hits + T::kProbeHits * SegmentHit::kSize});
    const uint32_t found = (read_u32(rdram, cursor) - hits) / SegmentHit::kSize;
    for (uint32_t i = 0; i < std::min(found, T::kProbeHits); i++) {
        const uint32_t hit = hits + i * SegmentHit::kSize;
        const uint32_t plane = read_u32(rdram, hit + SegmentHit::kEntryPlane);
        if (plane == 0) continue;
        if (read_f32(rdram, plane + T::kPlaneNormalZ) < read_f32(rdram, D::kLeastNormalZ)) return false;
        kit::copy_words(rdram, normal_out, plane + T::kPlaneNormal, 3);
        *z_out = read_f32(rdram, hit + SegmentHit::kEntryPoint + 8);
        return true;
    }
    return false;
}

// No usable ground: the burst of effect 13 at the hunter, the trail emptied, waiting at home.
void give_up(uint8_t* rdram, mivora_context* ctx, uint32_t hunter) {
    const uint32_t record = call(rdram, ctx, func_80070A64, {kit::world_of(rdram, hunter), T::kBurstEffect});
    if (record != 0) {
        const uint32_t type = read_u32(rdram, record + EffectRecord::kType);
        call_address(rdram, ctx, read_u32(rdram, type + EffectType::kInit),
                      {record, hunter + GameObject::kWorldPosition, f32_bits(1.0f), 0});
    }
    write_s32(rdram, hunter + T::kTrailCount, 0);
    write_s32(rdram, hunter + T::kTrailNewest, 0);
    creatures::change_hunter_state(rdram, ctx, hunter, T::kWait);
}

// Turns the tether's partner towards M2 and the tether towards M1: yaw and pitch of the target in
// the hunter's frame, with the swing phases' extra angles and the tether's pose.
void aim(uint8_t* rdram, mivora_context* ctx, uint32_t hunter, uint32_t step) {
    const int32_t s = state_of(rdram, hunter);
    const uint32_t attachment = read_u32(rdram, hunter + T::kAttachment);
    const uint32_t partner = read_u32(rdram, attachment + SegmentedBodyObject::kPartner);
    const uint32_t hero = player_object(rdram);
    const float t = time_in_state(rdram, hunter);
    StackFrame frame(rdram, ctx, 0x90);
    const uint32_t local = frame.at(0x10), yaw = frame.at(0x1C), pitch = frame.at(0x20), axis = frame.at(0x24),
                   m1 = frame.at(0x30), m2 = frame.at(0x58);
    uint32_t target = 0;
    if (s == T::kDeployed || s == T::kRetracting || s == T::kCoupling) {
        if (hero != 0) target = hero + GameObject::kWorldPosition;
    } else if (s == T::kSwing || s == T::kSwingHigh || s == T::kThrow) {
        target = hunter + T::kThrowTarget;
    }
    float a = 0.0f, b = 0.0f;
    if (target != 0) {
        call(rdram, ctx, func_8001FDB4, {0, hunter, target, local});
        call_with_stack(rdram, ctx, func_8003C9A4, {math_data::kZeroVector, local, yaw, pitch, 0});
        a = read_f32(rdram, yaw);
        b = read_f32(rdram, pitch);
    }
    float e1 = 0.0f, e2 = 0.0f;
    if (s == T::kSwing) {
        kit::copy_words(rdram, attachment + T::kAttachmentPose, D::kPose, 3);
    } else if (s == T::kSwingHigh) {
        kit::copy_words(rdram, axis, D::kPoseAxis, 3);
        call(rdram, ctx, vec3f_normalize, {axis});
        kit::call_f(rdram, ctx, func_8009AFB4, kit::quadratic_at(rdram, D::kPoseTurn, t), {axis, D::kPose, attachment + T::kAttachmentPose});
        a += kit::quadratic_at(rdram, D::kSwingYaw, t);
        b += kit::quadratic_at(rdram, D::kSwingPitch, t);
        e1 = kit::quadratic_at(rdram, D::kSwingTilt, t);
        e2 = kit::quadratic_at(rdram, D::kSwingPartnerYaw, t);
    } else if (s == T::kThrow) {
        e1 = kit::quadratic_at(rdram, D::kThrowTilt, static_cast<float>(static_cast<double>(t) / read_f64(rdram, D::kThrowTimeScale)));
    }
    kit::call_ff(rdram, ctx, func_80057BAC, a, e1, {m1});
    kit::call_ff(rdram, ctx, func_80057BAC, e2, b, {m2});
    call_with_stack(rdram, ctx, func_800829B0,
                    {partner, step, m2, word_at(rdram, D::kAimRate), f32_bits(0.0f), word_at(rdram, D::kPartnerEasing)});
    call_with_stack(rdram, ctx, func_800829B0,
                    {attachment, step, m1, word_at(rdram, D::kAimRate), f32_bits(0.0f), word_at(rdram, D::kAttachmentEasing)});
}

// The trail: a new point when it is empty, or when it has room and the hunter moved far enough
// from the newest one; then at most one expired point leaves from the old end. A full trail takes
// nothing new however far the hunter goes.
void lay_trail(uint8_t* rdram, uint32_t hunter) {
    int32_t count = read_s32(rdram, hunter + T::kTrailCount);
    int32_t newest = read_s32(rdram, hunter + T::kTrailNewest);
    const float now = game_time(rdram);
    const kit::Vec3 position = kit::load_vec3(rdram, hunter + GameObject::kWorldPosition);
    bool add = count == 0;
    if (!add && count < T::kTrailLength) {
        const kit::Vec3 last = kit::load_vec3(rdram, trail_point(hunter, newest) + T::kPointPosition);
        add = kit::length(kit::sub(last, position)) > read_f32(rdram, hunter + T::kTrailSpacing);
    }
    if (add) {
        newest = newest >= T::kTrailLength - 1 ? 0 : newest + 1;
        const uint32_t point = trail_point(hunter, newest);
        write_f32(rdram, point + T::kPointTime, now);
        kit::store_vec3(rdram, point + T::kPointPosition, position);
        kit::copy_words(rdram, point + T::kPointRow, hunter + T::kUpRow, 3);
        count += 1;
        write_s32(rdram, hunter + T::kTrailNewest, newest);
    }
    if (count > 0) {
        const uint32_t oldest = trail_point(hunter, ring_back(newest, count - 1));
        if (now - read_f32(rdram, oldest + T::kPointTime) > read_f32(rdram, D::kTrailLifetime)) count -= 1;
    }
    write_s32(rdram, hunter + T::kTrailCount, count);
}

// The sphere around hunter and trail, and the camera mask the room tree gives it (kept when the
// level has no room tree).
void bound(uint8_t* rdram, mivora_context* ctx, uint32_t hunter) {
    const int32_t count = read_s32(rdram, hunter + T::kTrailCount);
    const int32_t newest = read_s32(rdram, hunter + T::kTrailNewest);
    const kit::Vec3 position = kit::load_vec3(rdram, hunter + GameObject::kWorldPosition);
    kit::Vec3 sum = position;
    for (int32_t n = 0; n < count; n++) {
        sum = kit::add(sum, kit::load_vec3(rdram, trail_point(hunter, ring_back(newest, n)) + T::kPointPosition));
    }
    const float factor = read_f32(rdram, D::kCentreFactor), n = static_cast<float>(count + 1);
    const kit::Vec3 centre{sum[0] * factor / n, sum[1] * factor / n, sum[2] * factor / n};
    float radius = kit::length(kit::sub(position, centre));
    for (int32_t n = 0; n < count; n++) {
        const kit::Vec3 p = kit::load_vec3(rdram, trail_point(hunter, ring_back(newest, n)) + T::kPointPosition);
        radius = std::max(radius, kit::length(kit::sub(p, centre)));
    }
    kit::store_vec3(rdram, hunter + T::kBoundsCentre, centre);
    write_f32(rdram, hunter + T::kBoundsRadius, radius);
    const uint32_t root = read_u32(rdram, kit::world_of(rdram, hunter) + GameWorld::kRoomTree);
    if (root != 0) {
        call(rdram, ctx, func_8009C5C8, {root, hunter + T::kBoundsCentre, f32_bits(radius), hunter + T::kCameraMask});
    }
}

} // namespace

// Movement over the ground towards the player (chase) or home (return): the heading turned by
// the smoothing, the speed falling with the heading error, the new point set on the ground the
// probe finds and the body driven there with its up axis along the ground's normal. Without
// usable ground a chase turns into a return at once; a return that finds none twice, or too
// late, gives up in a burst.
GAME_FUNCTION(0x80067894, func_80067894) {
    const uint32_t hunter = a0(ctx), step = a1(ctx);
    const float dt = bits_f32(step);
    bool retry = false;
    StackFrame frame(rdram, ctx, 0xB0);
    const uint32_t direction = frame.at(0x10), moved = frame.at(0x1C), normal = frame.at(0x28), basis = frame.at(0x38),
                   turn = frame.at(0x60), angle = frame.at(0x84), axis = frame.at(0x88), v = frame.at(0x94);
    for (;;) {
        const int32_t s = state_of(rdram, hunter);
        const float h = wrapped_heading(rdram, ctx, read_f32(rdram, hunter + GameObject::kWorldRotation + 4),
                                        read_f32(rdram, hunter + GameObject::kWorldRotation));
        uint32_t target;
        if (s == T::kChase) {
            const uint32_t hero = player_object(rdram);
            if (hero == 0) return;
            target = hero + GameObject::kWorldPosition;
        } else if (s == T::kReturn) {
            target = hunter + T::kHome;
        } else {
            return;
        }
        const kit::Vec3 position = kit::load_vec3(rdram, hunter + GameObject::kWorldPosition);
        const kit::Vec3 to = kit::load_vec3(rdram, target);
        const kit::Vec3 d{to[0] - position[0], to[1] - position[1], 0.0f};
        const float g = wrapped_heading(rdram, ctx, d[1], d[0]);
        const float wrapped_error = kit::call_f(rdram, ctx, func_80098900, g - h);
        ctx->f12.fl = wrapped_error;
        ctx->f14.fl = dt;
        call_with_stack(rdram, ctx, func_800989C0,
                        {0, 0, word_at(rdram, hunter + T::kTurn), word_at(rdram, hunter + T::kTurn + 4), word_at(rdram, hunter + T::kTurn + 8)});
        const float e = f0(ctx);
        float factor = 0.0f;
        if (!retry) {
            const float x = std::fabs(e);
            factor = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kSpeedCurve, x), D::kSpeedLow, D::kSpeedHigh);
        }
        const float speed = std::min(kit::length(d) / dt, read_f32(rdram, hunter + T::kTopSpeed)) * factor;
        const float k = read_f32(rdram, D::kDirectionLength);
        call(rdram, ctx, func_8009A85C, {direction, f32_bits(g - e), f32_bits(k), f32_bits(0.0f)});
        ctx->f12.fl = 1.0f;
        call_with_stack(rdram, ctx, vec3f_scale_add, {0, hunter + GameObject::kWorldPosition, f32_bits(speed * dt), direction, moved});
        float z = 0.0f;
        if (ground_at(rdram, ctx, hunter, moved, normal, &z)) {
            write_f32(rdram, moved + 8, z);
            // Rows forward, side, up: up the ground's normal.
            const uint32_t forward = basis, side = basis + 12, up = basis + 24;
            kit::copy_words(rdram, up, normal, 3);
            call(rdram, ctx, vec3f_cross_product, {up, direction, side});
            call(rdram, ctx, vec3f_normalize, {side});
            call(rdram, ctx, vec3f_cross_product, {side, up, forward});
            call(rdram, ctx, func_800576E0, {hunter + GameObject::kWorldRotation, basis, turn});
            call(rdram, ctx, func_800572D8, {turn, angle, axis});
            const float turned = read_f32(rdram, angle);
            const kit::Vec3 u = kit::load_vec3(rdram, axis);
            kit::store_vec3(rdram, v, {u[0] * turned / dt, u[1] * turned / dt, u[2] * turned / dt});
            call_class_slot(rdram, ctx, hunter, ObjectClass::kSetAngularVelocity, {v});
            const kit::Vec3 p = kit::load_vec3(rdram, moved);
            const kit::Vec3 step_made = kit::sub(p, position);
            kit::store_vec3(rdram, v, {step_made[0] * k / dt, step_made[1] * k / dt, step_made[2] * k / dt});
            call_class_slot(rdram, ctx, hunter, ObjectClass::kSetVelocity, {v});
            return;
        }
        if (s != T::kReturn) {
            creatures::change_hunter_state(rdram, ctx, hunter, T::kReturn);
            continue;
        }
        if (retry || time_in_state(rdram, hunter) > read_f32(rdram, D::kGiveUpTime)) {
            give_up(rdram, ctx, hunter);
            return;
        }
        retry = true;
    }
}

// Update: the body's update, the state machine, the movement while chasing or returning, the
// aiming while the tether is out, then the trail and its bounds.
GAME_FUNCTION(0x80067D30, func_80067D30) {
    const uint32_t hunter = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_80080E80, {hunter, step});
    creatures::change_hunter_state(rdram, ctx, hunter, decide(rdram, ctx, hunter));
    const int32_t s = state_of(rdram, hunter);
    if (s == T::kChase || s == T::kReturn) {
        call(rdram, ctx, func_80067894, {hunter, step});
    } else if (s >= T::kDeployed && s <= T::kThrow) {
        aim(rdram, ctx, hunter, step);
    }
    lay_trail(rdram, hunter);
    bound(rdram, ctx, hunter);
}
