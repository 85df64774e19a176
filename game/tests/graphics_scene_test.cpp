// The render list, the scene draw and the sky on console RAM: entries queued through the real
// entry routine, the game's heap sort on hand-worked arrays with equal keys, the scene's command
// words compared one by one, the colour band and music hook, and the sky's rows and hooks with
// their register contract. The presentation hooks, effect draws and music hook are recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/display_list.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Shared record of what the recording hooks saw; SetUp resets it, so each test starts empty.
struct HookLog {
    std::vector<std::string> calls;
    // The callee address passed to the enter-call hook.
    uint32_t enter_callee = 0;
    // Registers the sky-rows hook sees: t1 (r9), s0 (r16), s3 (r19) and s4 (r20).
    uint32_t rows_t1 = 0, rows_s0 = 0, rows_s3 = 0, rows_s4 = 0;
    float rows_f0 = 0.0f;
    int32_t replace_row = -1;  // the row the rows hook leaves in t1 (-1: leave it)
    // uv_seen is r2 when the uv hook runs; uv_add is added to r2, so a test can see whether the
    // sky uses the changed value.
    uint32_t uv_seen = 0, uv_add = 0;
    // r4 of each music-hook call.
    std::vector<uint32_t> scene_hook_args;
    // The two arguments (r4, r5) of each effect draw.
    std::vector<std::pair<uint32_t, uint32_t>> effect_draws;
} hooks;
} // namespace

extern "C" {
// Records that add_render_entry announced itself, so a test can compare the callee with
// function_address::add_render_entry.
void quorix_presentation_enter_call(mivora_context*, uint32_t callee) {
    hooks.calls.push_back("enter_call");
    hooks.enter_callee = callee;
}
void quorix_presentation_render_entry(uint8_t*, mivora_context*) { hooks.calls.push_back("render_entry"); }
void quorix_presentation_background_begin(uint8_t*) { hooks.calls.push_back("background_begin"); }
// Captures the registers the sky code hands this hook, then overwrites t1 when replace_row is set,
// so the row used afterwards can be checked.
void quorix_presentation_sky_rows(uint8_t*, mivora_context* ctx) {
    hooks.calls.push_back("sky_rows");
    hooks.rows_t1 = static_cast<uint32_t>(ctx->r9);
    hooks.rows_s0 = static_cast<uint32_t>(ctx->r16);
    hooks.rows_s3 = static_cast<uint32_t>(ctx->r19);
    hooks.rows_s4 = static_cast<uint32_t>(ctx->r20);
    hooks.rows_f0 = ctx->f0.fl;
    if (hooks.replace_row >= 0) ctx->r9 = static_cast<uint64_t>(hooks.replace_row);
}
// Records v0 (r2), then adds uv_add to it.
void quorix_presentation_sky_uv(uint8_t*, mivora_context* ctx) {
    hooks.calls.push_back("sky_uv");
    hooks.uv_seen = static_cast<uint32_t>(ctx->r2);
    ctx->r2 += hooks.uv_add;
}
void quorix_presentation_sky_end(uint8_t*, mivora_context*) { hooks.calls.push_back("sky_end"); }
// Records the world and camera arguments of each effect draw.
void func_8007125C(uint8_t*, mivora_context* ctx) {
    hooks.calls.push_back("effects");
    hooks.effect_draws.emplace_back(static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5));
}
// Only the first argument of the music hook is kept.
void func_80091F54(uint8_t*, mivora_context* ctx) { hooks.scene_hook_args.push_back(static_cast<uint32_t>(ctx->r4)); }
void func_80091C98(uint8_t*, mivora_context*) {}  // the music's channel reset at world creation
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::GfxCommand;

// 0x8000 bytes of main display list at kList.
constexpr uint32_t kList = 0x80500000, kListBytes = 0x8000;
constexpr uint32_t kWorld = 0x80480000, kCamera = CameraRecord::kAddress;
// Sky data: the level table, one material record, its texture record and the pixel rows.
constexpr uint32_t kLevelTable = 0x80481000, kMaterial = 0x80482000, kTexture = 0x80482100, kPixels = 0x80483000;
// Scratch area where rectangle runs draw_rectangle away from the main list.
constexpr uint32_t kScratch = 0x80510000;

