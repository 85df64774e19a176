// A music channel's voice parameters on channels planted in console RAM: the volume and pan
// sent (scales, master, fade), the pitch (portamento, the largest ratio, the power of two), the
// envelope's phases, the pan sweep, vibrato and wobble, and the continuous streams.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_game/music.h"
#include "quorix_game/support.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace M = MusicChannel;
namespace E = ParamEvent;

// Fixed RAM homes for the driver, its pool of free events, the music voice and the physical voice
// it is bound to; the channel and a stream buffer follow on the next line.
constexpr uint32_t kDriver = 0x800BECF0, kEvents = 0x80350000, kVoice = 0x80370000, kPVoice = 0x80360000;
constexpr uint32_t kChannel = 0x80340000, kStream = 0x80341000;

class ChannelVoice : public ::testing::Test {
protected:
    void SetUp() override {
        // A driver with free events and one voice bound to a physical voice, so that what the
        // channel sends shows as queued events.
        ram.set_word(SynthDriver::kAddressWord, kDriver);
        // With the 16,667 us frame period below, this rate fixes the ramp length that the first
        // test reads back as each volume event's second data word.
        ram.set_word(kDriver + SynthDriver::kOutputRate, 22500);
        uint32_t head = 0;
        // Builds the free list by pushing each event onto the front: its first word points at the
        // previous head. After 64 passes the head is the last event, and the first event's link of
        // 0 ends the chain.
        for (uint32_t i = 0; i < 64; i++) {
            ram.set_word(kEvents + E::kSize * i, head);
            head = kEvents + E::kSize * i;
        }
        ram.set_word(kDriver + SynthDriver::kFreeEvents, head);
        ram.set_word(kVoice + SynthVoice::kPhysicalVoice, kPVoice);
        mivora::write_f64(ram, 0x80000B80, 1000000.0);
        mivora::write_f64(ram, 0x80000B88, 0.0);
        ram.set_word(MusicLibrary::kFramePeriod, 16667);
        // The song master is 0x7FFF and the effect master half of full scale, so the two kinds of
        // channel send different volumes from the same levels.
        ram.set_half(MusicLibrary::kSongMasterVolume, 0x7FFF);
        ram.set_half(MusicLibrary::kEffectMasterVolume, 0x4000);
        // Channel defaults that matter here.
        ram.set_half(kChannel + M::kVolumeScale, 128);
        ram.set_half(kChannel + M::kPanScale, 128);
        ram.set_word(kChannel + M::kFadeCountdown, 0xFFFFFFFF);
        // These last-sent values match neither the volume nor the pan the first update computes,
        // so that update sends both.
        ram.set_half(kChannel + M::kLastVolume, 0xFFFF);
        ram.set_byte(kChannel + M::kLastPan, 255);
        ram.set_byte(kChannel + M::kPan, 64);
    }
    // (kind, data) of the events queued on the physical voice since the last call.
    std::vector<std::pair<int16_t, uint32_t>> sent() {
        // Follows each event's first word from the physical voice's first event to a link of 0. It
        // then empties the queue, so the next call sees only what was queued after this one.
        std::vector<std::pair<int16_t, uint32_t>> out;
        for (uint32_t e = ram.word(kPVoice + PhysicalVoice::kFirstEvent); e != 0; e = ram.word(e)) {
            out.emplace_back(static_cast<int16_t>(ram.half(e + E::kKind)), ram.word(e + E::kData));
        }
        ram.set_word(kPVoice + PhysicalVoice::kFirstEvent, 0);
        ram.set_word(kPVoice + PhysicalVoice::kLastEvent, 0);
        return out;
    }
    void volume_and_pan() { Call(ram).args({kChannel, kVoice}).run(__MusIntSetVolumeAndPan_000075FC); }
    void set_levels(uint8_t volume, uint8_t envelope, uint8_t velocity) {
        ram.set_byte(kChannel + M::kVolume, volume);
        ram.set_byte(kChannel + M::kEnvelopeLevel, envelope);
        ram.set_byte(kChannel + M::kVelocity, velocity);
    }
    ConsoleRam ram;
};

