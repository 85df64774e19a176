// The capture bubble: a container body with a soft skin (a segmented body record kept inside it).
// The player's code encloses an object in it; the bubble then carries the object's mass, floats,
// and bursts after its time limit, on a thrown touch, or when the skin says so, letting it go.
#include "props/props_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace B = quorix::game::Bubble;
namespace C = quorix::game::Container;

namespace {

constexpr uint32_t kSkinSite = 0x8002C89C, kEntrySite = 0x8002CA4C, kHeldSite = 0x8002C6F8, kContentSite = 0x8002CB0C;
// The skin's render request {mode 0x22, 1, 1}; its layer byte comes from the request by the
// render list's rule.
constexpr uint32_t kSkinRequest = 0x22u << 24 | 1u << 16 | 1u << 8;
constexpr uint32_t kPoseWords = 12;   // the reference point (3 words) and matrix (9 words)

uint32_t enclosed(const uint8_t* rdram, uint32_t bubble) { return read_u32(rdram, bubble + C::kEntries + C::kEntryObject); }

void save_pose(uint8_t* rdram, uint32_t object, uint32_t to) { copy_words(rdram, to, object + GameObject::kHomePosition, kPoseWords); }
void restore_pose(uint8_t* rdram, uint32_t object, uint32_t from) {
    copy_words(rdram, object + GameObject::kHomePosition, from, kPoseWords);
}

// Draws an object held in the bubble at its place relative to its parent (rotation and position)
// after the call-site tag, then each child of a compound class through the held-object draw.
void draw_held(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t parent_rotation, uint32_t camera,
               uint32_t parent_position, uint32_t fade, uint32_t site) {
    StackFrame frame(rdram, ctx, 0x70);
    const uint32_t position = frame.at(0x20), rotation = frame.at(0x2C);
    call(rdram, ctx, vec3f_rotate, {parent_rotation, object + GameObject::kLocalPosition, position});
    store_vec3(rdram, position, add(load_vec3(rdram, position), load_vec3(rdram, parent_position)));
    call(rdram, ctx, mtx3f_concat, {parent_rotation, object + GameObject::kLocalRotation, rotation});
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, site);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {object, object, camera, position, rotation, 0, read_u32(rdram, bubble_data::kSkinParameter), fade});
    if ((class_flags(rdram, object) & kClassFlagCompound) != 0) {
        for (int32_t i = 0; i < child_count(rdram, object); i++) {
            call_with_stack(rdram, ctx, func_8002C63C, {child(rdram, object, i), rotation, camera, position, fade});
        }
    }
}

} // namespace

// Set-up (a0 bubble): the container set-up, the skin's buffers from the main pool, the skin, its
// colours; drawn in layer 6; set off by thrown touches only.
GAME_FUNCTION(0x8002C390, func_8002C390) {
    const uint32_t bubble = a0(ctx);
    call(rdram, ctx, func_8002B604, {bubble});
    write_u32(rdram, bubble + B::kBufferA, call(rdram, ctx, main_alloc_nozero, {B::kBigBuffer}));
    write_u32(rdram, bubble + B::kBufferB, call(rdram, ctx, main_alloc_bzero, {B::kSkinBuffer}));
    write_u32(rdram, bubble + B::kBufferC, call(rdram, ctx, main_alloc_bzero, {B::kMiddleBuffer}));
    write_u32(rdram, bubble + B::kBufferD, call(rdram, ctx, main_alloc_nozero, {B::kBigBuffer}));
    write_u32(rdram, bubble + B::kBufferE, call(rdram, ctx, main_alloc_bzero, {B::kSkinBuffer}));
    write_u32(rdram, bubble + B::kTree, call(rdram, ctx, main_alloc_bzero, {B::kTreeBytes}));
    call_with_stack(rdram, ctx, func_80047C30, {bubble + B::kSkin, bubble, 0, f32_bits(25.0f), f32_bits(0.0f), 0, 0});
    for (uint32_t i = 0; i < 4; i++) write_u32(rdram, bubble + B::kColours + 4 * i, B::kSkinColours[i]);
    write_s32(rdram, bubble + B::kWord424, 1);
    write_u32(rdram, bubble + GameObject::kFlags, (read_u32(rdram, bubble + GameObject::kFlags) & 0x00FFFFFFu) | B::kLayerByte << 24);
    write_u32(rdram, bubble + C::kActivationFlags, C::kFlagThrownTouch);
}

