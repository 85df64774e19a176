// The standard synthesizer on console RAM: its set-up (driver, output stage, buses, effect,
// voices of three chained filters, events), a one-voice frame pulled through its own filter
// chain, the voice filters' parameters, raw 16-bit samples with their loop, the effect's pull,
// the time conversions, and the effect types 1 to 6 built from planted built-in definitions.
#include <gtest/gtest.h>

#include <vector>

#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix_game/audio.h"
#include "quorix_game/functions.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace SD = StandardDriver;
namespace F = AudioFilter;

constexpr uint32_t kGlobals = 0x80300000, kConfig = 0x80301000, kHeap = 0x80302000, kHeapBase = 0x80310000;
constexpr uint32_t kDmaSetup = 0x80012000, kDmaRoutine = 0x80012010, kHandler = 0x80012020;
constexpr uint32_t kPlayer = 0x80303000, kWave = 0x80304000, kBook = 0x80304100, kLoop = 0x80304200;
constexpr uint32_t kSamples = 0x80305000, kList = 0x80320000, kCount = 0x80306000, kOut = 0x80307000;
constexpr uint32_t kDefinition = 0x80308000;

// The DMA routine hands back the address it is given; its set-up returns the routine.
std::vector<std::array<uint32_t, 2>> g_dma;
extern "C" void test_dma_setup(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(kDmaRoutine); }
extern "C" void test_dma(uint8_t*, mivora_context* ctx) {
    g_dma.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5)});
    ctx->r2 = ctx->r4;
}
// The player: on its first call queues a start event 40 samples into the frame; it wants to be
// called again a second later.
int g_handler_calls = 0;
extern "C" void test_handler(uint8_t* rdram, mivora_context* ctx) {
    if (g_handler_calls++ == 0) {
        const uint32_t event = Call(rdram).run(__allocParam).v0u();
        mivora::write_u32(rdram, event + StandardEvent::kNext, 0);
        mivora::write_s32(rdram, event + StandardEvent::kDueTime,
                          mivora::read_s32(rdram, mivora::read_u32(rdram, SD::kAddressWord) + SD::kParamTime) + 40);
        mivora::write_u16(rdram, event + StandardEvent::kKind, static_cast<uint16_t>(ParamEvent::kStart));
        mivora::write_u16(rdram, event + StandardEvent::kUnityPitch, 0);
        mivora::write_u32(rdram, event + StandardEvent::kData, kWave);
        const uint32_t voice = mivora::read_u32(rdram, mivora::read_u32(rdram, SD::kAddressWord) + SD::kFreeVoices);
        Call(rdram).args({voice + StandardVoice::kEnvmixer, VoiceParam::kQueueEvent, event}).run(alEnvmixerParam);
    }
    ctx->r2 = 1000000;
}

uint32_t opcode(uint32_t w0) { return w0 >> 24; }

class StandardChain : public ::testing::Test {
protected:
    void SetUp() override {
        g_dma.clear();
        g_handler_calls = 0;
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kDmaSetup), test_dma_setup);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kDmaRoutine), test_dma);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kHandler), test_handler);
        Call(ram).args({kHeap, kHeapBase, 0x40000}).run(alHeapInit);
        ram.set_words(kConfig, {4, 1, 8, 1, kDmaSetup, kHeap, 22050});
        ram.set_byte(kConfig + SynthConfig::kEffectType, 0);
        // Time conversions: microseconds at the output rate, rounded.
        mivora::write_f64(ram, time_conversion::kNoRoundDivisor, 1000000.0);
        mivora::write_f64(ram, time_conversion::kNoRoundAddend, 0.5);
        mivora::write_f64(ram, time_conversion::kRoundedDivisor, 1000000.0);
        mivora::write_f64(ram, time_conversion::kRoundedAddend, 0.5);
        mivora::write_f64(ram, kResampleRatioLimit, 1.99996);
        for (uint32_t i = 0; i < 128; i++) ram.set_half(kStandardGainTable + 2 * i, static_cast<uint16_t>(0x7FFF - 100 * i));
        // An ADPCM wave of 20 frames with a two-entry book.
        ram.set_words(kWave, {kSamples, 180, 0, 0, kBook});
        ram.set_words(kBook, {2, 1});
    }
    uint32_t driver() const { return ram.word(SD::kAddressWord); }
    std::vector<uint32_t> voices() const {
        std::vector<uint32_t> out;
        for (uint32_t v = ram.word(driver() + SD::kFreeVoices); v != 0 && out.size() < 8; v = ram.word(v)) out.push_back(v);
        return out;
    }
    ConsoleRam ram;
};