// Worked numbers: 128*127*127*127 >> 13 = 32005, and 32005 * 0x7FFF >> 15 = 32004 under the song
// master.
TEST_F(ChannelVoice, FullLevelsAtUnityScalesSend32004AndThePanOnce) {
    set_levels(127, 127, 127);
    volume_and_pan();
    EXPECT_EQ(sent(), (std::vector<std::pair<int16_t, uint32_t>>{{E::kSetVolume, 32004}, {E::kSetPan, 64}}));
    volume_and_pan();
    EXPECT_TRUE(sent().empty()) << "unchanged values are not sent again";
    // A change is sent, ramping over one frame period (16,667 us: 375 samples, 368 as a ramp).
    set_levels(100, 127, 127);
    volume_and_pan();
    const uint32_t event = ram.word(kPVoice + PhysicalVoice::kFirstEvent);
    ASSERT_NE(event, 0u);
    // The second data word holds the ramp length, and only the volume changed, so it is the only
    // event queued.
    EXPECT_EQ(ram.word(event + E::kSecondData), 368u);
    // With volume 100: 128*100*127*127 >> 13 = 25201, then 25201 * 0x7FFF >> 15 = 25200.
    EXPECT_EQ(sent(), (std::vector<std::pair<int16_t, uint32_t>>{{E::kSetVolume, (128u * 100 * 127 * 127 >> 13) * 0x7FFF >> 15}}));
}

TEST_F(ChannelVoice, EffectChannelsUseTheEffectMasterAndSongsTheirWaveScale) {
    set_levels(127, 127, 127);
    // A nonzero effect bank makes this an effect channel, scaled by the effect master: 0x4000 *
    // 32005 >> 15 = 16002.
    ram.set_word(kChannel + M::kFxBank, 0x80390000);
    volume_and_pan();
    EXPECT_EQ(sent().at(0).second, (0x4000u * 32005) >> 15);

    ram.set_word(kChannel + M::kFxBank, 0);
    ram.set_word(kChannel + M::kSong, 0x80391000);
    // The wave map is read from offset 0x20 of the song, and its entries are half-words, so wave
    // number 3 is read at offset 6.
    ram.set_word(0x80391000 + 0x20, 0x80392000); // wave map
    ram.set_half(kChannel + M::kWaveNumber, 3);
    ram.set_half(0x80392000 + 6, 5);             // wave number 3 -> wave index 5
    ram.set_word(MusicLibrary::kSampleVolumeTable, 0x80393000);
    ram.set_byte(0x80393000 + 5, 0x40);          // half volume
    volume_and_pan();
    // The sample volume 0x40 scales by 64/128: (32005*64) >> 7 = 16002, then 16002 * 0x7FFF >> 15
    // = 16001.
    EXPECT_EQ(sent().at(0).second, (0x7FFFu * ((32005u * 0x40) >> 7)) >> 15);
}

TEST_F(ChannelVoice, AFadeOfFourSendsThreeQuartersDownToNothing) {
    set_levels(127, 127, 127);
    ram.set_word(kChannel + M::kFadeLength, 4);
    std::vector<uint32_t> volumes;
    // Countdowns 3, 2, 1, 0 against a fade length of 4 should give 3/4, 2/4, 1/4 and none of
    // 32004.
    for (int32_t countdown = 3; countdown >= 0; countdown--) {
        ram.set_word(kChannel + M::kFadeCountdown, static_cast<uint32_t>(countdown));
        volume_and_pan();
        // Only volume events are kept, since the first update also sends the pan, which then stays
        // the same.
        for (auto [kind, data] : sent()) {
            if (kind == E::kSetVolume) {
                volumes.push_back(data);
            }
        }
    }
    EXPECT_EQ(volumes, (std::vector<uint32_t>{32004 * 3 / 4, 32004 * 2 / 4, 32004 * 1 / 4, 0}));
}

TEST_F(ChannelVoice, AScaledPanIsSentAtEveryUpdate) {
    set_levels(0, 0, 0);
    // A pan scale of 64 halves the pan of 64 to 32. Unlike the unscaled pan in the first test, it
    // is queued again even though it did not change.
    ram.set_half(kChannel + M::kPanScale, 64);
    volume_and_pan();
    EXPECT_EQ(sent().back(), (std::pair<int16_t, uint32_t>{E::kSetPan, 32}));
    volume_and_pan();
    EXPECT_EQ(sent().back(), (std::pair<int16_t, uint32_t>{E::kSetPan, 32}));
}