class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        // hooks is global, so it is cleared before each test.
        hooks = HookLog{};
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        open_main_list();
        // Sky index -1 means no sky, which draws the black full-screen rectangle at the start of
        // each scene list.
        ram.set_word(kWorld + GameWorld::kSkyIndex, 0xFFFFFFFF);
        ram.set_word(texture_words::kLevelTable, kLevelTable);
    }
    // Four head words from kAreaSize: the size, the start and the write cursor both at kList, and
    // the matrix cursor at the end; the list is full when the write cursor reaches the matrix
    // cursor, as the full-list test shows by lowering it.
    void open_main_list() { ram.set_words(DisplayListHead::kAreaSize, {kListBytes, kList, kList, kList + kListBytes}); }
    std::vector<GfxCommand> main_list() const {
        // Every command from the start up to the write cursor.
        return quorix_test::read_display_list(ram, kList, ram.word(DisplayListHead::kWriteCursor));
    }
    // What draw_rectangle writes for these arguments (run on a scratch area, the head put back).
    std::vector<GfxCommand> rectangle(uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t x0, uint32_t y0, uint32_t x1,
                                      uint32_t y1) {
        // Both cursors are saved and pointed at the scratch area, so the main list is not written,
        // then restored below.
        const uint32_t cursor = ram.word(DisplayListHead::kWriteCursor), end = ram.word(DisplayListHead::kMatrixCursor);
        ram.set_word(DisplayListHead::kWriteCursor, kScratch);
        ram.set_word(DisplayListHead::kMatrixCursor, kScratch + 0x1000);
        Call(ram).args({r, g, b, a, x0, y0, x1, y1}).run(draw_rectangle);
        // These commands are what the scene must contain for the same arguments, so no rectangle
        // words need to be written out by hand.
        auto commands = quorix_test::read_display_list(ram, kScratch, ram.word(DisplayListHead::kWriteCursor));
        ram.set_word(DisplayListHead::kWriteCursor, cursor);
        ram.set_word(DisplayListHead::kMatrixCursor, end);
        return commands;
    }
    void add(uint32_t list, uint32_t matrix, uint32_t matrix2, float key, uint32_t mode, uint32_t alpha) {
        // The key travels as its float bit pattern in the fourth argument word.
        Call(ram).args({list, matrix, matrix2, std::bit_cast<uint32_t>(key), mode, alpha}).run(add_render_entry);
    }
    ConsoleRam ram;
};

// ---- Entries ----

TEST_F(Scene, EntriesKeepOrTurnTheirModeByAlphaAndNeedAnOpenBufferWithRoom) {
    // A non-zero cursor opens the render list at its first entry.
    ram.set_word(render_list::kCursorWord, render_list::kEntries);
    struct Case { uint32_t mode, alpha, stored; };
    const Case cases[] = {
        {0x11020002, 255, 0x11020002},  // kept as passed
        {0x11020302, 128, 0x22020507},  // decal: translucent decal, layer 7
        {0x11000101, 1, 0x22000406},    // anything else: translucent, layer 6
        {0x12000504, 254, 0x22000406},
    };
    uint32_t at = render_list::kEntries;
    for (const Case& c : cases) {
        // The list word carries the alpha so entries can be told apart; the 0xAB00 above it is
        // dropped, since only the low byte is stored.
        add(0xA0000000 + c.alpha, 0x80600100, 0x80600200, 2.5f, c.mode, c.alpha | 0xAB00);
        EXPECT_EQ(ram.word(at + RenderEntry::kMode), c.stored) << std::hex << c.mode << " " << c.alpha;
        EXPECT_EQ(ram.byte(at + RenderEntry::kAlpha), c.alpha);
        EXPECT_EQ(ram.word(at + RenderEntry::kDisplayList), 0xA0000000 + c.alpha);
        EXPECT_EQ(ram.f32(at + RenderEntry::kKey), 2.5f);
        at += RenderEntry::kSize;
    }
    // The enter-call hook runs before the render-entry hook.
    EXPECT_EQ(hooks.calls.front(), "enter_call");
    EXPECT_EQ(hooks.calls[1], "render_entry");
    EXPECT_EQ(hooks.enter_callee, function_address::add_render_entry);
    // Alpha 0x100 has a zero low byte: nothing is queued and the cursor stays where the four
    // entries left it.
    add(1, 0, 0, 0.0f, 0x11000101, 0x100);  // alpha byte 0
    EXPECT_EQ(ram.word(render_list::kCursorWord), at);
    // The 32,769th entry is dropped; a closed buffer drops everything.
    ram.set_word(render_list::kCursorWord, render_list::kEntries + RenderEntry::kSize * (render_list::kCapacity - 1));
    add(1, 0, 0, 0.0f, 0x11000101, 255);
    // That entry is stored and the cursor reaches the end, 0x806C0000; the next add leaves it
    // there.
    EXPECT_EQ(ram.word(render_list::kCursorWord), 0x806C0000u);
    add(2, 0, 0, 0.0f, 0x11000101, 255);
    EXPECT_EQ(ram.word(render_list::kCursorWord), 0x806C0000u);
    // A zero cursor is the closed state: add stores nothing and the cursor stays zero.
    ram.set_word(render_list::kCursorWord, 0);
    add(3, 0, 0, 0.0f, 0x11000101, 255);
    EXPECT_EQ(ram.word(render_list::kCursorWord), 0u);
}

