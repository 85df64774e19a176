// The message box's texts for tests that run the game's own message requests: one short text per
// id on the cartridge (each at its own ROM place, which the text index names), the text index
// and the pool of four text buffers as a level's data leaves them, the cartridge request queue
// empty on the runtime's DMA completion queue, and the box's three slots empty. A request then
// loads its text through the real cartridge queue and the runtime's PI; the box's slots say
// which text it loads and shows.
#pragma once

#include <cstdint>
#include <vector>

#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"

namespace quorix_test {

struct MessageTexts {
    std::vector<int32_t> ids;
    // Where the texts lie on the cartridge (0x40 apart, in the order of `ids`) and where the
    // text index and the buffers' block go in console RAM (0x200 bytes of index, then the pool).
    uint32_t rom_offset = 0xFF000;
    uint32_t ram_area = 0x807F0000;

    // Writes the texts into a cartridge image the test loads itself.
    void put(CartridgeImage& image) const;
    // The console side: index, pool, queues and the box's empty slots.
    void plant(ConsoleRam& ram) const;
    // Both, on a cartridge of their own that becomes the runtime's ROM.
    void load(ConsoleRam& ram) const;
};

// The text the message box loads (-1 none) and the one it shows (-1 none).
int32_t message_loading(const ConsoleRam& ram);
int32_t message_current(const ConsoleRam& ram);

} // namespace quorix_test