class ChannelPitch : public ChannelVoice {
protected:
    void SetUp() override {
        ChannelVoice::SetUp();
        // One twelfth turns semitones into octaves, and 4.0 is the largest ratio the pitch test
        // exceeds.
        mivora::write_f64(ram, 0x80000550, 1.0 / 12.0);
        mivora::write_f64(ram, 0x80000558, 4.0);
        ram.set_f32(0x80000560, 1.0f);
        ram.set_f32(0x80000570, 1.0f);
        // Taylor-like coefficients of 2^x and 2^-x (c1..c6, then c0).
        const double ln2 = 0.6931471805599453;
        // Both tables hold the same series, ln2^k/k! for k = 1..6 and then 1.0 at offset 48. The
        // power test expects 2^-x to be 1 over the series at x.
        for (uint32_t base : {0x80000578u, 0x800005B0u}) {
            double term = 1.0;
            for (uint32_t k = 1; k <= 6; k++) {
                term *= ln2 / k;
                mivora::write_f64(ram, base + 8 * (k - 1), term);
            }
            mivora::write_f64(ram, base + 48, 1.0);
        }
    }
    float power(float x) {
        Call call(ram);
        // The argument goes in and the result comes back through the float registers f12 and f0.
        call.ctx.f12.fl = x;
        call.run(__MusIntPowerOf2_00007E6C);
        return call.f0();
    }
    void set_pitch(float offset) { Call(ram).args({kChannel, kVoice, f32_bits(offset)}).run(__MusIntSetPitch_000077B4); }
};

TEST_F(ChannelPitch, PowerOfTwoFollowsTheGamesPolynomials) {
    const double ln2 = 0.6931471805599453;
    double c[7];
    double term = 1.0;
    for (int k = 1; k <= 6; k++) {
        term *= ln2 / k;
        c[k] = term;
    }
    c[0] = 1.0;
    // Zero must give exactly 1.0. Each sum below is formed in the same order as the routine's sum,
    // so exact float equality holds and rounding cannot differ.
    EXPECT_EQ(power(0.0f), 1.0f);
    for (float x : {0.25f, 1.0f, 0.5f, 1.75f}) {
        const float x2 = x * x, x3 = x * x2, x4 = x2 * x2, x5 = x * x4, x6 = x2 * x4;
        const double sum = c[1] * x + c[0] + c[2] * x2 + c[3] * x3 + c[4] * x4 + c[5] * x5 + c[6] * x6;
        EXPECT_EQ(power(x), static_cast<float>(sum)) << x;
        const float y = x;
        const float y3 = y * x2, y5 = y * x4;
        const double s = c[1] * y + c[0] + c[2] * x2 + c[3] * y3 + c[4] * x4 + c[5] * y5 + c[6] * x6;
        // For -x the routine's result must equal 1 over the same series evaluated at +x. Both
        // results are also checked against exp2 to within 0.01.
        EXPECT_EQ(power(-x), static_cast<float>(c[0] / s)) << -x;
        EXPECT_NEAR(power(x), std::exp2(x), 0.01);
        EXPECT_NEAR(power(-x), std::exp2(-x), 0.01);
    }
}

TEST_F(ChannelPitch, PortamentoMovesLinearlyOverItsLength) {
    // The pitch moves from 0 to 8 over 8 ticks, so tick t gives t until tick 8. Ticks 9 and 10
    // stay at the note pitch of 8.
    ram.set_f32(kChannel + M::kPortamentoStart, 0.0f);
    ram.set_f32(kChannel + M::kNotePitch, 8.0f);
    ram.set_byte(kChannel + M::kPortamentoLength, 8);
    for (uint16_t tick = 0; tick <= 10; tick++) {
        ram.set_half(kChannel + M::kTicksSinceNote, tick);
        set_pitch(0.0f);
        const float expected = tick <= 8 ? static_cast<float>(tick) : 8.0f;
        EXPECT_EQ(ram.f32(kChannel + M::kPortamentoPitch), expected) << tick;
        EXPECT_EQ(ram.f32(kChannel + M::kLastPitch), expected) << tick;
    }
}

