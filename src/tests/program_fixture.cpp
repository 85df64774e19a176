// Test-only definitions for the test build of the program (never linked into quorix-m): the
// game-side symbols a synthetic cartridge needs, and the ROM digest taken from
// QUORIX_TEST_ROM_DIGEST so a test can exercise both the checked and unchecked path.
#include <cstdlib>

#include "quorix/game_registration.h"
#include "quorix/generated.h"

namespace {
SectionTableEntry g_sections[1] = {};
const int32_t g_overlay_index[1] = {-1};
const mivora::overlays::overlay_section_table_data_t g_table{g_sections, 0, 37};
const mivora::overlays::overlays_by_index_t g_overlays{g_overlay_index, 1};
} // namespace

extern "C" uint64_t get_entrypoint_address() {
    const char* text = std::getenv("QUORIX_TEST_ENTRYPOINT");
    const uint32_t address = text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : 0x80000E64u;
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(address)));
}
extern "C" const char* get_rom_name() { return "XBQA.z64"; }
const mivora::overlays::overlay_section_table_data_t& quorix::generated::section_table() { return g_table; }
const mivora::overlays::overlays_by_index_t& quorix::generated::overlay_table() { return g_overlays; }
uint64_t quorix::expected_rom_digest() {
    const char* text = std::getenv("QUORIX_TEST_ROM_DIGEST");
    return text ? std::strtoull(text, nullptr, 0) : 0;
}
