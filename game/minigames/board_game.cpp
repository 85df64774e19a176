// The board game: three in a row on a 3 x 3 board of cells, the player (who marks a cell by
// knocking his ball onto it) against the opponent (who throws its own ball at the cell a table of
// 73 board patterns recommends). The game starts from its pad: the board is cleared cell by cell,
// then the turns alternate until a line of three or a full board. A player win awards trial bit 4.
#include "minigames/minigames_private.h"

#include "quorix_game/console_float.h"

namespace quorix::game::level_games {

int32_t pattern_lookup(const uint8_t* rdram, uint32_t key, uint32_t table, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        const uint32_t e = table + BoardPattern::kSize * static_cast<uint32_t>(i);
        if ((read_u32(rdram, e + BoardPattern::kMask) & key) == read_u32(rdram, e + BoardPattern::kPattern)) {
            return read_s32(rdram, e + BoardPattern::kResult);
        }
    }
    return -1;
}

} // namespace quorix::game::level_games

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace P = ChallengePad;
namespace G = BoardGame;
namespace D = board_data;
namespace B = OpponentBall;

namespace {

uint32_t board(const uint8_t* rdram, uint32_t game) { return read_u32(rdram, game + G::kBoard); }
uint32_t cell_object(const uint8_t* rdram, uint32_t game, int32_t i) { return read_u32(rdram, game + G::kCells + 4 * static_cast<uint32_t>(i)); }
void set_turn(uint8_t* rdram, mivora_context* ctx, uint32_t game, int32_t n) { call(rdram, ctx, func_80064E48, {game, static_cast<uint32_t>(n)}); }
void set_opponent(uint8_t* rdram, mivora_context* ctx, uint32_t game, int32_t n) {
    if (const uint32_t opponent = read_u32(rdram, game + G::kOpponent); opponent != 0) {
        call(rdram, ctx, func_8006589C, {opponent, static_cast<uint32_t>(n)});
    }
}

// The cell the opponent aims at and throws to: the target cell, where a pattern table without an
// entry for the board (-1) gives the lowest empty cell (the game used -1 as an index). -1 when
// there is no cell to aim at.
int32_t throw_cell(const uint8_t* rdram, uint32_t game) {
    const int32_t t = read_s32(rdram, game + G::kTargetCell);
    if (t >= 0 && t < G::kCellCount) return t;
    if (t == G::kNoEntry) {
        for (int32_t i = 0; i < G::kCellCount; i++) {
            if (((board(rdram, game) >> (3 * i)) & 7u) == 0) return i;
        }
    }
    return -1;
}

void judge_outcome_texts(uint8_t* rdram, mivora_context* ctx, int32_t outcome) {
    if (outcome == G::kPlayerWon) award_trial(rdram, ctx, TrialReward::kBoardBit);
    else if (outcome == G::kOpponentWon) text(rdram, ctx, 161);
    else if (outcome == G::kDraw) text(rdram, ctx, 162);
}

void throw_ball(uint8_t* rdram, mivora_context* ctx, uint32_t game, uint32_t ball) {
    sound(rdram, ctx, 88);
    reset_placement(rdram, ctx, ball);
    enter_world(rdram, ctx, world_of(rdram, game), ball);
    call(rdram, ctx, func_800660F8, {ball, static_cast<uint32_t>(B::kFlying)});
    call_class_slot(rdram, ctx, ball, ObjectClass::kSetPosition, {ball + GameObject::kHomePosition});
    const int32_t cell = throw_cell(rdram, game);
    const uint32_t target = cell >= 0 ? cell_object(rdram, game, cell) : 0u;
    if (target == 0) return;
    StackFrame frame(rdram, ctx, 32);
    const uint32_t velocity = frame.at(16);
    if (call(rdram, ctx, func_8007B884,
             {ball + GameObject::kHomePosition, target + GameObject::kWorldPosition, f32_bits(D::kLaunchBlend), velocity}) != 0) {
        call_class_slot(rdram, ctx, ball, ObjectClass::kSetVelocity, {velocity});
    }
}

} // namespace

// The pattern lookup: v0 = the result of the first entry whose mask applied to the key (a0)
// equals its pattern, in the table a1 of a2 entries; -1 when none matches (or the count is 0).
GAME_FUNCTION(0x80064A48, func_80064A48) {
    set_v0(ctx, static_cast<uint32_t>(pattern_lookup(rdram, a0(ctx), a1(ctx), static_cast<int32_t>(a2(ctx)))));
}

// While the game runs, the opponent's target cell is the 73-entry table's answer for the board.
GAME_FUNCTION(0x80065110, func_80065110) {
    const uint32_t game = a0(ctx);
    if (pad_state(rdram, game) != P::kRunning) return;
    write_s32(rdram, game + G::kTargetCell, pattern_lookup(rdram, board(rdram, game), D::kChoices, D::kChoiceCount));
}

// f0 = the yaw of a cell: (index mod 9) x the game's step - its offset.
GAME_FUNCTION(0x800654F8, func_800654F8) {
    const auto index = static_cast<int32_t>(a0(ctx));
    set_f0(ctx, static_cast<float>(index % 9) * read_f32(rdram, D::kCellAngleStep) - read_f32(rdram, D::kCellAngleOffset));
}

