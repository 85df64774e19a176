// Model instances on the real memory map: the load of a compressed model block through the
// class's model-load slot, the morph blend and its return to base, and the copy of a model
// instance with its own vertices (addresses moved, commands after the end left out) or without
// draw entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorix_game/animation.h"
#include "quorix_game/data.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

namespace {
// The model-load slot and the placement hook append here in call order; SetUp clears it so each
// test sees only its own calls.
std::vector<std::string> trace;
}

// Morph accumulation: target 1 makes a position buffer, target 2 a coordinate buffer, each on the
// second heap, filled from the weight.
extern "C" void func_8006DBCC(uint8_t* rdram, mivora_context* ctx) {
    // The target comes in r4 and the weight in r5 as float bits.
    const auto target = static_cast<uint32_t>(ctx->r4);
    const float weight = std::bit_cast<float>(static_cast<uint32_t>(ctx->r5));
    const uint32_t word = mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + (target == 1 ? 0x0C : 0x14));
    // Target 1 stores its buffer's address through the pointer in r7; any other target stores it
    // through the pointer kept at 0x14 above the stack pointer.
    const uint32_t slot = target == 1 ? static_cast<uint32_t>(ctx->r7) : word;
    // A copy of the context, so the allocator's registers do not change the caller's.
    mivora_context inner = *ctx;
    inner.r4 = 24;
    alloc_second_heap(rdram, &inner);
    const auto buffer = static_cast<uint32_t>(inner.r2);
    // Twelve halfwords, each weight × 10 + index: weight 2 gives 20…31 and weight 3 gives 30…41,
    // the values the blend test expects.
    for (uint32_t i = 0; i < 12; i++) mivora::write_u16(rdram, buffer + 2 * i, static_cast<uint16_t>(weight * 10 + i));
    mivora::write_u32(rdram, slot, buffer);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;

// The three slot functions are registered at kRecorders, +0x10 and +0x20.
constexpr uint32_t kClass = 0x80600000, kRecorders = 0x80700000;

class Models : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        trace.clear();
        // Per the trace and the load test, r5 carries the unpacked model size (64) and r7 the
        // block header's first word (9).
        auto load = [](uint8_t* rdram, mivora_context* ctx) {
            // The model-load slot: two entries into the scratch at +0xF4 naming the data's words.
            const auto o = static_cast<uint32_t>(ctx->r4), data = static_cast<uint32_t>(ctx->r6);
            trace.push_back("model " + std::to_string(ctx->r5) + " header " + std::to_string(ctx->r7));
            const uint32_t scratch = mivora::read_u32(rdram, o + GameObject::kDrawEntries);
            // Data words 0 and 8 become the two entries. With the load test's bytes (i at every i
            // % 8 == 3, otherwise 0), they read as 3 and 11.
            for (uint32_t i = 0; i < 2; i++) mivora::write_u32(rdram, scratch + DrawEntry::kSize * i, mivora::read_u32(rdram, data + 8 * i));
            mivora::write_u32(rdram, o + GameObject::kDrawEntryCount, 2);
        };
        auto hook = [](uint8_t*, mivora_context*) { trace.push_back("hook"); };
        ClassBuilder(ram, kClass).id(20).instance_size(0x130).slot(ObjectClass::kMessage, [](uint8_t*, mivora_context*) {}, kRecorders)
            .slot(ObjectClass::kModelLoad, load, kRecorders + 0x10).slot(ObjectClass::kPlacementHook, hook, kRecorders + 0x20);
    }
    // Each call makes a fresh instance of the test class.
    uint32_t object() { return new_object(kClass, 0, 1); }
    // Two vertices; base positions (index table 1, 0), colours by each vertex's own index, and
    // texture coordinates (index table 0, 1).
    uint32_t with_vertices(uint32_t o) {
        const uint32_t vertices = 0x80520000, record = Call(ram).args({o}).run(alloc_vertex_data_storage).v0u();
        // A second call returns the same record, so the storage is made only once per object.
        EXPECT_EQ(Call(ram).args({o}).run(alloc_vertex_data_storage).v0u(), record);
        ram.set_word(o + GameObject::kVertexCount, 2);
        ram.set_word(o + GameObject::kVertexArray, vertices);
        // Zeroes both 16-byte vertices before the attributes are laid out.
        for (uint32_t i = 0; i < 32; i += 4) ram.set_word(vertices + i, 0);
        ram.set_half(vertices + 6, 1);
        const uint32_t base = 0x80521000;
        // Base positions are three halfwords per entry. Index table (1, 0) gives vertex 0 the
        // values 503–505 and vertex 1 the values 500–502.
        for (uint32_t i = 0; i < 6; i++) ram.set_half(base + 2 * i, static_cast<uint16_t>(500 + i));
        ram.set_half(base + 0x20, 1);
        ram.set_half(base + 0x22, 0);
        for (uint32_t i = 0; i < 6; i++) ram.set_byte(base + 0x40 + i, static_cast<uint8_t>(0x60 + i));
        // Coordinates 700…703 with index table (0, 1), so vertex 0's coordinate at +8 returns to
        // 700.
        for (uint32_t i = 0; i < 4; i++) ram.set_half(base + 0x60 + 2 * i, static_cast<uint16_t>(700 + i));
        ram.set_half(base + 0x80, 0);
        ram.set_half(base + 0x82, 1);
        ram.set_word(record + ModelStorage::kPositions, base);
        ram.set_word(record + ModelStorage::kPositionIndex, base + 0x20);
        ram.set_word(record + ModelStorage::kColours, base + 0x40);
        ram.set_word(record + ModelStorage::kCoordinates, base + 0x60);
        ram.set_word(record + ModelStorage::kCoordinateIndex, base + 0x80);
        return record;
    }
    // The x, y, z halfwords of vertex 0 (offset 0), then vertex 1 (offset 16).
    std::vector<uint16_t> positions(uint32_t o) const {
        const uint32_t v = ram.word(o + GameObject::kVertexArray);
        return {ram.half(v), ram.half(v + 2), ram.half(v + 4), ram.half(v + 16), ram.half(v + 18), ram.half(v + 20)};
    }
    void blend(uint32_t o, std::vector<uint32_t> targets, std::vector<float> weights) {
        const uint32_t t = 0x80530000, w = 0x80530100;
        for (size_t i = 0; i < targets.size(); i++) {
            ram.set_word(t + 4 * static_cast<uint32_t>(i), targets[i]);
            ram.set_f32(w + 4 * static_cast<uint32_t>(i), weights[i]);
        }
        // The heap top must return to this value, so the morph buffers the fake allocates are
        // released inside the call.
        const uint32_t top = ram.word(HeapState::kSecondTop);
        Call(ram).args({o, static_cast<uint32_t>(targets.size()), t, w}).run(func_8001F518);
        EXPECT_EQ(ram.word(HeapState::kSecondTop), top);
    }
};

