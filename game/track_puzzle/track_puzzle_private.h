// What the track puzzle's files share: the piece pool, the chain walk, the marker list and the
// count message.
#pragma once

#include <cstdint>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/track_puzzle.h"

namespace quorix::game::puzzle_detail {

// N = 2 x columns x rows - columns - rows + 1: one record per edge of the grid and one more.
inline int32_t pool_size(const uint8_t* rdram, uint32_t puzzle) {
    const int32_t c = read_s32(rdram, puzzle + TrackPuzzle::kColumns), r = read_s32(rdram, puzzle + TrackPuzzle::kRows);
    return 2 * c * r - c - r + 1;
}
inline uint32_t pool_record(const uint8_t* rdram, uint32_t puzzle, int32_t i) {
    return read_u32(rdram, puzzle + TrackPuzzle::kPool) + TrackPiece::kSize * static_cast<uint32_t>(i);
}
// The ring search for a free record, from the pool cursor (a busy record when all are in use).
uint32_t take_record(uint8_t* rdram, uint32_t puzzle);

// A pool record cloned from template index `index` through its class's clone slot, attached.
uint32_t lay_piece(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle, int32_t index);

// Shows or hides every marker of the puzzle's list.
void show_markers(uint8_t* rdram, uint32_t puzzle, bool shown);

// The count message for a marker that became due: the puzzle's due index, the two numbers and
// message 117 (the first marker) or 118.
void count_message(uint8_t* rdram, mivora_context* ctx, uint32_t marker);

} // namespace quorix::game::puzzle_detail
