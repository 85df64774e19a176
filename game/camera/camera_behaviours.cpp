// The camera's behaviours other than the orbit camera: the free camera of the default request
// with its raise and lower calls, the first-person look, the camera riding on a target, the
// framing of two objects, the animated camera on tracks and the look-at routines. The request
// list reaches them through the slots of their behaviour classes in game data.
#include "camera_orbit_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace FP = FirstPersonPlayer;

using kit::call_f, kit::copy_words, kit::dot, kit::load_vec3;

float wrap(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_80098900, angle); }

// Game data and words of these behaviours.
constexpr uint32_t kRaisedFreeCamera = 0x8009FE0C;     // s32: 1 while the raised request is listed
constexpr uint32_t kFreeModeWhileZ = 0x8009FDC0;       // four s32: the mode while Z is held
constexpr uint32_t kFirstPersonOffset = 0x8009FDD0;    // Vec3f in the view
constexpr uint32_t kFramingOffsetLeft = 0x8009FDDC, kFramingOffsetRight = 0x8009FDE8;  // Vec3f each
constexpr int32_t kRaisedPriority = 10, kFirstPersonPriority = 6;
constexpr uint32_t kSoundAccepted = 41, kSoundVolume = 128, kSoundPan = 128;
constexpr uint16_t kCameraButtons = 0x000F, kButtonUp = 0x0008, kButtonDown = 0x0004, kButtonLeft = 0x0002,
                   kButtonRight = 0x0001, kButtonZ = 0x2000;

// Free camera (f32 unless marked f64).
constexpr uint32_t kFreeForward = 0x8001A9E0, kFreeBackward = 0x8001A9E4, kFreeLeft = 0x8001A9E8, kFreeUp = 0x8001A9EC,
                   kFreeDown = 0x8001A9F0, kFreeSideLeft = 0x8001A9F4, kFreeRight = 0x8001A9F8;
constexpr uint32_t kFreePitchHigh = 0x8001AA00 /* f64 */, kFreePitchHighValue = 0x8001AA08,
                   kFreePitchLow = 0x8001AA10 /* f64 */, kFreePitchLowValue = 0x8001AA18;
constexpr uint32_t kViewerForward = 0x8001AA1C, kViewerBackward = 0x8001AA20, kViewerPitchHigh = 0x8001AA28 /* f64 */,
                   kViewerPitchHighValue = 0x8001AA30, kViewerPitchLow = 0x8001AA38 /* f64 */,
                   kViewerPitchLowValue = 0x8001AA40, kFreeMinimumMotion = 0x8001AA44;
// First person.
constexpr uint32_t kEntryPitch = 0x8001AA48, kShortPressTime = 0x8001AA4C, kFixedLookPitch = 0x8001AA50,
                   kRidePitchHigh = 0x8001AA58 /* f64 */, kRidePitchHighValue = 0x8001AA60,
                   kRidePitchLow = 0x8001AA68 /* f64 */, kRidePitchLowValue = 0x8001AA70,
                   kFirstPersonTenth = 0x8001AA9C, kPlacementHeadScale = 0x8001AAA0;
// Attached and framing cameras, animated camera.
constexpr uint32_t kAttachedScale = 0x8001AAA4;
// The look point runs this far ahead along the attached camera's forward row (an immediate).
constexpr float kAttachedAhead = 0.1f;
constexpr uint32_t kFramingScale = 0x8001AAC8, kFramingHigh = 0x8001AACC, kFramingLow = 0x8001AAD0,
                   kFramingCentreScale = 0x8001AAD4, kFramingWeights[2] = {0x8001AAD8, 0x8001AADC},
                   kFramingLeft = 0x8001AAE0, kFramingRight = 0x8001AAE4, kFramingTenth = 0x8001AAE8;
constexpr uint32_t kAnimatedWeights[3] = {0x8001AAEC, 0x8001AAF0, 0x8001AAF4}, kAnimatedReached = 0x8001AAF8;