TEST_F(Scene, HeapSortLeavesEqualKeysInTheGamesOrder) {
    struct Case {
        std::vector<float> keys;
        std::vector<uint32_t> order;  // entry indices, worked by hand through the sift-downs
    };
    // With keys {2, 1, 2, 1, 2} the ones come out as entries 1, 3 and the twos as 2, 4, 0: the
    // heap sort does not keep input order for equal keys, so these orders come from tracing it.
    const Case cases[] = {
        {{2, 1, 2, 1, 2}, {1, 3, 2, 4, 0}},
        {{3, 3, 3}, {1, 2, 0}},
        {{5, 1}, {1, 0}},
        {{1, 5}, {0, 1}},
        {{7}, {0}},
    };
    const uint32_t array = 0x80490000;
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < c.keys.size(); i++) {
            // Entries are 24 bytes apart; only their keys are set, and it is the pointer array
            // that gets sorted.
            ram.set_f32(render_list::kEntries + 24 * i + RenderEntry::kKey, c.keys[i]);
            ram.set_word(array + 4 * i, render_list::kEntries + 24 * i);
        }
        // func_8008B4BC takes the count and the pointer array and sorts the array in place by
        // ascending key.
        Call(ram).args({static_cast<uint32_t>(c.keys.size()), array}).run(func_8008B4BC);
        for (uint32_t i = 0; i < c.order.size(); i++) {
            EXPECT_EQ(ram.word(array + 4 * i), render_list::kEntries + 24 * c.order[i]) << c.keys.size() << " at " << i;
        }
    }
    // Random keys come out ascending, a permutation of the input.
    std::mt19937 random(23);
    std::uniform_int_distribution<int> pick(0, 40);
    const uint32_t n = 500;
    std::vector<float> keys(n);
    for (uint32_t i = 0; i < n; i++) {
        // Keys from 0 to 20 in steps of 0.5, only 41 values for 500 entries, so equal keys are
        // common.
        keys[i] = static_cast<float>(pick(random)) * 0.5f;
        ram.set_f32(render_list::kEntries + 24 * i + RenderEntry::kKey, keys[i]);
        ram.set_word(array + 4 * i, render_list::kEntries + 24 * i);
    }
    Call(ram).args({n, array}).run(func_8008B4BC);
    std::vector<float> sorted_keys, expected = keys;
    std::vector<uint32_t> seen;
    for (uint32_t i = 0; i < n; i++) {
        seen.push_back(ram.word(array + 4 * i));
        sorted_keys.push_back(ram.f32(seen.back() + RenderEntry::kKey));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_keys, expected);
    std::sort(seen.begin(), seen.end());
    // After the pointers are sorted no two neighbours are equal, so no entry was duplicated.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST_F(Scene, PartitionPutsTheOpaqueClassFirst) {
    // opening is the number of class-1 entries, written to out.
    struct Case { std::vector<uint32_t> classes; int32_t opening; };
    // With classes {2, 1, 2, 1, 1, 2}, three entries have class 1, so out is 3 and the first three
    // pointers hold class 1.
    const Case cases[] = {{{2, 1}, 1}, {{1, 2}, 1}, {{1, 1}, 2}, {{2, 2}, 0}, {{2, 1, 2, 1, 1, 2}, 3}, {{1}, 1}, {{2}, 0}};
    const uint32_t array = 0x80490000, out = 0x80491000;
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < c.classes.size(); i++) {
            // The class is the mode's top nibble.
            ram.set_word(render_list::kEntries + 24 * i + RenderEntry::kMode, c.classes[i] << 28);
            ram.set_word(array + 4 * i, render_list::kEntries + 24 * i);
        }
        // func_8008B3DC takes the count, the pointer array and the address for the count.
        Call(ram).args({static_cast<uint32_t>(c.classes.size()), array, out}).run(func_8008B3DC);
        EXPECT_EQ(static_cast<int32_t>(ram.word(out)), c.opening);
        for (uint32_t i = 0; i < c.classes.size(); i++) {
            EXPECT_EQ(ram.word(ram.word(array + 4 * i) + RenderEntry::kMode) >> 28, i < static_cast<uint32_t>(c.opening) ? 1u : 2u);
        }
    }
}

