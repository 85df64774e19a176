// The synthesizer's voice control on a driver planted in console RAM: binding and taking over
// physical voices, the events each voice operation queues and when they are due, the event
// and voice lists, time conversion with the game's constants, and a physical voice's set-up.
#include <gtest/gtest.h>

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
namespace V = SynthVoice;

// Drives the synthesizer's voice routines on console RAM laid out at fixed addresses: a driver
// record, eight parameter events, four physical voices, synth voices and one shared voice config.
// Each test calls the routines through Call and reads RAM back, walking lists from a head word
// through each element's first word (list) or from a physical voice's first event through each
// event's next field (queue). SetUp plants the driver address word, parameter time and output
// rate, chains the free events and links every physical voice onto the free list. Every allocation
// goes through the one config record, so only its priority and unity pitch vary.
constexpr uint32_t kDriver = 0x800BECF0;
constexpr uint32_t kEvents = 0x80350000;
constexpr uint32_t kPVoices = 0x80360000;
constexpr uint32_t kVoices = 0x80370000;
constexpr uint32_t kConfig = 0x80380000;
// Wider than 32 bits, so the due times, read back and compared as 64-bit values, must carry both
// words of the driver's parameter time.
constexpr int64_t kParamTime = 0x100000123;

// Physical voices sit 0x100 bytes apart and synth voices 0x20 apart; events are packed at the
// event record size, so event(i) indexes the array SetUp chains.
uint32_t pvoice(int i) { return kPVoices + 0x100 * static_cast<uint32_t>(i); }
uint32_t voice(int i) { return kVoices + 0x20 * static_cast<uint32_t>(i); }
uint32_t event(int i) { return kEvents + E::kSize * static_cast<uint32_t>(i); }

class SynthVoices : public ::testing::Test {
protected:
    void SetUp() override {
        // The voice routines reach the driver through this word, so it is planted before any call.
        ram.set_word(D::kAddressWord, kDriver);
        mivora::write_u64(ram, kDriver + D::kParamTime, static_cast<uint64_t>(kParamTime));
        // The time-conversion expectations multiply by this output rate of 22,500.
        ram.set_word(kDriver + D::kOutputRate, 22500);
        // Free events chained as set-up leaves them: the last allocated heads the list.
        uint32_t head = 0;
        // event(0) gets a zero next and each later event points at the one before, so event(7)
        // heads the list: allocation hands out event(7), then event(6), and the list runs out
        // after eight.
        for (int i = 0; i < 8; i++) {
            ram.set_word(event(i) + E::kNext, head);
            head = event(i);
        }
        ram.set_word(kDriver + D::kFreeEvents, head);
        // alLink puts each element right after the given one, here the list head, so the last one
        // linked heads the list: free voices run 3, 2, 1, 0 from the head.
        for (int i = 0; i < 4; i++) link(pvoice(i), kDriver + D::kFreeVoices);
    }
    void link(uint32_t element, uint32_t after) { Call(ram).args({element, after}).run(alLink); }
    std::vector<uint32_t> list(uint32_t head) const {
        std::vector<uint32_t> out;
        // The argument is the address of the list's head word; each element's first word is its
        // next pointer, and a zero ends the walk.
        for (uint32_t v = ram.word(head); v != 0; v = ram.word(v)) out.push_back(v);
        return out;
    }
    // Allocates voice i with a priority; returns v0.
    uint32_t allocate(int i, int16_t priority, uint8_t unity = 0) {
        // Every call rewrites the one shared config record, so the effect bus is always 3 and the
        // unity pitch defaults to 0; success gives v0 1 and failure 0.
        ram.set_half(kConfig + VoiceConfig::kPriority, static_cast<uint16_t>(priority));
        ram.set_half(kConfig + VoiceConfig::kEffectBus, 3);
        ram.set_byte(kConfig + VoiceConfig::kUnityPitch, unity);
        return Call(ram).args({voice(i), kConfig}).run(n_alSynAllocVoice).v0u();
    }
    std::vector<uint32_t> queue(uint32_t pv) const {
        std::vector<uint32_t> out;
        // Unlike list, this walk starts at the physical voice's first-event field and follows each
        // event's next field.
        for (uint32_t e = ram.word(pv + P::kFirstEvent); e != 0; e = ram.word(e + E::kNext)) out.push_back(e);
        return out;
    }
    int64_t due(uint32_t e) const { return static_cast<int64_t>(mivora::read_u64(ram, e + E::kDueTime)); }
    int16_t kind(uint32_t e) const { return static_cast<int16_t>(ram.half(e + E::kKind)); }