TEST_F(StandardChain, SetUpChainsTheOutputStageBusesAndVoiceFilters) {
    Call(ram).args({kGlobals, kConfig}).run(alInit);
    ASSERT_EQ(driver(), kGlobals);
    const uint32_t d = kGlobals;
    EXPECT_EQ(ram.word(d + SD::kSubFrameLength), 160u);
    EXPECT_EQ(ram.word(d + SD::kOutputRate), 22050u);
    const uint32_t save = ram.word(d + SD::kSave), main = ram.word(d + SD::kMainBus), aux = ram.word(d + SD::kAuxBus);
    EXPECT_EQ(ram.word(save + F::kType), static_cast<uint32_t>(F::kTypeSave));
    EXPECT_EQ(ram.word(save + F::kSource), main);
    EXPECT_EQ(ram.word(main + F::kType), static_cast<uint32_t>(F::kTypeMainBus));
    ASSERT_EQ(ram.word(main + FilterBus::kSourceCount), 1u);
    EXPECT_EQ(ram.word(ram.word(main + FilterBus::kSources)), aux) << "without an effect the main bus pulls the aux bus";
    // One voice: load <- resampler <- envelope mixer, the mixer a source of the aux bus.
    const std::vector<uint32_t> v = voices();
    ASSERT_EQ(v.size(), 1u);
    const uint32_t load = v[0] + StandardVoice::kLoad, resampler = v[0] + StandardVoice::kResampler,
                   envmixer = v[0] + StandardVoice::kEnvmixer;
    EXPECT_EQ(ram.word(envmixer + F::kSource), resampler);
    EXPECT_EQ(ram.word(resampler + F::kSource), load);
    EXPECT_EQ(ram.word(load + LoadFilter::kDmaRoutine), kDmaRoutine);
    EXPECT_EQ(ram.f32(resampler + ResampleFilter::kRatio), 1.0f);
    EXPECT_EQ(ram.word(envmixer + EnvmixerFilter::kRecalculate), 1u);
    ASSERT_EQ(ram.word(aux + FilterBus::kSourceCount), 1u);
    EXPECT_EQ(ram.word(ram.word(aux + FilterBus::kSources)), envmixer);
    // Eight events on the free list.
    int events = 0;
    for (uint32_t e = ram.word(d + SD::kFreeEvents); e != 0 && events < 20; e = ram.word(e)) events++;
    EXPECT_EQ(events, 8);
    // A second init changes nothing.
    Call(ram).args({kGlobals + 0x100, kConfig}).run(alInit);
    EXPECT_EQ(driver(), kGlobals);
}

TEST_F(StandardChain, WithAnEffectTheMainBusPullsTheEffectOverTheAuxBus) {
    ram.set_byte(kConfig + SynthConfig::kEffectType, 7);
    ram.set_word(kConfig + SynthConfig::kEffectDefinition, kDefinition);
    ram.set_words(kDefinition, {1, 1000, 0, 500, 0x1000, 0x2000, 0x3000, 0, 0, 0});
    Call(ram).args({kGlobals, kConfig}).run(alInit);
    const uint32_t main = ram.word(kGlobals + SD::kMainBus), aux = ram.word(kGlobals + SD::kAuxBus);
    const uint32_t fx = ram.word(aux + FilterBus::kEffect);
    ASSERT_NE(fx, 0u);
    EXPECT_EQ(ram.word(ram.word(main + FilterBus::kSources)), fx);
    EXPECT_EQ(ram.word(fx + F::kSource), aux);
    EXPECT_EQ(ram.word(fx + F::kType), static_cast<uint32_t>(F::kTypeEffect));
    EXPECT_EQ(ram.word(fx + ReverbEffect::kParamHandler), function_address::alFxParamHdl);
    EXPECT_EQ(ram.byte(fx + ReverbEffect::kSectionCount), 1);
    EXPECT_EQ(ram.word(fx + ReverbEffect::kLength), 1000u);
}