// ---- Scene draw ----

TEST_F(Scene, TheSceneDrawsOpaqueNearFirstThenTranslucentFarFirstWithStateOnlyOnChange) {
    ram.set_word(render_list::kCursorWord, render_list::kEntries);
    const uint32_t m1 = 0x80600100, m2 = 0x80600200, m3 = 0x80600300;
    add(0xA, m1, 0, 5.0f, 0x11000101, 255);    // opaque, layer 1
    add(0xB, m1, 0, 1.0f, 0x11020002, 255);    // opaque, layer 2: same words as layer 1
    add(0xC, m2, m3, 5.0f, 0x11000406, 128);   // translucent, layer 6
    add(0xD, m2, m3, 1.0f, 0x11000305, 128);   // translucent decal, layer 7
    add(0xE, 0, 0, 3.0f, 0x11000101, 255);     // no matrices: none emitted
    // func_8008B694 takes the world and the camera and draws the queued entries.
    Call(ram).args({kWorld, kCamera}).run(func_8008B694);

    // Two opening commands, then the black sky rectangle because the sky index is -1.
    std::vector<GfxCommand> expected{{0xE7000000, 0}, {0xFA000000, 0xFF}};
    const auto sky = rectangle(0, 0, 0, 255, 18, 14, 301, 225);
    expected.insert(expected.end(), sky.begin(), sky.end());
    // Opaque entries go by ascending key: 0xB (1), 0xE (3), 0xA (5); translucent ones by
    // descending key: 0xC (5), 0xD (1). 0xA reloads m1 because 0xE between them had none, while
    // 0xD shares 0xC's matrices and loads none; 0xA's mode words match 0xB's, so no state is sent,
    // and 0xD changes only the E2 word.
    const std::vector<GfxCommand> entries{
        {0xDA380003, m1},  {0xE7000000, 0}, {0xE3000A01, 0}, {0xE200001C, 0x00442078 | 0x00112078}, {0xDE000000, 0xB},
        {0xDE000000, 0xE},  // no matrices: the change is noted, nothing is loaded
        {0xDA380003, m1},  {0xDE000000, 0xA},
        {0xDA380003, m2},  {0xDA380001, m3},  {0xE7000000, 0}, {0xE3000A01, 0x00100000},
        {0xE200001C, 0x0C080000 | 0x001049D8}, {0xE7000000, 0}, {0xFA000000, 128}, {0xDE000000, 0xC},
        {0xE7000000, 0},   {0xE200001C, 0x0C080000 | 0x00104DD8}, {0xDE000000, 0xD}};
    expected.insert(expected.end(), entries.begin(), entries.end());
    EXPECT_EQ(quorix_test::display_list_diff(expected, main_list()), "");
    // The draw closes the render list by zeroing its cursor.
    EXPECT_EQ(ram.word(render_list::kCursorWord), 0u);
    // The camera flags are zero here, so the music hook is not called.
    EXPECT_TRUE(hooks.scene_hook_args.empty());
    const std::vector<std::string> sky_hooks{"background_begin", "sky_end"};
    // The adds recorded their hooks first, so the sky's two come last.
    EXPECT_EQ(std::vector<std::string>(hooks.calls.end() - 2, hooks.calls.end()), sky_hooks);
}

