// Materials: ROM records loaded on first use with their textures, the commands that load texture
// rows and palettes into texture memory (shared with the sky and the HUD), a slot's display list
// stored once or rebuilt every frame in segment 1, and the per-frame texture animation.
#include <cstdio>

#include "quorix_game/cartridge.h"
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

namespace H = DisplayListHeadRecord;

uint32_t texture_at(const uint8_t* rdram, uint32_t material, uint32_t index) {
    return read_u32(rdram, read_u32(rdram, material + MaterialRecord::kTextures) + 4 * index);
}

// Right shifts that take v to 0: the bits of (size - 1).
uint8_t mask_bits(uint32_t v) {
    uint8_t n = 0;
    while (v != 0) {
        v >>= 1;
        n++;
    }
    return n;
}

float fmod_positive(uint8_t* rdram, mivora_context* ctx, float a, float b) {
    ctx->f12.fl = a;
    ctx->f14.fl = b;
    positive_fmodf(rdram, ctx);
    return f0(ctx);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Loads the material whose ROM address is the word at a0 with all its textures; the word then
// holds the record's address.
GAME_FUNCTION_UNPLACED(load_textured_material) {
    const uint32_t reference_word = a0(ctx);
    const uint32_t rom = read_u32(rdram, reference_word);

    const uint32_t material = call(rdram, ctx, main_alloc_bzero, {MaterialRecord::kSize});
    call(rdram, ctx, dma_read, {rom, material + MaterialRecord::kMode, MaterialRecord::kRomHeaderBytes});
    const uint32_t count = read_u8(rdram, material + MaterialRecord::kTextureCount);
    const uint32_t textures = call(rdram, ctx, main_alloc_bzero, {count * 4});
    write_u32(rdram, material + MaterialRecord::kTextures, textures);

    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t scratch = frame.at(0x18);
    for (uint32_t i = 0; i < count; i++) {
        call(rdram, ctx, dma_read, {rom + MaterialRecord::kRomIndices + 2 * i, scratch, 2});
        const uint32_t entry = read_u32(rdram, texture_words::kAddressTable) + 4 * read_u16(rdram, scratch);
        const uint32_t word = read_u32(rdram, entry);
        const uint32_t texture =
            reference_kind(word) == kReferenceLoaded ? word : call(rdram, ctx, load_texture, {entry});
        write_u32(rdram, textures + 4 * i, texture);
    }

    // A material without textures has no masks (the game read a texture it did not have).
    if (count != 0) {
        const uint32_t first = read_u32(rdram, textures);
        write_u8(rdram, material + MaterialRecord::kMaskS, mask_bits(read_u16(rdram, first + TextureRecord::kWidth) - 1u));
        write_u8(rdram, material + MaterialRecord::kMaskT, mask_bits(read_u16(rdram, first + TextureRecord::kHeight) - 1u));
    }
    const uint16_t flags = read_u16(rdram, material + MaterialRecord::kFlags);
    write_u16(rdram, material + MaterialRecord::kTexelOffset, (flags ^ MaterialRecord::kFlagPointSampled) & MaterialRecord::kFlagPointSampled);
    write_u32(rdram, material + MaterialRecord::kReference, rom);
    write_u32(rdram, reference_word, material);
    set_v0(ctx, material);
}

// The RenderMode of level texture table slot a1, written at a0; a slot still holding a ROM
// reference is loaded first.
GAME_FUNCTION(0x80093DDC, func_80093DDC) {
    const uint32_t out = a0(ctx);
    const int32_t index = static_cast<int32_t>(a1(ctx));

    const uint32_t slot = read_u32(rdram, texture_words::kLevelTable) + TextureTableEntry::kSize * static_cast<uint32_t>(index);
    const uint32_t reference = read_u32(rdram, slot + TextureTableEntry::kMaterial);
    uint32_t mode;
    if (reference_kind(reference) == kReferenceColour) {
        const uint32_t opaque_one_cycle = 0x12010100;
        mode = opaque_one_cycle | render_mode::layer_of(opaque_one_cycle);
    } else {
        const uint32_t material = reference_kind(reference) == kReferenceLoaded
                                      ? reference
                                      : call(rdram, ctx, load_textured_material, {slot});
        mode = read_u32(rdram, material + MaterialRecord::kMode);
    }
    write_u32(rdram, out, mode);
    set_v0(ctx, out);
}

// Commands that load texture (a2 base + a3 level) of material a1 into texture memory at word
// sp+16, its palette (colour-indexed) into slot sp+20, as many rows from row sp+24 as fit.
GAME_FUNCTION(0x800923E8, func_800923E8) {
    const uint32_t head = a0(ctx);
    const uint32_t material = a1(ctx);
    const int32_t base = static_cast<int32_t>(a2(ctx));
    const int32_t level = static_cast<int32_t>(a3(ctx));
    const int32_t tmem = static_cast<int32_t>(stack_arg(rdram, ctx, 16));
    const uint32_t palette_slot = stack_arg(rdram, ctx, 20);
    const int32_t first_row = static_cast<int32_t>(stack_arg(rdram, ctx, 24));

    const uint32_t texture = texture_at(rdram, material, static_cast<uint32_t>(base + level));
    const uint8_t format = read_u8(rdram, texture + TextureRecord::kFormat);
    const bool indexed = format == TextureRecord::kFormatIndexed;
    if (indexed) {
        const bool four_bit = read_u8(rdram, texture + TextureRecord::kSizeCode) == TextureRecord::kSize4Bit;
        if (four_bit || level == 0) {
            append_command(rdram, head, 0xFD100000, read_u32(rdram, texture + TextureRecord::kPalette));
            append_command(rdram, head, 0xE8000000, 0);
            append_command(rdram, head, four_bit ? 0xF5000100 | (palette_slot & 0xF) << 4 : 0xF5000100, 0x07000000);
            append_command(rdram, head, 0xE6000000, 0);
            append_command(rdram, head, 0xF0000000, four_bit ? 0x0703C000 : 0x073FC000);
            append_command(rdram, head, 0xE7000000, 0);
        }
    }
    const bool first_indexed = read_u8(rdram, texture_at(rdram, material, 0) + TextureRecord::kFormat) == TextureRecord::kFormatIndexed;
    append_command(rdram, head, 0xE3001001, first_indexed ? 0x00008000 : 0);
    const int32_t row_bytes = read_u16(rdram, texture + TextureRecord::kRowBytes);
    append_command(rdram, head, 0xFD100000,
         read_u32(rdram, texture + TextureRecord::kPixels) + static_cast<uint32_t>(row_bytes * first_row));
    append_command(rdram, head, 0xF5100000 | (static_cast<uint32_t>(tmem) & 0x1FF), 0x07000000);
    append_command(rdram, head, 0xE6000000, 0);

    const int32_t budget = (indexed ? 0x800 : 0x1000) - 8 * tmem;
    if (row_bytes == 0) {
        do_break(function_address::func_800923E8);  // the game's divide trap: no data has empty rows
    }
    int32_t fit = budget / row_bytes;
    const int32_t height = read_u16(rdram, texture + TextureRecord::kHeight);
    if (fit < height) {
        fit &= ~1;
    }
    const int32_t rows = height - first_row < fit ? height - first_row : fit;
    const int32_t c = row_bytes * rows / 2 - 1;
    append_command(rdram, head, 0xF3000000, 0x07000000 | (static_cast<uint32_t>(c < 0x800 ? c : 0x7FF) & 0xFFF) << 12);
    append_command(rdram, head, 0xE7000000, 0);
}

// Builds the display list of material instance a0: a static one is copied once into the main
// pool; an animated one (or one whose owner animates it, a1 non-zero) gets a place in segment 1
// and joins the per-frame rebuild list. Returns the list's address.
GAME_FUNCTION(0x800922C4, func_800922C4) {
    const uint32_t instance = a0(ctx);
    const uint32_t owner_animated = a1(ctx);

    const uint32_t bytes = material_data::kBuildBufferBytes;
    StackFrame frame(rdram, ctx, 0x20 + bytes);
    const uint32_t head = frame.at(0x10), buffer = frame.at(0x20);
    write_u32(rdram, head + H::kStart, bytes);
    write_u32(rdram, head + H::kBufferStart, buffer);
    write_u32(rdram, head + H::kCursor, buffer);
    write_u32(rdram, head + H::kEnd, buffer + bytes);
    call(rdram, ctx, func_800926B8, {head, instance});
    const uint32_t count = (read_u32(rdram, head + H::kCursor) - buffer) / 8;
    write_u32(rdram, instance + TextureTableEntry::kCommandCount, count);

    const uint32_t reference = read_u32(rdram, instance + TextureTableEntry::kMaterial);
    const bool is_static = reference_kind(reference) != kReferenceLoaded ||
                           (read_s16(rdram, reference + MaterialRecord::kFrameSpeed) == 0 &&
                            read_u32(rdram, reference + MaterialRecord::kScrollS0) == 0 &&
                            read_u32(rdram, reference + MaterialRecord::kScrollS1) == 0);
    if (owner_animated == 0 && is_static) {
        const uint32_t copy = call(rdram, ctx, main_alloc_copy, {count * 8, buffer});
        write_u32(rdram, instance + TextureTableEntry::kDisplayList, copy);
        set_v0(ctx, copy);
        return;
    }
    const uint32_t state = call(rdram, ctx, main_alloc_bzero, {MaterialScrollState::kSize});
    write_u32(rdram, instance + TextureTableEntry::kScrollState, state);
    const uint32_t offset = read_u32(rdram, graphics::kSegment1BytesUsed);
    write_u32(rdram, graphics::kSegment1BytesUsed, offset + count * 8);
    const uint32_t segment_one = 0x01000000;
    write_u32(rdram, instance + TextureTableEntry::kDisplayList, segment_one + offset);
    write_s32(rdram, state + MaterialScrollState::kAutomatic, owner_animated == 0 ? 1 : 0);
    write_u32(rdram, state + MaterialScrollState::kNext, read_u32(rdram, texture_words::kRebuildListHead));
    write_u32(rdram, texture_words::kRebuildListHead, instance);
    set_v0(ctx, segment_one + offset);
}

// Rebuilds every instance of the rebuild list in its segment-1 area.
GAME_FUNCTION(0x80092050, func_80092050) {
    uint32_t instance = read_u32(rdram, texture_words::kRebuildListHead);
    while (instance != 0) {
        call(rdram, ctx, func_80092094, {instance});
        instance = read_u32(rdram, read_u32(rdram, instance + TextureTableEntry::kScrollState) + MaterialScrollState::kNext);
    }
}

// Writes instance a0's list in place with last frame's animation values, then advances the
// animation to the game time when the clock drives it.
GAME_FUNCTION(0x80092094, func_80092094) {
    const uint32_t instance = a0(ctx);

    const uint32_t size = read_u32(rdram, instance + TextureTableEntry::kCommandCount) * 8;
    const uint32_t segmented = read_u32(rdram, instance + TextureTableEntry::kDisplayList);
    const uint32_t address = (segmented & 0xFFFFFF) + read_u32(rdram, graphics::kSegmentTable + 4 * ((segmented >> 24) & 0xF));
    {
        StackFrame frame(rdram, ctx, 0x20);
        const uint32_t head = frame.at(0x10);
        write_u32(rdram, head + H::kStart, size);
        write_u32(rdram, head + H::kBufferStart, address);
        write_u32(rdram, head + H::kCursor, address);
        write_u32(rdram, head + H::kEnd, address + size);
        call(rdram, ctx, func_800926B8, {head, instance});
    }

    const uint32_t material = read_u32(rdram, instance + TextureTableEntry::kMaterial);
    const uint32_t state = read_u32(rdram, instance + TextureTableEntry::kScrollState);
    if (reference_kind(material) != kReferenceLoaded || state == 0 ||
        read_s32(rdram, state + MaterialScrollState::kAutomatic) == 0) {
        return;
    }
    const float t = game_time(rdram);
    const int16_t frame_speed = read_s16(rdram, material + MaterialRecord::kFrameSpeed);
    const int32_t count = read_u8(rdram, material + MaterialRecord::kTextureCount);
    // A material without textures keeps its frame (the game divided by zero); a negative speed
    // gives frames counted back from the last texture instead of indices before the array.
    if (frame_speed != 0 && count != 0) {
        int32_t frame = trunc_w(static_cast<float>(frame_speed) * read_f32(rdram, material_data::kFrameScale) * t) % count;
        if (frame < 0) {
            frame += count;
        }
        write_s32(rdram, state + MaterialScrollState::kFrame, frame);
    }
    const uint32_t speeds[4] = {MaterialRecord::kScrollS0, MaterialRecord::kScrollT0, MaterialRecord::kScrollS1,
                                MaterialRecord::kScrollT1};
    const uint32_t values[4] = {MaterialScrollState::kScrollS0, MaterialScrollState::kScrollT0,
                                MaterialScrollState::kScrollS1, MaterialScrollState::kScrollT1};
    for (int i = 0; i < 4; i++) {
        const int16_t speed = read_s16(rdram, material + speeds[i]);
        if (speed != 0) {
            const float scaled = static_cast<float>(speed) * read_f32(rdram, material_data::kScrollScale[i]) * t;
            write_f32(rdram, state + values[i], fmod_positive(rdram, ctx, scaled, read_f32(rdram, material_data::kScrollModulus[i])));
        }
    }
}
