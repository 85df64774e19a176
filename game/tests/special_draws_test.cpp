// Special draws: the flat quad and the ribbon, their vertices in the matrix area, their commands
// word by word, the render mode they leave for direct draws, and the segments a ribbon leaves out.
#include <gtest/gtest.h>

#include <vector>

#include "game_test_support.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"
#include "quorix_test/game_data.h"

namespace {
// Each fake callsite call appends its callee and then its site, so the vector holds flat pairs.
// DrawRam's constructor empties it, so each test sees only its own draw.
std::vector<uint32_t> callsites;
}
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    callsites.push_back(callee);
    callsites.push_back(site);
}
// The call-entry and direct-draw bracket hooks do nothing here, so the draws run to their end
// without them.
QUORIX_TEST_FAKE void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_begin(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_end(uint8_t*, mivora_context*, int32_t) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::GfxCommand;

// The list runs up from kList, while the draws carve their vertices and then one 64-byte matrix
// down from kList + kListBytes.
constexpr uint32_t kList = 0x80500000, kListBytes = 0x4000;
constexpr uint32_t kCentre = 0x80400000, kAxisA = 0x80400010, kAxisB = 0x80400020, kView = 0x80400030,
                   kPoints = 0x80400100;

struct DrawRam : ConsoleRam {
    DrawRam() {
        callsites.clear();
        quorix_test::game_data::plant_all(*this);
        set_f32(0x8001CAA0, 0.5f);   // half
        set_f32(0x8001CAA4, 1.0f);   // unit
        set_f32(0x8001CAA8, 1.0f);   // ribbon unit
        set_f32(0x8001CAAC, 1e-3f);  // shortest side vector of a drawn segment
        set_f32(0x8001B430, 1.0f);   // translation scales
        set_f32(0x8001B434, 1.0f);
        set_f32(0x8001B438, 1.0f);   // vertex scale
        for (uint32_t i = 0; i < 4; i++) set_f32(0x8001B44C + 8 * i, 1.0f);  // colour blend units
        // Five head words from kAreaSize on: the size, the list start twice, the top end and a
        // zero. list() reads from kList up to the write cursor, and the matrix cursor starts at
        // the top end, as the empty-ribbon test checks.
        set_words(DisplayListHead::kAreaSize, {kListBytes, kList, kList, kList + kListBytes, 0});
    }
    void vec(uint32_t at, float x, float y, float z) {
        set_f32(at, x);
        set_f32(at + 4, y);
        set_f32(at + 8, z);
    }
    std::vector<GfxCommand> list() const { return quorix_test::read_display_list(*this, kList, word(DisplayListHead::kWriteCursor)); }
    uint32_t matrix_cursor() const { return word(DisplayListHead::kMatrixCursor); }
    // A vertex is 16 bytes: three signed 16-bit coordinates at 0, 2 and 4, the texture word at 8
    // and the colour word at 0xC, the offsets the tests read.
    std::vector<int16_t> position(uint32_t vertex) const {
        return {static_cast<int16_t>(half(vertex)), static_cast<int16_t>(half(vertex + 2)), static_cast<int16_t>(half(vertex + 4))};
    }
    // Sizes 4 and 2 along unit x and unit y give corners at ±2 and ±1 with z 0. The centre (10,
    // 20, 30) appears in none of them, and the draw's one recorded call is to
    // load_translation_mtx.
    void quad(uint32_t rgba) {
        vec(kCentre, 10, 20, 30);
        vec(kAxisA, 1, 0, 0);
        vec(kAxisB, 0, 1, 0);
        Call(*this).args({kCentre, kAxisA, kAxisB, 0, f32_bits(4.0f), f32_bits(2.0f), rgba}).run(func_8006EF70);
    }
    void ribbon(uint32_t n, uint32_t colour_a, uint32_t colour_b) {
        // The n points are read as 12-byte triples from kPoints; colour A goes to the first point
        // and colour B to the last, as the end-on test checks.
        Call(*this).args({kView, n, kPoints, f32_bits(2.0f), colour_a, f32_bits(2.0f), colour_b}).run(func_8006F4A4);
    }
};

TEST(SpecialDraws, QuadWordByWordWithItsFourCorners) {
    DrawRam ram;
    ram.quad(0xFF0000FF);
    // Four vertices of 16 bytes take the top 64 bytes of the area.
    const uint32_t vertices = kList + kListBytes - 64;
    // The 64-byte matrix sits right below the vertices, where the matrix cursor ends up.
    const uint32_t matrix = vertices - 64;
    EXPECT_EQ(ram.matrix_cursor(), matrix);
    const std::vector<GfxCommand> expected = {
        {0xDA380002, matrix},     {0xE7000000, 0}, {0xD9FFFFFF, 0x00200404}, {0xD9FDFFFF, 0},
        {0xFCFFFFFF, 0xFFFE7838}, {0xD7000000, 0}, {0x01004008, vertices},   {0x06000602, 0x00060402},
        {0xD8380002, 0x40},
    };
    EXPECT_EQ(quorix_test::display_list_diff(expected, ram.list()), "");
    const std::vector<std::vector<int16_t>> corners = {{2, 1, 0}, {2, -1, 0}, {-2, 1, 0}, {-2, -1, 0}};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(ram.position(vertices + 16 * i), corners[i]) << i;
        EXPECT_EQ(ram.word(vertices + 16 * i + 0xC), 0xFF0000FFu) << i;
        EXPECT_EQ(ram.word(vertices + 16 * i + 8), 0u) << "texture coordinates stay clear";
    }
    EXPECT_EQ(callsites, (std::vector<uint32_t>{function_address::load_translation_mtx, 0x8006F0D4}));
}

