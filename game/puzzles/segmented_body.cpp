// The segmented-body object: a body carrying a segmented deformable object in its own record and
// handing it every class event (creation, attachment updates, draw, mode messages); on top of
// that, a looping sound that follows the segmented object's mode.
#include "puzzles/puzzles_private.h"
#include "quorix_game/sound.h"
#include "quorix_game/vehicles.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace S = SegmentedBodyObject;
namespace D = segmented_body_data;

namespace {

// The words of the segmented record the type sets at creation.
constexpr const uint32_t (&kCreationWords)[4] = RollingCreature::kColourWords;
constexpr float kCreationLength = 40.0f, kRunPitch = 5.0f;

void release_emitter(uint8_t* rdram, mivora_context* ctx, uint32_t object) { call(rdram, ctx, func_800904E4, {object + S::kEmitter}); }

} // namespace

// Load slot: the model loader, then the two bindings.
GAME_FUNCTION(0x8006871C, func_8006871C) {
    const uint32_t object = a0(ctx);
    func_800875E8(rdram, ctx);
    bind(rdram, ctx, object, S::kBindingCount, D::kBindings);
}

// Set-up slot: the body's set-up, then the segmented object created in the record.
GAME_FUNCTION(0x80068758, func_80068758) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80083734, {object});
    call_with_stack(rdram, ctx, func_80047C30,
                    {object + S::kSegmented, object, 0, f32_bits(kCreationLength), read_u32(rdram, D::kCreation),
                     read_u32(rdram, object + S::kOwnerLink), 1});
    for (uint32_t k = 0; k < 4; k++) write_u32(rdram, object + S::kWords + 4 * k, kCreationWords[k]);
}

// Draw slot: the standard draw, then the segmented object.
GAME_FUNCTION(0x800687D8, func_800687D8) {
    const uint32_t object = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {object, camera});
    call(rdram, ctx, func_8004B420, {object + S::kSegmented, camera});
}

// Update slot: the body's update, then the segmented object's attachment updates.
GAME_FUNCTION(0x80068818, func_80068818) {
    const uint32_t object = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_80080E80, {object, dt});
    call(rdram, ctx, func_8004C268, {object + S::kSegmented, dt});
}

// Message slot: the body's handler and the segmented logic; a mode change of its own segmented
// record (message 14) sets the sound: falling below mode 2 from above plays the stop sound once,
// rising to 2 or more starts the running loop (pitch 5), mode 1 loops the idle sound, mode 0 is
// silent; a change between modes of 2 or more keeps the running loop.
GAME_FUNCTION(0x80068858, func_80068858) {
    const uint32_t object = a0(ctx);
    const uint32_t message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_80084704, {object, message, argument});
    call(rdram, ctx, func_8004C2A8, {object + S::kSegmented, message, argument});
    if (message != S::kModeMessage || read_u32(rdram, argument + S::kNoticeRecord) != object + S::kSegmented) return;
    const int32_t previous = read_s32(rdram, argument + S::kNoticePreviousMode);
    const int32_t mode = read_s32(rdram, object + S::kSegmented + S::kSegmentedMode);
    if (mode < 2 && previous > 1) {
        release_emitter(rdram, ctx, object);
        object_sound(rdram, ctx, object, D::kStopSound, 0, D::kStopFar, D::kStopNear, D::kStopNear);
    } else if (mode >= 2 && previous <= 1) {
        release_emitter(rdram, ctx, object);
        const uint32_t emitter = object_sound(rdram, ctx, object, D::kRunSound, 1, D::kRunFar, D::kRunNear, D::kRunNear);
        write_u32(rdram, object + S::kEmitter, emitter);
        if (emitter != 0) call(rdram, ctx, func_80091060, {emitter, f32_bits(kRunPitch)});
    }
    if (mode == 1) {
        release_emitter(rdram, ctx, object);
        write_u32(rdram, object + S::kEmitter, object_sound(rdram, ctx, object, D::kIdleSound, 1, D::kIdleFar, D::kIdleNear,
                                                            D::kIdleNear));
    } else if (mode == 0) {
        release_emitter(rdram, ctx, object);
    }
}

// Attachment slot: the velocities stored in that attachment slot of the segmented record go to its body.
GAME_FUNCTION(0x800689F4, func_800689F4) { call(rdram, ctx, func_8004BB64, {a0(ctx) + S::kSegmented, a1(ctx)}); }

// The segmented record's group join.
GAME_FUNCTION(0x80068A14, func_80068A14) { call(rdram, ctx, func_8004C44C, {a0(ctx) + S::kSegmented}); }
