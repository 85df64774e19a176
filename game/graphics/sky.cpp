// The sky: one screen-filling rectangle drawn first in the scene, a flat colour or a strip of a
// tall sky texture whose first row follows the camera's pitch, bracketed by the presentation
// layer's hooks so that the renderer can find and scroll it between game frames.
#include "quorix_game/camera.h"
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/matrix.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

constexpr uint32_t kMainHead = DisplayListHead::kAreaSize;

void flat(uint8_t* rdram, mivora_context* ctx, uint32_t rgb) {
    call_with_stack(rdram, ctx, draw_rectangle,
                    {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF, scene_screen::kLeft, scene_screen::kTop,
                     scene_screen::kRight, scene_screen::kBottom});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Draws the level's sky (a0 world, a1 camera): black without one, a flat colour, or the rows of
// the sky texture that the camera's pitch selects.
MOD_PROTECTED(func_8008AEA0);
GAME_FUNCTION(0x8008AEA0, func_8008AEA0) {
    quorix_presentation_background_begin(rdram);
    const uint32_t world = a0(ctx);
    const uint32_t camera = a1(ctx);

    const int32_t index = read_s32(rdram, world + GameWorld::kSkyIndex);
    const uint32_t entry = read_u32(rdram, texture_words::kLevelTable) + TextureTableEntry::kSize * static_cast<uint32_t>(index);
    const uint32_t reference = index == -1 || entry == 0 ? 0 : read_u32(rdram, entry + TextureTableEntry::kMaterial);
    if (index == -1 || entry == 0 || reference_kind(reference) == kReferenceColour) {
        flat(rdram, ctx, reference);
        quorix_presentation_sky_end(rdram, ctx);
        return;
    }
    const uint32_t material = reference_kind(reference) == kReferenceLoaded
                                  ? reference
                                  : call(rdram, ctx, load_textured_material, {entry});
    const uint32_t texture = read_u32(rdram, read_u32(rdram, material + MaterialRecord::kTextures));
    const uint32_t row_bytes = read_u16(rdram, texture + TextureRecord::kRowBytes);
    if (row_bytes == 0) {
        // No sky has empty rows (the game divided by zero): black instead.
        flat(rdram, ctx, 0);
        quorix_presentation_sky_end(rdram, ctx);
        return;
    }

    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t horizontal = frame.at(0x18);
    write_f32(rdram, horizontal, read_f32(rdram, camera + CameraRecord::kForward));
    write_f32(rdram, horizontal + 4, read_f32(rdram, camera + CameraRecord::kForward + 4));
    write_f32(rdram, horizontal + 8, 0.0f);
    const float m = (call(rdram, ctx, vec3f_magnitude, {horizontal}), f0(ctx));
    ctx->f12.fl = read_f32(rdram, camera + CameraRecord::kForward + 8);
    ctx->f14.fl = m;
    func_8009990C(rdram, ctx);
    const float pitch = f0(ctx);

    const uint8_t format = read_u8(rdram, texture + TextureRecord::kFormat);
    const uint32_t budget = format == TextureRecord::kFormatIndexed ? 0x800 : 0x1000;
    const uint32_t rows = (budget / row_bytes) & 0x1FFE;
    const int32_t height = read_u16(rdram, texture + TextureRecord::kHeight);
    const int32_t screen_rows = static_cast<int32_t>(sky_data::kScreenRows);
    const int32_t half = (height - screen_rows) / 2;
    const int32_t shift =
        trunc_w(read_f32(rdram, sky_data::kPitchRowsScale) / read_f32(rdram, camera + CameraRecord::kFieldOfView) * -pitch);
    int32_t row = half - shift;
    if (row < 0) row = 0;
    if (row >= height - screen_rows) row = height - screen_rows - 1;
    if (row < 0) row = 0;  // a sky shorter than the screen starts at its top

    // The hook sees the row (t1), texture (s3), rows (s4), camera (s0) and pitch (f0) and may
    // replace the row; the saved registers are the caller's and come back unchanged.
    const uint64_t saved_s0 = ctx->r16, saved_s3 = ctx->r19, saved_s4 = ctx->r20;
    ctx->r9 = sign_extend(static_cast<uint32_t>(row));
    ctx->r16 = sign_extend(camera);
    ctx->r19 = sign_extend(texture);
    ctx->r20 = sign_extend(rows);
    ctx->f0.fl = pitch;
    quorix_presentation_sky_rows(rdram, ctx);
    const uint32_t first_row = static_cast<uint32_t>(ctx->r9);
    ctx->r16 = saved_s0;
    ctx->r19 = saved_s3;
    ctx->r20 = saved_s4;

    append_command(rdram, kMainHead, 0xE7000000, 0);
    append_command(rdram, kMainHead, 0xE200001C, 0);
    append_command(rdram, kMainHead, 0xE3000A01, 0x00200000);
    append_command(rdram, kMainHead, 0xE3000C00, 0);
    append_command(rdram, kMainHead, 0xE3001201, 0);
    call_with_stack(rdram, ctx, func_800923E8, {kMainHead, material, 0, 0, 0, 0, first_row});
    append_command(rdram, kMainHead,
         0xF5000000 | (format & 7u) << 21 | (read_u8(rdram, texture + TextureRecord::kSizeCode) & 3u) << 19 |
             ((row_bytes >> 3) & 0x1FF) << 9,
         (read_u8(rdram, material + MaterialRecord::kWrapT) & 3u) << 18 |
             (read_u8(rdram, material + MaterialRecord::kMaskT) & 0xFu) << 14 |
             (read_u8(rdram, material + MaterialRecord::kWrapS) & 3u) << 8 |
             (read_u8(rdram, material + MaterialRecord::kMaskS) & 0xFu) << 4);
    append_command(rdram, kMainHead, 0xF2000000,
         ((read_u16(rdram, texture + TextureRecord::kWidth) - 1u) & 0x3FF) << 14 | (((rows - 1) << 2) & 0xFFC));
    append_command(rdram, kMainHead, 0xE44B4384, 0x00048038);
    ctx->r2 = sign_extend(0x00001A60);
    quorix_presentation_sky_uv(rdram, ctx);
    append_command(rdram, kMainHead, 0xE1000000, v0(ctx));
    append_command(rdram, kMainHead, 0xF1000000, 0x1000FC00);
    append_command(rdram, kMainHead, 0xE3000C00, 0x00080000);
    quorix_presentation_sky_end(rdram, ctx);
}
