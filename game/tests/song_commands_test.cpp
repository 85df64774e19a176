// The song commands on channels and streams planted in console RAM: operand encodings, loops
// (counts, endless loops, what a repetition restores, the fifth nested loop), tempo for songs
// and effects, envelopes, jumps, markers, effect changes, randomness and the smaller setters.
#include <gtest/gtest.h>

#include <vector>

#include "mivora/overlays.h"
#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_game/music.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

DECLARE_GAME_FUNCTION(Fstop_000052F0);
DECLARE_GAME_FUNCTION(Fwave_00005310);
DECLARE_GAME_FUNCTION(Ftempo_00005488);
DECLARE_GAME_FUNCTION(Fvibup_0000559C);
DECLARE_GAME_FUNCTION(Fvibdown_00005604);
DECLARE_GAME_FUNCTION(Fdistort_000056E0);
DECLARE_GAME_FUNCTION(Fenvelope_00005734);
DECLARE_GAME_FUNCTION(Ffor_000057D0);
DECLARE_GAME_FUNCTION(Fnext_0000587C);
DECLARE_GAME_FUNCTION(Fpan_00005980);
DECLARE_GAME_FUNCTION(Fdrums_0000599C);
DECLARE_GAME_FUNCTION(Fgoto_000059F8);
DECLARE_GAME_FUNCTION(FrandVolume_00005ACC);
DECLARE_GAME_FUNCTION(Fbendrange_00005C5C);
DECLARE_GAME_FUNCTION(Fchangefx_00005CA4);
DECLARE_GAME_FUNCTION(Fmarker_00005CEC);
DECLARE_GAME_FUNCTION(Fcutoff_00005578);
DECLARE_GAME_FUNCTION(Fport_00005340);

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace M = MusicChannel;
namespace L = MusicLibrary;

// Channel 0 starts at kChannels, so kChannel is channel 0. Every command reads its operands from
// kStream and returns the address just past them.
constexpr uint32_t kChannels = 0x80340000;
constexpr uint32_t kChannel = kChannels;
constexpr uint32_t kStream = 0x80350000;

class SongCommands : public ::testing::Test {
protected:
    // The commands find the channel table, the channel count and the refresh through the library
    // words. Each test therefore starts with six channels at kChannels and a refresh of 60.
    void SetUp() override {
        ram.set_word(L::kChannels, kChannels);
        ram.set_word(L::kChannelCount, 6);
        ram.set_word(L::kRefresh, 60);
    }
    // Runs a command with its operand bytes at kStream; returns v0.
    uint32_t run(mivora_func_t* command, std::vector<uint8_t> operands = {}, uint32_t channel = kChannel) {
        // Only the given bytes are written. Bytes past them keep whatever an earlier run in the
        // same test left there.
        for (size_t i = 0; i < operands.size(); i++) ram.set_byte(kStream + static_cast<uint32_t>(i), operands[i]);
        // The channel goes in the first argument and the stream pointer in the second. v0 is the
        // stream address the command hands back.
        return Call(ram).args({channel, kStream}).run(command).v0u();
    }
    // Channels are laid out M::kSize bytes apart, so channel(0) equals kChannel.
    uint32_t channel(uint32_t i) const { return kChannels + M::kSize * i; }
    ConsoleRam ram;
};

// A first byte below 0x80 is the whole value. With its high bit set, its low seven bits are the
// high byte of a second byte: 0x80 0x05 gives 5 and 0x81 0x00 gives 1 × 256 + 0 = 256.
TEST_F(SongCommands, VarOperandsTakeOneOrTwoBytes) {
    EXPECT_EQ(run(Fwave_00005310, {0x05}), kStream + 1);
    EXPECT_EQ(ram.half(kChannel + M::kWaveNumber), 5);
    EXPECT_EQ(run(Fwave_00005310, {0x80, 0x05}), kStream + 2);
    EXPECT_EQ(ram.half(kChannel + M::kWaveNumber), 5);
    EXPECT_EQ(run(Fwave_00005310, {0x81, 0x00}), kStream + 2);
    EXPECT_EQ(ram.half(kChannel + M::kWaveNumber), 256);
}