// A frame of one sub-frame: the player runs first and starts the voice 40 samples in; the chain
// is pulled from the output stage down to the decoder, and the voice mixes its 120 samples from
// the 40th on (events apply at their exact sample).
TEST_F(StandardChain, AOneVoiceFrameRunsThroughItsOwnFilterChain) {
    Call(ram).args({kGlobals, kConfig}).run(alInit);
    ram.set_words(kPlayer, {0, 0, kHandler, 0, 0});
    ram.set_word(kGlobals + SD::kPlayers, kPlayer);
    const uint32_t end = Call(ram).args({kList, kCount, kOut, 160}).run(alAudioFrame).v0u();
    EXPECT_EQ(g_handler_calls, 1);
    EXPECT_EQ(ram.word(kPlayer + StandardPlayer::kDueTime), 22050u) << "due a second later";
    const uint32_t count = ram.word(kCount);
    ASSERT_EQ(end, kList + 8 * count);
    std::vector<uint32_t> ops, w0s, w1s;
    for (uint32_t i = 0; i < count; i++) {
        w0s.push_back(ram.word(kList + 8 * i));
        w1s.push_back(ram.word(kList + 8 * i + 4));
        ops.push_back(opcode(w0s.back()));
    }
    const std::vector<uint32_t> expected = {
        2, 2,                 // clear main left and right
        2, 2,                 // clear aux left and right
        11, 8, 4, 8, 1,       // the voice's codebook, its compressed bytes, the decode
        8, 5,                 // resample
        9, 9, 9, 8, 8, 3,     // fresh envelope: three set-volume, two set-buffer, the mix with init
        8, 12, 12,            // aux into main
        8, 13, 8, 6,          // interleave and save
    };
    ASSERT_EQ(ops, expected);
    // The envelope mixes 120 samples from sample 40 of the main and aux buffers.
    EXPECT_EQ(w1s[14], (0x440u + 80) << 16 | 240);
    EXPECT_EQ(w0s[15] & 0xFFFF, 0x580u + 80);
    EXPECT_EQ(w1s[15], (0x6C0u + 80) << 16 | (0x800 + 80));
    EXPECT_EQ((w0s[16] >> 16) & 0xFF, 1u) << "init";
    // The decoder read the first 8 frames of the wave; the output went to kOut.
    ASSERT_EQ(g_dma.size(), 1u);
    EXPECT_EQ(g_dma[0][0], kSamples);
    EXPECT_EQ(g_dma[0][1], 72u);
    EXPECT_EQ(w1s.back(), kOut);
    EXPECT_EQ(ram.word(kGlobals + SD::kCurrentTime), 160u);
}

TEST_F(StandardChain, AFrameWithoutPlayersIsEmpty) {
    Call(ram).args({kGlobals, kConfig}).run(alInit);
    ram.set_word(kCount, 99);
    EXPECT_EQ(Call(ram).args({kList, kCount, kOut, 160}).run(alAudioFrame).v0u(), kList);
    EXPECT_EQ(ram.word(kCount), 0u);
}

// The voice filters' parameters: the resampler takes pitch and unity and hands the rest to the
// load filter; the wave table chooses ADPCM or raw samples; the mixer queues and resets.
TEST_F(StandardChain, VoiceFiltersTakeTheirParametersAndPassTheRestDown) {
    Call(ram).args({kGlobals, kConfig}).run(alInit);
    const uint32_t v = voices()[0];
    const uint32_t load = v + StandardVoice::kLoad, resampler = v + StandardVoice::kResampler,
                   envmixer = v + StandardVoice::kEnvmixer;
    Call(ram).args({resampler, ResampleParam::kPitch, std::bit_cast<uint32_t>(1.5f)}).run(alResampleParam);
    EXPECT_EQ(ram.f32(resampler + ResampleFilter::kRatio), 1.5f);
    Call(ram).args({envmixer, ResampleParam::kUnity, 1}).run(alEnvmixerParam);
    EXPECT_EQ(ram.word(resampler + ResampleFilter::kUnityPitch), 1u) << "passed down by the mixer";

    ram.set_words(kLoop, {10, 30, 2});
    ram.set_words(kWave + 0x20, {kSamples, 200, 0x01000000, kLoop, 0});
    Call(ram).args({envmixer, VoiceParam::kSetWaveTable, kWave + 0x20}).run(alEnvmixerParam);
    EXPECT_EQ(ram.word(load + LoadFilter::kWaveTable), kWave + 0x20);
    EXPECT_EQ(ram.word(load + F::kType), static_cast<uint32_t>(F::kTypeRaw16)) << "raw samples";
    EXPECT_EQ(ram.word(load + LoadFilter::kLoopEnd), 30u);
    EXPECT_EQ(ram.word(load + LoadFilter::kLoopCount), 2u);
    Call(ram).args({envmixer, VoiceParam::kSetWaveTable, kWave}).run(alEnvmixerParam);
    EXPECT_EQ(ram.word(load + F::kType), static_cast<uint32_t>(F::kTypeLoad)) << "ADPCM";
    EXPECT_EQ(ram.word(load + LoadFilter::kBookSize), 32u);

    ram.set_word(envmixer + EnvmixerFilter::kPlaying, 1);
    ram.set_word(load + LoadFilter::kFirstBlock, 0);
    ram.set_word(resampler + ResampleFilter::kFirst, 0);
    Call(ram).args({envmixer, VoiceParam::kReset, 0}).run(alEnvmixerParam);
    EXPECT_EQ(ram.word(envmixer + EnvmixerFilter::kPlaying), 0u);
    EXPECT_EQ(ram.word(resampler + ResampleFilter::kFirst), 1u);
    EXPECT_EQ(ram.word(resampler + ResampleFilter::kUnityPitch), 0u);
    EXPECT_EQ(ram.word(load + LoadFilter::kFirstBlock), 1u) << "the reset reaches the decoder";
}

