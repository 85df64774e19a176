// Collectible tokens: the level's numbered collectibles, light point objects of four kinds drawn
// from the world's template models. Near the player or the controlled actor a token records its
// number in the level's progress, plays a sound by kind, sends an effect to the HUD or a spinner
// around the actor, and leaves the world. Its draw carries the presentation's token hooks.
#include <cstdio>

#include "collectibles_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/data.h"
#include "quorix_game/effects.h"
#include "quorix_game/graphics.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/save.h"
#include "quorix_game/world.h"

// The presentation layer's token hooks (front end).
extern "C" void quorix_presentation_zarnet_token_draw_begin(uint8_t* rdram, mivora_context* ctx);
extern "C" void quorix_presentation_zarnet_token_draw_end();

namespace quorix::game {
namespace {

using namespace collect_detail;

namespace data {
inline constexpr ProximityLimits kNear{0x8001C944, 0x8001C948, 0x8001C94C};
inline constexpr uint32_t kDrawScale = 0x8001C950, kShadowValue = 0x8001C954, kGroundOffset = 0x8001C958;
} // namespace data

inline constexpr uint32_t kFirstSound = 56, kFullSound = 12;
inline constexpr float kMaskRadius = 0.5f, kCullRadius = 0.5f, kShadowSize = 0.4f;
inline constexpr float kGroundRadius = 0.5f, kGroundDrop = -1.5f, kEffectScale = 1.0f;
// The return address the model draw's call site names.
inline constexpr uint32_t kDrawSite = 0x8006BE94;

int32_t kind_of(const uint8_t* rdram, uint32_t token) { return read_s32(rdram, token + CollectibleToken::kKind); }
bool known_kind(int32_t kind) { return kind >= 0 && kind < CollectibleToken::kKinds; }
// Mended: numbers past the level's 100 collectibles read and set bits past the record's mask.
bool recordable(const uint8_t* rdram, uint32_t token) {
    const int32_t n = read_s32(rdram, token + CollectibleToken::kNumber);
    return n >= 0 && n < progress::kCollectibles;
}
uint32_t template_of(const uint8_t* rdram, uint32_t token, int32_t kind) {
    return read_u32(rdram, world_of(rdram, token) + kWorldTokenModels + 4u * static_cast<uint32_t>(kind));
}
void position_hook(uint8_t* rdram, mivora_context* ctx, uint32_t token) {
    if (class_slot(rdram, token, ObjectClass::kPlacementHook) != 0) {
        call_class_slot(rdram, ctx, token, ObjectClass::kPlacementHook);
    }
}
uint32_t spawn(uint8_t* rdram, mivora_context* ctx, uint32_t token, uint32_t type_id) {
    const uint32_t record = call(rdram, ctx, func_80070A64, {world_of(rdram, token), type_id});
    const uint32_t type = read_u32(rdram, record + EffectRecord::kType);
    call_address(rdram, ctx, read_u32(rdram, type + EffectType::kInit),
                 {record, token + CollectibleToken::kWorldPoint, f32_bits(kEffectScale), 0});
    return record;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::collect_detail;

// Load slot of tokens: every camera, the record's position and properties, never shown when its
// number is collected already, then the position hook.
GAME_FUNCTION(0x8006BBE4, func_8006BBE4) {
    const uint32_t token = a0(ctx);
    write_u32(rdram, token + CollectibleToken::kCameraMask, GameObject::kAllCells);
    call(rdram, ctx, func_80087E88, {token, a1(ctx), a2(ctx)});
    if (recordable(rdram, token) &&
        call(rdram, ctx, func_80042AA0, {read_u32(rdram, token + CollectibleToken::kNumber)}) != 0) {
        call(rdram, ctx, func_8006BF3C, {token, FlagCollectible::kCollectedBefore});
    }
    position_hook(rdram, ctx, token);
}

// Position hook of tokens: the world point, the zones it touches (when the level has a zone
// tree), and the placed byte cleared.
GAME_FUNCTION(0x8006BEE4, func_8006BEE4) {
    const uint32_t token = a0(ctx);
    call(rdram, ctx, func_8006B430, {token, token + CollectibleToken::kWorldPoint});
    const uint32_t tree = read_u32(rdram, world_of(rdram, token) + GameWorld::kRoomTree);
    if (tree != 0) {
        call(rdram, ctx, func_8009C5C8,
             {tree, token + CollectibleToken::kWorldPoint, f32_bits(kMaskRadius), token + CollectibleToken::kCameraMask});
    }
    write_u8(rdram, token + CollectibleToken::kPlaced, 0);
}

// State change of tokens: the first change away from 0 takes the token out of the hierarchy.
GAME_FUNCTION(0x8006BF3C, func_8006BF3C) {
    const uint32_t token = a0(ctx);
    const auto state = static_cast<int32_t>(a1(ctx));
    const int32_t old = read_s32(rdram, token + CollectibleToken::kState);
    if (old == state) {
        return;
    }
    if (old == FlagCollectible::kInWorld) {
        call(rdram, ctx, func_8008C590, {world_of(rdram, token), token});
    }
    write_s32(rdram, token + CollectibleToken::kState, state);
}

// Update slot of tokens (v0 = 1 when collected in this call): near the player or the controlled
// actor it records itself and sends a kind-0 token's HUD effect, or a spinner around the actor
// worth 5 or 10 for kinds 1 and 2.
GAME_FUNCTION(0x8006BC4C, func_8006BC4C) {
    const uint32_t token = a0(ctx);
    if (player_object(rdram) == 0 ||
        !near_player_or_actor(rdram, ctx, token + CollectibleToken::kWorldPoint, data::kNear)) {
        set_v0(ctx, 0);
        return;
    }
    call(rdram, ctx, func_8006BF3C, {token, FlagCollectible::kCollectedNow});
    call(rdram, ctx, func_8006BF90, {token});
    const int32_t kind = kind_of(rdram, token);
    if (kind == CollectibleToken::kHudKind) {
        const uint32_t record = spawn(rdram, ctx, token, effect_types::kHudBound);
        write_u32(rdram, record + EffectRecord::kHudElement, hud::kProgressD00);
        write_u16(rdram, record + EffectRecord::kHudImage, 0);
        write_u32(rdram, record + EffectRecord::kModel, template_of(rdram, token, CollectibleToken::kHudKind));
    } else if (kind == CollectibleToken::kSmallSpinner || kind == CollectibleToken::kLargeSpinner) {
        const uint32_t record = spawn(rdram, ctx, token, effect_types::kSpinner);
        write_s32(rdram, record + EffectRecord::kRemaining,
                  kind == CollectibleToken::kSmallSpinner ? CollectibleToken::kSmallWorth : CollectibleToken::kLargeWorth);
        const uint32_t actor = call(rdram, ctx, func_8006C7F4);
        if (actor != 0) {
            call(rdram, ctx, func_80073DA8, {record, actor, template_of(rdram, token, kind)});
        } else {
            // Mended: without a controlled actor the spinner circled address 0; it ends unthrown.
            write_s32(rdram, record + EffectRecord::kKill, 1);
        }
    }
    set_v0(ctx, 1);
}

// Records the token's number in the level's progress (adding its value to the counter) and plays
// the sound of its kind, or the full counter's sound from 200 on.
GAME_FUNCTION(0x8006BF90, func_8006BF90) {
    const uint32_t token = a0(ctx);
    if (recordable(rdram, token)) {
        call(rdram, ctx, func_80042710, {read_u32(rdram, token + CollectibleToken::kNumber)});
    } else {
        std::fprintf(stderr, "Token %d is outside the level's 100 collectibles: it is not recorded\n",
                     read_s32(rdram, token + CollectibleToken::kNumber));
    }
    const bool full = read_s32(rdram, progress::kGroupValue) >= progress::kFullGroupValue;
    play(rdram, ctx, full ? kFullSound : kFirstSound + static_cast<uint32_t>(kind_of(rdram, token)));
}

// Draw slot of tokens: only within the camera's visible zones and view, the kind's template model
// at the token, bracketed by the token hooks, then its shadow from the record the token carries.
// The level must hold a template for every kind it places: the render distance is read from it
// before anything else. Mended: the shadow took the record's first word (its ground point's x)
// for the record's address.
MOD_PROTECTED(func_8006BDF0);
GAME_FUNCTION(0x8006BDF0, func_8006BDF0) {
    const uint32_t token = a0(ctx);
    const uint32_t camera = a1(ctx);
    const int32_t kind = kind_of(rdram, token);
    if ((read_u32(rdram, camera + CameraRecord::kVisibleRoomMask) & read_u32(rdram, token + CollectibleToken::kCameraMask)) == 0 ||
        !known_kind(kind)) {
        return;
    }
    const uint32_t model = template_of(rdram, token, kind);
    StackFrame frame(rdram, ctx, 0x38);
    const uint32_t depth = frame.at(0x28), fade = frame.at(0x2C);
    if (call_with_stack(rdram, ctx, frustum_test,
                        {camera, token + CollectibleToken::kWorldPoint, f32_bits(kCullRadius),
                         read_u32(rdram, model + GameObject::kRenderDistance), depth, fade}) != frustum::kVisible) {
        return;
    }
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, kDrawSite);
    ctx->r16 = sign_extend(token);
    quorix_presentation_zarnet_token_draw_begin(rdram, ctx);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {model, 0, camera, token + CollectibleToken::kWorldPoint, 0, 0, read_u32(rdram, data::kDrawScale),
                     read_u32(rdram, fade)});
    quorix_presentation_zarnet_token_draw_end();
    call_with_stack(rdram, ctx, func_8007C52C,
                    {camera, world_of(rdram, token), token + CollectibleToken::kWorldPoint, f32_bits(kShadowSize),
                     read_u32(rdram, data::kShadowValue), token + CollectibleToken::kShadowRecord});
}

// Message slot of tokens: the placement message naming this token sets its point onto the
// ground below it (excluding the given object), then the position hook; other messages are
// ignored.
GAME_FUNCTION(0x8006BFFC, func_8006BFFC) {
    const uint32_t token = a0(ctx);
    const uint32_t message = a1(ctx);
    const uint32_t argument = a2(ctx);
    if (message != kPlaceOnGroundMessage || read_u32(rdram, argument + 4) != token) {
        return;
    }
    call_with_stack(rdram, ctx, func_8002ADE4,
                    {world_of(rdram, token), token + CollectibleToken::kPoint, f32_bits(kGroundRadius), f32_bits(kGroundDrop),
                     read_u32(rdram, data::kGroundOffset), read_u32(rdram, argument), token + CollectibleToken::kPoint});
    position_hook(rdram, ctx, token);
}
