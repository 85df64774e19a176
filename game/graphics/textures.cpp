// Textures: self-describing blocks in the ROM (header, load descriptor, stored pixels, palette)
// loaded into the main pool on first use by a material, the level's texture address table, and
// the teardown that returns the level texture table to its unloaded state.
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/data_reached_functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/memory.h"
#include "quorix_game/neighbours.h"

using namespace quorix::game;

// Loads the texture whose cartridge address is the word at a0 (a texture address table entry)
// into a new record; the entry itself is left as it is.
GAME_FUNCTION_UNPLACED(load_texture) {
    const uint32_t entry = a0(ctx);
    const uint32_t block = read_u32(rdram, entry);

    const uint32_t record = call(rdram, ctx, main_alloc_bzero, {TextureRecord::kSize});
    call(rdram, ctx, dma_read, {block, record, TextureRecord::kHeaderBytes});
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t descriptor = frame.at(0x18);
    call(rdram, ctx, dma_read, {block + TextureBlock::kDescriptor, descriptor, TextureBlock::kDescriptorBytes});
    const uint32_t pixels = call(rdram, ctx, main_alloc_nozero, {read_u32(rdram, record + TextureRecord::kPixelBytes)});
    write_u32(rdram, record + TextureRecord::kPixels, pixels);

    const uint32_t index = read_u8(rdram, descriptor + TextureBlock::kHandlerIndex);
    // A handler word the start left to its blocks is bound, or checked, by this one first.
    bind_texture_handler_by_block(index, block, read_u32(rdram, descriptor + TextureBlock::kStoredBytes),
                                  read_u32(rdram, record + TextureRecord::kPixelBytes));
    const uint32_t handler = read_u32(rdram, texture_words::kHandlerTable + 4 * index);
    call_address(rdram, ctx, handler, {block + TextureBlock::kPixels, descriptor, record});

    const uint32_t palette_bytes = read_u16(rdram, record + TextureRecord::kPaletteBytes);
    if (palette_bytes != 0) {
        const uint32_t palette = call(rdram, ctx, main_alloc_nozero, {palette_bytes});
        write_u32(rdram, record + TextureRecord::kPalette, palette);
        const uint32_t stored = read_u32(rdram, descriptor + TextureBlock::kStoredBytes);
        call(rdram, ctx, dma_read, {block + TextureBlock::kPixels + stored, palette, palette_bytes});
    }
    set_v0(ctx, record);
}

// Pixels stored plain: exactly the record's pixel size is copied. Reached only through the
// handler table; the start binds it where that table names it (data_reached_functions.h).
GAME_FUNCTION_UNPLACED(texture_handler_copy) {
    const uint32_t data = a0(ctx);
    const uint32_t record = a2(ctx);
    call(rdram, ctx, dma_read,
         {data, read_u32(rdram, record + TextureRecord::kPixels), read_u32(rdram, record + TextureRecord::kPixelBytes)});
}

// Pixels stored LZ-compressed: read into second-heap scratch, expanded into the pixel buffer.
// Reached only through the handler table, like the plain copy.
GAME_FUNCTION_UNPLACED(texture_handler_decompress) {
    const uint32_t data = a0(ctx);
    const uint32_t descriptor = a1(ctx);
    const uint32_t record = a2(ctx);

    call(rdram, ctx, push_second_heap_state);
    const uint32_t stored = read_u32(rdram, descriptor + TextureBlock::kStoredBytes);
    const uint32_t scratch = call(rdram, ctx, alloc_second_heap, {stored});
    call(rdram, ctx, dma_read, {data, scratch, stored});
    const uint32_t params = LzParams::kTable + LzParams::kSize * read_u8(rdram, descriptor + TextureBlock::kParamsIndex);
    call_with_stack(rdram, ctx, decompress,
                    {params, stored, scratch, read_u32(rdram, record + TextureRecord::kPixelBytes),
                     read_u32(rdram, record + TextureRecord::kPixels)});
    call(rdram, ctx, pop_second_heap_state);
}

// Reads the level's texture address table into the second heap and turns its offsets into
// cartridge addresses.
GAME_FUNCTION_UNPLACED(adjust_texture_table) {
    const int32_t count = read_s32(rdram, texture_words::kAddressCount);
    const uint32_t bytes = static_cast<uint32_t>(count) * 4;
    const uint32_t table = call(rdram, ctx, alloc_second_heap, {bytes});
    write_u32(rdram, texture_words::kAddressTable, table);
    call(rdram, ctx, dma_read, {read_u32(rdram, texture_words::kAddressTableRom), table, bytes});
    for (int32_t i = 0; i < count; i++) {
        const uint32_t at = table + 4 * static_cast<uint32_t>(i);
        write_u32(rdram, at, read_u32(rdram, at) + texture_words::kTextureArea);
    }
}

// The table's block goes with the second heap's state; only the word is cleared.
GAME_FUNCTION_UNPLACED(reset_texture_table) { write_u32(rdram, texture_words::kAddressTable, 0); }

// Level teardown: every loaded material slot gets its ROM reference back and loses its list and
// animation state, the rebuild list empties and the HUD image table is cleared.
GAME_FUNCTION(0x800942E0, func_800942E0) {
    const uint32_t table = read_u32(rdram, texture_words::kLevelTable);
    const int32_t count = read_s32(rdram, texture_words::kLevelTableCount);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t slot = table + TextureTableEntry::kSize * static_cast<uint32_t>(i);
        const uint32_t reference = read_u32(rdram, slot + TextureTableEntry::kMaterial);
        if (reference_kind(reference) == kReferenceLoaded) {
            write_u32(rdram, slot + TextureTableEntry::kMaterial, read_u32(rdram, reference + MaterialRecord::kReference));
        }
        write_u32(rdram, slot + TextureTableEntry::kDisplayList, 0);
        write_u32(rdram, slot + TextureTableEntry::kScrollState, 0);
    }
    write_u32(rdram, texture_words::kRebuildListHead, 0);
    call(rdram, ctx, bzero_mivora, {HudImage::kTable, texture_words::kHudImageTableBytes});
    write_u32(rdram, HudImage::kTable + texture_words::kHudImageTableBytes, 0);
}
