// Small setters between the animation code and object records (driving instance, visibility and
// cell-mask modes, velocities in the object's own frame, the track link), and the class callbacks
// of bodies whose model shows an animated material: frame steps planned ahead, bodies kept in
// step with a linked body, and continuous scrolling.
#include <cstdio>

#include "objects_private.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using namespace objects_detail;

// Clears only the field at the shift, then writes the new mode cut to the field's width, so a mode
// wider than kModeMask loses its high bits instead of spilling into the neighbouring flags.
void set_mode(uint8_t* rdram, uint32_t object, uint32_t shift, uint32_t mode) {
    const uint32_t flags = flags_of(rdram, object) & ~(GameObject::kModeMask << shift);
    set_flags(rdram, object, flags | ((mode & GameObject::kModeMask) << shift));
}

// velocity-like field = v turned by the local rotation, then the rest test with `threshold`.
void set_local(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t v, uint32_t field, uint32_t threshold) {
    // The rest test reads both velocity and angular velocity whichever field was written, so
    // setting a small velocity keeps the object moving while its angular velocity is still at or
    // above the threshold.
    call(rdram, ctx, vec3f_rotate, {object + GameObject::kLocalRotation, v, object + field});
    const float t = read_f32(rdram, threshold);
    // The threshold is compared with squared lengths and the test is strict, so a speed whose
    // square equals t counts as moving.
    const bool rests = squared_length(load_vec3(rdram, object + GameObject::kVelocity)) < t &&
                       squared_length(load_vec3(rdram, object + GameObject::kAngularVelocity)) < t;
    const uint32_t flags = flags_of(rdram, object);
    set_flags(rdram, object, rests ? flags | GameObject::kFlagResting : flags & ~GameObject::kFlagResting);
}

// The block comes zeroed, so target, start time and find-start begin at zero; the rate word is
// copied raw from the caller's default, so each setter can give new links its own rate.
uint32_t new_link(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t default_rate) {
    const uint32_t link = call(rdram, ctx, main_alloc_bzero, {setter_data::kTrackLinkSize});
    write_s32(rdram, link + TrackLink::kTargetId, TrackLink::kNoId);
    write_u32(rdram, link + TrackLink::kRate, read_u32(rdram, default_rate));
    write_u32(rdram, object + GameObject::kTrackLink, link);
    return link;
}

// An existing link is returned untouched; the default rate applies only when a link has to be
// made.
uint32_t ensure_link(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t default_rate) {
    const uint32_t link = read_u32(rdram, object + GameObject::kTrackLink);
    return link != 0 ? link : new_link(rdram, ctx, object, default_rate);
}

bool material_live(const uint8_t* rdram, uint32_t body) {
    return (read_u32(rdram, body + PhysicsBody::kSolverFlags) & MaterialBody::kFrozen) == 0 &&
           read_u32(rdram, body + MaterialBody::kInstanceList) != 0;
}

uint32_t state_of(const uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + MaterialBody::kState); }


// Applies the pending state once the game time has reached its time.
void pending_change(uint8_t* rdram, uint32_t body) {
    if (!material_live(rdram, body)) {
        return;
    }
    // A zero time means nothing is pending; `!(when > now)` fires once game time has reached the
    // planned time.
    const float when = read_f32(rdram, body + MaterialBody::kPendingTime);
    if (when != 0.0f && !(when > game_time(rdram))) {
        copy_words(rdram, state_of(rdram, body) + MaterialBody::kStateFrame, body + MaterialBody::kPending,
                   MaterialBody::kPendingWords);
        // Clearing the time makes each planned change apply once.
        write_f32(rdram, body + MaterialBody::kPendingTime, 0.0f);
    }
}

