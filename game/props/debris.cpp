// Debris pieces: bodies that wait inside a container until it throws them out, fall, come to
// rest, fade out and remove themselves.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace Dp = quorix::game::Debris;

namespace {

constexpr uint32_t kDrawSite = 0x8002C2F4;

} // namespace

// Load slot (a0 piece, a1, a2 for the model loader): fade and fall times of the game's data.
GAME_FUNCTION(0x8002C120, func_8002C120) {
    const uint32_t object = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    write_u32(rdram, object + Dp::kFadeTime, read_u32(rdram, debris_data::kFadeTime));
    write_u32(rdram, object + Dp::kLongestFall, read_u32(rdram, debris_data::kLongestFall));
    call(rdram, ctx, func_800875E8, {object, cursor, record});
}

// State setter (a0 piece, a1 state): a change is stored with the game time.
GAME_FUNCTION(0x8002C154, func_8002C154) {
    const uint32_t object = a0(ctx);
    const auto state = static_cast<int32_t>(a1(ctx));
    if (read_s32(rdram, object + Dp::kState) != state) {
        write_s32(rdram, object + Dp::kState, state);
        write_f32(rdram, object + Dp::kStateTime, game_time(rdram));
    }
}

// Update (a0 piece, a1 f32 dt): a falling piece fades once it rests or falls too long; a fading
// one leaves its world when the fade is over.
GAME_FUNCTION(0x8002C174, func_8002C174) {
    const uint32_t object = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_80080E80, {object, dt});
    const float since = game_time(rdram) - read_f32(rdram, object + Dp::kStateTime);
    switch (read_s32(rdram, object + Dp::kState)) {
    case Dp::kFalling: {
        const bool rests = (read_u32(rdram, object + GameObject::kFlags) & GameObject::kFlagResting) != 0 &&
                           (read_u32(rdram, object + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagBodyResting) != 0;
        if (rests || since > read_f32(rdram, object + Dp::kLongestFall)) {
            call(rdram, ctx, func_8002C154, {object, static_cast<uint32_t>(Dp::kFading)});
        }
        break;
    }
    case Dp::kFading:
        if (since > read_f32(rdram, object + Dp::kFadeTime)) {
            call(rdram, ctx, func_8008C590, {world_of(rdram, object), object});
        }
        break;
    default:
        break;
    }
}

// Draw (a0 piece, a1 camera): the model at its opacity (fading out in state 2), then the parts.
MOD_PROTECTED(func_8002C25C);
GAME_FUNCTION(0x8002C25C, func_8002C25C) {
    const uint32_t object = a0(ctx), camera = a1(ctx);
    if (call(rdram, ctx, func_8001E824, {object, camera}) != 0) {
        float opacity = read_f32(rdram, debris_data::kOpacity);
        if (read_s32(rdram, object + Dp::kState) == Dp::kFading) {
            opacity = read_f32(rdram, debris_data::kFullOpacity) -
                      (game_time(rdram) - read_f32(rdram, object + Dp::kStateTime)) / read_f32(rdram, object + Dp::kFadeTime);
        }
        if (opacity > 0.0f) {
            quorix_presentation_callsite(ctx, function_address::func_8001ECEC, kDrawSite);
            call_with_stack(rdram, ctx, func_8001ECEC,
                            {object, object, camera, 0, 0, 0, read_u32(rdram, debris_data::kDrawScale),
                             f32_bits(opacity * read_f32(rdram, object + GameObject::kDrawFactor))});
        }
    }
    call(rdram, ctx, func_80026334, {object, camera});
}

// Messages (a0 piece, a1 message, a2 argument): the body handler first; message 37 naming this
// piece (its container let it go) starts its fall.
GAME_FUNCTION(0x8002C320, func_8002C320) {
    const uint32_t object = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_80084704, {object, message, argument});
    if (message == PropMessage::kReleased && read_u32(rdram, argument + 4) == object) {
        call(rdram, ctx, func_8002C154, {object, static_cast<uint32_t>(Dp::kFalling)});
    }
}
