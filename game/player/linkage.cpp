// The linkage between the player and its lower body: a 16-row table of two joint angles against
// the linkage's length built once at set-up, its lookup every frame (with the 0..1 stretch the
// drawing scales the lower body by), and the player's camera slot with its smoothed height.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/rate_ramps.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace D = player_data::linkage;

constexpr uint32_t kAnchorPoint = 0x18;
constexpr uint32_t kKey = 0x00, kFirstAngle = 0x08, kSecondAngle = 0x10;

// Each row is three f64 values (key at 0, first angle at 8, second angle at 0x10), so row i starts
// kLinkageRowSize·i bytes past the table. For example, row 2 is at player + kLinkageTable +
// 2·kLinkageRowSize.
uint32_t row(uint32_t player, int32_t i) { return player + P::kLinkageTable + P::kLinkageRowSize * static_cast<uint32_t>(i); }
double row_value(const uint8_t* rdram, uint32_t player, int32_t i, uint32_t field) { return mivora::read_f64(rdram, row(player, i) + field); }

// An anchor's point in a frame object's frame.
void anchor_in(uint8_t* rdram, mivora_context* ctx, uint32_t anchor, uint32_t frame, uint32_t out) {
    // The call gets the anchor's parent, the target frame, the anchor's own point stored 0x18
    // bytes into it, and the address to write the converted point to.
    call(rdram, ctx, func_8001FDB4, {word_at(rdram, anchor, GameObject::kParent), frame, anchor + kAnchorPoint, out});
}

// The quadratic through (0, y0), (1, y1) and (c, yc) into out.
void fit(uint8_t* rdram, mivora_context* ctx, uint32_t out, float y0, float y1, float c, float yc) {
    call_ff_with_stack(rdram, ctx, func_80099B8C, y0, y1, {f32_bits(c), f32_bits(yc), out});
}

// Only the first and third components feed atan2, so the middle component has no effect on the
// angle.
float angle_of(uint8_t* rdram, mivora_context* ctx, const Vec3& v) { return atan2_of(rdram, ctx, v[2], v[0]); }

} // namespace

// Builds the linkage pose table and the lower body's two scale curves.
GAME_FUNCTION(0x800601A4, func_800601A4) {
    const uint32_t player = a0(ctx);
    const uint32_t frame = read_u32(rdram, player_words::kPlayerObject);
    // The 72 bytes hold six 12-byte slots: three anchor points, and three quadratics whose three
    // coefficients each fill one slot.
    Locals locals(rdram, ctx, 3 * 12 + 3 * 12);
    const uint32_t a = locals.vec3(), b = locals.vec3(), c = locals.vec3(), q1 = locals.vec3(), q2 = locals.vec3(),
                   q3 = locals.vec3();
    // All three anchors are converted into the frame of the object published at kPlayerObject, not
    // the player passed in a0.
    anchor_in(rdram, ctx, word_at(rdram, player, P::kPivotAnchor), frame, a);
    anchor_in(rdram, ctx, word_at(rdram, player, P::kLineStart), frame, b);
    anchor_in(rdram, ctx, word_at(rdram, player, P::kLineEnd), frame, c);
    const Vec3 spin = load_vec3(rdram, word_at(rdram, player, P::kSpinPart) + GameObject::kLocalPosition);
    const Vec3 second = load_vec3(rdram, word_at(rdram, player, P::kSecondPart) + GameObject::kLocalPosition);
    // v1 runs from the spin part to the line end, v2 from the spin part to the pivot, v3 from the
    // second part to the line start, and v4 along the line itself.
    const Vec3 v1 = sub(load_vec3(rdram, c), spin), v2 = sub(load_vec3(rdram, a), spin), v3 = sub(load_vec3(rdram, b), second),
               v4 = sub(load_vec3(rdram, c), load_vec3(rdram, b));
    const float t1 = angle_of(rdram, ctx, v1), t2 = angle_of(rdram, ctx, v2), t3 = angle_of(rdram, ctx, v3), t4 = angle_of(rdram, ctx, v4);
    // The other three directions become angles relative to v1 and are wrapped, so the cosines
    // below project each segment onto v1's direction.
    const float a2 = wrap(rdram, ctx, t2 - t1), a3 = wrap(rdram, ctx, t3 - t1), a4 = wrap(rdram, ctx, t4 - t1);
    const float l1 = length(v1), l2 = length(v2), l3 = length(v3), l4 = length(v4);

    const float sample = read_f32(rdram, D::kSample);
    // Each curve passes through 0 at t=0, a data value at t=1, and the measured angle at t=sample,
    // so the built table reproduces the set-up pose at that sample.
    fit(rdram, ctx, q1, 0.0f, read_f32(rdram, D::kFirstAtOne), sample, a2);
    fit(rdram, ctx, q2, 0.0f, read_f32(rdram, D::kSecondAtOne), sample, a3);
    fit(rdram, ctx, q3, 0.0f, read_f32(rdram, D::kSecondAtOne), sample, a4);
    float first_key = 0.0f, last_key = 0.0f;
    for (int32_t i = 0; i < P::kLinkageRows; i++) {
        // t starts at 0 and steps by 1/kRowDivisor per row.
        const float t = static_cast<float>(i) / read_f32(rdram, D::kRowDivisor);
        const float x1 = kit::quadratic_at(rdram, q1, t), x2 = kit::quadratic_at(rdram, q2, t), x3 = kit::quadratic_at(rdram, q3, t);
        // The key is the summed reach of the three segments along v1's direction at this row's
        // angles; the lookup matches measured lengths against it.
        const float key = l2 * cosine(rdram, ctx, x1) + l3 * cosine(rdram, ctx, x2) + l4 * cosine(rdram, ctx, x3);
        mivora::write_f64(rdram, row(player, i) + kKey, key);
        // The angles are stored minus the parts' set-up directions, so the lookup gets a pose by
        // adding the live direction theta.
        mivora::write_f64(rdram, row(player, i) + kFirstAngle, x1 - t2);
        mivora::write_f64(rdram, row(player, i) + kSecondAngle, x2 - t3);
        if (i == 0) first_key = key;
        last_key = key;
    }
    // u places the set-up length l1 between the last and first keys with the same formula as the
    // stretch below. For example, first 20, last 10 and l1 15 give u = 0.5.
    const float u = (l1 - last_key) / (first_key - last_key);
    // The X curve runs from kScaleAtZero to kScaleAtOne and the Z curve the other way; both hit
    // kScaleAtSample at the set-up stretch u.
    fit(rdram, ctx, player + P::kXScaleCurve, read_f32(rdram, D::kScaleAtZero), read_f32(rdram, D::kScaleAtOne), u,
        read_f32(rdram, D::kScaleAtSample));
    fit(rdram, ctx, player + P::kZScaleCurve, read_f32(rdram, D::kScaleAtOne), read_f32(rdram, D::kScaleAtZero), u,
        read_f32(rdram, D::kScaleAtSample));
}

