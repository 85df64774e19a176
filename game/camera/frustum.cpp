// The visibility test every drawn object goes through: a distance limit, the camera's four side
// planes, and for visible objects the view depth and a fade over the last band below the render
// distance. The front end's hooks run first and may widen the test for a wider display.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"

DECLARE_GAME_FUNCTION(quorix_graphics_frustum_begin);   // may rewrite a3 (render distance)
DECLARE_GAME_FUNCTION(quorix_widescreen_frustum_begin); // may enlarge a2 (radius)

namespace quorix::game {
namespace {

// ---- the game's data ----
float no_distance_limit(const uint8_t* rdram) { return read_f32(rdram, 0x8001AE74); }
float fade_band(const uint8_t* rdram) { return read_f32(rdram, 0x8001AE78); }
float fade_inner_edge(const uint8_t* rdram) { return read_f32(rdram, 0x8001AE7C); }
float fade_outside_band(const uint8_t* rdram) { return read_f32(rdram, 0x8001AE80); }

using kit::dot, kit::load_vec3, kit::sub, kit::Vec3;

// The plane index callers find in a1 when a side plane rejects (planes +0x94, +0x88, +0x7C, +0x70).
constexpr int32_t kPlaneIndex[4] = {2, 1, 0, -1};

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Tests a sphere (position, radius) against the camera: v0 = 1 beyond the render distance,
// 2 outside a side plane (its index in a1), 0 visible with the depth and fade written. A sphere
// exactly at the distance or touching a plane counts as inside. The front end's frustum hooks
// are compiled into it, so mods may not replace or hook it.
MOD_PROTECTED(frustum_test);
GAME_FUNCTION(0x8003C764, frustum_test) {
    quorix_graphics_frustum_begin(rdram, ctx);
    quorix_widescreen_frustum_begin(rdram, ctx);
    const uint32_t camera = a0(ctx);
    const uint32_t position = a1(ctx);
    const float radius = bits_f32(a2(ctx));
    const float distance = bits_f32(a3(ctx));
    const uint32_t depth_out = stack_arg(rdram, ctx, 16);
    const uint32_t fade_out = stack_arg(rdram, ctx, 20);

    const Vec3 d = sub(load_vec3(rdram, position), load_vec3(rdram, camera + CameraRecord::kEye));
    const float dd = dot(d, d);
    const bool limited = distance != no_distance_limit(rdram);
    if (limited && dd > distance * distance) {
        set_v0(ctx, frustum::kBeyondDistance);
        return;
    }
    for (int i = 0; i < 4; i++) {
        if (dot(load_vec3(rdram, camera + CameraRecord::kPlanes[i]), d) > radius) {
            ctx->r5 = sign_extend(static_cast<uint32_t>(kPlaneIndex[i]));
            set_v0(ctx, frustum::kOutsidePlane);
            return;
        }
    }
    const float depth = dot(d, load_vec3(rdram, camera + CameraRecord::kForward));
    float fade = fade_outside_band(rdram);
    if (limited) {
        const float inner = distance - fade_band(rdram);
        const float inner_squared = inner * inner;
        if (inner_squared < dd) {
            fade = fade_inner_edge(rdram) - (dd - inner_squared) / (distance * distance - inner_squared);
        }
    }
    write_f32(rdram, depth_out, depth);
    write_f32(rdram, fade_out, fade);
    set_v0(ctx, frustum::kVisible);
}
