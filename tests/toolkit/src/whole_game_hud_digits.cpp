// The whole game's synthetic data set, its HUD digits: ten pictures of the digits 0 to 9, each a
// texture block on the cartridge (the even digits compressed, the odd ones plain), a material on
// the cartridge that names it, a level texture slot for the material, and the level property
// through which the level's data appends the slots' materials to the HUD image table. The game
// loads each picture through load_texture when the property hands its slot to the HUD.
#include "quorix_test/whole_game_hud.h"

#include <stdexcept>
#include <utility>
#include <string>

#include "quorix_game/data.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_textures.h"

namespace quorix_test {
namespace {

namespace qg = quorix::game;

// The glyphs, top row first: '#' lit.
constexpr const char* kGlyphs[kHudDigitCount][kHudDigitHeight] = {
    {"..####..", ".##..##.", ".##.###.", ".###.##.", ".##..##.", ".##..##.", "..####..", "........"},
    {"...##...", "..###...", "...##...", "...##...", "...##...", "...##...", ".######.", "........"},
    {"..####..", ".##..##.", ".....##.", "....##..", "...##...", "..##....", ".######.", "........"},
    {"..####..", ".##..##.", ".....##.", "...###..", ".....##.", ".##..##.", "..####..", "........"},
    {"....##..", "...###..", "..####..", ".##.##..", ".######.", "....##..", "....##..", "........"},
    {".######.", ".##.....", ".#####..", ".....##.", ".....##.", ".##..##.", "..####..", "........"},
    {"..####..", ".##.....", ".#####..", ".##..##.", ".##..##.", ".##..##.", "..####..", "........"},
    {".######.", ".....##.", "....##..", "...##...", "..##....", "..##....", "..##....", "........"},
    {"..####..", ".##..##.", ".##..##.", "..####..", ".##..##.", ".##..##.", "..####..", "........"},
    {"..####..", ".##..##.", ".##..##.", "..#####.", ".....##.", "....##..", "..###...", "........"},
};

constexpr uint32_t kPixelBytes = uint32_t{kHudDigitRowBytes} * kHudDigitHeight;

} // namespace

bool hud_digit_lit(uint32_t digit, uint32_t x, uint32_t y) { return kGlyphs[digit][y][x] == '#'; }

std::vector<uint8_t> hud_digit_pixels(uint32_t digit) {
    std::vector<uint8_t> bytes;
    for (uint32_t stored = 0; stored < kHudDigitHeight; stored++) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < kHudDigitWidth; x++) {
            const uint16_t texel = hud_digit_lit(digit, x, kHudDigitHeight - 1 - stored) ? kHudDigitLit : kHudDigitClear;
            row.push_back(static_cast<uint8_t>(texel >> 8));
            row.push_back(static_cast<uint8_t>(texel));
        }
        if (stored % 2 == 1) {
            for (size_t word = 0; word < row.size(); word += 8) {
                for (size_t k = 0; k < 4; k++) std::swap(row[word + k], row[word + 4 + k]);
            }
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

PropertyChunk hud_image_properties(uint16_t first_slot) {
    PropertyChunk chunk;
    for (uint32_t digit = 0; digit < kHudDigitCount; digit++) chunk.word(kPropertyHudImage, first_slot + digit);
    return chunk;
}

WholeGameImage& write_hud_digits(WholeGameImage& image, uint16_t first_slot) {
    GameDataHeaderWriter header = written_game_data_header(image);
    if (header.texture_slots.size() != first_slot) {
        throw std::logic_error("the HUD digits take the level texture slots from " + std::to_string(first_slot) +
                               " on, yet the header holds " + std::to_string(header.texture_slots.size()));
    }

    // The pictures' blocks: 16-bit RGBA, the even digits compressed.
    TextureHeader picture;
    picture.width = kHudDigitWidth;
    picture.height = kHudDigitHeight;
    picture.row_bytes = kHudDigitRowBytes;
    picture.pixel_bytes = kPixelBytes;
    std::vector<TextureBlockSpec> blocks;
    for (uint32_t digit = 0; digit < kHudDigitCount; digit++) {
        blocks.push_back({picture, hud_digit_pixels(digit), digit % 2 == 0 ? TextureStorage::Compressed : TextureStorage::Plain,
                          "the HUD digits' texture blocks"});
    }
    const uint16_t first_texture = add_texture_blocks(image, blocks);
    header = written_game_data_header(image);

    // A material per digit on the cartridge, each in its level texture slot: point-sampled (the
    // HUD draws with point sampling anyway), tinted by its environment colour.
    MaterialHeader material;
    material.flags = qg::MaterialRecord::kFlagPointSampled;
    material.env_colour = kHudDigitColour;
    for (uint32_t digit = 0; digit < kHudDigitCount; digit++) {
        const std::vector<uint8_t> record = material_record(material, {static_cast<uint16_t>(first_texture + digit)});
        const uint32_t at = free_rom(image, kLevelBlocksRom, record.size());
        image.rom_bytes(at, record, "the HUD digits' materials");
        header.texture_slots.push_back(at - static_cast<uint32_t>(kGameDataRomOffset));
    }
    rewrite_game_data_header(image, header);

    // The image property: a handler that takes the slot.
    constexpr uint32_t kHandlerKind = 3;
    return image.property_descriptor(kPropertyHudImage, kHandlerKind, 0, qg::function_address::func_80077B24,
                                     "the property descriptors");
}

} // namespace quorix_test
