// The camera's per-frame motion: the tick runs the first request's behaviour with its target's
// view settings, the follow step smooths the lead and the screen offset, and the camera update
// moves the eye towards its goal on damped springs of five angles and a distance, avoids
// obstacles and blends the weights. The camera-mod bridge hooks in at four points and reads the
// update's frame (CameraUpdateFrame) and registers s0, s1, f22, f24, f26 there.
#include <cmath>

#include "camera_private.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/engine.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace M = CameraMotion;
namespace U = CameraUpdateFrame;

using kit::call_f, kit::call_ff;

// A damped spring of three components: a = k1 (goal - value) + d rate; rate = k2 rate + dt a;
// value = k3 value + dt rate.
void spring(uint8_t* rdram, uint32_t value, uint32_t rate, uint32_t goal, float d, const uint32_t (&k)[3], float dt) {
    // Each of the three floats is stepped on its own, and the three k entries are addresses read
    // on every call. Example with k values 1, 1, 1, x 0, goal 10, w 0, d -7 and dt 0.1: a = 10,
    // the new rate is 1 and the new value is 0.1.
    for (uint32_t i = 0; i < 3; i++) {
        const float x = read_f32(rdram, value + 4 * i), w = read_f32(rdram, rate + 4 * i);
        // d multiplies the current rate. Callers pass negative d (-7, -15), so a fast-moving value
        // is pulled back.
        const float a = read_f32(rdram, k[0]) * (read_f32(rdram, goal + 4 * i) - x) + d * w;
        const float w2 = read_f32(rdram, k[1]) * w + dt * a;
        write_f32(rdram, rate + 4 * i, w2);
        // The value advances with the rate just written (w2), not with the rate it started from.
        write_f32(rdram, value + 4 * i, read_f32(rdram, k[2]) * x + dt * w2);
    }
}

} // namespace

// The lead goal of a target (or none) by one set of constants, into out.
void camera_internal::lead_goal(uint8_t* rdram, mivora_context* ctx, uint32_t target, uint32_t settings, const camera_data::LeadConstants& k,
               uint32_t out) {
    // Only the first two velocity components are read, so the third lead component starts at zero.
    // A null target gives speed 0.
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (target != 0) {
        v[0] = read_f32(rdram, target + GameObject::kVelocity);
        v[1] = read_f32(rdram, target + GameObject::kVelocity + 4);
    }
    // s is the speed in the plane of the first two components.
    const float s = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    const uint32_t flags = read_u32(rdram, settings + OrbitSettings::kFlags);
    const float minimum = read_f32(rdram, k.minimum), maximum = read_f32(rdram, k.maximum);
    // The velocity itself is the lead when s is at least minimum and the heading-lead flag is
    // clear. Example with minimum 1, maximum 4 and velocity (6, 8): s = 10, so the velocity is
    // scaled by 0.4 to (2.4, 3.2), whose length is 4.
    if (!(s < minimum) && !(flags & OrbitSettings::kFlagHeadingLead)) {
        if (s > maximum) {
            v[0] = v[0] * (maximum / s);
            v[1] = v[1] * (maximum / s);
        }
        for (uint32_t i = 0; i < 3; i++) write_f32(rdram, out + 4 * i, v[i]);
    } else if (flags & OrbitSettings::kFlagNoHeadingLead) {
        for (uint32_t i = 0; i < 3; i++) write_f32(rdram, out + 4 * i, 0.0f);
    } else {
        // Otherwise the settings' heading plus a constant offset is handed to func_8009A85C,
        // together with out, minimum and s as float bits.
        const float a = read_f32(rdram, settings + OrbitSettings::kHeading) + read_f32(rdram, k.heading_offset);
        call(rdram, ctx, func_8009A85C, {out, f32_bits(a), f32_bits(minimum), f32_bits(s)});
    }
    // Every branch ends with this scale, so a zero lead stays zero.
    const float scale = read_f32(rdram, k.scale);
    for (uint32_t i = 0; i < 3; i++) write_f32(rdram, out + 4 * i, read_f32(rdram, out + 4 * i) * scale);
}

} // namespace quorix::game

