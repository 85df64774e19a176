// A cell of the board game: it takes the player's mark when his ball (class 49) touches it in his
// turn and the opponent's when its ball (class 54) touches it in the opponent's turn; each mark
// goes into the game's board bits, the opponent's target cell is looked up again and the turn
// passes. The board starts full in an alternating pattern and is cleared when a game starts.
#include "minigames/minigames_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace P = ChallengePad;
namespace G = BoardGame;
namespace C = BoardCell;

namespace {
bool valid_index(int32_t i) { return i >= 0 && i < G::kCellCount; }
void look_up_target(uint8_t* rdram, uint32_t game) {
    if (pad_state(rdram, game) == P::kRunning) {
        write_s32(rdram, game + G::kTargetCell, pattern_lookup(rdram, read_u32(rdram, game + G::kBoard), board_data::kChoices,
                                                               board_data::kChoiceCount));
    }
}
} // namespace

// Re-parent slot: remembers the game (its parent), then re-parents keeping its pose.
GAME_FUNCTION(0x80065170, func_80065170) {
    const uint32_t cell = a0(ctx);
    write_u32(rdram, cell + C::kGame, read_u32(rdram, cell + GameObject::kParent));
    call(rdram, ctx, func_800824A0, {cell, a1(ctx)});
}

// Set-up slot: the body's set-up, registered in its game, marked 6 on an even index and 5 on an
// odd one. A cell whose index is outside 0..8 registers and marks nothing (it would write past the
// nine cells and the board's 27 bits).
GAME_FUNCTION(0x80065194, func_80065194) {
    const uint32_t cell = a0(ctx);
    call(rdram, ctx, func_80083734, {cell});
    const int32_t index = read_s32(rdram, cell + C::kIndex);
    const uint32_t game = read_u32(rdram, cell + C::kGame);
    if (!valid_index(index) || game == 0) {
        std::fprintf(stderr, "[minigames] Board cell %08X: index %d (game %08X) has no place on the board\n", cell, index, game);
    } else {
        write_u32(rdram, game + G::kCells + 4 * static_cast<uint32_t>(index), cell);
        call(rdram, ctx, func_800652F4, {cell, (index & 1) == 0 ? G::kOpponentMark : G::kPlayerMark});
    }
    write_u32(rdram, cell + C::kLastChange, read_u32(rdram, board_data::kCellStartTime));
}

// Contact report: the body's report, then the marking rule: an empty cell takes the mark of the
// first touching ball of the side whose turn it is, with sound 18.
GAME_FUNCTION(0x800651F8, func_800651F8) {
    const uint32_t cell = a0(ctx);
    call(rdram, ctx, func_80080438, {cell});
    const uint32_t game = read_u32(rdram, cell + C::kGame);
    if (game == 0 || !valid_index(read_s32(rdram, cell + C::kIndex)) || read_s32(rdram, cell + C::kMark) != 0) return;
    const int32_t turn = read_s32(rdram, game + G::kTurn);
    int32_t wanted_class = 0;
    uint32_t mark = 0;
    if (turn == G::kPlayersTurn) {
        wanted_class = P::kPlayerBallClass;
        mark = G::kPlayerMark;
    } else if (turn == G::kOpponentsTurn) {
        wanted_class = P::kOpponentBallClass;
        mark = G::kOpponentMark;
    } else {
        return;
    }
    bool marked = false;
    for_each_contact(rdram, cell, [&](uint32_t, uint32_t c) {
        const uint32_t a = read_u32(rdram, c + ContactRecord::kSideA + ContactRecord::kRoot);
        const uint32_t other = a != cell ? a : read_u32(rdram, c + ContactRecord::kSideB + ContactRecord::kRoot);
        if (!is_class(rdram, ctx, other, wanted_class)) return true;
        marked = true;
        return false;
    });
    if (marked) {
        call(rdram, ctx, func_800652F4, {cell, mark});
        sound(rdram, ctx, 18);
    }
}

// Mark setter: the mark and its time; the board bits gain or lose the cell's group, the target
// cell is looked up again while the game runs, and a mark made in its own side's turn passes it.
GAME_FUNCTION(0x800652F4, func_800652F4) {
    const uint32_t cell = a0(ctx);
    const uint32_t m = a1(ctx);
    if (m == read_u32(rdram, cell + C::kMark)) return;
    write_u32(rdram, cell + C::kMark, m);
    write_f32(rdram, cell + C::kMarkTime, game_time(rdram));
    const uint32_t game = read_u32(rdram, cell + C::kGame);
    const int32_t index = read_s32(rdram, cell + C::kIndex);
    const bool on_board = game != 0 && valid_index(index);
    const uint32_t shift = on_board ? 3u * static_cast<uint32_t>(index) : 0u;
    if (m == G::kPlayerMark || m == G::kOpponentMark) {
        if (on_board) {
            write_u32(rdram, game + G::kBoard, read_u32(rdram, game + G::kBoard) | (m << shift));
            look_up_target(rdram, game);
        }
        const bool player_mark = m == G::kPlayerMark;
        write_s32(rdram, cell + C::kOwner, player_mark ? C::kPlayer : C::kOpponent);
        if (on_board) {
            const int32_t turn = read_s32(rdram, game + G::kTurn);
            if (player_mark && turn == G::kPlayersTurn) {
                call(rdram, ctx, func_80064E48, {game, static_cast<uint32_t>(G::kOpponentsTurn)});
            } else if (!player_mark && turn == G::kOpponentsTurn) {
                call(rdram, ctx, func_80064E48, {game, static_cast<uint32_t>(G::kPlayersTurn)});
            }
        }
    } else {
        if (m == 0 && on_board) write_u32(rdram, game + G::kBoard, read_u32(rdram, game + G::kBoard) & ~(7u << shift));
        write_s32(rdram, cell + C::kOwner, C::kNobody);
    }
    write_f32(rdram, cell + C::kLastChange, game_time(rdram));
}