TEST_F(ChannelPitch, PitchIsSentOnlyWhenItChangesAndAbovetheLargestRatioSilences) {
    ram.set_byte(kChannel + M::kVelocity, 100);
    ram.set_f32(kChannel + M::kNotePitch, 12.0f);
    ram.set_f32(kChannel + M::kBend, 0.5f);
    // Note 12 + bend 0.5 + offset -0.5 = 12 semitones, one octave, so the ratio sent is
    // power(1.0), which is close to 2.
    set_pitch(-0.5f);
    auto events = sent();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, E::kSetPitch);
    EXPECT_EQ(events[0].second, f32_bits(power(1.0f)));
    // The same inputs give the same pitch, which is not sent again.
    set_pitch(-0.5f);
    EXPECT_TRUE(sent().empty());

    // 36 semitones: 2^3 = 8 is above the largest ratio 4.
    ram.set_f32(kChannel + M::kNotePitch, 36.0f);
    // A ratio of 8 exceeds 4. The routine then sends a ratio of 1.0 and zeroes the velocity, which
    // silences the channel.
    set_pitch(-0.5f);
    events = sent();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second, f32_bits(1.0f));
    EXPECT_EQ(ram.byte(kChannel + M::kVelocity), 0);
}

TEST_F(ChannelVoice, EnvelopeRunsAttackDecaySustainRelease) {
    // Start 0, peak 100, sustain 60; 4 attack, 8 decay, 4 release steps of one tick.
    ram.set_byte(kChannel + M::kEnvelopeStart, 0);
    ram.set_byte(kChannel + M::kEnvelopePeak, 100);
    ram.set_byte(kChannel + M::kEnvelopeSustain, 60);
    ram.set_byte(kChannel + M::kAttackSteps, 4);
    ram.set_byte(kChannel + M::kDecaySteps, 8);
    ram.set_byte(kChannel + M::kReleaseSteps, 4);
    ram.set_byte(kChannel + M::kEnvelopeInterval, 1);
    // The factors are the per-tick steps: 25 = (100 - 0)/4 for the attack, -5 = (60 - 100)/8 for
    // the decay, and 0.25 of the sustain per release step.
    ram.set_word(kChannel + M::kEnvelopeRate, 1024);
    ram.set_f32(kChannel + M::kAttackFactor, 25.0f);
    ram.set_f32(kChannel + M::kDecayFactor, -5.0f);
    ram.set_f32(kChannel + M::kReleaseFactor, 0.25f);
    ram.set_word(kChannel + M::kNoteStart, 0);
    ram.set_half(kChannel + M::kNoteLength, 30);
    ram.set_half(kChannel + M::kReleaseAfter, 20);
    Call(ram).args({kChannel}).run(__MusIntInitEnvelope_000078B8);
    // Times count 256 units per tick, as the loop's kTime = tick * 256 shows, so releasing after
    // 20 ticks gives 5120. Phase 1 is the attack.
    EXPECT_EQ(ram.word(kChannel + M::kReleaseTime), 20u * 256);
    EXPECT_EQ(ram.byte(kChannel + M::kEnvelopePhase), 1);

    std::vector<int> levels, phases;
    for (int32_t tick = 1; tick <= 26; tick++) {
        ram.set_word(kChannel + M::kTime, static_cast<uint32_t>(tick * 256));
        Call(ram).args({kChannel}).run(__MusIntProcessEnvelope_00007930);
        levels.push_back(ram.byte(kChannel + M::kEnvelopeLevel));
        phases.push_back(ram.byte(kChannel + M::kEnvelopePhase));
    }
    // Attack 25 per tick to the peak at tick 4, decay 5 per tick to the sustain at tick 12, held,
    // then from tick 20 the release falls by a quarter of 60 per tick and ends at tick 24.
    const std::vector<int> expected_levels = {25, 50, 75, 100, 95, 90, 85, 80, 75, 70, 65, 60, 60, 60, 60, 60, 60, 60, 60,
                                              60, 45, 30, 15, 0, 0, 0};
    // Phases: 1 attack, 2 decay, 3 sustain, 4 release, 5 done.
    const std::vector<int> expected_phases = {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                              4, 4, 4, 4, 5, 5, 5};
    EXPECT_EQ(levels, expected_levels);
    EXPECT_EQ(phases, expected_phases);
}