// Raw samples run to the loop end and back to the loop start while the count allows, then to
// the wave's end; silence after it.
TEST_F(StandardChain, RawSamplesFollowTheirLoopThenEndInSilence) {
    Call(ram).args({kGlobals, kConfig}).run(alInit);
    const uint32_t load = voices()[0] + StandardVoice::kLoad;
    ram.set_words(kLoop, {10, 30, 1});
    ram.set_words(kWave + 0x20, {kSamples, 2 * 60, 0x01000000, kLoop, 0});
    Call(ram).args({load, VoiceParam::kSetWaveTable, kWave + 0x20}).run(alLoadParam);
    constexpr uint32_t kOffset = 0x80309000;
    ram.set_half(kOffset, 0x100);
    const auto pull = [&](int32_t n) {
        Call c(ram);
        c.args({load, kOffset, static_cast<uint32_t>(n), 0}).stack_word(16, kList);
        return (c.run(alRaw16Pull).v0u() - kList) / 8;
    };
    // 0..30, back to 10 once (the count goes to 0), 10..30: 50 samples in two loads.
    ASSERT_EQ(pull(50), 4u);
    EXPECT_EQ(g_dma, (std::vector<std::array<uint32_t, 2>>{{kSamples, 60}, {kSamples + 20, 40}}));
    EXPECT_EQ(ram.word(kList), 0x08000100u);
    EXPECT_EQ(ram.word(kList + 4), 60u);
    EXPECT_EQ(ram.word(kList + 16), 0x08000100u + 60);
    EXPECT_EQ(ram.word(load + LoadFilter::kLoopCount), 0u);
    EXPECT_EQ(ram.word(load + LoadFilter::kSample), 30u);
    // Now to the wave's end at 60, then silence for the last 10 of 40.
    g_dma.clear();
    ASSERT_EQ(pull(40), 3u);
    EXPECT_EQ(g_dma, (std::vector<std::array<uint32_t, 2>>{{kSamples + 60, 60}}));
    EXPECT_EQ(ram.word(kList + 16), 0x02000000u | (0x100 + 60));
    EXPECT_EQ(ram.word(kList + 20), 20u);
}