// The blend of a behaviour's weights over the time since its request became first.
struct BlendConstants {
    uint32_t limit /* f64 */, maximum, k1, k2, k3, kmax, k4, k5;
};
constexpr BlendConstants kFirstPersonBlend{0x8001AA78, 0x8001AA80, 0x8001AA84, 0x8001AA88,
                                          0x8001AA8C, 0x8001AA90, 0x8001AA94, 0x8001AA98};
constexpr BlendConstants kAttachedBlend{0x8001AAA8, 0x8001AAA4, 0x8001AAB0, 0x8001AAB4,
                                       0x8001AAB8, 0x8001AABC, 0x8001AAC0, 0x8001AAC4};

struct Weights {
    float a, b, c;
};
Weights time_blend(const uint8_t* rdram, uint32_t camera, const BlendConstants& k) {
    const float t = game_time(rdram) - read_f32(rdram, camera + CameraRecord::kHeadChangeTime);
    float n = t;
    if (static_cast<double>(t) < 0.0) {
        n = 0.0f;
    } else if (static_cast<double>(t) > read_f64(rdram, k.limit)) {
        n = read_f32(rdram, k.maximum);
    }
    const float rest = read_f32(rdram, k.kmax) - n;
    return {n * read_f32(rdram, k.k1) + rest * read_f32(rdram, k.k4), n * read_f32(rdram, k.k2) + rest * read_f32(rdram, k.k5),
            n * read_f32(rdram, k.k3) + rest};
}

void play_accepted(uint8_t* rdram, mivora_context* ctx) {
    call(rdram, ctx, play_sound, {kSoundAccepted, 0, kSoundVolume, kSoundPan});
}

void camera_update(uint8_t* rdram, mivora_context* ctx, uint32_t camera, uint32_t mode, uint32_t position, uint32_t look,
                   uint32_t target, float a, float b, float c, float d, float e, float dt) {
    call_with_stack(rdram, ctx, func_8003BA40,
                    {camera, mode, position, look, target, f32_bits(a), f32_bits(b), f32_bits(c), f32_bits(d), f32_bits(e),
                     f32_bits(dt)});
}

uint32_t free_camera() { return CameraRecord::kAddress + CameraBehaviour::kFree; }

void remove_raised_request(uint8_t* rdram, mivora_context* ctx) {
    call_with_stack(rdram, ctx, func_8003C584,
                    {CameraRecord::kAddress, camera_match::kPriority, static_cast<uint32_t>(kRaisedPriority), 0u, 0u, 0u});
    write_s32(rdram, kRaisedFreeCamera, 0);
}
void insert_raised_request(uint8_t* rdram, mivora_context* ctx) {
    call_with_stack(rdram, ctx, func_8003C434,
                    {CameraRecord::kAddress, static_cast<uint32_t>(kRaisedPriority), free_camera(), 0u, 0u});
    write_s32(rdram, kRaisedFreeCamera, 1);
}

