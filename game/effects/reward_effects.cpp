// Pick-up rewards: an effect that carries a collected item in camera space to the image of a HUD
// element and, when it dies, pays what that element stands for (progress bits, counters, health)
// with the texts that go with them; and a spinner that circles an object and throws HUD-bound
// effects each time it turns away from the camera.
#include "effects_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/hud.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/messages.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"

namespace quorix::game {
namespace {

namespace data {
inline constexpr uint32_t kHudScale = 0x800AB940, kBurstRecord = 0x800AB8F0;
inline constexpr uint32_t kFirstLifetime = 0x8001CD50, kLifetime = 0x8001CD54, kFlightA = 0x8001CD58,
                          kFlightB = 0x8001CD5C;
// The spinner: its minimum radius, radius and spin-rate curves, the clamp of t (f64 limit, f32
// value), spring damping, integration base, minimum age to throw, lifetime of what it throws.
inline constexpr uint32_t kMinimumRadius = 0x8001CD68, kRadiusCurve = 0x8001CD6C, kSpinCurve = 0x8001CD78,
                          kTimeLimit = 0x8001CD88, kTimeAbove = 0x8001CD90, kSpringDamping = 0x8001CD94,
                          kIntegrationBase = 0x8001CD98, kMinimumAge = 0x8001CD9C, kThrownLifetime = 0x8001CDA0;
} // namespace data

inline constexpr uint32_t kPickUpSound = 103, kCompletionSound = 20;
inline constexpr int32_t kBurstCount = 9;
inline constexpr float kSpringStiffness = 10.0f;
inline constexpr float kThrownScale = 1.0f;

// Texts and the progress bits that keep them shown once.
namespace text {
inline constexpr uint32_t kFirstCounter = 216, kCounterFull = 257, kFirstFlag = 217, kLevelComplete = 219,
                          kLevelCompleteAgain = 256, kFirstLevelPage = 212, kGroupStart = 215, kFirstBonus = 221,
                          kFirstHealth = 223;
}
namespace shown {
inline constexpr uint32_t kFirstFlag = 0x200, kLevelComplete = 0x100;  // in the word at kBitsWord68
inline constexpr uint32_t kFirstHealth = 0x40, kFirstBonus = 0x100;    // the packed progress word
} // namespace shown
// The level page's special level and its flag total, the group whose first field is announced.
inline constexpr int32_t kLevelPageLevel = 7, kAnnouncedGroup = 1;
inline constexpr uint32_t kFlagField = 0x0FFF0000;

using namespace effects_detail;

void show_text(uint8_t* rdram, mivora_context* ctx, uint32_t id) {
    call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, id, 0, 0, 0});
}
// Shows the text the first time only: the bit in the word records it was shown.
void show_once(uint8_t* rdram, mivora_context* ctx, uint32_t word, uint32_t bit, uint32_t id) {
    if ((read_u32(rdram, word) & bit) == 0) {
        show_text(rdram, ctx, id);
        write_u32(rdram, word, read_u32(rdram, word) | bit);
    }
}

uint32_t circled_of(const uint8_t* rdram, uint32_t record) { return read_u32(rdram, record + EffectRecord::kCircled); }

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::effects_detail;

// Init slot of HUD-bound effects: starts in camera space at the item's place, with the flight's
// lifetime and curves, throws nine sparks toward the camera and plays the pick-up sound.
GAME_FUNCTION(0x800737A4, func_800737A4) {
    const uint32_t record = a0(ctx), position = a1(ctx);
    call(rdram, ctx, func_80070B34, {record, position, a2(ctx), a3(ctx)});
    write_f32(rdram, record + EffectRecord::kLifetime, read_f32(rdram, data::kFirstLifetime));
    call(rdram, ctx, func_8003B068, {CameraRecord::kAddress, position, record + EffectRecord::kPosition});
    write_f32(rdram, record + EffectRecord::kLifetime, read_f32(rdram, data::kLifetime));
    copy_words(rdram, record + EffectRecord::kAlpha, effect_curves::kHoldAlpha, 3);
    copy_words(rdram, record + EffectRecord::kScale, data::kHudScale, 3);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t direction = frame.at(0x10);
    const Vec3 eye = load_vec3(rdram, CameraRecord::kAddress + CameraRecord::kEye), p = load_vec3(rdram, position);
    store_vec3(rdram, direction, {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]});
    call(rdram, ctx, vec3f_safe_normalize, {direction, camera_data::kBillboardFallback});
    call_with_stack(rdram, ctx, func_8002B7D4,
                    {current_world(rdram), position, direction, static_cast<uint32_t>(kBurstCount), data::kBurstRecord});
    call(rdram, ctx, play_sound, {kPickUpSound, 0, 128, 128});
}

