// Texture colour copies and colour regions: the player's repaintable textures keep a copy of
// their unpainted RGBA 5551 colours and a brightness per colour, are repainted in one of eight
// tints or restored, and colour regions add bits to the player's two colour masks (kept in
// SaveProgress, so the colours survive saving) while a sub-object of his stands inside them.
#include <cstdio>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/console_float.h"
#include "quorix_game/fluids.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/paint.h"
#include "quorix_game/physics.h"
#include "quorix_game/save.h"

using namespace quorix::game;
namespace R = TextureColourRecord;
namespace C = TextureColourCopy;
namespace D = texture_colour_data;

namespace quorix::game::colour_masks {

uint32_t first(const uint8_t* rdram) { return (read_u32(rdram, menu_words::kProgressBits) >> 1) & 7u; }
uint32_t second(const uint8_t* rdram) {
    return ((read_u32(rdram, menu_words::kProgressBits) & 1u) << 2) | (read_u32(rdram, progress::kUnlockBits) >> 30);
}
void store(uint8_t* rdram, uint32_t first, uint32_t second) {
    const uint32_t low = read_u32(rdram, menu_words::kProgressBits) & ~0xFu;
    write_u32(rdram, menu_words::kProgressBits, low | ((first & 7u) << 1) | ((second >> 2) & 1u));
    const uint32_t high = read_u32(rdram, progress::kUnlockBits) & 0x3FFFFFFFu;
    write_u32(rdram, progress::kUnlockBits, high | ((second & 3u) << 30));
}

} // namespace quorix::game::colour_masks

namespace {

uint32_t record_at(uint32_t records, uint32_t i) { return records + R::kSize * i; }

// The brightness of one unpainted colour, through the game's curve and limits.
float colour_brightness(const uint8_t* rdram, uint16_t colour) {
    const float r = static_cast<float>(colour >> 11), g = static_cast<float>((colour >> 6) & 31u),
                b = static_cast<float>((colour >> 1) & 31u);
    const float light = (r * read_f32(rdram, D::kLumaRed) + g * read_f32(rdram, D::kLumaGreen) + b * read_f32(rdram, D::kLumaBlue)) *
                        read_f32(rdram, D::kLumaScale);
    float brightness = kit::quadratic_at(rdram, D::kCurve, light);
    if (brightness < 0.0f) {
        brightness = 0.0f;
    } else if (static_cast<double>(brightness) > read_f64(rdram, D::kBrightnessLimit)) {
        brightness = read_f32(rdram, D::kBrightnessAbove);
    }
    return brightness;
}

} // namespace

// Marks every record of the array empty.
GAME_FUNCTION(0x8006A654, func_8006A654) {
    const uint32_t count = a0(ctx), records = a1(ctx);
    for (uint32_t i = 0; i < count; i++) write_s32(rdram, record_at(records, i) + R::kTexture, R::kEmpty);
}

// Keeps, for each used record, a copy of every colour block of its texture and the brightness of
// each colour (all in the main pool).
GAME_FUNCTION(0x8006A67C, func_8006A67C) {
    const uint32_t count = a0(ctx), records = a1(ctx);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t record = record_at(records, i);
        const int32_t texture_number = read_s32(rdram, record + R::kTexture);
        if (texture_number == R::kEmpty) continue;
        const uint32_t table = read_u32(rdram, texture_words::kLevelTable);
        const uint32_t texture = read_u32(rdram, table + TextureTableEntry::kSize * static_cast<uint32_t>(texture_number));
        const uint32_t blocks = read_u8(rdram, texture + PaintableTexture::kBlockCount);
        write_u32(rdram, record + R::kCopyCount, blocks);
        const uint32_t copies = call(rdram, ctx, main_alloc_bzero, {blocks * C::kSize});
        write_u32(rdram, record + R::kCopies, copies);
        for (uint32_t b = 0; b < blocks; b++) {
            const uint32_t block = read_u32(rdram, read_u32(rdram, texture + PaintableTexture::kBlocks) + 4 * b);
            const uint32_t bytes = read_u16(rdram, block + PaintableTexture::kBlockBytes);
            const uint32_t colours = read_u32(rdram, block + PaintableTexture::kBlockColours);
            const uint32_t copy = copies + C::kSize * b;
            write_u32(rdram, copy + C::kBytes, bytes);
            write_u32(rdram, copy + C::kColours, colours);
            const uint32_t saved = call(rdram, ctx, main_alloc_copy, {bytes, colours});
            write_u32(rdram, copy + C::kSaved, saved);
            const uint32_t brightness = call(rdram, ctx, main_alloc_nozero, {bytes / 2 * 4});
            write_u32(rdram, copy + C::kBrightness, brightness);
            for (uint32_t c = 0; c < bytes / 2; c++) {
                write_f32(rdram, brightness + 4 * c, colour_brightness(rdram, read_u16(rdram, saved + 2 * c)));
            }
        }
    }
}

