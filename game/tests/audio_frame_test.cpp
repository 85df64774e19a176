// The synthesizer's audio frame on a driver planted in console RAM: the player loop, the
// command groups of each sub-frame, the envelope mixer's event timing and volume rules, the
// ramp arithmetic with the game's constants, and the resampler and ADPCM decoder commands of a
// voice (unity pitch, resampling, loops, the end of a wave).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mivora/overlays.h"
#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace D = SynthDriver;
namespace E = ParamEvent;
namespace P = PhysicalVoice;

// Driver record address. SetUp writes it to D::kAddressWord before any routine runs, and
// test_player_handler reads kParamTime straight from this record.
constexpr uint32_t kDriver = 0x800BECF0;
// The pull chain SetUp builds: the main bus's source-pull word names kAuxBusPullAddress, which is
// registered as n_alAuxBusPull, and the aux bus's source list starts with kVoice. A frame can
// therefore reach the single physical voice through both buses.
constexpr uint32_t kMainBusRecord = 0x80390000, kAuxBusRecord = 0x80390100, kSources = 0x80390200;
constexpr uint32_t kEvents = 0x80350000;
constexpr uint32_t kVoice = 0x80360000;
// Per-voice state blocks that the commands point at. Tests compare them masked, for example
// kEnvelopeState & 0x1FFFFFFF in the 0x03 command and kDecoderState & 0xFFFFFF in the 0x01
// command.
constexpr uint32_t kDecoderState = 0x80361000, kLoopState = 0x80361100, kResamplerState = 0x80361200,
                   kEnvelopeState = 0x80361300;
constexpr uint32_t kWave = 0x80362000, kBook = 0x80362100, kLoop = 0x80362200;
// test_dma_routine maps this address to 0x80500003, so byte offset n of the wave is read at
// 0x80500003 + n.
constexpr uint32_t kWaveData = 0xB0100000; // as the DMA routine understands it
constexpr uint32_t kDmaRoutine = 0x80012400, kHandler = 0x80012500;
constexpr uint32_t kPlayer = 0x80363000;
// In the 0x06 transfer commands kOutput advances 736 bytes per sub-frame, which is 184 samples at
// 4 bytes each.
constexpr uint32_t kList = 0x80400000, kCount = 0x803FFFF0, kOutput = 0x00300000;
constexpr uint32_t kAuxBusPullAddress = 0x80011490;

// One 8-byte command held as two words. The defaulted equality lets whole expected lists be
// compared with EXPECT_EQ, and PrintTo makes gtest print failures in hex.
struct Cmd {
    uint32_t w0, w1;
    bool operator==(const Cmd&) const = default;
};
void PrintTo(const Cmd& c, std::ostream* os) { *os << std::hex << "{" << c.w0 << ", " << c.w1 << "}"; }

// The DMA routine of the music library, as the decoder calls it: (address, bytes, state) ->
// where the bytes can be read. Here they lie at 0x80500003 + offset (3 past a multiple of 8).
std::vector<std::array<uint32_t, 3>> g_dma_calls;
// Records the a0 address, a1 byte count and a2 state of each call. It then returns the mapped
// address sign-extended to 64 bits, the width of the context's registers.
extern "C" void test_dma_routine(uint8_t*, mivora_context* ctx) {
    g_dma_calls.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6)});
    ctx->r2 = quorix_test::sign_extend(0x80500003 + (static_cast<uint32_t>(ctx->r4) - kWaveData));
}

// The player's handler: records the parameter time it runs at and asks to be called again
// after g_wait (a time the driver converts to samples).
std::vector<int64_t> g_handler_times;
// The wait the handler returns. A value of 250 fits three calls into one 552-sample frame, while
// 100000 puts the next call beyond the frame.
uint32_t g_wait = 0;
// Reads the driver's 64-bit kParamTime and stores it signed, so the expected vectors can be
// written as int64_t.
extern "C" void test_player_handler(uint8_t* rdram, mivora_context* ctx) {
    g_handler_times.push_back(static_cast<int64_t>(mivora::read_u64(rdram, kDriver + D::kParamTime)));
    ctx->r2 = quorix_test::sign_extend(g_wait);
}

class AudioFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals outlive each fixture object, so their call records are cleared here; the
        // ConsoleRam member is new for every test.
        g_dma_calls.clear();
        g_handler_times.clear();
        // Registers host functions at the console addresses held by the main bus's source-pull
        // word, the voice's DMA routine word and the player's handler word.
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kAuxBusPullAddress), n_alAuxBusPull);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kDmaRoutine), test_dma_routine);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kHandler), test_player_handler);

        ram.set_word(D::kAddressWord, kDriver);
        ram.set_word(kDriver + D::kOutputRate, 22500);
        ram.set_word(kDriver + D::kSubFrameLength, 184);
        ram.set_word(kDriver + D::kMainBus, kMainBusRecord);
        ram.set_word(kDriver + D::kAuxBus, kAuxBusRecord);
        ram.set_word(kMainBusRecord + MainBus::kSourcePull, kAuxBusPullAddress);
        ram.set_word(kAuxBusRecord + AuxBus::kSources, kSources);
        ram.set_word(kSources, kVoice);
        // Threads eight events into a free list through each event's first word. Event i points at
        // event i - 1, event 0 ends the list with 0, and D::kFreeEvents gets event 7 as the head.
        uint32_t head = 0;
        for (uint32_t i = 0; i < 8; i++) {
            ram.set_word(kEvents + E::kSize * i, head);
            head = kEvents + E::kSize * i;
        }
        ram.set_word(kDriver + D::kFreeEvents, head);
        // Times: 1 time unit = 1 sample at 22,500 Hz.
        mivora::write_f64(ram, 0x80000B70, 22500.0);
        mivora::write_f64(ram, 0x80000B78, 0.0);
        // Ramp constants and the pan-gain table.
        mivora::write_f64(ram, 0x80000C08, 1.0);
        // These are K2 to K4 of the ramp formula that RampStepFollowsTheGamesFormula recomputes on
        // the host; K1 is the 1.0 just above.
        mivora::write_f64(ram, 0x80000C10, 8.0);
        mivora::write_f64(ram, 0x80000C18, 65536.0);
        mivora::write_f64(ram, 0x80000C20, 32768.0);
        // Pan-gain entry i is 200 × i. Pan 0 thus gives the right side entry 127 = 25400, and an
        // effect mix of 100 gives dry entry 100 = 20000 and wet entry 27 = 5400.
        for (uint32_t i = 0; i < 128; i++) ram.set_half(kPanGainTable + 2 * i, static_cast<uint16_t>(200 * i));
        mivora::write_f64(ram, 0x80000DC0, 1.99996);

        // One physical voice with a 100-frame ADPCM wave (1,600 samples), codebook of order 2
        // with 2 predictors.
        ram.set_words(kVoice + P::kDecoderState, {kDecoderState, kLoopState});
        ram.set_word(kVoice + P::kResamplerState, kResamplerState);
        ram.set_word(kVoice + P::kEnvelopeState, kEnvelopeState);
        ram.set_word(kVoice + P::kDmaRoutine, kDmaRoutine);
        ram.set_word(kVoice + P::kDmaState, 0x1234);
        ram.set_f32(kVoice + P::kPitchRatio, 1.0f);
        // Resampler first-call flag. The first 0x05 command shows it as bit 30, and the voice
        // clears it after that pull.
        ram.set_word(kVoice + P::kResampleFirst, 1);
        ram.set_word(kWave + WaveRecord::kData, kWaveData);
        // 900 bytes of 9-byte ADPCM frames, 16 samples each. The end-of-wave test starts at sample
        // 1600, byte 900.
        ram.set_word(kWave + WaveRecord::kLength, 900);
        ram.set_word(kWave + WaveRecord::kBook, kBook);
        // Order 2 with 2 predictors. The 0x0B commands load 0x40 bytes from kBook + 8, which is 2
        // × 2 × 8 halfword coefficients.
        ram.set_words(kBook, {2, 2});
        // Loop start 100, loop end 300 and a count of 1, as the loop test reads them.
        ram.set_words(kLoop, {100, 300, 1});
    }

    // Resets the voice and sets its wave through n_alEnvmixerParam, then writes unity, playing,
    // pan and volume directly. Those four are written after both calls so the reset cannot change
    // them. The loop word is stored in the wave record before kSetWaveTable is sent.
    void start_voice(bool unity, bool loop = false) {
        ram.set_word(kWave + WaveRecord::kLoop, loop ? kLoop : 0);
        Call(ram).args({kVoice, VoiceParam::kReset, 0}).run(n_alEnvmixerParam);
        Call(ram).args({kVoice, VoiceParam::kSetWaveTable, kWave}).run(n_alEnvmixerParam);
        ram.set_word(kVoice + P::kUnityPitch, unity ? 1 : 0);
        ram.set_word(kVoice + P::kPlaying, 1);
        ram.set_half(kVoice + P::kPan, 64);
        // Volume is stored already squared: after kSetVolume 0x7FFF the field reads (0x7FFF ×
        // 0x7FFF) >> 15, and a gain becomes entry × volume >> 15.
        ram.set_half(kVoice + P::kVolume, 0x4000);
    }
    // Queues an event on the voice.
    uint32_t queue(int16_t kind, int64_t due, uint32_t data = 0, uint32_t second = 0) {
        // Takes an event from the eight-entry free list that SetUp built.
        const uint32_t e = Call(ram).run(__n_allocParam).v0u();
        ram.set_half(e + E::kKind, static_cast<uint16_t>(kind));
        mivora::write_u64(ram, e + E::kDueTime, static_cast<uint64_t>(due));
        ram.set_word(e + E::kData, data);
        ram.set_word(e + E::kSecondData, second);
        Call(ram).args({kVoice, VoiceParam::kQueueEvent, e}).run(n_alEnvmixerParam);
        return e;
    }
    // Reads 8-byte commands from `from` up to, but not including, `to`, which is the list end a
    // routine returns in v0. Equal bounds give an empty list.
    std::vector<Cmd> commands(uint32_t from, uint32_t to) const {
        std::vector<Cmd> out;
        for (uint32_t a = from; a < to; a += 8) out.push_back({ram.word(a), ram.word(a + 4)});
        return out;
    }
    // One sub-frame of the voice's envelope mixer at `time`; returns its commands.
    std::vector<Cmd> envmixer(int64_t time) {
        Call call(ram);
        // The voice goes in a0 and a1 is 0. The 64-bit time is split high word first into a2 and
        // a3, and the list pointer is the fifth argument.
        call.args({kVoice, 0, static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32), static_cast<uint32_t>(time), kList});
        call.run(n_alEnvmixerPull);
        return commands(kList, call.v0u());
    }
    std::vector<Cmd> resample() {
        const uint32_t res_out = 0x803FFF00;
        // The halfword at res_out is zeroed before every pull, so each pull starts from the same
        // output word.
        ram.set_half(res_out, 0);
        Call call(ram);
        call.args({kVoice, res_out, kList}).run(n_alResamplePull);
        return commands(kList, call.v0u());
    }
    // Voice halfwords are read as signed values, so negative steps and gains compare as written.
    int16_t half(uint32_t field) const { return static_cast<int16_t>(ram.half(kVoice + field)); }

    ConsoleRam ram;
};

