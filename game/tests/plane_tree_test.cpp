// Plane-partition trees: the loader from a level record (points, triples, nodes with tagged leaf
// children, vector items) and the lookup of a point's triangle on either side of the threshold.
#include <gtest/gtest.h>

#include <vector>

#include "quorix_game/memory.h"
#include "quorix_game/plane_tree.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_streams.h"

namespace {

using namespace quorix::game;
using quorix_test::BigEndianRecord;
using quorix_test::Call;

// kTree is the tree record's fixed address in console RAM, and kPoint is a scratch point that the
// lookup cases rewrite before each call.
constexpr uint32_t kTree = 0x80500000, kPoint = 0x80500100;
// The threshold is planted at PlaneTree::kBelowThreshold; the lookup cases put z at 1 and at 1 +
// 0.25 so the split is tested exactly at this value.
constexpr float kThreshold = 0.25f;

class PlaneTrees : public ::testing::Test {
protected:
    void SetUp() override {
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        ram.set_f32(PlaneTree::kBelowThreshold, kThreshold);
        // Zeroes the first 0x40 bytes (16 words) of the tree record, so fields the loader does not
        // write read as 0 in every test.
        for (uint32_t i = 0; i < 0x40; i += 4) ram.set_word(kTree + i, 0);
    }
    // One node on the plane z = 1 whose children are the leaves of triples 0 (below) and 1.
    void load(int16_t item_kind, uint32_t stride_before) {
        BigEndianRecord r;
        // The record has three points, then two index triples (0,1,2 and 2,1,0), then one node.
        r.u32(3);
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) r.f32(v);
        r.u16(2);
        for (uint16_t i : {0, 1, 2, 2, 1, 0}) r.u16(i);
        // The pad rounds up to a multiple of 4, and the outer % 4 keeps an aligned size unchanged:
        // after 4 + 36 + 2 + 12 + 2 = 56 bytes the pad is (4 - 0) % 4 = 0.
        r.u16(1).pad_to(r.size() + (4 - r.size() % 4) % 4);
        // The node is the plane (0,0,1) at distance 1, then its two children, which the first test
        // expects loaded as triple(0) | 1 and triple(1) | 1, then the item kind.
        r.f32(0).f32(0).f32(1).f32(1.0f).u16(0xFFFF).u16(0xFFFE).u16(static_cast<uint16_t>(item_kind));
        // Only the vector kind carries items: 78 bytes pad to 80, then nine floats, i.e. three
        // items of 12 bytes whose item 2 starts with 16.
        if (item_kind == PlaneTree::kVectorItems) {
            r.pad_to(r.size() + (4 - r.size() % 4) % 4);
            for (int i = 0; i < 9; i++) r.f32(static_cast<float>(10 + i));
        }
        r.pad_to(r.size() + (4 - r.size() % 4) % 4);
        const std::vector<uint8_t> chunk = quorix_test::PropertyChunk().bytes();
        std::vector<uint8_t> bytes = r.bytes();
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        // The second heap state is pushed before the allocation; the first test checks that
        // kSecondTop is back to its old value after the load.
        Call(ram).run(push_second_heap_state);
        const uint32_t record = Call(ram).args({static_cast<uint32_t>(bytes.size())}).run(alloc_second_heap).v0u();
        ram.set_bytes(record, bytes);
        // The stride is preset so the tests can tell a stride the loader writes (12 for vector
        // items) from one it keeps (20).
        ram.set_word(kTree + PlaneTree::kItemStride, stride_before);
        Call(ram).args({kTree, 0, record}).run(func_80052500);
    }
    // Triples are 12 bytes apart, three 32-bit words each, even though the record stores their
    // indices as u16.
    uint32_t triple(uint32_t i) const { return ram.word(kTree + PlaneTree::kTriples) + 12 * i; }
    quorix_test::ConsoleRam ram;
};

TEST_F(PlaneTrees, OneNodeSplitsAtTheThreshold) {
    const uint32_t second_top = ram.word(HeapState::kSecondTop);
    load(PlaneTree::kVectorItems, 0);
    EXPECT_EQ(ram.word(HeapState::kSecondTop), second_top);   // the caller's state was popped
    EXPECT_EQ(ram.word(kTree + PlaneTree::kPointCount), 3u);
    EXPECT_EQ(ram.word(kTree + PlaneTree::kTripleCount), 2u);
    // Triple 1 was (2,1,0) in the record, so its first word is 2 and its third is 0.
    EXPECT_EQ(ram.word(triple(1) + 8), 0u);
    EXPECT_EQ(ram.word(triple(1)), 2u);
    const uint32_t node = ram.word(kTree + PlaneTree::kNodes);
    EXPECT_EQ(ram.word(node + PlaneNode::kBelow), triple(0) | 1);
    EXPECT_EQ(ram.word(node + PlaneNode::kAbove), triple(1) | 1);
    EXPECT_EQ(ram.word(kTree + PlaneTree::kItemStride), 12u);
    // Both accessors give items + index × stride: 2 × 12 = 24.
    EXPECT_EQ(Call(ram).args({kTree, 2}).run(func_800527F8).v0u(), ram.word(kTree + PlaneTree::kItems) + 24);
    EXPECT_EQ(Call(ram).args({kTree, 2}).run(func_80052810).v0u(), ram.word(kTree + PlaneTree::kItems) + 24);
    EXPECT_EQ(ram.f32(ram.word(kTree + PlaneTree::kItems) + 24), 16.0f);
    struct Case { float z; uint32_t triple; };
    // d = z - 1 against the threshold: below goes to the first triple, at or above to the second.
    for (const Case& c : {Case{1.0f, 0}, Case{1.0f + kThreshold, 1}, Case{3.0f, 1}, Case{-5.0f, 0}}) {
        ram.set_f32(kPoint, 0);
        ram.set_f32(kPoint + 4, 0);
        ram.set_f32(kPoint + 8, c.z);
        // The lookup returns the triangle's triple in v0 and the tagged child word (triple | 1) in
        // v1. For z = 1.25, d = 0.25 equals the threshold, so the point goes to triple 1.
        const Call lookup = Call(ram).args({kTree, kPoint}).run(func_80052770);
        EXPECT_EQ(lookup.v0u(), triple(c.triple)) << c.z;
        EXPECT_EQ(static_cast<uint32_t>(lookup.v1()), triple(c.triple) | 1) << c.z;
    }
    // With no node array the lookup returns 0 in both v0 and v1.
    ram.set_word(kTree + PlaneTree::kNodes, 0);
    const Call none = Call(ram).args({kTree, kPoint}).run(func_80052770);
    EXPECT_EQ(none.v0u(), 0u);
    EXPECT_EQ(none.v1(), 0);
}

TEST_F(PlaneTrees, OtherItemKindsKeepTheirStrideAndStayUnfilled) {
    // Item kind 2 with stride 20: item 1 sits at items + 20.
    load(2, 20);
    EXPECT_EQ(ram.word(kTree + PlaneTree::kItemStride), 20u);
    EXPECT_EQ(Call(ram).args({kTree, 1}).run(func_800527F8).v0u(), ram.word(kTree + PlaneTree::kItems) + 20);
}

} // namespace
