/*
 * Builds big-endian byte streams for test game data: an LZ-style packer and its parameter block,
 * tag-and-length chunks, indexed property chunks, object and level records, a box collision mesh,
 * and the header and level-block chunks. It also places parameter and descriptor words into
 * console RAM. Multi-byte values are written through put_u32 or put_u16, most significant byte
 * first. Chunks nest: PropertyChunk::bytes is embedded in object payloads and model records, which
 * chunk() then frames with its own tag and length. Alignment inside a property chunk is counted
 * from its first header byte, so values land aligned only when the chunk itself starts on a
 * four-byte boundary, which object_chunk arranges.
 */
#include "quorix_test/game_streams.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "quorix_game/data.h"

namespace quorix_test {
namespace {
// Writes v most significant byte first, so 0x12345678 becomes 12 34 56 78.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(static_cast<uint8_t>(v >> s));
    }
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
} // namespace

// Clears the whole kSize-byte block in four-byte steps first, so any byte that bias, shift and
// mask do not cover reads as zero.
void LzScheme::place(ConsoleRam& ram, uint32_t addr) const {
    using quorix::game::LzParams::kBias, quorix::game::LzParams::kShift, quorix::game::LzParams::kMask;
    for (uint32_t i = 0; i < quorix::game::LzParams::kSize; i += 4) {
        ram.set_word(addr + i, 0);
    }
    ram.set_half(addr + kBias, bias);
    ram.set_word(addr + kShift, static_cast<uint32_t>(shift));
    ram.set_half(addr + kMask, mask);
}

// Output comes in groups of up to eight items, each led by a flag byte whose bits, from 0x80 down,
// mark the items that are two-byte back-references; a clear bit means one literal byte. The search
// tries every distance up to max_distance at each position, so its cost grows with input size
// times window. Empty input gives empty output.
std::vector<uint8_t> lz_encode(std::span<const uint8_t> data, const LzScheme& scheme) {
    // The distance must fit in the 16 - shift bits above the length field; with shift 4 this is
    // min(0xFFF, 0x1000) = 4095.
    const size_t max_distance = std::min<size_t>(0xFFFFu >> scheme.shift, static_cast<size_t>(1) << (16 - scheme.shift)) ;
    // A stored length of zero stands for min_count; with bias 3 and mask 15, min_count is 2 and
    // max_count is 17.
    const size_t min_count = static_cast<size_t>(scheme.bias) - 1;
    const size_t max_count = min_count + scheme.mask;
    std::vector<uint8_t> out;
    size_t flag_at = 0;
    int items = 8;
    size_t pos = 0;
    while (pos < data.size()) {
        // A flag byte is reserved before the first item of each group of eight, so the last one
        // may cover fewer items and leaves its unused bits clear.
        if (items == 8) {
            flag_at = out.size();
            out.push_back(0);
            items = 0;
        }
        size_t best_length = 0, best_distance = 0;
        for (size_t d = 1; d <= std::min(max_distance, pos); d++) {
            size_t length = 0;
            // The source may overlap the bytes being matched, so distance 1 over a run of equal
            // bytes gives one long match that repeats a single byte.
            while (length < max_count && pos + length < data.size() && data[pos + length - d] == data[pos + length]) {
                length++;
            }
            // Strict > keeps the smallest distance among matches of equal length.
            if (length > best_length) {
                best_length = length;
                best_distance = d;
            }
        }
        // Matches shorter than three bytes, or than min_count, are sent as literals. Trace: bias
        // 3, shift 4, a 5-byte match at distance 10 stores (10 << 4) | (5 - 2) = 0xA3 as bytes 00
        // A3.
        if (best_length >= std::max<size_t>(3, min_count) && best_distance > 0) {
            out[flag_at] |= static_cast<uint8_t>(0x80u >> items);
            put_u16(out, static_cast<uint16_t>((best_distance << scheme.shift) | (best_length - min_count)));
            pos += best_length;
        } else {
            out.push_back(data[pos]);
            pos++;
        }
        items++;
    }
    return out;
}

