// Morph targets: streams from the toolkit's writer loaded into the main pool (flags, padding,
// nested chunks, the popped second heap), and weighted targets blended into an instance's
// copies of a small base mesh (weights 0, 0.5 + 0.5, 1, unsigned colour differences, 16-bit
// wrap, and passes kept within the loaded arrays), with the loaded arrays back to back in the
// main pool as the game lays them out, and the arrays' counts ending with their blocks as the
// real pools release them. The nested-chunk reader is a recorder.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/memory.h"
#include "quorix_game/paint.h"
#include "quorix_test/paint.h"

namespace {

struct Nested {
    uint32_t cursor, object;
};
std::vector<Nested> nested;

} // namespace

QUORIX_TEST_FAKE void func_80085C68(uint8_t* rdram, mivora_context* ctx) {
    nested.push_back({mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r4)), static_cast<uint32_t>(ctx->r5)});
}

namespace {

using namespace quorix::game;
namespace T = MorphTarget;
namespace M = MorphBaseMesh;
namespace P = quorix_test::paint;

constexpr uint32_t kStream = 0x80700000, kTarget = 0x80701000, kMesh = 0x80702000, kSlots = 0x80703000;
constexpr uint32_t kPool = 0x80780000, kSecondTop = 0x80800000, kStack = 0x801FFF00;

class MorphTargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        nested.clear();
        ram.set_word(HeapState::kMainCurrent, kPool);
        ram.set_word(HeapState::kSecondTop, kSecondTop);
        ram.set_word(HeapState::kSavedDepth, static_cast<uint32_t>(-1));
        for (uint32_t k = 0; k < 0x40; k += 4) ram.set_word(kTarget + k, 0);
    }
    // Loads the stream into `target` inside a pushed second-heap state.
    void load(const P::MorphStream& stream, uint32_t target = kTarget) {
        const std::vector<uint8_t> bytes = P::morph_stream_bytes(stream);
        ram.set_bytes(kStream, bytes);
        mivora_context ctx{};
        ctx.r29 = kStack;
        push_second_heap_state(ram, &ctx);
        ctx.r4 = target;
        ctx.r5 = 0xB0001234;
        ctx.r6 = kStream;
        func_8006DAC0(ram, &ctx);
        stream_end = kStream + static_cast<uint32_t>(bytes.size() - stream.nested.size());
    }
    // Base mesh: nv vertices, nc colours, nt texture coordinates.
    void mesh(const std::vector<std::array<int16_t, 3>>& vertices, const std::vector<std::array<uint8_t, 3>>& colours,
              const std::vector<std::array<int16_t, 2>>& texcoords) {
        P::Arena arena(0x80720000);
        const uint32_t v = arena.take(6 * static_cast<uint32_t>(vertices.size())), c = arena.take(3 * static_cast<uint32_t>(colours.size())),
                       t = arena.take(4 * static_cast<uint32_t>(texcoords.size()));
        for (size_t i = 0; i < vertices.size(); i++)
            for (uint32_t k = 0; k < 3; k++) ram.set_half(v + 6 * static_cast<uint32_t>(i) + 2 * k, static_cast<uint16_t>(vertices[i][k]));
        for (size_t i = 0; i < colours.size(); i++)
            for (uint32_t k = 0; k < 3; k++) ram.set_byte(c + 3 * static_cast<uint32_t>(i) + k, colours[i][k]);
        for (size_t i = 0; i < texcoords.size(); i++)
            for (uint32_t k = 0; k < 2; k++) ram.set_half(t + 4 * static_cast<uint32_t>(i) + 2 * k, static_cast<uint16_t>(texcoords[i][k]));
        ram.set_word(kMesh + M::kVertexCount, static_cast<uint32_t>(vertices.size()));
        ram.set_word(kMesh + M::kVertices, v);
        ram.set_word(kMesh + M::kColourCount, static_cast<uint32_t>(colours.size()));
        ram.set_word(kMesh + M::kColours, c);
        ram.set_word(kMesh + M::kTexcoordCount, static_cast<uint32_t>(texcoords.size()));
        ram.set_word(kMesh + M::kTexcoords, t);
        for (uint32_t k = 0; k < 12; k += 4) ram.set_word(kSlots + k, 0);
    }
    void blend(float weight, uint32_t target = kTarget) {
        mivora_context ctx{};
        ctx.r29 = kStack;
        ram.set_word(kStack + 16, kSlots + 4);
        ram.set_word(kStack + 20, kSlots + 8);
        ctx.r4 = target;
        ctx.r5 = sign_extend(f32_bits(weight));
        ctx.r6 = kMesh;
        ctx.r7 = kSlots;
        func_8006DBCC(ram, &ctx);
    }
    int16_t vertex(uint32_t i) const { return static_cast<int16_t>(ram.half(ram.word(kSlots) + 2 * i)); }
    uint8_t colour(uint32_t i) const { return ram.byte(ram.word(kSlots + 4) + i); }
    int16_t texcoord(uint32_t i) const { return static_cast<int16_t>(ram.half(ram.word(kSlots + 8) + 2 * i)); }

    quorix_test::ConsoleRam ram;
    uint32_t stream_end = 0;
};

