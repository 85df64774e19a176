// The delay-line effect on an effect planted in console RAM: the commands of a section per
// sub-frame, transfers split at the end of the ring, shared taps, the ring's wrap, the filter
// and its coefficients, and the modulated (chorus) output tap.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace R = ReverbEffect;
namespace S = DelaySection;

// SetUp chains these addresses: the driver address word points at kDriver, whose aux-bus field
// points at kAuxBusRecord, whose effect field points at kEffect.
constexpr uint32_t kDriver = 0x800BECF0, kAuxBusRecord = 0x80390100;
constexpr uint32_t kEffect = 0x803A0000, kSections = 0x803A0100, kFilter = 0x803A0200, kChorus = 0x803A0300;
constexpr uint32_t kLine = 0x80400000;
// The ring holds 4000 16-bit samples, so it spans 8000 bytes. kLineEnd is the first byte past it:
// 0x80400000 + 8000 = 0x80401F40.
constexpr int32_t kLineSamples = 4000;
constexpr uint32_t kLineEnd = kLine + 2 * kLineSamples;
// pull has n_alFxPull write its commands here, and the tests read them back from here.
constexpr uint32_t kList = 0x80410000;

// One command is two words, and the defaulted equality lets whole vectors of commands be compared
// in EXPECT_EQ.
struct Cmd {
    uint32_t w0, w1;
    bool operator==(const Cmd&) const = default;
};
// gtest calls this on a mismatch so that both words print in hex.
void PrintTo(const Cmd& c, std::ostream* os) { *os << std::hex << "{" << c.w0 << ", " << c.w1 << "}"; }
// Clears the top three bits, so 0x80400000 becomes 0x00400000. Command address words are compared
// in this form.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFF; }

class DelayEffect : public ::testing::Test {
protected:
    // The input position starts 2000 bytes past the base, the middle of the 8000-byte ring. Each
    // test starts with a section count of 1, unless it sets its own.
    void SetUp() override {
        ram.set_word(SynthDriver::kAddressWord, kDriver);
        ram.set_word(kDriver + SynthDriver::kAuxBus, kAuxBusRecord);
        ram.set_word(kAuxBusRecord + AuxBus::kEffect, kEffect);
        ram.set_word(kEffect + R::kBase, kLine);
        ram.set_word(kEffect + R::kInput, kLine + 2000);
        ram.set_word(kEffect + R::kLength, kLineSamples);
        ram.set_word(kEffect + R::kSections, kSections);
        ram.set_byte(kEffect + R::kSectionCount, 1);
    }
    // Descriptor i sits at kSections + S::kSize * i, with the two taps as its first two words.
    // Negative gains are stored by their bit pattern through the uint16_t cast.
    void section(uint32_t i, uint32_t in_tap, uint32_t out_tap, int16_t ff, int16_t fb, int16_t out_gain) {
        const uint32_t d = kSections + S::kSize * i;
        ram.set_words(d, {in_tap, out_tap});
        ram.set_half(d + S::kFeedForward, static_cast<uint16_t>(ff));
        ram.set_half(d + S::kFeedback, static_cast<uint16_t>(fb));
        ram.set_half(d + S::kOutputGain, static_cast<uint16_t>(out_gain));
    }
    // The returned v0 is the end of the written list. Every 8 bytes from kList up to it is read
    // back as one command.
    std::vector<Cmd> pull() {
        Call call(ram);
        call.args({0, 0, kList}).run(n_alFxPull);
        std::vector<Cmd> out;
        for (uint32_t a = kList; a < call.v0u(); a += 8) out.push_back({ram.word(a), ram.word(a + 4)});
        return out;
    }
    ConsoleRam ram;
};

// Packs the count as samples << 13, which equals bytes << 12 at 2 bytes per sample, so 184 samples
// give 368 << 12.
Cmd dma_in(uint32_t samples, uint32_t buffer, uint32_t at) { return {0x04000000 | (samples << 13) | buffer, phys(at)}; }
// A save has fixed upper bits and takes only the buffer and the ring address.
Cmd dma_out(uint32_t buffer, uint32_t at) { return {0x06170000 | buffer, phys(at)}; }

