// One frame's HUD pass with a 960-glyph message, against the 33.3 ms frame (goal: under 3%):
// the update pass and the draw pass over the eleven elements through their class slots, with
// the message box showing a page that fills the text output's 960-glyph buffer, the countdown
// counting and drawing its sprites, and the other elements shown with a picture each. The
// elements' own slots are the real HUD framework's, countdown's and message box's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "game_test_support.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/messages.h"
#include "quorix_game/text.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

// Sounds of the countdown's ticks are the sound layer's.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

namespace {

using namespace quorix::game;
using quorix_test::Call;

// One 30 Hz frame in microseconds. frame_share_pct divides the pass time by it, so 1000 µs of HUD
// pass reports 3.0 %.
constexpr double kFrameMicros = 33333.3;
// The 128 glyph-index words span 0x200 bytes from kIndexTable and end below kGlyphs. The 128 glyph
// records, 16 bytes each, fill 0x800 bytes from kGlyphs. The sprite lists sit 0x100 apart, and
// kListBytes is the display-list area's size.
constexpr uint32_t kCountWord = 0x80300000, kIndexTable = 0x80300010, kGlyphs = 0x80300800, kText = 0x80320000,
                   kClasses = 0x80340000, kImages = 0x80350000, kSprites = 0x80360000, kList = 0x80400000,
                   kListBytes = 0x40000;
// Only these two elements get their own classes. Every other element is given the plain framework
// class.
constexpr uint32_t kBox = hud::kMessageBox, kCountdown = hud::kElementDA8;
// 75 glyphs a line over 14 lines gives 1050 places, more than the 960 the buffer holds, so the
// page runs past it.
constexpr int kWidth = 300, kLines = 14;  // 75 glyphs a line: the page fills the 960-glyph buffer

struct HudFrame {
    quorix_test::ConsoleRam ram;
    HudFrame() {
        // This runs before anything is planted, so the values written below replace whatever it
        // left at the same addresses.
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_hud(ram);
        // The text output and renderer's constants, the font and the text block's image format.
        ram.set_f32(0x8001B420, 1.0f);
        const float renderer[] = {1.0f, 1024.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f};
        for (uint32_t i = 0; i < 7; i++) ram.set_f32(0x8001D700 + 4 * i, renderer[i]);
        // The descriptor's three words point, in this order, at the glyph count, the index table
        // and the glyph records.
        ram.set_words(FontDescriptor::kAddress, {kCountWord, kIndexTable, kGlyphs});
        ram.set_word(kCountWord, 128);
        for (uint32_t c = 0; c < 128; c++) {
            // Only space, A–Z, 0x1F and 0x22 get an index, which is their own code. Every other
            // code maps to 0xFFFFFFFF. The page uses only letters and spaces, so each of its
            // characters has a glyph.
            const bool glyph = c == ' ' || (c >= 'A' && c <= 'Z') || c == 0x1F || c == 0x22;
            ram.set_word(kIndexTable + 4 * c, glyph ? c : 0xFFFFFFFF);
            // All 128 records are filled, even unmapped ones. Each names its own 0x100-byte image,
            // so 'A' (65) points at 0x80504100.
            ram.set_half(kGlyphs + 16 * c, 4);
            ram.set_half(kGlyphs + 16 * c + GlyphRecord::kImageWidth, 8);
            ram.set_word(kGlyphs + 16 * c + GlyphRecord::kImage, 0x80500000 + 0x100 * c);
        }
        ram.set_half(TextBlock::kAddress + TextBlock::kLineUnits, 16);
        ram.set_half(TextBlock::kAddress + TextBlock::kImageHeight, 16);
        ram.set_byte(TextBlock::kAddress + TextBlock::kFormat, 3);
        ram.set_byte(TextBlock::kAddress + TextBlock::kTexelSize, 1);
        mivora::write_f64(ram, 0x8001D170, 0.5);
        mivora::write_f64(ram, 0x8001D178, 1.0);
        ram.set_f32(0x8001D168, 1000000.0f);

        // Images 0-9, 11 and 40 (16 x 16, 16-bit) for the digits, separator and pictures.
        for (int32_t image : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 40}) {
            // Each image takes a 0x40-byte block: the material at its start, the texture pointer
            // at +0x28 and the texture record at +0x30. For image 11 that is material 0x803502C0
            // and texture 0x803502F0.
            const uint32_t material = kImages + 0x40 * static_cast<uint32_t>(image), texture = material + 0x30;
            ram.set_word(material + MaterialRecord::kEnvColour, 0xFFFFFFFF);
            ram.set_word(material + MaterialRecord::kTextures, material + 0x28);
            ram.set_word(material + 0x28, texture);
            ram.set_half(texture + TextureRecord::kWidth, 16);
            ram.set_half(texture + TextureRecord::kHeight, 16);
            ram.set_byte(texture + TextureRecord::kSizeCode, 2);
            // 32 bytes a row is 16 texels of 2 bytes each. All the textures share one pixel block.
            ram.set_half(texture + TextureRecord::kRowBytes, 32);
            ram.set_word(texture + TextureRecord::kPixels, 0x80510000);
            // The image table entry for this image index points at its material.
            ram.set_word(HudImage::kTable + 4 * static_cast<uint32_t>(image), material);
        }

