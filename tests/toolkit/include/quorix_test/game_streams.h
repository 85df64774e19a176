// Writers of the game's data streams, for fixtures that feed the real readers: the game's LZ
// scheme, chunks, property chunks and object chunks (all big-endian, as the ROM holds them).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test {

// The three fields of a decompression parameter record the decoder uses.
struct LzScheme {
    uint16_t bias = 3;     // a reference copies (bias - 1) + its length field bytes
    int32_t shift = 4;     // distance = word >> shift
    uint16_t mask = 0x0F;  // length field = word & mask
    // Writes the 16-byte parameter record at addr.
    void place(ConsoleRam& ram, uint32_t addr) const;
};

// Encodes bytes in the game's scheme: flag bytes for eight items, most significant bit first,
// literals and two-byte references (greedy longest match, overlapping matches allowed).
std::vector<uint8_t> lz_encode(std::span<const uint8_t> data, const LzScheme& scheme);

// A chunk: u32 tag, u32 size including the 8-byte header, the payload, padded to 4.
std::vector<uint8_t> chunk(uint32_t tag, std::span<const uint8_t> payload);

// A property chunk: entries of a u16 property index (at an even position) and its value in the
// form of its kind. Positions are relative to the chunk's start, which must be 4-byte aligned.
class PropertyChunk {
public:
    explicit PropertyChunk(uint32_t tag = 0x50524F50);
    PropertyChunk& flag(uint16_t index);                       // kind 0 and 1: no value
    PropertyChunk& word(uint16_t index, uint32_t value);       // aligned u32
    PropertyChunk& f32(uint16_t index, float value);
    PropertyChunk& vec3(uint16_t index, float x, float y, float z);
    PropertyChunk& pair(uint16_t index, uint32_t a, uint32_t b);
    PropertyChunk& half(uint16_t index, uint16_t value);       // aligned s16
    // Raw bytes after an index (for handlers that read their own form).
    PropertyChunk& raw(std::span<const uint8_t> bytes);
    std::vector<uint8_t> bytes() const;

private:
    void index(uint16_t i);
    void align(size_t to);
    std::vector<uint8_t> payload_;  // after the 8-byte header
    uint32_t tag_;
};

// An object chunk: the record's own leading bytes, then (at 4-byte alignment) its property chunk.
std::vector<uint8_t> object_chunk(uint32_t tag, std::span<const uint8_t> fields, const PropertyChunk& properties);

// A property descriptor of the game's table (kind, destination offset, handler address).
void place_property_descriptor(ConsoleRam& ram, uint32_t index, uint32_t kind, uint32_t offset, uint32_t handler = 0);

} // namespace quorix_test