// The two joint angles for the current linkage length (a1, a2 f32 outs) and the stretch.
GAME_FUNCTION(0x800605A4, func_800605A4) {
    const uint32_t player = a0(ctx), first_out = a1(ctx), second_out = a2(ctx);
    Locals locals(rdram, ctx, 12);
    const uint32_t p = locals.vec3();
    // Unlike the table build, the line end is taken in the player's own frame.
    anchor_in(rdram, ctx, word_at(rdram, player, P::kLineEnd), player, p);
    const Vec3 d = sub(load_vec3(rdram, p), load_vec3(rdram, word_at(rdram, player, P::kLowerBody) + GameObject::kLocalPosition));
    const double theta = angle_of(rdram, ctx, d);
    const float l = length(d);
    const double key0 = row_value(rdram, player, 0, kKey), key15 = row_value(rdram, player, P::kLinkageRows - 1, kKey);
    // If the length is longer than row 0's key, row 0's angles are used as they are, with no
    // blend.
    if (static_cast<double>(l) > key0) {
        write_f32(rdram, first_out, static_cast<float>(theta + row_value(rdram, player, 0, kFirstAngle)));
        write_f32(rdram, second_out, static_cast<float>(theta + row_value(rdram, player, 0, kSecondAngle)));
    } else {
        int32_t j = 1;
        // The search stops at the first row from 1 whose key is below the length, or at the last
        // row. This brackets l between rows j and j-1 when the keys fall as the row index rises.
        while (j < P::kLinkageRows - 1 && !(static_cast<double>(l) > row_value(rdram, player, j, kKey))) {
            j++;
        }
        const int32_t prev = j - 1;
        const double kj = row_value(rdram, player, j, kKey);
        // u is 0 at row j's key and 1 at row prev's key. For example, keys 8 (j) and 10 (prev)
        // with l = 9 give u = 0.5, an even blend.
        const double u = (static_cast<double>(l) - kj) / (row_value(rdram, player, prev, kKey) - kj);
        const double one = read_f64(rdram, D::kBlendOne);
        write_f32(rdram, first_out, static_cast<float>(theta + (one - u) * row_value(rdram, player, j, kFirstAngle) +
                                                       u * row_value(rdram, player, prev, kFirstAngle)));
        write_f32(rdram, second_out, static_cast<float>(theta + (one - u) * row_value(rdram, player, j, kSecondAngle) +
                                                        u * row_value(rdram, player, prev, kSecondAngle)));
    }
    // The stretch maps the last key to 0 and the first to 1. For example, key0 20, key15 10 and l
    // 15 give 0.5.
    double stretch = (static_cast<double>(l) - key15) / (key0 - key15);
    if (stretch < 0.0) {
        stretch = 0.0;
    } else if (stretch > read_f64(rdram, D::kStretchBound)) {
        // Above the bound, the stretch is replaced by a stored value instead of being clamped to
        // the bound.
        stretch = read_f32(rdram, D::kStretchAtBound);
    }
    write_f32(rdram, player + P::kStretchParameter, static_cast<float>(stretch));
}