// Draw slot of HUD-bound effects: along a curve in camera space from the start to the target
// image, drawn at the matching world point; an undrawn frame does not end it (its lifetime does).
GAME_FUNCTION(0x80073940, func_80073940) {
    const uint32_t record = a0(ctx);
    const uint32_t view = a1(ctx);
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t target = frame.at(0x10), point = frame.at(0x20);
    call(rdram, ctx, func_80077A50,
         {read_u32(rdram, record + EffectRecord::kHudElement),
          static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, record + EffectRecord::kHudImage))), target});
    const float t = (game_time(rdram) - read_f32(rdram, record + EffectRecord::kStart)) / read_f32(rdram, record + EffectRecord::kLifetime);
    const float w = t * (read_f32(rdram, data::kFlightA) - t);
    const float from = read_f32(rdram, data::kFlightB) - w;
    const Vec3 s = load_vec3(rdram, record + EffectRecord::kPosition), e = load_vec3(rdram, target);
    store_vec3(rdram, target, {s[0] * from + e[0] * w, s[1] * from + e[1] * w, s[2] * from + e[2] * w});
    call(rdram, ctx, func_8003AF94, {CameraRecord::kAddress, target, point});
    call(rdram, ctx, func_80070F0C, {record, view, point, record + EffectRecord::kOrientation});
}

// Kill slot of HUD-bound effects: pays the reward of the target element, then tells the
// listeners.
GAME_FUNCTION(0x800739FC, func_800739FC) {
    const uint32_t record = a0(ctx);
    const uint32_t element = read_u32(rdram, record + EffectRecord::kHudElement);
    const int32_t amount = read_s16(rdram, record + EffectRecord::kHudAmount);
    const uint32_t flags68 = progress::kBlock + progress::kBitsWord68;
    if (element == hud::kProgressD00) {
        if (read_u32(rdram, hud::kProgressD00 + kHudCounterWord) == 0) {
            show_text(rdram, ctx, text::kFirstCounter);
        }
        call(rdram, ctx, func_80043A3C, {hud::kProgressD00});
        if (read_s32(rdram, hud::kProgressC40 + kHudCounterWord) == progress::kFullGroupValue) {
            show_text(rdram, ctx, text::kCounterFull);
        }
    } else if (element == hud::kProgressBF0) {
        call(rdram, ctx, func_8004296C, {static_cast<uint32_t>(amount)});
        show_once(rdram, ctx, flags68, shown::kFirstFlag, text::kFirstFlag);
        if (call(rdram, ctx, func_80042BBC) != 0) {
            call(rdram, ctx, play_sound, {kCompletionSound, 0, 128, 128});
            if ((read_u32(rdram, flags68) & shown::kLevelComplete) == 0) {
                show_text(rdram, ctx, text::kLevelComplete);
                write_u32(rdram, flags68, read_u32(rdram, flags68) | shown::kLevelComplete);
            } else {
                show_text(rdram, ctx, text::kLevelCompleteAgain);
            }
        }
    } else if (element == hud::kLevelPage) {
        if (read_s32(rdram, progress::kCurrentLevel) == kLevelPageLevel && read_s32(rdram, progress::kFlagTotal) == 0) {
            show_text(rdram, ctx, text::kFirstLevelPage);
        } else if (read_s32(rdram, progress::kCurrentGroup) == kAnnouncedGroup &&
                   (read_u32(rdram, read_u32(rdram, progress::kCurrentRecordWord) + LevelProgress::kFlags) & kFlagField) == 0) {
            show_text(rdram, ctx, text::kGroupStart);
        }
        call(rdram, ctx, func_80042640, {static_cast<uint32_t>(amount)});
    } else if (element == hud::kProgressA90) {
        if (amount < 0) {
            call(rdram, ctx, func_8002A86C, {static_cast<uint32_t>(-amount), 0});
            show_once(rdram, ctx, menu_words::kPackedProgress, shown::kFirstHealth, text::kFirstHealth);
        } else {
            call(rdram, ctx, func_800429C0, {static_cast<uint32_t>(amount)});
            show_once(rdram, ctx, menu_words::kPackedProgress, shown::kFirstBonus, text::kFirstBonus);
        }
    }
    call(rdram, ctx, func_80070BC4, {record});
}