// The halving is integer, so 255 becomes 127 and the remainder is dropped.
TEST_F(SongCommands, PanTakesHalfItsByte) {
    run(Fpan_00005980, {255});
    EXPECT_EQ(ram.byte(kChannel + M::kPan), 127);
}

// Passes through a loop body: FOR at kStream, the body at kStream + 1, NEXT after it.
int passes(ConsoleRam& ram, uint8_t count, int limit = 1000) {
    // The count is the FOR operand, and FOR must return kStream + 1, the start of the body.
    ram.set_byte(kStream, count);
    EXPECT_EQ(Call(ram).args({kChannel, kStream}).run(Ffor_000057D0).v0u(), kStream + 1);
    // The pass made before the first NEXT counts as pass 1.
    int n = 1;
    // NEXT sits well past the body, so a jump back to kStream + 1 cannot be mistaken for falling
    // through.
    const uint32_t after_next = kStream + 0x100;
    while (n < limit) {
        const uint32_t next = Call(ram).args({kChannel, after_next}).run(Fnext_0000587C).v0u();
        // NEXT returns its own address once the loop is done. Any other result must be a repeat.
        if (next == after_next) {
            break;
        }
        EXPECT_EQ(next, kStream + 1);
        n++;
    }
    return n;
}

// A count of 2 gives two passes and pops the loop, bringing the depth back to 0. Counts of 255 and
// 0 never end, so those runs stop at the limit of 300.
TEST_F(SongCommands, LoopsPlayTheirCountAndCounts0And255AreEndless) {
    EXPECT_EQ(passes(ram, 2), 2);
    EXPECT_EQ(ram.byte(kChannel + M::kLoopDepth), 0);
    EXPECT_EQ(passes(ram, 1), 1);
    EXPECT_EQ(passes(ram, 255, 300), 300);
    // An endless loop leaves its entry on the channel. The depth is cleared by hand so the next
    // FOR does not nest inside it.
    ram.set_byte(kChannel + M::kLoopDepth, 0);
    EXPECT_EQ(passes(ram, 0, 300), 300);
    ram.set_byte(kChannel + M::kLoopDepth, 0);
    // NEXT without a loop does nothing.
    EXPECT_EQ(Call(ram).args({kChannel, kStream + 9}).run(Fnext_0000587C).v0u(), kStream + 9);
}

// FOR saves this state, the body then changes every saved field, and the repeating NEXT must put
// back the values taken at FOR.
TEST_F(SongCommands, ARepetitionRestoresTheVolumeAndStreamsOfTheLoopStart) {
    ram.set_byte(kChannel + M::kVolume, 90);
    ram.set_words(kChannel + M::kBendStream, {0x80360000, 0x80370000});
    ram.set_half(kChannel + M::kVolumeCountdown, 7);
    ram.set_half(kChannel + M::kBendCountdown, 9);
    ram.set_f32(kChannel + M::kBendValue, 70.0f);
    ram.set_f32(kChannel + M::kBendRange, 0.5f);
    run(Ffor_000057D0, {3});
    ram.set_byte(kChannel + M::kVolume, 10);
    ram.set_words(kChannel + M::kBendStream, {0x80360040, 0x80370040});
    ram.set_half(kChannel + M::kVolumeCountdown, 1);
    ram.set_half(kChannel + M::kBendCountdown, 1);
    ram.set_f32(kChannel + M::kBendValue, 3.0f);
    // With a count of 3, this first NEXT repeats and returns to the body at kStream + 1.
    EXPECT_EQ(Call(ram).args({kChannel, kStream + 0x40}).run(Fnext_0000587C).v0u(), kStream + 1);
    EXPECT_EQ(ram.byte(kChannel + M::kVolume), 90);
    EXPECT_EQ(ram.word(kChannel + M::kBendStream), 0x80360000u);
    EXPECT_EQ(ram.word(kChannel + M::kVolumeStream), 0x80370000u);
    EXPECT_EQ(ram.half(kChannel + M::kVolumeCountdown), 7);
    EXPECT_EQ(ram.half(kChannel + M::kBendCountdown), 9);
    EXPECT_EQ(ram.f32(kChannel + M::kBendValue), 70.0f);
    // The restored bend is 70 × 0.5, the restored value times the bend range, which FOR left at
    // 0.5.
    EXPECT_EQ(ram.f32(kChannel + M::kBend), 35.0f);
}