TEST_F(MorphTargetsTest, LoadReadsTheAnnouncedArraysPadsColoursAndReadsNestedChunks) {
    struct Case {
        bool v, c, t;
        int colours;
    };
    const Case cases[] = {{false, false, false, 0}, {true, false, false, 0}, {false, true, false, 3},
                          {false, true, true, 2}, {true, true, true, 1}};
    for (const Case& c : cases) {
        SetUp();
        P::MorphStream s;
        s.with_vertices = c.v;
        s.with_colours = c.c;
        s.with_texcoords = c.t;
        s.vertex_offsets = {{1, -2, 3}, {4, 5, -6}};
        for (int i = 0; i < c.colours; i++) s.colours.push_back({static_cast<uint8_t>(10 + i), 20, 30});
        s.texcoord_offsets = {{7, 8}};
        s.nested = {0xAA, 0xBB};
        load(s);
        EXPECT_EQ(ram.word(kTarget + T::kVertexOffsets) != 0, c.v);
        EXPECT_EQ(ram.word(kTarget + T::kColours) != 0, c.c && c.colours > 0);
        EXPECT_EQ(ram.word(kTarget + T::kTexcoordOffsets) != 0, c.t);
        if (c.v) EXPECT_EQ(static_cast<int16_t>(ram.half(ram.word(kTarget + T::kVertexOffsets) + 10)), -6);
        if (c.c && c.colours > 0) EXPECT_EQ(ram.byte(ram.word(kTarget + T::kColours) + 3 * (c.colours - 1)), 10 + c.colours - 1);
        if (c.t) EXPECT_EQ(ram.half(ram.word(kTarget + T::kTexcoordOffsets) + 2), 8u);
        // The nested-chunk reader gets the cursor just past the arrays (odd colour counts padded).
        ASSERT_EQ(nested.size(), 1u);
        EXPECT_EQ(nested[0].cursor, stream_end);
        EXPECT_EQ(nested[0].object, kTarget);
        EXPECT_EQ(ram.byte(nested[0].cursor), 0xAAu);
        // The state pushed for the load is popped.
        EXPECT_EQ(static_cast<int32_t>(ram.word(HeapState::kSavedDepth)), -1);
    }
}

TEST_F(MorphTargetsTest, FlagsZeroLeavesEveryCopyUntouched) {
    P::MorphStream s;
    load(s);
    EXPECT_EQ(nested.at(0).cursor, kStream + 2);
    mesh({{1, 2, 3}}, {{1, 2, 3}}, {{1, 2}});
    blend(1.0f);
    EXPECT_EQ(ram.word(kSlots), 0u);
    EXPECT_EQ(ram.word(kSlots + 4), 0u);
    EXPECT_EQ(ram.word(kSlots + 8), 0u);
}