TEST_F(Models, BlendWritesTouchedAttributesAndReturnsOthersToBase) {
    const uint32_t o = object();
    const uint32_t record = with_vertices(o);
    blend(o, {1}, {2.0f});
    // Vertex 0 takes buffer position 1 (index table), vertex 1 position 0.
    EXPECT_EQ(positions(o), (std::vector<uint16_t>{23, 24, 25, 20, 21, 22}));
    // Only the positions are marked as changed, so a later blend knows which attributes to return
    // to base.
    EXPECT_EQ(ram.word(record + VertexBlend::kChanged), VertexBlend::kPositions);
    // Coordinates only: positions go back to base, colours stay as they were (never changed).
    blend(o, {2}, {3.0f});
    EXPECT_EQ(positions(o), (std::vector<uint16_t>{503, 504, 505, 500, 501, 502}));
    const uint32_t v = ram.word(o + GameObject::kVertexArray);
    // Coordinate index 0 of the weight-3 buffer is 30.
    EXPECT_EQ(ram.half(v + 8), 30u);
    // The colour byte is still zero from the cleared vertex.
    EXPECT_EQ(ram.byte(v + 12), 0u);
    EXPECT_EQ(ram.word(record + VertexBlend::kChanged), VertexBlend::kCoordinates);
    // Count 0 restores the coordinates; a second one writes nothing.
    blend(o, {}, {});
    EXPECT_EQ(ram.half(v + 8), 700u);
    EXPECT_EQ(ram.word(record + VertexBlend::kChanged), 0u);
    // The values are marked after the restore. With nothing marked as changed, a second empty
    // blend must leave them alone.
    ram.set_half(v + 8, 0xBEEF);
    ram.set_half(v, 0xBEEF);
    blend(o, {}, {});
    EXPECT_EQ(ram.half(v + 8), 0xBEEFu);
    EXPECT_EQ(ram.half(v), 0xBEEFu);
}

