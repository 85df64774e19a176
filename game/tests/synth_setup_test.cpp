// The music library's synthesizer set-up on a heap and game data planted in console RAM: the
// driver, buses, voices and events; the effect's parts sized for the largest definition (the
// initial one included), its sections, chorus and filter; and switching effects.
#include <gtest/gtest.h>

#include <vector>

#include "mivora/overlays.h"
#include "quorix_game/audio.h"
#include "quorix_game/functions.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::BigEndianRecord;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace D = SynthDriver;
namespace S = DelaySection;

// Where the tests place the driver's globals. CustomInit and n_alInit record this address in
// D::kGlobalsWord.
constexpr uint32_t kGlobals = 0x800BECF0;
// The synthesizer configuration record filled in SetUp. CustomInit writes its effect type and
// definition back into it.
constexpr uint32_t kConfig = 0x80380000;
// The heap record alHeapInit sets up, and the 256 KiB it hands out from kHeapBase. Its first 16
// bytes are compared to show that a second init allocates nothing.
constexpr uint32_t kHeap = 0x800BEB20, kHeapBase = 0x80200000, kHeapBytes = 0x40000;
// The DMA set-up routine's address as the configuration gives it. SetUp registers test_dma_new
// under this address.
constexpr uint32_t kDmaSetup = 0x80014360;
// Two effect-table definitions, plus the initial definition that CustomInit installs. kInitial is
// not an entry of the table.
constexpr uint32_t kDefinitionA = 0x80390000, kDefinitionB = 0x80390400, kInitial = 0x800196D8;

// Answers every voice's DMA set-up with 0x8001436C, which the first test finds in each voice's
// kDmaRoutine. The value is sign-extended to fill the 64-bit register.
extern "C" void test_dma_new(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(0x8001436C); }

// The eight words of one section in a definition, in the order plant_definition writes them. The
// parameter routine's fields 0 to 7 follow the same order.
struct SectionWords {
    uint32_t in, out, feedback, feed_forward, output, rate, depth, cut_off;
};

// Writes a definition big-endian: the section count, the line length in samples, then eight words
// per section. A one-section definition therefore takes 8 + 32 bytes.
void plant_definition(ConsoleRam& ram, uint32_t at, uint32_t length, std::vector<SectionWords> sections) {
    BigEndianRecord r;
    r.u32(static_cast<uint32_t>(sections.size())).u32(length);
    for (const auto& s : sections) r.u32(s.in).u32(s.out).u32(s.feedback).u32(s.feed_forward).u32(s.output).u32(s.rate).u32(s.depth).u32(s.cut_off);
    r.place(ram, at);
}

class SynthSetup : public ::testing::Test {
protected:
    void SetUp() override {
        // Must run before any init, so that the call through the configuration's DMA address
        // reaches test_dma_new.
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kDmaSetup), test_dma_new);
        Call(ram).args({kHeap, kHeapBase, kHeapBytes}).run(alHeapInit);
        // The configuration words. The tests read back 4 voices, 4 aux-bus sources, 10 free
        // events, the DMA routine, the heap and a 22500 Hz output rate.
        ram.set_words(kConfig, {4, 4, 10, 0, kDmaSetup, kHeap, 22500, 0, 0});
        // Constants: chorus rate divisor (f32), depth divisor, 2^32, initial modulation value,
        // filter scale.
        ram.set_f32(0x80000650, 1000.0f);
        mivora::write_f64(ram, 0x80000658, 1000.0);
        mivora::write_f64(ram, 0x80000660, 4294967296.0);
        ram.set_f32(0x80000668, 0.5f);
        mivora::write_f64(ram, 0x80000A60, 16384.0);
        // The effect table: two definitions; the initial definition has more sections than either.
        plant_definition(ram, kDefinitionA, 3000, {{100, 300, 0x1000, 0x2000, 0x3000, 0, 0, 0}});
        plant_definition(ram, kDefinitionB, 5000,
                         {{10, 200, 1, 2, 3, 0, 0, 0x3000}, {200, 900, 4, 5, 6, 500, 250, 0}});
        plant_definition(ram, kInitial, 4000,
                         {{0, 10, 0, 0, 0, 0, 0, 0}, {10, 20, 0, 0, 0, 0, 0, 0}, {20, 9000, 0, 0, 0, 0, 0, 0}});
        // The effect table holds A, then B, then a zero word. ChangeCustomEffect(1) picks B, and
        // zeroing the first entry leaves the maxima routines nothing to measure.
        ram.set_words(0x80019864, {kDefinitionA, kDefinitionB, 0});
        // The table's count, 2, sits at the word before the entries. Types 2 and beyond are
        // refused.
        ram.set_word(0x80019860, 2);
    }
    // Each accessor follows one pointer from the last: the driver's address word, then its aux
    // bus, then that bus's effect. state() reads a field of the fixed custom-effect state block.
    uint32_t driver() const { return ram.word(D::kAddressWord); }
    uint32_t aux() const { return ram.word(driver() + D::kAuxBus); }
    uint32_t fx() const { return ram.word(aux() + AuxBus::kEffect); }
    uint32_t state(uint32_t field) const { return ram.word(CustomEffectState::kAddress + field); }
    ConsoleRam ram;
};

