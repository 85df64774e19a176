// Orientation keepers: objects that remember their requested orientation in one fixed place, so
// that an instance made later (after the level is loaded again) starts as the last one ended.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/props.h"
#include "quorix_game/transform.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace Keeper = quorix::game::orientation_keeper;

namespace {

// The saved orientation, when there is one, set through the rotation slot; from now on there is;
// the body set-up; the orientation saved.
void set_up(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t object = a0(ctx);
    if (read_s32(rdram, Keeper::kValid) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {Keeper::kSaved});
    }
    write_s32(rdram, Keeper::kValid, 1);
    call(rdram, ctx, func_80083734, {object});
    copy_words(rdram, Keeper::kSaved, object + GameObject::kLocalRotation, 9);
}

} // namespace

// The two set-up slots (a0 object).
GAME_FUNCTION(0x80035540, func_80035540) { set_up(rdram, ctx); }
GAME_FUNCTION(0x800355E0, func_800355E0) { set_up(rdram, ctx); }

// Update (a0 object, a1 f32 dt): the body update, then the orientation saved.
GAME_FUNCTION(0x80035680, func_80035680) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80080E80, {object, a1(ctx)});
    copy_words(rdram, Keeper::kSaved, object + GameObject::kLocalRotation, 9);
}
