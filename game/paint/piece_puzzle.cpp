// The four-piece colour puzzle: its class-78 children are correct when their first tint range
// shows the tint wanted for their slot. Each new best count cues; at four the first timeline
// starts and the puzzle waits for level flag 1, then starts the second. A level whose flag 1 is
// already set shows the end of both at once.
#include "paint/paint_private.h"

using namespace quorix::game;
using namespace quorix::game::paint;
namespace Q = PieceColourPuzzle;

namespace {

// A piece shows its wanted tint; one without a colour set or range array is not correct
// (mended: the game read its range through a null pointer).
bool piece_correct(const uint8_t* rdram, uint32_t piece) {
    const uint32_t set = read_u32(rdram, piece + TintedModel::kColourSet);
    if (set == 0) return false;
    const uint32_t ranges = read_u32(rdram, set + VertexColourSet::kRanges);
    if (ranges == 0) return false;
    const uint32_t slot = read_u32(rdram, piece + Q::kPieceSlot);
    return read_s32(rdram, ranges + TintRange::kTint) == read_s32(rdram, piece_puzzle_data::kWantedTints + 4u * slot);
}

int32_t correct_pieces(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle) {
    int32_t count = 0;
    for (int32_t i = 0; i < kit::child_count(rdram, puzzle); i++) {
        const uint32_t piece = kit::child(rdram, puzzle, i);
        if (call(rdram, ctx, func_80050840, {piece, static_cast<uint32_t>(Q::kPieceClass)}) != 0 && piece_correct(rdram, piece)) count++;
    }
    return count;
}

void set_state(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle, int32_t state) {
    call(rdram, ctx, func_8006A5D8, {puzzle, static_cast<uint32_t>(state)});
}

} // namespace

// The number of correct class-78 children, without side effects.
GAME_FUNCTION(0x8006A2E4, func_8006A2E4) {
    const uint32_t puzzle = a0(ctx);
    set_v0(ctx, static_cast<uint32_t>(correct_pieces(rdram, ctx, puzzle)));
}

// Set-up: the two timelines (id 472, and the first child with the timeline class flag); a level
// whose flag 1 is set starts done and asks to show the end.
GAME_FUNCTION(0x8006A394, func_8006A394) {
    const uint32_t puzzle = a0(ctx);
    call(rdram, ctx, func_80083734, {puzzle});
    write_s32(rdram, puzzle + Q::kState, Q::kCounting);
    write_s32(rdram, puzzle + Q::kBest, 0);
    write_u32(rdram, puzzle + Q::kFirstTimeline, find(rdram, ctx, puzzle, Q::kTimelineId));
    uint32_t second = 0;
    for (int32_t i = 0; i < kit::child_count(rdram, puzzle) && second == 0; i++) {
        const uint32_t c = kit::child(rdram, puzzle, i);
        if (class_has(rdram, c, paint_class_flags::kTimeline)) second = c;
    }
    write_u32(rdram, puzzle + Q::kSecondTimeline, second);
    if (level_flag(rdram, ctx, Q::kLevelFlag)) {
        write_s32(rdram, puzzle + Q::kState, Q::kDone);
        write_s32(rdram, puzzle + Q::kBest, Q::kPieces);
        write_s32(rdram, puzzle + Q::kShowEnd, 1);
    }
}

// Update: counting new bests (which never fall) up to four, waiting for level flag 1, and showing
// the end of both timelines when asked.
GAME_FUNCTION(0x8006A430, func_8006A430) {
    const uint32_t puzzle = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_80080E80, {puzzle, step});
    switch (read_s32(rdram, puzzle + Q::kState)) {
    case Q::kCounting: {
        const int32_t count = correct_pieces(rdram, ctx, puzzle);
        if (count > read_s32(rdram, puzzle + Q::kBest)) {
            sound(rdram, ctx, Q::kCue);
            write_s32(rdram, puzzle + Q::kBest, count);
        }
        if (read_s32(rdram, puzzle + Q::kBest) > Q::kPieces - 1) set_state(rdram, ctx, puzzle, Q::kWaiting);
        break;
    }
    case Q::kWaiting:
        if (level_flag(rdram, ctx, Q::kLevelFlag)) set_state(rdram, ctx, puzzle, Q::kDone);
        break;
    case Q::kDone:
        if (read_s32(rdram, puzzle + Q::kShowEnd) != 0) {
            for (uint32_t field : {Q::kFirstTimeline, Q::kSecondTimeline}) {
                if (const uint32_t definition = read_u32(rdram, puzzle + field); definition != 0) show_timeline_end(rdram, ctx, definition);
            }
            write_s32(rdram, puzzle + Q::kShowEnd, 0);
        }
        break;
    default:
        break;
    }
}

// State change: waiting starts the first timeline, done the second.
GAME_FUNCTION(0x8006A5D8, func_8006A5D8) {
    const uint32_t puzzle = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));
    if (state == read_s32(rdram, puzzle + Q::kState)) return;
    const uint32_t definition = state == Q::kWaiting ? read_u32(rdram, puzzle + Q::kFirstTimeline)
                                : state == Q::kDone  ? read_u32(rdram, puzzle + Q::kSecondTimeline)
                                                     : 0;
    if (definition != 0) play_timeline(rdram, ctx, definition);
    write_s32(rdram, puzzle + Q::kState, state);
}
