// The level goal: a body that reports how many of the level's seven progress flags are set and is
// reached when all are (the save's goal bit, its timeline, the held-back objects of two levels
// put back, a once-per-save text and a sound). Its level-start hook sets the goal timelines and
// holds those objects back while the goal is open.
#include "collectibles_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/fluids.h"
#include "quorix_game/save.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace collect_detail;

namespace text {
inline constexpr uint32_t kCount = 255, kNone = 218, kFirstGoal = 220;
}
inline constexpr uint32_t kFirstGoalShown = 0x200;   // in the packed progress word
inline constexpr uint32_t kReachedSound = 12;

struct HeldTable {
    uint32_t table, ids;
    int32_t count;
};
// The held-back objects of the current level, or none.
bool held_table(const uint8_t* rdram, HeldTable& out) {
    const int32_t level = read_s32(rdram, progress::kCurrentLevel);
    if (level == special_levels::kFirst) {
        out = {goal_data::kHeldFirst, goal_data::kHeldFirstIds, goal_data::kHeldFirstCount};
        return true;
    }
    if (level == special_levels::kSecond) {
        out = {goal_data::kHeldSecond, goal_data::kHeldSecondIds, goal_data::kHeldSecondCount};
        return true;
    }
    return false;
}

uint32_t find(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t id) {
    return call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(id)});
}
void play_at_rate(uint8_t* rdram, mivora_context* ctx, uint32_t definition, float rate) {
    call(rdram, ctx, func_800249EC, {definition, 0, static_cast<uint32_t>(-1), f32_bits(rate)});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::collect_detail;

// Model load of goals: the model loader, then the radius.
GAME_FUNCTION(0x800520F0, func_800520F0) {
    const uint32_t goal = a0(ctx);
    call(rdram, ctx, func_800875E8, {goal, a1(ctx), a2(ctx), a3(ctx)});
    write_u32(rdram, goal + LevelGoal::kRadius, read_u32(rdram, goal_data::kRadius));
}

// Update of goals: while the goal is open and the player within the radius, all seven flags reach
// it; otherwise the number of flags set is told once per approach.
GAME_FUNCTION(0x80052124, func_80052124) {
    const uint32_t goal = a0(ctx);
    const bool all = call(rdram, ctx, func_80042BBC) != 0;
    call(rdram, ctx, func_80080E80, {goal, a1(ctx), a2(ctx)});
    if (call(rdram, ctx, func_80042C04) != 0) {
        return;
    }
    const uint32_t player = player_object(rdram);
    const float radius = read_f32(rdram, goal + LevelGoal::kRadius);
    if (player == 0 ||
        !(squared_distance(rdram, goal + GameObject::kWorldPosition, player + GameObject::kWorldPosition) < radius * radius)) {
        write_s32(rdram, goal + LevelGoal::kCountShown, 0);
        return;
    }
    const uint32_t world = world_of(rdram, goal);
    if (all) {
        const uint32_t timeline = find(rdram, ctx, world, LevelGoal::kGoalTimelineId);
        if (timeline != 0) {
            play_at_rate(rdram, ctx, timeline, 1.0f);
        }
        HeldTable held{};
        if (held_table(rdram, held)) {
            for (int32_t i = held.count - 1; i >= 0; i--) {
                const uint32_t object = read_u32(rdram, held.table + 4u * static_cast<uint32_t>(i));
                if (object != 0) {
                    call(rdram, ctx, func_8008C148, {world, object});
                }
            }
        }
        if ((read_u32(rdram, menu_words::kPackedProgress) & kFirstGoalShown) == 0) {
            show_text(rdram, ctx, text::kFirstGoal);
            write_u32(rdram, menu_words::kPackedProgress, read_u32(rdram, menu_words::kPackedProgress) | kFirstGoalShown);
        }
        call(rdram, ctx, func_80042C18);
        play(rdram, ctx, kReachedSound);
        return;
    }
    if (read_s32(rdram, goal + LevelGoal::kCountShown) != 0) {
        return;
    }
    const uint32_t count = call(rdram, ctx, func_80042BD8);
    write_u32(rdram, goal_data::kFlagCount, count);
    if (count != 0) {
        show_text(rdram, ctx, text::kCount, goal_data::kFlagCount);
    } else {
        show_text(rdram, ctx, text::kNone);
    }
    write_s32(rdram, goal + LevelGoal::kCountShown, 1);
}

// Level-start hook (a0 the new world). The level set-up runs it after the set-up slots and its
// second update pass (where the goal's own description has it after the first pass, the level
// set-up's order holds). A reached goal puts its timeline at the end and starts the reached
// timeline; an open one starts its timeline stopped and holds the objects of levels 18 and 19
// back (missing ids leave null entries).
GAME_FUNCTION(0x80052374, func_80052374) {
    const uint32_t world = a0(ctx);
    const uint32_t goal = find(rdram, ctx, world, LevelGoal::kGoalTimelineId);
    const uint32_t reached = find(rdram, ctx, world, LevelGoal::kReachedTimelineId);
    if (call(rdram, ctx, func_80042C04) != 0) {
        if (goal != 0) {
            play_at_rate(rdram, ctx, goal, 0.0f);
            call(rdram, ctx, func_80024A7C, {goal, 0});
        }
        if (reached != 0) {
            play_at_rate(rdram, ctx, reached, 1.0f);
        }
        return;
    }
    if (goal != 0) {
        play_at_rate(rdram, ctx, goal, 0.0f);
    }
    HeldTable held{};
    if (!held_table(rdram, held)) {
        return;
    }
    for (int32_t i = held.count - 1; i >= 0; i--) {
        const uint32_t object = find(rdram, ctx, world, read_s32(rdram, held.ids + 4u * static_cast<uint32_t>(i)));
        write_u32(rdram, held.table + 4u * static_cast<uint32_t>(i), object);
        if (object != 0) {
            call(rdram, ctx, func_8008C590, {world, object});
        }
    }
}
