// The world's short-lived visual effects: EffectType descriptors (five callbacks each, game
// data), the 168-byte EffectRecord kept on one active list per world, oldest first, and the
// shared motion, drawing, spawning, trail, reward and ring behaviours built on them. Game thread
// only; callbacks may allocate while the update pass runs (the pass cursor and the stop mark keep
// the pass consistent).
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// EffectType (20 bytes, game data): callback addresses called through get_function.
// init (record, Vec3f* position, f32 scale bits, body); kill (record); update (record, f32 dt);
// draw (record, view); contact (record, flag).
namespace EffectType {
inline constexpr uint32_t kInit = 0x00, kKill = 0x04, kUpdate = 0x08, kDraw = 0x0C, kContact = 0x10, kSize = 20;
// The descriptors back to back: id 0 is the first, id 1 has none, id k from 2 on is number k - 1.
inline constexpr uint32_t kTable = 0x800A51A4, kCount = 19;
}

// The descriptors: id 0 at kTable, id 1 has none, id k (2..19) at kTable + 20 (k - 1).
namespace effect_types {
inline constexpr uint32_t kTable = EffectType::kTable;
inline constexpr uint32_t kLastId = 19, kTypeless = 1, kDescriptorCount = EffectType::kCount;
// The ids the code names.
inline constexpr uint32_t kSplash = 2, kBurstParticle = 3, kContactParticle = 5, kTrailSegment = 11, kFollower = 13,
                          kSpinner = 16, kHudBound = 17, kRing = 19;
} // namespace effect_types

// EffectRecord (168 bytes, a node of GameWorld::kEffectPool, zero-filled on allocation).
namespace EffectRecord {
inline constexpr uint32_t kType = 0x00, kStart = 0x04, kLifetime = 0x08, kModel = 0x0C, kBody = 0x10, kScale = 0x14,
                          kAlpha = 0x20, kOrientation = 0x2C, kPosition = 0x50, kPrevious = 0x5C, kVelocity = 0x68,
                          kAcceleration = 0x74, kDamping = 0x80, kAngularVelocity = 0x84, kAngularDamping = 0x90,
                          kKill = 0x94, kNext = 0x98, kListeners = 0x9C, kWordA0 = 0xA0, kWordA4 = 0xA4, kSize = 168;
// Curves are three f32 {c0, c1, c2}: c0 + t (c1 + t c2), t = (now - start) / lifetime.
inline constexpr uint32_t kCurveC0 = 0, kCurveC1 = 4, kCurveC2 = 8;
// Type-specific words. Streaks: the f32 length limit. Trails: attach mode and target. HUD-bound
// records: the element, the s16 image index and the s16 amount. Spinners: the circled object and
// the s32 count still to throw. Rings: the s32 phase and the f32 turn angle.
inline constexpr uint32_t kStreakLength = kWordA0;
inline constexpr uint32_t kAttachMode = kWordA0, kAttachTarget = kWordA4;
inline constexpr uint32_t kHudElement = kWordA0, kHudImage = 0xA4, kHudAmount = 0xA6;
inline constexpr uint32_t kCircled = kWordA0, kRemaining = kWordA4;
inline constexpr uint32_t kPhase = kWordA0, kTurn = kWordA4;
} // namespace EffectRecord

// Words of the update pass: the record it works on (0 outside the pass or once that record was
// taken) and the stop mark (the first record appended since the pass began).
namespace effect_words {
inline constexpr uint32_t kPassCursor = 0x800AB994, kStopMark = 0x800AB998;
}

// The message listeners of a record hear when it dies.
inline constexpr uint32_t kEffectDiedMessage = 38;

// Trail attach modes.
namespace TrailMode {
inline constexpr int32_t kFree = 0, kLedByRecord = 1, kLedByObject = 2, kHandedOver = 3;
}

// Ring phases: growing, holding, fading; -1 before the first phase is set.
namespace RingPhase {
inline constexpr int32_t kNone = -1, kGrow = 0, kHold = 1, kFade = 2;
}

