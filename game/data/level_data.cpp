// The game data tables read once at start-up from the data header (levels, texture slots,
// messages), the level-table lookups, and the level block loader that creates a block's objects
// from their chunks.
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

// Index of the first level-table entry with the id, -1 when none.
int32_t find_level(const uint8_t* rdram, uint32_t id) {
    const uint32_t table = read_u32(rdram, game_tables::kLevelTable);
    const int32_t count = read_s32(rdram, game_tables::kLevelCount);
    for (int32_t i = 0; i < count; i++) {
        if (read_u32(rdram, table + LevelTableEntry::kSize * static_cast<uint32_t>(i) + LevelTableEntry::kId) == id) {
            return i;
        }
    }
    return -1;
}

uint32_t permanent_block(uint8_t* rdram, mivora_context* ctx, uint32_t bytes, bool cleared) {
    const uint32_t block = call(rdram, ctx, func_800613F8, {bytes});
    if (cleared) {
        call(rdram, ctx, bzero_mivora, {block, bytes});
    }
    return block;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Reads the game data header into the permanent level, texture-slot and message tables and makes
// the message buffer pool. Must run once before the first level loads. A header of another
// version leaves the tables empty.
GAME_FUNCTION(0x800856AC, func_800856AC) {
    namespace H = GameDataHeader;
    const uint32_t base = texture_words::kTextureArea;
    call(rdram, ctx, push_second_heap_state);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t chunk_header = frame.at(0x10);
    call(rdram, ctx, dma_read, {H::kCartridgeAddress, chunk_header, Chunk::kHeaderSize});
    const uint32_t payload_bytes = read_u32(rdram, chunk_header + Chunk::kSize) - Chunk::kHeaderSize;
    const uint32_t header = call(rdram, ctx, alloc_second_heap, {payload_bytes});
    call(rdram, ctx, dma_read, {H::kCartridgeAddress + Chunk::kHeaderSize, header, payload_bytes});

    if (read_u32(rdram, header + H::kVersion) != H::kExpectedVersion) {
        for (uint32_t word : {texture_words::kAddressCount, game_tables::kLevelTable, game_tables::kLevelCount,
                              texture_words::kLevelTable, texture_words::kLevelTableCount, texture_words::kAddressTableRom}) {
            write_u32(rdram, word, 0);
        }
        call(rdram, ctx, pop_second_heap_state);
        return;
    }

    const uint32_t slots = read_u16(rdram, header + H::kTextureSlotCount);
    const uint32_t messages = read_u16(rdram, header + H::kMessageCount);
    const uint32_t levels = read_u16(rdram, header + H::kLevelCount);
    write_u32(rdram, texture_words::kLevelTableCount, slots);
    write_u32(rdram, game_tables::kMessageCount, messages);
    write_u32(rdram, game_tables::kLevelCount, levels);
    write_u32(rdram, texture_words::kAddressCount, read_u16(rdram, header + H::kAddressTableCount));
    write_u32(rdram, texture_words::kAddressTableRom, base + read_u32(rdram, header + H::kAddressTableOffset));

    const uint32_t texture_table = permanent_block(rdram, ctx, slots * TextureTableEntry::kSize, true);
    write_u32(rdram, texture_words::kLevelTable, texture_table);
    const uint32_t message_table = permanent_block(rdram, ctx, messages * MessageTableEntry::kSize, true);
    write_u32(rdram, game_tables::kMessageTable, message_table);
    const uint32_t level_table = permanent_block(rdram, ctx, levels * LevelTableEntry::kSize, false);
    write_u32(rdram, game_tables::kLevelTable, level_table);

    uint32_t at = header + H::kTextureSlots;
    for (uint32_t i = 0; i < slots; i++, at += 4) {
        const uint32_t word = read_u32(rdram, at);
        const uint32_t kept = reference_kind(word) == H::kPlainColourKind ? word & 0x0FFFFFFFu : base + word;
        write_u32(rdram, texture_table + TextureTableEntry::kSize * i + TextureTableEntry::kMaterial, kept);
    }
    uint32_t largest = game_tables::kSmallestMessageBuffer;
    for (uint32_t i = 0; i < messages; i++, at += H::kMessageEntryBytes) {
        const uint32_t entry = message_table + MessageTableEntry::kSize * i;
        const uint32_t raised = (read_u16(rdram, at + 2) + 15u) & 0xFFF0u;
        write_u16(rdram, entry + MessageTableEntry::kValue, read_u16(rdram, at));
        write_u16(rdram, entry + MessageTableEntry::kByteSize, static_cast<uint16_t>(raised));
        write_u32(rdram, entry + MessageTableEntry::kAddress, base + read_u32(rdram, at + 4));
        largest = raised > largest ? raised : largest;
    }
    call(rdram, ctx, func_8007F494, {game_tables::kMessagePool, largest, game_tables::kMessageBuffers});
    for (uint32_t i = 0; i < levels; i++, at += H::kLevelEntryBytes) {
        const uint32_t entry = level_table + LevelTableEntry::kSize * i;
        write_u32(rdram, entry + LevelTableEntry::kId, read_u32(rdram, at));
        write_u32(rdram, entry + LevelTableEntry::kBlock, base + read_u32(rdram, at + 4));
    }
    call(rdram, ctx, pop_second_heap_state);
}

// Index of the first level-table entry with the level id, -1 when none.
GAME_FUNCTION(0x80087FA0, func_80087FA0) {
    const uint32_t id = a0(ctx);
    set_v0(ctx, static_cast<uint32_t>(find_level(rdram, id)));
}

// Block address of the first level-table entry with the level id, 0 when none.
GAME_FUNCTION(0x80087F58, func_80087F58) {
    const uint32_t id = a0(ctx);
    const int32_t index = find_level(rdram, id);
    const uint32_t table = read_u32(rdram, game_tables::kLevelTable);
    set_v0(ctx, index < 0 ? 0 : read_u32(rdram, table + LevelTableEntry::kSize * static_cast<uint32_t>(index) +
                                                    LevelTableEntry::kBlock));
}

// Loads one level block: its header chunk (the carry-over settings, taken into the world only when
// readHeader is set), then its object chunks, each object loading its own children from the same
// cursor. The block's instancers collect on their own list while it loads.
GAME_FUNCTION(0x800882B8, func_800882B8) {
    const uint32_t world = a0(ctx);
    const uint32_t address = a1(ctx);
    const uint32_t read_header = a2(ctx);
    const uint32_t saved_instancers = read_u32(rdram, level_words::kInstancerList);
    write_u32(rdram, level_words::kInstancerList, 0);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(0x10);
    const uint32_t header_out = frame.at(0x14);
    write_u32(rdram, cursor, address);

    call(rdram, ctx, push_second_heap_state);
    call(rdram, ctx, func_80085584, {cursor, header_out});
    const uint32_t header = read_u32(rdram, header_out);
    const uint32_t objects = read_u32(rdram, header + LevelBlockHeader::kObjectCount);
    if (read_header != 0) {
        const uint32_t count = read_u32(rdram, header + LevelBlockHeader::kValueCount);
        write_u32(rdram, world + GameWorld::kCarryOverMode, read_u32(rdram, header + LevelBlockHeader::kCarryOverMode));
        write_u32(rdram, world + GameWorld::kCarryOverCount, count);
        if (static_cast<int32_t>(count) > 0) {
            const uint32_t values = call(rdram, ctx, main_alloc_nozero, {count * 4});
            for (uint32_t i = 0; i < count; i++) {
                write_u32(rdram, values + 4 * i, read_u32(rdram, header + LevelBlockHeader::kValues + 4 * i));
            }
            write_u32(rdram, world + GameWorld::kCarryOverValues, values);
        }
    }
    call(rdram, ctx, pop_second_heap_state);

    for (uint32_t i = 0; i < objects; i++) {
        call(rdram, ctx, func_80087418, {cursor, world, 0});
    }
    write_u32(rdram, level_words::kInstancerList, saved_instancers);
}