// --- The frame ------------------------------------------------------------------------------

TEST_F(AudioFrameTest, AnEmptyPlayerListGivesNoCommands) {
    // Sentinel values: the count must be rewritten to 0 and the first list word must survive,
    // showing that no command was written.
    ram.set_word(kCount, 77);
    ram.set_word(kList, 0xABCDEF01);
    Call call(ram);
    // 552 samples is 3 sub-frames of 184, the driver's sub-frame length.
    call.args({kList, kCount, kOutput, 552}).run(n_alAudioFrame);
    EXPECT_EQ(call.v0u(), kList);
    EXPECT_EQ(ram.word(kCount), 0u);
    EXPECT_EQ(ram.word(kList), 0xABCDEF01u);
}

TEST_F(AudioFrameTest, ThreeSubFramesEachEndWithInterleaveAndTheirOutputTransfer) {
    ram.set_word(kPlayer + SynthPlayer::kHandler, kHandler);
    Call(ram).args({kPlayer}).run(n_alSynAddPlayer);
    g_wait = 100000;
    Call call(ram);
    call.args({kList, kCount, kOutput, 3 * 184}).run(n_alAudioFrame);
    // Six commands per sub-frame across three sub-frames.
    EXPECT_EQ(ram.word(kCount), 18u);
    EXPECT_EQ(call.v0u(), kList + 18 * 8);
    const auto list = commands(kList, call.v0u());
    for (uint32_t g = 0; g < 3; g++) {
        SCOPED_TRACE(g);
        // Each group opens by clearing 0x2E0 = 736 bytes at 0x4E0 and at 0x7C0. The fifth
        // command's second word is copied from the list itself, so only its first word is checked.
        const std::vector<Cmd> expected = {{0x020004E0, 0x2E0}, {0x020007C0, 0x2E0}, {0x0C007FFF, 0x07C004E0},
                                           {0x0C007FFF, 0x09300650}, {0x0D000000, list[6 * g + 4].w1},
                                           {0x062E0000, kOutput + 736 * g}};
        EXPECT_EQ(std::vector<Cmd>(list.begin() + 6 * g, list.begin() + 6 * g + 6), expected);
    }
    // The frame advances the driver's current time by all 552 samples.
    EXPECT_EQ(mivora::read_u64(ram, kDriver + D::kCurrentTime), 552u);
}