    ConsoleRam ram;
};

TEST_F(SynthVoices, AllocationTakesAReleasedVoiceBeforeAFreeOne) {
    // Free list (head first): pvoice 3, 2, 1, 0. Release pvoice 1.
    Call(ram).args({pvoice(1)}).run(_n_freePVoice);
    EXPECT_EQ(list(kDriver + D::kReleasedVoices), (std::vector<uint32_t>{pvoice(1)}));
    // A pending release offset on the released voice, which binding it must clear.
    ram.set_word(pvoice(1) + P::kReleaseOffset, 512);

    // Voice 0 gets released pvoice 1 although pvoice 3 heads the free list; priority, effect bus
    // and unity pitch are copied from the config.
    EXPECT_EQ(allocate(0, 5, 1), 1u);
    EXPECT_EQ(ram.word(voice(0) + V::kPhysicalVoice), pvoice(1));
    EXPECT_EQ(ram.word(pvoice(1) + P::kOwner), voice(0));
    EXPECT_EQ(ram.word(pvoice(1) + P::kReleaseOffset), 0u);
    EXPECT_EQ(ram.half(voice(0) + V::kPriority), 5);
    EXPECT_EQ(ram.half(voice(0) + V::kEffectBus), 3);
    EXPECT_EQ(ram.half(voice(0) + V::kUnityPitch), 1);

    // With the released list now empty, voice 1 takes the free list's head.
    EXPECT_EQ(allocate(1, 5), 1u);
    EXPECT_EQ(ram.word(voice(1) + V::kPhysicalVoice), pvoice(3));
    // Each bind links its physical voice at the head of the allocated list, so the later pvoice 3
    // comes first.
    EXPECT_EQ(list(kDriver + D::kAllocatedVoices), (std::vector<uint32_t>{pvoice(3), pvoice(1)}));
    EXPECT_EQ(list(kDriver + D::kFreeVoices), (std::vector<uint32_t>{pvoice(2), pvoice(0)}));
    EXPECT_TRUE(queue(pvoice(3)).empty()) << "a free voice is bound without events";
}

TEST_F(SynthVoices, WithEveryVoiceBusyAndHigherOwnersAllocationFails) {
    // All four physical voices are now bound at priority 10.
    for (int i = 0; i < 4; i++) ASSERT_EQ(allocate(i, 10), 1u);
    // Junk in voice 4's fields shows that a failed allocation clears them.
    ram.set_word(voice(4) + V::kPhysicalVoice, 0xAAAA);
    ram.set_word(voice(4) + V::kWaveTable, 0xBBBB);
    // Priority 9 is below every owner's 10, so no physical voice is taken.
    EXPECT_EQ(allocate(4, 9), 0u);
    EXPECT_EQ(ram.word(voice(4) + V::kPhysicalVoice), 0u);
    EXPECT_EQ(ram.word(voice(4) + V::kWaveTable), 0u);
    for (int i = 0; i < 4; i++) EXPECT_NE(ram.word(voice(i) + V::kPhysicalVoice), 0u) << i;
}