TEST_F(MorphTargetsTest, WeightsBlendIntoTheCopies) {
    P::MorphStream s;
    s.with_vertices = s.with_colours = s.with_texcoords = true;
    s.vertex_offsets = {{100, -100, 7}, {0, 1, 2}};
    s.colours = {{200, 10, 255}, {0, 0, 0}};
    s.texcoord_offsets = {{50, -50}, {3, 3}};
    load(s);
    mesh({{10, 20, 30}, {1, 1, 1}}, {{100, 100, 0}, {9, 9, 9}}, {{5, 5}, {6, 6}});
    blend(0.0f);   // copies made, nothing moved
    EXPECT_EQ(vertex(0), 10);
    EXPECT_EQ(colour(0), 100u);
    EXPECT_EQ(texcoord(0), 5);
    EXPECT_NE(ram.word(kSlots), ram.word(kMesh + M::kVertices));   // a copy on the second heap
    blend(0.5f);
    blend(0.5f);
    EXPECT_EQ(vertex(0), 110);
    EXPECT_EQ(vertex(1), -80);
    EXPECT_EQ(vertex(2), 30 + 3 + 3);   // trunc(3.5) twice
    // Colour: (200 - 100) x 0.5 twice reaches 200; (10 - 100) = -90 -> -45 twice = 10; 255 from 0.
    EXPECT_EQ(colour(0), 200u);
    EXPECT_EQ(colour(1), 10u);
    EXPECT_EQ(colour(2), 127u + 127u);   // trunc(127.5) twice: up to truncation
    EXPECT_EQ(texcoord(0), 55);
    EXPECT_EQ(texcoord(1), -45);
    // One target of weight 1 from fresh copies reaches the target colour exactly.
    for (uint32_t k = 0; k < 12; k += 4) ram.set_word(kSlots + k, 0);
    blend(1.0f);
    EXPECT_EQ(colour(0), 200u);
    EXPECT_EQ(colour(1), 10u);
    EXPECT_EQ(colour(2), 255u);
    EXPECT_EQ(colour(3), 0u);
}

TEST_F(MorphTargetsTest, SixteenBitSumsWrapAndColourDifferencesAreUnsigned) {
    P::MorphStream s;
    s.with_vertices = s.with_colours = true;
    s.vertex_offsets = {{30000, -30000, 1}};
    s.colours = {{250, 5, 128}};
    load(s);
    mesh({{30000, -30000, 0}}, {{5, 250, 128}}, {});
    blend(1.0f);
    EXPECT_EQ(vertex(0), static_cast<int16_t>(60000 - 65536));
    EXPECT_EQ(vertex(1), static_cast<int16_t>(-60000 + 65536));
    // 250 - 5 = 245 (not a signed byte's -6 - 5): the copy reaches 250; 5 - 250 = -245 gives 5.
    EXPECT_EQ(colour(0), 250u);
    EXPECT_EQ(colour(1), 5u);
    EXPECT_EQ(colour(2), 128u);
}

// The arrays are plain copies of n x 6, n x 3 and n x 4 bytes, each in its 8-byte-rounded block,
// so everything the level allocates after them sits where the game puts it; a blend over a mesh
// larger than the target stops at the target's own count, not at the next array's bytes.
TEST_F(MorphTargetsTest, LoadedArraysSitBackToBackInTheMainPoolAndTheBlendStopsAtTheirEnd) {
    P::MorphStream s;
    s.with_vertices = s.with_colours = s.with_texcoords = true;
    s.vertex_offsets = {{1, 2, 3}, {4, 5, 6}};                // 12 bytes: a 16-byte block
    s.colours = {{0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}, {0x77, 0x88, 0x99}};   // 9 bytes: 16
    s.texcoord_offsets = {{7, 8}};                            // 4 bytes: 8
    load(s);
    EXPECT_EQ(ram.word(kTarget + T::kVertexOffsets), kPool);
    EXPECT_EQ(ram.word(kTarget + T::kColours), kPool + 16);
    EXPECT_EQ(ram.word(kTarget + T::kTexcoordOffsets), kPool + 32);
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), kPool + 40);
    mivora_context ctx{};
    ctx.r29 = kStack;
    ctx.r4 = 8;
    main_alloc_nozero(ram, &ctx);
    EXPECT_EQ(static_cast<uint32_t>(ctx.r2), kPool + 40) << "the next block of the level";
    // Four base vertices, two in the target: the words after the target's twelve bytes (its
    // block's padding, then the colours) move nothing.
    ram.set_word(kPool + 12, 0x01010101);
    mesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0x11, 0x22, 0x33}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    blend(1.0f);
    const int16_t expected[12] = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(vertex(i), expected[i]) << "component " << i;
    // Three colours of four: the fourth keeps its base; one texture pair of four.
    EXPECT_EQ(colour(6), 0x77u);
    EXPECT_EQ(colour(9), 0u);
    EXPECT_EQ(texcoord(0), 7);
    EXPECT_EQ(texcoord(1), 8);
    EXPECT_EQ(texcoord(2), 0);
}

