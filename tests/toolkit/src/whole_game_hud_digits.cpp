// The whole game's synthetic data set, its HUD digits: ten pictures of the digits 0 to 9, each a
// loaded texture record with its pixels in the game's data, a material on the cartridge that
// names it, a level texture slot for the material, and the level property through which the
// level's data appends the slots' materials to the HUD image table.
//
// The pictures are loaded records rather than texture blocks on the cartridge: a block is read
// by a handler the texture handler table names by console address, and the game's block
// handlers have no console address in this build. A texture address table entry that the level
// start's adjustment turns into a console RAM address is taken as a loaded record.
#include "quorix_test/whole_game_hud.h"

#include <stdexcept>
#include <utility>
#include <string>

#include "quorix_game/data.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_test/game_graphics.h"
#include "quorix_test/whole_game_level.h"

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

// The loaded texture records and their pixels, in code space the game never reads as data.
constexpr uint32_t kRecords = 0x80032000, kRecordStride = 0x20;
constexpr uint32_t kPixels = 0x80032200;
constexpr uint32_t kPixelBytes = uint32_t{kHudDigitRowBytes} * kHudDigitHeight;
constexpr uint8_t kSize16 = 2, kFormatRgba = 0;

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
    namespace T = qg::TextureRecord;
    constexpr const char* kTextures = "the HUD digits' textures";
    GameDataHeaderWriter header = written_game_data_header(image);
    if (header.texture_slots.size() != first_slot) {
        throw std::logic_error("the HUD digits take the level texture slots from " + std::to_string(first_slot) +
                               " on, yet the header holds " + std::to_string(header.texture_slots.size()));
    }

    // The loaded records and their pixels.
    for (uint32_t digit = 0; digit < kHudDigitCount; digit++) {
        const uint32_t record = kRecords + kRecordStride * digit, pixels = kPixels + kPixelBytes * digit;
        image.game_u32(record + T::kWidth, uint32_t{kHudDigitWidth} << 16 | kHudDigitHeight, kTextures);
        image.game_u32(record + T::kSizeCode, uint32_t{kSize16} << 24 | uint32_t{kFormatRgba} << 16 | kHudDigitRowBytes,
                       kTextures);
        image.game_u32(record + T::kPixelBytes, kPixelBytes, kTextures);
        image.game_u32(record + T::kPaletteBytes, 0, kTextures);
        image.game_u32(record + T::kPixels, pixels, kTextures);
        image.game_u32(record + T::kPalette, 0, kTextures);
        image.game_bytes(pixels, hud_digit_pixels(digit), kTextures);
    }

    // The texture address table: the entries already there, then one per digit that the level
    // start's adjustment (plus the texture area's cartridge address, wrapping) turns into its
    // record's console address.
    const std::vector<uint8_t> rom = image.cartridge().bytes();
    std::vector<uint8_t> table;
    const size_t old_table = kGameDataRomOffset + header.address_table_offset;
    for (uint32_t i = 0; i < 4u * header.address_table_count; i++) table.push_back(rom.at(old_table + i));
    const uint16_t first_texture = header.address_table_count;
    for (uint32_t digit = 0; digit < kHudDigitCount; digit++) {
        const uint32_t entry = kRecords + kRecordStride * digit - qg::texture_words::kTextureArea;
        for (int shift = 24; shift >= 0; shift -= 8) table.push_back(static_cast<uint8_t>(entry >> shift));
    }
    const uint32_t table_rom = free_rom(image, kLevelBlocksRom, table.size());
    image.rom_bytes(table_rom, table, "the texture address table");
    header.address_table_offset = table_rom - static_cast<uint32_t>(kGameDataRomOffset);
    header.address_table_count = static_cast<uint16_t>(first_texture + kHudDigitCount);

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
    namespace P = qg::PropertyDescriptor;
    const uint32_t descriptor = P::kTable + P::kSize * kPropertyHudImage;
    image.game_u32(descriptor + P::kKind, kHandlerKind, "the property descriptors");
    image.game_u32(descriptor + P::kOffset, 0, "the property descriptors");
    return image.game_u32(descriptor + P::kHandler, qg::function_address::func_80077B24, "the property descriptors");
}

} // namespace quorix_test
