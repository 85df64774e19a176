// The whole game's synthetic data set, its textures: texture blocks on the cartridge that the
// game loads through load_texture (the level's materials and the HUD's digit pictures name them
// by their index in the texture address table), stored plain or compressed, and the constants
// the textured materials' display lists read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quorix_test/game_graphics.h"
#include "quorix_test/whole_game.h"

namespace quorix_test {

// How a block holds its pixels: as they are, loaded by the plain copy, or in the game's LZ scheme
// (the decompression parameters' first record), loaded by the decompression. The load descriptor
// names the handler table's word of each (whole_game_routines.h).
enum class TextureStorage { Plain, Compressed };

struct TextureBlockSpec {
    TextureHeader header;
    std::vector<uint8_t> pixels;  // as loaded into console RAM
    TextureStorage storage;
    std::string_view what;
};

// Puts the blocks on the cartridge and appends an entry for each to the texture address table of
// the game data header as written so far (header and table rewritten); the table index of the
// first. A compressed block whose stored size came out equal to its pixel size is refused: its
// handler would be taken for the plain copy.
uint16_t add_texture_blocks(WholeGameImage& image, const std::vector<TextureBlockSpec>& blocks);

// A 16-bit RGBA (5-5-5-1) texel of an opaque colour.
uint16_t opaque_texel(uint8_t red, uint8_t green, uint8_t blue);

// A square picture of 16 x 16 opaque texels, the columns left of the middle in `left` and the rest
// in `right` (rows top first, each texel big-endian), and its header.
inline constexpr uint16_t kStripedSide = 16;
std::vector<uint8_t> striped_pixels(const std::array<uint8_t, 3>& left, const std::array<uint8_t, 3>& right);
TextureHeader striped_header();

// What a textured material's display list reads for a single-texture material of the data set:
// the first colour-combiner descriptor, which passes the texel's colour unlit and opaque (so a
// drawn texel shows as it is stored), the pass-through second cycle, and the tile and texture
// scales under which a model's texture coordinates count texels in 10.5 fixed point.
WholeGameImage& write_textured_material_constants(WholeGameImage& image);
// The render mode of the data set's textured materials: the opaque z-buffered surface of the
// plain colours, on their layer.
inline constexpr uint32_t kTexturedMaterialMode = 0x12010101;

} // namespace quorix_test