TEST_F(Scene, AFirstModeOfLayerZeroWritesDefinedRenderModes) {
    ram.set_word(render_list::kCursorWord, render_list::kEntries);
    // No matrices, so only the state commands and the branch end the list.
    add(0xA, 0, 0, 1.0f, 0x11000000, 255);  // layer 0: the descriptor leaves the mode words alone
    Call(ram).args({kWorld, kCamera}).run(func_8008B694);
    const auto list = main_list();
    // The last four commands: the mode words are written as 0.
    const std::vector<GfxCommand> tail(list.end() - 4, list.end());
    EXPECT_EQ(quorix_test::display_list_diff({{0xE7000000, 0}, {0xE3000A01, 0}, {0xE200001C, 0}, {0xDE000000, 0xA}}, tail), "");
}

TEST_F(Scene, AFullListDropsTheRestAndLogsOncePerFrame) {
    // Room for the two opening commands, the sky rectangle and exactly one more command.
    const uint32_t room = 2 + static_cast<uint32_t>(rectangle(0, 0, 0, 255, 18, 14, 301, 225).size()) + 1;
    // Lowering the matrix cursor makes the list full after room commands.
    ram.set_word(DisplayListHead::kMatrixCursor, kList + 8 * room);
    // A sentinel at the limit that must survive the draw.
    ram.set_word(kList + 8 * room, 0xA5A5A5A5);
    ram.set_word(render_list::kCursorWord, render_list::kEntries);
    // Four opaque entries with the same matrix and keys 0 to 3; the key-0 entry is drawn first,
    // and its matrix load is the one command that fits.
    for (uint32_t i = 0; i < 4; i++) add(0xA0 + i, 0x80600100, 0, static_cast<float>(i), 0x11000101, 255);
    // A new frame lets the once-per-frame message be logged.
    begin_display_list_frame();
    testing::internal::CaptureStderr();
    Call(ram).args({kWorld, kCamera}).run(func_8008B694);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ram.word(DisplayListHead::kWriteCursor), kList + 8 * room);
    EXPECT_EQ(ram.word(kList + 8 * room), 0xA5A5A5A5u);
    EXPECT_EQ(main_list().back(), (GfxCommand{0xDA380003, 0x80600100}));
    ASSERT_NE(log.find("is full"), std::string::npos);
    // A second "is full" would mean the message was logged for each dropped command.
    EXPECT_EQ(log.find("is full", log.find("is full") + 1), std::string::npos);
    // A draw that ran out of room still closes the render list.
    EXPECT_EQ(ram.word(render_list::kCursorWord), 0u);
}

TEST_F(Scene, AClosedBufferDrawsNothingButTheOpeningAndTheSky) {
    ram.set_word(render_list::kCursorWord, 0);
    // A sentinel in the sort-array word; an unchanged value shows the draw left it alone with the
    // list closed.
    ram.set_word(render_list::kSortArray, 0x12345678);
    Call(ram).args({kWorld, kCamera}).run(func_8008B694);
    // Only the two opening commands and the sky rectangle.
    EXPECT_EQ(main_list().size(), 2 + rectangle(0, 0, 0, 255, 18, 14, 301, 225).size());
    EXPECT_EQ(ram.word(render_list::kSortArray), 0x12345678u);
}

TEST_F(Scene, TheColourBandAndTheMusicHookFollowTheCameraFlags) {
    // The band's edges are the camera's fractions times these scales: 0.5 × 100 = 50 and 0.75 ×
    // 200 = 150.
    ram.set_f32(render_list::kBandTopScale, 100.0f);
    ram.set_f32(render_list::kBandBottomScale, 200.0f);
    ram.set_f32(kCamera + CameraRecord::kBandTop, 0.5f);
    ram.set_f32(kCamera + CameraRecord::kBandBottom, 0.75f);
    // The band's alpha; its colour comes from the low three bytes of the scene flags, 0x112233.
    ram.set_byte(kCamera + CameraRecord::kBandAlpha, 0x80);
    struct Case { uint32_t flags; bool band; std::vector<uint32_t> hook; };
    // Traced cases: top nibbles 6 and 7 draw the band, 7 and 1 call the music hook, with -1 when
    // the band is drawn and 0 when not; 2 and 0 do neither.
    const Case cases[] = {
        {0x60112233, true, {}},
        {0x70112233, true, {0xFFFFFFFF}},
        {0x10112233, false, {0}},
        {0x20112233, false, {}},
        {0x00112233, false, {}},
    };
    for (const Case& c : cases) {
        hooks.scene_hook_args.clear();
        // Each case reopens the main list and the render list, since the previous draw closed the
        // latter.
        open_main_list();
        ram.set_word(render_list::kCursorWord, render_list::kEntries);
        ram.set_word(kCamera + CameraRecord::kSceneFlags, c.flags);
        Call(ram).args({kWorld, kCamera}).run(func_8008B694);
        auto expected = std::vector<GfxCommand>{{0xE7000000, 0}, {0xFA000000, 0xFF}};
        const auto sky = rectangle(0, 0, 0, 255, 18, 14, 301, 225);
        expected.insert(expected.end(), sky.begin(), sky.end());
        if (c.band) {
            // The same x edges as the sky; y runs from 50 + 14 to 150 + 13.
            const auto band = rectangle(0x11, 0x22, 0x33, 0x80, 18, 50 + 14, 301, 150 + 13);
            expected.insert(expected.end(), band.begin(), band.end());
        }
        EXPECT_EQ(quorix_test::display_list_diff(expected, main_list()), "") << std::hex << c.flags;
        EXPECT_EQ(hooks.scene_hook_args, c.hook) << std::hex << c.flags;
    }
}

