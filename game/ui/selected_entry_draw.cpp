// Draw routine of a HUD sprite list that shows one entry as the current choice: the chosen
// entry is lit and the others dimmed, re-marked only when the selection changes.
#include "quorix_game/hud.h"

namespace quorix::game {
namespace {

// The last selection marked, shared by every group drawn through this routine.
constexpr uint32_t kLastSelection = 0x800AAF90;

bool marks_in_state(int32_t state) { return state == 2 || state == 3 || state == 4; }

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Marks the selected entry lit and the others unlit when the selection changed (only in
// display states 2 to 4; the selection is recorded either way), then draws the list. Reached
// through a function address in the game's data. Since the last selection is one shared word,
// two groups drawn alternately re-mark on every call.
GAME_FUNCTION(0x80061CE0, func_80061CE0) {
    const uint32_t group = a0(ctx);
    const int32_t selected = read_s32(rdram, group + HudSpriteGroup::kSelected);
    if (selected != read_s32(rdram, kLastSelection)) {
        if (marks_in_state(read_s32(rdram, group + HudSpriteGroup::kState))) {
            const int32_t count = read_s32(rdram, group + HudSpriteGroup::kCount);
            const uint32_t sprites = read_u32(rdram, group + HudSpriteGroup::kSprites);
            for (int32_t i = 0; i < count; i++) {
                write_s32(rdram, sprites + HudSprite::kSize * static_cast<uint32_t>(i) + HudSprite::kLit, i == selected ? 1 : 0);
            }
        }
        write_s32(rdram, kLastSelection, selected);
    }
    call(rdram, ctx, func_800771E4, {group});
}