// The game had places for four loops and wrote a fifth past them.
TEST_F(SongCommands, AFifthNestedLoopIsIgnored) {
    // Four FORs with count 2 fill the depth to 4.
    for (uint8_t i = 0; i < 4; i++) run(Ffor_000057D0, {2});
    // The whole channel record is snapshotted so that the fifth FOR can be shown to change no byte
    // of it.
    const auto before = ram.bytes(kChannel, M::kSize);
    // The fifth FOR still steps over its operand even though it records nothing.
    EXPECT_EQ(run(Ffor_000057D0, {2}), kStream + 1);
    EXPECT_EQ(ram.bytes(kChannel, M::kSize), before);
    EXPECT_EQ(ram.byte(kChannel + M::kLoopDepth), 4);
}

TEST_F(SongCommands, TempoSetsEverySongChannelOrOneEffectChannel) {
    // Channels 0, 2 and 3 play song A, channel 1 song B; channel 0 runs the command with tempo
    // scale 64.
    const uint32_t songs[6] = {0x80390000, 0x80391000, 0x80390000, 0x80390000, 0, 0};
    // Every channel starts with both steps at 1, so any step a command leaves alone stays visibly
    // at 1.
    for (uint32_t i = 0; i < 6; i++) {
        ram.set_word(channel(i) + M::kSong, songs[i]);
        ram.set_half(channel(i) + M::kTempoStep, 1);
        ram.set_half(channel(i) + M::kBaseTempoStep, 1);
    }
    ram.set_half(kChannel + M::kTempoScale, 64);
    run(Ftempo_00005488, {120});
    // Channels 0, 2 and 3 share the running channel's kSong, so they all get the new base step and
    // the step scaled by 64. Channel 1, on another song, keeps its step of 1.
    for (uint32_t i : {0u, 2u, 3u}) {
        EXPECT_EQ(ram.half(channel(i) + M::kBaseTempoStep), 409) << i;
        EXPECT_EQ(ram.half(channel(i) + M::kTempoStep), 204) << i;
    }
    EXPECT_EQ(ram.half(channel(1) + M::kTempoStep), 1);

    // An effect channel: only its own step, unscaled.
    ram.set_word(channel(4) + M::kFxBank, 0x80392000);
    ram.set_half(channel(4) + M::kTempoScale, 64);
    run(Ftempo_00005488, {60}, channel(4));
    EXPECT_EQ(ram.half(channel(4) + M::kTempoStep), 204);
    EXPECT_EQ(ram.half(channel(4) + M::kBaseTempoStep), 1);
    EXPECT_EQ(ram.half(channel(5) + M::kTempoStep), 1);
}