TEST_F(Scene, TheRenderListPassOpensTheBufferAndCallsEveryRootDraw) {
    quorix_test::WorldFixture fixture;
    ConsoleRam& r = fixture.ram;
    // Static, so the captureless lambdas, turned into function pointers for the class slots, can
    // reach them.
    static std::vector<uint32_t> drawn;
    drawn.clear();
    static uint32_t extra = 0, world = 0;
    world = fixture.world;
    const auto draw = [](uint8_t* rdram, mivora_context* ctx) {
        drawn.push_back(static_cast<uint32_t>(ctx->r4));
        EXPECT_EQ(static_cast<uint32_t>(ctx->r5), kCamera);
        // On its first call the draw adds a third object as a root through func_8008C148, and the
        // pass must draw it in the same run.
        if (extra != 0 && drawn.size() == 1) {
            call(rdram, ctx, func_8008C148, {world, extra});  // a root added while drawing is drawn too
        }
    };
    const auto ignore = [](uint8_t*, mivora_context*) {};
    // A class with the reset-drawn flag and a draw slot.
    const uint32_t resetting = quorix_test::ClassBuilder(r, 0x80490000).id(5).flags(ObjectClass::kFlagResetDrawn)
                                   .instance_size(0x200).slot(ObjectClass::kDraw, +draw, 0x80410200)
                                   .slot(ObjectClass::kMessage, +ignore, 0x80410300);
    // A class with neither a draw slot nor that flag.
    const uint32_t keeping =
        quorix_test::ClassBuilder(r, 0x80490100).id(6).instance_size(0x200).slot(ObjectClass::kMessage, 0x80410300);
    const uint32_t a = fixture.new_object(resetting), b = fixture.new_object(keeping);
    extra = fixture.new_object(resetting);
    r.set_word(a + GameObject::kFlags, 0x00037001);
    r.set_word(b + GameObject::kFlags, 0x00037001);
    fixture.attach(a);
    fixture.attach(b);
    // The render list starts closed; the pass opens it.
    r.set_word(render_list::kCursorWord, 0);
    Call(r).args({fixture.world, kCamera}).run(func_8008B594);
    // The pass sets the cursor to the first entry.
    EXPECT_EQ(r.word(render_list::kCursorWord), render_list::kEntries);
    // The resetting class's object loses the 0x30000 bits, while the other object keeps them.
    EXPECT_EQ(r.word(a + GameObject::kFlags), 0x00007001u);
    EXPECT_EQ(r.word(b + GameObject::kFlags), 0x00037001u);
    // b has no draw slot, so it is not in the list.
    EXPECT_EQ(drawn, (std::vector<uint32_t>{a, extra}));
    // Effects are drawn once per pass with the world and the camera.
    ASSERT_EQ(hooks.effect_draws.size(), 1u);
    EXPECT_EQ(hooks.effect_draws[0], std::make_pair(fixture.world, kCamera));
}

// ---- Sky ----

