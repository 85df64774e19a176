// Writers of the game's data streams, for fixtures that feed the real readers: the game's LZ
// scheme, chunks, property chunks and object chunks (all big-endian, as the ROM holds them).
#pragma once

#include <array>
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

// A level's object chunk: class id, object id, then the record its class's load slot reads.
std::vector<uint8_t> level_object_chunk(uint32_t class_id, uint32_t object_id, std::span<const uint8_t> record,
                                        uint32_t tag = 0x4F424A20);

// The record of a model object as the common model-object load slot reads it: child count, pose
// (position and axis-angle rotation), property chunk, flag byte and model flags, the model block
// compressed in the game's scheme, no submodel parameters, no bounds, and a collision chunk with
// the mesh (faces without edge records, a tree of one node per face chained through their front
// children) or an empty collision chunk when there are no faces.
struct ModelObjectRecord {
    uint32_t children = 0;
    std::array<float, 3> position{}, rotation{};
    PropertyChunk properties;
    uint8_t flag_byte = 0;
    int16_t model_flags = 0;
    std::vector<uint8_t> model;  // decompressed model block
    LzScheme scheme;
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<uint16_t, 3>> faces;
    float radius = 0.0f;
    // A solid convex body instead: the tree chained through the back children (inside every
    // face is solid, the last face's back), and room for this many pruned nodes in its contact
    // tests.
    bool solid = false;
    uint16_t node_capacity = 0;
    // Edge records per face ({vertex, vertex, the other face}), each edge given once; a face's
    // plane still comes from its three vertices above. Empty: no edge records.
    std::vector<std::vector<std::array<uint16_t, 3>>> face_edges;
    std::vector<uint8_t> bytes() const;
};

// Gives the record a solid box of collision about its point: half sizes h, its top at +h[2];
// six faces, one per side, with their twelve edge records (the contact tests between two meshes
// meet at edges).
void solid_box(ModelObjectRecord& record, const std::array<float, 3>& h);

// The header chunk of a level block: object count, carry-over mode and the carried values.
std::vector<uint8_t> level_block_header(uint32_t objects, uint32_t carry_over_mode = 0,
                                        std::span<const uint32_t> values = {});

// The game data header chunk (ROM address 0xB00B0464): texture slots, messages and levels, with
// offsets relative to the data area 0xB00B0460.
struct GameDataHeaderWriter {
    struct Message {
        uint16_t value, byte_size;
        uint32_t offset;
    };
    struct Level {
        uint32_t id, offset;
    };
    uint32_t version = 289;
    uint16_t address_table_count = 0;
    uint32_t address_table_offset = 0;
    std::vector<uint32_t> texture_slots;
    std::vector<Message> messages;
    std::vector<Level> levels;
    std::vector<uint8_t> bytes() const;
};

// ROM offset of the data area: header offsets and level offsets count from here.
inline constexpr size_t kGameDataRomOffset = 0xB0460, kGameDataHeaderRomOffset = 0xB0464;

// A property descriptor of the game's table (kind, destination offset, handler address).
void place_property_descriptor(ConsoleRam& ram, uint32_t index, uint32_t kind, uint32_t offset, uint32_t handler = 0);

} // namespace quorix_test
