// The trial reward: three mini-games of a level (target practice, timed collection, board game)
// are trials of one reward. Each award tells the player how far he has come; the third opens the
// door object's timeline. A level already completed (level flag 2) starts with all three won.
#include "minigames/minigames_private.h"

namespace quorix::game::level_games {

namespace R = TrialReward;

void award_trial(uint8_t* rdram, mivora_context* ctx, uint32_t bit) {
    const uint32_t mask = read_u32(rdram, R::kMask);
    if (mask == R::kAll) {
        text(rdram, ctx, R::kAllDoneText);
    } else if ((mask & bit) != 0) {
        text(rdram, ctx, R::kRepeatText);
    } else if ((mask | bit) != R::kAll) {
        sound(rdram, ctx, R::kSound);
        text(rdram, ctx, (mask | bit) == bit ? R::kFirstText : R::kLaterText);
        write_u32(rdram, R::kMask, mask | bit);
    } else {
        if (const uint32_t door = read_u32(rdram, R::kDoor); door != 0) play_timeline(rdram, ctx, door, 0, -1, 1.0f);
        write_u32(rdram, R::kMask, mask | bit);
    }
}

void init_trial_reward(uint8_t* rdram, mivora_context* ctx, uint32_t world) {
    const uint32_t door = find_object(rdram, ctx, world, R::kDoorId);
    write_u32(rdram, R::kDoor, door);
    if (call(rdram, ctx, func_80042A28, {R::kCompletedFlag}) == 0) {
        write_u32(rdram, R::kMask, 0);
        return;
    }
    write_u32(rdram, R::kMask, R::kAll);
    if (door != 0) {
        play_timeline(rdram, ctx, door, 0, -1, 1.0f);
        call(rdram, ctx, func_80024A7C, {door, 0});
    }
}

} // namespace quorix::game::level_games

// Awards trial bit a1 (a0 is not read).
GAME_FUNCTION(0x80063C84, func_80063C84) { quorix::game::level_games::award_trial(rdram, ctx, quorix::game::a1(ctx)); }