        // Classes: the framework's elements (animation step as update, sprites as draw), the
        // countdown and the message box.
        using quorix_test::place_function;
        const uint32_t plain = kClasses, timer = kClasses + 0x40, box = kClasses + 0x80;
        // Fills all five slots with the framework routines. place_function puts each host function
        // at the given address so a slot word can be called through.
        const auto framework = [&](uint32_t c) {
            ram.set_word(c + HudElement::kSlotUpdate, place_function(0x80076EB0, func_80076EB0));
            ram.set_word(c + HudElement::kSlotDraw, place_function(0x800771E4, func_800771E4));
            ram.set_word(c + HudElement::kSlotShowFor, place_function(0x800772D8, func_800772D8));
            ram.set_word(c + HudElement::kSlotClose, place_function(0x80077498, func_80077498));
            ram.set_word(c + HudElement::kSlotSetState, place_function(0x800775A0, func_800775A0));
        };
        framework(plain);
        framework(timer);
        framework(box);
        // These overrides must follow the framework() calls, or those calls would write the
        // framework routines back over them.
        ram.set_word(timer + HudElement::kSlotUpdate, place_function(0x800765B0, func_800765B0));
        ram.set_word(box + HudElement::kSlotUpdate, place_function(0x8007B308, func_8007B308));
        ram.set_word(box + HudElement::kSlotDraw, place_function(0x8007AD18, func_8007AD18));

        constexpr uint32_t kElements[11] = {0x800ABA90, 0x800ABAE0, 0x800ABB30, 0x800ABBF0, 0x800ABC40, 0x800ABC90,
                                            0x800ABD00, 0x800ABD50, 0x800ABDA8, 0x800ABE00, 0x800ABE58};
        // Index k fixes each element's place in the updated-elements list, its layout record and
        // its sprite list. For example, k = 3 gives layout position (60, 30) and its list at
        // kSprites + 0x300.
        for (uint32_t k = 0; k < 11; k++) {
            const uint32_t e = kElements[k];
            const uint32_t layout = HudLayout::kTable + HudLayout::kSize * k;
            ram.set_word(hud::kUpdatedElements + 4 * k, e);
            ram.set_word(e + HudElement::kClass, e == kBox ? box : e == kCountdown ? timer : plain);
            ram.set_word(e + HudElement::kLayout, layout);
            ram.set_words(layout, {20 * k, 10 * k, 16, 16, 0xFFFFFFFF, f32_bits(0.5f), 0xFFFFFFFF, 0});
            const uint32_t list = kSprites + 0x100 * k;
            // Once this call returns, the list's first word is set to 40, the image planted above.
            Call(ram).args({list, 7}).run(func_80075348);
            ram.set_word(list, 40);
            // The countdown's list holds seven entries and every other element's holds one.
            ram.set_word(e + HudElement::kCount, e == kCountdown ? 7 : 1);
            ram.set_word(e + HudElement::kEntries, list);
        }
        // The third layout is widened to 310 by 234: 300 for the line width and 14 lines of 16 for
        // the height, plus 10 each way.
        ram.set_words(HudLayout::kTable + HudLayout::kSize * 2, {0, 0, kWidth + 10, 16 * kLines + 10});
        // Each element is shown through its set-state slot. This only works after its class and
        // layout words are in place.
        for (uint32_t e : kElements) Call(ram).args({e, static_cast<uint32_t>(HudElement::kShown)}).run(func_800775A0);

        // The countdown counting down from 75 s while the actor may move.
        ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 1);
        ram.set_word(input::kInputModeWord, 7);
        Call(ram).args({kCountdown, f32_bits(75.0f)}).run(func_8007668C);
        Call(ram).args({kCountdown}).run(func_800766E8);

