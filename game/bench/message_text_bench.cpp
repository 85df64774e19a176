// The message box's share of a frame's HUD pass with a 960-glyph page: its update and its draw
// (the text output's set-up, layout of the page, the text renderer's glyph commands through the
// bounded writer, and the closing list), against the 33.3 ms frame. The renderer alone over the
// same laid-out glyphs is measured beside it, so the layout's and the renderer's parts show.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "game_test_support.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/messages.h"
#include "quorix_game/text.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

// The HUD framework's animation step and box fill belong to the HUD pass, not the message's.
QUORIX_TEST_FAKE void func_80076EB0(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8007529C(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;

constexpr double kFrameMicros = 33333.3;
constexpr uint32_t kCountWord = 0x80300000, kIndexTable = 0x80300010, kGlyphs = 0x80300800, kText = 0x80320000,
                   kLayout = 0x80330000, kController = 0x80331000, kList = 0x80400000, kListBytes = 0x40000;
constexpr uint32_t kBox = hud::kMessageBox;
constexpr int kWidth = 300, kLines = 14;  // 75 glyphs of 4 pixels a line, all on screen; the page fills the 960-glyph buffer

struct MessageFrame {
    quorix_test::ConsoleRam ram;
    MessageFrame() {
        Call(ram).run(func_80061300);  // the memory map: the second heap the text output takes from
        ram.set_f32(0x8001B420, 1.0f);  // the text output's initial scale
        const float renderer[] = {1.0f, 1024.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
        for (uint32_t i = 0; i < 7; i++) ram.set_f32(0x8001D700 + 4 * i, renderer[i]);
        ram.set_words(FontDescriptor::kAddress, {kCountWord, kIndexTable, kGlyphs});
        ram.set_word(kCountWord, 128);
        for (uint32_t c = 0; c < 128; c++) {
            const bool glyph = c == ' ' || (c >= 'A' && c <= 'Z') || c == 0x1F || c == 0x22;
            ram.set_word(kIndexTable + 4 * c, glyph ? c : 0xFFFFFFFF);
            ram.set_half(kGlyphs + 16 * c, 4);
            ram.set_half(kGlyphs + 16 * c + GlyphRecord::kImageWidth, 8);
            ram.set_word(kGlyphs + 16 * c + GlyphRecord::kImage, 0x80500000 + 0x100 * c);
        }
        using namespace TextBlock;
        ram.set_half(kAddress + kLineUnits, 16);
        ram.set_half(kAddress + kImageHeight, 16);
        ram.set_byte(kAddress + kFormat, 3);
        ram.set_byte(kAddress + kTexelSize, 1);

        // A loaded text to dismiss: one page of 1,000 letters and spaces, more than the glyph buffer holds.
        std::string page;
        for (int i = 0; page.size() < 1000; i++) page += static_cast<char>(i % 9 == 8 ? ' ' : 'A' + i % 26);
        quorix_test::BigEndianRecord t;
        t.u16(MessageText::kValid | MessageText::kToDismiss).u16(160).u16(120).u16(kWidth).u16(kLines).u16(0);
        t.u32(0x000000C0).u32(0xFFFFFFFF).u16(0).u16(1).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0);
        t.u16(static_cast<uint16_t>(2 + page.size() + 1 + (page.size() + 1) % 2));
        t.u16(0);
        for (char c : page) t.u8(static_cast<uint8_t>(c));
        t.u8(0);
        if (t.size() % 2) t.u8(0);
        t.place(ram, kText);

        ram.set_words(kBox + MessageBox::kCurrent, {1, kText, 0, 0, 0});
        ram.set_words(kBox + MessageBox::kLoading, {0xFFFFFFFF, 0, 0, 0, 0});
        ram.set_word(kBox + MessageBox::kStep, MessageBox::kStepWaiting);
        ram.set_word(kBox + MessageBox::kPageStart, kText + MessageText::kBody);
        ram.set_word(kBox + MessageBox::kSelected, 0xFFFFFFFF);
        ram.set_word(kBox + HudElement::kState, HudElement::kShown);
        ram.set_word(kBox + HudElement::kLayout, kLayout);
        ram.set_words(kLayout, {0, 0, kWidth + 10, 16 * kLines + 10});
        mivora::write_u64(ram, FrameClock::kAddress + FrameClock::kOsTime, 1000ull * 46875000);
        mivora::write_f64(ram, 0x8001D170, 0.5);
        mivora::write_f64(ram, 0x8001D178, 1.0);
        ram.set_f32(0x8001D168, 1000000.0f);
    }
    void open_list() { ram.set_words(DisplayListHead::kAreaSize, {kListBytes, kList, kList, kList + kListBytes}); }
    uint32_t written() const { return ram.word(DisplayListHead::kWriteCursor) - kList; }
    // Texture rectangles (one per drawn glyph) in the list from kList up to `end`.
    int rectangles(uint32_t end) const {
        int n = 0;
        for (uint32_t at = kList; at < end; at += 8) n += (ram.word(at) >> 24) == 0xE4;
        return n;
    }
};

// Times the loop body by hand so the share of the frame can be reported as a plain percentage.
template <typename Body>
void run_timed(benchmark::State& state, Body body) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double micros = seconds * 1e6 / static_cast<double>(state.iterations());
    state.counters["frame_share_pct"] = micros / kFrameMicros * 100.0;
}

void MessageBoxFrame960(benchmark::State& state) {
    MessageFrame frame;
    Call call(frame.ram);
    uint32_t bytes = 0;
    run_timed(state, [&] {
        frame.open_list();
        call.args({kBox, kController, f32_bits(1.0f / 30.0f)}).run(func_8007B308);
        call.args({kBox}).run(func_8007AD18);
        bytes = frame.written();
        benchmark::DoNotOptimize(bytes);
    });
    state.counters["list_bytes"] = bytes;
    state.counters["glyphs_drawn"] = frame.rectangles(kList + bytes);
}
BENCHMARK(MessageBoxFrame960)->Unit(benchmark::kMicrosecond);

// The renderer alone over the same page, laid out once by the text output.
void TextRenderer960(benchmark::State& state) {
    MessageFrame frame;
    Call call(frame.ram);
    frame.open_list();
    call.args({DisplayListHead::kWriteCursor}).run(func_80046268);
    call.args({kWidth, kLines}).run(func_80046318);
    call.args({DisplayListHead::kAreaSize, kText + MessageText::kBody + 2, 0, 0, 0}).run(func_800463B4);
    using namespace TextBlock;
    uint32_t end = 0;
    run_timed(state, [&] {
        frame.ram.set_word(kAddress + kCommandStart, kList);
        frame.ram.set_word(kAddress + kCommandEnd, kList);
        frame.ram.set_half(kAddress + kFreeSlots, static_cast<uint16_t>(kListBytes / 8 - 1));
        call.args({kAddress}).run(func_80089F18);
        end = frame.ram.word(kAddress + kCommandEnd);
        benchmark::DoNotOptimize(end);
    });
    state.counters["glyphs_laid_out"] = frame.ram.half(kAddress + kCount);
    state.counters["glyphs_drawn"] = frame.rectangles(end);
}
BENCHMARK(TextRenderer960)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