TEST(SpecialDraws, QuadAlphaPicksTheRenderModeOfDirectDraws) {
    struct Case {
        uint32_t rgba, before, after;
    };
    // Alpha 0xFF gives the opaque state and alpha 0x80 the translucent one. A cache already
    // holding a matching state keeps its own value, as the third row shows with 0x32000001.
    const Case cases[] = {
        {0x102030FF, 0, 0x12010101},           // opaque: class 1, layer 1
        {0x10203080, 0, 0x22010104},           // translucent: class 2, layer 4
        {0x102030FF, 0x32000001, 0x32000001},  // same cycle form and layer: left as it is
        {0x10203080, 0x12010101, 0x22010104},
    };
    for (const Case& c : cases) {
        DrawRam ram;
        ram.set_word(DisplayListHead::kRenderStateCache, c.before);
        ram.quad(c.rgba);
        EXPECT_EQ(ram.word(DisplayListHead::kRenderStateCache), c.after) << std::hex << c.rgba << " " << c.before;
    }
}

TEST(SpecialDraws, RibbonOfFewerThanTwoPointsWritesNothing) {
    for (uint32_t n : {0u, 1u}) {
        DrawRam ram;
        ram.vec(kPoints, 0, 0, 0);
        // With n at 0 or 1 there is no segment, so nothing is reserved, written or loaded.
        ram.ribbon(n, 0xFFFFFFFF, 0xFFFFFFFF);
        EXPECT_TRUE(ram.list().empty()) << n;
        EXPECT_EQ(ram.matrix_cursor(), kList + kListBytes) << n;
        EXPECT_TRUE(callsites.empty()) << n;
    }
}

