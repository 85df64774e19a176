// The whole game's synthetic data set, its textures: blocks on the cartridge, the texture address
// table that names them, and the constants of the textured materials' display lists.
#include "quorix_test/whole_game_textures.h"

#include <bit>
#include <stdexcept>
#include <string>

#include "quorix_game/graphics.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_routines.h"

namespace quorix_test {
namespace {

namespace qg = quorix::game;

constexpr uint8_t kLzParameters = 0;  // the first record of the decompression parameters

// The colour combiner's input codes the descriptors below use (the console's numbering).
constexpr uint8_t kColourZeroA = 15, kColourZeroB = 15, kColourZeroC = 31, kColourTexel0 = 1, kColourCombined = 0;
constexpr uint8_t kAlphaZero = 7, kAlphaOne = 6, kAlphaCombined = 0;

} // namespace

uint16_t add_texture_blocks(WholeGameImage& image, const std::vector<TextureBlockSpec>& blocks) {
    GameDataHeaderWriter header = written_game_data_header(image);
    const std::vector<uint8_t> rom = image.cartridge().bytes();
    std::vector<uint8_t> table;
    const size_t old_table = kGameDataRomOffset + header.address_table_offset;
    for (uint32_t i = 0; i < 4u * header.address_table_count; i++) table.push_back(rom.at(old_table + i));
    const uint16_t first = header.address_table_count;
    for (const TextureBlockSpec& b : blocks) {
        const bool plain = b.storage == TextureStorage::Plain;
        const std::vector<uint8_t> stored = plain ? b.pixels : lz_encode(b.pixels, LzScheme{});
        if (!plain && stored.size() == b.pixels.size()) {
            throw std::logic_error(std::string(b.what) + " compresses to its own size: its handler would be taken for the plain copy");
        }
        const std::vector<uint8_t> bytes =
            texture_block(b.header, plain ? data_reached::kCopyHandler : data_reached::kDecompressHandler, kLzParameters, stored);
        const uint32_t at = free_rom(image, kLevelBlocksRom, bytes.size());
        image.rom_bytes(at, bytes, b.what);
        const uint32_t entry = at - static_cast<uint32_t>(kGameDataRomOffset);
        for (int shift = 24; shift >= 0; shift -= 8) table.push_back(static_cast<uint8_t>(entry >> shift));
    }
    const uint32_t table_rom = free_rom(image, kLevelBlocksRom, table.size());
    image.rom_bytes(table_rom, table, "the texture address table");
    header.address_table_offset = table_rom - static_cast<uint32_t>(kGameDataRomOffset);
    header.address_table_count = static_cast<uint16_t>(first + blocks.size());
    rewrite_game_data_header(image, header);
    return first;
}

uint16_t opaque_texel(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 3) << 6 | (blue >> 3) << 1 | 1);
}

std::vector<uint8_t> striped_pixels(const std::array<uint8_t, 3>& left, const std::array<uint8_t, 3>& right) {
    std::vector<uint8_t> bytes;
    for (uint16_t y = 0; y < kStripedSide; y++) {
        for (uint16_t x = 0; x < kStripedSide; x++) {
            const auto& c = x < kStripedSide / 2 ? left : right;
            const uint16_t texel = opaque_texel(c[0], c[1], c[2]);
            bytes.push_back(static_cast<uint8_t>(texel >> 8));
            bytes.push_back(static_cast<uint8_t>(texel));
        }
    }
    return bytes;
}

TextureHeader striped_header() {
    TextureHeader h;
    h.width = h.height = kStripedSide;
    h.row_bytes = 2 * kStripedSide;
    h.pixel_bytes = uint32_t{h.row_bytes} * kStripedSide;
    return h;
}

WholeGameImage& write_textured_material_constants(WholeGameImage& image) {
    namespace m = qg::material_data;
    constexpr const char* kWhat = "the textured materials' constants";
    // The first cycle: colour (0 - 0) x 0 + texel 0, alpha (0 - 0) x 0 + 1; the pass-through
    // second cycle takes the first's result.
    image.game_bytes(m::kCombiners, {kColourZeroA, kColourZeroB, kColourZeroC, kColourTexel0, kAlphaZero, kAlphaZero, kAlphaZero, kAlphaOne},
                     kWhat);
    image.game_bytes(m::kCombinerPassThrough,
                     {kColourZeroA, kColourZeroB, kColourZeroC, kColourCombined, kAlphaZero, kAlphaZero, kAlphaZero, kAlphaCombined},
                     kWhat);
    // A material's S and T scale factor 1 gives a tile of (width - 1) x 4 in 10.2 fixed point, and
    // a texture scale of 1.0 (16 texels x 8, times the 0x200 of an unmirrored axis, capped).
    image.game_f32(m::kTileScale1, 1.0f, kWhat);
    image.game_f32(m::kTileScale2, 4.0f, kWhat);
    return image.game_f32(m::kTextureScale, 8.0f * 16.0f / kStripedSide, kWhat);
}

} // namespace quorix_test