float random_between(uint8_t* rdram, mivora_context* ctx, float low, float high) {
    // The bounds go in f12 and f14 and the result comes back in f0.
    ctx->f12.fl = low;
    ctx->f14.fl = high;
    call(rdram, ctx, func_80098ED4);
    return f0(ctx);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::objects_detail;

GAME_FUNCTION(0x80020730, func_80020730) {
    const uint32_t object = a0(ctx);
    const uint32_t instance = a1(ctx);
    // Only records the pointer; a zero instance clears it.
    write_u32(rdram, object + GameObject::kTrackInstance, instance);
}

GAME_FUNCTION(0x80020738, func_80020738) {
    const uint32_t object = a0(ctx);
    const uint32_t mode = a1(ctx);
    set_mode(rdram, object, GameObject::kCellMaskShift, mode);
}

GAME_FUNCTION(0x8002075C, func_8002075C) {
    const uint32_t object = a0(ctx);
    const uint32_t mode = a1(ctx);
    set_mode(rdram, object, GameObject::kVisibilityShift, mode);
}

// Both modes are set in one call: visibility mode 1, cell-mask mode 0.
GAME_FUNCTION(0x80020780, func_80020780) {
    const uint32_t object = a0(ctx);
    set_mode(rdram, object, GameObject::kVisibilityShift, 1);
    set_mode(rdram, object, GameObject::kCellMaskShift, 0);
}

GAME_FUNCTION(0x800207AC, func_800207AC) {
    const uint32_t object = a0(ctx);
    const uint32_t v = a1(ctx);
    set_local(rdram, ctx, object, v, GameObject::kVelocity, setter_data::kLocalVelocityRest);
}

GAME_FUNCTION(0x8002085C, func_8002085C) {
    const uint32_t object = a0(ctx);
    const uint32_t w = a1(ctx);
    set_local(rdram, ctx, object, w, GameObject::kAngularVelocity, setter_data::kLocalAngularRest);
}

GAME_FUNCTION(0x8002090C, func_8002090C) {
    const uint32_t object = a0(ctx);
    // The link pointer is returned in v0, made here if the object had none.
    set_v0(ctx, ensure_link(rdram, ctx, object, setter_data::kLinkRateEnsure));
}

GAME_FUNCTION(0x8002095C, func_8002095C) {
    const uint32_t object = a0(ctx);
    const uint32_t id = a1(ctx);
    // On a freshly made link this id replaces kNoId, so the timeline start can look the target up
    // in the world.
    write_u32(rdram, ensure_link(rdram, ctx, object, setter_data::kLinkRateId) + TrackLink::kTargetId, id);
}

GAME_FUNCTION(0x800209BC, func_800209BC) {
    const uint32_t object = a0(ctx);
    const uint32_t time = a1(ctx);
    write_u32(rdram, ensure_link(rdram, ctx, object, setter_data::kLinkRateTime) + TrackLink::kStartTime, time);
}

GAME_FUNCTION(0x80020A20, func_80020A20) {
    const uint32_t object = a0(ctx);
    const uint32_t rate = a1(ctx);
    // The rate arrives as raw float bits in a1; a freshly made link's default rate is overwritten
    // at once.
    write_u32(rdram, ensure_link(rdram, ctx, object, setter_data::kLinkRateRate) + TrackLink::kRate, rate);
}

// Writes through the link without making one: the object must have it.
GAME_FUNCTION(0x80020A84, func_80020A84) {
    const uint32_t object = a0(ctx);
    // With find-start set, func_8001E248 takes the start time from the object's place along the
    // target's path instead of the link's start time.
    write_u32(rdram, read_u32(rdram, object + GameObject::kTrackLink) + TrackLink::kFindStart, 1);
}

GAME_FUNCTION(0x80020A94, func_80020A94) {
    const uint32_t object = a0(ctx);
    const uint32_t id = a1(ctx);
    // Always makes a new link, even when the object already has one.
    const uint32_t link = new_link(rdram, ctx, object, setter_data::kLinkRateFresh);
    write_u32(rdram, link + TrackLink::kTargetId, id);
    write_u32(rdram, link + TrackLink::kFindStart, 1);
}

// ---- Animated-material bodies ----

GAME_FUNCTION(0x80020C20, func_80020C20) {
    const Received args(ctx);
    const uint32_t body = a0(ctx);
    args.pass(rdram, ctx, func_8007F580);
    // -1 after the stock constructor means no linked body; func_80020C50 skips the lookup for it.
    write_s32(rdram, body + MaterialBody::kLinkId, -1);
}

// Set-up: finds the linked body through the parent and plans the first change.
GAME_FUNCTION(0x80020C50, func_80020C50) {
    const Received args(ctx);
    const uint32_t body = a0(ctx);
    args.pass(rdram, ctx, func_80083734);
    const int32_t id = read_s32(rdram, body + MaterialBody::kLinkId);
    if (id != -1) {
        const uint32_t parent = read_u32(rdram, body + GameObject::kParent);
        // The parent's lookup slot turns the id into a body pointer; a zero result leaves the step
        // without a partner.
        write_u32(rdram, body + MaterialBody::kLinked,
                  call_class_slot(rdram, ctx, parent, ObjectClass::kLookup, {static_cast<uint32_t>(id)}));
    }
    if ((read_u32(rdram, body + PhysicsBody::kSolverFlags) & MaterialBody::kFrozen) == 0) {
        // A frozen body gets no first change; otherwise the frame is set to 1 and a change is
        // planned at the first-change time.
        write_u32(rdram, body + MaterialBody::kPendingTime, read_u32(rdram, material_body_data::kLinkedFirstChange));
        write_s32(rdram, state_of(rdram, body) + MaterialBody::kStateFrame, 1);
    }
}

GAME_FUNCTION(0x80020B6C, func_80020B6C) {
    const Received args(ctx);
    const uint32_t body = a0(ctx);
    args.pass(rdram, ctx, func_80080E80);
    pending_change(rdram, body);
}

// Step: after the pending change, a frame change plans the next one (in step with the linked
// body when it shows the same frame). With fewer than two frames there is no sequence to step
// (the game indexed frame n - 2 before the material's textures); nothing is planned.
GAME_FUNCTION(0x80020CC8, func_80020CC8) {
    const Received args(ctx);
    const uint32_t body = a0(ctx);
    const bool live_before = material_live(rdram, body);
    // The frame before the stock step, so a change made by that step or by the pending change can
    // be noticed.
    const int32_t old = live_before ? read_s32(rdram, state_of(rdram, body) + MaterialBody::kStateFrame) : 0;
    args.pass(rdram, ctx, func_80080E80);
    pending_change(rdram, body);
    if (!material_live(rdram, body)) {
        return;
    }
    const uint32_t linked = read_u32(rdram, body + MaterialBody::kLinked);
    const int32_t f = read_s32(rdram, state_of(rdram, body) + MaterialBody::kStateFrame);
    if (linked == 0 || f == old) {
        return;
    }
    if (f == read_s32(rdram, state_of(rdram, linked) + MaterialBody::kStateFrame)) {
        // Same frame as the linked body: two words from its pending time onward are copied, so
        // both change together.
        copy_words(rdram, body + MaterialBody::kPendingTime, linked + MaterialBody::kPendingTime, 2);
        return;
    }
    const int32_t n = read_u8(rdram, read_u32(rdram, body + MaterialBody::kMaterial) + MaterialBody::kFrameCount);
    if (n < 2) {
        return;
    }
    float delay;
    int32_t next;
    // Each step waits a share of the steps time: with steps time T and n = 4 frames, T/4.
    const float step = read_f32(rdram, material_body_data::kStepsTime) / static_cast<float>(n);
    if (f != 0) {
        delay = step;
        // pending - old is the direction just taken, so frames bounce: with n = 4, 0→1→2→3→2→1→0,
        // turning back from the last frame.
        next = f == n - 1 ? n - 2 : f + (read_s32(rdram, body + MaterialBody::kPending) - old);
    } else {
        // At frame 0 a draw below the threshold moves on after one step; otherwise the body pauses
        // for a time between the pause bounds before going to frame 1.
        const float r = random_between(rdram, ctx, 0.0f, read_f32(rdram, material_body_data::kFrameZeroDrawTop));
        delay = r < read_f32(rdram, material_body_data::kFrameZeroThreshold)
                    ? step
                    : random_between(rdram, ctx, read_f32(rdram, material_body_data::kPauseLow),
                                     read_f32(rdram, material_body_data::kPauseHigh));
        next = 1;
    }
    write_s32(rdram, body + MaterialBody::kPending, next);
    // Stored as an absolute game time, which pending_change compares with the clock.
    write_f32(rdram, body + MaterialBody::kPendingTime, delay + game_time(rdram));
}

GAME_FUNCTION(0x80020EBC, func_80020EBC) {
    const Received args(ctx);
    const uint32_t body = a0(ctx);
    // Scrolling runs first and clears the pending time, so the pending_change below finds nothing
    // unless the stock step plans a change in between.
    args.pass(rdram, ctx, func_80020F88);
    args.pass(rdram, ctx, func_80080E80);
    pending_change(rdram, body);
}

// Scrolls the material's values by their rates, each kept within the game's modulus.
GAME_FUNCTION(0x80020F88, func_80020F88) {
    const uint32_t body = a0(ctx);
    // dt arrives as raw float bits in a1.
    const float dt = bits_f32(a1(ctx));
    if (!material_live(rdram, body)) {
        return;
    }
    const uint32_t state = state_of(rdram, body);
    const float modulus = read_f32(rdram, material_body_data::kScrollModulus);
    const uint32_t fields[4][2] = {{MaterialBody::kStatePhase, MaterialBody::kPhaseRate},
                                   {MaterialBody::kState10, MaterialBody::kRate10},
                                   {MaterialBody::kState14, MaterialBody::kRate14},
                                   {MaterialBody::kState18, MaterialBody::kRate18}};
    for (const auto& f : fields) {
        // Each value advances by rate × dt and is wrapped: with modulus 1, 0.9 + 0.5 × 0.4 = 1.1
        // is stored as 0.1.
        ctx->f12.fl = read_f32(rdram, state + f[0]) + read_f32(rdram, body + f[1]) * dt;
        ctx->f14.fl = modulus;
        call(rdram, ctx, positive_fmodf);
        write_f32(rdram, state + f[0], f0(ctx));
    }
    write_f32(rdram, body + MaterialBody::kPendingTime, 0.0f);
}

// The model builder's material hook: the body's own slot calls its material instance's list.
GAME_FUNCTION(0x80020AF0, func_80020AF0) {
    const uint32_t object = a0(ctx);
    const auto slot = static_cast<int32_t>(a1(ctx));
    const uint32_t list = a2(ctx);
    // Any slot other than the body's own, including -1, goes to the stock hook with the arguments
    // unchanged.
    if (slot == -1 || slot != read_s32(rdram, object + MaterialBody::kSlot)) {
        call(rdram, ctx, func_80086310, {object, static_cast<uint32_t>(slot), list});
        return;
    }
    // The material comes from the level's texture table, entry kSize × slot bytes in.
    write_u32(rdram, object + MaterialBody::kMaterial,
              read_u32(rdram, read_u32(rdram, texture_words::kLevelTable) + TextureTableEntry::kSize * static_cast<uint32_t>(slot) +
                                  TextureTableEntry::kMaterial));
    // Writes a two-word command, so the list must have room for both words; the second is what
    // func_800922C4 returns for the body's material field.
    write_u32(rdram, list, MaterialBody::kDisplayListCall);
    write_u32(rdram, list + 4, call(rdram, ctx, func_800922C4, {object + MaterialBody::kMaterial, 1}));
}