TEST_F(SynthVoices, TakingOverQueuesAFadeAndAStopAndDelaysTheNewOwner) {
    // Allocated list after these, head first: pvoice 0 (prio 3), 1 (prio 3), 2 (prio 7), 3 (prio 3).
    const int16_t priorities[4] = {3, 7, 3, 3};
    // The free list 3, 2, 1, 0 gives voice 0 pvoice 3, voice 1 pvoice 2, voice 2 pvoice 1 and
    // voice 3 pvoice 0, each linked at the allocated head.
    for (int i = 0; i < 4; i++) ASSERT_EQ(allocate(i, priorities[i]), 1u);
    EXPECT_EQ(list(kDriver + D::kAllocatedVoices), (std::vector<uint32_t>{pvoice(0), pvoice(1), pvoice(2), pvoice(3)}));
    // The voice at the end of the list with the lowest priority is voice 0's (pvoice 3).
    ASSERT_EQ(allocate(4, 5), 1u);
    EXPECT_EQ(ram.word(voice(4) + V::kPhysicalVoice), pvoice(3));
    EXPECT_EQ(ram.word(voice(0) + V::kPhysicalVoice), 0u) << "the former owner loses it";
    EXPECT_EQ(ram.word(pvoice(3) + P::kOwner), voice(4));
    // The take-over sets a release offset of 512; the stop and every later event of the new owner
    // fall that far past the parameter time.
    EXPECT_EQ(static_cast<int32_t>(ram.word(pvoice(3) + P::kReleaseOffset)), 512);
    EXPECT_EQ(list(kDriver + D::kAllocatedVoices).size(), 4u) << "it stays allocated";

    auto q = queue(pvoice(3));
    ASSERT_EQ(q.size(), 2u);
    // The fade is due at once and the stop 512 later.
    EXPECT_EQ(kind(q[0]), E::kSetVolume);
    EXPECT_EQ(ram.word(q[0] + E::kData), 0u);
    EXPECT_EQ(ram.word(q[0] + E::kSecondData), 448u);
    EXPECT_EQ(due(q[0]), kParamTime);
    EXPECT_EQ(kind(q[1]), E::kStop);
    EXPECT_EQ(due(q[1]), kParamTime + 512);

    // The new owner's own start comes after the fade and the stop.
    Call(ram).args({voice(4), 0x80390000}).run(n_alSynStartVoice);
    q = queue(pvoice(3));
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(kind(q[2]), E::kStart);
    EXPECT_EQ(due(q[2]), kParamTime + 512);

    // A voice with a release pending is no candidate: the next take-over picks pvoice 1
    // (priority 3, the other one of the lowest priority left).
    ASSERT_EQ(allocate(5, 3), 1u);
    EXPECT_EQ(ram.word(voice(5) + V::kPhysicalVoice), pvoice(1));
}

TEST_F(SynthVoices, TakeOverWithoutFreeEventsSkipsTheFade) {
    for (int i = 0; i < 4; i++) ASSERT_EQ(allocate(i, 1), 1u);
    // Empty free event list: the take-over still binds the voice but can queue neither the fade
    // nor the stop.
    ram.set_word(kDriver + D::kFreeEvents, 0);
    ASSERT_EQ(allocate(4, 1), 1u);
    EXPECT_TRUE(queue(ram.word(voice(4) + V::kPhysicalVoice)).empty());
}

// One row of the operation table: the routine, its second argument, and the event kind and data
// word it should queue.
struct OperationCase {
    const char* name;
    mivora_func_t* operation;
    uint32_t argument;
    int16_t kind;
    uint32_t data;
};

TEST_F(SynthVoices, EachOperationQueuesItsEventAtTheParameterTimePlusTheReleaseOffset) {
    // The data column shows how each argument is stored: pan and effect mix keep only the low byte
    // (0x1234567F gives 0x7F), volume keeps the low half sign-extended (0x0001FFFE gives
    // 0xFFFFFFFE), and start and pitch keep the whole word.
    const OperationCase cases[] = {
        {"start", n_alSynStartVoice, 0x80390000, E::kStart, 0x80390000},
        {"stop", n_alSynStopVoice, 0, E::kStop, 0},
        {"pan", n_alSynSetPan, 0x1234567F, E::kSetPan, 0x7F},
        {"effect mix", n_alSynSetFXMix, 0xFFFFFF90, E::kSetEffectMix, 0x90},
        {"pitch", n_alSynSetPitch, f32_bits(1.5f), E::kSetPitch, f32_bits(1.5f)},
        {"volume", n_alSynSetVol, 0x0001FFFE, E::kSetVolume, 0xFFFFFFFE},
    };
    // Each case runs at release offsets 0 and 512, so the due time must be the parameter time plus
    // exactly that offset.
    for (int32_t offset : {0, 512}) {
        for (const OperationCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " offset " << offset);
            // Plants the driver, event chain and voice lists again so each case starts from
            // SetUp's state.
            SetUp();
            ASSERT_EQ(allocate(0, 4, 1), 1u);
            const uint32_t pv = ram.word(voice(0) + V::kPhysicalVoice);
            ram.set_word(pv + P::kReleaseOffset, static_cast<uint32_t>(offset));
            // The queue is emptied so it holds only the event this operation adds.
            ram.set_word(pv + P::kFirstEvent, 0);
            ram.set_word(pv + P::kLastEvent, 0);
            // The third argument is 0; volume turns it into its ramp in samples.
            Call(ram).args({voice(0), c.argument, 0}).run(c.operation);
            const auto q = queue(pv);
            ASSERT_EQ(q.size(), 1u);
            EXPECT_EQ(kind(q[0]), c.kind);
            EXPECT_EQ(due(q[0]), kParamTime + offset);
            // The appended event ends the queue with a zero next.
            EXPECT_EQ(ram.word(q[0] + E::kNext), 0u);
            if (c.kind != E::kStop) {
                EXPECT_EQ(ram.word(q[0] + E::kData), c.data);
            }
            if (c.kind == E::kStart) {
                // The start event carries the unity pitch 1 given to the voice at allocation.
                EXPECT_EQ(ram.half(q[0] + E::kUnityPitch), 1);
            }
        }
    }
}

