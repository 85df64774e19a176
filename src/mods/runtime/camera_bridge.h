// State the camera-mod launch wiring and the camera hooks share: the bridge's process-wide
// switches (sequentially consistent atomics), the front end's mod events and the reset of the
// hooks' own state.
#pragma once

#include <cstdint>

#include "mivora/mivora.h"

namespace quorix::platform {
struct CameraInput;
}

namespace quorix::mods::camera {

bool claimed();
void set_claimed(bool on);
bool enabled();
void set_enabled(bool on);
bool requested();
void set_requested(bool on);
bool first_person_enabled();
void set_first_person_enabled(bool on);
float smoothing(); // 0..1; 1 leaves the game's own camera smoothing unchanged
void set_smoothing(float value);
// claimed false, enabled true, requested true, first person false, smoothing 1.
void reset_switches();

// The front end's mod events, registered as base events in this order.
enum class Event : uint32_t { GameReady = 0, CameraUpdate = 1, MouseLook = 2, FirstPersonUpdate = 3 };
// Null-terminated, in event order.
extern const char* const kEventNames[5];
// Raises one of the events with `ctx` as the callbacks' starting registers. Does nothing when
// the runtime has no callback table for it (no mod was loaded, so nobody listens).
void raise_event(uint8_t* rdram, mivora_context* ctx, Event event);

// Clears all the per-launch state the camera hooks keep (orbit request, smoothing
// frame, special-path state, counters and one-shot log flags).
void reset_hooks();

// Where the camera hooks read the player's look input: `quorix::platform::camera_input` unless
// another source is set here (a scripted source in tests). Null restores the platform's. Set it
// only while no game thread runs the hooks.
using CameraInputSource = quorix::platform::CameraInput (*)();
void set_camera_input_source(CameraInputSource source);

} // namespace quorix::mods::camera