using namespace quorix::game;

// The follow step: the lead and the screen offset of the settings (a3) move towards their goals,
// or jump there on a cut.
GAME_FUNCTION(0x80039590, func_80039590) {
    const uint32_t camera = a0(ctx);
    const uint32_t target = a1(ctx);
    const float dt = bits_f32(a2(ctx));
    const uint32_t settings = a3(ctx);

    const uint32_t flags = read_u32(rdram, settings + OrbitSettings::kFlags);
    // A cut is the camera's request flag, which the tick raises from a pending cut and clears when
    // it ends.
    const bool cut = read_s32(rdram, camera + CameraRecord::kRequestFlag) != 0;
    // The 12 bytes at 0x18 hold first the lead goal and then the screen-offset goal.
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t goal = frame.at(0x18);
    // Without the lead flag, the led target is the plain target copied bit for bit, and the stored
    // lead is left as it is.
    if (!(flags & OrbitSettings::kFlagLead)) {
        for (uint32_t i = 0; i < 12; i += 4)
            write_u32(rdram, settings + OrbitSettings::kLedTarget + i, read_u32(rdram, settings + OrbitSettings::kTarget + i));
    } else {
        camera_internal::lead_goal(rdram, ctx, target, settings, camera_data::kFollowLead, goal);
        // On a cut, the lead snaps to its goal and its rate is zeroed, so no speed from before the
        // cut carries over.
        if (cut) {
            for (uint32_t i = 0; i < 12; i += 4) {
                write_u32(rdram, camera + M::kLead + i, read_u32(rdram, goal + i));
                write_f32(rdram, camera + M::kLeadRate + i, 0.0f);
            }
        } else {
            spring(rdram, camera + M::kLead, camera + M::kLeadRate, goal, -7.0f, camera_data::kLeadSpring, dt);
        }
        // The led target is the target moved by the smoothed lead.
        for (uint32_t i = 0; i < 12; i += 4) {
            write_f32(rdram, settings + OrbitSettings::kLedTarget + i,
                      read_f32(rdram, settings + OrbitSettings::kTarget + i) + read_f32(rdram, camera + M::kLead + i));
        }
    }
    // Only x and y come from the settings; the third goal component is zero.
    if (flags & OrbitSettings::kFlagScreenOffset) {
        write_u32(rdram, goal, read_u32(rdram, settings + OrbitSettings::kScreenX));
        write_u32(rdram, goal + 4, read_u32(rdram, settings + OrbitSettings::kScreenY));
        write_f32(rdram, goal + 8, 0.0f);
        if (cut) {
            for (uint32_t i = 0; i < 12; i += 4) {
                write_u32(rdram, camera + M::kScreenOffset + i, read_u32(rdram, goal + i));
                write_f32(rdram, camera + M::kScreenOffsetRate + i, 0.0f);
            }
        } else {
            spring(rdram, camera + M::kScreenOffset, camera + M::kScreenOffsetRate, goal, -15.0f, camera_data::kScreenSpring, dt);
        }
        // The smoothed x and y are written back over the settings' screen offsets, so later
        // readers of the settings see the smoothed values.
        write_u32(rdram, settings + OrbitSettings::kScreenX, read_u32(rdram, camera + M::kScreenOffset));
        write_u32(rdram, settings + OrbitSettings::kScreenY, read_u32(rdram, camera + M::kScreenOffset + 4));
    }
}