TEST_F(SynthVoices, OperationsWithoutAPhysicalVoiceOrAFreeEventDoNothing) {
    const uint32_t head = ram.word(kDriver + D::kFreeEvents);
    // Voice 0 was never allocated here, so it has no physical voice.
    Call(ram).args({voice(0)}).run(n_alSynStopVoice);
    EXPECT_EQ(ram.word(kDriver + D::kFreeEvents), head) << "no event taken for a voice without a physical voice";

    ASSERT_EQ(allocate(0, 4), 1u);
    // With no free event the pan call has nothing to fill, and the queue stays empty.
    ram.set_word(kDriver + D::kFreeEvents, 0);
    Call(ram).args({voice(0), 64}).run(n_alSynSetPan);
    EXPECT_TRUE(queue(ram.word(voice(0) + V::kPhysicalVoice)).empty());
}

TEST_F(SynthVoices, EventsComeAndGoAtTheHeadOfTheFreeList) {
    // Allocation pops event(7), the head SetUp left, and clears its next.
    const uint32_t first = Call(ram).run(__n_allocParam).v0u();
    EXPECT_EQ(first, event(7));
    EXPECT_EQ(ram.word(first + E::kNext), 0u);
    EXPECT_EQ(ram.word(kDriver + D::kFreeEvents), event(6));
    // Freeing pushes the event back at the head, ahead of event(6).
    Call(ram).args({first}).run(_n_freeParam);
    EXPECT_EQ(ram.word(kDriver + D::kFreeEvents), event(7));
    EXPECT_EQ(ram.word(event(7) + E::kNext), event(6));
    // Eight pops drain all eight events; the ninth finds an empty list and returns 0.
    for (int i = 0; i < 8; i++) Call(ram).run(__n_allocParam);
    EXPECT_EQ(Call(ram).run(__n_allocParam).v0u(), 0u);
}

TEST_F(SynthVoices, CollectMovesReleasedVoicesToTheFreeList) {
    for (int i = 0; i < 4; i++) ASSERT_EQ(allocate(i, 1), 1u);
    // Each freed voice leaves the allocated list for the head of the released list, so pvoice 2
    // leads.
    Call(ram).args({pvoice(0)}).run(_n_freePVoice);
    Call(ram).args({pvoice(2)}).run(_n_freePVoice);
    EXPECT_EQ(list(kDriver + D::kReleasedVoices), (std::vector<uint32_t>{pvoice(2), pvoice(0)}));
    // Collecting moves each released voice in turn to the head of the free list, which reverses
    // their order: released 2, 0 becomes free 0, 2.
    Call(ram).run(_n_collectPVoices);
    EXPECT_TRUE(list(kDriver + D::kReleasedVoices).empty());
    EXPECT_EQ(list(kDriver + D::kFreeVoices), (std::vector<uint32_t>{pvoice(0), pvoice(2)}));
    EXPECT_EQ(list(kDriver + D::kAllocatedVoices), (std::vector<uint32_t>{pvoice(1), pvoice(3)}));
}

