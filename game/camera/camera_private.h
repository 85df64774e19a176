// Shared inside the camera code: the lead-goal rule the tick, the follow step and the support
// routines apply, each with its own constants.
#pragma once

#include "quorix_game/camera.h"

namespace quorix::game::camera_internal {

// The lead goal of a target (or none) for the settings, into the Vec3f at out.
void lead_goal(uint8_t* rdram, mivora_context* ctx, uint32_t target, uint32_t settings,
               const camera_data::LeadConstants& k, uint32_t out);

} // namespace quorix::game::camera_internal
