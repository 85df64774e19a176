// The graphics frame on console-RAM fixtures: the two contexts, the display-list head, the
// preamble and closing commands, the task each frame submits, rectangles, vertices and the
// render-state helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/console_float.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

QUORIX_TEST_FAKE_BZERO
QUORIX_TEST_FAKE void quorix_presentation_frame_begin(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_presentation_task_submitted(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_begin(uint8_t*, mivora_context*, int32_t) {}
QUORIX_TEST_FAKE void quorix_presentation_direct_end(uint8_t*, mivora_context*, int32_t) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace G = GraphicsContext;
namespace H = DisplayListHead;

using Command = std::pair<uint32_t, uint32_t>;

// Fixture buffer addresses; commands carry them minus 0x80000000, as the expected values below
// show (kFramebuffer0 0x803B5000 becomes 0x003B5000).
constexpr uint32_t kFramebuffer0 = 0x803B5000, kFramebuffer1 = 0x803DA800, kDepth = 0x800F6AC0;
constexpr uint32_t kCommandQueue = 0x80017E90;

// The seven commands every preamble opens with when no world gives segment 1 a base. When a base
// is set, one more command goes in at index 1, which makes the nine commands checked in
// ContextsAlternate.
const std::vector<Command> kPreambleWithoutSegment1 = {
    {0xDB060000, 0},          {0xDC080008, 0x800A5CB0}, {0xD9DEF9FA, 0},    {0xD9FFFFFF, 1},
    {0xD7000000, 0},          {0xE3001801, 0x40},       {0xE3001A01, 0x30},
};

// Each test starts from RAM holding only the buffer addresses and the command queue that SetUp
// writes. Commands are read back as pairs of 32-bit words.
class GraphicsFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ram.set_word(graphics::kFramebuffer0Word, kFramebuffer0);
        ram.set_word(graphics::kFramebuffer1Word, kFramebuffer1);
        ram.set_word(graphics::kDepthBufferWord, kDepth);
        ram.set_word(boot::kSchedulerCommandQueueWord, kCommandQueue);
        // A queue the submitted tasks go to; this thread is no console thread, so the runtime
        // posts them for later delivery.
        ram.set_words(kCommandQueue, {0, 0, 0, 0, 8, 0x80017EA8});
    }
    // Reads 8-byte commands from `from` up to `to`. `to` must lie a whole number of commands past
    // `from`, or the last pair reads past it.
    std::vector<Command> list(uint32_t from, uint32_t to) const {
        std::vector<Command> out;
        for (uint32_t a = from; a < to; a += 8) {
            out.emplace_back(ram.word(a), ram.word(a + 4));
        }
        return out;
    }
    // The commands one call adds, found from the head's write cursor before and after the call.
    // This holds only while the call moves the cursor forward.
    std::vector<Command> appended(mivora_func_t* f, std::initializer_list<uint32_t> args = {}) {
        const uint32_t start = ram.word(H::kWriteCursor);
        Call(ram).args(args).run(f);
        return list(start, ram.word(H::kWriteCursor));
    }
    // The first call switches the current context, and update_gfx_context then resets the head's
    // cursors to that context's area (checked in ContextsAlternate). So after initialisation, a
    // first start_frame leaves context 1 current.
    void start_frame() {
        Call(ram).run(func_80046CBC);
        Call(ram).run(update_gfx_context);
    }
    ConsoleRam ram;
};

