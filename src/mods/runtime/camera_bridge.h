// State the camera-mod launch wiring and the camera hooks share: the bridge's process-wide
// switches (sequentially consistent atomics) and the reset of the hooks' own state.
#pragma once

namespace quorix::mods::camera {

bool claimed();
bool enabled();
void set_enabled(bool on);
bool requested();
bool first_person_enabled();
float smoothing(); // 0..1; 1 leaves the game's own camera smoothing unchanged

// Clears every piece of per-launch state the camera hooks keep (orbit request, smoothing
// frame, special-path state, counters and one-shot log flags).
void reset_hooks();

} // namespace quorix::mods::camera