// The game's pad setter (slot +0xAC): a starting game releases every member, starts clearing the
// board and pushes song 9; any other state ends the turns. Then the common setter.
GAME_FUNCTION(0x80064DC8, func_80064DC8) {
    const uint32_t game = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    if (n != pad_state(rdram, game)) {
        if (n == P::kRunning) {
            write_s32(rdram, game + P::kToRelease, P::kNoLimit);
            set_turn(rdram, ctx, game, G::kClearing);
            call(rdram, ctx, func_800912A4, {G::kSong, 0xFFFFFFFF});
            write_s32(rdram, game + P::kSongPushed, 1);
        } else {
            set_turn(rdram, ctx, game, G::kNoGame);
        }
    }
    call(rdram, ctx, func_8006409C, {game, static_cast<uint32_t>(n)});
}

// Turn setter: before either side's turn the board is judged (the player's lines, then the
// opponent's, then a full board), and an outcome ends the pad's game; otherwise each turn state
// tells the opponent or the player.
GAME_FUNCTION(0x80064E48, func_80064E48) {
    const uint32_t game = a0(ctx);
    auto n = static_cast<int32_t>(a1(ctx));
    if (n == read_s32(rdram, game + G::kTurn)) return;
    int32_t outcome = 0;
    if (n == G::kPlayersTurn || n == G::kOpponentsTurn) {
        const uint32_t b = board(rdram, game);
        if (pattern_lookup(rdram, b, D::kPlayerLines, D::kLineCount) != -1) {
            outcome = G::kPlayerWon;
        } else if (pattern_lookup(rdram, b, D::kOpponentLines, D::kLineCount) != -1) {
            outcome = G::kOpponentWon;
        } else if ((~b & G::kOccupiedBits) == 0) {
            outcome = G::kDraw;
        }
    }
    if (outcome != 0) {
        judge_outcome_texts(rdram, ctx, outcome);
        if (pad_state(rdram, game) != P::kOver) {
            set_turn(rdram, ctx, game, G::kNoGame);
            call(rdram, ctx, func_8006409C, {game, static_cast<uint32_t>(P::kOver)});
        }
        n = outcome;
    } else {
        switch (n) {
        case G::kNoGame:
            set_opponent(rdram, ctx, game, BoardOpponent::kAtRest);
            break;
        case G::kClearing:
            set_opponent(rdram, ctx, game, BoardOpponent::kFront);
            write_s32(rdram, game + G::kWord280, 0);
            break;
        case G::kPlayersTurn:
            text(rdram, ctx, read_s32(rdram, D::kTurnTexts + 4 * (random(rdram, ctx) & 3u)));
            break;
        case G::kOpponentsTurn:
            set_opponent(rdram, ctx, game, BoardOpponent::kGlance);
            break;
        default:
            judge_outcome_texts(rdram, ctx, n);
            break;
        }
    }
    write_s32(rdram, game + G::kTurn, n);
    write_f32(rdram, game + G::kTurnTime, game_time(rdram));
}

// Update: the pad's update; while the game runs, the intro texts (127, then 128) and then one
// occupied cell cleared (lowest first) per crossing of a whole clearing period, the player's turn
// once the board is empty; in the opponent's turn, once it rests, the throw of its ball, and the
// player's turn once the ball has stopped. In every update a ball stopped by anything else
// leaves the world.
GAME_FUNCTION(0x80064A90, func_80064A90) {
    const uint32_t game = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_80063E0C, {game, f32_bits(dt)});
    const uint32_t ball = read_u32(rdram, game + G::kBall);
    if (pad_state(rdram, game) == P::kRunning) {
        const int32_t turn = read_s32(rdram, game + G::kTurn);
        if (turn == G::kClearing) {
            const float t = game_time(rdram) - read_f32(rdram, game + G::kTurnTime);
            if (t < read_f32(rdram, D::kIntroFirst)) {
                text(rdram, ctx, 127);
            } else if (t < read_f32(rdram, D::kIntroSecond)) {
                text(rdram, ctx, 128);
            } else {
                const float period = read_f32(rdram, D::kClearPeriod);
                if (trunc_w(t / period) != trunc_w((t + dt) / period)) {
                    int32_t occupied = -1;
                    for (int32_t i = 0; i < G::kCellCount && occupied < 0; i++) {
                        if (((board(rdram, game) >> (3 * i)) & 4u) != 0) occupied = i;
                    }
                    if (occupied < 0) {
                        set_turn(rdram, ctx, game, G::kPlayersTurn);
                    } else if (const uint32_t cell = cell_object(rdram, game, occupied); cell != 0) {
                        call(rdram, ctx, func_800652F4, {cell, 0});
                    } else {
                        // A mark without its cell object: cleared in the board directly.
                        write_u32(rdram, game + G::kBoard, board(rdram, game) & ~(7u << (3 * occupied)));
                    }
                }
            }
        } else if (turn == G::kOpponentsTurn && ball != 0) {
            const uint32_t opponent = read_u32(rdram, game + G::kOpponent);
            if (opponent == 0 || read_s32(rdram, opponent + BoardOpponent::kState) == BoardOpponent::kAtRest) {
                const int32_t s = read_s32(rdram, ball + B::kState);
                if (s == B::kOutOfPlay) {
                    throw_ball(rdram, ctx, game, ball);
                } else if (s == B::kStoppedByBall || s == B::kStopped) {
                    set_turn(rdram, ctx, game, G::kPlayersTurn);
                }
            }
        }
    }
    if (ball != 0 && read_s32(rdram, ball + B::kState) == B::kStopped) {
        call(rdram, ctx, func_8008C590, {world_of(rdram, game), ball});
        call(rdram, ctx, func_800660F8, {ball, static_cast<uint32_t>(B::kOutOfPlay)});
    }
}
