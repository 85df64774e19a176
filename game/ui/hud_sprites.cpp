// HUD sprites: sprite lists naming images of the HUD image table, drawn as texture rectangles
// in bands that fit the 4 KiB texture memory and clipped to the safe area; numbers written as
// digit sprites; elements sized to their sprites; the image table filled from the level's
// texture table; and two small element draws (a filled box and a text box).
#include "hud_private.h"

#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/support.h"
#include "quorix_game/text.h"

using namespace quorix::game;
using namespace quorix::game::hud_detail;

namespace {

// Texture memory a band may fill: half of it for colour-indexed textures (the palette takes
// the other half).
constexpr uint32_t kTextureMemoryBytes = 4096, kIndexedTextureBytes = 2048;

void emit(uint8_t* rdram, uint32_t w0, uint32_t w1) { append_command(rdram, kDisplayListHead, w0, w1); }

uint32_t to_u32(int32_t v) { return static_cast<uint32_t>(v); }

// Draws one sprite of an element at the element's current position.
void draw_sprite(uint8_t* rdram, mivora_context* ctx, uint32_t e, uint32_t sprite) {
    const int32_t image = read_s32(rdram, sprite + HudSprite::kImage);
    const uint32_t material = image_material(rdram, image);
    if (material == 0) {
        return;
    }
    const uint32_t texture = material_texture(rdram, material, 0);
    const int32_t x0 = read_s32(rdram, e + HudElement::kX) + read_s32(rdram, sprite + HudSprite::kX);
    const int32_t y0 = read_s32(rdram, e + HudElement::kY) + read_s32(rdram, sprite + HudSprite::kY);
    const int32_t x1 = x0 + read_u16(rdram, texture + TextureRecord::kWidth);
    const int32_t y1 = y0 + read_u16(rdram, texture + TextureRecord::kHeight);
    uint32_t alpha = read_u8(rdram, material + MaterialRecord::kEnvColour + 3);
    if (read_s32(rdram, sprite + HudSprite::kLit) == 0) {
        alpha >>= 2;
    }
    call_with_stack(rdram, ctx, func_80075458, {material, alpha, 0, to_u32(x0), to_u32(x1), to_u32(y0), to_u32(y1)});
}

} // namespace

// Resets n sprite entries: cleared, then each {-1, 0, 0, 1}.
GAME_FUNCTION(0x80075348, func_80075348) {
    const uint32_t list = a0(ctx);
    const int32_t n = static_cast<int32_t>(a1(ctx));
    call(rdram, ctx, bzero_mivora, {list, to_u32(n) * HudSprite::kSize});
    for (int32_t i = 0; i < n; i++) {
        set_sprite(rdram, list + HudSprite::kSize * to_u32(i), HudSprite::kNoImage, 0, 0, 1);
    }
}

// Draws one sprite (a1) of an element (a0).
GAME_FUNCTION(0x800753B4, func_800753B4) { draw_sprite(rdram, ctx, a0(ctx), a1(ctx)); }

// Draws every sprite of an element's list.
GAME_FUNCTION(0x800771E4, func_800771E4) {
    const uint32_t e = a0(ctx);
    const int32_t count = read_s32(rdram, e + HudElement::kCount);
    for (int32_t k = 0; k < count; k++) {
        draw_sprite(rdram, ctx, e, sprite_at(rdram, e, k));
    }
}