        // The message: one page of 1,000 letters and spaces, more than the glyph buffer holds.
        std::string page;
        // Characters cycle through A–Z, with every ninth position a space. For example, i = 8
        // gives a space and i = 9 gives 'J'. One character is added per step, so the page ends at
        // exactly 1000.
        for (int i = 0; page.size() < 1000; i++) page += static_cast<char>(i % 9 == 8 ? ' ' : 'A' + i % 26);
        quorix_test::BigEndianRecord t;
        t.u16(MessageText::kValid | MessageText::kToDismiss).u16(160).u16(120).u16(kWidth).u16(kLines).u16(0);
        t.u32(0x000000C0).u32(0xFFFFFFFF).u16(0).u16(1).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF).u16(0);
        // The count is 2 + 1000 + 1 + (1001 % 2) = 1004, covering this word's pair, the text, its
        // terminator and a pad byte.
        t.u16(static_cast<uint16_t>(2 + page.size() + 1 + (page.size() + 1) % 2));
        t.u16(0);
        for (char c : page) t.u8(static_cast<uint8_t>(c));
        t.u8(0);
        // The record is 1037 bytes after the terminator, so one pad byte makes its length even.
        if (t.size() % 2) t.u8(0);
        t.place(ram, kText);
        // The current message points at the record, and the loading slot is marked empty with
        // 0xFFFFFFFF. The box waits at the first page, with nothing selected.
        ram.set_words(kBox + MessageBox::kCurrent, {1, kText, 0, 0, 0});
        ram.set_words(kBox + MessageBox::kLoading, {0xFFFFFFFF, 0, 0, 0, 0});
        ram.set_word(kBox + MessageBox::kStep, MessageBox::kStepWaiting);
        ram.set_word(kBox + MessageBox::kPageStart, kText + MessageText::kBody);
        ram.set_word(kBox + MessageBox::kSelected, 0xFFFFFFFF);
        ram.set_word(SceneRequest::kAddress + SceneRequest::kState, 0);
    }
    void frame_time(uint64_t ticks) { mivora::write_u64(ram, FrameClock::kAddress + FrameClock::kOsTime, ticks); }
    // Run before each pass so every frame's list starts empty at kList. The words are the area
    // size, the list start twice, and the area end.
    void open_list() { ram.set_words(DisplayListHead::kAreaSize, {kListBytes, kList, kList, kList + kListBytes}); }
    // The bytes the pass wrote, measured as the write cursor's distance from the list start.
    uint32_t written() const { return ram.word(DisplayListHead::kWriteCursor) - kList; }
    int rectangles(uint32_t end) const {
        int n = 0;
        // Walks the list in 8-byte commands and counts those whose top byte is 0xE4.
        for (uint32_t at = kList; at < end; at += 8) n += (ram.word(at) >> 24) == 0xE4;
        return n;
    }
};

void HudPassFrame960(benchmark::State& state) {
    HudFrame frame;
    Call call(frame.ram);
    // 46875000 ticks make a second here, as the 1/30 s step below shows. The clock starts 1000 s
    // in.
    uint64_t ticks = 1000ull * 46875000;
    uint32_t bytes = 0;
    double seconds = 0;
    // Only the two calls between start and now are added to seconds. Clock and list setup stay
    // outside the reported figure.
    for (auto _ : state) {
        // A new frame 1/30 s on (not timed), so the countdown keeps counting.
        ticks += 46875000 / 30;
        frame.frame_time(ticks);
        frame.open_list();
        const auto start = std::chrono::steady_clock::now();
        // The update pass gets 1/30 s as its float argument and runs before the draw pass, so the
        // draw sees this frame's state.
        call.f12(1.0f / 30.0f).run(func_80075100);
        call.run(func_80075ABC);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only the last iteration's size is kept for the counters after the loop.
        bytes = frame.written();
        benchmark::DoNotOptimize(bytes);
        // Resetting to 75 s keeps the countdown from ever running out, however many iterations the
        // benchmark runs.
        if (frame.ram.f32(kCountdown + HudTimer::kTime) < 10.0f) {
            frame.ram.set_f32(kCountdown + HudTimer::kTime, 75.0f);
        }
    }
    // Mean pass time per iteration. For example, 0.5 s over 1000 iterations is 500 µs, which is
    // 1.5 % of the frame.
    const double micros = seconds * 1e6 / static_cast<double>(state.iterations());
    state.counters["hud_pass_us"] = micros;
    state.counters["frame_share_pct"] = micros / kFrameMicros * 100.0;
    state.counters["list_bytes"] = bytes;
    state.counters["rectangles"] = frame.rectangles(kList + bytes);
    // The check reads the last frame's list. It fails if the box is no longer shown or drew fewer
    // than 900 rectangles.
    if (frame.ram.word(kBox + HudElement::kState) != HudElement::kShown || frame.rectangles(kList + bytes) < 900) {
        state.SkipWithError("the message box did not draw its page");
    }
}
BENCHMARK(HudPassFrame960)->Unit(benchmark::kMicrosecond);

} // namespace