TEST_F(GraphicsFrame, InitialisationSubmitsABlackFrameOnContextZero) {
    // A nonzero word in framebuffer 1 before initialisation, so the test can tell that the second
    // framebuffer was cleared too.
    ram.set_word(kFramebuffer1 + 0x100, 0x12345678);
    Call(ram).run(func_80046B40);
    const uint32_t c = G::kContext0;
    EXPECT_EQ(ram.word(graphics::kCurrentContext), c);
    EXPECT_EQ(ram.word(graphics::kSegmentTable), 0x80000000u);
    EXPECT_EQ(ram.word(kFramebuffer1 + 0x100), 0u) << "both framebuffers are cleared";
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t ci = i == 0 ? G::kContext0 : G::kContext1;
        EXPECT_EQ(ram.word(ci + G::kFramebuffer), i == 0 ? kFramebuffer0 : kFramebuffer1);
        EXPECT_EQ(ram.word(ci + G::kAreaSize), 0x8000u);
        // The two areas are 0x8000 bytes each and adjacent: context 1's starts where context 0's
        // ends.
        EXPECT_EQ(ram.word(ci + G::kAreaStart), i == 0 ? 0x800C1770u : 0x800C9770u);
        // The first matrix cursor is the top of the context's area, area start plus 0x8000.
        EXPECT_EQ(ram.word(ci + G::kFirstMatrixCursor), (i == 0 ? 0x800C1770u : 0x800C9770u) + 0x8000);
        EXPECT_EQ(ram.half(ci + G::kIndex), i);
        EXPECT_EQ(ram.half(ci + G::kDoneRecord), 2u);
        EXPECT_EQ(ram.word(ci + G::kDoneRecordSelf), ci);
    }

    // The initial list is the preamble, an 0xFF10013F command carrying framebuffer 0, then the
    // commands of a full-screen rectangle, the sync and the end. That makes 16 commands, which the
    // task's size field counts as 128 bytes.
    std::vector<Command> expected = kPreambleWithoutSegment1;
    expected.emplace_back(0xFF10013F, kFramebuffer0 - 0x80000000);
    expected.emplace_back(0xDE000000, 0x800A5CC0);
    expected.emplace_back(0xE7000000, 0);
    expected.emplace_back(0xE200001C, 0);
    expected.emplace_back(0xE3000A01, 0x00300000);
    expected.emplace_back(0xF7000000, 0x00010001);
    expected.emplace_back(0xF64B4384, 0x00048038);
    expected.emplace_back(0xE9000000, 0);
    expected.emplace_back(0xDF000000, 0);
    EXPECT_EQ(list(0x800C1770, ram.word(H::kWriteCursor)), expected);

    // The task of the frame, as the scheduler and the renderer read it.
    const uint32_t task = c + G::kTask;
    // Offsets and values the frame's task must hold after initialisation. The +0x44 value is the
    // list length in bytes, and +0x54 points back into context 0 itself.
    struct Field { uint32_t offset, value; };
    const Field fields[] = {
        {0x00, 0},          {0x08, 0x63},       {0x0C, kFramebuffer0}, {0x10, 1},          {0x14, 0},
        {0x18, 0x80001490}, {0x1C, 0xD0},       {0x20, 0x800021C0},    {0x24, 0},          {0x28, 0x80018370},
        {0x2C, 0x800},      {0x30, 0x800C0460}, {0x34, 0x400},         {0x38, 0x800D1770}, {0x3C, 0x800E4820},
        {0x40, 0x800C1770}, {0x44, static_cast<uint32_t>(expected.size() * 8)},
        {0x48, 0x800C0860}, {0x4C, 0xC00},      {0x50, 0x80017DE4},    {0x54, c + 0x124},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(ram.word(task + f.offset), f.value) << "task +0x" << std::hex << f.offset;
    }
}

