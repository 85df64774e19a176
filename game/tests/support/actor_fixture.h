// Shared set-up of the actor and riding tests: the game data the actor services read, planted
// with values the tests name, the camera handler table, the counter HUD element, a rumble record
// with a prepared pak, and class descriptors of controllable actors whose slots name the real
// base routines. Every test that includes it links the actor services (game/actors/).
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "quorix_game/actors.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "tessaline/input.h"

namespace actor_fixture {

using namespace quorix::game;

// Planted values of the actor services' game data.
struct Planted {
    float impulse_start = 0.0f, rumble_threshold = 1.0f, pattern4 = 4.0f, pattern3 = 3.0f, pattern2 = 2.0f;
    float arrive_distance = 0.5f, arrive_speed = 0.2f, leave_distance = 2.0f, leave_speed = 1.0f, follow_minimum = 0.01f;
    float follow_c0 = 1.0f, follow_c1 = 0.5f, follow_c2 = 0.0f, follow_low = 0.5f, follow_high = 3.0f;
    float height_v = 2.0f, height_p = 0.5f, height_q = 0.25f;
    float dismount[3] = {0.0f, 0.0f, 4.0f};
    // Mount radii, time-out, cool-down and the pull's point-velocity factor.
    float approach_timeout = 3.0f, draw_in_radius = 1.0f, approach_radius = 3.0f, seat_radius = 0.25f,
          cool_down = 0.5f, point_velocity_factor = 1.0f;
    // Rumble: stop period and the five patterns {on, off}.
    float stop_period = 0.2f;
    float patterns[5][2] = {{0.05f, 0.05f}, {0.1f, 0.1f}, {0.2f, 0.1f}, {0.15f, 0.05f}, {0.1f, 0.2f}};
    // Proximity: squared outer, player and actor limits.
    float outer = 100.0f, player_near = 4.0f, actor_near = 9.0f;
    // Launch: the steep angle and the speed range.
    float steep = 1.0f, min_speed = 0.5f, max_speed = 50.0f;
};
inline const Planted kPlanted{};

// Addresses the fixture uses for its own records (clear of the game's data and the main pool's
// first blocks).
inline constexpr uint32_t kHandlerCallbacks = 0x80620000;  // four empty camera callbacks
inline constexpr uint32_t kHudClass = 0x80620020;
inline constexpr uint32_t kActorClass = 0x80620100;
inline constexpr uint32_t kBodyBase = 0x80620200, kObjectBase = 0x80620300;
inline constexpr uint32_t kRecorderSlots = 0x80710000;     // function-table places of recorders

inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

inline void plant(quorix_test::ConsoleRam& ram, const Planted& p = kPlanted) {
    ram.set_f32(actor_data::kImpulseStart, p.impulse_start);
    ram.set_f32(actor_data::kRumbleThreshold, p.rumble_threshold);
    ram.set_f32(actor_data::kPattern4Above, p.pattern4);
    ram.set_f32(actor_data::kPattern3Above, p.pattern3);
    ram.set_f32(actor_data::kPattern2Above, p.pattern2);
    ram.set_f32(actor_data::kArriveDistance, p.arrive_distance);
    ram.set_f32(actor_data::kArriveSpeed, p.arrive_speed);
    ram.set_f32(actor_data::kLeaveDistance, p.leave_distance);
    ram.set_f32(actor_data::kLeaveSpeed, p.leave_speed);
    ram.set_f32(actor_data::kFollowMinimum, p.follow_minimum);
    ram.set_f32(actor_data::kFollowCurve, p.follow_c0);
    ram.set_f32(actor_data::kFollowCurve + 4, p.follow_c1);
    ram.set_f32(actor_data::kFollowCurve + 8, p.follow_c2);
    ram.set_f32(actor_data::kFollowLow, p.follow_low);
    ram.set_f32(actor_data::kFollowHigh, p.follow_high);
    ram.set_f32(actor_data::kHeightSpeed, p.height_v);
    ram.set_f32(actor_data::kHeightEndSpeed, p.height_p);
    ram.set_f32(actor_data::kHeightTime, p.height_q);
    for (uint32_t k = 0; k < 3; k++) {
        ram.set_f32(actor_data::kDefaultDismountVelocity + 4 * k, p.dismount[k]);
    }
    ram.set_f32(mount_data::kApproachTimeout, p.approach_timeout);
    ram.set_f32(mount_data::kDrawInRadius, p.draw_in_radius);
    ram.set_f32(mount_data::kApproachRadius, p.approach_radius);
    ram.set_f32(mount_data::kSeatRadius, p.seat_radius);
    ram.set_f32(mount_data::kCoolDown, p.cool_down);
    ram.set_f32(mount_data::kPointVelocityFactor, p.point_velocity_factor);
    ram.set_f32(rumble_data::kStopPeriod, p.stop_period);
    for (uint32_t i = 0; i < 5; i++) {
        ram.set_f32(RumblePattern::kTable + RumblePattern::kSize * i + RumblePattern::kOnTime, p.patterns[i][0]);
        ram.set_f32(RumblePattern::kTable + RumblePattern::kSize * i + RumblePattern::kOffTime, p.patterns[i][1]);
    }
    ram.set_f32(proximity_data::kOuterLimit, p.outer);
    ram.set_f32(proximity_data::kPlayerNear, p.player_near);
    ram.set_f32(proximity_data::kActorNear, p.actor_near);
    ram.set_f32(launch_data::kSteepAngle, p.steep);
    ram.set_f32(launch_data::kMinimumSpeed, p.min_speed);
    ram.set_f32(launch_data::kMaximumSpeed, p.max_speed);
    // The game's axis vectors x, y and z.
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const uint32_t at[3] = {kAxisX, kReferenceAxisB, kReferenceAxisA};
    for (uint32_t a = 0; a < 3; a++) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at[a] + 4 * k, axes[a][k]);
    }
    // The camera handler of the actors' requests has no callbacks; the counter element's class
    // is the fixture's.
    ram.set_word(actor_data::kCameraHandlers, kHandlerCallbacks);
    for (uint32_t k = 0; k < 4; k++) {
        ram.set_word(kHandlerCallbacks + 4 * k, 0);
    }
    ram.set_word(hud::kProgressD00, kHudClass);
    // The roster starts empty with no actor under control.
    ram.set_word(ActorRoster::kIndex, static_cast<uint32_t>(ActorRoster::kNone));
    ram.set_word(ActorRoster::kCount, 0);
    // Every class derives from class 0 (any object); body classes from class 1 (any body).
    quorix_test::ClassBuilder(ram, kObjectBase).id(ObjectClass::kAnyObjectId);
    quorix_test::ClassBuilder(ram, kBodyBase).parent(kObjectBase).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
}