// Capture (a0 bubble, a1 object): the object leaves its world into the bubble as its only content;
// the bubble takes over its mass and inertia, gets a burst time and a burst count by the mass.
GAME_FUNCTION(0x8002CCCC, func_8002CCCC) {
    const uint32_t bubble = a0(ctx), object = a1(ctx);
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t pose = frame.at(0x18), record = frame.at(0x48);
    call(rdram, ctx, func_80048340, {bubble + B::kSkin});
    call_class_slot(rdram, ctx, bubble, ObjectClass::kSetPosition, {bubble + GameObject::kWorldPosition});
    call_class_slot(rdram, ctx, bubble, ObjectClass::kSetRotation, {bubble + GameObject::kWorldRotation});
    call_class_slot(rdram, ctx, bubble, ObjectClass::kSetVelocity, {bubble + GameObject::kVelocity});
    call_class_slot(rdram, ctx, bubble, ObjectClass::kSetAngularVelocity, {bubble + GameObject::kAngularVelocity});

    save_pose(rdram, object, pose);
    call_class_slot(rdram, ctx, object, prop_slots::kHolder, {bubble});
    call(rdram, ctx, func_8008C590, {world_of(rdram, object), object});
    restore_pose(rdram, object, pose);

    write_s32(rdram, bubble + C::kEntryCount, 1);
    write_s32(rdram, bubble + C::kEntries + C::kEntryKind, C::kKindHeld);
    write_u32(rdram, bubble + C::kEntries + C::kEntryId, read_u32(rdram, object + GameObject::kId));
    write_u32(rdram, bubble + C::kEntries + C::kEntryObject, object);
    write_u32(rdram, bubble + C::kReleaseId, read_u32(rdram, object + GameObject::kId));
    write_s32(rdram, bubble + C::kActivated, 0);

    copy_words(rdram, bubble + PhysicsBody::kMass, object + PhysicsBody::kMass, 4);
    write_f32(rdram, bubble + GameObject::kRadius,
              read_f32(rdram, object + GameObject::kRadius) + read_f32(rdram, bubble_data::kRadiusMargin));
    write_f32(rdram, bubble + PhysicsBody::kFluidFactor,
              read_f32(rdram, object + PhysicsBody::kFluidFactor) + read_f32(rdram, bubble_data::kFluidMargin));
    const bool short_time = (read_u32(rdram, input::kEffectWord) & bubble_data::kShortTimeOption) != 0;
    write_f32(rdram, bubble + B::kBurstTime,
              game_time(rdram) + read_f32(rdram, short_time ? bubble_data::kShortTime : bubble_data::kLongTime));
    write_u32(rdram, bubble + C::kSpeedHigh, read_u32(rdram, bubble_data::kSpeedHigh));
    write_u32(rdram, bubble + C::kSpread, read_u32(rdram, bubble_data::kSpread));
    write_u32(rdram, bubble + C::kSpin, read_u32(rdram, bubble_data::kSpread));
    write_u32(rdram, bubble + C::kSpeedLow, read_u32(rdram, bubble_data::kSpeedLow));
    const float m = read_f32(rdram, bubble + PhysicsBody::kMass);
    const float count = clamp(quadratic_at(rdram, bubble_data::kBurstPolynomial, m), read_f32(rdram, bubble_data::kBurstLow),
                              read_f32(rdram, bubble_data::kBurstHigh));
    write_s32(rdram, bubble + C::kBurstCount, trunc_w(count));

    write_u32(rdram, record, bubble);
    write_u32(rdram, record + 4, object);
    send_message(rdram, ctx, object, PropMessage::kSlowTimeline, record);
    write_u32(rdram, bubble + PhysicsBody::kState, read_u32(rdram, object + PhysicsBody::kState));
}

// Update (a0 bubble, a1 f32 dt): the body update, a pending activation, and past the burst time
// the contents dropped out without being thrown.
GAME_FUNCTION(0x8002C468, func_8002C468) {
    const uint32_t bubble = a0(ctx);
    call(rdram, ctx, func_80080E80, {bubble, a1(ctx)});
    if (read_s32(rdram, bubble + C::kPending) != 0) {
        write_s32(rdram, bubble + C::kPending, 0);
        call_class_slot(rdram, ctx, bubble, C::kActivationSlot);
    }
    if (read_f32(rdram, bubble + B::kBurstTime) < game_time(rdram)) {
        zero_words(rdram, bubble + C::kSpeedLow, 4);
        call_class_slot(rdram, ctx, bubble, C::kActivationSlot);
    }
}