TEST_F(GraphicsFrame, ContextsAlternateAndTakeSegmentOneFromTheWorld) {
    Call(ram).run(func_80046B40);
    constexpr uint32_t kWorld = 0x80200000;
    ram.set_word(world::kCurrentWorldWord, kWorld);
    // The world holds one word per context, at 0x128 for context 0 and 0x12C for context 1. The
    // word of whichever context becomes current is used as the segment 1 base.
    ram.set_word(kWorld + 0x128, 0x80250000); // context 0's entry
    ram.set_word(kWorld + 0x12C, 0);          // context 1 has none
    // Initialisation left context 0 current, so this switch goes to context 1, whose word is 0.
    Call(ram).run(func_80046CBC);
    EXPECT_EQ(ram.word(graphics::kCurrentContext), G::kContext1);
    EXPECT_EQ(ram.word(graphics::kSegment1Base), 0u) << "an entry of 0 leaves the base alone";
    // Back on context 0, whose nonzero word becomes the base.
    Call(ram).run(func_80046CBC);
    EXPECT_EQ(ram.word(graphics::kCurrentContext), G::kContext0);
    EXPECT_EQ(ram.word(graphics::kSegment1Base), 0x80250000u);

    Call(ram).run(update_gfx_context);
    EXPECT_EQ(ram.word(H::kWriteCursor), 0x800C1770u) << "each frame's list starts at the bottom again";
    EXPECT_EQ(ram.word(H::kMatrixCursor), 0x800C9770u);
    const std::vector<Command> preamble = appended(func_80046D58);
    ASSERT_EQ(preamble.size(), 9u);
    // The declared base is the world's 0x80250000 minus 0x80000000.
    EXPECT_EQ(preamble[1], (Command{0xDB060004, 0x00250000})) << "segment 1 is declared while it has a base";
}

TEST_F(GraphicsFrame, EveryListEndsWithFullSyncAndEndAndItsSizeIsCounted) {
    Call(ram).run(func_80046B40);
    // Frames alternate between the contexts: after initialisation on context 0, frame 0 runs on
    // context 1, frame 1 on context 0, and so on.
    for (uint32_t frame = 0; frame < 3; frame++) {
        start_frame();
        Call(ram).run(func_80046D58);
        // Frame n pops n + 1 matrices, so the list length differs from frame to frame.
        for (uint32_t i = 0; i <= frame; i++) {
            Call(ram).run(pop_matrix);
        }
        Call(ram).run(schedule_gfx_task);
        const uint32_t c = ram.word(graphics::kCurrentContext);
        EXPECT_EQ(c, frame % 2 == 0 ? G::kContext1 : G::kContext0);
        const uint32_t task = c + G::kTask + SchedulerTask::kTask;
        const uint32_t start = ram.word(task + OSTaskRecord::kDataPtr);
        const uint32_t size = ram.word(task + OSTaskRecord::kDataSize);
        EXPECT_EQ(start, ram.word(c + G::kAreaStart));
        const std::vector<Command> commands = list(start, start + size);
        // Eight preamble commands, one per pop, then the closing pair. Frame 2, for example, gives
        // 8 + 3 + 2 = 13 commands.
        ASSERT_EQ(commands.size(), 8u + frame + 1 + 2);
        EXPECT_EQ(std::vector<Command>(commands.begin(), commands.begin() + 7), kPreambleWithoutSegment1);
        // The last pop's command sits just before the closing pair.
        EXPECT_EQ(commands[commands.size() - 3], (Command{0xD8380002, 0x40}));
        EXPECT_EQ(commands[commands.size() - 2], (Command{0xE9000000, 0}));
        EXPECT_EQ(commands.back(), (Command{0xDF000000, 0}));
        EXPECT_EQ(ram.word(c + G::kTask + SchedulerTask::kFramebuffer), ram.word(c + G::kFramebuffer));
    }
}