TEST_F(SynthSetup, WithoutAnEffectTheDriverPullsTheAuxBusDirectly) {
    // CustomSynNew builds the driver where this word points, so the word is set first.
    ram.set_word(D::kAddressWord, kGlobals);
    Call(ram).args({kConfig}).run(CustomSynNew);
    const uint32_t d = kGlobals;
    EXPECT_EQ(ram.word(d + D::kVoiceCount), 4u);
    EXPECT_EQ(ram.word(d + D::kOutputRate), 22500u);
    EXPECT_EQ(ram.word(d + D::kSubFrameLength), 184u);
    EXPECT_EQ(ram.word(d + D::kSetUp), 1u);
    EXPECT_EQ(ram.word(d + D::kDmaSetup), kDmaSetup);
    EXPECT_EQ(ram.word(d + D::kHeap), kHeap);
    EXPECT_EQ(mivora::read_u64(ram, d + D::kCurrentTime), 0u);
    // With no effect, the main bus pulls the aux bus's routine directly. With an effect it gets
    // 0x80012690 instead.
    EXPECT_EQ(ram.word(ram.word(d + D::kMainBus) + MainBus::kSourcePull), 0x80011490u);
    EXPECT_EQ(ram.word(aux() + AuxBus::kEffect), 0u);

    // Voices: linked at the head of the free list one by one (the last is first), each a source.
    EXPECT_EQ(ram.word(aux() + AuxBus::kSourceCount), 4u);
    EXPECT_EQ(ram.word(aux() + AuxBus::kCapacity), 4u);
    const uint32_t sources = ram.word(aux() + AuxBus::kSources);
    std::vector<uint32_t> free_list;
    // Each free voice's first word links to the next voice, and 0 ends the list.
    for (uint32_t v = ram.word(d + D::kFreeVoices); v != 0; v = ram.word(v)) free_list.push_back(v);
    ASSERT_EQ(free_list.size(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        // Sources were added in allocation order while each voice was pushed on the list's head,
        // so sources[i] is the list read backwards.
        EXPECT_EQ(ram.word(sources + 4 * i), free_list[3 - i]) << i;
        EXPECT_EQ(ram.word(free_list[3 - i] + PhysicalVoice::kDmaRoutine), 0x8001436Cu);
    }
    // The first two voices allocated sit exactly one kSize apart on the heap.
    EXPECT_EQ(free_list[2] - free_list[3], PhysicalVoice::kSize);

    // Events: the last allocated heads the free list, each points to the one before, the first ends it.
    uint32_t count = 0, last = 0;
    // Walks the event free list the same way, and each step must go one ParamEvent::kSize lower.
    for (uint32_t e = ram.word(d + D::kFreeEvents); e != 0; e = ram.word(e)) {
        if (last != 0) {
            EXPECT_EQ(last - e, ParamEvent::kSize);
        }
        last = e;
        count++;
    }
    // 10 events, as the configuration asks for.
    EXPECT_EQ(count, 10u);
}

TEST_F(SynthSetup, InitBuildsOnceWithTheCustomEffectSizedForTheLargestDefinition) {
    // No address word is set here: CustomInit records kGlobals itself and builds the driver there.
    Call(ram).args({kGlobals, kConfig}).run(CustomInit);
    EXPECT_EQ(ram.word(D::kGlobalsWord), kGlobals);
    EXPECT_EQ(driver(), kGlobals);
    // CustomInit overwrites the configuration with effect type 6 and the initial definition,
    // whatever the configuration held before.
    EXPECT_EQ(ram.byte(kConfig + SynthConfig::kEffectType), 6);
    EXPECT_EQ(ram.word(kConfig + SynthConfig::kEffectDefinition), kInitial);
    EXPECT_EQ(ram.word(ram.word(kGlobals + D::kMainBus) + MainBus::kSourcePull), 0x80012690u);
    // The effect occupies the aux bus's first effect slot.
    EXPECT_EQ(fx(), ram.word(aux() + AuxBus::kEffectSlots));
    EXPECT_EQ(ram.word(fx() + ReverbEffect::kParamHandler), 0x80011904u);

    // Sections for 3 (the initial definition, more than the table's 2), a line of 5000 samples
    // (the table's longest), then the chorus and filter parts in this order.
    EXPECT_EQ(state(CustomEffectState::kLine) - state(CustomEffectState::kSections), 128u);
    EXPECT_EQ(state(CustomEffectState::kChorus) - state(CustomEffectState::kLine), 10000u);
    EXPECT_EQ(state(CustomEffectState::kChorusState) - state(CustomEffectState::kChorus), 64u);
    EXPECT_EQ(state(CustomEffectState::kFilter) - state(CustomEffectState::kChorusState), 32u);
    EXPECT_EQ(state(CustomEffectState::kFilterState) - state(CustomEffectState::kFilter), 48u);

    // The initial definition is set: its third tap (9000) is kept within the 4000-sample line.
    EXPECT_EQ(ram.byte(fx() + ReverbEffect::kSectionCount), 3);
    EXPECT_EQ(ram.word(fx() + ReverbEffect::kLength), 4000u);
    EXPECT_EQ(ram.word(fx() + ReverbEffect::kInput), state(CustomEffectState::kLine));
    // Section 2's output tap, 9000 in the definition, is clamped to the line's 4000.
    EXPECT_EQ(ram.word(state(CustomEffectState::kSections) + 2 * S::kSize + S::kOutputTap), 4000u);

    // A second init changes nothing.
    const auto before = ram.bytes(kHeap, 16);
    // Uses a different globals address. The checks after it show that init builds only once.
    Call(ram).args({0x800C0000, kConfig}).run(CustomInit);
    EXPECT_EQ(ram.word(D::kGlobalsWord), kGlobals);
    EXPECT_EQ(ram.bytes(kHeap, 16), before);
}

TEST_F(SynthSetup, SwitchingEffectsRewritesTheSectionsAndClearsTheLine) {
    Call(ram).args({kGlobals, kConfig}).run(CustomInit);
    const uint32_t line = state(CustomEffectState::kLine);
    // Marks samples 0, 1000, ..., 4000 so that the clearing can be seen.
    for (uint32_t i = 0; i < 5000; i += 1000) ram.set_half(line + 2 * i, 0x7777);
    // Type 1 selects B, the table's second entry. A return of 0 means the type was accepted.
    EXPECT_EQ(Call(ram).args({1}).run(ChangeCustomEffect).v0(), 0);
    for (uint32_t i = 0; i < 5000; i += 1000) EXPECT_EQ(ram.half(line + 2 * i), 0) << i;
    EXPECT_EQ(ram.byte(fx() + ReverbEffect::kSectionCount), 2);

    const uint32_t s0 = state(CustomEffectState::kSections), s1 = s0 + S::kSize;
    // Section 0: gains from their words, a filter and no chorus.
    EXPECT_EQ(ram.word(s0 + S::kInputTap), 10u);
    EXPECT_EQ(ram.word(s0 + S::kOutputTap), 200u);
    EXPECT_EQ(ram.half(s0 + S::kFeedback), 1);
    EXPECT_EQ(ram.half(s0 + S::kFeedForward), 2);
    EXPECT_EQ(ram.half(s0 + S::kOutputGain), 3);
    // Section 0 gets no chorus because its rate and depth words are 0. Section 1 gets no filter
    // because its cut-off word is 0.
    EXPECT_EQ(ram.word(s0 + S::kChorus), 0u);
    const uint32_t filter = state(CustomEffectState::kFilter);
    EXPECT_EQ(ram.word(s0 + S::kFilter), filter);
    EXPECT_EQ(ram.word(filter + LowPassFilter::kState), state(CustomEffectState::kFilterState));
    // The gain is 0x4000 minus half the cut-off, so B's section 0 cut-off of 0x3000 gives 0x4000 -
    // 0x1800.
    EXPECT_EQ(ram.half(filter + LowPassFilter::kGain), 0x4000 - 0x1800) << "_init_lpfilter ran";
    // Section 1: a chorus and no filter.
    const uint32_t chorus = state(CustomEffectState::kChorus);
    EXPECT_EQ(ram.word(s1 + S::kChorus), chorus);
    EXPECT_EQ(ram.word(s1 + S::kFilter), 0u);
    // Increment = (rate / 1000) * 2 / output rate, so 0.5 * 2 / 22500, about 4.44e-5.
    EXPECT_EQ(ram.f32(s1 + S::kModIncrement), static_cast<float>(static_cast<double>(500.0f / 1000.0f) * 2.0 / 22500.0));
    // Depth = depth / 1000 times the span between the taps, so 0.25 * (900 - 200) = 175.
    EXPECT_EQ(ram.f32(s1 + S::kModDepth), static_cast<float>(250.0 / 1000.0 * 700.0));
    // The starting value comes from the f32 planted at 0x80000668.
    EXPECT_EQ(ram.f32(s1 + S::kModValue), 0.5f);
    EXPECT_EQ(ram.word(s1 + S::kModOffset), 0u);
    EXPECT_EQ(ram.word(chorus + ChorusResampler::kState), state(CustomEffectState::kChorusState));
    EXPECT_EQ(ram.word(chorus + ChorusResampler::kFirst), 1u);
}

TEST_F(SynthSetup, EffectTypesOutsideTheTableAreRefused) {
    Call(ram).args({kGlobals, kConfig}).run(CustomInit);
    // Snapshot of the initial definition's three sections, which a refused type must leave alone.
    const auto before = ram.bytes(state(CustomEffectState::kSections), 3 * S::kSize);
    for (int32_t type : {2, 3, -1, -100}) {
        // Every type outside 0..1 returns 1, negative types included.
        EXPECT_EQ(Call(ram).args({static_cast<uint32_t>(type)}).run(ChangeCustomEffect).v0(), 1) << type;
    }
    EXPECT_EQ(ram.bytes(state(CustomEffectState::kSections), 3 * S::kSize), before);
    EXPECT_EQ(ram.byte(fx() + ReverbEffect::kSectionCount), 3);
}

TEST_F(SynthSetup, ALineOfLength0ClearsNothing) {
    Call(ram).args({kGlobals, kConfig}).run(CustomInit);
    const uint32_t line = state(CustomEffectState::kLine);
    ram.set_half(line, 0x1234);
    // A definition with count 0 and length 0.
    plant_definition(ram, 0x80391000, 0, {});
    // CustomFxSet takes a definition's address directly, not a table index.
    Call(ram).args({0x80391000}).run(CustomFxSet);
    EXPECT_EQ(ram.half(line), 0x1234);
    EXPECT_EQ(ram.word(fx() + ReverbEffect::kInput), line);
    EXPECT_EQ(ram.byte(fx() + ReverbEffect::kSectionCount), 0);
}

TEST_F(SynthSetup, TheTableMaximaAreZeroForAnEmptyTable) {
    // B has the most sections (2) and the longest line (5000). The initial definition's 3 sections
    // do not count here.
    EXPECT_EQ(Call(ram).run(GetFxMostSections_0000D7D0).v0(), 2);
    EXPECT_EQ(Call(ram).run(GetFxLongest_0000D810).v0(), 5000);
    // Zeroing the first entry empties the table, so both maxima fall to 0.
    ram.set_word(0x80019864, 0);
    EXPECT_EQ(Call(ram).run(GetFxMostSections_0000D7D0).v0(), 0);
    EXPECT_EQ(Call(ram).run(GetFxLongest_0000D810).v0(), 0);
}

// The effect's parameter routine, as the set-up installs it: each id names a field of one section.
TEST_F(SynthSetup, TheEffectsParameterRoutineSetsOneFieldOfOneSection) {
    Call(ram).args({kGlobals, kConfig}).run(CustomInit);
    // function_address::alFxParamHdl is the same 0x80011904 that the other tests expect.
    EXPECT_EQ(ram.word(fx() + ReverbEffect::kParamHandler), function_address::alFxParamHdl);
    const uint32_t sections = ram.word(fx() + ReverbEffect::kSections);
    constexpr uint32_t kValue = 0x80388000;
    // Parameter id = 2 + 8 * section + field; for example, section 1 field 0 is id 10. The value
    // is passed by address, and 0 is the success return.
    const auto set = [&](mivora_func_t* routine, uint32_t section, uint32_t field, int32_t value) {
        ram.set_word(kValue, static_cast<uint32_t>(value));
        EXPECT_EQ(Call(ram).args({fx(), 2 + 8 * section + field, kValue}).run(routine).v0(), 0);
    };
    struct Case {
        uint32_t section, field;
        int32_t value;
        uint32_t offset, width;
        uint32_t expected;
    };
    // Taps are rounded down to a multiple of 8 (1003 to 1000, 2047 to 2040). Gains are stored as
    // 16-bit halves, so -5 reads back as 0xFFFB.
    for (const Case c : {Case{1, 0, 1003, S::kInputTap, 4, 1000}, Case{1, 1, 2047, S::kOutputTap, 4, 2040},
                         Case{0, 2, 0x1234, S::kFeedback, 2, 0x1234}, Case{2, 3, -5, S::kFeedForward, 2, 0xFFFB},
                         Case{2, 4, 0x4000, S::kOutputGain, 2, 0x4000}}) {
        // alFxParamHdl and n_alFxParamHdl must give the same result for every case.
        for (mivora_func_t* routine : {alFxParamHdl, n_alFxParamHdl}) {
            // Clears the field first, so the expected value can only have come from the routine.
            ram.set_word(sections + S::kSize * c.section + c.offset, 0);
            set(routine, c.section, c.field, c.value);
            const uint32_t at = sections + S::kSize * c.section + c.offset;
            EXPECT_EQ(c.width == 4 ? ram.word(at) : ram.half(at), c.expected) << c.section << " " << c.field;
        }
    }
    // Rate and depth as the set-up computes them: 500 per 1000 at 22,500 Hz; depth 250 / 1000 of
    // the 1040-sample span between the taps.
    set(alFxParamHdl, 1, 5, 500);
    // Uses the same formula as at set-up: 500 / 1000 * 2 / 22500.
    EXPECT_FLOAT_EQ(ram.f32(sections + S::kSize + S::kModIncrement), static_cast<float>(0.5 * 2.0 / 22500.0));
    set(alFxParamHdl, 1, 6, 250);
    // After the cases above, section 1's taps are 1000 and 2040, a span of 1040, and 0.25 * 1040 =
    // 260.
    EXPECT_FLOAT_EQ(ram.f32(sections + S::kSize + S::kModDepth), 260.0f);
    // A section beyond the effect's three is not written.
    const std::vector<uint8_t> before = ram.bytes(sections, 4 * S::kSize);
    set(alFxParamHdl, 3, 0, 64);
    // Section 3 is id 26, which lies past the effect's three sections. The snapshot covers four
    // sections to show that those bytes stay unchanged.
    EXPECT_EQ(ram.bytes(sections, 4 * S::kSize), before);
}

TEST_F(SynthSetup, ClosingForgetsThePlayersAndTheDriver) {
    Call(ram).args({kGlobals, kConfig}).run(CustomInit);
    // A non-zero players pointer, so that the clearing can be seen.
    ram.set_word(kGlobals + D::kPlayers, 0x80399000);
    Call(ram).args({kGlobals}).run(n_alClose);
    EXPECT_EQ(ram.word(kGlobals + D::kPlayers), 0u);
    EXPECT_EQ(ram.word(D::kGlobalsWord), 0u);
    // Both the globals word and the driver address word are cleared.
    EXPECT_EQ(ram.word(D::kAddressWord), 0u);
}

// The synthesizer's own initialiser: the same driver, its effect built from the configuration's
// definition with parts of its own.
TEST_F(SynthSetup, TheSynthesizersOwnInitBuildsTheEffectFromTheConfigurationsDefinition) {
    constexpr uint32_t kOwn = 0x80392000;
    plant_definition(ram, kOwn, 600,
                     {{8, 200, 1, 2, 3, 500, 250, 0x3000}, {16, 900, 4, 5, 6, 0, 0, 0}, {32, 400, 7, 8, 9, 400, 100, 0x2000}});
    // Type 7 with a definition of its own, which n_alInit must use as given instead of the initial
    // one.
    ram.set_byte(kConfig + SynthConfig::kEffectType, 7);
    ram.set_word(kConfig + SynthConfig::kEffectDefinition, kOwn);
    Call(ram).args({kGlobals, kConfig}).run(n_alInit);
    EXPECT_EQ(ram.word(D::kGlobalsWord), kGlobals);
    EXPECT_EQ(driver(), kGlobals);
    EXPECT_EQ(ram.byte(kConfig + SynthConfig::kEffectType), 7) << "the configuration is taken as given";
    EXPECT_EQ(ram.word(kGlobals + D::kSubFrameLength), 184u);
    EXPECT_EQ(ram.word(aux() + AuxBus::kSourceCount), 4u);
    EXPECT_EQ(ram.word(ram.word(kGlobals + D::kMainBus) + MainBus::kSourcePull), 0x80012690u);
    ASSERT_NE(fx(), 0u);
    EXPECT_EQ(fx(), ram.word(aux() + AuxBus::kEffectSlots));
    EXPECT_EQ(ram.word(fx() + ReverbEffect::kParamHandler), 0x80011904u);
    // n_alInit leaves the shared state block unset; its parts come from the effect's own
    // allocation.
    EXPECT_EQ(ram.word(CustomEffectState::kAddress + CustomEffectState::kSections), 0u) << "no shared parts";

    // Sections, then the line of 600 samples, then per section its own chorus and filter parts.
    EXPECT_EQ(ram.byte(fx() + ReverbEffect::kSectionCount), 3);
    EXPECT_EQ(ram.word(fx() + ReverbEffect::kLength), 600u);
    const uint32_t sections = ram.word(fx() + ReverbEffect::kSections);
    const uint32_t line = ram.word(fx() + ReverbEffect::kBase);
    // The same 128 bytes for 3 sections as with CustomInit.
    EXPECT_EQ(line - sections, 128u);
    EXPECT_EQ(ram.word(fx() + ReverbEffect::kInput), line);
    for (uint32_t i = 0; i < 600; i++) ASSERT_EQ(ram.half(line + 2 * i), 0) << i;
    const uint32_t s0 = sections, s1 = s0 + S::kSize, s2 = s1 + S::kSize;
    // The line is 600 samples (1200 bytes), so section 0's chorus starts right after it. Its state
    // follows at +64, the filter at +96, and the filter's state 48 bytes past the filter.
    EXPECT_EQ(ram.word(s0 + S::kChorus), line + 1200);
    EXPECT_EQ(ram.word(ram.word(s0 + S::kChorus) + ChorusResampler::kState), line + 1200 + 64);
    EXPECT_EQ(ram.word(s0 + S::kFilter), line + 1200 + 96);
    EXPECT_EQ(ram.word(ram.word(s0 + S::kFilter) + LowPassFilter::kState), line + 1200 + 96 + 48);
    EXPECT_EQ(ram.half(ram.word(s0 + S::kFilter) + LowPassFilter::kGain), 0x4000 - 0x1800) << "_init_lpfilter ran";
    EXPECT_EQ(ram.word(s1 + S::kChorus), 0u);
    // Section 1's rate, depth and cut-off words are all 0, so it gets neither part.
    EXPECT_EQ(ram.word(s1 + S::kFilter), 0u);
    EXPECT_EQ(ram.word(s1 + S::kOutputTap), 600u) << "a tap beyond the line is kept within it";
    EXPECT_EQ(ram.half(s1 + S::kFeedback), 4);
    EXPECT_NE(ram.word(s2 + S::kChorus), ram.word(s0 + S::kChorus)) << "each section has its own chorus";
    EXPECT_NE(ram.word(s2 + S::kFilter), ram.word(s0 + S::kFilter));
    // 100 / 1000 of section 2's span, 400 - 32 = 368, which gives 36.8.
    EXPECT_EQ(ram.f32(s2 + S::kModDepth), static_cast<float>(100.0 / 1000.0 * 368.0));

    // A second init changes nothing.
    const auto heap = ram.bytes(kHeap, 16);
    // As with CustomInit, a second call leaves the globals word and the heap record alone.
    Call(ram).args({0x800C0000, kConfig}).run(n_alInit);
    EXPECT_EQ(ram.word(D::kGlobalsWord), kGlobals);
    EXPECT_EQ(ram.bytes(kHeap, 16), heap);
}

TEST_F(SynthSetup, TheSynthesizersOwnInitWithoutAnEffectPullsTheAuxBus) {
    // Type 0 means no effect: fx() stays 0 and the aux bus is pulled directly, as after
    // CustomSynNew.
    ram.set_byte(kConfig + SynthConfig::kEffectType, 0);
    Call(ram).args({kGlobals, kConfig}).run(n_alInit);
    EXPECT_EQ(fx(), 0u);
    EXPECT_EQ(ram.word(ram.word(kGlobals + D::kMainBus) + MainBus::kSourcePull), 0x80011490u);
}

// Field 7 of a section is its filter's cut-off: the coefficients follow it; a section without
// a filter takes none. The initial definition's switched to B: section 0 is filtered, 1 not.
TEST_F(SynthSetup, TheEffectsParameterRoutineSetsAFiltersCutOff) {
    Call(ram).args({kGlobals, kConfig}).run(CustomInit);
    EXPECT_EQ(Call(ram).args({1}).run(ChangeCustomEffect).v0(), 0);
    const uint32_t sections = ram.word(fx() + ReverbEffect::kSections);
    // B's section 0 has cut-off 0x3000 and so has a filter; section 1 has cut-off 0 and so has
    // none.
    const uint32_t filter = ram.word(sections + S::kFilter);
    ASSERT_NE(filter, 0u);
    ASSERT_EQ(ram.word(sections + S::kSize + S::kFilter), 0u);
    constexpr uint32_t kValue = 0x80388000;
    for (mivora_func_t* routine : {alFxParamHdl, n_alFxParamHdl}) {
        // Cleared so that the routine's write of 1 can be seen.
        ram.set_word(filter + LowPassFilter::kFirst, 0);
        ram.set_word(kValue, 0x2000);
        // Id 2 + 7 = 9 is section 0's cut-off. The new cut-off of 0x2000 gives a gain of 0x4000 -
        // 0x1000.
        EXPECT_EQ(Call(ram).args({fx(), 2 + 7, kValue}).run(routine).v0(), 0);
        EXPECT_EQ(ram.half(filter + LowPassFilter::kCutOff), 0x2000);
        EXPECT_EQ(ram.half(filter + LowPassFilter::kGain), 0x4000 - 0x1000) << "coefficients derived again";
        // The coefficient at byte 16 also takes half the cut-off, 0x1000.
        EXPECT_EQ(ram.half(filter + LowPassFilter::kCoefficients + 16), 0x1000);
        EXPECT_EQ(ram.word(filter + LowPassFilter::kFirst), 1u);
        const std::vector<uint8_t> before = ram.bytes(sections + S::kSize, S::kSize);
        // Id 17 is section 1's cut-off. The call still returns 0 but changes none of that
        // section's bytes.
        EXPECT_EQ(Call(ram).args({fx(), 2 + 8 + 7, kValue}).run(routine).v0(), 0);
        EXPECT_EQ(ram.bytes(sections + S::kSize, S::kSize), before) << "no filter, nothing set";
    }
}

} // namespace