// Makes the record a spinner around the object: its position and velocity relative to the
// object, turned into a frame whose first row is the horizontal offset (local y dropped); the
// local y velocity becomes the spin rate (doubled instead below the minimum radius).
GAME_FUNCTION(0x80073DA8, func_80073DA8) {
    const uint32_t record = a0(ctx), object = a1(ctx), model = a2(ctx);
    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t d = frame.at(0x10), w = frame.at(0x1C), h = frame.at(0x28);
    const Vec3 p = load_vec3(rdram, record + EffectRecord::kPosition), o = load_vec3(rdram, object + GameObject::kWorldPosition);
    const Vec3 v = load_vec3(rdram, record + EffectRecord::kVelocity), ov = load_vec3(rdram, object + GameObject::kVelocity);
    store_vec3(rdram, d, {p[0] - o[0], p[1] - o[1], p[2] - o[2]});
    store_vec3(rdram, w, {v[0] - ov[0], v[1] - ov[1], v[2] - ov[2]});
    store_vec3(rdram, h, {p[0] - o[0], p[1] - o[1], 0.0f});
    call(rdram, ctx, func_80057C6C, {h, record + EffectRecord::kOrientation});
    call(rdram, ctx, vec3f_transpose_rotate, {record + EffectRecord::kOrientation, d, record + EffectRecord::kPosition});
    call(rdram, ctx, vec3f_transpose_rotate, {record + EffectRecord::kOrientation, w, record + EffectRecord::kVelocity});
    write_f32(rdram, record + EffectRecord::kPosition + 4, 0.0f);
    const float radius = read_f32(rdram, record + EffectRecord::kPosition);
    const float rate = read_f32(rdram, record + EffectRecord::kVelocity + 4);
    write_f32(rdram, record + EffectRecord::kVelocity + 4, radius < read_f32(rdram, data::kMinimumRadius) ? rate * 2.0f : rate / radius);
    write_u32(rdram, record + EffectRecord::kCircled, object);
    write_u32(rdram, record + EffectRecord::kModel, model);
}

