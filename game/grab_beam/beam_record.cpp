// The grab beam's record: its creation inside the owner's instance data, the registry of live
// beams (newest first, through +0x144) with the lookup by held body, the reaction to the owner's
// messages, the link callback through which the physics world applies the hold forces, the
// grouping of owner and body and the per-frame update.
#include "grab_beam/beam_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/memory.h"
#include "quorix_game/physics.h"

namespace quorix::game {
namespace {

using namespace beam_detail;
namespace G = GrabBeam;

uint32_t registry_head(const uint8_t* rdram) { return read_u32(rdram, beam_data::kRegistry); }

bool registered(const uint8_t* rdram, uint32_t beam) {
    for (uint32_t b = registry_head(rdram); b != 0; b = read_u32(rdram, b + G::kNext)) {
        if (b == beam) return true;
    }
    return false;
}

void unregister(uint8_t* rdram, uint32_t beam) {
    for (uint32_t link = beam_data::kRegistry, b = read_u32(rdram, link); b != 0; link = b + G::kNext, b = read_u32(rdram, link)) {
        if (b == beam) {
            write_u32(rdram, link, read_u32(rdram, beam + G::kNext));
            write_u32(rdram, beam + G::kNext, 0);
            return;
        }
    }
}

void set_mode(uint8_t* rdram, mivora_context* ctx, uint32_t beam, int32_t mode) {
    call(rdram, ctx, func_80048DA4, {beam, static_cast<uint32_t>(mode), 0});
}

// Takes `bytes` of the game's segment-1 area and answers their segment address.
uint32_t take_segment_bytes(uint8_t* rdram, uint32_t bytes) {
    const uint32_t offset = read_u32(rdram, beam_data::kSegmentOffset);
    write_u32(rdram, beam_data::kSegmentOffset, offset + bytes);
    return beam_data::kSegment1 + offset;
}

uint32_t take_main(uint8_t* rdram, mivora_context* ctx, uint32_t bytes) { return call(rdram, ctx, main_alloc_nozero, {bytes}); }

// Adds a stored linear and angular change to a body's solver velocities.
void apply_changes(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t linear, uint32_t angular) {
    call(rdram, ctx, func_80081E54, {body, linear});
    call(rdram, ctx, func_80081F04, {body, angular});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::beam_detail;
namespace G = GrabBeam;

// Creates a beam in the owner's instance data: its buffers, its attachment points (taken out of
// the world's hierarchy), its segment-1 bytes, the initial colours and sizes; registers it and
// links it to its owner.
GAME_FUNCTION(0x80047C30, func_80047C30) {
    const uint32_t beam = a0(ctx);
    const uint32_t owner = a1(ctx);
    const uint32_t marker = a2(ctx);
    const uint32_t parameter1 = a3(ctx);
    const uint32_t parameter2 = stack_arg(rdram, ctx, 0x10);
    const uint32_t points = stack_arg(rdram, ctx, 0x14);
    const auto count = static_cast<int32_t>(stack_arg(rdram, ctx, 0x18));

    for (uint32_t at : {G::kOwner, G::kOwnerLink + BeamLink::kOwner, G::kOwnerLink + BeamLink::kBody, G::kHeldLink + BeamLink::kOwner}) {
        write_u32(rdram, beam + at, owner);
    }
    write_u32(rdram, beam + G::kOwnerParameter1, parameter1);
    write_u32(rdram, beam + G::kOwnerParameter2, parameter2);
    write_u32(rdram, beam + G::kArcPoints, take_main(rdram, ctx, G::kArcPointBytes));
    write_u32(rdram, beam + G::kMarkerModel, marker);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t point = read_u32(rdram, points + 4 * static_cast<uint32_t>(i));
        write_u32(rdram, beam + G::kAttachments + 4 * static_cast<uint32_t>(i), point);
        // A point the owner's lookup did not find stays 0 and is never detached.
        if (point != 0) call(rdram, ctx, func_8008C590, {read_u32(rdram, owner + GameObject::kWorld), point});
    }
    write_s32(rdram, beam + G::kAttachmentCount, count);
    write_u32(rdram, beam + G::kHullLight, take_segment_bytes(rdram, G::kLightBytes));
    write_u32(rdram, beam + G::kHullDisplayList, take_main(rdram, ctx, G::kDisplayListBytes));
    write_u32(rdram, beam + G::kHullDirections, take_main(rdram, ctx, G::kDirectionBytes));
    write_u32(rdram, beam + G::kHullVertices, take_main(rdram, ctx, G::kVertexCopyBytes));
    write_u32(rdram, beam + G::kHullVertexBuffer, take_segment_bytes(rdram, G::kVertexBufferBytes));
    write_u32(rdram, beam + G::kHullColour, G::kInitialHullColour);
    write_u32(rdram, beam + G::kConeNearColour, G::kInitialConeNearColour);
    write_u32(rdram, beam + G::kConeFarColour, G::kInitialConeFarColour);
    write_u32(rdram, beam + G::kStripColour, G::kInitialStripColour);
    write_u32(rdram, beam + G::kStripWidth, read_u32(rdram, beam_data::kInitialStripWidth));
    write_u32(rdram, beam + G::kConeLength, read_u32(rdram, beam_data::kInitialConeLength));
    write_u32(rdram, beam + G::kConeFarRadius, read_u32(rdram, beam_data::kInitialConeFarRadius));
    call(rdram, ctx, func_8004C2A8, {beam, beam_message::kJoined, owner});
    call(rdram, ctx, func_80083A10, {owner, beam + G::kOwnerLink});
}

// The first registered beam that holds the body in an active mode (2 to 5), else 0.
GAME_FUNCTION(0x80047DB8, func_80047DB8) {
    const uint32_t body = a0(ctx);
    uint32_t found = 0;
    for (uint32_t b = registry_head(rdram); b != 0; b = read_u32(rdram, b + G::kNext)) {
        if (held_of(rdram, b) == body && mode_of(rdram, b) > G::kModeCones) {
            found = b;
            break;
        }
    }
    set_v0(ctx, found);
}

// The beam's reaction to its owner's messages: it drops its body when something else takes
// hold, when the body leaves or moves, or when the body's state no longer fits the mode; it
// enters the registry when the owner joins the world and leaves it when the owner goes.
GAME_FUNCTION(0x8004C2A8, func_8004C2A8) {
    const uint32_t beam = a0(ctx);
    const uint32_t message = a1(ctx);
    const uint32_t data = a2(ctx);
    const uint32_t owner = owner_of(rdram, beam);

    switch (message) {
    case beam_message::kTookHold:
        if (read_u32(rdram, data) != owner) set_mode(rdram, ctx, beam, G::kModeOff);
        break;
    case beam_message::kJoined:
        if (data == owner && !registered(rdram, beam)) {
            write_u32(rdram, beam + G::kNext, registry_head(rdram));
            write_u32(rdram, beam_data::kRegistry, beam);
        }
        break;
    case beam_message::kLeaving:
        if (data == held_of(rdram, beam)) {
            set_mode(rdram, ctx, beam, mode_of(rdram, beam) == G::kModeCones ? G::kModeCones : G::kModeOff);
        } else if (data == owner) {
            set_mode(rdram, ctx, beam, G::kModeOff);
        }
        if (data == owner) unregister(rdram, beam);
        break;
    case beam_message::kMoved:
        if (read_u32(rdram, data) == held_of(rdram, beam)) set_mode(rdram, ctx, beam, G::kModeOff);
        break;
    case beam_message::kStateChanged: {
        const int32_t mode = mode_of(rdram, beam);
        const uint32_t held = held_of(rdram, beam);
        if (read_u32(rdram, data) == held && mode >= G::kModeSwing) {
            const int32_t state = read_s32(rdram, held + PhysicsBody::kState);
            const int32_t wanted = mode == G::kModeSwing ? beam_fields::kSwingState : beam_fields::kCarryState;
            if (state != wanted) set_mode(rdram, ctx, beam, G::kModeOff);
        }
        break;
    }
    default:
        break;
    }
}

// The physics world's visit of one of the beam's links: the owner link applies the owner's
// stored changes, the held link the held body's; any other link nothing.
GAME_FUNCTION(0x8004BB64, func_8004BB64) {
    const uint32_t beam = a0(ctx);
    const uint32_t link = a1(ctx);
    if (link == beam + G::kOwnerLink) {
        apply_changes(rdram, ctx, owner_of(rdram, beam), beam + G::kOwnerLinearChange, beam + G::kOwnerAngularChange);
    } else if (link == beam + G::kHeldLink) {
        const uint32_t held = held_of(rdram, beam);
        if (held != 0) apply_changes(rdram, ctx, held, beam + G::kHeldLinearChange, beam + G::kHeldAngularChange);
    }
}

// Joins the owner and the held body into one body group, when a body is held.
GAME_FUNCTION(0x8004C44C, func_8004C44C) {
    const uint32_t beam = a0(ctx);
    const uint32_t held = held_of(rdram, beam);
    if (held == 0) return;
    StackFrame frame(rdram, ctx, 0x18);
    const uint32_t pair = frame.at(0x10);
    write_u32(rdram, pair, owner_of(rdram, beam));
    write_u32(rdram, pair + 4, held);
    call(rdram, ctx, func_8009A464, {2, pair});
}

// The beam's frame update: the throw arc, then the hold step with the frame's time step.
GAME_FUNCTION(0x8004C268, func_8004C268) {
    const uint32_t beam = a0(ctx);
    const uint32_t dt = a1(ctx);
    call(rdram, ctx, func_800495D0, {beam});
    call(rdram, ctx, func_8004BBD0, {beam, dt});
}