TEST_F(SynthVoices, TimesBecomeSamplesWithTheGamesConstants) {
    // The conversions read their divisor and addend as doubles from these constants; the
    // expectations show the plain form using the 0.5 addend and the ramp form the 0.0 one.
    mivora::write_f64(ram, 0x80000B70, 1000000.0);
    mivora::write_f64(ram, 0x80000B78, 0.5);
    mivora::write_f64(ram, 0x80000B80, 1000000.0);
    mivora::write_f64(ram, 0x80000B88, 0.0);
    for (int32_t time : {0, 1, 33333, 16666, 123456, 1000000, -500}) {
        SCOPED_TRACE(time);
        // The expectations repeat the routine's precision: the product in single precision,
        // division and addend in double, then back to single before truncating.
        const float product = static_cast<float>(time) * 22500.0f;
        const int32_t plain = trunc_w(static_cast<float>(static_cast<double>(product) / 1000000.0 + 0.5));
        // Clearing the low four bits of a negative value rounds away from zero: -500 gives
        // trunc(-11.25) = -11 and then -16, while the plain form gives trunc(-10.75) = -10.
        const int32_t rounded = trunc_w(static_cast<float>(static_cast<double>(product) / 1000000.0)) & ~15;
        EXPECT_EQ(Call(ram).args({static_cast<uint32_t>(time)}).run(_n_timeToSamplesNoRound_000141BC).v0(), plain);
        const int32_t samples = Call(ram).args({static_cast<uint32_t>(time)}).run(_n_timeToSamples).v0();
        EXPECT_EQ(samples, rounded);
        EXPECT_EQ(samples % 16, 0);
    }
    // 60 Hz at 22,500 Hz: 375 samples, 368 as a ramp length.
    EXPECT_EQ(Call(ram).args({16667}).run(_n_timeToSamplesNoRound_000141BC).v0(), 375);
    // 375 is 23 × 16 + 7, so clearing the low four bits leaves 368.
    EXPECT_EQ(Call(ram).args({16667}).run(_n_timeToSamples).v0(), 368);
}

TEST_F(SynthVoices, VolumeEventsCarryTheirRampInSamples) {
    // Only the ramp conversion's constants are needed for the volume's ramp.
    mivora::write_f64(ram, 0x80000B80, 1000000.0);
    mivora::write_f64(ram, 0x80000B88, 0.0);
    ASSERT_EQ(allocate(0, 4), 1u);
    // Target volume 20000 with a ramp time of 100000: 100000 × 22500 / 1e6 = 2250 samples before
    // the mask.
    Call(ram).args({voice(0), 20000, 100000}).run(n_alSynSetVol);
    const auto q = queue(ram.word(voice(0) + V::kPhysicalVoice));
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(ram.word(q[0] + E::kData), 20000u);
    EXPECT_EQ(ram.word(q[0] + E::kSecondData), 2240u); // 2250 rounded down to 16
}

TEST_F(SynthVoices, PlayersJoinAtTheHeadDueNow) {
    // A current time with both words non-zero, so the copied due time checks all 64 bits.
    mivora::write_u64(ram, kDriver + D::kCurrentTime, 0x0000000500000007);
    // Each added player goes to the head of the driver's player list and is due at the driver's
    // current time.
    Call(ram).args({0x803A0000}).run(n_alSynAddPlayer);
    Call(ram).args({0x803A0100}).run(n_alSynAddPlayer);
    EXPECT_EQ(ram.word(kDriver + D::kPlayers), 0x803A0100u);
    EXPECT_EQ(ram.word(0x803A0100 + SynthPlayer::kNext), 0x803A0000u);
    EXPECT_EQ(ram.word(0x803A0000 + SynthPlayer::kNext), 0u);
    EXPECT_EQ(mivora::read_u64(ram, 0x803A0100 + SynthPlayer::kDueTime), 0x0000000500000007u);
}

// Set by test_dma_setup to its first argument, so the test can check which address the new
// physical voice passed.
uint32_t g_dma_state_seen = 0;
// The music library's DMA set-up routine stand-in: remembers its argument, returns a routine.
extern "C" void test_dma_setup(uint8_t*, mivora_context* ctx) {
    g_dma_state_seen = static_cast<uint32_t>(ctx->r4);
    // r2 carries the result sign-extended to 64 bits; the new physical voice keeps its low word as
    // its DMA routine.
    ctx->r2 = quorix_test::sign_extend(0x80012340);
}