// Update slot of spinners: radius and spin rate sprung toward their curves, the frame turned by
// the spin, and one HUD-bound effect thrown each time the frame turns away from the camera (after
// the minimum age) until the count is spent. A spinner without its object ends (the game read
// through address 0).
GAME_FUNCTION(0x80073EC8, func_80073EC8) {
    const uint32_t record = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t object = circled_of(rdram, record);
    if (object == 0) {
        write_s32(rdram, record + EffectRecord::kKill, 1);
        return;
    }
    const float age = game_time(rdram) - read_f32(rdram, record + EffectRecord::kStart);
    const float t = age / read_f32(rdram, record + EffectRecord::kLifetime);
    float s = t;
    if (t < 0.0f) {
        s = 0.0f;
    } else if (static_cast<double>(t) > read_f64(rdram, data::kTimeLimit)) {
        s = read_f32(rdram, data::kTimeAbove);
    }
    const float radius = curve_at(rdram, data::kRadiusCurve, s), spin = curve_at(rdram, data::kSpinCurve, s);
    Vec3 v = load_vec3(rdram, record + EffectRecord::kVelocity), p = load_vec3(rdram, record + EffectRecord::kPosition);
    const float damping = read_f32(rdram, data::kSpringDamping), base = read_f32(rdram, data::kIntegrationBase);
    const Vec3 goal_v{0.0f, spin, 0.0f}, goal_p{radius, 0.0f, 0.0f};
    for (int k = 0; k < 3; k++) {
        const float a = damping * (goal_v[k] - v[k]) + kSpringStiffness * (goal_p[k] - p[k]);
        v[k] = base * v[k] + dt * a;
    }
    const Vec3 moved{v[0], 0.0f, v[2]};
    for (int k = 0; k < 3; k++) {
        p[k] = base * p[k] + dt * moved[k];
    }
    store_vec3(rdram, record + EffectRecord::kVelocity, v);
    store_vec3(rdram, record + EffectRecord::kPosition, p);

    StackFrame frame(rdram, ctx, 0x80);
    const uint32_t turn = frame.at(0x10), turned = frame.at(0x34), point = frame.at(0x58);
    call_f(rdram, ctx, mtx3f_rotate_axis, dt * v[1], {kReferenceAxisA, turn});
    call(rdram, ctx, mtx3f_concat, {turn, record + EffectRecord::kOrientation, turned});
    const Vec3 facing = load_vec3(rdram, CameraRecord::kAddress + CameraRecord::kForward);
    const Vec3 before = load_vec3(rdram, record + EffectRecord::kOrientation), after = load_vec3(rdram, turned);
    const float dot_before = before[0] * facing[0] + before[1] * facing[1] + before[2] * facing[2];
    const float dot_after = after[0] * facing[0] + after[1] * facing[1] + after[2] * facing[2];
    if (dot_before > 0.0f && dot_after <= 0.0f && age > read_f32(rdram, data::kMinimumAge)) {
        call(rdram, ctx, vec3f_rotate, {turned, record + EffectRecord::kPosition, point});
        const Vec3 local = load_vec3(rdram, point), o = load_vec3(rdram, object + GameObject::kWorldPosition);
        store_vec3(rdram, point, {local[0] + o[0], local[1] + o[1], local[2] + o[2]});
        const uint32_t world = current_world(rdram);
        const uint32_t thrown = spawn(rdram, ctx, world, effect_types::kHudBound, point, kThrownScale, 0);
        write_f32(rdram, thrown + EffectRecord::kLifetime, read_f32(rdram, data::kThrownLifetime));
        write_u32(rdram, thrown + EffectRecord::kHudElement, hud::kProgressD00);
        write_u16(rdram, thrown + EffectRecord::kHudImage, 0);
        write_u32(rdram, thrown + EffectRecord::kModel, read_u32(rdram, world + kWorldTokenModels));
        const int32_t remaining = read_s32(rdram, record + EffectRecord::kRemaining) - 1;
        write_s32(rdram, record + EffectRecord::kRemaining, remaining);
        if (remaining <= 0) {
            write_s32(rdram, record + EffectRecord::kKill, 1);
        }
    }
    copy_words(rdram, record + EffectRecord::kOrientation, turned, 9);
}

// Draw slot of spinners: the model at the circling point, unturned.
GAME_FUNCTION(0x80074348, func_80074348) {
    const uint32_t record = a0(ctx);
    const uint32_t view = a1(ctx);
    const uint32_t object = circled_of(rdram, record);
    if (object == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t point = frame.at(0x10), identity = frame.at(0x1C);
    call(rdram, ctx, vec3f_rotate, {record + EffectRecord::kOrientation, record + EffectRecord::kPosition, point});
    const Vec3 local = load_vec3(rdram, point), o = load_vec3(rdram, object + GameObject::kWorldPosition);
    store_vec3(rdram, point, {local[0] + o[0], local[1] + o[1], local[2] + o[2]});
    call(rdram, ctx, func_80056BD0, {identity});
    call(rdram, ctx, func_80070F0C, {record, view, point, identity});
}