// Activation (a0 bubble): the container activation with the enclosed object's reference pose kept;
// message 32 tells it; before the time limit a reacting class's own activation follows.
GAME_FUNCTION(0x8002C4F0, func_8002C4F0) {
    const uint32_t bubble = a0(ctx);
    const uint32_t object = enclosed(rdram, bubble);
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t pose = frame.at(0x18), record = frame.at(0x48);
    save_pose(rdram, object, pose);
    call(rdram, ctx, func_8002BB84, {bubble});
    restore_pose(rdram, object, pose);
    write_u32(rdram, record, bubble);
    write_u32(rdram, record + 4, object);
    send_message(rdram, ctx, object, PropMessage::kSpeedTimeline, record);
    if (game_time(rdram) < read_f32(rdram, bubble + B::kBurstTime) && (class_flags(rdram, object) & kClassFlagReacts) != 0) {
        call_class_slot(rdram, ctx, object, C::kActivationSlot);
    }
}

// Messages (a0 bubble, a1 message, a2 argument): the skin first, then the container pre-handler
// (message 22) and the body handler.
GAME_FUNCTION(0x8002CC44, func_8002CC44) {
    const uint32_t bubble = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_8004C2A8, {bubble + B::kSkin, message, argument});
    call(rdram, ctx, func_8002BFE4, {bubble, message, argument});
}

// Draws an object held in a bubble (a0 object, a1 parent rotation, a2 camera, a3 parent position;
// sp+16 f32 fade) and, for a compound class, its children, each placed relative to its parent.
MOD_PROTECTED(func_8002C63C);
GAME_FUNCTION(0x8002C63C, func_8002C63C) {
    draw_held(rdram, ctx, a0(ctx), a1(ctx), a2(ctx), a3(ctx), stack_arg(rdram, ctx, 16), kHeldSite);
}

// Draw (a0 bubble, a1 camera): the skin as its own display list in the render list, each held
// object inside it (its children through the held-object draw) and a shadow sized by the mass;
// the parts' visibility in every case.
MOD_PROTECTED(func_8002C77C);
GAME_FUNCTION(0x8002C77C, func_8002C77C) {
    const uint32_t bubble = a0(ctx), camera = a1(ctx);
    if (call(rdram, ctx, func_8001E824, {bubble, camera}) != 0) {
        const float fade = read_f32(rdram, bubble + GameObject::kDrawFactor);
        const uint32_t config = kSkinRequest | render_mode::layer_of(kSkinRequest);
        write_u32(rdram, DisplayListHead::kRenderStateCache, config);
        const uint32_t start = read_u32(rdram, DisplayListHead::kWriteCursor);
        quorix_presentation_callsite(ctx, function_address::func_8004A4F0, kSkinSite);
        call(rdram, ctx, func_8004A4F0, {bubble + B::kSkin, camera, bubble + GameObject::kWorldPosition,
                                         bubble + GameObject::kWorldRotation});
        append_command(rdram, DisplayListHead::kAreaSize, 0xDF000000, 0);
        const uint32_t alpha = static_cast<uint32_t>(trunc_w(fade * read_f32(rdram, bubble_data::kRenderScale))) & 0xFF;
        quorix_presentation_callsite(ctx, function_address::add_render_entry, kEntrySite);
        call_with_stack(rdram, ctx, add_render_entry,
                        {start, 0, 0, read_u32(rdram, bubble_data::kRenderOffset),
                         read_u32(rdram, DisplayListHead::kRenderStateCache), alpha});
        for (int32_t i = 0; i < read_s32(rdram, bubble + C::kEntryCount); i++) {
            const uint32_t e = bubble + C::kEntries + C::kEntrySize * static_cast<uint32_t>(i);
            if (read_s32(rdram, e + C::kEntryKind) == C::kKindHeld && read_u32(rdram, e + C::kEntryObject) != 0) {
                draw_held(rdram, ctx, read_u32(rdram, e + C::kEntryObject), bubble + GameObject::kWorldRotation, camera,
                          bubble + GameObject::kWorldPosition, f32_bits(fade), kContentSite);
            }
        }
        const float size = clamp(quadratic_at(rdram, bubble_data::kShadowPolynomial, read_f32(rdram, bubble + PhysicsBody::kMass)),
                                 read_f32(rdram, bubble_data::kShadowLimits), read_f32(rdram, bubble_data::kShadowLimits + 4));
        call_with_stack(rdram, ctx, func_8007C2BC,
                        {camera, world_of(rdram, bubble), bubble, f32_bits(size), read_u32(rdram, bubble_data::kShadowScale)});
    }
    call(rdram, ctx, func_80026334, {bubble, camera});
}
