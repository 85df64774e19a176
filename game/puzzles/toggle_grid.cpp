// The toggle grid puzzle: nine lights; touching light i presses row i of the game's row table,
// which toggles up to five lights (each flip plays the toggle timeline on that light). When all
// nine are lit the solved timeline plays, once.
#include "puzzles/puzzles_private.h"

namespace quorix::game {
namespace {

using namespace level_games;
namespace G = ToggleGridPuzzle;

uint32_t light_entry(int32_t i) { return G::kLights + G::kLightSize * static_cast<uint32_t>(i); }

bool valid_light(int32_t i) { return i >= 0 && i < G::kLightCount; }

void toggle(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle, int32_t i) {
    if (!valid_light(i)) {
        // Light indices come from level data and the row table; one outside the nine entries
        // would toggle a word beyond them.
        std::fprintf(stderr, "[puzzles] Toggle grid %08X: light %d is not one of the nine; skipped\n", puzzle, i);
        return;
    }
    const uint32_t e = puzzle + light_entry(i);
    write_s32(rdram, e + G::kLit, read_s32(rdram, e + G::kLit) == 0 ? 1 : 0);
    write_f32(rdram, e + G::kToggleTime, game_time(rdram));
    play_timeline(rdram, ctx, read_u32(rdram, puzzle + G::kToggleTimeline), read_u32(rdram, e + G::kLight), G::kToggleSelfId, 1.0f);
}

void press(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle, int32_t row) {
    const uint32_t first = toggle_grid_data::kRows + 4 * static_cast<uint32_t>(G::kRowLength * row);
    for (int32_t k = 0; k < G::kRowLength; k++) {
        const int32_t i = read_s32(rdram, first + 4 * static_cast<uint32_t>(k));
        if (i < 0) break;
        toggle(rdram, ctx, puzzle, i);
    }
}

bool all_lit(const uint8_t* rdram, uint32_t puzzle) {
    for (int32_t i = 0; i < G::kLightCount; i++) {
        if (read_s32(rdram, puzzle + light_entry(i) + G::kLit) == 0) return false;
    }
    return true;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace G = ToggleGridPuzzle;

// Append slot of the level data: adds one light index to the start list. v0 = the record address
// plus four times the old count, v1 = the new count. The list holds nine; a tenth index is refused
// with a log line (the game wrote it over the count that follows the list).
GAME_FUNCTION(0x8003CFD0, func_8003CFD0) {
    const uint32_t puzzle = a0(ctx);
    const uint32_t index = a1(ctx);
    const int32_t n = read_s32(rdram, puzzle + G::kStartCount);
    set_v0(ctx, puzzle + 4 * static_cast<uint32_t>(n));
    if (n < 0 || n >= G::kLightCount) {
        std::fprintf(stderr, "[puzzles] Toggle grid %08X: start list full, index %d refused\n", puzzle, static_cast<int32_t>(index));
        set_v1(ctx, static_cast<uint32_t>(n));
        return;
    }
    write_u32(rdram, puzzle + G::kStartList + 4 * static_cast<uint32_t>(n), index);
    write_s32(rdram, puzzle + G::kStartCount, n + 1);
    set_v1(ctx, static_cast<uint32_t>(n + 1));
}

// Set-up: binds the lights and timelines, then toggles each light of the start list in order (a
// light named twice ends up off).
GAME_FUNCTION(0x8003CFEC, func_8003CFEC) {
    const uint32_t puzzle = a0(ctx);
    bind(rdram, ctx, puzzle, G::kBindingCount, toggle_grid_data::kBindings);
    for (int32_t k = 0; k < read_s32(rdram, puzzle + G::kStartCount) && k < G::kLightCount; k++) {
        toggle(rdram, ctx, puzzle, read_s32(rdram, puzzle + G::kStartList + 4 * static_cast<uint32_t>(k)));
    }
}

// Flips light i and plays the toggle timeline on it.
GAME_FUNCTION(0x8003D0D8, func_8003D0D8) { toggle(rdram, ctx, a0(ctx), static_cast<int32_t>(a1(ctx))); }

// Presses row k: toggles its lights in order up to the first negative entry or five.
GAME_FUNCTION(0x8003D064, func_8003D064) { press(rdram, ctx, a0(ctx), static_cast<int32_t>(a1(ctx))); }

// v0 = 1 when all nine lights are lit.
GAME_FUNCTION(0x8003D12C, func_8003D12C) { set_v0(ctx, all_lit(rdram, a0(ctx)) ? 1 : 0); }

// Update: each light's contacts in which the light itself takes part press its row, unless the
// light was toggled within the game's minimum interval; the first time all nine are lit the
// solved timeline plays and is forgotten.
GAME_FUNCTION(0x8003D15C, func_8003D15C) {
    const uint32_t puzzle = a0(ctx);
    for (int32_t i = 0; i < G::kLightCount; i++) {
        const uint32_t entry = puzzle + light_entry(i);
        const uint32_t light = read_u32(rdram, entry + G::kLight);
        if (light == 0) continue;
        const uint32_t root = call(rdram, ctx, func_800508B4, {light});
        for_each_contact(rdram, light, [&](uint32_t, uint32_t c) {
            const uint32_t object0 = read_u32(rdram, c + ContactRecord::kSideA + ContactRecord::kRoot);
            const uint32_t body0 = read_u32(rdram, c + ContactRecord::kSideA + ContactRecord::kBody);
            const uint32_t body1 = read_u32(rdram, c + ContactRecord::kSideB + ContactRecord::kBody);
            if (!(object0 == root ? body0 == light : body1 == light)) return true;
            if (static_cast<double>(game_time(rdram)) - read_f64(rdram, toggle_grid_data::kPressInterval) >
                static_cast<double>(read_f32(rdram, entry + G::kToggleTime))) {
                press(rdram, ctx, puzzle, i);
            }
            const uint32_t solved = read_u32(rdram, puzzle + G::kSolvedTimeline);
            if (all_lit(rdram, puzzle) && solved != 0) {
                play_timeline(rdram, ctx, solved, 0, -1, 1.0f);
                write_u32(rdram, puzzle + G::kSolvedTimeline, 0);
            }
            return true;
        });
    }
}
