// The text layer's share of a frame (a full glyph buffer of 960 glyphs laid out with word
// wrap, numbers and the reveal counter) and a frame's worth of the game's matrix work (200
// object transforms composed and converted to display matrices), against the 33.3 ms frame.
#include <benchmark/benchmark.h>

#include <string>

#include "game_test_support.h"
#include "quorix_game/matrix.h"
#include "quorix_game/support.h"
#include "quorix_game/text.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

// Measures two per-frame workloads by running game routines on a fake console RAM through Call:
// laying out a full text block, and composing and converting 200 object transforms. The fake
// sincosf_mivora saves the angle from f12 and computes the sine. It then puts the saved angle back
// into f12 before computing the cosine, so the cosine gets the original input even if the sine
// routine changed f12. It writes the two results to the addresses passed in r5 and r6. Each
// benchmark fills its RAM once before the timed loop, so only the routine calls are timed.
QUORIX_TEST_FAKE void sincosf_mivora(uint8_t* rdram, mivora_context* ctx) {
    const float angle = ctx->f12.fl;
    const uint32_t sine_at = static_cast<uint32_t>(ctx->r5), cosine_at = static_cast<uint32_t>(ctx->r6);
    __sinf_mivora(rdram, ctx);
    mivora::write_f32(rdram, sine_at, ctx->f0.fl);
    ctx->f12.fl = angle;
    __cosf_mivora(rdram, ctx);
    mivora::write_f32(rdram, cosine_at, ctx->f0.fl);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;

// Fixed addresses in the fake RAM: the font descriptor's count word, index table and glyph
// records, the text block's glyph buffer, the source string, the reveal counter, and the number
// list (its first word is set to 42).
constexpr uint32_t kCountWord = 0x80300000, kIndexTable = 0x80300010, kGlyphs = 0x80300800, kBuffer = 0x80310000,
                   kText = 0x80320000, kCounter = 0x80320F04, kNumbers = 0x80320F10;

void TextLayout960(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    ram.set_words(FontDescriptor::kAddress, {kCountWord, kIndexTable, kGlyphs});
    ram.set_word(kCountWord, 128);
    // Builds a 128-entry ASCII font in which only space, A-Z and 0-9 index themselves and every
    // other code gets 0xFFFFFFFF. Each glyph record is 16 bytes, with first halfword 4 for space
    // and 8 otherwise, and word +8 set to 0x1000 plus the code.
    for (uint32_t c = 0; c < 128; c++) {
        const bool glyph = c == ' ' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        ram.set_word(kIndexTable + 4 * c, glyph ? c : 0xFFFFFFFF);
        ram.set_half(kGlyphs + 16 * c, static_cast<uint16_t>(c == ' ' ? 4 : 8));
        ram.set_word(kGlyphs + 16 * c + 8, 0x1000 + c);
    }
    ram.set_word(TextBlock::kAddress + TextBlock::kBuffer, kBuffer);
    std::string text;
    // The sentence is 34 characters, so 33 copies are appended, giving 1122 characters; its '%' is
    // not among the mapped glyphs.
    while (text.size() < 1100) {
        text += "THE QUICK BROWN FOX HAS %A OF 100 ";
    }
    ram.set_string(kText, text);
    ram.set_word(kNumbers, 42);
    Call call(ram);
    for (auto _ : state) {
        // The counter is rewritten before every call, so each iteration starts from the same value
        // whatever the routine leaves there.
        ram.set_word(kCounter, 700);
        call.args({TextBlock::kAddress, kText, FontDescriptor::kAddress, 200, 100, 0, kCounter, kNumbers}).run(func_8004667C);
        // The glyph count the routine writes into the text block keeps the call observable, and
        // after the loop it is reported as the glyphs counter.
        benchmark::DoNotOptimize(ram.half(TextBlock::kAddress + TextBlock::kCount));
    }
    state.counters["glyphs"] = ram.half(TextBlock::kAddress + TextBlock::kCount);
}
BENCHMARK(TextLayout960)->Unit(benchmark::kMicrosecond);

void ObjectTransforms200(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    const uint64_t coefficients[5] = {0x3FF0000000000000, 0xBFC55554BC83656D, 0x3F8110ED3804C2A0,
                                      0xBF29F6FFEEA56814, 0x3EC5DBDF0E314BFE};
    // Both constant blocks get identical contents: five 64-bit words at offsets 0 to 0x20, three
    // more at 0x28 to 0x38, and the double 0.5 at 0x40.
    for (uint32_t base : {0x80000818u, 0x800009A8u}) {
        for (uint32_t i = 0; i < 5; i++) mivora::write_u64(ram, base + 8 * i, coefficients[i]);
        mivora::write_u64(ram, base + 0x28, 0x3FD45F306DC9C883);
        mivora::write_u64(ram, base + 0x30, 0x400921FB50000000);
        mivora::write_u64(ram, base + 0x38, 0x3E6110B4611A6263);
        mivora::write_f64(ram, base + 0x40, 0.5);
    }
    ram.set_f32(0x8001BA0C, 1.0f);
    ram.set_f32(0x8001BA5C, 655.36f);
    ram.set_f32(0x8001BA60, 4.0f);
    ram.set_f32(0x8001BA64, 16384.0f);
    const uint32_t axis = 0x80200000, spin = 0x80200010, local = 0x80200040, world = 0x80200080, position = 0x802000C0,
                   display = 0x80210000;
    ram.set_words(axis, {0, 0, 0x3F800000});
    ram.set_words(position, {0x3F800000, 0x40000000, 0x40400000});
    Call call(ram);
    for (auto _ : state) {
        // Object i gets a spin rotation of 0.01*i (1.99 for i = 199) and a fixed 0.5 rotation,
        // concatenated into world. func_800577E8 then writes a 64-byte display matrix at display +
        // 64*i, so the 200 outputs span 12800 bytes.
        for (uint32_t i = 0; i < 200; i++) {
            call.f12(0.01f * static_cast<float>(i)).args({0, axis, spin}).run(mtx3f_rotate_axis);
            call.f12(0.5f).args({0, axis, local}).run(mtx3f_rotate_axis);
            call.args({spin, local, world}).run(mtx3f_concat);
            call.args({position, world, 0x3F800000, display + 64 * i}).run(func_800577E8);
        }
        benchmark::DoNotOptimize(ram.word(display));
    }
}
BENCHMARK(ObjectTransforms200)->Unit(benchmark::kMicrosecond);

} // namespace
