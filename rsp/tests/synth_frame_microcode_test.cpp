// The synthesizer's frame run through the audio microcode: a voice set up by the music
// library's set-up routines plays an ADPCM wave from a synthetic cartridge through the sample
// DMA cache; the frame's command list, executed by quorixAspMain, must leave in the output
// buffer exactly what the decoder, envelope, bus and interleave formulas give.
#include <gmock/gmock.h>

#include <random>

#include "audio_models.h"
#include "audio_task_fixture.h"
#include "mivora/overlays.h"
#include "mivora/rom.h"
#include "quorix_game/audio.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"

namespace audio_test {
namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::CartridgeImage;

constexpr uint32_t kGlobals = 0x800BECF0;
constexpr uint32_t kConfigRecord = 0x80380000, kVoiceConfig = 0x80380100, kVoice = 0x80380200;
constexpr uint32_t kWave = 0x80381000, kBook = 0x80381100;
constexpr uint32_t kHeapBase = 0x80200000;
constexpr uint32_t kCommandList = 0x80400000, kCommandCount = 0x803FFFF0;
constexpr uint32_t kOutput = 0x80300000;
constexpr uint32_t kWaveDevice = 0xB0040000, kWaveRomOffset = 0x40000;
constexpr uint32_t kHandler = 0x80012500;
constexpr int kFrames = 30;
constexpr int16_t kPan = 64, kEffectMix = 127;

bool g_started = false;
// The player: on its first call binds the voice and starts the wave at full volume, centred,
// all dry; then it waits.
extern "C" void test_start_voice(uint8_t* rdram, mivora_context* ctx) {
    if (!g_started) {
        g_started = true;
        Call(rdram).args({kVoice, kVoiceConfig}).run(n_alSynAllocVoice);
        Call(rdram).args({kVoice, kWave}).run(n_alSynStartVoice);
        Call(rdram).args({kVoice, static_cast<uint32_t>(kPan)}).run(n_alSynSetPan);
        Call(rdram).args({kVoice, 0x7FFF, 0}).run(n_alSynSetVol);
        Call(rdram).args({kVoice, static_cast<uint32_t>(kEffectMix)}).run(n_alSynSetFXMix);
    }
    ctx->r2 = quorix_test::sign_extend(100000);
}

class SynthFrameThroughMicrocode : public AudioTaskTest {
protected:
    void SetUp() override {
        AudioTaskTest::SetUp();
        g_started = false;
        // The routines the synthesizer reaches through console addresses.
        const std::pair<uint32_t, mivora_func_t*> routines[] = {{0x80014360u, __CallBackDmaNew_00014F60},
                                                                {0x8001436Cu, __CallBackDmaProcess_00014F6C},
                                                                {0x80011490u, n_alAuxBusPull},
                                                                {kHandler, test_start_voice}};
        for (auto [address, function] : routines) {
            mivora::overlays::add_loaded_function(static_cast<int32_t>(address), function);
        }
        // The wave: frames of every predictor of the book and moderate scales.
        std::mt19937 random(2027);
        CartridgeImage image("QUORIXVANTAGEONHULL", 0x200000);
        for (int f = 0; f < kFrames; f++) {
            Frame frame{};
            frame[0] = static_cast<uint8_t>(((f % 9) << 4) | (f % 2));
            for (int b = 1; b < 9; b++) frame[b] = static_cast<uint8_t>(random());
            frames.push_back(frame);
            image.put_bytes(kWaveRomOffset + 9 * f, frame);
        }
        std::vector<uint8_t> bytes = image.bytes();
        mivora::set_rom_contents(std::move(bytes));
        std::uniform_int_distribution<int32_t> coefficient(-0x800, 0x900);
        for (int p = 0; p < 2; p++)
            for (int k = 0; k < 16; k++) book[p][k] = static_cast<int16_t>(coefficient(random));
        ram.set_words(kBook, {2, 2});
        for (uint32_t p = 0; p < 2; p++)
            for (uint32_t k = 0; k < 16; k++) ram.set_half(kBook + 8 + 32 * p + 2 * k, static_cast<uint16_t>(book[p][k]));
        ram.set_words(kWave, {kWaveDevice, 9 * kFrames, 0, 0, kBook});

        // Game data the synthesizer reads: time conversions (1 unit = 1 sample at 22,500 Hz),
        // the pan-gain table.
        mivora::write_f64(ram, 0x80000B70, 22500.0);
        mivora::write_f64(ram, 0x80000B78, 0.0);
        mivora::write_f64(ram, 0x80000B80, 22500.0);
        mivora::write_f64(ram, 0x80000B88, 0.0);
        for (uint32_t i = 0; i < 128; i++) ram.set_half(kPanGainTable + 2 * i, static_cast<uint16_t>(i * 258));

        // The library's heap, DMA cache and synthesizer (one voice, no effect).
        Call(ram).args({AudioHeap::kMusicHeap, kHeapBase, 0x40000}).run(alHeapInit);
        const uint32_t dma_setup = Call(ram).args({8, 2048}).run(__MusIntDmaInit).v0u();
        ram.set_words(kConfigRecord, {1, 1, 16, 0, dma_setup, AudioHeap::kMusicHeap, 22500, 0, 0});
        ram.set_word(SynthDriver::kAddressWord, kGlobals);
        Call(ram).args({kConfigRecord}).run(CustomSynNew);
        ram.set_half(kVoiceConfig + VoiceConfig::kPriority, 5);
        ram.set_byte(kVoiceConfig + VoiceConfig::kUnityPitch, 1);
        ram.set_word(kGlobals + SynthDriver::kPlayers, 0);
        ram.set_word(0x80381800 + SynthPlayer::kHandler, kHandler);
        Call(ram).args({0x80381800}).run(n_alSynAddPlayer);
    }