// Repaints every used record's textures in a tint (its colour scaled by each colour's
// brightness, the unpainted alpha bit kept), or with tint 0 restores the unpainted colours.
GAME_FUNCTION(0x8006A8C0, func_8006A8C0) {
    const int32_t tint = static_cast<int32_t>(a0(ctx));
    const uint32_t count = a1(ctx), records = a2(ctx);
    // Mended: a tint past the eight of the tint table painted with whatever followed it.
    if (tint < 0 || tint >= tint_data::kTintCount) {
        std::fprintf(stderr, "[paint] Texture tint %d outside 0..%d: textures left as they are\n", tint, tint_data::kTintCount - 1);
        return;
    }
    const float bias = read_f32(rdram, D::kUnsignedBias);
    const uint32_t tint_colour = read_u32(rdram, D::kTintTableWord) + 3u * static_cast<uint32_t>(tint);
    const float r = read_u8(rdram, tint_colour), g = read_u8(rdram, tint_colour + 1), b = read_u8(rdram, tint_colour + 2);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t record = record_at(records, i);
        if (read_s32(rdram, record + R::kTexture) == R::kEmpty) continue;
        for (uint32_t k = 0; k < read_u32(rdram, record + R::kCopyCount); k++) {
            const uint32_t copy = read_u32(rdram, record + R::kCopies) + C::kSize * k;
            const uint32_t bytes = read_u32(rdram, copy + C::kBytes), colours = read_u32(rdram, copy + C::kColours),
                           saved = read_u32(rdram, copy + C::kSaved);
            if (tint == 0) {
                call(rdram, ctx, custom_memcpy, {colours, saved, bytes});
                continue;
            }
            const uint32_t brightness = read_u32(rdram, copy + C::kBrightness);
            for (uint32_t c = 0; c < bytes / 2; c++) {
                const float light = read_f32(rdram, brightness + 4 * c);
                const uint32_t painted = ((trunc_to_u32(r * light, bias) << 8) & 0xF800u) |
                                         ((trunc_to_u32(g * light, bias) << 3) & 0x07C0u) |
                                         ((trunc_to_u32(b * light, bias) >> 2) & 0x003Eu) | (read_u16(rdram, saved + 2 * c) & 1u);
                write_u16(rdram, colours + 2 * c, static_cast<uint16_t>(painted));
            }
        }
    }
}

// Adds colour bits to a mask (or clears it with bits 0) while the tested object stands inside
// the region, and repaints the records with the new mask. Any bit already held skips the update.
GAME_FUNCTION(0x8006AAE4, func_8006AAE4) {
    const uint32_t region = a0(ctx), bits = a1(ctx), tested = a2(ctx), mask_word = a3(ctx);
    const uint32_t count = stack_arg(rdram, ctx, 16), records = stack_arg(rdram, ctx, 20);
    const uint32_t mask = read_u32(rdram, mask_word);
    if ((bits != 0 && (bits & mask) != 0) || (bits == 0 && mask == 0)) return;
    StackFrame frame(rdram, ctx, 32);
    const uint32_t point = frame.at(16);
    kit::copy_words(rdram, point, tested + GameObject::kWorldPosition, 3);
    if ((read_u32(rdram, region + GameObject::kFlags) & ColourRegion::kRaisedPointFlag) != 0) {
        write_f32(rdram, point + 8, read_f32(rdram, point + 8) + read_f32(rdram, tested + ColourRegion::kRaise));
    }
    if (call(rdram, ctx, func_8002D6AC, {point, read_u32(rdram, region + ColourRegion::kTree)}) == 0) return;
    const uint32_t updated = bits != 0 ? (bits | mask) : 0;
    write_u32(rdram, mask_word, updated);
    call(rdram, ctx, func_8006A8C0, {updated, count, records});
}

// Colour-region actor update: the actor update, then the region's rule applied to the player's
// two parts with his two masks, which go back into SaveProgress.
GAME_FUNCTION(0x8006ABB4, func_8006ABB4) {
    const uint32_t region = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_8009CFF4, {region, step});
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (player == 0) return;
    StackFrame frame(rdram, ctx, 32);
    const uint32_t first = frame.at(24), second = frame.at(28);
    write_u32(rdram, first, colour_masks::first(rdram));
    write_u32(rdram, second, colour_masks::second(rdram));
    const uint32_t bits = read_u32(rdram, region + ColourRegion::kColourBits);
    const uint32_t count = static_cast<uint32_t>(D::kPlayerRecordCount);
    call_with_stack(rdram, ctx, func_8006AAE4,
                    {region, bits, read_u32(rdram, player + D::kPlayerPartA), first, count, player + D::kPlayerRecordsA});
    call_with_stack(rdram, ctx, func_8006AAE4,
                    {region, bits, read_u32(rdram, player + D::kPlayerPartB), second, count, player + D::kPlayerRecordsB});
    colour_masks::store(rdram, read_u32(rdram, first), read_u32(rdram, second));
}