TEST_F(SongCommands, EnvelopesComeFromTheSongsTableWithTheGamesScale) {
    // The double at 0x80000510 is the scale the test calls the game's; the expected factors are
    // built around its value of 2.
    mivora::write_f64(ram, 0x80000510, 2.0);
    ram.set_word(0x80390000 + SongHeader::kEnvelopes, 0x80393000);
    ram.set_word(kChannel + M::kSong, 0x80390000);
    const uint8_t definition[7] = {0, 10, 4, 110, 5, 60, 8};
    // Each envelope definition takes seven bytes in the song's table, so envelope 2 starts at
    // offset 14.
    for (uint32_t i = 0; i < 7; i++) ram.set_byte(0x80393000 + 7 * 2 + i, definition[i]);
    EXPECT_EQ(run(Fenvelope_00005734, {2}), kStream + 1);
    EXPECT_EQ(ram.byte(kChannel + M::kEnvelopeInterval), 1) << "an interval of 0 is taken as 1";
    EXPECT_EQ(ram.word(kChannel + M::kEnvelopeRate), 1024u);
    EXPECT_EQ(ram.byte(kChannel + M::kEnvelopeStart), 10);
    EXPECT_EQ(ram.byte(kChannel + M::kEnvelopePeak), 110);
    EXPECT_EQ(ram.byte(kChannel + M::kEnvelopeSustain), 60);
    // The expected factors agree with (110 − 10) × 2 / 4 = 50 for attack, (60 − 110) × 2 / 5 = −20
    // for decay and 2 / 8 = 0.25 for release.
    EXPECT_EQ(ram.f32(kChannel + M::kAttackFactor), 50.0f);
    EXPECT_EQ(ram.f32(kChannel + M::kDecayFactor), -20.0f);
    EXPECT_EQ(ram.f32(kChannel + M::kReleaseFactor), 0.25f);
}

TEST_F(SongCommands, GotoJumpsAllThreeStreams) {
    ram.set_word(kChannel + M::kStreamStart, 0x80380000);
    ram.set_word(kChannel + M::kVolumeStreamStart, 0x80381000);
    ram.set_word(kChannel + M::kBendStreamStart, 0x80382000);
    // The operands are three two-byte offsets, high byte first: 0x0102, 0x0010 and 0x0020. Each is
    // added to its stream's start, and the note stream's result is the return value.
    EXPECT_EQ(run(Fgoto_000059F8, {0x01, 0x02, 0x00, 0x10, 0x00, 0x20}), 0x80380102u);
    EXPECT_EQ(ram.word(kChannel + M::kVolumeStream), 0x80381010u);
    EXPECT_EQ(ram.word(kChannel + M::kBendStream), 0x80382020u);
    EXPECT_EQ(ram.half(kChannel + M::kVolumeCountdown), 1);
    EXPECT_EQ(ram.half(kChannel + M::kBendCountdown), 1);
}

// Each entry holds the r4 and r5 arguments of one callback call.
std::vector<std::pair<uint32_t, uint32_t>> g_markers;
extern "C" void test_marker_callback(uint8_t*, mivora_context* ctx) {
    g_markers.emplace_back(static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5));
}

TEST_F(SongCommands, MarkersReachTheCallbackFromAPlayingMasterChannelOnly) {
    g_markers.clear();
    // The callback is registered at 0x80012600, so a marker callback word holding that address
    // reaches test_marker_callback.
    mivora::overlays::add_loaded_function(static_cast<int32_t>(0x80012600), test_marker_callback);
    // Handle 77 is what the callback should receive as its first argument.
    ram.set_word(kChannel + M::kHandle, 77);
    struct Case {
        uint32_t flags, callback;
        bool reported;
    };
    // Only flags 2 together with a non-zero callback word report the marker. Flags 3, flags 0 and
    // a callback word of 0 stay silent.
    for (const Case c : {Case{2, 0x80012600, true}, Case{3, 0x80012600, false}, Case{0, 0x80012600, false},
                         Case{2, 0, false}}) {
        g_markers.clear();
        ram.set_word(kChannel + M::kFlags, c.flags);
        ram.set_word(L::kMarkerCallback, c.callback);
        // The marker number is one byte, followed by a two-byte var operand, so the command
        // returns kStream + 3 whether or not the callback runs.
        EXPECT_EQ(run(Fmarker_00005CEC, {9, 0x81, 0x00}), kStream + 3);
        EXPECT_EQ(g_markers.size(), c.reported ? 1u : 0u) << c.flags;
    }
    ram.set_word(kChannel + M::kFlags, 2);
    ram.set_word(L::kMarkerCallback, 0x80012600);
    g_markers.clear();
    run(Fmarker_00005CEC, {9, 0x05});
    // With a one-byte operand, the callback receives the channel's handle and the marker number 9.
    EXPECT_EQ(g_markers, (std::vector<std::pair<uint32_t, uint32_t>>{{77, 9}}));
}