// A pitch beyond an f64 limit takes the replacement value.
float limit_pitch(const uint8_t* rdram, float pitch, uint32_t high, uint32_t high_value, uint32_t low, uint32_t low_value) {
    if (static_cast<double>(pitch) > read_f64(rdram, high)) return read_f32(rdram, high_value);
    if (static_cast<double>(pitch) < read_f64(rdram, low)) return read_f32(rdram, low_value);
    return pitch;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
namespace FP = quorix::game::FirstPersonPlayer;
namespace FC = quorix::game::FreeCameraState;

// Raises the free camera above the other behaviours in a mode (a0 >= 0), or lowers it (a0 < 0).
// Raising it again while its request is listed only changes the mode.
GAME_FUNCTION(0x80035714, func_80035714) {
    const int32_t mode = static_cast<int32_t>(a0(ctx));
    if (mode < 0) {
        if (read_s32(rdram, kRaisedFreeCamera) != 0) {
            remove_raised_request(rdram, ctx);
        }
        return;
    }
    write_s32(rdram, free_camera() + FC::kMode, mode);
    if (mode == FC::kViewer) {
        write_u32(rdram, free_camera() + FC::kViewed, 0);
        write_u32(rdram, free_camera() + FC::kSelectionFrames, 0);
    }
    if (read_s32(rdram, kRaisedFreeCamera) != 1) {
        insert_raised_request(rdram, ctx);
    }
}

// Toggles the raised free camera (mode 0 when it is raised).
GAME_FUNCTION(0x800357B8, func_800357B8) {
    if (read_s32(rdram, kRaisedFreeCamera) != 0) {
        remove_raised_request(rdram, ctx);
        return;
    }
    write_s32(rdram, free_camera() + FC::kMode, 0);
    insert_raised_request(rdram, ctx);
}

// The free camera's per-frame slot: a0 state, a2 pad, a3 dt bits. The C buttons move the camera
// in its own frame, turn it, or (mode 3) pick an object of the world and orbit it.
GAME_FUNCTION(0x80035870, func_80035870) {
    const uint32_t state = a0(ctx), pad = a2(ctx);
    const float dt = bits_f32(a3(ctx));
    const uint32_t camera = read_u32(rdram, state + CameraBehaviour::kCamera);
    StackFrame frame(rdram, ctx, 0x48 + 36 + 8);
    const uint32_t motion = frame.at(0x18), moved = frame.at(0x24), eye = frame.at(0x30), view = frame.at(0x48), yaw_out = frame.at(0x6C), pitch_out = frame.at(0x70);
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, motion + i, 0.0f);
    call(rdram, ctx, func_80057B38, {camera + CameraRecord::kForward, yaw_out, pitch_out});
    float yaw = read_f32(rdram, yaw_out), pitch = read_f32(rdram, pitch_out);

    const uint16_t held = read_u16(rdram, pad + ControllerState::kHeld);
    int32_t m = read_s32(rdram, state + FC::kMode);
    if ((held & kButtonZ) != 0) {
        m = read_s32(rdram, kFreeModeWhileZ + 4u * static_cast<uint32_t>(m));
    }
    const auto scaled = [&](uint32_t k) { return dt * read_f32(rdram, k); };
    // The view from yaw and pitch, applied at once from the current position.
    const auto apply_view = [&](uint32_t position) {
        ctx->f12.fl = yaw;
        ctx->f14.fl = pitch;
        call(rdram, ctx, func_80057BAC, {0u, 0u, view});
        call(rdram, ctx, func_8003B544, {camera, position, view});
    };
    if (m == 0) {
        if ((held & kButtonUp) != 0) write_f32(rdram, motion, scaled(kFreeForward));
        else if ((held & kButtonDown) != 0) write_f32(rdram, motion, scaled(kFreeBackward));
        if ((held & kButtonLeft) != 0) write_f32(rdram, motion + 4, scaled(kFreeLeft));
        else if ((held & kButtonRight) != 0) write_f32(rdram, motion + 4, scaled(kFreeRight));
    } else if (m == 2) {
        if ((held & kButtonUp) != 0) write_f32(rdram, motion + 8, scaled(kFreeUp));
        else if ((held & kButtonDown) != 0) write_f32(rdram, motion + 8, scaled(kFreeDown));
        if ((held & kButtonLeft) != 0) write_f32(rdram, motion + 4, scaled(kFreeSideLeft));
        else if ((held & kButtonRight) != 0) write_f32(rdram, motion + 4, scaled(kFreeRight));
    } else if (m == 1) {
        if ((held & kButtonLeft) != 0) yaw = wrap(rdram, ctx, yaw + dt);
        if ((held & kButtonRight) != 0) yaw = wrap(rdram, ctx, yaw - dt);
        if ((held & kButtonDown) != 0) {
            pitch = pitch - dt;
            if (static_cast<double>(pitch) > read_f64(rdram, kFreePitchHigh)) pitch = read_f32(rdram, kFreePitchHighValue);
        }
        if ((held & kButtonUp) != 0) {
            pitch = pitch + dt;
            if (static_cast<double>(pitch) < read_f64(rdram, kFreePitchLow)) pitch = read_f32(rdram, kFreePitchLowValue);
        }
        apply_view(0);
    } else if (m == FC::kViewer) {
        const uint32_t world = read_u32(rdram, world::kCurrentWorldWord);
        const int32_t count = read_s32(rdram, world + GameWorld::kRootBodies + ListRecord::kCount);
        int32_t index = read_s32(rdram, state + FC::kViewedIndex);
        if ((held & kButtonZ) != 0) {
            const uint16_t pressed = read_u16(rdram, pad + ControllerState::kPressed);
            if ((pressed & kButtonLeft) != 0) {
                call(rdram, ctx, clear_buttons_pressed, {pad, kButtonLeft});
                index = index - 1 < 0 ? count - 1 : index - 1;
            }
            if ((pressed & kButtonRight) != 0) {
                call(rdram, ctx, clear_buttons_pressed, {pad, kButtonRight});
                index = index + 1 >= count ? 0 : index + 1;
            }
            write_s32(rdram, state + FC::kViewedIndex, index);
        }
        const uint32_t selected =
            count > 0 ? read_u32(rdram, read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray) + 4u * static_cast<uint32_t>(index))
                      : 0;
        if (selected != read_u32(rdram, state + FC::kViewed)) {
            if (selected != 0) {
                call(rdram, ctx, func_8003B674, {camera, camera + CameraRecord::kEye, selected + GameObject::kWorldPosition});
            }
            write_s32(rdram, state + FC::kSelectionFrames, FC::kSelectionCountdown);
            write_u32(rdram, state + FC::kViewed, selected);
        } else {
            write_s32(rdram, state + FC::kSelectionFrames, read_s32(rdram, state + FC::kSelectionFrames) - 1);
        }
        if (selected != 0) {
            if ((held & kButtonZ) != 0) {
                if ((held & kButtonUp) != 0) write_f32(rdram, motion, scaled(kViewerForward));
                else if ((held & kButtonDown) != 0) write_f32(rdram, motion, scaled(kViewerBackward));
            } else {
                if ((held & kButtonLeft) != 0) yaw = wrap(rdram, ctx, yaw + dt);
                if ((held & kButtonRight) != 0) yaw = wrap(rdram, ctx, yaw - dt);
                if ((held & kButtonUp) != 0) pitch = pitch + dt;
                if ((held & kButtonDown) != 0) pitch = pitch - dt;
                pitch = limit_pitch(rdram, pitch, kViewerPitchHigh, kViewerPitchHighValue, kViewerPitchLow,
                                    kViewerPitchLowValue);
                // At the same distance from the object, along the new direction.
                const uint32_t centre = selected + GameObject::kWorldPosition;
                call(rdram, ctx, vec3f_dist, {camera + CameraRecord::kEye, centre});
                const float distance = f0(ctx);
                ctx->f12.fl = yaw;
                ctx->f14.fl = pitch;
                call(rdram, ctx, func_80057BAC, {0u, 0u, view});
                for (uint32_t i = 0; i < 12; i += 4) {
                    write_f32(rdram, eye + i, read_f32(rdram, centre + i) - distance * read_f32(rdram, view + i));
                }
                call(rdram, ctx, func_8003B544, {camera, eye, view});
            }
        }
    }
    // Motion in the camera's frame moves the eye; the orientation (and so the look) goes with it.
    const float mx = read_f32(rdram, motion), my = read_f32(rdram, motion + 4), mz = read_f32(rdram, motion + 8);
    const float least = read_f32(rdram, kFreeMinimumMotion);
    const auto big = [&](float v) { return (v < 0.0f ? -v : v) >= least; };
    if (big(mx) || big(my) || big(mz)) {
        call(rdram, ctx, vec3f_rotate, {camera + CameraRecord::kForward, motion, moved});
        for (uint32_t i = 0; i < 12; i += 4) {
            write_f32(rdram, eye + i, read_f32(rdram, camera + CameraRecord::kEye + i) + read_f32(rdram, moved + i));
        }
        call(rdram, ctx, func_8003B544, {camera, eye, 0});
    }
}