TEST_F(DelayEffect, OneSectionWithEveryGainEmitsTheFullChain) {
    section(0, 100, 300, 0x1000, 0x2000, 0x3000);
    // Taps count in samples, so they double into bytes behind the input: tap 100 gives input - 200
    // and tap 300 gives input - 600.
    const uint32_t input = kLine + 2000, in = input - 200, out = input - 600;
    const std::vector<Cmd> expected = {
        {0x020007C0, 0x2E0},                             // the aux bus, no voices
        {0x0C00DA83, 0x07C007C0}, {0x0C005A82, 0x093007C0}, // fold to mono
        dma_out(0x7C0, input),                           // the input enters the line
        {0x02000930, 368},
        dma_in(184, 0, in),
        dma_in(184, 368, out),
        {0x0C001000, (0u << 16) | 368},                  // feed-forward
        dma_out(368, out),
        {0x0C002000, (368u << 16) | 0},                  // feedback
        dma_out(0, in),
        dma_out(368, out),
        {0x0C003000, (368u << 16) | 0x930},              // output gain
        {0x0A000930, 0x07C00170},
    };
    EXPECT_EQ(pull(), expected);
    // One pull handles one sub-frame of 184 samples, so the input position moves forward by 368
    // bytes.
    EXPECT_EQ(ram.word(kEffect + R::kInput), input + 368);
}

TEST_F(DelayEffect, ASaveAtTheEndOfTheRingSplitsIntoNothingAndAWholeSubFrameAtTheBase) {
    // The position sits exactly at the end and no sections run, so the only ring transfer is the
    // input save.
    ram.set_word(kEffect + R::kInput, kLineEnd);
    ram.set_byte(kEffect + R::kSectionCount, 0);
    const auto list = pull();
    ASSERT_GE(list.size(), 5u);
    // The part at the end has zero length, so only the buffer and the address are set.
    EXPECT_EQ(list[3], (Cmd{0x06000000 | 0x7C0, phys(kLineEnd)}));
    // All 184 samples land at the base.
    EXPECT_EQ(list[4], (Cmd{0x06000000 | (184u << 13) | 0x7C0, phys(kLine)}));
    // The position at the end is not wrapped before it has passed it.
    EXPECT_EQ(ram.word(kEffect + R::kInput), kLine + 368);
}

TEST_F(DelayEffect, TheInputPositionWrapsOnlyOncePastTheEnd) {
    ram.set_byte(kEffect + R::kSectionCount, 0);
    // This start is one sub-frame before the end, so one pull lands exactly on kLineEnd.
    ram.set_word(kEffect + R::kInput, kLineEnd - 368);
    pull();
    EXPECT_EQ(ram.word(kEffect + R::kInput), kLineEnd) << "exactly at the end stays";
    pull();
    // The second pull starts its save at the end, wraps, and stops 368 bytes past the base.
    EXPECT_EQ(ram.word(kEffect + R::kInput), kLine + 368);
}

TEST_F(DelayEffect, TransfersAcrossTheEndSplitAndTapsBehindTheBaseComeAround) {
    // 100 samples from 40 bytes before the end: 20 samples there, 80 from the base.
    Call call(ram);
    // The arguments are the effect, the ring position, the buffer offset 0x170, the count of 100
    // samples and the list. The returned end two commands past kList shows the load was split.
    call.args({kEffect, kLineEnd - 40, 0x170, 100, kList}).run(_n_loadBuffer);
    EXPECT_EQ(call.v0u(), kList + 16);
    // 40 bytes are shifted by 12, which equals 20 samples shifted by 13.
    EXPECT_EQ(ram.word(kList), 0x04000000u | (40u << 12) | 0x170);
    EXPECT_EQ(ram.word(kList + 4), phys(kLineEnd - 40));
    // The second part goes into the buffer 40 bytes further on, past what the first part already
    // filled.
    EXPECT_EQ(ram.word(kList + 8), 0x04000000u | (80u << 13) | (0x170 + 40));
    EXPECT_EQ(ram.word(kList + 12), phys(kLine));
    // A tap 10 bytes before the base reads 10 bytes before the end, then the rest at the base.
    Call behind(ram);
    // The tap lies 10 bytes (5 samples) behind the base, so 184 - 5 = 179 samples remain for the
    // second load at buffer offset 10.
    behind.args({kEffect, kLine - 10, 0, 184, kList}).run(_n_loadBuffer);
    EXPECT_EQ(ram.word(kList), 0x04000000u | (10u << 12));
    EXPECT_EQ(ram.word(kList + 4), phys(kLineEnd - 10));
    EXPECT_EQ(ram.word(kList + 8), 0x04000000u | (179u << 13) | 10);
}