TEST_F(SongCommands, EffectChangesOnlyWhenSongsMayChangeTheEffect) {
    // A minimal effect for CustomFxSet: its definition of effect type 0 has a line of 10.
    constexpr uint32_t kDriver = 0x800BECF0, kAux = 0x803A0000, kFx = 0x803A0100;
    // These words lead CustomFxSet from its state through the driver and the aux bus to the effect
    // slot at kFx.
    ram.set_word(CustomEffectState::kAddress + CustomEffectState::kGlobals, kDriver);
    ram.set_word(kDriver + SynthDriver::kAuxBus, kAux);
    ram.set_word(kAux + AuxBus::kEffectSlots, kFx);
    ram.set_word(CustomEffectState::kAddress + CustomEffectState::kSections, 0x803A1000);
    ram.set_word(CustomEffectState::kAddress + CustomEffectState::kLine, 0x803A2000);
    ram.set_words(0x803A3000, {0, 10});
    ram.set_words(0x80019864, {0x803A3000, 0});
    ram.set_word(0x80019860, 1);
    // The starting length of 999 shows whether the effect was applied.
    ram.set_word(kFx + ReverbEffect::kLength, 999);
    // A kSongEffectChange of 0 or 2 leaves the slot alone, though the command still steps over its
    // operand.
    for (uint32_t flag : {0u, 2u}) {
        ram.set_word(L::kSongEffectChange, flag);
        EXPECT_EQ(run(Fchangefx_00005CA4, {0}), kStream + 1);
        EXPECT_EQ(ram.word(kFx + ReverbEffect::kLength), 999u) << flag;
    }
    ram.set_word(L::kSongEffectChange, 1);
    run(Fchangefx_00005CA4, {0});
    // Only the value 1 lets the command apply effect 0, and that definition's line of 10 lands in
    // kLength.
    EXPECT_EQ(ram.word(kFx + ReverbEffect::kLength), 10u);
}

TEST_F(SongCommands, RandomValuesFollowTheFeedbackRegister) {
    // The register seed and the test's model state start equal, so each draw can be compared step
    // by step.
    ram.set_word(L::kRandomState, 0x12345678);
    ram.set_f32(0x800005F0, 1.0f / 65536.0f);
    uint32_t state = 0x12345678;
    for (int draw = 0; draw < 20; draw++) {
        // Each draw shifts the register eight times. Each shift brings in bit 27 of the state as
        // it was before that shift.
        for (int i = 0; i < 8; i++) {
            const uint32_t m = state & 0x48000000;
            state <<= 1;
            if ((m & 0x08000000) != 0) {
                state |= 1;
            }
        }
        const float c = 1.0f / 65536.0f;
        // The signed state times 1/65536 twice is state / 2^32, which lies in [−0.5, 0.5). Times
        // the range of 40 this gives [−20, 20), truncated toward zero.
        const int32_t expected = trunc_w(static_cast<float>(static_cast<int32_t>(state)) * c * c * 40.0f);
        ram.set_byte(kChannel + M::kVolume, 0);
        run(FrandVolume_00005ACC, {40, 20});
        // The second operand, 20, is added to the drawn value to give the volume.
        EXPECT_EQ(ram.byte(kChannel + M::kVolume), static_cast<uint8_t>(20 + expected)) << draw;
        EXPECT_EQ(ram.word(L::kRandomState), state);
    }
}