class Sky : public Scene {
protected:
    void SetUp() override {
        Scene::SetUp();
        // Sky index 2 selects the level-table entry at +32, which points at the material record.
        ram.set_word(kWorld + GameWorld::kSkyIndex, 2);
        ram.set_word(kLevelTable + 32, kMaterial);
        // The material's texture list, whose first word is the texture record.
        ram.set_word(kMaterial + MaterialRecord::kTextures, kMaterial + 0x40);
        ram.set_word(kMaterial + 0x40, kTexture);
        // Wrap and mask values 1, 2, 8 and 9, which appear in the strip's tile command.
        ram.set_byte(kMaterial + MaterialRecord::kWrapS, 1);
        ram.set_byte(kMaterial + MaterialRecord::kWrapT, 2);
        ram.set_byte(kMaterial + MaterialRecord::kMaskS, 8);
        ram.set_byte(kMaterial + MaterialRecord::kMaskT, 9);
        // 320 by 480 pixels at 640 bytes a row, so 2 bytes a pixel.
        texture(320, 480, 2, 0, 640);
        // The strip moves 100 rows per radian of pitch.
        ram.set_f32(sky_data::kPitchRowsScale, 100.0f);
        ram.set_f32(kCamera + CameraRecord::kFieldOfView, 1.0f);
        // Looking level along x, so the pitch is 0.
        look(1.0f, 0.0f, 0.0f);
    }
    void texture(uint16_t width, uint16_t height, uint8_t size_code, uint8_t format, uint16_t row_bytes) {
        ram.set_half(kTexture + TextureRecord::kWidth, width);
        ram.set_half(kTexture + TextureRecord::kHeight, height);
        ram.set_byte(kTexture + TextureRecord::kSizeCode, size_code);
        ram.set_byte(kTexture + TextureRecord::kFormat, format);
        ram.set_half(kTexture + TextureRecord::kRowBytes, row_bytes);
        ram.set_word(kTexture + TextureRecord::kPixels, kPixels);
    }
    void look(float x, float y, float z) {
        ram.set_f32(kCamera + CameraRecord::kForward, x);
        ram.set_f32(kCamera + CameraRecord::kForward + 4, y);
        ram.set_f32(kCamera + CameraRecord::kForward + 8, z);
    }
    std::vector<GfxCommand> draw() {
        open_main_list();
        hooks.calls.clear();
        // func_8008AEA0 takes the world and the camera and draws the sky alone.
        Call(ram).args({kWorld, kCamera}).run(func_8008AEA0);
        return main_list();
    }
    // The row the sky's texture load starts at (its G_SETTIMG after the five opening commands).
    uint32_t first_row(const std::vector<GfxCommand>& list) const { return (list.at(6).w1 - kPixels) / 640; }
};

TEST_F(Sky, NoSkyOrAColourDrawsAFlatRectangle) {
    // No sky: black, with only the begin and end hooks.
    ram.set_word(kWorld + GameWorld::kSkyIndex, 0xFFFFFFFF);
    EXPECT_EQ(quorix_test::display_list_diff(rectangle(0, 0, 0, 255, 18, 14, 301, 225), draw()), "");
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"background_begin", "sky_end"}));
    ram.set_word(kWorld + GameWorld::kSkyIndex, 1);
    // Entry 1's first word is a colour, giving a flat rectangle of 0x33, 0x66, 0x99.
    ram.set_word(kLevelTable + 16, 0x00336699);
    EXPECT_EQ(quorix_test::display_list_diff(rectangle(0x33, 0x66, 0x99, 255, 18, 14, 301, 225), draw()), "");
    // Empty rows would divide by zero: black instead.
    ram.set_word(kWorld + GameWorld::kSkyIndex, 2);
    texture(320, 480, 2, 0, 0);
    EXPECT_EQ(quorix_test::display_list_diff(rectangle(0, 0, 0, 255, 18, 14, 301, 225), draw()), "");
    // The end hook still runs on the black path.
    EXPECT_EQ(hooks.calls.back(), "sky_end");
}

