// The whole game's synthetic data set, its HUD digits: ten textured digit images (0 to 9) the
// level's data appends to the HUD image table, and where the two progress counters that draw
// them stand. The counters are HUD elements of the game's own progress pages: the total value
// (0x800ABD00, shown after every pickup and on the pause) and the group value (0x800ABC40, shown
// on the pause); each writes its value as digit sprites, and the HUD draw loads a digit's
// picture into texture memory and draws it as a texture rectangle.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quorix_test/game_streams.h"
#include "quorix_test/hud_records.h"
#include "quorix_test/whole_game.h"

namespace quorix_test {

// The digit pictures: 8 x 8 texels of 16-bit RGBA (5-5-5-1), a lit texel opaque white and the
// rest transparent; the materials' environment colour (red, green, blue, alpha) tints them.
inline constexpr uint32_t kHudDigitCount = 10;
inline constexpr uint16_t kHudDigitWidth = 8, kHudDigitHeight = 8;
inline constexpr uint16_t kHudDigitRowBytes = 2 * kHudDigitWidth;
inline constexpr uint32_t kHudDigitColour = 0xFFE040FF;
inline constexpr uint16_t kHudDigitLit = 0xFFFF, kHudDigitClear = 0x0000;

// Whether texel (x, y) of a digit's picture is lit, y counted from the picture's top row.
bool hud_digit_lit(uint32_t digit, uint32_t x, uint32_t y);
// A digit's pixel data as the game's data holds it: HUD pictures are stored bottom row first,
// and the draw loads them as one block without a row step, so every odd stored row has the two
// 32-bit halves of each of its 64-bit words exchanged (the order texture memory keeps odd rows
// in).
std::vector<uint8_t> hud_digit_pixels(uint32_t digit);

// The level object whose properties load the images, and its property (the HUD's image loader,
// a handler taking a level texture slot).
inline constexpr uint32_t kHudImagesObjectId = 8;
inline constexpr uint16_t kPropertyHudImage = 56;
// The object's properties: one HUD image per digit, 0 to 9 (image index = digit), from the
// level texture slots `first_slot` on.
PropertyChunk hud_image_properties(uint16_t first_slot);

// The digits' data: a texture block per digit on the cartridge (the even digits compressed, the
// odd ones plain) and its texture address table entry, a material per digit on the cartridge in
// the level texture slots from `first_slot` on (the game data header as written so far gets them;
// it must hold exactly `first_slot` slots), and the image property's descriptor.
WholeGameImage& write_hud_digits(WholeGameImage& image, uint16_t first_slot);


} // namespace quorix_test