// First-person entry for the player: the look starts along the player's facing (or its ride's
// heading) at the entry pitch, and the camera turns towards the head.
GAME_FUNCTION(0x80035E08, func_80035E08) {
    const uint32_t state = a0(ctx);
    const uint32_t camera = read_u32(rdram, state + CameraBehaviour::kCamera);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    write_u32(rdram, player + FP::kLooking, 1);
    if (read_u32(rdram, player + GameObject::kParent) == 0) {
        write_u32(rdram, player + FP::kLookYaw, read_u32(rdram, player + FP::kFacing));
    } else {
        const uint32_t ride = read_u32(rdram, read_u32(rdram, player + FP::kLookRide) + FP::kRideObject);
        float yaw = 0.0f;
        if (read_u32(rdram, ride + FP::kRideTurns) == 0) {
            ctx->f12.fl = read_f32(rdram, ride + GameObject::kWorldRotation + 4);
            ctx->f14.fl = read_f32(rdram, ride + GameObject::kWorldRotation);
            func_8009990C(rdram, ctx);
            yaw = f0(ctx);
        }
        write_f32(rdram, player + FP::kLookYaw, yaw);
    }
    write_u32(rdram, player + FP::kLookPitch, read_u32(rdram, kEntryPitch));
    const uint32_t head = read_u32(rdram, player + FP::kHead);
    call(rdram, ctx, func_8003B89C, {camera, head + PhysicsBody::kPreviousPosition});
}

