// Helpers the collectibles share: the game time, the player, the proximity rule (the player near,
// or the controlled actor near when it is not the player) with each kind's limits, and calls with
// float arguments.
#pragma once

#include <cstdint>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/collectibles.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/hud.h"
#include "quorix_game/messages.h"
#include "quorix_game/player.h"
#include "quorix_game/sound.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"

namespace quorix::game::collect_detail {

using kit::world_of;

inline float squared_distance(const uint8_t* rdram, uint32_t a, uint32_t b) {
    const float dx = read_f32(rdram, a) - read_f32(rdram, b), dy = read_f32(rdram, a + 4) - read_f32(rdram, b + 4),
                dz = read_f32(rdram, a + 8) - read_f32(rdram, b + 8);
    return dx * dx + dy * dy + dz * dz;
}

// The squared-distance limits of a proximity test (f32 addresses): beyond the outer one nothing
// is near; within the player's one the player is; otherwise a controlled actor other than the
// player within its own.
struct ProximityLimits {
    uint32_t outer, player, actor;
};
inline bool near_player_or_actor(uint8_t* rdram, mivora_context* ctx, uint32_t point, const ProximityLimits& limits) {
    const uint32_t player = player_object(rdram);
    if (player == 0) {
        return false;
    }
    const float d2 = squared_distance(rdram, point, player + GameObject::kWorldPosition);
    if (d2 > read_f32(rdram, limits.outer)) {
        return false;
    }
    if (d2 < read_f32(rdram, limits.player)) {
        return true;
    }
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor == player || actor == 0) {
        return false;
    }
    return squared_distance(rdram, point, actor + GameObject::kWorldPosition) < read_f32(rdram, limits.actor);
}

// A sound not placed in the world (keep flag 0, volume and pan 128).
inline void play(uint8_t* rdram, mivora_context* ctx, uint32_t sound) { call(rdram, ctx, play_sound, {sound, 0, 128, 128}); }

// Shows a text in the message box (speaker none, parameter block `block`).
inline void show_text(uint8_t* rdram, mivora_context* ctx, uint32_t id, uint32_t block = 0) {
    call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, id, 0, block, 0});
}

} // namespace quorix::game::collect_detail