TEST_F(AudioFrameTest, ThePlayerRunsUntilItIsDueBeyondTheFrame) {
    ram.set_word(kPlayer + SynthPlayer::kHandler, kHandler);
    mivora::write_u64(ram, kDriver + D::kCurrentTime, 1000);
    Call(ram).args({kPlayer}).run(n_alSynAddPlayer);
    // The due time is written after n_alSynAddPlayer, so the test rather than the add decides when
    // the player first runs.
    mivora::write_u64(ram, kPlayer + SynthPlayer::kDueTime, 1003);
    g_wait = 250;
    Call(ram).args({kList, kCount, kOutput, 552}).run(n_alAudioFrame);
    // Due 1003, 1253, 1503 lie within 552 samples of 1000; 1753 does not. Each runs at its due
    // time with the low four bits cleared.
    EXPECT_EQ(g_handler_times, (std::vector<int64_t>{992, 1248, 1488}));
    // After its run at 1503 the player waits another 250. Since 1753 lies past 1000 + 552 = 1552,
    // it stays queued for the next frame.
    EXPECT_EQ(mivora::read_u64(ram, kPlayer + SynthPlayer::kDueTime), 1753u);
    EXPECT_EQ(mivora::read_u64(ram, kDriver + D::kParamTime), 1488u);
}

// --- Envelope mixer timing and volumes --------------------------------------------------------

TEST_F(AudioFrameTest, EventsSnapToTheNearestSubFrameBoundary) {
    // A sub-frame boundary: 9200 = 184 × 50.
    constexpr int64_t kTime = 184 * 50;
    // 91 past the next boundary applies at that boundary (the end of this sub-frame); 92 past it
    // applies at the one after.
    queue(E::kSetPan, kTime + 184 + 91, 10);
    envmixer(kTime);
    EXPECT_EQ(half(P::kPan), 10);
    // Applying the event left the voice's event queue empty.
    EXPECT_EQ(ram.word(kVoice + P::kFirstEvent), 0u);

    queue(E::kSetPan, kTime + 184 + 92, 20);
    envmixer(kTime);
    EXPECT_EQ(half(P::kPan), 10) << "not yet";
    EXPECT_NE(ram.word(kVoice + P::kFirstEvent), 0u);
    envmixer(kTime + 184);
    EXPECT_EQ(half(P::kPan), 20);
    EXPECT_EQ(ram.word(kVoice + P::kLastEvent), 0u);
}

TEST_F(AudioFrameTest, AnEventAtTheStartRecalculatesThisSubFrameAndOneAtTheEndTheNext) {
    start_voice(true);
    // Cleared so the test can see the event set it again.
    ram.set_word(kVoice + P::kRecalculate, 0);
    constexpr int64_t kTime = 184 * 10;
    // Due exactly at the end of this sub-frame.
    queue(E::kSetPan, kTime + 184, 0);
    auto list = envmixer(kTime);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back(), (Cmd{0x03000000, kEnvelopeState & 0x1FFFFFFF})) << "pulled with the running ramp first";
    EXPECT_EQ(ram.word(kVoice + P::kRecalculate), 1u);

    list = envmixer(kTime + 184);
    ASSERT_GE(list.size(), 4u);
    const std::vector<Cmd> tail(list.end() - 4, list.end());
    // Pan 0: left gain 0 and right 127 x 200 at volume 0x4000 (squared earlier).
    EXPECT_EQ(tail[0].w0, 0x09000000u);
    // The right gain 25400 scaled by volume 0x4000 is 25400 × 0x4000 >> 15 = 12700.
    EXPECT_EQ(tail[2].w0, 0x09040000u + ((127 * 200 * 0x4000) >> 15));
    EXPECT_EQ(tail[3].w0 & 0xFFFF0000, 0x03010000u);
}