TEST_F(GraphicsFrame, RectanglesOpaqueAndTranslucent) {
    Call(ram).run(func_80046B40);
    start_frame();
    Call call(ram);
    call.args({255, 128, 8, 255, 10, 20, 30, 40}).run(draw_rectangle);
    // The fill colour the expected list holds: 31, 16 and 1, which are the colour arguments 255,
    // 128 and 8 divided by 8, with the low bit set. The same half-word is repeated in both halves
    // of the command.
    const uint32_t c = (31u << 11) | (16u << 6) | (1u << 1) | 1;
    // An alpha of 255 gives this five-command form. The corners 10,20 and 30,40 are packed as x <<
    // 14 | y << 2, with the far corner in the first word.
    const std::vector<Command> opaque = {
        {0xE7000000, 0}, {0xE200001C, 0}, {0xE3000A01, 0x00300000}, {0xF7000000, c << 16 | c},
        {0xF6000000 | 30u << 14 | 40u << 2, 10u << 14 | 20u << 2},
    };
    // After one start_frame the current context is 1, whose area, and so whose list, starts at
    // 0x800C9770.
    EXPECT_EQ(list(0x800C9770, ram.word(H::kWriteCursor)), opaque);

    const uint32_t before = ram.word(H::kWriteCursor);
    // An alpha below 255 takes the translucent path: the colour goes into the 0xFA command with
    // the alpha in its low byte (0x80 for 128), and the rectangle grows by one pixel on the far
    // corner.
    Call(ram).args({1, 2, 3, 128, 10, 20, 30, 40}).run(draw_rectangle);
    const std::vector<Command> translucent = {
        {0xE7000000, 0},          {0xE200001C, 0x00504240},     {0xE3000A01, 0},
        {0xFA000000, 0x01020380}, {0xFCFFFFFF, 0xFFFDF6FB},
        {0xE4000000 | 31u << 14 | 41u << 2, 10u << 14 | 20u << 2}, // one pixel further right and down
        {0xE1000000, 0},          {0xF1000000, 0},
    };
    EXPECT_EQ(list(before, ram.word(H::kWriteCursor)), translucent);
}

TEST_F(GraphicsFrame, DepthClearCoversTheViewRectangle) {
    Call(ram).run(func_80046B40);
    start_frame();
    const std::vector<Command> commands = appended(clear_depth_buffer);
    // The expected list checks only some of the 15 commands. The 0xFF10013F command the preamble
    // uses for the framebuffer first carries the depth buffer, then carries context 1's
    // framebuffer again.
    ASSERT_EQ(commands.size(), 15u);
    EXPECT_EQ(commands[0], (Command{0xFE000000, kDepth - 0x80000000}));
    EXPECT_EQ(commands[4], (Command{0xFF10013F, kDepth - 0x80000000}));
    EXPECT_EQ(commands[6], (Command{0xF64B4384, 0x00048038}));
    EXPECT_EQ(commands[8], (Command{0xFF10013F, kFramebuffer1 - 0x80000000}));
    EXPECT_EQ(commands[14], (Command{0xE3000800, 0}));
}

TEST_F(GraphicsFrame, RenderModesOfADescriptor) {
    struct Case { uint32_t descriptor, cycle, mode1, mode2; };
    // Each case maps one descriptor to the words written through three out-pointers.
    const Case cases[] = {
        {0x01000001, 0, 0x00442078, 0x00112078},          {0x00000002, 0x00100000, 0x00442078, 0x00112078},
        {0x00000003, 0x00100000, 0x00443078, 0x00113078}, {0x00000006, 0x00100000, 0x004049D8, 0x001049D8},
        {0x00000007, 0x00100000, 0x00404DD8, 0x00104DD8}, {0x02000005, 0x00100000, 0x0C080000, 0x00104DD8},
        {0x00000009, 0x00100000, 0xAAAAAAAA, 0xBBBBBBBB},
    };
    for (const Case& c : cases) {
        // The sentinels are rewritten for each case. The 0x00000009 case shows that its descriptor
        // writes only the first word, leaving both mode words as they were.
        ram.set_words(0x80200000, {0xCCCCCCCC, 0xAAAAAAAA, 0xBBBBBBBB});
        Call(ram).args({c.descriptor, 0x80200000, 0x80200004, 0x80200008}).run(func_80047B60);
        EXPECT_EQ(ram.word(0x80200000), c.cycle) << std::hex << c.descriptor;
        EXPECT_EQ(ram.word(0x80200004), c.mode1) << std::hex << c.descriptor;
        EXPECT_EQ(ram.word(0x80200008), c.mode2) << std::hex << c.descriptor;
    }
}

