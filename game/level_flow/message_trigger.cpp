// Message trigger boxes: invisible boxes that show a text in the message box while the controlled
// actor is inside and close it once he has left by more than a margin; and the lookup of a text
// id in the level's text table.
#include "flow_private.h"
#include "quorix_game/data.h"
#include "quorix_game/hud.h"
#include "quorix_game/messages.h"

namespace quorix::game {
namespace {

using namespace flow_detail;

inline constexpr uint32_t kMargin = 0x8001D160;  // f32
inline constexpr int32_t kClose = -1;

// Inclusive on every face, tested x, then y, then z.
bool inside(const Vec3& p, const Vec3& low, const Vec3& high) {
    for (int k = 0; k < 3; k++) {
        if (p[k] < low[k] || p[k] > high[k]) {
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::flow_detail;

// Constructor of message trigger boxes: the small-object head, no text, show-and-close.
GAME_FUNCTION(0x80079F08, func_80079F08) {
    const uint32_t box = a0(ctx);
    call(rdram, ctx, func_80050868, {box, a1(ctx), a2(ctx)});
    write_s32(rdram, box + MessageTriggerBox::kTextId, MessageTriggerBox::kNoText);
    write_u8(rdram, box + MessageTriggerBox::kBlocking, 0);
}

// Update of message trigger boxes: a shown text closes once the actor is outside the box widened
// by the margin; a text shows once the actor is inside and the message box is free (or goes to
// the blocking request, which keeps the shown flag itself).
GAME_FUNCTION(0x80079F3C, func_80079F3C) {
    namespace B = MessageTriggerBox;
    const uint32_t box = a0(ctx);
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t local = frame.at(0x18);
    call(rdram, ctx, func_8009DEF8, {box, actor + GameObject::kWorldPosition, local});
    const Vec3 p = load_vec3(rdram, local);
    const Vec3 low = load_vec3(rdram, box + B::kMinimum), high = load_vec3(rdram, box + B::kMaximum);
    if (read_u32(rdram, box + B::kShown) != 0) {
        const float m = read_f32(rdram, kMargin);
        if (!inside(p, {low[0] - m, low[1] - m, low[2] - m}, {high[0] + m, high[1] + m, high[2] + m})) {
            call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, static_cast<uint32_t>(kClose), 0, 0, 0});
            write_u32(rdram, box + B::kShown, 0);
        }
        return;
    }
    const int32_t text = read_s32(rdram, box + B::kTextId);
    if (text == B::kNoText || read_u32(rdram, hud::kMessageBox + MessageBox::kStep) != 0 || !inside(p, low, high)) {
        return;
    }
    const uint32_t parent = read_u32(rdram, box + GameObject::kParent);
    const uint32_t speaker = parent != 0 && read_s32(rdram, parent + GameObject::kId) != B::kSilentParentId ? parent : 0;
    if (read_u8(rdram, box + B::kBlocking) == 0) {
        write_u32(rdram, box + B::kShown, 1);
        call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, static_cast<uint32_t>(text), speaker, 0, 0});
    } else {
        call_with_stack(rdram, ctx, func_8007A568, {hud::kMessageBox, static_cast<uint32_t>(text), speaker, 0, box + B::kShown});
    }
}

// The index of a text id in the level's text table (sorted by u16 id), or -1: a halving search
// comparing ids as unsigned 16-bit values.
GAME_FUNCTION(0x80079EA0, func_80079EA0) {
    const uint32_t id = a0(ctx) & 0xFFFF;
    const uint32_t table = read_u32(rdram, game_tables::kMessageTable);
    int32_t low = 0, high = read_s32(rdram, game_tables::kMessageCount) - 1;
    int32_t found = -1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const uint32_t at = read_u16(rdram, table + MessageTableEntry::kSize * static_cast<uint32_t>(middle) + MessageTableEntry::kValue);
        if (at == id) {
            found = middle;
            break;
        }
        if (at < id) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    set_v0(ctx, static_cast<uint32_t>(found));
}