// The length counts the 8 header bytes and the payload but not the trailing zero padding; for
// example, a 5-byte payload gives length 13 and 16 bytes in all.
std::vector<uint8_t> chunk(uint32_t tag, std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    put_u32(out, tag);
    put_u32(out, static_cast<uint32_t>(8 + payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
    return out;
}

PropertyChunk::PropertyChunk(uint32_t tag) : tag_(tag) {}
// Counts the 8-byte header, so alignment is measured from the chunk's start, not from the
// payload's.
void PropertyChunk::align(size_t to) {
    while ((8 + payload_.size()) % to != 0) {
        payload_.push_back(0);
    }
}
// Every entry opens with its 16-bit index at an even offset.
void PropertyChunk::index(uint16_t i) {
    align(2);
    put_u16(payload_, i);
}
PropertyChunk& PropertyChunk::flag(uint16_t i) {
    index(i);
    return *this;
}
// The value goes on a four-byte boundary after the index: from an empty payload, the index fills
// chunk bytes 8-9, two zero bytes follow, and the value fills 12-15.
PropertyChunk& PropertyChunk::word(uint16_t i, uint32_t value) {
    index(i);
    align(4);
    put_u32(payload_, value);
    return *this;
}
// Stores the float's bit pattern as a word entry.
PropertyChunk& PropertyChunk::f32(uint16_t i, float value) { return word(i, std::bit_cast<uint32_t>(value)); }
PropertyChunk& PropertyChunk::vec3(uint16_t i, float x, float y, float z) {
    index(i);
    align(4);
    for (float v : {x, y, z}) {
        put_u32(payload_, std::bit_cast<uint32_t>(v));
    }
    return *this;
}
PropertyChunk& PropertyChunk::pair(uint16_t i, uint32_t a, uint32_t b) {
    index(i);
    align(4);
    put_u32(payload_, a);
    put_u32(payload_, b);
    return *this;
}
// align(2) adds nothing here, because index() always leaves the payload at an even offset.
PropertyChunk& PropertyChunk::half(uint16_t i, uint16_t value) {
    index(i);
    align(2);
    put_u16(payload_, value);
    return *this;
}
// Appends the bytes as they are, with no index or alignment; later entries realign themselves.
PropertyChunk& PropertyChunk::raw(std::span<const uint8_t> bytes) {
    payload_.insert(payload_.end(), bytes.begin(), bytes.end());
    return *this;
}
// Unlike chunk(), adds no trailing padding, so the length written equals the byte count returned.
std::vector<uint8_t> PropertyChunk::bytes() const {
    std::vector<uint8_t> out;
    put_u32(out, tag_);
    put_u32(out, static_cast<uint32_t>(8 + payload_.size()));
    out.insert(out.end(), payload_.begin(), payload_.end());
    return out;
}

// Pads the fields so that, counting the outer chunk's 8-byte header, the embedded property chunk
// starts on a four-byte boundary and its inner alignment holds.
std::vector<uint8_t> object_chunk(uint32_t tag, std::span<const uint8_t> fields, const PropertyChunk& properties) {
    std::vector<uint8_t> payload(fields.begin(), fields.end());
    while ((8 + payload.size()) % 4 != 0) {
        payload.push_back(0);
    }
    const auto p = properties.bytes();
    payload.insert(payload.end(), p.begin(), p.end());
    return chunk(tag, payload);
}

// The payload is the class id, the object id, then the record unchanged, all framed under tag.
std::vector<uint8_t> level_object_chunk(uint32_t class_id, uint32_t object_id, std::span<const uint8_t> record,
                                        uint32_t tag) {
    std::vector<uint8_t> payload;
    put_u32(payload, class_id);
    put_u32(payload, object_id);
    payload.insert(payload.end(), record.begin(), record.end());
    return chunk(tag, payload);
}

// Vertex i takes the positive half-extent on x when bit 0 is set, on y for bit 1 and on z for bit
// 2.
void solid_box(ModelObjectRecord& record, const std::array<float, 3>& h) {
    record.vertices = {{-h[0], -h[1], -h[2]}, {h[0], -h[1], -h[2]}, {-h[0], h[1], -h[2]}, {h[0], h[1], -h[2]},
                       {-h[0], -h[1], h[2]},  {h[0], -h[1], h[2]},  {-h[0], h[1], h[2]},  {h[0], h[1], h[2]}};
    // One face per side, as a tree built from the box has one node per plane: the same plane
    // twice on a path leaves a stretch that starts on it to the rounding of its distance there,
    // so a segment just through the surface would now hit the box and now miss it. Each side is
    // a quad, counter-clockwise seen from outside; the face takes its plane from three corners.
    const std::array<std::array<uint16_t, 4>, 6> sides = {{{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2},
                                                           {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}}};
    record.faces.clear();
    for (const auto& q : sides) record.faces.push_back({q[0], q[1], q[2]});
    // Each of the twelve edges once, with the lower-numbered of its two sides: {vertex, vertex,
    // the other side}.
    const auto has = [&](size_t side, uint16_t v) { return std::find(sides[side].begin(), sides[side].end(), v) != sides[side].end(); };
    record.face_edges.assign(sides.size(), {});
    // Each box edge lies on exactly two sides, so checking only later sides g records it once:
    // four edges from side 0, four from side 1, two each from sides 2 and 3, and none from sides 4
    // and 5.
    for (size_t f = 0; f < sides.size(); f++) {
        for (int k = 0; k < 4; k++) {
            const uint16_t a = sides[f][static_cast<size_t>(k)], b = sides[f][static_cast<size_t>((k + 1) % 4)];
            for (size_t g = f + 1; g < sides.size(); g++) {
                if (has(g, a) && has(g, b)) record.face_edges[f].push_back({a, b, static_cast<uint16_t>(g)});
            }
        }
    }
    // Half the box diagonal, the distance from the centre to a corner; extents (1, 2, 2) give 3.
    record.radius = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    record.solid = true;
    record.node_capacity = 16;
}

// pad counts from the start of this record, not from any enclosing chunk, so later alignment
// depends on where the record is placed.
std::vector<uint8_t> ModelObjectRecord::bytes() const {
    std::vector<uint8_t> out;
    const auto pad = [&](size_t to) {
        while (out.size() % to != 0) out.push_back(0);
    };
    put_u32(out, children);
    for (float v : position) put_u32(out, std::bit_cast<uint32_t>(v));
    for (float v : rotation) put_u32(out, std::bit_cast<uint32_t>(v));
    const auto props = properties.bytes();
    out.insert(out.end(), props.begin(), props.end());
    const auto packed = lz_encode(model, scheme);
    put_u16(out, flag_byte);
    put_u16(out, static_cast<uint16_t>(model_flags));
    put_u32(out, static_cast<uint32_t>(model.size()));
    put_u32(out, static_cast<uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    pad(2);
    put_u16(out, 0);  // no submodel parameters
    pad(4);
    std::vector<uint8_t> mesh;
    // With no faces, the collision chunk carries an empty payload and is just its 8-byte header.
    if (!faces.empty()) {
        put_u16(mesh, 0);  // its own working copy
        put_u16(mesh, 0);  // no node data
        put_u32(mesh, static_cast<uint32_t>(vertices.size()));
        for (const auto& v : vertices)
            for (float c : v) put_u32(mesh, std::bit_cast<uint32_t>(c));
        size_t edges = 0;
        for (const auto& e : face_edges) edges += e.size();
        put_u16(mesh, static_cast<uint16_t>(faces.size()));
        put_u16(mesh, static_cast<uint16_t>(edges));
        for (size_t f = 0; f < faces.size(); f++) {
            for (uint16_t i : faces[f]) put_u16(mesh, i);
            // Faces past the end of face_edges get an edge count of zero and no edge entries.
            const bool with_edges = f < face_edges.size();
            put_u16(mesh, with_edges ? static_cast<uint16_t>(face_edges[f].size()) : 0);
            if (with_edges) {
                for (const auto& e : face_edges[f])
                    for (uint16_t v : e) put_u16(mesh, v);
            }
        }
        put_u16(mesh, static_cast<uint16_t>(faces.size()));
        put_u16(mesh, node_capacity);
        // One node per face, chained in face order, with the last pointing to 0xFFFF; a solid
        // model puts the next index in the first link and 0xFFFF in the second, a non-solid one
        // the reverse.
        for (size_t i = 0; i < faces.size(); i++) {
            const uint16_t next = i + 1 < faces.size() ? static_cast<uint16_t>(i + 1) : 0xFFFF;
            put_u16(mesh, static_cast<uint16_t>(i));
            put_u16(mesh, solid ? next : 0xFFFF);
            put_u16(mesh, solid ? 0xFFFF : next);
        }
        while (mesh.size() % 4 != 0) mesh.push_back(0);
        put_u32(mesh, std::bit_cast<uint32_t>(radius));
    }
    const auto collision = chunk(0x434F4C4C, mesh);
    out.insert(out.end(), collision.begin(), collision.end());
    return out;
}

std::vector<uint8_t> level_block_header(uint32_t objects, uint32_t carry_over_mode, std::span<const uint32_t> values) {
    std::vector<uint8_t> payload;
    put_u32(payload, objects);
    put_u32(payload, carry_over_mode);
    put_u32(payload, static_cast<uint32_t>(values.size()));
    for (uint32_t v : values) {
        put_u32(payload, v);
    }
    return chunk(0x4C564C48, payload);
}

// Counts are written as 16 bits ahead of the arrays and in the same order: texture slots at 4
// bytes each, then messages and levels at 8 bytes each.
std::vector<uint8_t> GameDataHeaderWriter::bytes() const {
    std::vector<uint8_t> payload;
    put_u32(payload, version);
    put_u16(payload, static_cast<uint16_t>(texture_slots.size()));
    put_u16(payload, static_cast<uint16_t>(messages.size()));
    put_u16(payload, static_cast<uint16_t>(levels.size()));
    put_u16(payload, address_table_count);
    put_u32(payload, address_table_offset);
    for (uint32_t w : texture_slots) {
        put_u32(payload, w);
    }
    for (const Message& m : messages) {
        put_u16(payload, m.value);
        put_u16(payload, m.byte_size);
        put_u32(payload, m.offset);
    }
    for (const Level& l : levels) {
        put_u32(payload, l.id);
        put_u32(payload, l.offset);
    }
    return chunk(0x47444148, payload);
}

// Entry n starts at kTable + n * kSize, and its three words go at the descriptor's field offsets.
void place_property_descriptor(ConsoleRam& ram, uint32_t index, uint32_t kind, uint32_t offset, uint32_t handler) {
    using namespace quorix::game::PropertyDescriptor;
    const uint32_t at = kTable + kSize * index;
    ram.set_word(at + kKind, kind);
    ram.set_word(at + kOffset, offset);
    ram.set_word(at + kHandler, handler);
}

} // namespace quorix_test
