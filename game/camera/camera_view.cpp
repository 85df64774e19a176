// The camera's view: the view matrix and frustum planes from its position and orientation, the
// two camera passes of the frame (visibility words and billboard bases before the render list;
// projection, view and the scene light into the display list before the scene), and the
// conversions between world and view coordinates.
#include "quorix_game/camera.h"
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/matrix.h"
#include "quorix_game/sdk_matrix.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

DECLARE_GAME_FUNCTION(quorix_graphics_camera_begin);        // a0 camera: may replace fov, near, far
DECLARE_GAME_FUNCTION(quorix_graphics_camera_end);          // puts back what the begin hook replaced
DECLARE_GAME_FUNCTION(quorix_presentation_camera_matrices); // records the frame's camera matrices
DECLARE_GAME_FUNCTION(func_8009C6D8);                       // a0 room tree, a1 mask, a2 out: widened mask

namespace quorix::game {
namespace {

constexpr uint32_t kMainHead = DisplayListHead::kAreaSize;
namespace GC = GraphicsContext;
// Fields of the current graphics context the camera writes.
constexpr uint32_t kProjection = GC::kViewData, kView = 0x58, kModel = 0x98, kCylindricalBasis = 0xD8,
                   kSphericalBasis = 0xFC;

struct Vec {
    float x, y, z;
};
Vec load(const uint8_t* rdram, uint32_t a) { return {read_f32(rdram, a), read_f32(rdram, a + 4), read_f32(rdram, a + 8)}; }
void store(uint8_t* rdram, uint32_t a, Vec v) {
    write_f32(rdram, a, v.x);
    write_f32(rdram, a + 4, v.y);
    write_f32(rdram, a + 8, v.z);
}

float f0_of(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, uint32_t a) {
    call(rdram, ctx, func, {a});
    return f0(ctx);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The cylindrical (upright, facing the camera horizontally) and spherical billboard bases of the
// current graphics context; a0 camera (a second argument is not read).
GAME_FUNCTION(0x8003ADFC, func_8003ADFC) {
    const uint32_t camera = a0(ctx);
    const uint32_t context = read_u32(rdram, graphics::kCurrentContext);
    const Vec forward = load(rdram, camera + CameraRecord::kForward);
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t h = frame.at(0x10), across = frame.at(0x20);
    store(rdram, h, {-forward.x, -forward.y, 0.0f});
    call(rdram, ctx, vec3f_safe_normalize, {h, camera_data::kBillboardFallback});
    const uint32_t up = kReferenceAxisA;  // world up
    call(rdram, ctx, vec3f_cross_product, {up, h, across});
    const uint32_t cylindrical = context + kCylindricalBasis;
    store(rdram, cylindrical, load(rdram, h));
    store(rdram, cylindrical + 12, load(rdram, across));
    store(rdram, cylindrical + 24, load(rdram, up));
    const uint32_t spherical = context + kSphericalBasis;
    const Vec left = load(rdram, camera + CameraRecord::kLeft);
    store(rdram, spherical, {-forward.x, -forward.y, -forward.z});
    store(rdram, spherical + 12, {-left.x, -left.y, -left.z});
    store(rdram, spherical + 24, load(rdram, camera + CameraRecord::kUp));
}

// The camera pass before the render list: last frame's scene bit, billboard bases and the masks
// of the rooms the camera can see.
GAME_FUNCTION(0x8003B298, func_8003B298) {
    const uint32_t camera = a0(ctx);
    const uint32_t flags = read_u32(rdram, camera + CameraRecord::kSceneFlags);
    write_u32(rdram, camera + CameraRecord::kSceneFlags,
              (flags & ~(CameraRecord::kFlagSceneBitLastFrame | CameraRecord::kFlagSceneBit)) |
                  ((flags & CameraRecord::kFlagSceneBit) << 1));
    call(rdram, ctx, func_8003ADFC, {camera, 0});
    const uint32_t world = read_u32(rdram, world::kCurrentWorldWord);
    if (world != 0) {
        call(rdram, ctx, func_8009C5C8,
             {read_u32(rdram, world + GameWorld::kRoomTree), camera + CameraRecord::kEye,
              read_u32(rdram, camera + CameraRecord::kNear), camera + CameraRecord::kRoomMask});
    }
    const uint32_t every_room = 0x7FFFFFFF;
    if (read_u32(rdram, camera + CameraRecord::kRoomMask) & CameraRecord::kFlagSceneBit) {
        write_u32(rdram, camera + CameraRecord::kRoomMask, every_room);
        write_u32(rdram, camera + CameraRecord::kVisibleRoomMask, every_room);
    } else if (world != 0) {
        call(rdram, ctx, func_8009C6D8,
             {read_u32(rdram, world + GameWorld::kRoomTree), read_u32(rdram, camera + CameraRecord::kRoomMask),
              camera + CameraRecord::kVisibleRoomMask});
    }
}

// Projection and view into the display list, between the graphics-camera hooks that may widen
// the lens for this projection only.
MOD_PROTECTED(func_8003ACD4);
GAME_FUNCTION(0x8003ACD4, func_8003ACD4) {
    const uint32_t camera = a0(ctx);
    call(rdram, ctx, quorix_graphics_camera_begin, {camera});
    const uint32_t context = read_u32(rdram, graphics::kCurrentContext);
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t normalisation = frame.at(0x28);
    const float depth_scale = read_f32(rdram, camera_data::kDepthScale);
    call_with_stack(rdram, ctx, guPerspective,
                    {context + kProjection, normalisation,
                     f32_bits(read_f32(rdram, camera + CameraRecord::kFieldOfView) * read_f32(rdram, camera_data::kFovDegrees)),
                     read_u32(rdram, camera + CameraRecord::kAspect),
                     f32_bits(read_f32(rdram, camera + CameraRecord::kNear) * depth_scale),
                     f32_bits(read_f32(rdram, camera + CameraRecord::kFar) * depth_scale),
                     read_u32(rdram, camera_data::kPerspectiveScale)});
    append_command(rdram, kMainHead, 0xDB0E0000, read_u16(rdram, normalisation));
    call(rdram, ctx, mtxf_to_mtx, {camera + CameraRecord::kViewMatrix, context + kView});
    append_command(rdram, kMainHead, 0xDA380007, context + kProjection);
    append_command(rdram, kMainHead, 0xDA380005, context + kView);
    call(rdram, ctx, guMtxIdent, {context + kModel});
    append_command(rdram, kMainHead, 0xDA380003, context + kModel);
    call(rdram, ctx, quorix_presentation_camera_matrices, {camera});
    call(rdram, ctx, quorix_graphics_camera_end, {camera});
}

// The scene light, turned with the camera, into the level's light record and the display list;
// nothing before level data exists (segment 1 unset).
GAME_FUNCTION(0x8003B144, func_8003B144) {
    const uint32_t camera = a0(ctx);
    if (read_u32(rdram, graphics::kSegment1Base) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t d = frame.at(0x10);
    call(rdram, ctx, vec3f_rotate, {camera + CameraRecord::kForward, camera_data::kLightDirection, d});
    call(rdram, ctx, vec3f_normalize, {d});
    const uint32_t world = read_u32(rdram, world::kCurrentWorldWord);
    const uint32_t segmented = read_u32(rdram, world + GameWorld::kLightRecord);
    const uint32_t record = (segmented & 0xFFFFFF) + read_u32(rdram, graphics::kSegmentTable + 4 * ((segmented >> 24) & 0xF));
    for (uint32_t k = 0; k < 3; k++) {
        const uint8_t ambient = read_u8(rdram, material_data::kLight2Colour + k);
        const uint8_t light = read_u8(rdram, material_data::kLight1Colour + k);
        write_u8(rdram, record + k, ambient);
        write_u8(rdram, record + 4 + k, ambient);
        write_u8(rdram, record + 8 + k, light);
        write_u8(rdram, record + 12 + k, light);
        write_u8(rdram, record + 16 + k,
                 static_cast<uint8_t>(trunc_w(read_f32(rdram, d + 4 * k) * read_f32(rdram, camera_data::kLightDirectionScale))));
    }
    append_command(rdram, kMainHead, 0xDB020000, 0x18);
    append_command(rdram, kMainHead, 0xDC08060A, segmented + 8);
    append_command(rdram, kMainHead, 0xDC08090A, segmented);
}

// The camera pass before the scene draw.
GAME_FUNCTION(0x8003B358, func_8003B358) {
    const uint32_t camera = a0(ctx);
    call(rdram, ctx, func_8003ACD4, {camera});
    call(rdram, ctx, func_8003B144, {camera});
}

// The view matrix and the four side planes from the camera's position and orientation.
GAME_FUNCTION(0x8003B388, func_8003B388) {
    const uint32_t camera = a0(ctx);
    const Vec forward = load(rdram, camera + CameraRecord::kForward), left = load(rdram, camera + CameraRecord::kLeft),
              up = load(rdram, camera + CameraRecord::kUp);
    const uint32_t view = camera + CameraRecord::kViewMatrix;
    const float f[3] = {forward.x, forward.y, forward.z}, l[3] = {left.x, left.y, left.z}, u[3] = {up.x, up.y, up.z};
    for (uint32_t i = 0; i < 3; i++) {
        write_f32(rdram, view + 16 * i, -l[i]);
        write_f32(rdram, view + 16 * i + 4, u[i]);
        write_f32(rdram, view + 16 * i + 8, -f[i]);
    }
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t moved = frame.at(0x10), a = frame.at(0x20);
    call(rdram, ctx, vec3f_transform, {view, camera + CameraRecord::kEye, 0, moved});
    const float scale = read_f32(rdram, camera_data::kViewTranslationScale);
    const Vec m = load(rdram, moved);
    store(rdram, camera + CameraRecord::kViewTranslation, {-m.x * scale, -m.y * scale, -m.z * scale});

    const float c = read_f32(rdram, camera_data::kPlaneForwardScale);
    const float aspect = read_f32(rdram, camera + CameraRecord::kAspectTangent);
    const float t = read_f32(rdram, camera + CameraRecord::kHalfFovTangent);
    const auto plane = [&](Vec edge, uint32_t first, bool edge_first, uint32_t out) {
        store(rdram, a, edge);
        call(rdram, ctx, vec3f_normalize, {a});
        if (edge_first) {
            call(rdram, ctx, vec3f_cross_product, {a, first, out});
        } else {
            call(rdram, ctx, vec3f_cross_product, {first, a, out});
        }
    };
    const Vec cf{c * forward.x, c * forward.y, c * forward.z};
    // left = up x n(cf + a l), right = n(cf - a l) x up, top = n(cf + t up) x left,
    // bottom = left x n(cf - t up).
    plane({cf.x + aspect * left.x, cf.y + aspect * left.y, cf.z + aspect * left.z}, camera + CameraRecord::kUp, false,
          camera + CameraRecord::kLeftPlane);
    plane({cf.x - aspect * left.x, cf.y - aspect * left.y, cf.z - aspect * left.z}, camera + CameraRecord::kUp, true,
          camera + CameraRecord::kRightPlane);
    plane({cf.x + t * up.x, cf.y + t * up.y, cf.z + t * up.z}, camera + CameraRecord::kLeft, true,
          camera + CameraRecord::kTopPlane);
    plane({cf.x - t * up.x, cf.y - t * up.y, cf.z - t * up.z}, camera + CameraRecord::kLeft, false,
          camera + CameraRecord::kBottomPlane);
}

// A world point (a1) into view coordinates (a2): screen fractions across the view when far
// enough in front, depth along the view.
GAME_FUNCTION(0x8003B068, func_8003B068) {
    const uint32_t camera = a0(ctx);
    const uint32_t point = a1(ctx);
    const uint32_t out = a2(ctx);
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t d = frame.at(0x10), c = frame.at(0x20);
    const Vec p = load(rdram, point), eye = load(rdram, camera + CameraRecord::kEye);
    store(rdram, d, {p.x - eye.x, p.y - eye.y, p.z - eye.z});
    call(rdram, ctx, vec3f_transpose_rotate, {camera + CameraRecord::kForward, d, c});
    const Vec v = load(rdram, c);
    Vec r{-v.y / read_f32(rdram, camera + CameraRecord::kAspectTangent), v.z / read_f32(rdram, camera + CameraRecord::kHalfFovTangent),
          v.x};
    if (v.x > read_f32(rdram, camera_data::kWorldToViewMinDepth)) {
        r.x = r.x / v.x;
        r.y = r.y / v.x;
    }
    store(rdram, out, r);
}

// View coordinates (a1) back to a world point (a2).
GAME_FUNCTION(0x8003AF94, func_8003AF94) {
    const uint32_t camera = a0(ctx);
    const uint32_t in = a1(ctx);
    const uint32_t out = a2(ctx);
    const Vec v = load(rdram, in);
    Vec local{v.z, -v.x * read_f32(rdram, camera + CameraRecord::kAspectTangent),
              v.y * read_f32(rdram, camera + CameraRecord::kHalfFovTangent)};
    if (v.z > read_f32(rdram, camera_data::kViewToWorldMinDepth)) {
        local.y = local.y * v.z;
        local.z = local.z * v.z;
    }
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t a = frame.at(0x10), b = frame.at(0x20);
    store(rdram, a, local);
    call(rdram, ctx, vec3f_rotate, {camera + CameraRecord::kForward, a, b});
    const Vec w = load(rdram, b), eye = load(rdram, camera + CameraRecord::kEye);
    store(rdram, out, {w.x + eye.x, w.y + eye.y, w.z + eye.z});
}
