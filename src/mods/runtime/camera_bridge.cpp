/*
 * Keeps the camera bridge's process-wide switches as atomics behind plain getters and setters, and
 * resets them to their launch values. Raises the front end's mod events by looking up each event's
 * runtime index from its name.
 */
#include "camera_bridge.h"

#include <atomic>

#include "mivora/mods.h"
#include "mivora/patches.h"

namespace quorix::mods::camera {
namespace {

std::atomic<bool> g_claimed{false};
std::atomic<bool> g_enabled{true};
std::atomic<bool> g_requested{true};
std::atomic<bool> g_first_person{false};
std::atomic<float> g_smoothing{1.0f};

} // namespace

// Indexed by Event's numeric value, so this order must match the enum's.
const char* const kEventNames[5] = {"quorix_on_game_ready", "quorix_on_camera_update", "quorix_on_mouse_look",
                                    "quorix_on_first_person_update", nullptr};

bool claimed() { return g_claimed.load(); }
void set_claimed(bool on) { g_claimed.store(on); }
bool enabled() { return g_enabled.load(); }
void set_enabled(bool on) { g_enabled.store(on); }
bool requested() { return g_requested.load(); }
void set_requested(bool on) { g_requested.store(on); }
bool first_person_enabled() { return g_first_person.load(); }
void set_first_person_enabled(bool on) { g_first_person.store(on); }
float smoothing() { return g_smoothing.load(); }
void set_smoothing(float value) { g_smoothing.store(value); }

void reset_switches() {
    g_claimed.store(false);
    g_enabled.store(true);
    g_requested.store(true);
    g_first_person.store(false);
    g_smoothing.store(1.0f);
}

void raise_event(uint8_t* rdram, mivora_context* ctx, Event event) {
    const size_t index = mivora::overlays::get_base_event_index(kEventNames[static_cast<uint32_t>(event)]);
    // An index of −1, or one beyond the runtime's event table, raises nothing. Hooks can therefore
    // raise events even when no mod registered them.
    if (index == static_cast<size_t>(-1) || index >= mivora::mods::num_event_entries()) return;
    mivora::mods::mivora_trigger_event(rdram, ctx, static_cast<uint32_t>(index));
}

} // namespace quorix::mods::camera