    std::vector<Frame> frames;
    Codebook book{};
};

TEST_F(SynthFrameThroughMicrocode, OutputEqualsTheModelOfDecodeEnvelopeMixAndInterleave) {
    constexpr uint32_t kSamples = 2 * 184;
    Call frame(ram);
    frame.args({kCommandList, kCommandCount, kOutput & 0x1FFFFFFF, kSamples}).run(n_alAudioFrame);
    const uint32_t commands = ram.word(kCommandCount);
    ASSERT_GT(commands, 0u);
    ASSERT_TRUE(g_started);

    set_task(kCommandList, 8 * commands);
    ASSERT_EQ(run_planted(), 1);

    // Model: the wave decoded from silence, 368 samples at unity pitch; the events at time 0 set
    // the volume at once (ramp 0), so the voice plays at the targets of pan 64 and volume
    // 0x7FFF^2 >> 15, dry gain pan-gain[127], no wet signal.
    const auto decoded = ModelDecoder{constants.k1(), constants.k3(), book}.decode({}, frames);
    const int32_t volume = (0x7FFF * 0x7FFF) >> 15;
    const int32_t left_target = (64 * 258 * volume) >> 15, right_target = (63 * 258 * volume) >> 15;
    const int32_t dry = 127 * 258;
    const int32_t k = constants.bus_factor();
    for (uint32_t j = 0; j < kSamples; j++) {
        const int32_t s = decoded[16 + j];
        const int32_t left = bus_mix(bus_mix(0, k, s, frac_mul(left_target, dry)), k, 0, 0x7FFF);
        const int32_t right = bus_mix(bus_mix(0, k, s, frac_mul(right_target, dry)), k, 0, 0x7FFF);
        ASSERT_EQ(static_cast<int16_t>(ram.half(kOutput + 4 * j)), left) << "left sample " << j;
        ASSERT_EQ(static_cast<int16_t>(ram.half(kOutput + 4 * j + 2)), right) << "right sample " << j;
    }
    EXPECT_EQ(ram.word(kOutput + 4 * kSamples), 0u) << "nothing past the frame";
}

} // namespace
} // namespace audio_test
