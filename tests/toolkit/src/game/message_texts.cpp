/*
 * Makes message texts for tests. Each id gets a fixed 0x40-byte text in a cartridge image. plant
 * then writes the RAM side that the game's message request uses: a sorted index, the message pool,
 * empty box slots and the DMA queue. load does both in order, first replacing the ROM and then
 * planting RAM.
 */
#include "quorix_test/message_texts.h"

#include <algorithm>

#include "mivora/rom.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/messages.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "tessaline/ultra.h"

namespace quorix_test {
namespace {

using namespace quorix::game;

constexpr uint32_t kTextBytes = 0x40, kIndexBytes = 0x200;
constexpr uint32_t kRomDomain = 0xB0000000;

// A text of the game's form: its header halfwords (flags, centre, width, lines) and a body that
// ends at once; the id in the first line's place so that two texts never read alike.
std::vector<uint8_t> text_bytes(int32_t id) {
    std::vector<uint8_t> bytes(kTextBytes, 0);
    // The id is stored big-endian at 0x10, keeping only its low 16 bits; for example, 0x1234 gives
    // bytes 12 34.
    bytes[0x10] = static_cast<uint8_t>(static_cast<uint32_t>(id) >> 8);
    bytes[0x11] = static_cast<uint8_t>(id);
    return bytes;
}

// Texts sit back to back from rom_offset in the order of ids, so text i begins at rom_offset +
// 0x40·i.
uint32_t rom_place(const MessageTexts& texts, size_t i) { return texts.rom_offset + kTextBytes * static_cast<uint32_t>(i); }

} // namespace

void MessageTexts::put(CartridgeImage& image) const {
    for (size_t i = 0; i < ids.size(); i++) {
        const std::vector<uint8_t> bytes = text_bytes(ids[i]);
        image.put_bytes(rom_place(*this, i), bytes);
    }
}

void MessageTexts::plant(ConsoleRam& ram) const {
    // The index is sorted by id (the request searches it by halves).
    std::vector<std::pair<int32_t, size_t>> sorted;
    // Each id is paired with its original index, so after sorting every entry still points at its
    // own text's ROM place. Duplicate ids give adjacent entries with the same value.
    for (size_t i = 0; i < ids.size(); i++) sorted.emplace_back(ids[i], i);
    std::sort(sorted.begin(), sorted.end());
    for (size_t k = 0; k < sorted.size(); k++) {
        const uint32_t entry = ram_area + MessageTableEntry::kSize * static_cast<uint32_t>(k);
        // The entry keeps only the id's low 16 bits, the same bits the text stores.
        ram.set_half(entry + MessageTableEntry::kValue, static_cast<uint16_t>(sorted[k].first));
        ram.set_half(entry + MessageTableEntry::kByteSize, static_cast<uint16_t>(kTextBytes));
        ram.set_word(entry + MessageTableEntry::kAddress, kRomDomain + rom_place(*this, sorted[k].second));
    }
    ram.set_word(game_tables::kMessageTable, ram_area);
    ram.set_word(game_tables::kMessageCount, static_cast<uint32_t>(sorted.size()));
    // The pool's block starts 0x200 bytes past the index, so the sorted index must fit in 0x200
    // bytes.
    ram.set_word(game_tables::kMessagePool + NodePool::kBlock, ram_area + kIndexBytes);
    // func_8007F3C0 then runs with the pool, the 0x40-byte text size and the buffer table.
    Call(ram).args({game_tables::kMessagePool, kTextBytes, game_tables::kMessageBuffers}).run(func_8007F3C0);
    // The empty slot every slot copies, and the box's three slots.
    ram.set_words(hud::kMessageQueueState, {static_cast<uint32_t>(MessageSlot::kNone), 0, 0, 0, 0});
    for (uint32_t slot : {MessageBox::kCurrent, MessageBox::kLoading, MessageBox::kPrompt}) {
        ram.set_words(hud::kMessageBox + slot, {static_cast<uint32_t>(MessageSlot::kNone), 0, 0, 0, 0});
    }
    // The DMA request list is emptied and the DMA message queue is created with room for one
    // message.
    ram.set_word(DmaRequest::kHead, 0);
    ram.set_word(DmaRequest::kTail, 0);
    osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
}

void MessageTexts::load(ConsoleRam& ram) const {
    CartridgeImage image;
    put(image);
    mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
    plant(ram);
}

// Both readers return the id word of a box slot, which plant sets to MessageSlot::kNone.
int32_t message_loading(const ConsoleRam& ram) {
    return static_cast<int32_t>(ram.word(hud::kMessageBox + MessageBox::kLoading + MessageSlot::kId));
}
int32_t message_current(const ConsoleRam& ram) {
    return static_cast<int32_t>(ram.word(hud::kMessageBox + MessageBox::kCurrent + MessageSlot::kId));
}

} // namespace quorix_test