// The first-person look: a camera button, or releasing C-up after holding it long enough, ends
// it; otherwise the eye sits at the head, turned by the player's look angles.
GAME_FUNCTION(0x80035EB0, func_80035EB0) {
    const uint32_t state = a0(ctx), pad = a2(ctx);
    const float dt = bits_f32(a3(ctx));
    const uint32_t camera = read_u32(rdram, state + CameraBehaviour::kCamera);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    const uint16_t pressed = read_u16(rdram, pad + ControllerState::kPressed);
    const uint16_t released = read_u16(rdram, pad + ControllerState::kReleased);
    if ((pressed & kCameraButtons) != 0 ||
        ((released & kButtonUp) != 0 &&
         game_time(rdram) - read_f32(rdram, camera + CameraRecord::kHeadChangeTime) > read_f32(rdram, kShortPressTime))) {
        call(rdram, ctx, clear_buttons_pressed, {pad, kCameraButtons});
        play_accepted(rdram, ctx);
        call_with_stack(rdram, ctx, func_8003C584,
                        {camera, camera_match::kPriority, static_cast<uint32_t>(kFirstPersonPriority), 0u, 0u, 0u});
        return;
    }
    StackFrame frame(rdram, ctx, 0x18 + 36 * 3 + 12 + 8);
    const uint32_t view = frame.at(0x18), ride_view = frame.at(0x3C), combined = frame.at(0x60), position = frame.at(0x84),
                   yaw_out = frame.at(0x90), pitch_out = frame.at(0x94);
    float yaw, pitch;
    if (read_s32(rdram, player + FP::kState) == FP::kStateFixedLook) {
        yaw = read_f32(rdram, player + FP::kFacing);
        pitch = read_f32(rdram, kFixedLookPitch);
        write_f32(rdram, player + FP::kLookYaw, yaw);
        write_f32(rdram, player + FP::kLookPitch, pitch);
    } else {
        yaw = read_f32(rdram, player + FP::kLookYaw);
        pitch = read_f32(rdram, player + FP::kLookPitch);
    }
    const uint32_t parent = read_u32(rdram, player + GameObject::kParent);
    if (parent != 0) {
        const uint32_t ride = read_u32(rdram, read_u32(rdram, player + FP::kRide) + FP::kRideObject);
        if (read_u32(rdram, ride + FP::kRideTurns) != 0) {
            // The look turns with what the player rides.
            ctx->f12.fl = yaw;
            ctx->f14.fl = pitch;
            call(rdram, ctx, func_80057BAC, {0u, 0u, ride_view});
            call(rdram, ctx, mtx3f_concat, {parent + GameObject::kWorldRotation, ride_view, combined});
            call(rdram, ctx, func_80057B38, {combined, yaw_out, pitch_out});
            yaw = read_f32(rdram, yaw_out);
            pitch = limit_pitch(rdram, read_f32(rdram, pitch_out), kRidePitchHigh, kRidePitchHighValue, kRidePitchLow,
                                kRidePitchLowValue);
        }
    }
    ctx->f12.fl = yaw;
    ctx->f14.fl = pitch;
    call(rdram, ctx, func_80057BAC, {0u, 0u, view});
    const uint32_t head = read_u32(rdram, player + FP::kHead) + GameObject::kWorldPosition;
    call(rdram, ctx, vec3f_rotate, {view, kFirstPersonOffset, position});
    for (uint32_t i = 0; i < 12; i += 4) write_f32(rdram, position + i, read_f32(rdram, head + i) + read_f32(rdram, position + i));
    const Weights w = time_blend(rdram, camera, kFirstPersonBlend);
    camera_update(rdram, ctx, camera, 1, position, head, 0, w.a, w.b, w.c, 0.0f, read_f32(rdram, kFirstPersonTenth), dt);
}