TEST_F(AudioFrameTest, AChangeWithNoSamplesBeforeItJumpsToTheOldTargetsAndNeverToZero) {
    start_voice(true);
    ram.set_half(kVoice + P::kPan, 0);
    // 184 of the ramp's 1840 samples have already played.
    ram.set_word(kVoice + P::kElapsed, 184);
    ram.set_word(kVoice + P::kRampLength, 184 * 10); // mid-ramp
    ram.set_half(kVoice + P::kCurrentLeft, 500);
    ram.set_half(kVoice + P::kCurrentRight, 600);
    constexpr int64_t kTime = 184 * 4;
    // New volume 0x7FFF ramped over 1000 samples. It is due at kTime, the very start of the
    // sub-frame, so no samples come before it.
    queue(E::kSetVolume, kTime, 0x7FFF, 1000);
    envmixer(kTime);
    // The targets of pan 0 at the old volume: left 0 (becomes 1), right 25400 x 0x4000 >> 15.
    EXPECT_EQ(half(P::kCurrentLeft), 1);
    EXPECT_EQ(half(P::kCurrentRight), (25400 * 0x4000) >> 15);
    EXPECT_EQ(half(P::kVolume), (0x7FFF * 0x7FFF) >> 15);
    // 1000 / 184 ≈ 5.43, which rounds to five sub-frames: 5 × 184 = 920.
    EXPECT_EQ(ram.word(kVoice + P::kRampLength), 920u) << "1000 samples to the nearest multiple of 184";
    EXPECT_EQ(ram.word(kVoice + P::kElapsed), 184u) << "the sub-frame pulled after the event counts";
}

TEST_F(AudioFrameTest, AChangeAfterSamplesContinuesTheRunningRamp) {
    start_voice(true);
    constexpr int64_t kTime = 184 * 4;
    ram.set_word(kVoice + P::kRecalculate, 0);
    ram.set_word(kVoice + P::kElapsed, 0);
    ram.set_word(kVoice + P::kRampLength, 184 * 10);
    ram.set_half(kVoice + P::kCurrentLeft, 1000);
    // Steps with a 16-bit fraction: the left side rises 3.5 per eight samples and the right falls
    // exactly 2.
    ram.set_half(kVoice + P::kLeftStep, 3);
    ram.set_half(kVoice + P::kLeftStepFraction, 0x8000);
    ram.set_half(kVoice + P::kCurrentRight, 2000);
    ram.set_half(kVoice + P::kRightStep, -2);
    ram.set_half(kVoice + P::kRightStepFraction, 0);
    // Due at the end of the sub-frame, so the whole sub-frame plays on the running ramp first.
    queue(E::kSetEffectMix, kTime + 184, 100);
    envmixer(kTime);
    // 184 samples = 23 steps: 1000 + 23 x 3 + (23 x 0x8000 >> 16) and 2000 - 46.
    EXPECT_EQ(half(P::kCurrentLeft), 1000 + 69 + 11);
    EXPECT_EQ(half(P::kCurrentRight), 2000 - 46);
    // The dry gain is pan-table entry 100 and the wet gain is entry 127 - 100 = 27.
    EXPECT_EQ(half(P::kDryGain), 200 * 100);
    EXPECT_EQ(half(P::kWetGain), 200 * 27);
}

TEST_F(AudioFrameTest, AStartAtTheEndOfTheSubFrameConsumesItWithoutPulling) {
    start_voice(true);
    constexpr int64_t kTime = 184 * 7;
    queue(E::kStart, kTime + 184, kWave);
    // An empty list and no DMA call show that nothing of the wave was fetched.
    EXPECT_TRUE(envmixer(kTime).empty());
    EXPECT_EQ(ram.word(kVoice + P::kPlaying), 1u);
    EXPECT_TRUE(g_dma_calls.empty());
}

