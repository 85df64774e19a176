// The four-state watcher: a plain object watching the level's objects 403 to 406; when exactly
// the first three (in id order) are in state 2, it starts (or keeps setting the rate of) the
// timeline held by object 407.
#include "puzzles/puzzles_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace W = QuadStateWatcher;

// Set-up (no base call): the four watched objects and the timeline object by id; a missing one
// is null.
GAME_FUNCTION(0x8004612C, func_8004612C) {
    const uint32_t watcher = a0(ctx);
    const uint32_t world = world_of(rdram, watcher);
    for (int32_t k = 0; k < W::kWatchedCount; k++) {
        write_u32(rdram, watcher + W::kWatched + 4 * static_cast<uint32_t>(k), find_object(rdram, ctx, world, W::kFirstId + k));
    }
    write_u32(rdram, watcher + W::kTimeline, find_object(rdram, ctx, world, W::kTimelineId));
}

// Check: counts the watched objects in state 2 from the first on; three starts object 407's
// timeline. A watched object the level lacks is not in state 2; without object 407 nothing starts.
GAME_FUNCTION(0x80046198, func_80046198) {
    const uint32_t watcher = a0(ctx);
    int32_t n = 0;
    while (n < W::kWatchedCount) {
        const uint32_t o = read_u32(rdram, watcher + W::kWatched + 4 * static_cast<uint32_t>(n));
        if (o == 0 || read_s32(rdram, o + W::kWatchedState) != W::kCountedState) break;
        n++;
    }
    const uint32_t timeline = read_u32(rdram, watcher + W::kTimeline);
    if (n == 3 && timeline != 0) play_timeline(rdram, ctx, timeline, 0, -1, 1.0f);
    set_v0(ctx, static_cast<uint32_t>(n));
}