// Curve presets of the game's data shared by several effect kinds (three f32 each).
namespace effect_curves {
inline constexpr uint32_t kDefaultAlpha = 0x800AB870;
inline constexpr uint32_t kHoldAlpha = 0x800AF74C;
} // namespace effect_curves

// GameWorld +0xF4 + 4 x kind: the template model object of each collectible-token kind (its
// +0x104 the render distance); kind 0's also draws the spinners' thrown effects.
inline constexpr uint32_t kWorldTokenModels = 0xF4;

// The element word a HUD-bound reward reads of its counter elements (+0x48).
inline constexpr uint32_t kHudCounterWord = 0x48;

} // namespace quorix::game

// ---- Effect system ----
DECLARE_GAME_FUNCTION(func_80070950);   // a0 type id -> v0 EffectType or 0 (id 1, ids outside 0..19)
DECLARE_GAME_FUNCTION(func_80070A64);   // a0 world, a1 type id -> v0 zeroed record at the tail (init not called)
DECLARE_GAME_FUNCTION(func_80071120);   // a0 world, a1 dt bits: update pass
DECLARE_GAME_FUNCTION(func_8007125C);   // a0 world, a1 view: draw pass
DECLARE_GAME_FUNCTION(func_80070C3C);   // a0 record, a1 value: kill flag
DECLARE_GAME_FUNCTION(func_800710B8);   // a0 record, a1 callback, a2 argument: adds a listener
DECLARE_GAME_FUNCTION(func_800710EC);   // a0 record, a1 callback, a2 argument: removes it
DECLARE_GAME_FUNCTION(func_80070BC4);   // a0 record: tells every listener (38) and frees the nodes
// ---- Motion and drawing ----
DECLARE_GAME_FUNCTION(func_80070B34);   // init slot: a0 record, a1 position, a2 scale bits, a3 body
DECLARE_GAME_FUNCTION(func_80070C44);   // a0 record, a1 dt bits: spin, flight, contact, lifetime
DECLARE_GAME_FUNCTION(func_80070F0C);   // a0 record, a1 view, a2 position, a3 Mtx3f -> v0 1 when drawn
DECLARE_GAME_FUNCTION(func_80071080);   // draw slot: a0 record, a1 view (kills what is not drawn)
// ---- Spawners ----
DECLARE_GAME_FUNCTION(func_800712B0);   // a0 type, a1 position, a2 direction, a3 model; stack: body, counts, ranges
// a0 body, a1 other object, a2 f32 dt, a3 the other's velocity, sp+16 contact point, sp+20 f32 bias,
// sp+24 f32 particle scale: contact effects (particles, scrape sound, impact burst)
DECLARE_GAME_FUNCTION(func_80071518);
DECLARE_GAME_FUNCTION(func_80071E94);   // contact slot: a0 record, a1 flag (hit effect when set)
DECLARE_GAME_FUNCTION(func_800720F8);   // contact slot: the hit effect when the flag is clear
DECLARE_GAME_FUNCTION(func_80073320);   // update slot: motion and one delayed follower
// ---- Trails ----
DECLARE_GAME_FUNCTION(func_80072AD8);   // a0 record, a1 mode, a2 target: attach
DECLARE_GAME_FUNCTION(func_800731CC);   // a0 record, a1 message, a2 argument: listener callback
// ---- Rewards, spinners, rings ----
DECLARE_GAME_FUNCTION(func_80073DA8);   // a0 record, a1 object, a2 model: makes a spinner
DECLARE_GAME_FUNCTION(func_800748F8);   // a0 ring record, a1 phase
// ---- Services of other subsystems ----
DECLARE_GAME_FUNCTION(func_8002B7D4);   // a0 world, a1 origin, a2 direction, a3 count, sp+16 burst record
DECLARE_GAME_FUNCTION(func_8002A86C);   // a0 health change, a1 reaction state
DECLARE_GAME_FUNCTION(func_8006096C);   // a0 player, a1 object: take or throw