TEST_F(Models, CopyWithOwnVerticesMovesEveryAddress) {
    const uint32_t source = object();
    with_vertices(source);
    const uint32_t vertices = ram.word(source + GameObject::kVertexArray), list = 0x80540000, entries = 0x80541000;
    // Commands: load vertex 1, something, load vertex 0, end, then a load after the end.
    const uint32_t commands[][2] = {{0x01000000, vertices + 16}, {0x06000000, 0x1234}, {0x01000000, vertices},
                                    {0xDF000000, 0}, {0x01000000, vertices}};
    // Commands are 8 bytes each, so the 0xDF end command sits at +24 and the load after it at +32.
    for (uint32_t c = 0; c < 5; c++) ram.set_words(list + 8 * c, {commands[c][0], commands[c][1]});
    ram.set_word(source + GameObject::kInstanceDisplayList, list);
    ram.set_word(source + GameObject::kDrawEntries, entries);
    ram.set_word(source + GameObject::kDrawEntryCount, 2);
    ram.set_word(entries + DrawEntry::kDisplayList, list);
    // The second entry starts at the third command, so the copy must keep that 16-byte offset
    // within its own list.
    ram.set_word(entries + DrawEntry::kSize + DrawEntry::kDisplayList, list + 16);
    const uint32_t copy = object();
    Call(ram).args({copy, source}).run(func_8001F36C);
    const uint32_t cv = ram.word(copy + GameObject::kVertexArray), cl = ram.word(copy + GameObject::kInstanceDisplayList),
                   ce = ram.word(copy + GameObject::kDrawEntries);
    EXPECT_NE(cv, vertices);
    EXPECT_NE(cl, list);
    EXPECT_NE(ce, entries);
    EXPECT_EQ(ram.bytes(cv, 32), ram.bytes(vertices, 32));
    // The first load's address is moved from the source's vertex 1 to the copy's vertex 1 (cv +
    // 16).
    EXPECT_EQ(ram.word(cl + 4), cv + 16);
    // A word that is not a vertex address is copied unchanged.
    EXPECT_EQ(ram.word(cl + 12), 0x1234u);
    EXPECT_EQ(ram.word(cl + 20), cv);
    // The copy carries the end command but not the load after it.
    EXPECT_EQ(ram.word(cl + 24), 0xDF000000u);
    // The source's load after the end command still names the source's vertices.
    EXPECT_EQ(ram.word(list + 36), vertices);   // the source is untouched
    EXPECT_EQ(ram.word(ce + DrawEntry::kDisplayList), cl);
    EXPECT_EQ(ram.word(ce + DrawEntry::kSize + DrawEntry::kDisplayList), cl + 16);
}

// With vertex data but no draw entries there is no list end to find: the copy keeps the source's
// display list (the game read the entry before the array).
TEST_F(Models, CopyWithoutEntriesCopiesNoDisplayList) {
    const uint32_t source = object();
    with_vertices(source);
    ram.set_word(source + GameObject::kInstanceDisplayList, 0x80540000);
    const uint32_t copy = object();
    Call(ram).args({copy, source}).run(func_8001F36C);
    // With no draw entries, the copy holds the source's list address rather than a copy of it.
    EXPECT_EQ(ram.word(copy + GameObject::kInstanceDisplayList), 0x80540000u);
    EXPECT_NE(ram.word(copy + GameObject::kVertexArray), ram.word(source + GameObject::kVertexArray));
    const uint32_t plain = object(), plain_copy = object();
    ram.set_word(plain + GameObject::kDrawEntries, 0x80541000);
    ram.set_word(plain + GameObject::kDrawEntryCount, 1);
    Call(ram).args({plain_copy, plain}).run(func_8001F36C);
    // Without vertex data, the draw entries still go to a new array and no vertex array is made.
    EXPECT_NE(ram.word(plain_copy + GameObject::kDrawEntries), 0x80541000u);
    EXPECT_EQ(ram.word(plain_copy + GameObject::kVertexArray), 0u);
}

TEST_F(Models, LoadDecompressesTheBlockAndKeepsTheEntries) {
    const quorix_test::LzScheme scheme;
    scheme.place(ram, LzParams::kTable);
    std::vector<uint8_t> model(64);
    // Nonzero bytes only at offsets where i % 8 == 3, so big-endian words 0 and 8 read as 3 and
    // 11.
    for (size_t i = 0; i < model.size(); i++) model[i] = static_cast<uint8_t>(i % 8 == 3 ? i : 0);
    const std::vector<uint8_t> packed = quorix_test::lz_encode(model, scheme);
    quorix_test::BigEndianRecord r;
    for (float f : {1.f, 2.f, 3.f, 0.f, 0.f, 0.f}) r.f32(f);
    std::vector<uint8_t> bytes = r.bytes();
    const auto chunk = quorix_test::PropertyChunk().bytes();
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    quorix_test::BigEndianRecord block;
    // Block header: the value 9 that reaches the slot's r7, the unpacked size 64, then the packed
    // size, followed by the packed bytes.
    block.u32(9).u32(static_cast<uint32_t>(model.size())).u32(static_cast<uint32_t>(packed.size()));
    bytes.insert(bytes.end(), block.bytes().begin(), block.bytes().end());
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    // The record is placed on the second heap under a pushed state, so the load's pops are
    // measured against this top.
    Call(ram).run(push_second_heap_state);
    const uint32_t top = ram.word(HeapState::kSecondTop);
    const uint32_t record = Call(ram).args({static_cast<uint32_t>(bytes.size())}).run(alloc_second_heap).v0u();
    ram.set_bytes(record, bytes);
    const uint32_t o = object();
    Call(ram).args({o, 0, record}).run(func_8001E044);
    EXPECT_EQ(trace, (std::vector<std::string>{"model 64 header 9", "hook"}));
    EXPECT_EQ(ram.f32(o + GameObject::kLocalPosition + 8), 3.0f);
    EXPECT_EQ(ram.word(o + GameObject::kDrawEntryCount), 2u);
    const uint32_t entries = ram.word(o + GameObject::kDrawEntries);
    EXPECT_EQ(ram.word(entries), 3u);
    EXPECT_EQ(ram.word(entries + DrawEntry::kSize), 11u);
    EXPECT_EQ(ram.word(HeapState::kSecondTop), top);   // both states popped, the record's included
}

} // namespace
