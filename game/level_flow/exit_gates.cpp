// Exit gates: regions of the level (plane trees in the gate's parent frame) that send the player
// to another level or entrance. A gate arms only after the controlled actor has stayed outside a
// while; walking in then fires it: its timelines start, the camera request is dropped, a health
// change is carried over and, at a time taken from its first timeline, the level change is posted
// through the scene transition. Progress gates follow or set one bit of the save's progress field.
#include <cstdio>

#include "flow_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/data.h"
#include "quorix_game/fluids.h"
#include "quorix_game/hud.h"
#include "quorix_game/memory.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"

namespace quorix::game {
namespace {

using namespace flow_detail;

int32_t state_of(const uint8_t* rdram, uint32_t gate) { return read_s32(rdram, gate + ExitGate::kState); }
void set_state(uint8_t* rdram, mivora_context* ctx, uint32_t gate, int32_t state) {
    call(rdram, ctx, func_8009E84C, {gate, static_cast<uint32_t>(state)});
}

// A progress bit outside the save's field would index past the per-bit words: such a gate keeps
// only its exit-gate role.
bool has_progress_bit(const uint8_t* rdram, uint32_t gate) {
    const int32_t bit = read_s32(rdram, gate + ExitGate::kProgressBit);
    return bit >= 0 && bit < gate_data::kProgressBits;
}
uint32_t set_this_run(const uint8_t* rdram, uint32_t gate) {
    return gate_data::kSetThisRun + 4u * static_cast<uint32_t>(read_s32(rdram, gate + ExitGate::kProgressBit));
}

// The firing steps both gate kinds share, with the kind's timeline rate.
void fire(uint8_t* rdram, mivora_context* ctx, uint32_t gate, uint32_t rate) {
    call_with_stack(rdram, ctx, func_8003C584,
                    {CameraRecord::kAddress, camera_match::kHandler, 0, gate_data::kCameraRequest, f32_bits(0.0f), f32_bits(0.0f)});
    set_state(rdram, ctx, gate, ExitGate::kFired);
    write_u32(rdram, placement_data::kCarriedHealth, read_u32(rdram, gate + ExitGate::kHealthChange));
    const int32_t count = read_s32(rdram, gate + ExitGate::kDefinitionCount);
    const uint32_t array = read_u32(rdram, gate + ExitGate::kDefinitions);
    bool scene_event = false;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t definition = read_u32(rdram, array + 4u * static_cast<uint32_t>(i));
        call_with_stack(rdram, ctx, func_80024508,
                        {definition, 0, static_cast<uint32_t>(-1), f32_bits(0.0f), read_u32(rdram, rate)});
        if (!scene_event) {
            scene_event = call(rdram, ctx, func_80024D74, {definition}) != 0;
        }
    }
    if (!scene_event) {
        float deadline = game_time(rdram);
        if (count > 0) {
            deadline += read_f32(rdram, read_u32(rdram, array) + TimelineDefinition::kDuration) -
                        read_f32(rdram, gate + ExitGate::kTransitionLength);
        }
        write_f32(rdram, gate + ExitGate::kDeadline, deadline);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::flow_detail;

// Load slot of gates: waiting, no target, only the player, the default transition length; the
// timeline definitions' count, the region (a node graph), the property chunk, then the
// definitions (the next objects of the level data).
GAME_FUNCTION(0x8009E6D4, func_8009E6D4) {
    const uint32_t gate = a0(ctx);
    const uint32_t rom_cursor = a1(ctx);
    const uint32_t record = a2(ctx);
    write_s32(rdram, gate + ExitGate::kState, ExitGate::kWaiting);
    write_s32(rdram, gate + ExitGate::kLevel, -1);
    write_s32(rdram, gate + ExitGate::kEntrance, -1);
    write_s32(rdram, gate + ExitGate::kActorId, ExitGate::kNoActor);
    write_u32(rdram, gate + ExitGate::kTransitionLength, read_u32(rdram, gate_data::kTransitionLength));
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(0x18);
    const int32_t count = read_s32(rdram, record);
    write_u32(rdram, cursor, record + 4);
    write_s32(rdram, gate + ExitGate::kDefinitionCount, count);
    const uint32_t array = call(rdram, ctx, main_alloc_nozero, {4u * static_cast<uint32_t>(count)});
    write_u32(rdram, gate + ExitGate::kDefinitions, array);
    call_with_stack(rdram, ctx, func_80096CE8,
                    {cursor, gate + ExitGate::kPlaneCount, gate + ExitGate::kPlanes, gate + ExitGate::kNodeCount,
                     gate + ExitGate::kRegion});
    call(rdram, ctx, func_80085C68, {cursor, gate});
    call(rdram, ctx, pop_second_heap_state);
    load_definitions(rdram, ctx, gate, rom_cursor, count, array);
}

// Set-up notice of exit gates: passed on to the timeline definitions; a positive carried health
// change of the level data is dropped.
GAME_FUNCTION(0x8009E7CC, func_8009E7CC) {
    const uint32_t gate = a0(ctx);
    notify_definitions(rdram, ctx, gate + ExitGate::kDefinitionCount, gate + ExitGate::kDefinitions);
    if (read_s32(rdram, gate + ExitGate::kHealthChange) > 0) {
        write_s32(rdram, gate + ExitGate::kHealthChange, 0);
    }
}

// Set-up notice of progress gates: as the exit gate's; a gate that follows its bit takes its
// opening timeline (id 474) out of its array and starts ready when the bit is set, else closed.
GAME_FUNCTION(0x8009EC94, func_8009EC94) {
    const uint32_t gate = a0(ctx);
    call(rdram, ctx, func_8009E7CC, {gate});
    if (read_s32(rdram, gate + ExitGate::kProgressRole) != 0) {
        return;
    }
    // Mended: a bit outside 0..11 indexed past the per-bit words; the gate is a plain exit gate.
    if (!has_progress_bit(rdram, gate)) {
        std::fprintf(stderr, "Progress gate %d names bit %d outside the progress field: it is a plain exit gate\n",
                     read_s32(rdram, gate + GameObject::kId), read_s32(rdram, gate + ExitGate::kProgressBit));
        return;
    }
    const uint32_t count_at = gate + ExitGate::kDefinitionCount;
    const uint32_t array = read_u32(rdram, gate + ExitGate::kDefinitions);
    if (read_s32(rdram, count_at) > 0) {
        for (int32_t i = 0; i < read_s32(rdram, count_at); i++) {
            const uint32_t definition = read_u32(rdram, array + 4u * static_cast<uint32_t>(i));
            if (read_s32(rdram, definition + GameObject::kId) == ExitGate::kOpeningId) {
                write_u32(rdram, gate + ExitGate::kOpening, definition);
                break;
            }
        }
        if (read_u32(rdram, gate + ExitGate::kOpening) != 0) {
            call(rdram, ctx, func_8008CB70, {read_u32(rdram, gate + ExitGate::kOpening), count_at, array});
        }
    }
    if (call(rdram, ctx, func_80042C48, {read_u32(rdram, gate + ExitGate::kProgressBit)}) != 0) {
        set_state(rdram, ctx, gate, ExitGate::kReady);
        write_s32(rdram, gate + ExitGate::kOpeningRequest, 1);
    } else {
        set_state(rdram, ctx, gate, ExitGate::kClosed);
    }
}

// Update of exit gates: nothing without a controlled actor or while the player is in a blocking
// action state; a fired gate posts its change once the deadline has passed; otherwise the actor's
// position in the gate's region drives waiting, arming and firing.
GAME_FUNCTION(0x8009EA40, func_8009EA40) {
    const uint32_t gate = a0(ctx);
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor == 0 || player_blocks_exits(rdram)) {
        return;
    }
    const int32_t state = state_of(rdram, gate);
    if (state == ExitGate::kFired) {
        const float deadline = read_f32(rdram, gate + ExitGate::kDeadline);
        if (deadline > 0.0f && deadline < game_time(rdram)) {
            call(rdram, ctx, func_8009E9B4, {gate});
            write_f32(rdram, gate + ExitGate::kDeadline, 0.0f);
        }
        return;
    }
    if (state != ExitGate::kWaiting && state != ExitGate::kArming && state != ExitGate::kReady) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t local = frame.at(0x10);
    call(rdram, ctx, func_8001FDB4, {0, read_u32(rdram, gate + GameObject::kParent), actor + GameObject::kWorldPosition, local});
    const bool inside = call(rdram, ctx, func_800970B8, {read_u32(rdram, gate + ExitGate::kRegion), local}) != 0;
    if (state == ExitGate::kWaiting) {
        if (!inside) {
            set_state(rdram, ctx, gate, ExitGate::kArming);
        }
    } else if (state == ExitGate::kArming) {
        if (inside) {
            set_state(rdram, ctx, gate, ExitGate::kWaiting);
        } else if (game_time(rdram) - read_f32(rdram, gate + ExitGate::kStateTime) > read_f32(rdram, gate + ExitGate::kArmTime)) {
            set_state(rdram, ctx, gate, ExitGate::kReady);
        }
    } else if (inside) {
        const int32_t allowed = read_s32(rdram, gate + ExitGate::kActorId);
        if (actor == player_object(rdram) || (allowed != ExitGate::kNoActor && allowed == read_s32(rdram, actor + GameObject::kId))) {
            call_class_slot(rdram, ctx, gate, ExitGate::kFireSlot, {actor});
        } else {
            call(rdram, ctx, play_sound, {gate_data::kDenied, 0, 128, 128});
            set_state(rdram, ctx, gate, ExitGate::kWaiting);
        }
    }
}

// Update of progress gates: the exit gate's, then a requested opening timeline plays, put at its
// end at once unless a gate set the bit during this run.
GAME_FUNCTION(0x8009EDC8, func_8009EDC8) {
    const uint32_t gate = a0(ctx);
    call(rdram, ctx, func_8009EA40, {gate});
    if (read_s32(rdram, gate + ExitGate::kOpeningRequest) == 0) {
        return;
    }
    const uint32_t opening = read_u32(rdram, gate + ExitGate::kOpening);
    if (opening == 0 || !has_progress_bit(rdram, gate)) {
        write_s32(rdram, gate + ExitGate::kOpeningRequest, 0);
        return;
    }
    call(rdram, ctx, func_800249EC, {opening, 0, static_cast<uint32_t>(-1), f32_bits(1.0f)});
    if (read_u32(rdram, set_this_run(rdram, gate)) == 0) {
        call(rdram, ctx, func_80024A7C, {opening, 0});
    }
    write_u32(rdram, set_this_run(rdram, gate), 0);
    write_s32(rdram, gate + ExitGate::kOpeningRequest, 0);
}

// Fire of exit gates (class slot +0x58, a1 the actor, not read).
GAME_FUNCTION(0x8009E86C, func_8009E86C) {
    const uint32_t gate = a0(ctx);
    fire(rdram, ctx, gate, gate_data::kFireRate);
}

// Fire of progress gates: the exit gate's steps; a gate that sets its bit marks it set this run
// (when it was clear), sets it and opens every other progress gate of the same bit.
GAME_FUNCTION(0x8009EE60, func_8009EE60) {
    const uint32_t gate = a0(ctx);
    fire(rdram, ctx, gate, gate_data::kProgressFireRate);
    if (read_s32(rdram, gate + ExitGate::kProgressRole) == 0 || !has_progress_bit(rdram, gate)) {
        return;
    }
    const uint32_t bit = read_u32(rdram, gate + ExitGate::kProgressBit);
    if (call(rdram, ctx, func_80042C48, {bit}) == 0) {
        write_u32(rdram, set_this_run(rdram, gate), 1);
    }
    call(rdram, ctx, func_80042C68, {bit});
    const uint32_t world = read_u32(rdram, gate + GameObject::kWorld);
    const int32_t count = object_count(rdram, world);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t other = object_at(rdram, world, i);
        if (other != gate && is_of_class(rdram, ctx, other, ExitGate::kProgressClassId) &&
            read_u32(rdram, other + ExitGate::kProgressBit) == bit) {
            set_state(rdram, ctx, other, ExitGate::kReady);
            write_s32(rdram, other + ExitGate::kOpeningRequest, 1);
        }
    }
}

// Gate state setter: stores the state and the game time when it changes.
GAME_FUNCTION(0x8009E84C, func_8009E84C) {
    const uint32_t gate = a0(ctx);
    const auto state = static_cast<int32_t>(a1(ctx));
    if (state_of(rdram, gate) != state) {
        write_s32(rdram, gate + ExitGate::kState, state);
        write_f32(rdram, gate + ExitGate::kStateTime, game_time(rdram));
    }
}

// Posts the gate's level change through the scene transition: kind 1 unless the gate asks for a
// reload, the gate's level and entrance, and the controlled actor's id as the mount when it is
// not the player.
GAME_FUNCTION(0x8009E9B4, func_8009E9B4) {
    const uint32_t gate = a0(ctx);
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    const uint32_t player = player_object(rdram);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t request = frame.at(0x10);
    write_s32(rdram, request + GateRequest::kKind, read_u8(rdram, gate + ExitGate::kReloads) == 0 ? 1 : 0);
    write_u32(rdram, request + GateRequest::kLevel, read_u32(rdram, gate + ExitGate::kLevel));
    write_u32(rdram, request + GateRequest::kEntrance, read_u32(rdram, gate + ExitGate::kEntrance));
    write_s32(rdram, request + GateRequest::kMount,
              player != 0 && actor != 0 && actor != player ? read_s32(rdram, actor + GameObject::kId) : -1);
    call(rdram, ctx, func_80077BF8,
         {SceneRequest::kAddress, request, read_u32(rdram, gate + ExitGate::kTransitionLength),
          read_u32(rdram, gate + ExitGate::kTransitionWord)});
}

// Set-up of volume gate triggers: binds the gate by id.
GAME_FUNCTION(0x8009DE1C, func_8009DE1C) {
    const uint32_t trigger = a0(ctx);
    call(rdram, ctx, func_80050E24, {trigger, 1, gate_data::kTriggerBindings});
}

// Update of volume gate triggers: fires the bound gate every update while the controlled actor is
// inside a fluid volume. A trigger whose gate was not found fires nothing.
GAME_FUNCTION(0x8009DE44, func_8009DE44) {
    const uint32_t trigger = a0(ctx);
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    const uint32_t gate = read_u32(rdram, trigger + VolumeGateTrigger::kGate);
    if (actor != 0 && (read_u32(rdram, actor + GameObject::kFlags) & touch_flags::kInFluid) != 0 && gate != 0) {
        call(rdram, ctx, func_8009E86C, {gate});
    }
}
