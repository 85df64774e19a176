// The summon pad: linked to a target object, it brings the target to itself when the player
// (held or carried by nothing) touches it and the target is unlocked, with an impact burst where
// the target stood and another where it arrives; a locked target shows a message instead.
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/data.h"
#include "quorix_game/hud.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/menu.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace SP = quorix::game::SummonPad;
namespace Anchor = quorix::game::neighbour::AnchorPoint;

// Load slot (a0 pad, a1, a2 for the model loader): the locked message, then the model.
GAME_FUNCTION(0x8002E45C, func_8002E45C) {
    const uint32_t pad = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    write_s32(rdram, pad + SP::kMessage, SP::kLockedMessage);
    call(rdram, ctx, func_800875E8, {pad, cursor, record});
}

// Set-up (a0 pad): the body set-up, two links, the target by id, then ready.
GAME_FUNCTION(0x8002E480, func_8002E480) {
    const uint32_t pad = a0(ctx);
    call(rdram, ctx, func_80083734, {pad});
    call(rdram, ctx, func_80050E24, {pad, 2, summon_data::kBinding});
    write_u32(rdram, pad + SP::kTarget, call(rdram, ctx, func_8008BE8C, {world_of(rdram, pad), read_u32(rdram, pad + SP::kTargetId)}));
    write_s32(rdram, pad + SP::kState, -1);
    call(rdram, ctx, func_8002E4E4, {pad, static_cast<uint32_t>(SP::kReady)});
}

// State setter (a0 pad, a1 state): a change is stored with the game time.
GAME_FUNCTION(0x8002E4E4, func_8002E4E4) {
    const uint32_t pad = a0(ctx);
    const auto state = static_cast<int32_t>(a1(ctx));
    if (read_s32(rdram, pad + SP::kState) != state) {
        write_s32(rdram, pad + SP::kState, state);
        write_f32(rdram, pad + SP::kStateTime, game_time(rdram));
    }
}

// Update (a0 pad, a1 f32 dt): a touch by a free player summons an unlocked target that is not at
// the pad yet, or shows the locked message once; without a touch the pad is ready again after a
// while (not while a message shows).
GAME_FUNCTION(0x8002E504, func_8002E504) {
    const uint32_t pad = a0(ctx), dt = a1(ctx);
    const uint32_t world = world_of(rdram, pad);
    call(rdram, ctx, func_80080E80, {pad, dt});
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t arrival = frame.at(0x18);
    const uint32_t record = read_u32(rdram, pad + SP::kArrival);
    call(rdram, ctx, func_8001FDB4, {read_u32(rdram, record + Anchor::kParent), 0, record + Anchor::kPoint, arrival});

    auto state = read_s32(rdram, pad + SP::kState);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    const bool touched = player != 0 && read_u32(rdram, player + GameObject::kParent) == 0 &&
                         call(rdram, ctx, func_800830D0, {pad, player}) != 0;
    if (touched) {
        if (state == SP::kReady) {
            const uint32_t target = read_u32(rdram, pad + SP::kTarget);
            const uint32_t unlocked = (read_u32(rdram, prop_progress::kUnlockWord) >> summon_data::kUnlockShift) & summon_data::kUnlockMask;
            if ((unlocked & read_u32(rdram, target + SP::kTargetMask)) == 0 &&
                (read_u32(rdram, input::kEffectWord) & summon_data::kLockIgnored) == 0) {
                call_with_stack(rdram, ctx, func_8007A2BC,
                                {hud::kMessageBox, read_u32(rdram, pad + SP::kMessage), 0, 0, f32_bits(0.0f)});
                state = SP::kRefused;
            } else if (length(sub(load_vec3(rdram, target + GameObject::kWorldPosition), load_vec3(rdram, arrival))) >
                       read_f32(rdram, summon_data::kNear)) {
                const float radius = read_f32(rdram, target + GameObject::kRadius);
                if (call(rdram, ctx, func_800830C0, {target}) != 0) {
                    call(rdram, ctx, func_8002BA34, {world, target + GameObject::kWorldPosition,
                                                     f32_bits(radius * read_f32(rdram, summon_data::kLeaveStrength)),
                                                     static_cast<uint32_t>(-1)});
                } else {
                    call(rdram, ctx, func_8008C148, {world, target});
                }
                call(rdram, ctx, func_8009E1B0, {record, target, static_cast<uint32_t>(-1)});
                call(rdram, ctx, func_8002BA34, {world, target + GameObject::kWorldPosition,
                                                 f32_bits(read_f32(rdram, target + GameObject::kRadius) *
                                                          read_f32(rdram, summon_data::kArriveStrength)),
                                                 static_cast<uint32_t>(-1)});
                const uint32_t timeline = read_u32(rdram, pad + SP::kTimeline);
                if (timeline != 0) {
                    call(rdram, ctx, func_800249EC, {timeline, pad, static_cast<uint32_t>(-1), f32_bits(1.0f)});
                }
                state = SP::kUsed;
            }
        }
    } else if (state != SP::kReady && game_time(rdram) - read_f32(rdram, summon_data::kReturn) > read_f32(rdram, pad + SP::kStateTime) &&
               read_u32(rdram, summon_data::kMessageShowing) == 0) {
        state = SP::kReady;
    }
    call(rdram, ctx, func_8002E4E4, {pad, static_cast<uint32_t>(state)});
}
