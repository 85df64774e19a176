// Helpers the paint types share: sounds and texts as they start them, timeline calls with their
// stack arguments, the object lookups in a container and the child with the timeline flag.
#pragma once

#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/paint.h"
#include "quorix_game/player.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"

namespace quorix::game::paint {

// A sound not placed in the world: keep flag 0, volume 128, pan 128.
inline void sound(uint8_t* rdram, mivora_context* ctx, uint32_t id) { call(rdram, ctx, play_sound, {id, 0, 128, 128}); }
// The first object with the id in the object's container, or 0.
inline uint32_t find(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t id) {
    return call(rdram, ctx, func_8008BE8C, {kit::world_of(rdram, object), static_cast<uint32_t>(id)});
}
inline bool level_flag(uint8_t* rdram, mivora_context* ctx, uint32_t flag) { return call(rdram, ctx, func_80042A28, {flag}) != 0; }
// Starts the definition's timeline (scope 0, no alias, rate 1).
inline void play_timeline(uint8_t* rdram, mivora_context* ctx, uint32_t definition) {
    call(rdram, ctx, func_800249EC, {definition, 0, static_cast<uint32_t>(-1), f32_bits(1.0f)});
}
// Starts it and puts it at its end at once, running the events passed over.
inline void show_timeline_end(uint8_t* rdram, mivora_context* ctx, uint32_t definition) {
    play_timeline(rdram, ctx, definition);
    call(rdram, ctx, func_80024A7C, {definition, 0});
}
inline bool class_has(const uint8_t* rdram, uint32_t object, uint32_t flag) { return (kit::class_flags(rdram, object) & flag) != 0; }
inline void set_hidden(uint8_t* rdram, uint32_t object, bool hidden) {
    const uint32_t flags = read_u32(rdram, object + GameObject::kFlags);
    write_u32(rdram, object + GameObject::kFlags, hidden ? (flags | GameObject::kFlagHidden) : (flags & ~GameObject::kFlagHidden));
}
// Tints an object's model at once (every range, progress 1).
inline void tint_now(uint8_t* rdram, mivora_context* ctx, uint32_t object, int32_t tint) {
    call(rdram, ctx, func_80068E40, {object, static_cast<uint32_t>(-1), static_cast<uint32_t>(tint), f32_bits(1.0f)});
}

} // namespace quorix::game::paint
