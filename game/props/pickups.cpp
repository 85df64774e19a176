// Health pick-ups: hearts that add health and upgrades that raise the maximum. Light records hung
// on a parent object, drawn at a world position, put on the ground when a container lets them go
// and collected on the player's touch: a sound, out of the world, and an effect flying to the
// health display, which counts on arrival.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/data.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace P = quorix::game::Pickup;
namespace Effect = quorix::game::neighbour::EffectRecord;
namespace Player = quorix::game::neighbour::PlayerFields;

namespace {

constexpr uint32_t kDrawSite = 0x8002AD28;

void load(uint8_t* rdram, mivora_context* ctx, uint32_t model_word) {
    const uint32_t item = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    write_s32(rdram, item + P::kAmount, 1);
    write_u32(rdram, item + P::kViewMask, 1);
    call(rdram, ctx, func_80087E88, {item, cursor, record});
    if (class_slot(rdram, item, P::kSlotPlacement) != 0) {
        call_class_slot(rdram, ctx, item, P::kSlotPlacement);
    }
    write_u32(rdram, item + P::kModel, read_u32(rdram, read_u32(rdram, item + P::kWorld) + model_word));
}

// The flying effect that carries the pick-up to the health display, and the display's notice.
void fly_to_display(uint8_t* rdram, mivora_context* ctx, uint32_t item, int32_t shown, int16_t applied) {
    const uint32_t effect = call(rdram, ctx, func_80070A64, {read_u32(rdram, item + P::kWorld),
                                                             static_cast<uint32_t>(pickup_data::kFlyingEffect)});
    call_class_slot(rdram, ctx, effect, Effect::kInitialise, {item + P::kPosition, f32_bits(1.0f), 0});
    write_u32(rdram, effect + Effect::kModel, read_u32(rdram, item + P::kModel));
    write_u32(rdram, effect + Effect::kTarget, hud::kProgressA90);
    write_u16(rdram, effect + Effect::kShownValue, static_cast<uint16_t>(shown));
    write_u16(rdram, effect + Effect::kAppliedValue, static_cast<uint16_t>(applied));
    call_class_slot(rdram, ctx, hud::kProgressA90, HudElement::kSlotShowFor, {f32_bits(pickup_data::kNoticeSeconds)});
}

// The ground below P: the segment from P + d1 to P + d2 (vertically) against the world's bodies
// other than the left-out object and its direct children; the hit raised by `rise`, else P.
void ground_search(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t p, float d1, float d2, float rise,
                   uint32_t left_out, uint32_t out) {
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t from = frame.at(0x20), to = frame.at(0x2C), hit = frame.at(0x38), second = frame.at(0x44);
    const Vec3 point = load_vec3(rdram, p);
    store_vec3(rdram, from, {point[0], point[1], point[2] + d1});
    store_vec3(rdram, to, {point[0], point[1], point[2] + d2});
    call(rdram, ctx, push_second_heap_state);
    const auto count = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    const uint32_t bodies = read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray);
    const uint32_t list = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(count)});
    uint32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t body = read_u32(rdram, bodies + 4u * static_cast<uint32_t>(i));
        if (body == left_out || read_u32(rdram, body + GameObject::kParent) == left_out) {
            continue;
        }
        write_u32(rdram, list + 4 * n++, body);
    }
    const uint32_t found = call_with_stack(rdram, ctx, func_80049130, {0, from, to, n, list, hit, second});
    call(rdram, ctx, pop_second_heap_state);
    if (found != 0) {
        Vec3 h = load_vec3(rdram, hit);
        h[2] = h[2] + rise;
        store_vec3(rdram, out, h);
    } else {
        store_vec3(rdram, out, point);
    }
}

} // namespace

// Load slots (a0 item, a1, a2 as the record loader takes them): the heart's and the upgrade's; an
// upgrade already collected leaves the world at once.
GAME_FUNCTION(0x8002AA78, func_8002AA78) { load(rdram, ctx, pickup_data::kHeartModel); }
GAME_FUNCTION(0x8002B124, func_8002B124) {
    const uint32_t item = a0(ctx);
    load(rdram, ctx, pickup_data::kUpgradeModel);
    const int32_t bit = pickup_data::kUpgradeBitBase + read_s32(rdram, item + P::kUpgrade);
    if ((read_u32(rdram, prop_progress::kPackedWord) & console_bit(bit)) != 0) {
        call(rdram, ctx, func_8008C590, {read_u32(rdram, item + P::kWorld), item});
    }
}

// Collects a heart (a0 item -> v0 1 collected, 0 refused): only when the health counter would
// take the change now.
GAME_FUNCTION(0x8002AAD0, func_8002AAD0) {
    const uint32_t item = a0(ctx);
    if (call(rdram, ctx, func_8002A7B4, {read_u32(rdram, item + P::kAmount)}) == 0) {
        set_v0(ctx, 0);
        return;
    }
    call(rdram, ctx, play_sound, {static_cast<uint32_t>(pickup_data::kHeartSound), 0, 128, 128});
    call(rdram, ctx, func_8008C590, {read_u32(rdram, item + P::kWorld), item});
    const int32_t maximum = read_s32(rdram, progress::kMaxHealth), health = read_s32(rdram, progress::kHealth);
    const int32_t shown = (maximum - 1 < health ? maximum - 1 : health) + 1;
    fly_to_display(rdram, ctx, item, shown, static_cast<int16_t>(-read_s16(rdram, item + P::kAmountHalf)));
    set_v0(ctx, 1);
}

