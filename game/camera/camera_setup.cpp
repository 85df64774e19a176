// Setting up the one camera: its lens and view at game start with the behaviour objects bound to
// their preset rows, the reset at start and at every level change (one free-camera request and a
// cut), the immediate placement and the blend weights' reset.
#include <cmath>

#include "quorix_game/camera.h"
#include "quorix_game/matrix.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;

namespace {

void set_weights(uint8_t* rdram, uint32_t camera, uint32_t source) {
    const uint32_t w = read_u32(rdram, source);
    for (uint32_t i = 3; i-- > 0;) {
        write_u32(rdram, camera + camera_data::kWeights + 4 * i, w);
    }
}

} // namespace

// Places the camera at once: the camera update unsmoothed, eye a1, target a2, nothing else.
GAME_FUNCTION(0x8003B674, func_8003B674) {
    const uint32_t camera = a0(ctx);
    const uint32_t eye = a1(ctx);
    const uint32_t target = a2(ctx);
    call_with_stack(rdram, ctx, func_8003BA40, {camera, 0, eye, target, 0, 0, 0, 0, 0, 0, 0});
}

// Resets the camera (a0): placed at the game's start point when a1 is non-zero, the request list
// emptied down to the free camera at priority 0, a cut for the next tick and the blend weights.
GAME_FUNCTION(0x80039D98, func_80039D98) {
    const uint32_t camera = a0(ctx);
    const uint32_t place = a1(ctx);
    if (place != 0) {
        call(rdram, ctx, func_8003B674, {camera, camera_data::kResetEye, camera_data::kResetTarget});
    }
    write_u32(rdram, camera + CameraRecord::kRequestCount, 0);
    const uint32_t free_camera = camera + CameraBehaviour::kFree;
    call(rdram, ctx, func_800356F8, {free_camera, 0});
    call_with_stack(rdram, ctx, func_8003C434, {camera, 0, free_camera, 0, 0});
    call(rdram, ctx, func_8003CA8C, {camera, 0});
    set_weights(rdram, camera, camera_data::kResetWeight);
}

// First initialisation of the camera (a0): lens, near clearance, identity view, the embedded
// behaviours bound to their rows, then the reset.
GAME_FUNCTION(0x80039C34, func_80039C34) {
    const uint32_t camera = a0(ctx);
    write_u32(rdram, camera + CameraRecord::kFieldOfView, read_u32(rdram, camera_data::kInitialFov));
    write_u32(rdram, camera + CameraRecord::kNear, read_u32(rdram, camera_data::kInitialNear));
    write_u32(rdram, camera + CameraRecord::kFar, read_u32(rdram, camera_data::kInitialFar));
    write_u32(rdram, camera + CameraRecord::kAspect, read_u32(rdram, camera_data::kInitialAspect));

    ctx->f12.fl = read_f32(rdram, camera_data::kHalfFovFactor) * read_f32(rdram, camera + CameraRecord::kFieldOfView);
    func_80099264(rdram, ctx);
    const float t = f0(ctx);
    const float aspect = read_f32(rdram, camera + CameraRecord::kAspect);
    write_f32(rdram, camera + CameraRecord::kHalfFovTangent, t);
    write_f32(rdram, camera + CameraRecord::kAspectTangent, t * aspect);
    const float n = read_f32(rdram, camera_data::kInitialNear);
    write_f32(rdram, camera + CameraRecord::kNearClearance,
              std::sqrt(n + aspect * aspect) * t * read_f32(rdram, camera + CameraRecord::kNear) +
                  read_f32(rdram, camera_data::kClearanceMargin));
    call(rdram, ctx, func_80056C10, {camera + CameraRecord::kViewMatrix});

    struct Binding {
        uint32_t offset, row;
        mivora_func_t* setup;
    };
    const Binding bindings[] = {
        {CameraBehaviour::kFree, CameraBehaviour::kFreeRow, func_800356F0},
        {CameraBehaviour::kFirstPerson, CameraBehaviour::kFirstPersonRow, func_800356F0},
        {CameraBehaviour::kRow70, CameraBehaviour::kRow70Row, func_800356F0},
        {CameraBehaviour::kAttached, CameraBehaviour::kAttachedRow, func_800362DC},
        {CameraBehaviour::kRegion, CameraBehaviour::kRegionRow, func_800356F0},
        {CameraBehaviour::kRow84, CameraBehaviour::kRow84Row, func_800356F0},
        {CameraBehaviour::kOrbit, CameraBehaviour::kOrbitRow, func_8003698C},
    };
    for (const Binding& b : bindings) {
        write_u32(rdram, camera + b.offset + CameraBehaviour::kPreset, b.row);
        call(rdram, ctx, b.setup, {camera + b.offset, camera});
    }
    call(rdram, ctx, func_80039D98, {camera, 1});
}

// Resets the blend weights (reached through a callback address in the game's data).
GAME_FUNCTION(0x80039360, func_80039360) {
    const uint32_t camera = a0(ctx);
    set_weights(rdram, camera, camera_data::kCallbackWeight);
}