// A body class of controllable actors: the body flag, the shared message handler, the stock
// "no pair exclusion" answer and the lookup of a part by id; tests add the slots of the type
// they exercise.
inline quorix_test::ClassBuilder actor_class(quorix_test::ConsoleRam& ram, uint32_t address, int32_t id,
                                             uint32_t instance_size = 0x440) {
    quorix_test::ClassBuilder b(ram, address);
    b.parent(kBodyBase)
        .id(id)
        .flags(ObjectClass::kFlagBody)
        .instance_size(instance_size)
        .slot(ObjectClass::kMessage, func_8006C0E4, function_address::func_8006C0E4)
        .slot(ObjectClass::kPairExclusion, func_800508A4, function_address::func_800508A4)
        .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038);
    return b;
}

// A plain object class (markers, point objects): message and set-up slots that do nothing and
// the lookup of a part by id.
inline quorix_test::ClassBuilder marker_class(quorix_test::ConsoleRam& ram, uint32_t address, int32_t id = 2) {
    quorix_test::ClassBuilder b(ram, address);
    b.parent(kObjectBase)
        .id(id)
        .instance_size(0x140)
        .slot(ObjectClass::kMessage, func_80084894, function_address::func_80084894)
        .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038)
        .slot(ObjectClass::kSetUp, func_80084894, function_address::func_80084894);
    return b;
}

// A contact list planted for a body: its group slot word points at a slot whose pair list holds
// one pair with the given contact records chained (each 0xB4 bytes at `at`, `at` + 0x100, ...).
// Returns the contact addresses.
inline std::vector<uint32_t> plant_contacts(quorix_test::ConsoleRam& ram, uint32_t body, uint32_t at, int count) {
    const uint32_t slot = at, pair = at + 0x10;
    ram.set_word(body + PhysicsBody::kGroupSlot, slot);
    ram.set_words(slot, {pair, body, 0, 0});
    std::vector<uint32_t> contacts;
    for (int i = 0; i < count; i++) {
        const uint32_t c = at + 0x100 * static_cast<uint32_t>(i + 1);
        for (uint32_t k = 0; k < ContactRecord::kSize; k += 4) ram.set_word(c + k, 0);
        if (!contacts.empty()) ram.set_word(contacts.back() + ContactRecord::kNext, c);
        contacts.push_back(c);
    }
    ram.set_words(pair, {contacts.empty() ? 0u : contacts.front(), 0, 0, 0});
    return contacts;
}
inline void set_vec(quorix_test::ConsoleRam& ram, uint32_t at, float x, float y, float z) {
    ram.set_f32(at, x);
    ram.set_f32(at + 4, y);
    ram.set_f32(at + 8, z);
}
// A curve {c0, c1, c2, lo, hi} at `at`.
inline void plant_curve(quorix_test::ConsoleRam& ram, uint32_t at, float c0, float c1 = 0, float c2 = 0, float lo = -1e6f,
                        float hi = 1e6f) {
    const float words[] = {c0, c1, c2, lo, hi};
    for (uint32_t k = 0; k < 5; k++) ram.set_f32(at + 4 * k, words[k]);
}

// A bare polynomial {c0, c1, c2} at `at`.
inline void plant_poly(quorix_test::ConsoleRam& ram, uint32_t at, float c0, float c1 = 0, float c2 = 0) {
    set_vec(ram, at, c0, c1, c2);
}

// The rumble record ready to play: idle, with a prepared pak (status word 8 on channel 0).
inline void prepare_rumble(quorix_test::ConsoleRam& ram) {
    ram.set_word(RumbleState::kAddress + RumbleState::kState, RumbleState::kIdle);
    ram.set_word(RumbleState::kAddress + RumbleState::kPak + OSPfsOffsets::kStatus, PFS_MOTOR_INITIALIZED);
    ram.set_word(RumbleState::kAddress + RumbleState::kPak + OSPfsOffsets::kChannel, 0);
}

} // namespace actor_fixture

// A new world resets the music channels; tests that do not link the audio code define this
// empty stand-in (define ACTOR_FIXTURE_LINKS_AUDIO before including to leave it out).
#ifndef ACTOR_FIXTURE_LINKS_AUDIO
extern "C" void func_80091C98(uint8_t*, mivora_context*) {}
#endif