TEST_F(AudioFrameTest, AStopPullsItsSubFrameThenResetsTheVoice) {
    start_voice(true);
    constexpr int64_t kTime = 184 * 3;
    queue(E::kStop, kTime + 184);
    EXPECT_FALSE(envmixer(kTime).empty());
    EXPECT_EQ(ram.word(kVoice + P::kPlaying), 0u);
    // The reset leaves the volume at 1.
    EXPECT_EQ(half(P::kVolume), 1);
    EXPECT_TRUE(envmixer(kTime + 184).empty()) << "a stopped voice is silent";
}

// --- Ramp arithmetic ------------------------------------------------------------------------

int32_t rate(ConsoleRam& ram, double from, double to, int32_t count, uint16_t& fraction) {
    constexpr uint32_t kFraction = 0x803FFFE0;
    Call call(ram);
    call.f12d(from).f14d(to).args({0, 0, 0, 0, static_cast<uint32_t>(count), kFraction}).run(_getRate_00014B30);
    fraction = ram.half(kFraction);
    return call.v0();
}

TEST_F(AudioFrameTest, RampStepFollowsTheGamesFormula) {
    struct Case {
        double from, to;
        int32_t count;
    };
    // The cases cover a rise, a fall, a start at or below 0 (taken as 1), a target below 1 (taken
    // as 1) and no change.
    for (const Case c : {Case{100, 20000, 920}, Case{20000, 100, 184}, Case{-5, 3000, 368}, Case{500, 0.25, 1840},
                         Case{1, 1, 184}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " over " << c.count);
        // The formula with K1 = 1, K2 = 8, K3 = 65536, K4 = 32768.
        const double to = c.to < 1.0 ? 1.0 : c.to;
        const double from = c.from <= 0.0 ? 1.0 : c.from;
        // Example, 100 to 20000 over 920: a = 19900 / 920 × 8 ≈ 173.0435, s = 173, f ≈ 1.0435, i =
        // 1, fraction ≈ 0.0435 × 65536 = 2849, and the step is 173 - 1 + 1 = 173.
        const double a = (to - from) * (1.0 / c.count) * 8.0;
        const int32_t s = trunc_w(a);
        double f = a - static_cast<int16_t>(s) + 1.0;
        const int32_t i = trunc_w(f);
        f = (f - static_cast<int16_t>(i)) * 65536.0;
        const auto fraction = static_cast<uint16_t>(f >= 32768.0 ? trunc_w(f - 32768.0) : trunc_w(f));
        uint16_t got_fraction = 0;
        EXPECT_EQ(rate(ram, c.from, c.to, c.count, got_fraction), static_cast<int16_t>(s - 1 + i));
        EXPECT_EQ(got_fraction, fraction);
    }
}

TEST_F(AudioFrameTest, ARampOfNoSamplesJumps) {
    uint16_t fraction = 0;
    // With a count of zero, a rise returns the largest step, 0x7FFF with fraction 0xFFFF, and a
    // fall returns 0 with fraction 0.
    EXPECT_EQ(rate(ram, 100, 2000, 0, fraction), 0x7FFF);
    EXPECT_EQ(fraction, 0xFFFF);
    EXPECT_EQ(rate(ram, 2000, 100, 0, fraction), 0);
    EXPECT_EQ(fraction, 0);
}

TEST_F(AudioFrameTest, RunningVolumeTakesOneStepPerWholeEightSamples) {
    struct Case {
        int16_t volume;
        int32_t elapsed;
        int16_t step;
        uint16_t fraction;
        int16_t expected;
    };
    // Seven samples take no step. Eight take one: 1000 + 50 + (0x8000 >> 16 = 0). 184 take 23:
    // 1000 + 69 + 11. 30000 + 4600 = 34600 wraps to int16 -30936. Two steps of -2 with fraction
    // 0xFFFF give -104 + (2 × 0xFFFF >> 16 = 1) = -103.
    for (const Case c : {Case{1000, 7, 50, 0x8000, 1000}, Case{1000, 8, 50, 0x8000, 1050}, Case{1000, 184, 3, 0x8000, 1080},
                         Case{30000, 184, 200, 0, static_cast<int16_t>(30000 + 4600)}, Case{-100, 16, -2, 0xFFFF, -103}}) {
        // The signed volume and step are widened to 32 bits before becoming argument words.
        const int32_t got = Call(ram)
                                .args({static_cast<uint32_t>(static_cast<int32_t>(c.volume)), static_cast<uint32_t>(c.elapsed),
                                       static_cast<uint32_t>(static_cast<int32_t>(c.step)), c.fraction})
                                .run(_getVol_00014C70)
                                .v0();
        EXPECT_EQ(got, c.expected) << c.volume << " " << c.elapsed;
    }
}

