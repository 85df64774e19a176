// Helpers the mini-games share: the trial reward's award and initialisation (each game awards its
// bit with the same steps in its own code), the pad's common state setter call and the pattern
// lookup of the board game.
#pragma once

#include "puzzles/puzzles_private.h"
#include "quorix_game/minigames.h"

namespace quorix::game::level_games {

// Awards trial bit 1, 2 or 4: texts 172/173 and sound 20 for a new bit, 176 for a repeat, 175
// once all three are won; the bit that completes the three starts the door's timeline silently.
void award_trial(uint8_t* rdram, mivora_context* ctx, uint32_t bit);
// The level set-up's part: the door by id 473 in the world, and the mask from level flag 2 (all
// three won, with the door's timeline run to its end).
void init_trial_reward(uint8_t* rdram, mivora_context* ctx, uint32_t world);

// Counts a piece for the timed collection while its game runs (the controller's counting and the
// piece's state 3 share it).
void count_piece(uint8_t* rdram, mivora_context* ctx, uint32_t game, uint32_t piece);

// The pad's own state request through its class slot +0xAC (the derived game's setter).
inline void request_pad_state(uint8_t* rdram, mivora_context* ctx, uint32_t pad, int32_t state) {
    call_class_slot(rdram, ctx, pad, level_slots::kSetStateAC, {static_cast<uint32_t>(state)});
}
inline int32_t pad_state(const uint8_t* rdram, uint32_t pad) { return read_s32(rdram, pad + ChallengePad::kState); }

// The result of the first entry of a pattern table whose mask applied to the key equals its
// pattern, or -1.
int32_t pattern_lookup(const uint8_t* rdram, uint32_t key, uint32_t table, int32_t count);

} // namespace quorix::game::level_games