// Mended: a count lives as long as its array's main-pool block. A level change releases the
// level's blocks (and the whole pool or a permanent block over the level region release them as
// well); an array the next level puts at the same address without a load is then bounded by the
// instance's copies alone, never by the released array's count.
TEST_F(MorphTargetsTest, AnArrayAtAnAddressALevelChangeReusesTakesNoStaleCount) {
    struct Case {
        const char* release;
        void (*run)(uint8_t*, mivora_context*);
        void (*take)(uint8_t*, mivora_context*);   // the next level's block, a0 = size
    };
    const Case cases[] = {
        {"the level's blocks cleared", clear_main_pool, main_alloc_nozero},
        {"the whole pool emptied", func_80061440, main_alloc_nozero},
        {"a permanent block over the level region", nullptr, func_800613F8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        SetUp();
        // The level region starts at kPool, right past the audio heap.
        for (const uint32_t word : {HeapState::kMainBase, HeapState::kMainBaseCopy, HeapState::kMainMark}) ram.set_word(word, kPool);
        ram.set_word(memory_map::kAudioHeapWord, kPool - memory_map::kAudioHeapBytes);
        // Level one: a loaded target of one vertex, at the pool's first block; its count holds.
        P::MorphStream s;
        s.with_vertices = true;
        s.vertex_offsets = {{1, 1, 1}};
        load(s);
        ASSERT_EQ(ram.word(kTarget + T::kVertexOffsets), kPool);
        mesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {}, {});
        blend(1.0f);
        EXPECT_EQ(vertex(0), 1);
        EXPECT_EQ(vertex(3), 0) << "the loaded count bounds the blend";
        // The level change, then the next level's block of three vertex offsets at the same address.
        mivora_context ctx{};
        ctx.r29 = kStack;
        if (c.run != nullptr) c.run(ram, &ctx);
        ctx.r4 = 18;
        c.take(ram, &ctx);
        ASSERT_EQ(static_cast<uint32_t>(ctx.r2), kPool) << "the address is reused";
        const int16_t offsets[9] = {2, 2, 2, 3, 3, 3, 4, 4, 4};
        for (uint32_t i = 0; i < 9; i++) ram.set_half(kPool + 2 * i, static_cast<uint16_t>(offsets[i]));
        const uint32_t next = kTarget + 0x40;
        for (uint32_t k = 0; k < 0x40; k += 4) ram.set_word(next + k, 0);
        ram.set_word(next + T::kVertexOffsets, kPool);
        mesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {}, {});
        blend(1.0f, next);
        for (uint32_t i = 0; i < 9; i++) EXPECT_EQ(vertex(i), offsets[i]) << "component " << i;
    }
}

// Mended: the passes stay within the target's loaded arrays and the instance's copies.
TEST_F(MorphTargetsTest, BlendStaysWithinLoadedArraysAndCopies) {
    P::MorphStream s;
    s.with_vertices = s.with_colours = s.with_texcoords = true;
    s.vertex_offsets = {{1, 1, 1}};                 // one vertex for a mesh of three
    s.colours = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};  // three colours for a mesh of one
    s.texcoord_offsets = {{4, 4}, {4, 4}, {4, 4}};  // three pairs for a copy of two
    load(s);
    mesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}}, {{0, 0}, {0, 0}});
    blend(1.0f);
    EXPECT_EQ(vertex(0), 1);
    EXPECT_EQ(vertex(3), 0);   // past the target's one vertex: unchanged
    EXPECT_EQ(colour(2), 9u);
    EXPECT_EQ(colour(3), 0u);  // past the copy's three bytes: untouched (second-heap padding)
    EXPECT_EQ(texcoord(3), 4);
    // The copy holds two pairs only: the colour copy right above it on the second heap is intact.
    EXPECT_EQ(ram.word(kSlots + 8) + 8, ram.word(kSlots + 4));
    EXPECT_EQ(colour(0), 9u);
    EXPECT_EQ(colour(1), 9u);
    // A negative count in the stream loads nothing and moves the cursor by nothing.
    for (uint32_t k = 0; k < 0x40; k += 4) ram.set_word(kTarget + k, 0);
    const std::vector<uint8_t> negative{0x00, 0x01, 0xFF, 0xFE, 0xCC};
    ram.set_bytes(kStream, negative);
    nested.clear();
    mivora_context ctx{};
    ctx.r29 = kStack;
    push_second_heap_state(ram, &ctx);
    ctx.r4 = kTarget;
    ctx.r6 = kStream;
    func_8006DAC0(ram, &ctx);
    EXPECT_EQ(ram.word(kTarget + T::kVertexOffsets), 0u);
    EXPECT_EQ(nested.at(0).cursor, kStream + 4);
}

} // namespace