// One sprite rectangle [x0, x1) x [y0, y1) of a material's texture `frame`: clipped to the safe
// area, then drawn in horizontal bands of as many rows as texture memory holds, bottom band
// first (HUD pictures are stored bottom row first and drawn with a negative T step). A sprite
// cut at the left starts that many texels into the picture; one cut at the bottom loads its
// rows from that far (rounded down to even) into the picture.
//
// A texture with a row size of 0, or rows too long for one band, draws nothing: the game's
// division and its band loop assume a row fits texture memory and would trap or never end.
GAME_FUNCTION(0x80075458, func_80075458) {
    const uint32_t material = a0(ctx);
    const uint32_t alpha = a1(ctx);
    const uint32_t frame = a2(ctx);
    int32_t x0 = static_cast<int32_t>(a3(ctx));
    int32_t x1 = static_cast<int32_t>(stack_arg(rdram, ctx, 16));
    int32_t y0 = static_cast<int32_t>(stack_arg(rdram, ctx, 20));
    int32_t y1 = static_cast<int32_t>(stack_arg(rdram, ctx, 24));

    int32_t s_skip = 0, bottom_cut = 0;
    if (x0 <= hud_screen::kLeft - 1) {
        s_skip = hud_screen::kLeft - x0;
        x0 = hud_screen::kLeft;
    }
    if (x1 > hud_screen::kRight) {
        x1 = hud_screen::kRight;
    }
    if (y0 <= hud_screen::kTop - 1) {
        y0 = hud_screen::kTop;
    }
    if (y1 > hud_screen::kBottom) {
        bottom_cut = (y1 - hud_screen::kBottom) & ~1;
        y1 = hud_screen::kBottom;
    }
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const uint32_t texture = material_texture(rdram, material, frame);
    const uint32_t row_bytes = read_u16(rdram, texture + TextureRecord::kRowBytes);
    const uint32_t format = read_u8(rdram, texture + TextureRecord::kFormat);
    const uint32_t size = read_u8(rdram, texture + TextureRecord::kSizeCode);
    const int32_t width = read_u16(rdram, texture + TextureRecord::kWidth);
    const int32_t height = read_u16(rdram, texture + TextureRecord::kHeight);
    if (row_bytes == 0) {
        return;
    }
    const uint32_t memory = format == TextureRecord::kFormatIndexed ? kIndexedTextureBytes : kTextureMemoryBytes;
    int32_t rows_per_band = static_cast<int32_t>(memory / row_bytes);
    if (rows_per_band < height) {
        rows_per_band &= 0x1FFE;
    }
    if (rows_per_band == 0) {
        return;
    }

    emit(rdram, 0xE7000000, 0);           // pipe sync
    emit(rdram, 0xE3000A01, 0);           // one-cycle mode
    emit(rdram, 0xE200001C, 0x00504240);  // image read, blended by the pixel's alpha, no depth
    emit(rdram, 0xFB000000,
         to_u32(read_u8(rdram, material + MaterialRecord::kEnvColour)) << 24 |
             to_u32(read_u8(rdram, material + MaterialRecord::kEnvColour + 1)) << 16 |
             to_u32(read_u8(rdram, material + MaterialRecord::kEnvColour + 2)) << 8 | (alpha & 0xFF));
    emit(rdram, 0xFC129A25, 0xFF37FFFF);  // texel x environment colour and alpha
    emit(rdram, 0xE3000C00, 0);           // texture perspective off
    emit(rdram, 0xE3001201, 0);           // point filter

    const uint32_t mask_s = read_u8(rdram, material + MaterialRecord::kMaskS) & 0xF;
    const uint32_t mask_t = read_u8(rdram, material + MaterialRecord::kMaskT) & 0xF;
    const int32_t rows = y1 - y0;
    for (int32_t done = 0; done < rows; done += rows_per_band) {
        const int32_t band = rows - done < rows_per_band ? rows - done : rows_per_band;
        call_with_stack(rdram, ctx, func_800923E8, {kDisplayListHead, material, frame, 0, 0, 0, to_u32(done + bottom_cut)});
        emit(rdram, 0xF5000000 | (format & 7) << 21 | (size & 3) << 19 | ((row_bytes >> 3) & 0x1FF) << 9,
             0x00080200 | mask_t << 14 | mask_s << 4);
        emit(rdram, 0xF2000000, (to_u32(width - 1) & 0x3FF) << 14 | (to_u32(band - 1) & 0x3FF) << 2);
        emit(rdram, 0xE4000000 | (to_u32(x1) & 0x3FF) << 14 | (to_u32(y1 - done) & 0x3FF) << 2,
             (to_u32(x0) & 0x3FF) << 14 | (to_u32(y1 - done - band) & 0x3FF) << 2);
        emit(rdram, 0xE1000000, to_u32(s_skip) << 21 | (to_u32(band - 1) & 0x7FF) << 5);
        emit(rdram, 0xF1000000, 0x0400FC00);  // S +1, T -1 per pixel
    }
    emit(rdram, 0xE3000C00, 0x00080000);  // texture perspective back on
}