TEST_F(SynthVoices, NewPhysicalVoiceTakesItsBuffersAndDmaRoutine) {
    constexpr uint32_t kHeap = 0x803B0000, kHeapBase = 0x803C0000, kSetup = 0x80012300;
    // A heap at kHeap handing out 0x1000 bytes starting at kHeapBase.
    Call(ram).args({kHeap, kHeapBase, 0x1000}).run(alHeapInit);
    // Calls to kSetup now land in test_dma_setup.
    mivora::overlays::add_loaded_function(static_cast<int32_t>(kSetup), test_dma_setup);
    const uint32_t pv = pvoice(0);
    // Every byte set to 0xEE, so any field the constructor leaves alone still reads 0xEE; the
    // right step half is one such field.
    for (uint32_t b = 0; b < P::kSize; b += 4) ram.set_word(pv + b, 0xEEEEEEEE);
    Call(ram).args({pv, kSetup, kHeap}).run(alN_PVoiceNew);

    // Four buffers come from the heap in order, the first three 32 bytes apart; the heap's next
    // pointer ends 176 bytes past the base.
    EXPECT_EQ(ram.word(pv + P::kDecoderState), kHeapBase);
    EXPECT_EQ(ram.word(pv + P::kLoopState), kHeapBase + 32);
    EXPECT_EQ(ram.word(pv + P::kResamplerState), kHeapBase + 64);
    EXPECT_EQ(ram.word(pv + P::kEnvelopeState), kHeapBase + 96);
    EXPECT_EQ(ram.word(kHeap + AudioHeap::kNext), kHeapBase + 176);
    // The DMA set-up routine receives the address of the voice's own DMA state field.
    EXPECT_EQ(g_dma_state_seen, pv + P::kDmaState);
    EXPECT_EQ(ram.word(pv + P::kDmaRoutine), 0x80012340u);
    EXPECT_EQ(ram.f32(pv + P::kPitchRatio), 1.0f);
    const std::pair<uint32_t, uint32_t> words[] = {{P::kConsumed, 0}, {P::kFirstBlock, 1}, {P::kNextByte, 0},
                                                   {P::kUnityPitch, 0}, {P::kResamplePosition, 0}, {P::kResampleFirst, 1},
                                                   {P::kRecalculate, 1}, {P::kPlaying, 0}, {P::kElapsed, 0},
                                                   {P::kRampLength, 0}, {P::kFirstEvent, 0}, {P::kLastEvent, 0}};
    for (auto [field, value] : words) EXPECT_EQ(ram.word(pv + field), value) << std::hex << field;
    const std::pair<uint32_t, uint16_t> halves[] = {{P::kVolume, 1}, {P::kCurrentLeft, 1}, {P::kCurrentRight, 1},
                                                    {P::kLeftTarget, 1}, {P::kRightTarget, 1}, {P::kLeftStep, 1},
                                                    {P::kDryGain, 0}, {P::kWetGain, 0}, {P::kPan, 0},
                                                    {P::kLeftStepFraction, 0}, {P::kRightStep, 0xEEEE}};
    for (auto [field, value] : halves) EXPECT_EQ(ram.half(pv + field), value) << std::hex << field;
}

class VoiceParams : public SynthVoices {
protected:
    // Wave, loop, book and loop-buffer records at fixed addresses, planted fresh for each test.
    static constexpr uint32_t kWave = 0x803D0000, kLoop = 0x803D0100, kBook = 0x803D0200, kLoopBuffer = 0x803D0300;
    void SetUp() override {
        SynthVoices::SetUp();
        ram.set_word(kWave + WaveRecord::kData, 0xB0001000);
        ram.set_word(kWave + WaveRecord::kLength, 100);
        ram.set_byte(kWave + WaveRecord::kType, 0);
        ram.set_word(kWave + WaveRecord::kLoop, kLoop);
        ram.set_word(kWave + WaveRecord::kBook, kBook);
        // Loop start 40, end 200 and count 0xFFFFFFFF, then 32 state bytes numbered 1 to 32 so a
        // copy shows each byte's position.
        ram.set_words(kLoop, {40, 200, 0xFFFFFFFF});
        for (uint32_t b = 0; b < 32; b++) ram.set_byte(kLoop + LoopRecord::kState + b, static_cast<uint8_t>(b + 1));
        ram.set_words(kBook, {2, 4});
        // No constructor runs here, so the loop-state buffer that wave set-up copies into is
        // pointed at by hand.
        ram.set_word(pvoice(0) + P::kLoopState, kLoopBuffer);
    }
    // Every parameter call targets pvoice(0).
    void param(uint32_t id, uint32_t value) { Call(ram).args({pvoice(0), id, value}).run(n_alEnvmixerParam); }
};