TEST_F(GraphicsFrame, VerticesAreRelativeToTheLastTranslation) {
    // As the expected values show, the float at 0x8001B438 scales each coordinate after the last
    // translation is subtracted.
    ram.set_f32(0x8001B438, 4.0f);
    ram.set_f32(graphics::kLastTranslation, 1.0f);
    ram.set_f32(graphics::kLastTranslation + 4, 2.0f);
    ram.set_f32(graphics::kLastTranslation + 8, 3.0f);
    ram.set_f32(0x80200010, 2.6f);
    ram.set_f32(0x80200014, 0.0f);
    ram.set_f32(0x80200018, 9000.0f); // out of the s16 range after scaling
    Call(ram).args({0x80200000, 0x80200010, 0x11223344}).run(func_800477D8);
    EXPECT_EQ(static_cast<int16_t>(ram.half(0x80200000)), 6);  // (2.6 - 1) x 4 = 6.4
    // (0 - 2) x 4 = -8.
    EXPECT_EQ(static_cast<int16_t>(ram.half(0x80200002)), -8);
    // (9000 - 3) x 4 = 35988 exceeds the s16 range, so only the low 16 bits of that value are
    // expected.
    EXPECT_EQ(ram.half(0x80200004), static_cast<uint16_t>((9000 - 3) * 4));
    // The third argument is stored unchanged at +12.
    EXPECT_EQ(ram.word(0x8020000C), 0x11223344u);

    Call(ram).args({0x80200040, 0x80200000, 3, 30}).run(func_800476A0);
    // For a count of 3 starting at 30, the word holds 3 << 12 and (30 + 3) << 1. The second word
    // is the vertex address as given.
    EXPECT_EQ(ram.word(0x80200040), 0x01000000u | 3u << 12 | 33u << 1);
    EXPECT_EQ(ram.word(0x80200044), 0x80200000u);
}

// The blend is two products and a sum in single precision; a fused multiply-add would round
// once and give another byte for this case, so the test fails under contraction.
TEST_F(GraphicsFrame, ColourBlendRoundsEachOperation) {
    // Each of these four floats is set to 1.0; the expected bytes below are computed from t and
    // the two colours alone.
    for (uint32_t addr : {0x8001B44Cu, 0x8001B454u, 0x8001B45Cu, 0x8001B464u}) {
        ram.set_f32(addr, 1.0f);
    }
    const float t = 0.3f;
    const uint32_t a = 0x0D1A1F24, b = 0x03060106; // each byte lands just below an integer
    Call(ram).args({0x80200000, std::bit_cast<uint32_t>(t), a, b}).run(func_8004797C);
    bool any_fused_difference = false;
    for (int i = 0; i < 4; i++) {
        // Byte i is taken from the top of the word, so 0x0D (13) of a and 0x03 of b meet at offset
        // 0, giving 13 x 0.7 + 3 x 0.3 in float arithmetic.
        const float ca = static_cast<float>((a >> (24 - 8 * i)) & 0xFF);
        const float cb = static_cast<float>((b >> (24 - 8 * i)) & 0xFF);
        // volatile makes each product be rounded to a float on its own before the sum.
        volatile float left = ca * (1.0f - t);
        volatile float right = cb * t;
        const float separate = left + right;
        // The fused form rounds ca x (1 - t) + right only once. This gives the value a contracted
        // build would compute.
        const float fused = std::fma(ca, 1.0f - t, right);
        any_fused_difference |= trunc_to_u32(fused) != trunc_to_u32(separate);
        EXPECT_EQ(ram.byte(0x80200000 + i), static_cast<uint8_t>(trunc_to_u32(separate))) << i;
    }
    EXPECT_TRUE(any_fused_difference) << "the case must tell a fused multiply-add apart";
}

// Every writer of the frame's list keeps below the head's end (the matrix cursor, under which
// the matrices of the frame lie): with the write cursor at end - 8, end - 16 and at the end,
// nothing above the end changes, the commands already in the list stay, and what did not fit is
// dropped with one log line.
struct ListWriter {
    const char* name;
    mivora_func_t* function;
    std::vector<uint32_t> args;
};