TEST_F(ChannelVoice, EndlessNotesNeverReleaseAndReleaseBeforeCountsFromTheNoteEnd) {
    ram.set_half(kChannel + M::kNoteLength, 0x7FFF);
    Call(ram).args({kChannel}).run(__MusIntInitEnvelope_000078B8);
    // A note length of 0x7FFF marks an endless note; its release time is the largest positive
    // word, so the time never reaches it.
    EXPECT_EQ(ram.word(kChannel + M::kReleaseTime), 0x7FFFFFFFu);
    ram.set_half(kChannel + M::kNoteLength, 10);
    ram.set_word(kChannel + M::kNextEventTime, 5000);
    ram.set_half(kChannel + M::kReleaseBefore, 3);
    Call(ram).args({kChannel}).run(__MusIntInitEnvelope_000078B8);
    // Release-before counts back from the next event time: 5000 - 3*256 = 4232.
    EXPECT_EQ(ram.word(kChannel + M::kReleaseTime), 5000u - 768);
}

TEST_F(ChannelVoice, APanSweepRisesOneStepPerTickAndTurnsAt127) {
    ram.set_byte(kChannel + M::kPan, 0);
    ram.set_byte(kChannel + M::kSweepSpeed, 64);
    ram.set_word(kChannel + M::kNoteStart, 0);
    Call(ram).args({kChannel}).run(__MusIntInitSweep_00007B18);
    // A pan below 64 starts upwards, shown by a direction of 0.
    EXPECT_EQ(ram.byte(kChannel + M::kSweepDirection), 0);
    std::vector<int> pans;
    for (int32_t tick = 1; tick <= 130; tick++) {
        ram.set_word(kChannel + M::kTime, static_cast<uint32_t>(tick * 256));
        Call(ram).args({kChannel}).run(__MusIntProcessSweep_00007B34);
        pans.push_back(ram.byte(kChannel + M::kPan));
    }
    // Speed 64 gives one step per tick: tick 1 reaches 1 and tick 127 reaches 127. Tick 128 holds
    // at 127 while the direction turns, and tick 129 falls to 126.
    EXPECT_EQ(pans[0], 1);
    EXPECT_EQ(pans[126], 127);
    EXPECT_EQ(pans[127], 127) << "bit 7 set: held at 127, turning";
    EXPECT_EQ(pans[128], 126);
    // A pan of 64 or more starts downwards.
    ram.set_byte(kChannel + M::kPan, 64);
    Call(ram).args({kChannel}).run(__MusIntInitSweep_00007B18);
    EXPECT_NE(ram.byte(kChannel + M::kSweepDirection), 0);
}

TEST_F(ChannelVoice, WobbleAlternatesOffAndOnPhases) {
    ram.set_byte(kChannel + M::kWobbleOn, 2);
    ram.set_byte(kChannel + M::kWobbleOff, 3);
    // The amount is stored as a signed byte, so -4 reads back as a negative offset.
    ram.set_byte(kChannel + M::kWobbleAmount, static_cast<uint8_t>(-4));
    ram.set_byte(kChannel + M::kWobbleCounter, 3); // a note starts with its off phase
    std::vector<float> offsets;
    for (int i = 0; i < 10; i++) offsets.push_back(Call(ram).args({kChannel}).run(__MusIntProcessWobble_00007BE4).f0());
    // The first off phase gives only two zeros because the counter starts at 3. The on phases give
    // -4 twice, and later off phases give three zeros.
    EXPECT_EQ(offsets, (std::vector<float>{0, 0, -4, -4, 0, 0, 0, -4, -4, 0}));
}