// The camera tick (a0 camera, a1 dt bits): a pending cut becomes this frame's cut, the first
// request's behaviour runs (again for a new first request it leaves), and the cut ends.
MOD_PROTECTED(func_8003AA04);
GAME_FUNCTION(0x8003AA04, func_8003AA04) {
    // The bridge hook runs before any argument is read, with the registers as the caller left
    // them.
    quorix_mod_camera_tick(rdram, ctx);
    const uint32_t camera = a0(ctx);
    const uint32_t dt_bits = a1(ctx);

    // A pending cut, raised by the update when a blended weight falls below the cut weight, turns
    // into this tick's cut here.
    if (read_s32(rdram, camera + CameraRecord::kPendingCut) != 0) {
        write_s32(rdram, camera + CameraRecord::kPendingCut, 0);
        write_s32(rdram, camera + CameraRecord::kRequestFlag, 1);
    }
    if (read_s32(rdram, camera + CameraRecord::kRequestCount) > 0) {
        // The settings sit at 0x20 in this frame, and every request in the loop shares them.
        StackFrame frame(rdram, ctx, 0x20 + OrbitSettings::kSize + 12);
        const uint32_t settings = frame.at(0x20);
        // Bit 0 of the input-mode word picks the live controller; otherwise behaviours get the
        // neutral one.
        const uint32_t controller = (read_u32(rdram, input::kInputModeWord) & 1) ? input::kLiveController : input::kNeutralController;
        uint32_t h0 = 0, t0 = 0, last_target = 0;
        bool ran = false, filled = false, have = false;
        const uint32_t head = camera + CameraRecord::kRequests;
        // The head request is re-read on each pass. The loop stops when the list is empty or when
        // the head's handler is the one that just ran. Example: A runs and is still first, so the
        // loop stops. If A puts B first, B runs on the next pass.
        while (read_s32(rdram, camera + CameraRecord::kRequestCount) > 0) {
            const uint32_t h = read_u32(rdram, head + CameraRequest::kHandler);
            if (ran && h == h0) {
                break;  // a behaviour that changed the list has the new first one run this tick
            }
            const uint32_t t = read_u32(rdram, head + CameraRequest::kKey);
            // Settings are fetched only for a nonzero key that differs from the key filled last in
            // this tick.
            if (t != 0 && t != t0) {
                call_class_slot(rdram, ctx, t, M::kSettingsSlot, {dt_bits, settings});
                // Lead and screen offset are reseeded when the target differs from the one the
                // previous tick ended with, or when settings were already filled once this tick.
                if (filled || t != read_u32(rdram, camera + M::kLastTargetObject)) {
                    const uint32_t flags = read_u32(rdram, settings + OrbitSettings::kFlags);
                    if (flags & OrbitSettings::kFlagLead) {
                        // The tick's constants write the lead goal straight into the lead and zero
                        // its rate, so a new target starts at its goal with no spring motion.
                        camera_internal::lead_goal(rdram, ctx, t, settings, camera_data::kTickLead, camera + M::kLead);
                        for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, camera + M::kLeadRate + i, 0.0f);
                    }
                    if (flags & OrbitSettings::kFlagScreenOffset) {
                        write_u32(rdram, camera + M::kScreenOffset, read_u32(rdram, settings + OrbitSettings::kScreenX));
                        write_u32(rdram, camera + M::kScreenOffset + 4, read_u32(rdram, settings + OrbitSettings::kScreenY));
                        write_f32(rdram, camera + M::kScreenOffset + 8, 0.0f);
                        for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, camera + M::kScreenOffsetRate + i, 0.0f);
                    }
                }
                // The follow step runs right after the settings are filled, so it smooths with
                // this target's fresh settings.
                call(rdram, ctx, func_80039590, {camera, t, dt_bits, settings});
                t0 = t;
                filled = true;
            }
            // Whether the request now running has a target decides whether its behaviour gets the
            // settings pointer or 0.
            have = t != 0;
            // The tick slot comes from the handler's preset. A zero slot skips the call, yet the
            // request still counts as run for the stop test.
            const uint32_t slot = read_u32(rdram, read_u32(rdram, h + CameraBehaviour::kPreset) + M::kPresetTick);
            if (slot != 0) {
                call_address(rdram, ctx, slot, {h, have ? settings : 0, controller, dt_bits});
            }
            h0 = h;
            ran = true;
            last_target = t;
        }
        // The last request's target is stored even when it is 0, so a target that appears next
        // tick counts as new and is reseeded.
        write_u32(rdram, camera + M::kLastTargetObject, last_target);
        // Settings are kept only when the last request had a target; otherwise the previous copy
        // stays.
        if (have) {
            for (uint32_t i = 0; i < OrbitSettings::kSize; i += 4)
                write_u32(rdram, camera + M::kLastSettings + i, read_u32(rdram, settings + i));
        }
    }
    // The cut lasts only this tick; the source flag is cleared along with it.
    write_s32(rdram, camera + CameraRecord::kRequestFlag, 0);
    write_s32(rdram, camera + CameraRecord::kSourceFlag, 0);
}