struct WriterRun {
    // end is the matrix cursor run() sets and new_end is the cursor after the writer; their
    // difference is what the writer took for matrices. cursor_before and cursor bracket what it
    // wrote into the list.
    uint32_t end = 0, area_start = 0, area_end = 0, cursor_before = 0, cursor = 0, new_end = 0;
    std::string log;
};

class GraphicsFrameListEnd : public GraphicsFrame {
protected:
    // kPosition holds the float the translation writer reads. kPattern fills the area above the
    // end, and kListWord fills the list below the write cursor.
    static constexpr uint32_t kPosition = 0x80200000, kPattern = 0xA5A5A5A5, kListWord = 0x5A5A5A5A;

    // Runs the writer on a frame whose list fills the area up to `room` bytes below the end,
    // two matrices already taken from the top.
    WriterRun run(const ListWriter& w, uint32_t room) {
        Call(ram).run(func_80046B40);
        start_frame();
        ram.set_f32(kPosition, 1.0f);
        WriterRun r;
        const uint32_t current = ram.word(graphics::kCurrentContext);
        r.area_start = ram.word(current + G::kAreaStart);
        r.area_end = r.area_start + ram.word(current + G::kAreaSize);
        // Two 64-byte matrices are taken from the top of the area, so the list may grow only up to
        // 128 bytes below the area end.
        r.end = r.area_end - 128;
        ram.set_word(H::kMatrixCursor, r.end);
        // The list is made to start at the area start, so a task's size is the cursor minus the
        // area start.
        ram.set_word(current + G::kListStart, r.area_start);
        for (uint32_t a = r.area_start; a < r.end; a += 4) ram.set_word(a, kListWord);
        for (uint32_t a = r.end; a < r.area_end; a += 4) ram.set_word(a, kPattern);
        // room 0 puts the cursor exactly at the end, so not even one command fits.
        r.cursor_before = r.end - room;
        ram.set_word(H::kWriteCursor, r.cursor_before);
        begin_display_list_frame();
        testing::internal::CaptureStderr();
        Call call(ram);
        // Each argument is set by index instead of through args(), which the other tests use.
        for (size_t i = 0; i < w.args.size(); i++) call.a(static_cast<int>(i), w.args[i]);
        call.run(w.function);
        r.log = testing::internal::GetCapturedStderr();
        r.cursor = ram.word(H::kWriteCursor);
        r.new_end = ram.word(H::kMatrixCursor);
        return r;
    }
};