// Writes a non-negative value as digit sprites from entry a1 on (images 0-9, no leading zeros,
// at least one digit), each after the previous digit's width; empties the rest of the list.
// Returns the entry after the last digit.
GAME_FUNCTION(0x80075940, func_80075940) {
    const uint32_t e = a0(ctx);
    uint32_t sprite = a1(ctx);
    int32_t value = static_cast<int32_t>(a2(ctx));
    int32_t divisor = 1;
    for (int32_t d : {1000, 100, 10}) {
        if (value / d != 0) {
            divisor = d;
            break;
        }
    }
    int32_t x = read_s32(rdram, sprite + HudSprite::kX), y = read_s32(rdram, sprite + HudSprite::kY);
    for (;;) {
        const int32_t q = value / divisor;
        value -= q * divisor;
        set_sprite(rdram, sprite, q, x, y, 1);
        x += image_width(rdram, q);
        sprite += HudSprite::kSize;
        if (divisor == 1) {
            break;
        }
        divisor /= 10;
    }
    const uint32_t end = sprite_end(rdram, e);
    for (uint32_t s = sprite; s < end; s += HudSprite::kSize) {
        write_s32(rdram, s + HudSprite::kImage, HudSprite::kNoImage);
    }
    set_v0(ctx, sprite);
}

// Sizes an element's layout to the bounding box of its sprites (an entry whose image is not
// loaded still counts its position).
GAME_FUNCTION(0x80075884, func_80075884) {
    const uint32_t e = a0(ctx);
    int32_t right = 0, bottom = 0;
    const int32_t count = read_s32(rdram, e + HudElement::kCount);
    for (int32_t k = 0; k < count; k++) {
        const uint32_t s = sprite_at(rdram, e, k);
        const int32_t image = read_s32(rdram, s + HudSprite::kImage);
        if (image == HudSprite::kNoImage) {
            continue;
        }
        const int32_t r = read_s32(rdram, s + HudSprite::kX) + image_width(rdram, image);
        const int32_t b = read_s32(rdram, s + HudSprite::kY) + image_height(rdram, image);
        right = r > right ? r : right;
        bottom = b > bottom ? b : bottom;
    }
    call(rdram, ctx, func_80077774, {e, to_u32(right), to_u32(bottom)});
}

// Centre of sprite k of an element at its rest position, in view coordinates (for effects that
// fly to the HUD). An empty entry takes the image of the entry before it.
GAME_FUNCTION(0x80077A50, func_80077A50) {
    const uint32_t e = a0(ctx);
    const int32_t k = static_cast<int32_t>(a1(ctx));
    const uint32_t out = a2(ctx);
    const uint32_t s = sprite_at(rdram, e, k);
    int32_t image = read_s32(rdram, s + HudSprite::kImage);
    if (image == HudSprite::kNoImage) {
        image = read_s32(rdram, s - HudSprite::kSize + HudSprite::kImage);
    }
    int32_t x = read_s32(rdram, e + HudElement::kRestX) + read_s32(rdram, s + HudSprite::kX);
    int32_t y = read_s32(rdram, e + HudElement::kRestY) + read_s32(rdram, s + HudSprite::kY);
    if (image_material(rdram, image) != 0) {
        x += static_cast<int32_t>(static_cast<uint32_t>(image_width(rdram, image)) >> 1);
        y += static_cast<int32_t>(static_cast<uint32_t>(image_height(rdram, image)) >> 1);
    }
    const float u = static_cast<float>((x - hud_screen::kLeft) * 2);
    const float v = static_cast<float>((y - hud_screen::kTop) * 2);
    const float k1 = read_f32(rdram, data::kViewK1), k2 = read_f32(rdram, data::kViewK2), k3 = read_f32(rdram, data::kViewK3);
    write_f32(rdram, out, u / k1 - k2);
    write_f32(rdram, out + 4, k2 - v / k3);
    write_f32(rdram, out + 8, k2);
}