TEST_F(VoiceParams, QueueIsFirstInFirstOut) {
    // Events arrive with no next, as the voice operations fill them.
    for (int i = 0; i < 3; i++) ram.set_word(event(i) + E::kNext, 0);
    param(VoiceParam::kQueueEvent, event(0));
    param(VoiceParam::kQueueEvent, event(1));
    param(VoiceParam::kQueueEvent, event(2));
    // Each queued event is appended at the tail, so they come out in the order given and the
    // last-event field follows the newest.
    EXPECT_EQ(queue(pvoice(0)), (std::vector<uint32_t>{event(0), event(1), event(2)}));
    EXPECT_EQ(ram.word(pvoice(0) + P::kLastEvent), event(2));
}

TEST_F(VoiceParams, SettingAnAdpcmWaveTableTrimsItAndTakesItsLoop) {
    // A type-0 wave with a loop record: the length loses one, the next byte becomes the wave's
    // data address, and the loop bounds, count and state are copied.
    param(VoiceParam::kSetWaveTable, kWave);
    const uint32_t pv = pvoice(0);
    EXPECT_EQ(ram.word(pv + P::kWaveTable), kWave);
    EXPECT_EQ(ram.word(pv + P::kNextByte), 0xB0001000u);
    EXPECT_EQ(ram.word(kWave + WaveRecord::kLength), 99u);
    EXPECT_EQ(ram.word(pv + P::kBookSize), 128u);
    EXPECT_EQ(ram.word(pv + P::kLoopStart), 40u);
    EXPECT_EQ(ram.word(pv + P::kLoopEnd), 200u);
    EXPECT_EQ(ram.word(pv + P::kLoopCount), 0xFFFFFFFFu);
    for (uint32_t b = 0; b < 32; b++) EXPECT_EQ(ram.byte(kLoopBuffer + b), b + 1) << b;
    param(VoiceParam::kSetWaveTable, kWave);
    EXPECT_EQ(ram.word(kWave + WaveRecord::kLength), 99u) << "trimming twice changes nothing";

    // With no loop record, the voice's loop start, end and count are all zeroed.
    ram.set_word(kWave + WaveRecord::kLoop, 0);
    param(VoiceParam::kSetWaveTable, kWave);
    EXPECT_EQ(ram.word(pv + P::kLoopStart), 0u);
    EXPECT_EQ(ram.word(pv + P::kLoopEnd), 0u);
    EXPECT_EQ(ram.word(pv + P::kLoopCount), 0u);
}

TEST_F(VoiceParams, ResetSilencesTheVoiceAndRewindsItsWave) {
    const uint32_t pv = pvoice(0);
    param(VoiceParam::kSetWaveTable, kWave);
    // Starting sets the playing word; the playback words are then dirtied so reset has to write
    // each one back.
    param(VoiceParam::kStartPlaying, 0);
    EXPECT_EQ(ram.word(pv + P::kPlaying), 1u);
    ram.set_words(pv + P::kSample, {77, 5, 0, 0xB0001050});
    ram.set_word(pv + P::kLoopCount, 0);
    // Reset takes the loop count from the loop record, here 3, rather than keeping the voice's 0.
    ram.set_word(kLoop + LoopRecord::kCount, 3);
    ram.set_f32(pv + P::kResamplePosition, 0.25f);
    param(VoiceParam::kReset, 0);
    EXPECT_EQ(ram.word(pv + P::kPlaying), 0u);
    EXPECT_EQ(ram.word(pv + P::kRecalculate), 1u);
    EXPECT_EQ(ram.half(pv + P::kVolume), 1);
    EXPECT_EQ(ram.f32(pv + P::kResamplePosition), 0.0f);
    EXPECT_EQ(ram.word(pv + P::kResampleFirst), 1u);
    EXPECT_EQ(ram.word(pv + P::kSample), 0u);
    EXPECT_EQ(ram.word(pv + P::kConsumed), 0u);
    EXPECT_EQ(ram.word(pv + P::kFirstBlock), 1u);
    EXPECT_EQ(ram.word(pv + P::kNextByte), 0xB0001000u);
    EXPECT_EQ(ram.word(pv + P::kLoopCount), 3u);
}

} // namespace
