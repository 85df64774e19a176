// The whole game's synthetic data set, its text: the font the game's text code reads (its
// descriptor, the index by byte code and the glyph records with their images), the text
// renderer's block and constants, the message box's constants, and messages on the cartridge,
// listed in the game data header: the level's one message, and the writer other parts of the set
// add theirs with (the menu's pause messages). The level shows its message through its own
// message path: a message trigger box around the start marker (whole_game_level.cpp places it)
// requests the message while the player stands in it, and the message box draws it with the font.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "quorix_test/whole_game.h"

namespace quorix_test {

// The font: one glyph per capital letter and the space. Every glyph image is kGlyphWidth x
// kGlyphHeight 8-bit intensity texels; a letter's lit texels fill the columns from
// kGlyphInkLeft to kGlyphInkRight and the rows from kGlyphInkTop to kGlyphInkBottom
// (inclusive), the rest dark. A glyph advances kGlyphWidth text units (pixels at the plain scale).
inline constexpr int32_t kGlyphWidth = 8, kGlyphHeight = 16;
inline constexpr int32_t kGlyphInkLeft = 1, kGlyphInkRight = 6, kGlyphInkTop = 2, kGlyphInkBottom = 13;
// Where the font lies in the game's data: the glyph count word, the index table (one s32 per byte
// code, -1 for none), the glyph records (the space first, then 'A' to 'Z') and the letters' images.
inline constexpr uint32_t kFontArea = 0x800A8000;
inline constexpr uint32_t kFontCount = kFontArea, kFontIndex = kFontArea + 0x10, kFontGlyphs = kFontArea + 0x240,
                          kFontImages = kFontArea + 0x400;
inline constexpr int32_t kFontCodes = 128;
// The console address of the image of a letter's glyph.
constexpr uint32_t glyph_image(char letter) {
    return kFontImages + static_cast<uint32_t>(kGlyphWidth * kGlyphHeight) * static_cast<uint32_t>(letter - 'A');
}
// The text renderer's block draws the glyphs as intensity images of 8-bit texels.
inline constexpr uint8_t kGlyphFormatIntensity = 4, kGlyphTexelSize8 = 1;

// The level's message: its text id, its one line, the centre of its box in frame pixels, and the
// colours of the box and of the text (red, green, blue, alpha). It is timed with no display time:
// it stays while the player stands in the trigger box, and the player keeps the controls.
inline constexpr uint16_t kLevelMessageId = 21;
inline constexpr std::string_view kLevelMessageLine = "HELLO";
inline constexpr int32_t kLevelMessageCentreX = 250, kLevelMessageCentreY = 200;
inline constexpr std::array<uint8_t, 4> kLevelMessageBoxColour{0x20, 0x30, 0xA0, 0xFF};
// (The text's colour is none of the level's own, so that no surface of the level can pass for it.)
inline constexpr std::array<uint8_t, 4> kLevelMessageTextColour{0xF8, 0xF8, 0xF8, 0xFF};

// The message trigger box of the level: its object id, its class id, its point (the start
// marker's, on the floor) and its corners about that point.
inline constexpr uint32_t kMessageSignId = 14;
inline constexpr int32_t kMessageSignClassId = 53;
inline constexpr std::array<float, 3> kMessageSignPoint{4.0f, 4.0f, 0.0f};
inline constexpr std::array<float, 3> kMessageSignLow{-3.0f, -3.0f, -1.0f}, kMessageSignHigh{3.0f, 3.0f, 4.0f};

// The record of a message trigger box as its load reads it: point, axis-angle rotation (none),
// text id, the box's corners and an empty property chunk.
std::vector<uint8_t> message_sign_record();

// A one-line message of the data set: its text id, its line (capitals and spaces, the font's
// glyphs), the centre of its box in frame pixels, the colours of the box and of the text (red,
// green, blue, alpha) and its display time in the message box's units (0: it stays until
// something closes it). It is timed (the player keeps the controls) and its own follow-up.
struct TextMessage {
    uint16_t id = 0;
    std::string_view line;
    int32_t centre_x = 160, centre_y = 120;
    std::array<uint8_t, 4> box_colour{}, text_colour{};
    uint16_t display_time = 0;
};

// The font, the text renderer's block and constants and the message box's constants (what every
// message the box draws needs; writing them again changes nothing).
WholeGameImage& write_text(WholeGameImage& image);
// A message on the cartridge, with its entry in the game data header as written so far (kept
// sorted by id), under `what`.
WholeGameImage& write_message(WholeGameImage& image, const TextMessage& message, std::string_view what);
// The text and the level's message (write_text, then write_message).
WholeGameImage& write_level_text(WholeGameImage& image);

} // namespace quorix_test