// --- Sample stages ----------------------------------------------------------------------------

TEST_F(AudioFrameTest, UnityPitchDecodesAndCopiesOneSubFrame) {
    start_voice(true);
    const auto list = resample();
    // 184 samples: 12 frames (108 bytes) read from 0x80500003, so from 0x80500000 with 3 of skew.
    const std::vector<Cmd> expected = {
        {0x0B000040, kBook + 8 - 0x80000000},
        {0x04000000 | (((((108 + 3) & ~7u) + 8) & 0xFF8) << 12), 0x80500000},
        {0x01000000 | (kDecoderState & 0xFFFFFF), (1u << 28) | (192u << 17) | (3u << 12) | 368},
        {0x0A000000 | 400, 368},
    };
    // 184 samples need 12 frames, so the decoder produces 192 samples with the first-block flag
    // and skew 3 into 368. The load covers ((108 + 3) & ~7) + 8 = 112 bytes.
    EXPECT_EQ(list, expected);
    ASSERT_EQ(g_dma_calls.size(), 1u);
    EXPECT_EQ(g_dma_calls[0], (std::array<uint32_t, 3>{kWaveData, 108, 0x1234}));
    EXPECT_EQ(ram.word(kVoice + P::kSample), 184u);
    // 192 decoded minus 184 used leaves 8 samples of the last frame spent, which kConsumed
    // records.
    EXPECT_EQ(ram.word(kVoice + P::kConsumed), 8u);
    // The next read starts right after the 108 bytes fetched.
    EXPECT_EQ(ram.word(kVoice + P::kNextByte), kWaveData + 108);
    EXPECT_EQ(ram.word(kVoice + P::kFirstBlock), 0u);

    // The next sub-frame starts 8 samples into a frame: 176 more to decode in 11 frames, read
    // from 108 bytes on (7 past a multiple of 8).
    const auto next = resample();
    ASSERT_EQ(next.size(), 4u);
    // kWaveData + 108 maps to 0x8050006F, whose 8-byte-aligned start, 0x80500068, leaves a skew of
    // 7.
    EXPECT_EQ(next[1].w1, 0x80500068u);
    EXPECT_EQ(next[2].w1, (176u << 17) | (7u << 12) | 368) << "no first-block flag any more";
    EXPECT_EQ(next[3], (Cmd{0x0A000000 | (368 + 16), 368}));
    EXPECT_EQ(ram.word(kVoice + P::kSample), 368u);
    // The 8 carried samples plus 176 decoded make exactly 184, so nothing is left over.
    EXPECT_EQ(ram.word(kVoice + P::kConsumed), 0u);
}

TEST_F(AudioFrameTest, RatioOfOneWithoutUnityStillResamplesAtPitch32768) {
    start_voice(false);
    const auto list = resample();
    ASSERT_FALSE(list.empty());
    // The first resampler command carries bit 30, pitch 1.0 as 32768 and input offset 400.
    EXPECT_EQ(list.back(), (Cmd{0x05000000 | (kResamplerState & 0xFFFFFF), (1u << 30) | (32768u << 14) | (400u << 2)}));
    EXPECT_EQ(ram.word(kVoice + P::kResampleFirst), 0u);
    EXPECT_EQ(resample().back().w1 >> 30, 0u);
}

TEST_F(AudioFrameTest, RatioAboveTheLimitIsClampedAndKept) {
    start_voice(false);
    ram.set_f32(kVoice + P::kPitchRatio, 2.5f);
    const auto list = resample();
    const float clamped = std::bit_cast<float>(0x3FFFFEB0u);
    // The stored ratio is the clamped value truncated to a whole number of 1/32768 steps, the same
    // value the command's pitch field holds.
    const float kept = static_cast<float>(trunc_w(clamped * 32768.0f)) / 32768.0f;
    EXPECT_EQ(ram.f32(kVoice + P::kPitchRatio), kept);
    EXPECT_EQ((list.back().w1 >> 14) & 0xFFFF, static_cast<uint32_t>(trunc_w(32768.0f * kept)) & 0xFFFF);
    // 184 x 1.99994 = 367.99 samples: 367 decoded, the fraction kept.
    EXPECT_EQ(ram.word(kVoice + P::kSample), 367u);
    // The part-sample left over, about 0.99, stays in the resample position.
    EXPECT_GT(ram.f32(kVoice + P::kResamplePosition), 0.9f);
}

