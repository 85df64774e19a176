// The body-motion, contact and pair constants of the game's data for fixtures (declared in
// game_bodies.h): plain values, so that writers of the whole game's data set can take them too.
#include "mivora/rdram.h"
#include "quorix_game/frame.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"

namespace quorix_test {

using namespace quorix::game;

// Writes each integration constant as an f32 at its fixed game address. The thresholds are 1e-6 or
// 1e-3, the clamps 1e3 or 1e6, and the factors are 1.0 except kSecondOrder at 0.5.
void plant_body_integration(ConsoleRam& ram) {
    ram.set_f32(frame_data::kUpdateMinStep, 0.001f);
    ram.set_f32(frame_data::kArrayUpdateMinStep, 0.001f);
    ram.set_f32(body_data::kSecondOrder, 0.5f);
    ram.set_f32(body_data::kMeanRotationFactor, 1.0f);
    ram.set_f32(body_data::kMinimumRotation, 1e-6f);
    ram.set_f32(body_data::kRetention, 1.0f);
    ram.set_f32(body_data::kPositionCorrectionMinimum, 1e-6f);
    ram.set_f32(body_data::kRotationCorrectionMinimum, 1e-6f);
    ram.set_f32(body_data::kClampAbove, 1e6f);
    ram.set_f32(body_data::kClampLinearLength, 1e3f);
    ram.set_f32(body_data::kClampAngularLength, 1e3f);
    ram.set_f32(body_data::kClampRest, 1e-3f);
    ram.set_f32(body_data::kLinearPushRest, 1e-3f);
    ram.set_f32(body_data::kAngularPushRest, 1e-3f);
    ram.set_f32(body_data::kResponseNumerator, 1.0f);
    ram.set_f32(body_data::kDirectionNone, 1e-6f);
    ram.set_f32(object_data::kClampLimit, 1e6f);
    ram.set_f32(object_data::kClampVelocity, 1e3f);
    ram.set_f32(object_data::kClampAngularVelocity, 1e3f);
    ram.set_f32(object_data::kClampRestThreshold, 1e-3f);
    ram.set_f32(object_data::kRestThreshold, 1e-3f);
}

// Each coefficient table gets two f32 entries 4 bytes apart: 1.0 then 0.6 in the first, 1.0 then
// 0.3 in the second.
void plant_contact_response(ConsoleRam& ram) {
    ram.set_f32(contact_data::kPointScale, 1.0f);
    ram.set_f32(contact_data::kFirstCoefficientTable, 1.0f);
    ram.set_f32(contact_data::kFirstCoefficientTable + 4, 0.6f);
    ram.set_f32(contact_data::kSecondCoefficientTable, 1.0f);
    ram.set_f32(contact_data::kSecondCoefficientTable + 4, 0.3f);
    // The cap is written as a 64-bit double through write_f64, not set_f32, so it fills eight
    // bytes.
    mivora::write_f64(ram, contact_data::kSecondCoefficientCap, 1.0);
    // The same value, 1.0, is written at each of the six listed pair addresses.
    for (uint32_t unit : {pair_data::kSphereNormalScale, pair_data::kLoneSphereNormalScale, pair_data::kMotionSupportScale,
                          pair_data::kSweptUnit, pair_data::kSupportScale, pair_data::kSegmentParameterLimit}) {
        ram.set_f32(unit, 1.0f);
    }
    ram.set_f32(pair_data::kSphereMinimumDistance, 1e-6f);
    ram.set_f32(pair_data::kLoneSphereMinimumDistance, 1e-6f);
    ram.set_f32(pair_data::kSweptDiscriminantFactor, 4.0f);
    ram.set_f32(pair_data::kSweptDiscriminantThreshold, 1e-6f);
    ram.set_f32(pair_data::kSegmentDegenerate, 1e-6f);
    // The five listed sphere-mesh values are 1.0; kEdgeLower is written as 0.0 on its own just
    // below.
    for (uint32_t unit : {sphere_mesh_data::kProbeScale, sphere_mesh_data::kFacePointScale, sphere_mesh_data::kEdgeScale,
                          sphere_mesh_data::kEdgeUpper, sphere_mesh_data::kEdgeInteriorScale}) {
        ram.set_f32(unit, 1.0f);
    }
    ram.set_f32(sphere_mesh_data::kEdgeLower, 0.0f);
    ram.set_f32(mesh_mesh_data::kBestDepthStart, -1e9f);
}

// Plants the collision-tree constants first, then integration, then contact response, so a fixture
// needing body motion gets every constant from one call.
void plant_body_motion(ConsoleRam& ram) {
    collision_data::plant(ram);
    plant_body_integration(ram);
    plant_contact_response(ram);
}

} // namespace quorix_test
