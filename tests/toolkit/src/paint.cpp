// Writers of the paint formats (see quorix_test/paint.h).
#include "quorix_test/paint.h"

#include "quorix_game/graphics.h"
#include "quorix_game/paint.h"

namespace quorix_test::paint {

namespace G = quorix::game;

// Lays out a tinted model in arena memory and points the object at it. Each vertex is zeroed
// before its base colour half and RGB bytes are written. With a null set, the object keeps a zero
// colour-set pointer and range count, and only the vertex array is set in the result. Otherwise a
// 0x30-byte colour set is filled with pointers to weights, base colours, region ranges and ranges.
// Of these lists, an empty weights, region-range or range list allocates nothing, and the colour
// set gets out's unchanged field for it.
TintedModel write_tinted_model(ConsoleRam& ram, Arena& arena, uint32_t object, const std::vector<Vertex>& vertices,
                               const ColourSet* set) {
    TintedModel out;
    out.vertices = arena.take(static_cast<uint32_t>(vertices.size()) * G::TintVertex::kSize);
    for (size_t i = 0; i < vertices.size(); i++) {
        const uint32_t v = out.vertices + G::TintVertex::kSize * static_cast<uint32_t>(i);
        for (uint32_t k = 0; k < G::TintVertex::kSize; k += 4) ram.set_word(v + k, 0);
        ram.set_half(v + G::TintVertex::kBaseColour, static_cast<uint16_t>(vertices[i].base_colour));
        ram.set_byte(v + G::TintVertex::kRed, vertices[i].rgb[0]);
        ram.set_byte(v + G::TintVertex::kGreen, vertices[i].rgb[1]);
        ram.set_byte(v + G::TintVertex::kBlue, vertices[i].rgb[2]);
    }
    ram.set_word(object + G::TintedModel::kVertexCount, static_cast<uint32_t>(vertices.size()));
    ram.set_word(object + G::TintedModel::kVertexArray, out.vertices);
    // Cleared first so that an early return for a null set leaves no stale colour data on the
    // object.
    ram.set_word(object + G::TintedModel::kColourSet, 0);
    ram.set_word(object + G::TintedModel::kRangeCount, 0);
    if (set == nullptr) return out;
    out.colour_set = arena.take(0x30);
    for (uint32_t k = 0; k < 0x30; k += 4) ram.set_word(out.colour_set + k, 0);
    if (!set->weights.empty()) {
        out.weights = arena.take(static_cast<uint32_t>(set->weights.size()));
        // Weights are stored one byte each and truncated to 8 bits.
        for (size_t i = 0; i < set->weights.size(); i++) ram.set_byte(out.weights + static_cast<uint32_t>(i), static_cast<uint8_t>(set->weights[i]));
    }
    // Three bytes per base colour plus one extra byte, so this block is allocated even for an
    // empty list: four colours take 13 bytes.
    out.base_colours = arena.take(3 * static_cast<uint32_t>(set->base_colours.size()) + 1);
    for (size_t i = 0; i < set->base_colours.size(); i++) {
        for (uint32_t k = 0; k < 3; k++) ram.set_byte(out.base_colours + 3 * static_cast<uint32_t>(i) + k, set->base_colours[i][k]);
    }
    if (!set->region_ranges.empty()) {
        out.region_ranges = arena.take(2 * static_cast<uint32_t>(set->region_ranges.size()));
        for (size_t i = 0; i < set->region_ranges.size(); i++) {
            // Region ranges are stored as 16-bit halves, truncated from their source values.
            ram.set_half(out.region_ranges + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(set->region_ranges[i]));
        }
    }
    if (!set->ranges.empty()) {
        out.ranges = arena.take(G::TintRange::kSize * static_cast<uint32_t>(set->ranges.size()));
        for (size_t i = 0; i < set->ranges.size(); i++) {
            const uint32_t r = out.ranges + G::TintRange::kSize * static_cast<uint32_t>(i);
            ram.set_word(r + G::TintRange::kTint, static_cast<uint32_t>(set->ranges[i].tint));
            ram.set_word(r + G::TintRange::kPaintable, static_cast<uint32_t>(set->ranges[i].paintable));
            ram.set_word(r + G::TintRange::kFirst, static_cast<uint32_t>(set->ranges[i].first));
            ram.set_word(r + G::TintRange::kEnd, static_cast<uint32_t>(set->ranges[i].end));
        }
    }
    ram.set_word(out.colour_set + G::VertexColourSet::kWeights, out.weights);
    ram.set_word(out.colour_set + G::VertexColourSet::kBaseColours, out.base_colours);
    ram.set_word(out.colour_set + G::VertexColourSet::kRegionRanges, out.region_ranges);
    ram.set_word(out.colour_set + G::VertexColourSet::kRanges, out.ranges);
    // The object's colour-set pointer and range count are written last, after every part the set
    // points to has been filled.
    ram.set_word(object + G::TintedModel::kColourSet, out.colour_set);
    ram.set_word(object + G::TintedModel::kRangeCount, static_cast<uint32_t>(set->ranges.size()));
    return out;
}

// Writes eight tints side by side: three colour bytes per tint at colour_table + 3t and eight step
// bytes per tint at step_table + 8t. For example, tint 2 has its colour at colour_table + 6 and
// its steps at step_table + 16.
void write_tint_tables(ConsoleRam& ram, uint32_t colour_table, const std::array<std::array<uint8_t, 3>, 8>& colours,
                       uint32_t step_table, const std::array<std::array<uint8_t, 8>, 8>& steps) {
    for (uint32_t t = 0; t < 8; t++) {
        for (uint32_t k = 0; k < 3; k++) ram.set_byte(colour_table + 3 * t + k, colours[t][k]);
        for (uint32_t h = 0; h < 8; h++) ram.set_byte(step_table + 8 * t + h, steps[t][h]);
    }
}

// Creates a zeroed 0x28-byte texture and stores its address in entry number of the table. The
// block count is one byte, so sizes above 255 wrap. Each block is a zeroed 0x18-byte record
// holding its colour halves' address and byte length (twice the half count). The returned
// addresses of each block's colour data are in block order, so callers can read or change the
// colours later.
std::vector<uint32_t> write_texture_blocks(ConsoleRam& ram, Arena& arena, uint32_t table, int32_t number,
                                           const std::vector<std::vector<uint16_t>>& blocks) {
    const uint32_t texture = arena.take(0x28);
    for (uint32_t k = 0; k < 0x28; k += 4) ram.set_word(texture + k, 0);
    ram.set_word(table + G::TextureTableEntry::kSize * static_cast<uint32_t>(number), texture);
    ram.set_byte(texture + G::PaintableTexture::kBlockCount, static_cast<uint8_t>(blocks.size()));
    const uint32_t block_list = arena.take(4 * static_cast<uint32_t>(blocks.size()));
    ram.set_word(texture + G::PaintableTexture::kBlocks, block_list);
    std::vector<uint32_t> colour_data;
    for (size_t b = 0; b < blocks.size(); b++) {
        const uint32_t block = arena.take(0x18);
        for (uint32_t k = 0; k < 0x18; k += 4) ram.set_word(block + k, 0);
        const uint32_t colours = arena.take(2 * static_cast<uint32_t>(blocks[b].size()));
        for (size_t i = 0; i < blocks[b].size(); i++) ram.set_half(colours + 2 * static_cast<uint32_t>(i), blocks[b][i]);
        ram.set_half(block + G::PaintableTexture::kBlockBytes, static_cast<uint16_t>(2 * blocks[b].size()));
        ram.set_word(block + G::PaintableTexture::kBlockColours, colours);
        ram.set_word(block_list + 4 * static_cast<uint32_t>(b), block);
        colour_data.push_back(colours);
    }
    return colour_data;
}

// Serialises a morph stream as 16-bit values, high byte first. A flags half comes first, then each
// enabled section as a count half followed by its data, in the order vertices, colours, texcoords,
// and finally the nested bytes copied raw. A single vertex offset {1, -1, 2} gives count 00 01
// followed by 00 01 FF FF 00 02.
std::vector<uint8_t> morph_stream_bytes(const MorphStream& stream) {
    std::vector<uint8_t> out;
    auto half = [&](int32_t v) {
        out.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF));
    };
    half((stream.with_vertices ? G::MorphTarget::kHasVertices : 0) | (stream.with_colours ? G::MorphTarget::kHasColours : 0) |
         (stream.with_texcoords ? G::MorphTarget::kHasTexcoords : 0));
    if (stream.with_vertices) {
        half(static_cast<int32_t>(stream.vertex_offsets.size()));
        for (const auto& v : stream.vertex_offsets)
            for (int16_t c : v) half(c);
    }
    if (stream.with_colours) {
        half(static_cast<int32_t>(stream.colours.size()));
        for (const auto& c : stream.colours) out.insert(out.end(), c.begin(), c.end());
        // Everything before the colours is whole halves, so an odd number of colour bytes gets one
        // pad byte to keep the texcoord halves on even offsets.
        if (out.size() % 2 != 0) out.push_back(0);
    }
    if (stream.with_texcoords) {
        half(static_cast<int32_t>(stream.texcoord_offsets.size()));
        for (const auto& t : stream.texcoord_offsets)
            for (int16_t c : t) half(c);
    }
    out.insert(out.end(), stream.nested.begin(), stream.nested.end());
    return out;
}

} // namespace quorix_test::paint