TEST_F(AudioFrameTest, ALoopEndInsideTheSubFrameDecodesTheRestFromTheLoopStart) {
    start_voice(true, true);
    // Sample 200 of 300 (loop end): 100 samples before the loop end, then 84 from the start
    // (sample 100, 4 into its frame) with the loop state.
    ram.set_word(kVoice + P::kSample, 200);
    // Byte 108 starts frame 12, which holds samples 192 to 207. Sample 200 is 8 into that frame,
    // matching the 8 already consumed.
    ram.set_word(kVoice + P::kNextByte, kWaveData + 9 * 12);
    ram.set_word(kVoice + P::kConsumed, 8);
    const auto list = resample();
    // First run: 100 samples, 8 consumed: carry 8, 92 to decode in 6 frames.
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0].w0 >> 24, 0x0Bu);
    EXPECT_EQ(list[1].w0 >> 24, 0x04u);
    // (The bytes of frame 12 lie 7 past a multiple of 8, those of frame 7 2 past one.)
    EXPECT_EQ(list[2].w1, (1u << 28) | (92u << 17) | (7u << 12) | 368) << "the first run carries the first-block flag";
    // Loop pass: used = 100 & 15 = 4, run 84: 72 to decode in 5 frames from the frame after 96.
    EXPECT_EQ(list[3].w0 >> 24, 0x04u);
    EXPECT_EQ(list[4], (Cmd{0x0F000000, kLoopState & 0x1FFFFFFF}));
    const uint32_t dest = 368 + 16;
    // With dest 384, the loop decode goes to (384 + 192 + 48) & ~31 = 608, and its copy starts 8
    // bytes in, at 616.
    const uint32_t decode_at = (dest + 32 * 6 + 48) & ~31u;
    EXPECT_EQ(list[5].w1, (2u << 28) | (72u << 17) | (2u << 12) | decode_at) << "later runs carry the loop flag alone";
    // The 84 loop samples are 168 bytes, copied to dest + 200, just after the first run's 100
    // samples.
    EXPECT_EQ(list[6], (Cmd{0x0A000000 | (decode_at + 8), ((dest + 200) << 16) | 168}));
    // The last command copies 368 bytes, the whole 184-sample sub-frame, starting at dest.
    EXPECT_EQ(list[7], (Cmd{0x0A000000 | dest, 368}));
    EXPECT_EQ(g_dma_calls.at(1)[0], kWaveData + 9 * 7);
    EXPECT_EQ(ram.word(kVoice + P::kSample), 184u) << "100 + 84";
    // (84 + 4) & 15 = 8, the position within the frame where the loop pass ended.
    EXPECT_EQ(ram.word(kVoice + P::kConsumed), (84u + 4) & 15);
    EXPECT_EQ(ram.word(kVoice + P::kLoopCount), 0u) << "a count of 1 played its one pass";
    // Five loop frames after frame 7 leave the next read at frame 12, byte 108.
    EXPECT_EQ(ram.word(kVoice + P::kNextByte), kWaveData + 9 * 7 + 9 * 5);
}

TEST_F(AudioFrameTest, ARequestPastTheEndOfTheWaveIsSilence) {
    start_voice(true);
    ram.set_word(kVoice + P::kSample, 1600);
    ram.set_word(kVoice + P::kNextByte, kWaveData + 900);
    const auto list = resample();
    const std::vector<Cmd> expected = {{0x0B000040, kBook + 8 - 0x80000000}, {0x02000000 | 368, 2 * 192}, {0x0A000000 | 368, 368}};
    // Past the end, after the book load, the list clears 2 × 192 = 384 bytes at 368 and copies
    // from there, with no DMA call and no advance of the sample.
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(g_dma_calls.empty());
    EXPECT_EQ(ram.word(kVoice + P::kSample), 1600u);
}

} // namespace