// The camera update: a0 camera, a1 flags (bit 0 smooth, 1 keep the object in view, 2 avoid
// obstacles, 3 fast turn), a2 eye, a3 target; on the stack the object to keep in view, the
// spring's stiffness and damping, an unread word, the screen offsets and dt.
MOD_PROTECTED(func_8003BA40);
GAME_FUNCTION(0x8003BA40, func_8003BA40) {
    quorix_mod_camera_update(rdram, ctx);
    const uint32_t camera = a0(ctx);
    uint32_t flags = a1(ctx);
    const uint32_t eye_in = a2(ctx);
    const uint32_t target = a3(ctx);
    // The stack word at 28 is skipped. k is the spring stiffness, c its damping, and sx and sy are
    // the screen offsets.
    const uint32_t keep = stack_arg(rdram, ctx, 16);
    const float k = bits_f32(stack_arg(rdram, ctx, 20));
    const float c = bits_f32(stack_arg(rdram, ctx, 24));
    const float sx = bits_f32(stack_arg(rdram, ctx, 32));
    const float sy = bits_f32(stack_arg(rdram, ctx, 36));
    const float dt = bits_f32(stack_arg(rdram, ctx, 40));

    // s0 and s1 are overwritten for the bridge and restored at the end of the update.
    const uint64_t saved_s0 = ctx->r16, saved_s1 = ctx->r17;
    StackFrame frame(rdram, ctx, U::kSize);
    // The goal and output slots sit where CameraUpdateFrame places them, so the bridge finds them
    // in the frame.
    const uint32_t goal_yaw = frame.at(U::kGoalYaw), goal_pitch = frame.at(U::kGoalPitch), goal_distance = frame.at(U::kGoalDistance);
    const uint32_t out_yaw = frame.at(U::kYaw), out_pitch = frame.at(U::kPitch), out_distance = frame.at(U::kDistance);
    const uint32_t cur_yaw = frame.at(0x40), cur_pitch = frame.at(0x44), cur_distance = frame.at(0x48);
    const uint32_t cur_heading = frame.at(0x4C), cur_view = frame.at(0x50);
    const uint32_t eye = frame.at(0x80), orientation = frame.at(0xC0), weights = frame.at(0xE8), correction = frame.at(0xF8);

    // A cut forces the unsmoothed path for this frame.
    if (read_s32(rdram, camera + CameraRecord::kRequestFlag) != 0) {
        flags &= ~1u;
    }
    // Unsmoothed, all three weights restart from the unsmoothed weight before they are blended.
    if (!(flags & 1)) {
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, camera + camera_data::kWeights + i, read_u32(rdram, camera_data::kUnsmoothedWeight));
    }
    const float fov = read_f32(rdram, camera + CameraRecord::kFieldOfView), aspect = read_f32(rdram, camera + CameraRecord::kAspect);
    const float view_scale = read_f32(rdram, camera_data::kViewOffsetScale);
    // func_8003C9A4 receives the caller's eye and target and the three goal slots, which are read
    // afterwards as yaw, pitch and distance.
    call_with_stack(rdram, ctx, func_8003C9A4, {eye_in, target, goal_yaw, goal_pitch, goal_distance});
    // The screen x offset turns the heading by fov times aspect; the y offset shifts the view
    // angle by fov alone.
    const float goal_heading = read_f32(rdram, goal_yaw) + read_f32(rdram, camera_data::kHeadingOffset) + sx * fov * aspect * view_scale;
    float goal_view = -read_f32(rdram, goal_pitch) - sy * fov * view_scale;
    // The same call, made with the stored eye and last target, yields the current values.
    // func_80057B38 then derives the current heading and view from the stored forward rows.
    call_with_stack(rdram, ctx, func_8003C9A4,
                    {camera + CameraRecord::kEye, camera + M::kLastTarget, cur_yaw, cur_pitch, cur_distance});
    call(rdram, ctx, func_80057B38, {camera + CameraRecord::kForward, cur_heading, cur_view});

    // Bit 1 compares the angle from the eye to the kept object with the goal view. Past the slack,
    // the goal is pulled to within slack of that angle and then limited. Example: angle 0.5, goal
    // 0.1, slack 0.2 gives goal 0.3.
    if (flags & 2) {
        const float dx = read_f32(rdram, keep + GameObject::kWorldPosition) - read_f32(rdram, eye_in);
        const float dy = read_f32(rdram, keep + GameObject::kWorldPosition + 4) - read_f32(rdram, eye_in + 4);
        const float dz = read_f32(rdram, keep + GameObject::kWorldPosition + 8) - read_f32(rdram, eye_in + 8);
        const float e = call_ff(rdram, ctx, func_8009990C, dz, std::sqrt(dx * dx + dy * dy));
        const float slack = read_f32(rdram, camera_data::kKeepInViewSlack) * fov;
        if (std::fabs(e - goal_view) > slack) {
            goal_view = e > goal_view ? e - slack : e + slack;
            goal_view = call_ff(rdram, ctx, clampf_abs, goal_view, read_f32(rdram, camera_data::kKeepInViewLimit));
        }
    }

    // The bridge's contract: s0 the camera, s1 the flags, the goals in the frame, f24 and f22 the
    // view goals at its first hook; the outputs in the frame, f26 and f24 at its second.
    ctx->r16 = sign_extend(camera);
    ctx->r17 = sign_extend(flags);
    ctx->f24.fl = goal_heading;
    ctx->f22.fl = goal_view;
    quorix_mod_camera_smoothing_begin(rdram, ctx);
    float heading = goal_heading, view = goal_view;
    // Unsmoothed, heading and view stay at their goals and none of the five rates change.
    if (flags & 1) {
        // Yaw and heading gaps pass through func_80098900; the pitch gap is used raw.
        const float d_yaw = call_f(rdram, ctx, func_80098900, read_f32(rdram, goal_yaw) - read_f32(rdram, cur_yaw));
        float dy = d_yaw;
        const float d_pitch = read_f32(rdram, goal_pitch) - read_f32(rdram, cur_pitch);
        float dh = call_f(rdram, ctx, func_80098900, goal_heading - read_f32(rdram, cur_heading));
        float distance_goal = read_f32(rdram, goal_distance), distance_stiffness = k;
        const float fast = read_f32(rdram, camera_data::kFastTurn);
        // With bit 3 set and a yaw gap above the fast-turn limit, the distance goal becomes that
        // limit and its stiffness doubles.
        if ((flags & 8) && std::fabs(d_yaw) > fast) {
            distance_goal = fast;
            distance_stiffness = k + k;
        }
        const float d_distance = distance_goal - read_f32(rdram, cur_distance);
        const float d_view = goal_view - read_f32(rdram, cur_view);
        const float opposite = read_f32(rdram, camera_data::kOppositeTurn);
        // When the yaw and heading gaps are both large and point opposite ways, the smaller one is
        // moved by a constant away from its sign, towards the other's direction.
        if (std::fabs(dy) > opposite && std::fabs(dh) > opposite && dy * dh < 0.0f) {
            if (std::fabs(dh) < std::fabs(dy)) {
                dh = dh < 0.0f ? dh + read_f32(rdram, camera_data::kHeadingShiftUp) : dh - read_f32(rdram, camera_data::kHeadingShiftDown);
            } else {
                dy = dy < 0.0f ? dy + read_f32(rdram, camera_data::kYawShiftUp) : dy - read_f32(rdram, camera_data::kYawShiftDown);
            }
        }
        const float angle_step = read_f32(rdram, camera_data::kAngleStep), pitch_step = read_f32(rdram, camera_data::kPitchStep);
        // p is the largest of the five gaps measured in steps, and at least the minimum divisor.
        // Every gap is divided by it, so the five arrive together. Example: yaw gap 0.6 over step
        // 0.2 gives 3, and distance 10 over step 5 gives 2, so p is 3.
        float p = read_f32(rdram, camera_data::kMinimumDivisor);
        for (float q : {std::fabs(dy) / angle_step, std::fabs(d_pitch) / pitch_step,
                        std::fabs(d_distance) / read_f32(rdram, camera_data::kDistanceStep), std::fabs(dh) / angle_step,
                        std::fabs(d_view) / pitch_step}) {
            p = q > p ? q : p;
        }
        // Each rate gains (stiffness × gap / p + c × rate) × dt and moves its value from the
        // current one. A zero out skips the frame write but still returns the value.
        const auto move = [&](uint32_t rate, float current, float delta, float stiffness, uint32_t out) {
            const float w = read_f32(rdram, camera + rate);
            const float w2 = w + (stiffness * (delta / p) + c * w) * dt;
            write_f32(rdram, camera + rate, w2);
            const float value = current + w2 * dt;
            if (out != 0) write_f32(rdram, out, value);
            return value;
        };
        move(M::kYawRate, read_f32(rdram, cur_yaw), dy, k, out_yaw);
        move(M::kPitchRate, read_f32(rdram, cur_pitch), d_pitch, k, out_pitch);
        move(M::kDistanceRate, read_f32(rdram, cur_distance), d_distance, distance_stiffness, out_distance);
        heading = move(M::kHeadingRate, read_f32(rdram, cur_heading), dh, k, 0);
        view = move(M::kViewPitchRate, read_f32(rdram, cur_view), d_view, k, 0);
    } else {
        // Unsmoothed, the outputs are the goals and the stored rates are left untouched.
        write_u32(rdram, out_yaw, read_u32(rdram, goal_yaw));
        write_u32(rdram, out_pitch, read_u32(rdram, goal_pitch));
        write_u32(rdram, out_distance, read_u32(rdram, goal_distance));
    }
    ctx->r16 = sign_extend(camera);
    ctx->r17 = sign_extend(flags);
    ctx->f26.fl = heading;
    ctx->f24.fl = view;
    // The bridge may replace heading in f26 and view in f24; both are read back here.
    quorix_mod_camera_smoothing_finish(rdram, ctx);
    heading = ctx->f26.fl;
    view = ctx->f24.fl;

    // func_8009A8C4 gets the eye slot and the output yaw, pitch and distance. The target is then
    // added, so the eye ends up placed relative to the target.
    call(rdram, ctx, func_8009A8C4, {eye, read_u32(rdram, out_yaw), read_u32(rdram, out_pitch), read_u32(rdram, out_distance)});
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, eye + i, read_f32(rdram, target + i) + read_f32(rdram, eye + i));
    // func_80057BAC is called directly with heading in f12, view in f14 and the orientation slot
    // in a2.
    ctx->f12.fl = heading;
    ctx->f14.fl = view;
    ctx->r6 = sign_extend(orientation);
    func_80057BAC(rdram, ctx);
    // Every weight starts at the target weight, and the obstacle step may change them.
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, weights + i, read_u32(rdram, camera_data::kTargetWeight));

    // The eye and the nine-float orientation are copied to the camera's clear copies.
    const auto store_goal = [&] {
        for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, camera + M::kClearEye + i, read_u32(rdram, eye + i));
        for (uint32_t i = 0; i < 36; i += 4) write_u32(rdram, camera + M::kClearOrientation + i, read_u32(rdram, orientation + i));
    };
    bool obstructed = false;
    // Obstacles are checked only when the smooth and avoid bits are both set.
    if ((flags & 5) == 5) {
        obstructed = call_with_stack(rdram, ctx, func_8003A468,
                                     {camera, target, eye, orientation, f32_bits(dt), weights, weights + 4, weights + 8}) != 0;
    }
    if (obstructed) {
        // When obstructed, the current angles are measured again from the moved eye. Heading and
        // view then shift by the same change as yaw and pitch. Example: heading 1.0, output yaw
        // 0.8 and new yaw 0.5 give heading 0.7.
        call_with_stack(rdram, ctx, func_8003C9A4, {eye, target, cur_yaw, cur_pitch, cur_distance});
        heading = heading - read_f32(rdram, out_yaw) + read_f32(rdram, cur_yaw);
        view = view - read_f32(rdram, out_pitch) + read_f32(rdram, cur_pitch);
        ctx->f12.fl = heading;
        ctx->f14.fl = view;
        ctx->r6 = sign_extend(orientation);
        func_80057BAC(rdram, ctx);
        write_s32(rdram, camera + M::kObstructed, 1);
        // The heading and view rates are scaled by the first two weights, so a blocked move also
        // loses speed.
        write_f32(rdram, camera + M::kHeadingRate, read_f32(rdram, camera + M::kHeadingRate) * read_f32(rdram, weights));
        write_f32(rdram, camera + M::kViewPitchRate, read_f32(rdram, camera + M::kViewPitchRate) * read_f32(rdram, weights + 4));
        const uint32_t contacts = call(rdram, ctx, func_80039F80, {camera, eye, orientation, correction});
        // The result counts as clear only if every correction component is below the threshold and
        // no contact's float at 0x60 is below the margin. Only then are the clear copies updated.
        bool clear = true;
        for (uint32_t i = 0; i < 12; i += 4) {
            clear = clear && std::fabs(read_f32(rdram, correction + i)) < read_f32(rdram, camera_data::kClearCorrection);
        }
        for (uint32_t n = contacts; n != 0; n = read_u32(rdram, n + world_data::kContactChainLink)) {
            clear = clear && !(read_f32(rdram, n + 0x60) < read_f32(rdram, camera_data::kClearMargin));
        }
        // func_80052E3C receives the current world and the contact chain; the chain is read before
        // this call, not after.
        call(rdram, ctx, func_80052E3C, {read_u32(rdram, world::kCurrentWorldWord), contacts});
        if (clear) store_goal();
        const float dx = read_f32(rdram, eye) - read_f32(rdram, eye_in), dy = read_f32(rdram, eye + 4) - read_f32(rdram, eye_in + 4),
                    dz = read_f32(rdram, eye + 8) - read_f32(rdram, eye_in + 8);
        const float near_goal = read_f32(rdram, camera_data::kNearGoal);
        // If the corrected eye lies within the near-goal distance of the caller's eye, all three
        // weights become that distance constant.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < near_goal) {
            for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, weights + i, near_goal);
        }
    } else {
        write_s32(rdram, camera + M::kObstructed, 0);
        store_goal();
    }

    // Each weight is blended as w × new + (base − w) × old, with w = dt × rate. Example: base 1, w
    // 0.1, new 0 and old 1 give 0.9.
    const float w = dt * read_f32(rdram, camera_data::kWeightRate);
    const float base = read_f32(rdram, camera_data::kWeightBase);
    for (uint32_t i = 0; i < 12; i += 4) {
        const uint32_t at = camera + camera_data::kWeights + i;
        const float blended = w * read_f32(rdram, weights + i) + (base - w) * read_f32(rdram, at);
        write_f32(rdram, at, blended);
        // Any blended weight below the cut weight raises the pending cut, which the next tick
        // turns into a cut.
        if (blended < read_f32(rdram, camera_data::kCutWeight)) {
            write_s32(rdram, camera + CameraRecord::kPendingCut, 1);
        }
    }
    // The eye and orientation are committed before func_8003B388 runs with the camera.
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, camera + CameraRecord::kEye + i, read_u32(rdram, eye + i));
    for (uint32_t i = 0; i < 36; i += 4) write_u32(rdram, camera + CameraRecord::kForward + i, read_u32(rdram, orientation + i));
    call(rdram, ctx, func_8003B388, {camera});
    // The target is stored last, so the next update measures its current angles from this frame's
    // target.
    for (uint32_t i = 0; i < 12; i += 4) write_u32(rdram, camera + M::kLastTarget + i, read_u32(rdram, target + i));
    ctx->r16 = saved_s0;
    ctx->r17 = saved_s1;
}
