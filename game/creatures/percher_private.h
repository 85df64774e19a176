// What the perching creature's behaviour, body and puzzle files share: the foot point, the list
// walks, the random draws and the positional sound at a creature.
#pragma once

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/functions.h"
#include "quorix_game/percher.h"
#include "quorix_game/player.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"

namespace quorix::game::percher {

namespace C = PerchingCreature;

inline int32_t state_of(const uint8_t* rdram, uint32_t creature) { return read_s32(rdram, creature + C::kState); }

// The foot: point number +0x234 of the body's world points.
inline kit::Vec3 foot_in_world(const uint8_t* rdram, uint32_t creature) {
    const uint32_t points = read_u32(rdram, creature + PhysicsBody::kVertices);
    return kit::load_vec3(rdram, points + 12u * static_cast<uint32_t>(read_s32(rdram, creature + C::kFoot)));
}
inline kit::Vec3 perch_position(const uint8_t* rdram, uint32_t perch) {
    return kit::load_vec3(rdram, perch + CreaturePerch::kPosition);
}

// One step of the game's generator, taken modulo n (n > 0).
inline uint32_t random_below(uint8_t* rdram, mivora_context* ctx, uint32_t n) {
    return call(rdram, ctx, func_80099A34) % n;
}
inline float random_between(uint8_t* rdram, mivora_context* ctx, uint32_t low, uint32_t high) {
    return kit::call_ff(rdram, ctx, func_80098ED4, read_f32(rdram, low), read_f32(rdram, high));
}

inline void plain_sound(uint8_t* rdram, mivora_context* ctx, uint32_t id) {
    call(rdram, ctx, play_sound, {id, 0, C::kSoundVolume, C::kSoundPan});
}

// Pushes an object on the front of a list whose head word is `head` and link is at `link`.
inline void push_front(uint8_t* rdram, uint32_t head, uint32_t object, uint32_t link) {
    write_u32(rdram, object + link, read_u32(rdram, head));
    write_u32(rdram, head, object);
}
// Takes the object out of the list; an object not in it leaves the list as it was.
inline void unlink(uint8_t* rdram, uint32_t head, uint32_t object, uint32_t link) {
    uint32_t word = head;
    for (uint32_t at = read_u32(rdram, word); at != 0; word = at + link, at = read_u32(rdram, word)) {
        if (at == object) {
            write_u32(rdram, word, read_u32(rdram, object + link));
            return;
        }
    }
}

// Perch numbers the save has a bit for; any other number takes no slot and sets no bit.
inline bool numbered(int32_t n) { return n >= 1 && n <= PerchPuzzleController::kPerchNumbers; }
inline uint32_t perch_bit(int32_t n) { return 1u << (PerchPuzzleController::kFirstPerchBit + n - 1); }

} // namespace quorix::game::percher
