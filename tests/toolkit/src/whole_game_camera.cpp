// The whole game's synthetic data set: what the camera and clock start reads (the camera record
// before its first initialisation, the lens and reset pose, the camera update's weights) and the
// math library's constants the camera stands on.
#include <cstdint>

#include "quorix_game/camera.h"
#include "quorix_game/matrix.h"
#include "quorix_game/world.h"
#include "quorix_test/game_data.h"
#include "quorix_test/whole_game.h"

namespace quorix_test {
namespace {
namespace qg = quorix::game;
namespace cd = qg::camera_data;
// The camera record up to the callback records that follow it in the game's data.
constexpr uint32_t kCameraRecordBytes = qg::camera_handlers::kFirstPerson - qg::CameraRecord::kAddress;
} // namespace

WholeGameImage& WholeGameImage::math_constants() {
    return from_console("the math library's constants", [](ConsoleRam& ram) {
        game_data::plant_math(ram);
        game_data::plant_matrix(ram);
    });
}

WholeGameImage& WholeGameImage::camera() {
    constexpr const char* kLens = "the camera's lens and reset pose";
    // Nothing on the camera yet: its first initialisation fills the record.
    game_zero(qg::CameraRecord::kAddress, kCameraRecordBytes, "the camera record");
    // A 0.8-radian lens of aspect 1.25 from 2 to 500 units; the reset pose looks from (70, 12,
    // 10) at (12, 12, 0).
    game_f32(cd::kInitialFov, 0.8f, kLens);
    game_f32(cd::kHalfFovFactor, 0.5f, kLens);
    game_f32(cd::kInitialNear, 2.0f, kLens);
    game_f32(cd::kInitialFar, 500.0f, kLens);
    game_f32(cd::kInitialAspect, 1.25f, kLens);
    game_f32(cd::kClearanceMargin, 0.1f, kLens);
    game_f32(cd::kResetWeight, 1.0f, kLens);
    const float eye[3] = {70.0f, 12.0f, 10.0f}, target[3] = {12.0f, 12.0f, 0.0f};
    for (uint32_t i = 0; i < 3; i++) {
        game_f32(cd::kResetEye + 4 * i, eye[i], kLens);
        game_f32(cd::kResetTarget + 4 * i, target[i], kLens);
    }
    // The camera update: the unsmoothed goal weighs fully, the view offset as it is, no heading
    // offset.
    constexpr const char* kUpdate = "the camera update's weights";
    game_f32(cd::kUnsmoothedWeight, 1.0f, kUpdate);
    game_f32(cd::kViewOffsetScale, 1.0f, kUpdate);
    game_f32(cd::kHeadingOffset, 0.0f, kUpdate);
    // The blend weights: the goal fully, renewed at once each second from a base of one, never a
    // cut.
    game_f32(cd::kTargetWeight, 1.0f, kUpdate);
    game_f32(cd::kWeightRate, 1.0f, kUpdate);
    game_f32(cd::kWeightBase, 1.0f, kUpdate);
    game_f32(cd::kCutWeight, 0.0f, kUpdate);
    // The view's scales: the translation and the planes' forward offset as they are.
    game_f32(cd::kViewTranslationScale, 1.0f, "the camera view's scales");
    game_f32(cd::kPlaneForwardScale, 1.0f, "the camera view's scales");
    // The second reference axis of the axis rotations (the first, the vertical, is the math
    // library's): the horizontal one across the heading, about which an orientation pitches, the
    // player's rolling body turns and a basis finds its second row when the first is vertical.
    const float across[3] = {0.0f, 1.0f, 0.0f};
    for (uint32_t i = 0; i < 3; i++) game_f32(qg::kReferenceAxisB + 4 * i, across[i], "the reference axes");
    // The game clock advances by one 60th of a second per retrace.
    game_f32(qg::world_data::kTimeStepPerRetrace, game_data::kTimeStep, "the game clock's step");
    return *this;
}

} // namespace quorix_test