TEST_F(ChannelVoice, VibratoStartsAfterItsDelay) {
    // The SDK sine's constants, so the vibrato's sine can run.
    const uint64_t coefficients[5] = {0x3FF0000000000000, 0xBFC55554BC83656D, 0x3F8110ED3804C2A0, 0xBF29F6FFEEA56814,
                                      0x3EC5DBDF0E314BFE};
    for (uint32_t i = 0; i < 5; i++) mivora::write_u64(ram, 0x80000818 + 8 * i, coefficients[i]);
    mivora::write_u64(ram, 0x80000840, 0x3FD45F306DC9C883);
    mivora::write_u64(ram, 0x80000848, 0x400921FB50000000);
    mivora::write_u64(ram, 0x80000850, 0x3E6110B4611A6263);
    mivora::write_f64(ram, 0x80000858, 0.5);
    ram.set_f32(0x80000860, 0.0f);
    ram.set_word(0x80000A10, 0x7FBFFFFF);

    ram.set_byte(kChannel + M::kVibratoDelay, 4);
    ram.set_f32(kChannel + M::kVibratoRate, 0.5f);
    ram.set_f32(kChannel + M::kVibratoDepth, 2.0f);
    // At exactly the delay of 4 ticks the offset is still 0.
    ram.set_half(kChannel + M::kTicksSinceNote, 4);
    EXPECT_EQ(Call(ram).args({kChannel}).run(__MusIntProcessVibrato_00007C3C).f0(), 0.0f);
    // Three ticks past the delay at rate 0.5, the sine's argument is 1.5, so the offset is depth 2
    // * sin(1.5), about 1.995. The test gets the expected value from the game's own sine so that
    // exact equality holds.
    ram.set_half(kChannel + M::kTicksSinceNote, 7);
    Call sine(ram);
    sine.ctx.f12.fl = 3.0f * 0.5f;
    sine.run(__sinf_mivora);
    const float offset = Call(ram).args({kChannel}).run(__MusIntProcessVibrato_00007C3C).f0();
    EXPECT_EQ(offset, sine.f0() * 2.0f);
    EXPECT_NEAR(offset, 2.0 * std::sin(1.5), 1e-4);
    EXPECT_EQ(ram.f32(kChannel + M::kLastVibrato), offset);
}

struct StreamCase {
    std::vector<uint8_t> bytes;
    uint32_t ticks; // how long the first value holds
};

TEST_F(ChannelVoice, ContinuousVolumeValuesHoldForTheirDurations) {
    // Each stream's first value is 64. The three encodings should hold it for 1, 5 and 258 ticks
    // before the next value, 0x10, takes over.
    const StreamCase cases[] = {{{0x40, 0x10}, 1}, {{0xC0, 0x03, 0x10}, 5}, {{0xC0, 0x81, 0x00, 0x10}, 258}};
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.ticks);
        // Re-running the fixture set-up resets the channel defaults, so each case starts from the
        // same state.
        SetUp();
        for (size_t i = 0; i < c.bytes.size(); i++) ram.set_byte(kStream + static_cast<uint32_t>(i), c.bytes[i]);
        ram.set_word(kChannel + M::kVolumeStream, kStream);
        ram.set_half(kChannel + M::kVolumeCountdown, 1);
        ram.set_word(kChannel + M::kVolumeStreamTime, 0);
        uint32_t held = 0;
        for (int32_t tick = 1; tick <= 400; tick++) {
            ram.set_word(kChannel + M::kTime, static_cast<uint32_t>(tick * 256));
            Call(ram).args({kChannel}).run(__MusIntProcessContinuousVolume_00007C9C);
            // The count stops at the first tick whose volume is no longer 64, which is when the
            // second value takes effect.
            if (ram.byte(kChannel + M::kVolume) != 64) break;
            held++;
        }
        EXPECT_EQ(held, c.ticks);
    }
}

TEST_F(ChannelVoice, ContinuousPitchBendSetsTheBendAroundItsCentre) {
    // 64.0 is the centre that the bend is measured from.
    mivora::write_f64(ram, 0x80000568, 64.0);
    ram.set_f32(kChannel + M::kBendRange, 0.5f);
    ram.set_byte(kStream, 0x50);
    ram.set_word(kChannel + M::kBendStream, kStream);
    ram.set_half(kChannel + M::kBendCountdown, 1);
    ram.set_word(kChannel + M::kTime, 256);
    Call(ram).args({kChannel}).run(__MusIntProcessContinuousPitchBend_00007D60);
    // 0x50 is 80; 80 - 64 = 16, and 16 times the range 0.5 gives the bend of 8. The stream then
    // advances past the one byte it read.
    EXPECT_EQ(ram.f32(kChannel + M::kBendValue), 16.0f);
    EXPECT_EQ(ram.f32(kChannel + M::kBend), 8.0f);
    EXPECT_EQ(ram.word(kChannel + M::kBendStream), kStream + 1);
}

} // namespace