// The effect's pull: the aux bus, the fold to mono, the input into the ring, the section's taps
// and gains, the ring advanced, the wet output copied to aux left.
TEST_F(StandardChain, TheEffectPullsTheAuxBusAndRunsItsSection) {
    ram.set_byte(kConfig + SynthConfig::kEffectType, 7);
    ram.set_word(kConfig + SynthConfig::kEffectDefinition, kDefinition);
    ram.set_words(kDefinition, {1, 1000, 0, 500, 0x1000, 0x2000, 0x3000, 0, 0, 0});
    Call(ram).args({kGlobals, kConfig}).run(alInit);
    const uint32_t fx = ram.word(ram.word(kGlobals + SD::kAuxBus) + FilterBus::kEffect);
    const uint32_t input = ram.word(fx + ReverbEffect::kInput);
    constexpr uint32_t kOffset = 0x80309000;
    Call c(ram);
    c.args({fx, kOffset, 160, 0}).stack_word(16, kList);
    const uint32_t n = (c.run(alFxPull).v0u() - kList) / 8;
    std::vector<uint32_t> ops;
    for (uint32_t i = 0; i < n; i++) ops.push_back(opcode(ram.word(kList + 8 * i)));
    const std::vector<uint32_t> expected = {
        2, 2,          // the aux bus (its one voice is silent)
        8, 12, 12,     // fold to mono
        8, 6,          // input into the ring
        2,             // aux right cleared
        8, 4, 8, 4,    // input tap, output tap
        8, 12, 8, 6,   // feed-forward, output tap saved
        8, 12, 8, 6,   // feedback, input tap saved
        8, 6,          // output tap saved
        8, 12,         // output gain into aux right
        10,            // aux right to aux left
    };
    EXPECT_EQ(ops, expected);
    EXPECT_EQ(ram.word(fx + ReverbEffect::kInput), input + 320);
}

TEST_F(StandardChain, TimesBecomeSamplesAtTheDriversRate) {
    Call(ram).args({kGlobals, kConfig}).run(alInit);
    EXPECT_EQ(Call(ram).args({1000}).run(_timeToSamplesNoRound_00015CA4).v0(), 22);  // 22.05 + 0.5
    EXPECT_EQ(Call(ram).args({20000}).run(_timeToSamplesNoRound_00015CA4).v0(), 441);
    EXPECT_EQ(Call(ram).args({20000}).run(_timeToSamples).v0(), 432) << "a multiple of 16";
}

// Effect types 1 to 6 take the built-in definitions, which lie back to back in the game's data
// (each as long as its sections make it); other types the configuration's own.
TEST_F(StandardChain, EffectTypesOneToSixBuildFromTheBuiltInDefinitions) {
    uint32_t at = kBuiltInEffectDefinitions;
    std::vector<uint32_t> starts;
    for (uint32_t t = 1; t <= 6; t++) {
        starts.push_back(at);
        const uint32_t sections = t % 3 + 1;
        ram.set_words(at, {sections, 100 * t});
        for (uint32_t k = 0; k < sections; k++) {
            ram.set_words(at + 8 + 32 * k, {8 * t + k, 16 * t + k, 0x100 * t, 0x200, 0x300, 0, 0, 0});
        }
        at += 4 * (2 + 8 * sections);
    }
    ram.set_word(kConfig + SynthConfig::kEffectDefinition, kDefinition);
    ram.set_words(kDefinition, {1, 77, 1, 2, 3, 4, 5, 0, 0, 0});
    ram.set_word(SynthDriver::kAddressWord, kGlobals);
    for (uint8_t type = 1; type <= 7; type++) {
        SCOPED_TRACE(static_cast<int>(type));
        ram.set_byte(kConfig + SynthConfig::kEffectType, type);
        const uint32_t definition = type <= 6 ? starts[type - 1] : kDefinition;
        for (mivora_func_t* routine : {n_alFxNew, alFxNew}) {
            constexpr uint32_t kSlot = 0x8030A000, kFx = 0x8030A100;
            uint32_t fx = kFx;
            if (routine == n_alFxNew) {
                Call(ram).args({kSlot, kConfig, kHeap}).run(n_alFxNew);
                fx = ram.word(kSlot);
            } else {
                Call(ram).args({kFx, kConfig, kHeap}).run(alFxNew);
            }
            EXPECT_EQ(ram.byte(fx + ReverbEffect::kSectionCount), ram.word(definition) & 0xFF);
            EXPECT_EQ(ram.word(fx + ReverbEffect::kLength), ram.word(definition + 4));
            const uint32_t first = ram.word(fx + ReverbEffect::kSections);
            EXPECT_EQ(ram.word(first + DelaySection::kInputTap), ram.word(definition + 8));
            EXPECT_EQ(ram.word(first + DelaySection::kOutputTap), ram.word(definition + 12));
            EXPECT_EQ(ram.half(first + DelaySection::kFeedback), ram.word(definition + 16) & 0xFFFF);
            EXPECT_EQ(ram.word(fx + ReverbEffect::kParamHandler), function_address::alFxParamHdl);
        }
    }
}

} // namespace