// First-person placement: the eye a near distance back from the head towards the camera, facing
// the head.
GAME_FUNCTION(0x800361C4, func_800361C4) {
    const uint32_t state = a0(ctx);
    const uint32_t camera = read_u32(rdram, state + CameraBehaviour::kCamera);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    write_u32(rdram, player + FP::kFirstPersonAllowed, 0);
    StackFrame frame(rdram, ctx, 0x18 + 12);
    const uint32_t d = frame.at(0x18);
    const uint32_t head = read_u32(rdram, player + FP::kHead) + GameObject::kWorldPosition;
    for (uint32_t i = 0; i < 12; i += 4) {
        write_f32(rdram, d + i, read_f32(rdram, head + i) - read_f32(rdram, camera + CameraRecord::kEye + i));
    }
    call(rdram, ctx, vec3f_safe_normalize, {d, camera_data::kBillboardFallback});
    const float scale = read_f32(rdram, kPlacementHeadScale), near = read_f32(rdram, camera + CameraRecord::kNear);
    for (uint32_t i = 0; i < 12; i += 4) {
        write_f32(rdram, camera + CameraMotion::kClearEye + i, scale * read_f32(rdram, head + i) - near * read_f32(rdram, d + i));
    }
    call(rdram, ctx, func_80057C6C, {d, camera + CameraMotion::kClearOrientation});
}

// Attached camera set-up: its camera and an identity orientation relative to the target.
GAME_FUNCTION(0x800362DC, func_800362DC) {
    const uint32_t state = a0(ctx), camera = a1(ctx);
    write_u32(rdram, state + CameraBehaviour::kCamera, camera);
    call(rdram, ctx, func_80056BD0, {state + AttachedCameraState::kOrientation});
}

// Turns the camera towards the target's previous position, keeping its motion.
GAME_FUNCTION(0x80036300, func_80036300) {
    const uint32_t camera = read_u32(rdram, a0(ctx) + CameraBehaviour::kCamera);
    const uint32_t target = read_u32(rdram, camera + CameraRecord::kRequests + CameraRequest::kKey);
    call(rdram, ctx, func_8003B89C, {camera, target + PhysicsBody::kPreviousPosition});
}

