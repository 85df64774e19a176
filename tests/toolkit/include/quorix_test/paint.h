// Writers for the paint formats: a tinted model (vertex array, VertexColourSet with weights, base
// colours, region range table and TintRange array), texture colour blocks of RGBA 5551 words in
// the level texture table, and the morph-target stream of the level data. Each writes into free
// console RAM from an arena the test names and returns the console addresses it laid out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test::paint {

struct Vertex {
    int16_t base_colour = 0;              // negative: never recoloured
    std::array<uint8_t, 3> rgb{0, 0, 0};
};
struct Range {
    int32_t tint = 0, paintable = 1, first = 0, end = 0;
};
// A vertex colour set; an empty weights / ranges vector writes a 0 pointer.
struct ColourSet {
    std::vector<int8_t> weights;
    std::vector<std::array<uint8_t, 3>> base_colours;
    std::vector<int16_t> region_ranges;
    std::vector<Range> ranges;
};
struct TintedModel {
    uint32_t vertices = 0, colour_set = 0, weights = 0, base_colours = 0, region_ranges = 0, ranges = 0;
};

// Takes 8-byte aligned blocks of console RAM from an arena upward.
class Arena {
public:
    explicit Arena(uint32_t start) : next_(start) {}
    uint32_t take(uint32_t bytes) {
        const uint32_t at = next_;
        next_ += (bytes + 7u) & ~7u;
        return at;
    }

private:
    uint32_t next_;
};

// Writes the vertices and (when `set` is given) the colour set, and fills the object's model
// fields: vertex count, vertex array, colour set and range count.
TintedModel write_tinted_model(ConsoleRam& ram, Arena& arena, uint32_t object, const std::vector<Vertex>& vertices,
                               const ColourSet* set);
// The tint colour table (8 x RGB) and the step table (8 x 8 bytes, row = wanted tint).
void write_tint_tables(ConsoleRam& ram, uint32_t colour_table, const std::array<std::array<uint8_t, 3>, 8>& colours,
                       uint32_t step_table, const std::array<std::array<uint8_t, 8>, 8>& steps);

// One paintable texture of the level texture table: entry `number` of the table at `table`
// names a texture record whose blocks hold the given RGBA 5551 words. Returns the colour data
// address of each block.
std::vector<uint32_t> write_texture_blocks(ConsoleRam& ram, Arena& arena, uint32_t table, int32_t number,
                                           const std::vector<std::vector<uint16_t>>& blocks);
// Packs 5-bit red, green, blue and the alpha bit into an RGBA 5551 word.
constexpr uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return static_cast<uint16_t>(((r & 31u) << 11) | ((g & 31u) << 6) | ((b & 31u) << 1) | (a & 1u));
}

// The morph-target data as the level-data stream stores it (big-endian): flags, then the
// announced arrays (colours padded to an even length), then the nested chunks' bytes.
struct MorphStream {
    std::vector<std::array<int16_t, 3>> vertex_offsets;
    std::vector<std::array<uint8_t, 3>> colours;
    std::vector<std::array<int16_t, 2>> texcoord_offsets;
    bool with_vertices = false, with_colours = false, with_texcoords = false;
    std::vector<uint8_t> nested;   // bytes the nested-chunk reader gets
};
std::vector<uint8_t> morph_stream_bytes(const MorphStream& stream);

} // namespace quorix_test::paint
