// The whole game's synthetic data set, graphics for the program: the geometry microcode's
// segments, which the synthetic cartridge fills with its own bytes and the program is told about
// through QUORIX_TEST_MICROCODE (the renderer knows microcode by the digests of its bytes), and a
// first frame that clears the screen to a colour a test finds in the presented picture.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "quorix_test/whole_game.h"

namespace quorix_test {

// The build record the synthetic microcode stands for (the game's lists are of its family).
inline constexpr const char* kSyntheticMicrocodeBuild = "F3DEX2_FIFO_2_08";
// The bytes the synthetic segments fill and the renderer's digests cover: the text's first 4 KiB,
// and the start of the data segment up to the game's data that follows within it.
inline constexpr uint32_t kSyntheticMicrocodeTextSize = 0x1000, kSyntheticMicrocodeDataSize = 0x40;

// Writes deterministic bytes as the geometry microcode's text and data, where the game's
// graphics tasks name them.
WholeGameImage& write_synthetic_microcode(WholeGameImage& image);

// The QUORIX_TEST_MICROCODE value naming the image's microcode segments (digests of the bytes as
// console RAM holds them once the boot image is placed).
std::string microcode_setting(const WholeGameImage& image);

// The first frame's display list (the one of the game's data that the graphics initialisation
// calls) becomes a branch to a list that fills the whole 320 x 240 screen with the colour; the
// initialisation then draws its black rectangle over the middle, so the colour stays at the
// borders. Replaces what graphics_start wrote there.
WholeGameImage& first_frame_clears_to(WholeGameImage& image, uint8_t red, uint8_t green, uint8_t blue);

// The colour as the screen shows it: the 16-bit framebuffer keeps five bits of each channel,
// widened back to eight by repeating the high bits.
std::array<uint8_t, 3> shown_colour(uint8_t red, uint8_t green, uint8_t blue);

} // namespace quorix_test
