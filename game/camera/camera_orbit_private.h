// Shared by the orbit camera, its position search, its activation routines and the camera
// regions: candidate placement around a target point, the exclusion-volume test, the three
// sight probes and heading snapping. Each works in a scratch area of its caller's frame.
#pragma once

#include "quorix_game/camera.h"

namespace quorix::game::orbit_internal {

// The zoom row index: O+0x0C limited to the settings' rows and to the limits' usable rows.
int32_t zoom_row_index(const uint8_t* rdram, uint32_t orbit, uint32_t settings, uint32_t limits);
// The address of zoom row `index` of the settings.
inline uint32_t zoom_row(uint32_t settings, int32_t index) {
    return settings + OrbitFlags::kZoomRows + OrbitFlags::kZoomRowSize * static_cast<uint32_t>(index);
}

// A heading snapped to the steps of a constant set, measured from the limits' heading origin.
float snapped_heading(uint8_t* rdram, mivora_context* ctx, float heading, uint32_t limits,
                      const orbit_data::SnapConstants& k);

// out := centre + (r cos h, r sin h, z) of the row, its height clamped by the limits (if any).
void place_candidate(uint8_t* rdram, mivora_context* ctx, uint32_t centre, float heading, uint32_t row,
                     uint32_t limits, uint32_t out);

// One plane-tree test of a point against one exclusion entry (the point carried into the
// entry's frame through `local`); v0 holds the answer afterwards, as the hooks see it.
bool inside_entry(uint8_t* rdram, mivora_context* ctx, uint32_t entry, uint32_t point, uint32_t local);

// Whether one of the three probes from around `origin` (probe table rows at heading + the set's
// offset) sees the candidate past the set's threshold. `probe` is a Vec3f of scratch.
bool probes_clear(uint8_t* rdram, mivora_context* ctx, uint32_t origin, float heading, uint32_t candidate,
                  int32_t count, uint32_t list, const orbit_data::ProbeSet& set, uint32_t probe);

// The horizontal direction from the point to the camera's eye.
float direction_from(uint8_t* rdram, mivora_context* ctx, uint32_t camera, uint32_t point);

} // namespace quorix::game::orbit_internal
