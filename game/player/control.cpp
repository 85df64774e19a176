// Control hand-over between the player and other controllable actors, and the first-person look
// the stick steers while the camera is in its first-person mode.
#include "player/player_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/sound.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {
namespace P = Player;
namespace D = player_data::control;
} // namespace

// Class slot +0xA8: a1 1 when the player gains control, 0 when it loses it (a2 the other actor).
GAME_FUNCTION(0x80059F14, func_80059F14) {
    const uint32_t player = a0(ctx), gained = a1(ctx), other = a2(ctx);
    if (gained != 0) {
        support_test(rdram, ctx, player);
        float height;
        if (s32_at(rdram, player, P::kSupported) != 0) {
            const uint32_t side = word_at(rdram, player, P::kSupportSide);
            height = read_f32(rdram, player + P::kSupportContact + side_record(0, side) + ContactRecord::kPoint + 8);
        } else {
            height = read_f32(rdram, player + GameObject::kWorldPosition + 8) + read_f32(rdram, D::kAirHeight);
        }
        write_f32(rdram, player + P::kCameraHeightTarget, height);
        write_f32(rdram, player + P::kSmoothedCameraHeight, height);
        call_with_stack(rdram, ctx, func_8003C434,
                        {CameraRecord::kAddress, static_cast<uint32_t>(player_words::kControlCameraPriority),
                         player_words::kControlCameraHandler, player, 0});
        return;
    }
    call(rdram, ctx, func_8006C1E4, {player, 0, other});
    call(rdram, ctx, func_800592B4, {player, static_cast<uint32_t>(PlayerState::kGround)});
    write_f32(rdram, player + P::kRequestedSpeed, 0.0f);
    write_f32(rdram, player + P::kDrivePitch, 0.0f);
    write_f32(rdram, player + P::kDriveHeading, read_f32(rdram, player + P::kHeading));
    write_f32(rdram, player + P::kTargetHeading, read_f32(rdram, player + P::kHeading));
    const int32_t mode = carry_mode(rdram, player);
    if (mode < CarryMode::kHolding || mode > CarryMode::kAiming) {
        set_carry(rdram, ctx, player, CarryMode::kEmpty, 0);
    } else if (mode == CarryMode::kAiming) {
        set_carry(rdram, ctx, player, CarryMode::kCarrying, word_at(rdram, player, P::kCarried));
    }
    const uint32_t hover_blocked = 0x400;
    clear_flags(rdram, player, GameObject::kFlags, hover_blocked);
    write_s32(rdram, player + P::kSettled, 0);
    write_s32(rdram, player + P::kHoverUsed, 0);
    release_sound(rdram, ctx, player + P::kMoveSound);
    if (s32_at(rdram, player, P::kSequenceKind) == P::kWaitingForGround) {
        call(rdram, ctx, func_80058F68, {player});
    }
}

// The first-person look (a1 ControllerState, a2 dt bits): the camera mod's hook first, then the
// stick turns the yaw and the pitch by the signed squares of its deflection.
GAME_FUNCTION(0x8005A9F8, func_8005A9F8) {
    const uint32_t player = a0(ctx), controller = a1(ctx);
    const float dt = bits_f32(a2(ctx));
    quorix_mod_camera_first_person(rdram, ctx);
    if (carry_mode(rdram, player) == CarryMode::kAiming) {
        return;
    }
    const float x = read_f32(rdram, controller + ControllerState::kStickX);
    const float y = read_f32(rdram, controller + ControllerState::kStickY);
    write_f32(rdram, player + P::kLookYaw,
              wrap(rdram, ctx, read_f32(rdram, player + P::kLookYaw) - x * std::fabs(x) * dt * read_f32(rdram, D::kLookRate)));
    float pitch = read_f32(rdram, player + P::kLookPitch) - 2.0f * y * std::fabs(y) * dt;
    if (static_cast<double>(pitch) < read_f64(rdram, D::kPitchLow)) {
        pitch = read_f32(rdram, D::kPitchAtLow);
    } else if (static_cast<double>(pitch) > read_f64(rdram, D::kPitchHigh)) {
        pitch = read_f32(rdram, D::kPitchAtHigh);
    }
    write_f32(rdram, player + P::kLookPitch, pitch);
}