// Collects a health upgrade (a0 item -> v0 1 collected, 0 refused while the player is dying or in
// the special animation after dying): the player's idle sequence plays when it is the controlled
// actor.
GAME_FUNCTION(0x8002B1BC, func_8002B1BC) {
    const uint32_t item = a0(ctx);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (player != 0) {
        const auto state = read_s32(rdram, player + Player::kActionState);
        if (state == pickup_data::kStateDying || state == pickup_data::kStateDyingOther || state == pickup_data::kStateSpecial) {
            set_v0(ctx, 0);
            return;
        }
    }
    call(rdram, ctx, play_sound, {static_cast<uint32_t>(pickup_data::kUpgradeSound), 0, 128, 128});
    call(rdram, ctx, func_8008C590, {read_u32(rdram, item + P::kWorld), item});
    if (player != 0 && (read_u32(rdram, player + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagPlayer) != 0) {
        call(rdram, ctx, func_80058F68, {player});
        call(rdram, ctx, func_80058EC0, {player, read_u32(rdram, player + Player::kIdleSequence), 1});
    }
    fly_to_display(rdram, ctx, item, read_s32(rdram, progress::kMaxHealth) + 1, read_s16(rdram, item + P::kUpgradeHalf));
    set_v0(ctx, 1);
}

// Draw (a0 item, a1 camera): in a cell the camera sees and inside the view, the model at the
// item's position and its shadow.
MOD_PROTECTED(func_8002ACA0);
GAME_FUNCTION(0x8002ACA0, func_8002ACA0) {
    const uint32_t item = a0(ctx), camera = a1(ctx);
    if ((read_u32(rdram, item + P::kViewMask) & read_u32(rdram, camera + pickup_data::kCameraViewMask)) == 0) {
        return;
    }
    const uint32_t model = read_u32(rdram, item + P::kModel);
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t depth = frame.at(0x18), fade = frame.at(0x1C);
    if (call_with_stack(rdram, ctx, frustum_test,
                        {camera, item + P::kPosition, read_u32(rdram, pickup_data::kCullRadius),
                         read_u32(rdram, model + GameObject::kRenderDistance), depth, fade}) != 0) {
        return;
    }
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, kDrawSite);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {model, 0, camera, item + P::kPosition, 0, 0, read_u32(rdram, pickup_data::kCullRadius), read_u32(rdram, fade)});
    const float size = read_f32(rdram, model + GameObject::kRadius) * read_f32(rdram, pickup_data::kShadowScale);
    call_with_stack(rdram, ctx, func_8007C52C,
                    {camera, read_u32(rdram, item + P::kWorld), item + P::kPosition, f32_bits(size),
                     read_u32(rdram, pickup_data::kShadowSize), item + P::kDrawRecord});
}

// Placement (a0 item): its world position from the parent, its cells, placed.
GAME_FUNCTION(0x8002AD8C, func_8002AD8C) {
    const uint32_t item = a0(ctx);
    call(rdram, ctx, func_8006B430, {item, item + P::kPosition});
    const uint32_t tree = read_u32(rdram, read_u32(rdram, item + P::kWorld) + GameWorld::kRoomTree);
    if (tree != 0) {
        call(rdram, ctx, func_8009C5C8, {tree, item + P::kPosition, f32_bits(1.0f), item + P::kViewMask});
    }
    write_u8(rdram, item + P::kPlacedByte, 0);
}

// Neighbour hook (a0 item): with an object near its position, its class slot +0x58.
GAME_FUNCTION(0x8002AC5C, func_8002AC5C) {
    const uint32_t item = a0(ctx);
    if (call(rdram, ctx, func_8006B4B0, {item + P::kPosition}) != 0) {
        call_class_slot(rdram, ctx, item, P::kSlotNeighbour);
    }
}

// The ground search (a0 world, a1 P, a2 f32 d1, a3 f32 d2; sp+16 f32 rise, sp+20 object left out,
// sp+24 result).
GAME_FUNCTION(0x8002ADE4, func_8002ADE4) {
    const uint32_t world = a0(ctx), p = a1(ctx);
    const float d1 = bits_f32(a2(ctx)), d2 = bits_f32(a3(ctx));
    const float rise = bits_f32(stack_arg(rdram, ctx, 16));
    const uint32_t left_out = stack_arg(rdram, ctx, 20), out = stack_arg(rdram, ctx, 24);
    ground_search(rdram, ctx, world, p, d1, d2, rise, left_out, out);
}

// Release handler (a0 item, a1 message, a2 argument): let go by its container (message 37), the
// item drops to the ground below its point and is placed again.
GAME_FUNCTION(0x8002AF64, func_8002AF64) {
    const uint32_t item = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (message != PropMessage::kReleased || read_u32(rdram, argument + 4) != item) {
        return;
    }
    ground_search(rdram, ctx, read_u32(rdram, item + P::kWorld), item + P::kPoint, read_f32(rdram, pickup_data::kDropStart),
                  read_f32(rdram, pickup_data::kDropEnd), read_f32(rdram, pickup_data::kDropRise), read_u32(rdram, argument),
                  item + P::kPoint);
    call_class_slot(rdram, ctx, item, P::kSlotPlacement);
}