TEST_F(Sky, TheStripFollowsThePitchWordByWord) {
    const auto list = draw();
    const uint32_t row = 120;  // (480 - 240) / 2 with the camera level
    const uint32_t rows = 6;   // 0x1000 / 640, even
    // The opening state, the texture load from row 120 with a size of 640 × 6 / 2 - 1 for six
    // rows, the tile using the material's wraps and masks, and the rectangle commands.
    const std::vector<GfxCommand> expected{
        {0xE7000000, 0}, {0xE200001C, 0}, {0xE3000A01, 0x00200000}, {0xE3000C00, 0}, {0xE3001201, 0},
        {0xE3001001, 0}, {0xFD100000, kPixels + 640 * row}, {0xF5100000, 0x07000000}, {0xE6000000, 0},
        {0xF3000000, 0x07000000 | (640u * 6 / 2 - 1) << 12}, {0xE7000000, 0},
        {0xF5000000 | 2u << 19 | 80u << 9, 2u << 18 | 9u << 14 | 1u << 8 | 8u << 4},
        {0xF2000000, 319u << 14 | (rows - 1) << 2},
        {0xE44B4384, 0x00048038}, {0xE1000000, 0x00001A60}, {0xF1000000, 0x1000FC00}, {0xE3000C00, 0x00080000}};
    EXPECT_EQ(quorix_test::display_list_diff(expected, list), "");
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"background_begin", "sky_rows", "sky_uv", "sky_end"}));
    // Looking far up or down clamps to the first or the last strip.
    look(0.01f, 0.0f, 1.0f);
    // A pitch of about 1.56 gives 120 + 156, past the last start row, so it clamps to 239.
    EXPECT_EQ(first_row(draw()), 239u);
    look(0.01f, 0.0f, -1.0f);
    // A pitch of about -1.56 would start below row 0, so it clamps to 0.
    EXPECT_EQ(first_row(draw()), 0u);
    look(1.0f, 0.0f, 0.1f);
    const float pitch = std::atan2(0.1f, 1.0f);
    // A pitch of atan2(0.1, 1) ≈ 0.0997 gives 120 + 9 = 129.
    EXPECT_EQ(first_row(draw()), static_cast<uint32_t>(120 + static_cast<int32_t>(100.0f * pitch)));
    // A sky shorter than the screen starts at its top.
    texture(320, 100, 2, 0, 640);
    look(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(first_row(draw()), 0u);
}

TEST_F(Sky, RowsFitTextureMemoryForIndexedAndSixteenBitSkies) {
    // Size code 1, format 2, 320 bytes a row and a palette.
    texture(320, 480, 1, 2, 320);
    ram.set_word(kTexture + TextureRecord::kPalette, 0x80484000);
    auto list = draw();
    // The command five from the end holds rows - 1 shifted by 2 in its low bits; both skies get
    // six rows.
    EXPECT_EQ(list.at(list.size() - 5).w1 & 0xFFF, (6u - 1) << 2);
    texture(320, 480, 2, 0, 640);
    list = draw();
    EXPECT_EQ(list.at(list.size() - 5).w1 & 0xFFF, (6u - 1) << 2);
}

TEST_F(Sky, TheHooksSeeTheirRegistersAndTheirReplacementsAreUsed) {
    look(1.0f, 0.0f, 0.1f);
    // The hook replaces t1 with row 5, and 96 is added to the uv value.
    hooks.replace_row = 5;
    hooks.uv_add = 3 * 32;
    Call call(ram);
    // Values in s0, s3 and s4 before the call; they must come back after the sky code uses these
    // registers for the hook.
    call.ctx.r16 = 0x1111;
    call.ctx.r19 = 0x3333;
    call.ctx.r20 = 0x4444;
    open_main_list();
    call.args({kWorld, kCamera}).run(func_8008AEA0);
    const auto list = main_list();
    // The hook sees the camera in s0, the texture record in s3 and the row count 6 in s4.
    EXPECT_EQ(hooks.rows_s0, kCamera);
    EXPECT_EQ(hooks.rows_s3, kTexture);
    EXPECT_EQ(hooks.rows_s4, 6u);
    // t1 holds the computed start row, 129, and f0 the pitch.
    EXPECT_EQ(hooks.rows_t1, static_cast<uint32_t>(120 + static_cast<int32_t>(100.0f * std::atan2(0.1f, 1.0f))));
    EXPECT_FLOAT_EQ(hooks.rows_f0, std::atan2(0.1f, 1.0f));
    // The strip then loads from the replaced row 5.
    EXPECT_EQ(first_row(list), 5u);
    EXPECT_EQ(hooks.uv_seen, 0x1A60u);
    // The uv word written is the hook's result, 0x1A60 + 96.
    EXPECT_EQ(list.at(list.size() - 3), (GfxCommand{0xE1000000, 0x1A60u + 96}));
    EXPECT_EQ(call.ctx.r16, 0x1111u);
    EXPECT_EQ(call.ctx.r19, 0x3333u);
    EXPECT_EQ(call.ctx.r20, 0x4444u);
}

} // namespace