TEST_F(DelayEffect, ASectionReadingThePreviousOutputTapUsesItsBuffer) {
    ram.set_byte(kEffect + R::kSectionCount, 2);
    section(0, 100, 300, 0, 0, 0);
    section(1, 300, 500, 0x1000, 0, 0);
    const auto list = pull();
    const uint32_t input = kLine + 2000;
    // Section 0: load in (b1 = 0), load out (b2 = 368), save out. Section 1: no load of its
    // input; buffers swapped, so its output tap goes to 0 and the feed-forward mixes 368 into 0.
    const std::vector<Cmd> sections(list.begin() + 5, list.end() - 1);
    // Section 1's output tap is 500 samples, which is input - 1000 bytes.
    const std::vector<Cmd> expected = {
        dma_in(184, 0, input - 200), dma_in(184, 368, input - 600), dma_out(368, input - 600),
        dma_in(184, 0, input - 1000), {0x0C001000, (368u << 16) | 0}, dma_out(0, input - 1000), dma_out(0, input - 1000),
    };
    EXPECT_EQ(sections, expected);
}

TEST_F(DelayEffect, FilterLoadsItsCoefficientsAndSendsThePoleFilterOnce) {
    // Plants 16384.0 at this fixed address, where _init_lpfilter reads it as its scale.
    mivora::write_f64(ram, 0x80000A60, 16384.0);
    ram.set_half(kFilter + LowPassFilter::kCutOff, 0x3000);
    Call(ram).args({kFilter}).run(_init_lpfilter);
    // A cutoff of 0x3000 gives g = 0x1800 = 6144, so the gain is 0x4000 - 0x1800 = 0x2800.
    const int32_t g = 0x3000 >> 1;
    EXPECT_EQ(ram.half(kFilter + LowPassFilter::kGain), 0x4000 - g);
    EXPECT_EQ(ram.word(kFilter + LowPassFilter::kFirst), 1u);
    // The first eight coefficient halves at +8 are zero, and g follows at +24.
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(ram.half(kFilter + 8 + 2 * k), 0) << k;
    EXPECT_EQ(ram.half(kFilter + 8 + 16), g);
    // a = 6144 / 16384 = 0.375. The k-th half after g holds 16384 * a^(k+1), truncated; for k = 1
    // that is 16384 * 0.140625 = 2304.
    const double a = g / 16384.0;
    double power = a;
    for (uint32_t k = 1; k < 8; k++) {
        power *= a;
        EXPECT_EQ(static_cast<int16_t>(ram.half(kFilter + 8 + 16 + 2 * k)), static_cast<int16_t>(trunc_w(16384.0 * power))) << k;
    }

    ram.set_word(kFilter + LowPassFilter::kState, 0x80420000);
    Call call(ram);
    // The arguments are the filter, a 368-byte sub-frame and the list. The filter produces two
    // commands.
    call.args({kFilter, 368, kList}).run(_n_filterBuffer);
    EXPECT_EQ(call.v0u(), kList + 16);
    // The first command loads the coefficients from kFilter + 8.
    EXPECT_EQ(ram.word(kList), 0x0B000020u);
    EXPECT_EQ(ram.word(kList + 4), phys(kFilter + 8));
    EXPECT_EQ(ram.word(kList + 8), 0x0E010000u | (0x4000 - g));
    EXPECT_EQ(ram.word(kList + 12), (1u << 24) | 0x420000);
    EXPECT_EQ(ram.word(kFilter + LowPassFilter::kFirst), 0u);
    Call(ram).args({kFilter, 368, kList}).run(_n_filterBuffer);
    EXPECT_EQ(ram.word(kList + 8), 0x0E000000u | (0x4000 - g));
}