// The player's camera slot (a1 dt bits, a2 the actor's camera record): the camera flags by the
// action state and a smoothed height that follows the supporting surface.
GAME_FUNCTION(0x800607B4, func_800607B4) {
    namespace S = PlayerState;
    const uint32_t player = a0(ctx), dt_bits = a1(ctx), record = a2(ctx);
    // The actor's own camera routine runs first on the same record, and the flags written below
    // overwrite the record's first word.
    call(rdram, ctx, func_8006C518, {player, dt_bits, record});
    uint32_t camera_flags;
    switch (state_of(rdram, player)) {
    case S::kJump:
    case S::kRising:
    case S::kFalling:
    case S::kHover:
        camera_flags = 0x244;
        break;
    case S::kPole:
        camera_flags = 0x4C;
        break;
    case S::kRecovery:
    case S::kHeld:
        camera_flags = 0x158;
        break;
    case S::kThrow:
    case S::kSeek:
        camera_flags = 0x44;
        break;
    case S::kDying:
    case S::kDyingOther:
    case S::kSpecial:
        camera_flags = 0x148;
        break;
    default:
        camera_flags = 0x40;
        break;
    }
    const uint32_t camera_height = 0x0C;
    write_u32(rdram, record, camera_flags);

    // The third world-position component is the reference height that the target is clamped
    // around.
    const float z = read_f32(rdram, player + GameObject::kWorldPosition + 8);
    const int32_t state = state_of(rdram, player);
    if (state == S::kPole) {
        write_f32(rdram, player + P::kCameraHeightTarget,
                  read_f32(rdram, word_at(rdram, player, P::kCarried) + GameObject::kWorldPosition + 8) + read_f32(rdram, D::kPoleHeight));
    } else if (state == S::kRecovery) {
        write_f32(rdram, player + P::kCameraHeightTarget, z);
    } else {
        Locals locals(rdram, ctx, 4);
        const uint32_t side = locals.word();
        // With no contact, the target keeps its previous value. 1 − side picks the other of the
        // contact's two side records.
        const uint32_t contact = call(rdram, ctx, func_800848A4, {player, 0, side});
        if (contact != 0) {
            const uint32_t other = side_record(contact, 1 - read_u32(rdram, side));
            write_f32(rdram, player + P::kCameraHeightTarget, read_f32(rdram, other + ContactRecord::kPoint + 8));
        }
    }
    const float range = read_f32(rdram, D::kHeightRange);
    float target = read_f32(rdram, player + P::kCameraHeightTarget);
    // The target is kept within kHeightRange of the player's height. For example, z 10, range 2
    // and a target of 15 give 12.
    if (target < z - range) {
        target = z - range;
    } else if (target > z + range) {
        target = z + range;
    }
    write_f32(rdram, player + P::kCameraHeightTarget, target);
    float height = target;
    // With smoothing switched off, the camera height jumps straight to the clamped target.
    if (read_u32(rdram, player_words::kCameraSmoothingOff) == 0) {
        // The smoothing's sixth parameter (its ramp time) is not given: 0 makes it a plain
        // approach at the first rate.
        call_ff_with_stack(rdram, ctx, func_80098AE0, read_f32(rdram, player + P::kSmoothedCameraHeight), target,
                           {dt_bits, read_u32(rdram, D::kSmoothingRate), read_u32(rdram, D::kSmoothingSecondRate), f32_bits(0.0f)});
        height = f0(ctx);
    }
    write_f32(rdram, record + camera_height, height);
    // The smoothed height is kept for the next frame as the smoothing's starting value.
    write_f32(rdram, player + P::kSmoothedCameraHeight, height);
}