TEST_F(SongCommands, SmallSettersAndTheStop) {
    mivora::write_f64(ram, 0x80000518, 10.0);
    mivora::write_f64(ram, 0x80000520, 6.0);
    mivora::write_f64(ram, 0x80000528, 20.0);
    mivora::write_f64(ram, 0x80000530, 3.0);
    mivora::write_f64(ram, 0x80000538, 4.0);
    mivora::write_f64(ram, 0x80000548, 0.5);
    // Three one-byte operands: the delay, followed by two values that the command turns into depth
    // and rate using the planted doubles.
    EXPECT_EQ(run(Fvibup_0000559C, {3, 12, 5}), kStream + 3);
    EXPECT_EQ(ram.byte(kChannel + M::kVibratoDelay), 3);
    EXPECT_EQ(ram.f32(kChannel + M::kVibratoDepth), 0.5f);
    EXPECT_EQ(ram.f32(kChannel + M::kVibratoRate), 0.5f);
    run(Fvibdown_00005604, {3, 12, 5});
    EXPECT_EQ(ram.f32(kChannel + M::kVibratoDepth), -0.25f);
    EXPECT_EQ(ram.f32(kChannel + M::kVibratoRate), 0.25f);

    // A distortion replaces the one before in the frequency offset.
    ram.set_f32(kChannel + M::kFrequencyOffset, 1.0f);
    run(Fdistort_000056E0, {8});
    EXPECT_EQ(ram.f32(kChannel + M::kFrequencyOffset), 3.0f);
    // The operand is read as a signed byte, so 0xFC counts as −4.
    run(Fdistort_000056E0, {static_cast<uint8_t>(-4)});
    EXPECT_EQ(ram.f32(kChannel + M::kFrequencyOffset), 0.0f);

    ram.set_f32(kChannel + M::kBendValue, 3.0f);
    run(Fbendrange_00005C5C, {4});
    EXPECT_EQ(ram.f32(kChannel + M::kBendRange), 2.0f);
    EXPECT_EQ(ram.f32(kChannel + M::kBend), 9.0f) << "the square of the value, as the game has it";

    // The release time is a two-byte operand with its high byte first: 0x01, 0x02 gives 0x102.
    EXPECT_EQ(run(Fcutoff_00005578, {0x01, 0x02}), kStream + 2);
    EXPECT_EQ(ram.half(kChannel + M::kReleaseAfter), 0x102);
    ram.set_f32(kChannel + M::kNotePitch, 7.0f);
    // The portamento start is copied from the current note pitch. The operand 5 does not appear in
    // it.
    run(Fport_00005340, {5});
    EXPECT_EQ(ram.f32(kChannel + M::kPortamentoPitch), 7.0f);
    ram.set_word(0x80390000 + SongHeader::kDrums, 0x80394000);
    ram.set_word(kChannel + M::kSong, 0x80390000);
    run(Fdrums_0000599C, {3});
    // Drum maps are six bytes apart in the song's table: map 3 starts 18 bytes in.
    EXPECT_EQ(ram.word(kChannel + M::kDrumMap), 0x80394000u + 18);

    ram.set_words(kChannel + M::kPendingWave, {0x11});
    ram.set_words(kChannel + M::kHandle, {5});
    ram.set_words(kChannel + M::kFxBank, {0x22});
    // The stop returns 0 instead of a stream address.
    EXPECT_EQ(run(Fstop_000052F0), 0u);
    // All six pointer and handle words are cleared, including the three the test set to non-zero
    // values.
    for (uint32_t field : {M::kPendingWave, M::kBendStream, M::kVolumeStream, M::kHandle, M::kSong, M::kFxBank}) {
        EXPECT_EQ(ram.word(kChannel + field), 0u) << field;
    }
}

} // namespace