TEST(SpecialDraws, RibbonOfEqualColoursIsFlatShadedAndJoinsItsSegments) {
    DrawRam ram;
    ram.vec(kView, 0, -100, 0);
    ram.vec(kPoints, 0, 0, 0);
    ram.vec(kPoints + 12, 10, 0, 0);
    ram.vec(kPoints + 24, 20, 0, 0);
    ram.ribbon(3, 0xFFFFFFFF, 0xFFFFFFFF);
    // Three points make two segments of five vertices each, 5 × 16 = 80 bytes, so 160 bytes come
    // off the top.
    const uint32_t vertices = kList + kListBytes - 2 * 80;
    const uint32_t matrix = vertices - 64;
    const std::vector<GfxCommand> expected = {
        {0xDA380002, matrix},        {0xE7000000, 0},          {0xD9FFFFFF, 0x00200404}, {0xD9DDFFFF, 0},
        {0xFCFFFFFF, 0xFFFE7838},    {0xD7000000, 0},          {0x0100500A, vertices},   {0x06000206, 0x00000604},
        {0x01005014, vertices + 80}, {0x0612060C, 0x00120A04}, {0x060A0C10, 0x000A100E}, {0xD8380002, 0x40},
    };
    EXPECT_EQ(quorix_test::display_list_diff(expected, ram.list()), "");
    // Segment 0 faces the view point: one unit either side of the line across it (width 2).
    const std::vector<std::vector<int16_t>> segment = {{0, 0, 1}, {0, 0, -1}, {10, 0, 1}, {10, 0, -1}, {0, 0, 0}};
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(ram.position(vertices + 16 * i), segment[i]) << i;
    EXPECT_EQ(ram.word(DisplayListHead::kRenderStateCache), 0x12010101u);
}

TEST(SpecialDraws, RibbonSegmentSeenEndOnIsLeftOutAndTheNextIsNotJoinedToNothing) {
    DrawRam ram;
    ram.vec(kView, 0, -100, 0);
    ram.vec(kPoints, 0, 0, 0);
    ram.vec(kPoints + 12, 0, 10, 0);  // straight away from the view point
    ram.vec(kPoints + 24, 10, 10, 0);
    ram.ribbon(3, 0xFF000080, 0x00FF0080);
    // Room for both segments is still taken although the first is not drawn, so its 80 bytes stay
    // zero.
    const uint32_t vertices = kList + kListBytes - 2 * 80;
    const std::vector<GfxCommand> list = ram.list();
    // Nine commands instead of twelve: one vertex load and one triangle pair, with no joining
    // triangles to the left-out segment.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[3], (GfxCommand{0xD9FDFFFF, 0})) << "two colours: smooth shading stays";
    // The single load starts at the second segment's vertices, past the left-out one.
    EXPECT_EQ(list[6], (GfxCommand{0x0100500A, vertices + 80}));
    EXPECT_EQ(list[7], (GfxCommand{0x06000206, 0x00000604}));
    EXPECT_EQ(ram.word(vertices + 0xC), 0u) << "the left-out segment stays cleared";
    EXPECT_EQ(ram.word(DisplayListHead::kRenderStateCache), 0x22010104u);
    // The colour runs from A to B: the end of the last segment has B.
    EXPECT_EQ(ram.word(vertices + 80 + 2 * 16 + 0xC), 0x00FF0080u);
    // Of three points the middle one sits half way, so 0xFF × 1/2 = 127.5 and 0 + 0xFF × 1/2 =
    // 127.5 are both stored as 0x7F.
    EXPECT_EQ(ram.word(vertices + 80 + 0xC), 0x7F7F0080u) << "half way: each byte truncated";
}

TEST(SpecialDraws, ListWithoutRoomForTheVerticesIsLeftAlone) {
    DrawRam ram;
    // Only 96 bytes remain above the write cursor, while the quad needs 64 for its vertices and 64
    // for its matrix, so neither cursor moves.
    ram.set_word(DisplayListHead::kWriteCursor, kList + kListBytes - 96);
    ram.quad(0xFFFFFFFF);
    EXPECT_EQ(ram.matrix_cursor(), kList + kListBytes);
    EXPECT_EQ(ram.word(DisplayListHead::kWriteCursor), kList + kListBytes - 96);
}

} // namespace