TEST_F(DelayEffect, ModulationIsATriangleFromAWrappingSawtooth) {
    // Plants the three doubles 1.0, 2.0 and 0.5 that _doModFunc reads from these addresses.
    mivora::write_f64(ram, 0x80000AE8, 1.0);
    mivora::write_f64(ram, 0x80000AF0, 2.0);
    mivora::write_f64(ram, 0x80000AF8, 0.5);
    const uint32_t d = kSections;
    ram.set_f32(d + S::kModIncrement, 0.25f / 184.0f);
    ram.set_f32(d + S::kModDepth, 10.0f);
    ram.set_f32(d + S::kModValue, 0.9f);
    Call call(ram);
    call.args({d, 184}).run(_doModFunc);
    // After 184 increments of 0.25 / 184, 0.9 reaches 1.15. That is past 1.0, so 2.0 is
    // subtracted, giving about -0.85. The float and double casts repeat the code's rounding
    // exactly.
    const float value = static_cast<float>(static_cast<double>(0.9f + (0.25f / 184.0f) * 184.0f) - 2.0);
    EXPECT_EQ(ram.f32(d + S::kModValue), value);
    // The triangle output is (|-0.85| - 0.5) * 10, about 3.5.
    EXPECT_EQ(call.f0(), static_cast<float>(std::fabs(static_cast<double>(value)) - 0.5) * 10.0f);
}

TEST_F(DelayEffect, AModulatedTapIsResampledAroundItsDrift) {
    mivora::write_f64(ram, 0x80000AE8, 1.0);
    mivora::write_f64(ram, 0x80000AF0, 2.0);
    mivora::write_f64(ram, 0x80000AF8, 0.5);
    // One more constant used by _n_loadOutputBuffer, on top of the three that the modulation
    // reads.
    mivora::write_f64(ram, 0x80000B60, 1.0);
    section(0, 100, 300, 0, 0, 0);
    const uint32_t d = kSections;
    ram.set_word(d + S::kChorus, kChorus);
    ram.set_f32(d + S::kModIncrement, 0.0f);
    ram.set_f32(d + S::kModValue, 0.7f);
    ram.set_f32(d + S::kModDepth, 100.0f);
    ram.set_word(d + S::kModOffset, static_cast<uint32_t>(-3));
    ram.set_word(kChorus + ChorusResampler::kState, 0x80430000);
    ram.set_word(kChorus + ChorusResampler::kFirst, 1);

    Call call(ram);
    call.args({kEffect, d, 368, kList}).run(_n_loadOutputBuffer);
    // m = (0.7 - 0.5) x 100 = 20 samples over a span of 200: the ratio drops by 0.1.
    const float m = static_cast<float>(static_cast<double>(0.7f) - 0.5) * 100.0f;
    // The step is quantized to 1/32768: 0.1 * 32768 = 3276.8 truncates to 3276. That gives a ratio
    // of 29492/32768, about 0.90002, and wanted = 165.6, so n = 165.
    const float q = static_cast<float>(trunc_w(m / 200.0f * 32768.0f)) / 32768.0f;
    const double ratio = 1.0 - q;
    const float wanted = 184.0f * static_cast<float>(ratio);
    const int32_t n = trunc_w(wanted);
    // The offset of -3 and the output tap of 300 put the read 303 samples (606 bytes) behind the
    // input, at kLine + 1394.
    const uint32_t pos = kLine + 2000 + 2 * static_cast<uint32_t>(-3 - 300);
    // 1394 & 6 = 2, so the load starts 2 bytes early at an 8-byte boundary and fetches one extra
    // sample: 166 in all.
    const uint32_t a = pos & 6;
    EXPECT_EQ(ram.word(kList), 0x04000000u | ((static_cast<uint32_t>(n) + a / 2) << 13) | 0x2E0);
    EXPECT_EQ(ram.word(kList + 4), phys(pos - a));
    EXPECT_EQ(ram.word(kList + 8), 0x05430000u);
    // The ratio goes in as 16-bit fixed point (29492), and the buffer offset carries the 2-byte
    // misalignment.
    EXPECT_EQ(ram.word(kList + 12), (1u << 30) | ((static_cast<uint32_t>(trunc_w(ratio * 32768.0)) & 0xFFFF) << 14) |
                                        ((0x2E0 | a) << 2) | 1);
    // The offset moves by n - 184 = -19, so -3 becomes -22.
    EXPECT_EQ(static_cast<int32_t>(ram.word(d + S::kModOffset)), -3 + n - 184);
    EXPECT_EQ(ram.word(kChorus + ChorusResampler::kFirst), 0u);
    // The fractional part left over, about 0.6045, is kept for the next sub-frame.
    EXPECT_EQ(ram.f32(kChorus + ChorusResampler::kPosition), wanted - static_cast<float>(n));
}

} // namespace