// Level-data handler: appends the material of level texture-table entry a1 to the HUD image
// table (a0 is not read). Image indices are therefore the order of these records in the level
// data; past 68 images, or past 58 in game modes above 3, records are ignored.
GAME_FUNCTION(0x80077B24, func_80077B24) {
    const uint32_t index = a1(ctx);
    const uint32_t n = read_u32(rdram, kHudImageCount);
    if (static_cast<int32_t>(n) > static_cast<int32_t>(kHudImageSlots) - 1) {
        return;
    }
    if (static_cast<int32_t>(n) > static_cast<int32_t>(kHudImageSlotsLateModes) - 1 &&
        read_s32(rdram, kGameMode) > kLastEarlyMode) {
        return;
    }
    const uint32_t entry = read_u32(rdram, texture_words::kLevelTable) + TextureTableEntry::kSize * index;
    const uint32_t w = read_u32(rdram, entry + TextureTableEntry::kMaterial);
    const uint32_t image = reference_kind(w) == kReferenceLoaded ? w : call(rdram, ctx, load_textured_material, {entry});
    write_u32(rdram, HudImage::kTable + 4 * n, image);
    write_u32(rdram, kHudImageCount, n + 1);
}

// Fills an element's box with a colour (a1: red, green, blue, alpha bytes), clipped to the safe
// area.
GAME_FUNCTION(0x8007529C, func_8007529C) {
    const uint32_t e = a0(ctx), colour = a1(ctx);
    const uint32_t layout = layout_of(rdram, e);
    const int32_t ex = read_s32(rdram, e + HudElement::kX), ey = read_s32(rdram, e + HudElement::kY);
    const int32_t x0 = ex > hud_screen::kLeft ? ex : hud_screen::kLeft;
    const int32_t y0 = ey > hud_screen::kTop ? ey : hud_screen::kTop;
    const int32_t right = ex + read_s32(rdram, layout + HudLayout::kWidth);
    const int32_t bottom = ey + read_s32(rdram, layout + HudLayout::kHeight);
    const int32_t x1 = right < hud_screen::kRight ? right : hud_screen::kRight;
    const int32_t y1 = bottom < hud_screen::kBottom ? bottom : hud_screen::kBottom;
    if (x0 < x1 && y0 < y1) {
        StackFrame frame(rdram, ctx, 0x20);
        frame.stack_out(4, to_u32(x0));
        frame.stack_out(5, to_u32(y0));
        frame.stack_out(6, to_u32(x1 - 1));
        frame.stack_out(7, to_u32(y1 - 1));
        call(rdram, ctx, draw_rectangle,
             {read_u8(rdram, colour), read_u8(rdram, colour + 1), read_u8(rdram, colour + 2), read_u8(rdram, colour + 3)});
    }
}

// Prints a text in an element's box in opaque orange, 16-pixel lines, inside its own text
// block and second-heap scope.
GAME_FUNCTION(0x800751D8, func_800751D8) {
    const uint32_t e = a0(ctx), text = a1(ctx);
    const uint32_t layout = layout_of(rdram, e);
    call(rdram, ctx, push_second_heap_state);
    call(rdram, ctx, func_80046268, {kWriteCursor});
    call(rdram, ctx, func_80046354, {255, 128, 0, 255});
    call(rdram, ctx, func_8004632C, {read_u32(rdram, e + HudElement::kX), read_u32(rdram, e + HudElement::kY)});
    call(rdram, ctx, func_80046318,
         {read_u32(rdram, layout + HudLayout::kWidth), to_u32((read_s32(rdram, layout + HudLayout::kHeight) + 15) / 16)});
    call_with_stack(rdram, ctx, func_800463B4, {kDisplayListHead, text, 0, 0, 0});
    call(rdram, ctx, func_800462E4, {kWriteCursor});
    call(rdram, ctx, pop_second_heap_state);
}
