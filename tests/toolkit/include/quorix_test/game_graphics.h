// Writers of the game's graphics data as the ROM holds it (big-endian): texture blocks with their
// load descriptor, material records with their texture indices, and model blocks with their
// opcode streams. Tests place them in a synthetic cartridge or in console RAM.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace quorix_test {

struct TextureHeader {
    uint16_t width = 0, height = 0;
    uint8_t size_code = 2, format = 0;  // 16-bit RGBA unless set
    uint16_t row_bytes = 0;
    uint32_t pixel_bytes = 0;           // after decompression
    uint16_t palette_bytes = 0;
};

// A texture block: the 16-byte header, the load descriptor (handler index, LZ parameter index,
// stored size), the stored pixels (plain or compressed by the caller) and the palette.
std::vector<uint8_t> texture_block(const TextureHeader& header, uint8_t handler_index, uint8_t params_index,
                                   std::span<const uint8_t> stored_pixels, std::span<const uint8_t> palette = {});

struct MaterialHeader {
    uint32_t mode = 0x11000101;          // RenderMode bytes, byte 0 first
    uint16_t flags = 0, scale_s = 0, scale_t = 0;
    uint8_t wrap_s = 0, wrap_t = 0;
    uint32_t env_colour = 0;
    int16_t frame_speed = 0, scroll_s0 = 0, scroll_t0 = 0, scroll_s1 = 0, scroll_t1 = 0;
};

// A material record: the 28-byte header (texture count from the indices) and one u16 texture
// index per texture.
std::vector<uint8_t> material_record(const MaterialHeader& header, std::initializer_list<uint16_t> texture_indices);

// A model block, section by section in the block's order, then its opcode stream.
class ModelBlock {
public:
    ModelBlock& header_word(uint16_t v) { header_word_ = v; return *this; }
    ModelBlock& radius(float r) { radius_ = r; return *this; }
    ModelBlock& position(int16_t x, int16_t y, int16_t z);
    ModelBlock& coordinate(int16_t s, int16_t t);
    ModelBlock& colour(uint8_t r, uint8_t g, uint8_t b);
    // A vertex naming a colour (then its alpha) or, with colour 0xFFFF, its own red, green, blue.
    ModelBlock& vertex(uint16_t position, uint16_t coordinate, uint16_t colour, uint8_t alpha_or_r, uint8_t g = 0,
                       uint8_t b = 0);
    ModelBlock& commands(int16_t n) { commands_ = n; return *this; }
    // Opcode stream helpers.
    ModelBlock& submodel(float radius, float x, float y, float z, uint32_t camera_mask);  // opcode 0
    ModelBlock& op(uint8_t opcode) { stream_.push_back(opcode); return *this; }
    ModelBlock& u8(uint8_t v) { stream_.push_back(v); return *this; }
    ModelBlock& u16(uint16_t v);
    ModelBlock& f32(float v);
    ModelBlock& material(uint16_t index) { return op(7).u16(index); }
    ModelBlock& vertices(uint8_t n, uint8_t first) { return op(8).u8(n).u8(first); }
    ModelBlock& triangles(std::initializer_list<uint16_t> words);  // opcode 9, t = words: odd first one alone
    ModelBlock& end() { return op(13); }
    std::vector<uint8_t> bytes() const;
    // Packs three vertex-buffer slots into a triangle word.
    static uint16_t triangle(uint8_t a, uint8_t b, uint8_t c) { return static_cast<uint16_t>(a | b << 5 | c << 10); }

private:
    uint16_t header_word_ = 0;
    float radius_ = 0.0f;
    std::vector<uint8_t> positions_, coordinates_, colours_, vertices_, stream_;
    int16_t position_count_ = 0, coordinate_count_ = 0, colour_count_ = 0, vertex_count_ = 0, commands_ = 0;
};

} // namespace quorix_test
