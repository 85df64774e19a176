/*
 * Builds big-endian byte images of texture blocks, material records and models. put16 and put32
 * append the most significant byte first, and every writer here goes through them or through
 * single bytes. ModelBlock collects positions, coordinates, colours, vertices and a command stream
 * in separate buffers, each with its own count, and each adder returns *this for chaining. bytes()
 * joins the buffers in a fixed order and decides for each vertex whether its coordinate index is
 * kept.
 */
#include "quorix_test/game_graphics.h"

#include <bit>

namespace quorix_test {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// Two put16 calls, high half first: 0x11223344 yields 11 22 33 44.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}

} // namespace

// The header is 24 bytes: width and height, one byte each for size_code and format, row_bytes, the
// 4-byte pixel_bytes, palette_bytes, two zero bytes, the two indices, two more zero bytes and the
// 4-byte stored length. Pixels and palette follow with no padding.
std::vector<uint8_t> texture_block(const TextureHeader& h, uint8_t handler_index, uint8_t params_index,
                                   std::span<const uint8_t> stored_pixels, std::span<const uint8_t> palette) {
    std::vector<uint8_t> out;
    put16(out, h.width);
    put16(out, h.height);
    out.push_back(h.size_code);
    out.push_back(h.format);
    put16(out, h.row_bytes);
    put32(out, h.pixel_bytes);
    put16(out, h.palette_bytes);
    put16(out, 0);
    out.push_back(handler_index);
    out.push_back(params_index);
    put16(out, 0);
    // The stored length comes from the span, not from h.pixel_bytes, so the two can differ.
    put32(out, static_cast<uint32_t>(stored_pixels.size()));
    out.insert(out.end(), stored_pixels.begin(), stored_pixels.end());
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

// A 28-byte header, then two bytes per texture index in list order. The count byte keeps only the
// low 8 bits of the list size.
std::vector<uint8_t> material_record(const MaterialHeader& h, std::initializer_list<uint16_t> texture_indices) {
    std::vector<uint8_t> out;
    put32(out, h.mode);
    put16(out, h.flags);
    put16(out, h.scale_s);
    put16(out, h.scale_t);
    out.push_back(h.wrap_s);
    out.push_back(h.wrap_t);
    put32(out, h.env_colour);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(texture_indices.size()));
    // The casts keep the low 16 bits, so a value of -1 is written as FF FF.
    put16(out, static_cast<uint16_t>(h.frame_speed));
    put16(out, static_cast<uint16_t>(h.scroll_s0));
    put16(out, static_cast<uint16_t>(h.scroll_t0));
    put16(out, static_cast<uint16_t>(h.scroll_s1));
    put16(out, static_cast<uint16_t>(h.scroll_t1));
    for (uint16_t index : texture_indices) {
        put16(out, index);
    }
    return out;
}

ModelBlock& ModelBlock::position(int16_t x, int16_t y, int16_t z) {
    put16(positions_, static_cast<uint16_t>(x));
    put16(positions_, static_cast<uint16_t>(y));
    put16(positions_, static_cast<uint16_t>(z));
    position_count_++;
    return *this;
}

ModelBlock& ModelBlock::coordinate(int16_t s, int16_t t) {
    put16(coordinates_, static_cast<uint16_t>(s));
    put16(coordinates_, static_cast<uint16_t>(t));
    coordinate_count_++;
    return *this;
}

ModelBlock& ModelBlock::colour(uint8_t r, uint8_t g, uint8_t b) {
    colours_.insert(colours_.end(), {r, g, b});
    colour_count_++;
    return *this;
}

// Stores position, coordinate and colour at two bytes each, then alpha_or_r, for 7 bytes. bytes()
// reads this layout back.
ModelBlock& ModelBlock::vertex(uint16_t position, uint16_t coordinate, uint16_t colour, uint8_t alpha_or_r, uint8_t g,
                               uint8_t b) {
    put16(vertices_, position);
    // The coordinate index is written only when the block has coordinates; it is known at
    // bytes() time, so keep it with a marker.
    put16(vertices_, coordinate);
    put16(vertices_, colour);
    vertices_.push_back(alpha_or_r);
    // Colour 0xFFFF keeps g and b as well, making the entry 9 bytes; any other colour index drops
    // them.
    if (colour == 0xFFFF) {
        vertices_.push_back(g);
        vertices_.push_back(b);
    }
    vertex_count_++;
    return *this;
}

// After op(0), appends radius, x, y and z as float bits and then the 32-bit camera mask to the
// command stream.
ModelBlock& ModelBlock::submodel(float radius, float x, float y, float z, uint32_t camera_mask) {
    op(0).f32(radius).f32(x).f32(y).f32(z);
    put32(stream_, camera_mask);
    return *this;
}

ModelBlock& ModelBlock::u16(uint16_t v) {
    put16(stream_, v);
    return *this;
}

// Stores the float's bit pattern big-endian: 1.0f becomes 3F 80 00 00.
ModelBlock& ModelBlock::f32(float v) {
    put32(stream_, std::bit_cast<uint32_t>(v));
    return *this;
}

// After op(9), writes a one-byte word count (low 8 bits only) and then each word as two bytes.
ModelBlock& ModelBlock::triangles(std::initializer_list<uint16_t> words) {
    op(9).u8(static_cast<uint8_t>(words.size()));
    for (uint16_t w : words) {
        u16(w);
    }
    return *this;
}

std::vector<uint8_t> ModelBlock::bytes() const {
    std::vector<uint8_t> out;
    put16(out, static_cast<uint16_t>(position_count_));
    put16(out, header_word_);
    put32(out, std::bit_cast<uint32_t>(radius_));
    out.insert(out.end(), positions_.begin(), positions_.end());
    put16(out, static_cast<uint16_t>(coordinate_count_));
    out.insert(out.end(), coordinates_.begin(), coordinates_.end());
    put16(out, static_cast<uint16_t>(colour_count_));
    out.insert(out.end(), colours_.begin(), colours_.end());
    put16(out, static_cast<uint16_t>(vertex_count_));
    // Vertex entries: the coordinate index only when the block has coordinates.
    size_t at = 0;
    // Walks the 7- or 9-byte entries that vertex() stored. With colour 3 it copies bytes at+4 to
    // at+6 and advances 7; with colour 0xFFFF it copies at+4 to at+8 and advances 9.
    for (int16_t i = 0; i < vertex_count_; i++) {
        out.insert(out.end(), vertices_.begin() + static_cast<ptrdiff_t>(at), vertices_.begin() + static_cast<ptrdiff_t>(at + 2));
        if (coordinate_count_ > 0) {
            out.insert(out.end(), vertices_.begin() + static_cast<ptrdiff_t>(at + 2),
                       vertices_.begin() + static_cast<ptrdiff_t>(at + 4));
        }
        // Reads the colour index back high byte first, the same order put16 wrote it.
        const uint16_t colour = static_cast<uint16_t>(vertices_[at + 4] << 8 | vertices_[at + 5]);
        const size_t tail = colour == 0xFFFF ? 3 : 1;
        out.insert(out.end(), vertices_.begin() + static_cast<ptrdiff_t>(at + 4),
                   vertices_.begin() + static_cast<ptrdiff_t>(at + 6 + tail));
        at += 6 + tail;
    }
    // commands_ goes out as a count ahead of stream_, which is copied as is.
    put16(out, static_cast<uint16_t>(commands_));
    out.insert(out.end(), stream_.begin(), stream_.end());
    return out;
}

} // namespace quorix_test