// The attached camera: rides at an offset in the target's frame, looking along the target's
// orientation turned by its own.
GAME_FUNCTION(0x80036328, func_80036328) {
    const uint32_t state = a0(ctx);
    const float dt = bits_f32(a3(ctx));
    const uint32_t camera = read_u32(rdram, state + CameraBehaviour::kCamera);
    const uint32_t target = read_u32(rdram, camera + CameraRecord::kRequests + CameraRequest::kKey);
    StackFrame frame(rdram, ctx, 0x30 + 36 + 12 * 3);
    const uint32_t r = frame.at(0x30), off = frame.at(0x54), position = frame.at(0x60), look = frame.at(0x6C);
    const uint32_t rotation = target + GameObject::kWorldRotation, at = target + GameObject::kWorldPosition;
    call(rdram, ctx, mtx3f_concat, {rotation, state + AttachedCameraState::kOrientation, r});
    call(rdram, ctx, vec3f_rotate, {rotation, state + AttachedCameraState::kOffset, off});
    const float scale = read_f32(rdram, kAttachedScale), ahead = kAttachedAhead;
    for (uint32_t i = 0; i < 12; i += 4) {
        write_f32(rdram, position + i, read_f32(rdram, at + i) + read_f32(rdram, off + i));
        write_f32(rdram, look + i, scale * read_f32(rdram, at + i) + ahead * read_f32(rdram, r + i) + read_f32(rdram, off + i));
    }
    const Weights w = time_blend(rdram, camera, kAttachedBlend);
    camera_update(rdram, ctx, camera, 1, position, look, 0, w.a, w.b, w.c, 0.0f, 0.0f, dt);
}

// Turns the camera towards the previous position of the object it looks at.
GAME_FUNCTION(0x800364F8, func_800364F8) {
    const uint32_t state = a0(ctx);
    const uint32_t camera = read_u32(rdram, state + CameraBehaviour::kCamera);
    call(rdram, ctx, func_8003B89C,
         {camera, read_u32(rdram, state + LookAtCameraState::kObject) + PhysicsBody::kPreviousPosition});
}

// The framing camera: keeps object A in view with B beside it, from the side of the A-to-B line
// the camera is on, at a distance that grows with their separation and sizes.
GAME_FUNCTION(0x80036520, func_80036520) {
    const uint32_t state = a0(ctx);
    const float dt = bits_f32(a3(ctx));
    const uint32_t camera = read_u32(rdram, state + CameraBehaviour::kCamera);
    const uint32_t a = read_u32(rdram, state + FramingCameraState::kLookedAt), b = read_u32(rdram, state + FramingCameraState::kOther);
    StackFrame frame(rdram, ctx, 0x30 + 36 + 12 * 3);
    const uint32_t m = frame.at(0x30), off = frame.at(0x54), position = frame.at(0x60), rel = frame.at(0x6C);
    const uint32_t pa = a + GameObject::kWorldPosition, pb = b + GameObject::kWorldPosition;
    // Rows: along A to B (level), sideways, up.
    write_f32(rdram, m, read_f32(rdram, pb) - read_f32(rdram, pa));
    write_f32(rdram, m + 4, read_f32(rdram, pb + 4) - read_f32(rdram, pa + 4));
    write_f32(rdram, m + 8, 0.0f);
    call(rdram, ctx, vec3f_safe_normalize, {m, camera_data::kBillboardFallback});
    const float length = f0(ctx);
    call(rdram, ctx, vec3f_cross_product, {orbit_data::kSidewaysAxis, m, m + 12});
    copy_words(rdram, m + 24, orbit_data::kSidewaysAxis, 3);
    for (uint32_t i = 0; i < 12; i += 4) {
        write_f32(rdram, rel + i, read_f32(rdram, camera + CameraRecord::kEye + i) - read_f32(rdram, pa + i));
    }
    const bool left = dot(load_vec3(rdram, rel), load_vec3(rdram, m + 12)) > 0.0f;
    float r = (length + read_f32(rdram, a + PhysicsBody::kBoundingRadius) + read_f32(rdram, b + PhysicsBody::kBoundingRadius)) *
              read_f32(rdram, kFramingScale);
    if (r < read_f32(rdram, kFramingLow)) r = read_f32(rdram, kFramingLow);
    if (r > read_f32(rdram, kFramingHigh)) r = read_f32(rdram, kFramingHigh);
    call(rdram, ctx, vec3f_rotate, {m, left ? kFramingOffsetLeft : kFramingOffsetRight, off});
    const float centre = read_f32(rdram, kFramingCentreScale);
    for (uint32_t i = 0; i < 12; i += 4) {
        write_f32(rdram, position + i, centre * read_f32(rdram, pa + i) + r * read_f32(rdram, off + i));
    }
    camera_update(rdram, ctx, camera, 5, position, pa, 0, read_f32(rdram, kFramingWeights[0]), read_f32(rdram, kFramingWeights[1]), r,
                  read_f32(rdram, left ? kFramingLeft : kFramingRight), read_f32(rdram, kFramingTenth), dt);
}