TEST_F(GraphicsFrameListEnd, NoWriterOfTheFrameCrossesTheListEnd) {
    const ListWriter writers[] = {
        {"preamble", func_80046D58, {}},
        {"depth clear", clear_depth_buffer, {}},
        {"opaque rectangle", draw_rectangle, {255, 128, 8, 255, 10, 20, 30, 40}},
        {"translucent rectangle", draw_rectangle, {1, 2, 3, 128, 10, 20, 30, 40}},
        {"translation matrix", load_translation_mtx, {kPosition}},
        {"matrix pop", pop_matrix, {}},
        {"task", schedule_gfx_task, {}},
    };
    for (const ListWriter& w : writers) {
        // 4096 bytes is far more than any of these writers needs, so this run gives the full
        // output to compare against.
        const WriterRun roomy = run(w, 4096);
        // Bytes of commands it writes, and all it needs, the matrix it takes from the end included.
        const uint32_t full = roomy.cursor - roomy.cursor_before;
        // The translation writer also lowers the matrix cursor, so its need includes that matrix
        // as well as its commands.
        const uint32_t needed = full + (roomy.end - roomy.new_end);
        ASSERT_GT(full, 0u) << w.name;
        ASSERT_EQ(roomy.log, "") << w.name;
        // Eight bytes fit one command and 16 fit the closing pair; 0 fits nothing.
        for (uint32_t room : {8u, 16u, 0u}) {
            SCOPED_TRACE(std::string(w.name) + ", room " + std::to_string(room));
            const WriterRun r = run(w, room);
            EXPECT_LE(r.cursor, r.new_end);
            EXPECT_LE(r.new_end, r.end);
            for (uint32_t a = r.end; a < r.area_end; a += 4) {
                ASSERT_EQ(ram.word(a), kPattern) << "written past the end at 0x" << std::hex << a;
            }
            if (w.function == schedule_gfx_task) {
                // The list always closes: its last two commands are the sync and the end.
                const uint32_t current = ram.word(graphics::kCurrentContext);
                const uint32_t size = ram.word(current + G::kTask + SchedulerTask::kTask + OSTaskRecord::kDataSize);
                // The task's size covers everything from the area start to the final cursor,
                // closing pair included.
                EXPECT_EQ(r.area_start + size, r.cursor);
                EXPECT_EQ(list(r.cursor - 16, r.cursor), (std::vector<Command>{{0xE9000000, 0}, {0xDF000000, 0}}));
                // At 16 bytes or more the closing pair fits without giving up any command, so
                // nothing is logged. Below 16 it takes the place of earlier commands, and that is
                // logged.
                EXPECT_EQ(r.log.empty(), room >= 16) << r.log;
                continue;
            }
            // What was in the list stays; a writer that did not fit logged its drop once.
            for (uint32_t a = r.area_start; a < r.cursor_before; a += 4) {
                ASSERT_EQ(ram.word(a), kListWord) << "the list was overwritten at 0x" << std::hex << a;
            }
            // A writer counts as dropped if it wrote less than its full output. This must happen
            // exactly when the room is smaller than everything it needs.
            const bool dropped = r.cursor - r.cursor_before < full;
            EXPECT_EQ(dropped, room < needed);
            EXPECT_EQ(std::count(r.log.begin(), r.log.end(), '\n'), dropped ? 1 : 0) << r.log;
            if (dropped) {
                EXPECT_NE(r.log.find("is full"), std::string::npos) << r.log;
            }
        }
    }
}

// A full list gives up its last whole commands to the closing pair, never leaving a texture
// rectangle without its halves (the closing commands would be read as them).
TEST_F(GraphicsFrame, AFullListClosesBeforeATextureRectangleItCannotFinish) {
    Call(ram).run(func_80046B40);
    start_frame();
    Call(ram).run(func_80046D58);
    const uint32_t start = ram.word(H::kWriteCursor);
    Call(ram).args({1, 2, 3, 128, 10, 20, 30, 40}).run(draw_rectangle); // ends E4, E1, F1
    // The 0xE4 command is the sixth of the translucent rectangle's eight (index 5). It is followed
    // by the two halves 0xE1 and 0xF1.
    const uint32_t texrect = start + 5 * 8;
    ASSERT_EQ(ram.word(texrect) >> 24, 0xE4u);
    // The list is full right after the rectangle's halves.
    ram.set_word(H::kMatrixCursor, texrect + 24);
    ASSERT_EQ(ram.word(H::kWriteCursor), texrect + 24);
    begin_display_list_frame();
    testing::internal::CaptureStderr();
    Call(ram).run(schedule_gfx_task);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("give way to the closing"), std::string::npos) << log;
    // Taking back only the 0xF1 half would leave 0xE4 and 0xE1 without their last part. So all
    // three go, and the closing pair begins at the 0xE4 slot.
    EXPECT_EQ(ram.word(H::kWriteCursor), texrect + 16) << "the closing pair starts where the rectangle did";
    // The command written before the rectangle's 0xE4 stays in place, followed directly by the
    // sync and the end.
    EXPECT_EQ(list(texrect - 8, texrect + 16),
              (std::vector<Command>{{0xFCFFFFFF, 0xFFFDF6FB}, {0xE9000000, 0}, {0xDF000000, 0}}));
}

} // namespace