// Animated camera activation: takes its record and, with a look-at track, turns towards the
// track's point at the record's time.
GAME_FUNCTION(0x800367A0, func_800367A0) {
    const uint32_t state = a0(ctx), record = a1(ctx);
    write_u32(rdram, state + AnimatedCameraState::kRecord, record);
    if (read_u32(rdram, record + AnimatedCameraState::kLookTrack) != 0) {
        StackFrame frame(rdram, ctx, 0x18 + 12);
        const uint32_t p = frame.at(0x18);
        call(rdram, ctx, func_800221F0,
             {read_u32(rdram, record + AnimatedCameraState::kLookTrack), read_u32(rdram, record + AnimatedCameraState::kTime), p});
        call(rdram, ctx, func_8003B89C, {read_u32(rdram, state + CameraBehaviour::kCamera), p});
    }
}

// The orbit camera returns to following.
GAME_FUNCTION(0x800367EC, func_800367EC) { write_s32(rdram, a0(ctx) + OrbitCameraState::kMode, OrbitCameraState::kFollowing); }

// The animated camera: approaches its track smoothly, then follows the track exactly (looking
// along its look-at track or its rotation keys).
GAME_FUNCTION(0x800367F4, func_800367F4) {
    const uint32_t state = a0(ctx);
    const float dt = bits_f32(a3(ctx));
    const uint32_t camera = read_u32(rdram, state + CameraBehaviour::kCamera);
    const uint32_t record = read_u32(rdram, state + AnimatedCameraState::kRecord);
    const uint32_t time = read_u32(rdram, record + AnimatedCameraState::kTime);
    const uint32_t look_track = read_u32(rdram, record + AnimatedCameraState::kLookTrack);
    StackFrame frame(rdram, ctx, 0x30 + 12 * 2 + 36 * 2);
    const uint32_t position = frame.at(0x30), look = frame.at(0x3C), keys = frame.at(0x48), basis = frame.at(0x6C);
    call(rdram, ctx, func_800221F0, {read_u32(rdram, record + AnimatedCameraState::kPositionTrack), time, position});
    if (look_track != 0) {
        call(rdram, ctx, func_800221F0, {look_track, time, look});
    }
    if (read_u8(rdram, record + AnimatedCameraState::kApproaching) != 0) {
        camera_update(rdram, ctx, camera, 5, position, look, 0, read_f32(rdram, kAnimatedWeights[0]), read_f32(rdram, kAnimatedWeights[1]),
                      read_f32(rdram, kAnimatedWeights[2]), 0.0f, 0.0f, dt);
        call(rdram, ctx, vec3f_dist, {camera + CameraRecord::kEye, position});
        if (f0(ctx) < read_f32(rdram, kAnimatedReached)) {
            write_u8(rdram, record + AnimatedCameraState::kApproaching, 0);
        }
    } else if (look_track != 0) {
        call(rdram, ctx, func_8003B674, {camera, position, look});
    } else {
        // The keys' second row negated looks ahead; the third row with z negated is up.
        call(rdram, ctx, func_8002243C, {read_u32(rdram, record + AnimatedCameraState::kPositionTrack), time, keys});
        for (uint32_t i = 0; i < 12; i += 4) {
            write_f32(rdram, basis + i, -read_f32(rdram, keys + 12 + i));
        }
        write_f32(rdram, basis + 24, read_f32(rdram, keys + 24));
        write_f32(rdram, basis + 28, read_f32(rdram, keys + 28));
        write_f32(rdram, basis + 32, -read_f32(rdram, keys + 32));
        call(rdram, ctx, vec3f_cross_product, {basis + 24, basis, basis + 12});
        call(rdram, ctx, func_8003B544, {camera, position, basis});
    }
}
