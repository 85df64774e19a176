// Data operations and control flow of live-translated code, on hand-written MIPS functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfenv>

#include "live_harness.h"
#include "mips_encode.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace mips_encode;
using namespace n64mivora_test;
using quorix_test::Call;

// Each call re-initialises the live compiler before translating; code_context lays the functions
// out one after another.
std::unique_ptr<TranslatedMod> translate(std::vector<std::vector<uint32_t>> functions,
                                         N64Mivora::LiveGeneratorInputs inputs = default_inputs()) {
    N64Mivora::live_mivorailer_init();
    return translate_context(code_context(functions), std::move(inputs));
}

struct RegValue {
    int reg;
    uint64_t value;
};

struct DataCase {
    const char* name;
    // The instructions of one function, whose final jr ra returns to the harness.
    std::vector<uint32_t> code;  // runs to jr ra
    // Register values set before the call; registers not named keep the Call's starting values.
    std::vector<RegValue> inputs;
    std::vector<RegValue> expected;
};

// Treats r0 through r31 of mivora_context as one array of uint64_t, so reg n names rn; this relies
// on those fields being laid out consecutively.
uint64_t& gpr(mivora_context& ctx, int reg) { return (&ctx.r0)[reg]; }

// Worked numbers: -7 / 2 gives lo -3 and hi -1; a division by zero leaves the dividend in hi and
// lo -1 for a non-negative dividend, 1 for a negative one. multu of all ones multiplies 0xFFFFFFFF
// by itself, 0xFFFFFFFE00000001, so hi is 0xFFFFFFFE sign-extended (-2) and lo 1. dmult of 2^32 by
// 2^32 is 2^64: hi 1, lo 0. dsll32 by 4 shifts by 36, and dsra32 by 0 shifts that back by 32,
// sign-extending 0xF0000010.
TEST(LiveOperations, DataOperationsTable) {
    const DataCase cases[] = {
        {"div 5 / 0: hi dividend, lo -1", {div(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, 5}, {a1, 0}}, {{v0, 5}, {v1, ~0ull}}},
        {"div -5 / 0: lo 1", {div(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, ~4ull}, {a1, 0}}, {{v0, ~4ull}, {v1, 1}}},
        {"divu 5 / 0: lo -1", {divu(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, 5}, {a1, 0}}, {{v0, 5}, {v1, ~0ull}}},
        {"div truncates toward zero, remainder takes the dividend's sign", {div(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, static_cast<uint64_t>(-7)}, {a1, 2}}, {{v0, static_cast<uint64_t>(-1)}, {v1, static_cast<uint64_t>(-3)}}},
        {"div of INT32_MIN by -1", {div(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, 0xFFFFFFFF80000000ull}, {a1, ~0ull}}, {{v0, 0}, {v1, 0xFFFFFFFF80000000ull}}},
        {"ddiv 0x8000000000000000 / -1", {ddiv(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, 0x8000000000000000ull}, {a1, ~0ull}}, {{v0, 0}, {v1, 0x8000000000000000ull}}},
        {"ddiv 100 / -1 still negates", {ddiv(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, 100}, {a1, ~0ull}}, {{v0, 0}, {v1, static_cast<uint64_t>(-100)}}},
        {"ddivu by zero", {ddivu(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, 0x123456789ull}, {a1, 0}}, {{v0, 0x123456789ull}, {v1, ~0ull}}},
        {"mult 0x7FFFFFFF * 2", {mult(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, 0x7FFFFFFF}, {a1, 2}}, {{v0, 0}, {v1, 0xFFFFFFFFFFFFFFFEull}}},
        {"mult sign-extends", {mult(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, static_cast<uint64_t>(-3)}, {a1, 5}}, {{v0, ~0ull}, {v1, static_cast<uint64_t>(-15)}}},
        {"multu of all ones", {multu(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, ~0ull}, {a1, ~0ull}}, {{v0, static_cast<uint64_t>(-2)}, {v1, 1}}},
        {"dmult 128-bit high half", {dmult(a0, a1), mfhi(v0), mflo(v1), jr(ra), nop()},
         {{a0, 0x100000000ull}, {a1, 0x100000000ull}}, {{v0, 1}, {v1, 0}}},
        {"lui 0x8000", {lui(v0, 0x8000), jr(ra), nop()}, {}, {{v0, 0xFFFFFFFF80000000ull}}},
        {"addiu wraps and sign-extends", {addiu(v0, a0, 1), jr(ra), nop()},
         {{a0, 0x7FFFFFFF}}, {{v0, 0xFFFFFFFF80000000ull}}},
        {"write to zero is dropped", {addiu(zero, a0, 1), addu(v0, zero, zero), jr(ra), nop()},
         {{a0, 5}, {v0, 99}}, {{v0, 0}, {zero, 0}}},
        {"not form of nor", {nor(v0, a0, zero), jr(ra), nop()}, {{a0, 0x0F0F}}, {{v0, ~0x0F0Full}}},
        {"bnez form translates", {bne(a0, zero, 2), addiu(v0, zero, 1), addiu(v0, zero, 2), jr(ra), nop()},
         {{a0, 3}}, {{v0, 1}}},
        {"negu form", {subu(v0, zero, a0), jr(ra), nop()}, {{a0, 5}}, {{v0, static_cast<uint64_t>(-5)}}},
        {"dsll32 and dsra32", {dsll32(v0, a0, 4), dsra32(v1, v0, 0), jr(ra), nop()},
         {{a0, 0x0F000001}}, {{v0, 0xF000001000000000ull}, {v1, 0xFFFFFFFFF0000010ull}}},
        {"sra shifts the sign-extended register", {sra(v0, a0, 4), jr(ra), nop()},
         {{a0, 0xFFFFFFFF80000000ull}}, {{v0, 0xFFFFFFFFF8000000ull}}},
        // slt / sltu followed at once by a branch on their result: the branch uses the
        // compare's flags, the register still gets the result.
        {"slt then bnez, taken", {r_type(a0, a1, t0, 0, 42), bne(t0, zero, 2), addiu(v0, zero, 1), addiu(v0, zero, 2), jr(ra), nop()},
         {{a0, static_cast<uint64_t>(-3)}, {a1, 2}}, {{v0, 1}, {t0, 1}}},
        {"slt then bnez, not taken", {r_type(a0, a1, t0, 0, 42), bne(t0, zero, 2), addiu(v0, zero, 1), addiu(v0, zero, 2), jr(ra), nop()},
         {{a0, 5}, {a1, 2}}, {{v0, 2}, {t0, 0}}},
        {"sltu then beqz, taken", {r_type(a0, a1, t0, 0, 43), beq(t0, zero, 2), addiu(v0, zero, 1), addiu(v0, zero, 2), jr(ra), nop()},
         {{a0, static_cast<uint64_t>(-3)}, {a1, 2}}, {{v0, 1}, {t0, 0}}},
        {"sltu then beqz, not taken", {r_type(a0, a1, t0, 0, 43), beq(t0, zero, 2), addiu(v0, zero, 1), addiu(v0, zero, 2), jr(ra), nop()},
         {{a0, 1}, {a1, 2}}, {{v0, 2}, {t0, 1}}},
        // v0 only ever holds 32-bit results, so its adds skip the sign extension; every 64-bit
        // use (daddu, the branch, the value left in the register) still sees the whole value.
        {"32-bit adds past the sign bit, then 64-bit uses",
         {lui(v0, 0x7FFF), addiu(v0, v0, 0x7FFF), addiu(v0, v0, 0x7FFF), addiu(v0, v0, 0x7FFF), daddu(v1, v0, zero),
          r_type(v0, zero, a3, 0, 42), i_type(1, v0, 0, 2), nop(), addiu(t0, zero, 1), jr(ra), nop()},
         {{t0, 0}}, {{v0, 0xFFFFFFFF80007FFDull}, {v1, 0xFFFFFFFF80007FFDull}, {a3, 1}, {t0, 0}}},
        {"32-bit results compared by their low halves",
         {addiu(v0, zero, -1), addiu(v0, v0, 0), addiu(v1, zero, 0x7FFF), sll(v1, v1, 16), sll(v1, v1, 1),
          addiu(v1, v1, -1), r_type(v1, v0, a3, 0, 43), beq(v0, v1, 2), nop(), addiu(t0, zero, 1), jr(ra), nop()},
         {}, {{v0, ~0ull}, {v1, 0xFFFFFFFFFFFDFFFFull}, {a3, 1}, {t0, 1}}},
        {"daddu keeps 64 bits", {daddu(v0, a0, a1), jr(ra), nop()},
         {{a0, 0x100000000ull}, {a1, 0xFFFFFFFFull}}, {{v0, 0x1FFFFFFFFull}}},
    };
    // Each case gets its own console RAM and translation, so no state passes between cases.
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        quorix_test::ConsoleRam ram;
        auto mod = translate({c.code});
        ASSERT_TRUE(mod->translated);
        Call call(ram);
        // Inputs are written after the Call is built, overriding its starting register values.
        for (const RegValue& in : c.inputs) gpr(call.ctx, in.reg) = in.value;
        call.run(mod->output.functions[0]);
        for (const RegValue& out : c.expected) EXPECT_EQ(gpr(call.ctx, out.reg), out.value) << "register " << out.reg;
    }
}

// Console bytes live in host memory with each 32-bit word byte-swapped, so console address a sits
// at host offset a ^ 3.
TEST(LiveOperations, MemoryFollowsTheConsoleLayout) {
    quorix_test::ConsoleRam ram;
    auto mod = translate({{lb(v0, a0, 1), lbu(v1, a0, 1), lh(t0, a0, 2), lw(t1, a0, 4), jr(ra), nop()},
                          {sd(a1, a0, 8), ld(v0, a0, 8), sb(a1, a0, 3), jr(ra), nop()},
                          {swl(a1, a0, 0), lwr(v0, a0, 7), jr(ra), nop()}});
    ASSERT_TRUE(mod->translated);
    uint8_t* host = ram.rdram();
    host[2] = 0x85;                        // console 0x80000001 is host offset 2
    host[0] = 0x34;                        // console 0x80000002 is host offset 0..1
    host[1] = 0x92;
    ram.set_word(0x80000004, 0xCAFEF00D);
    Call loads(ram);
    loads.a(0, 0x80000000).run(mod->output.functions[0]);
    // lb sign-extends 0x85 to -123, while lbu keeps 0x85.
    EXPECT_EQ(loads.ctx.r2, static_cast<uint64_t>(-123));
    EXPECT_EQ(loads.ctx.r3, 0x85u);
    // The halfword at console 0x80000002 is host[1]:host[0], 0x9234, which lh sign-extends.
    EXPECT_EQ(loads.ctx.r8, static_cast<uint64_t>(static_cast<int16_t>(0x9234)));
    EXPECT_EQ(loads.ctx.r9, 0xFFFFFFFFCAFEF00Dull);

    Call stores(ram);
    stores.a(0, 0x80000100);
    stores.ctx.r5 = 0x1122334455667788ull;
    stores.run(mod->output.functions[1]);
    // sd writes a doubleword as two words, the high word at the lower address.
    EXPECT_EQ(ram.word(0x80000108), 0x11223344u);  // high word first
    EXPECT_EQ(ram.word(0x8000010C), 0x55667788u);
    EXPECT_EQ(stores.ctx.r2, 0x1122334455667788ull);
    // sb at offset 3 stores the low byte of a1, 0x88.
    EXPECT_EQ(ram.byte(0x80000103), 0x88u);

    // swl at an aligned address stores the whole word; lwr at offset 3 loads it whole.
    Call partial(ram);
    partial.a(0, 0x80000200);
    partial.ctx.r5 = 0xFFFFFFFF89ABCDEFull;
    // Word 0x80000204 is what lwr at 0x80000207 reads; 0x80000207 is its last byte.
    ram.set_word(0x80000204, 0x89ABCDEF);
    partial.run(mod->output.functions[2]);
    EXPECT_EQ(ram.word(0x80000200), 0x89ABCDEFu);
    EXPECT_EQ(partial.ctx.r2, 0xFFFFFFFF89ABCDEFull);
}

TEST(LiveOperations, WildPointersWrapInsideTheConsoleReservation) {
    // A register holding a value that is not a sign-extended address must not reach host
    // memory beyond the 4 GiB reservation: the access uses the low 32 bits only.
    quorix_test::ConsoleRam ram;
    // The access address is a0 + offset; with a0 = 0x0000001280000000 only the low 32 bits,
    // 0x80000000, pick the RAM word.
    auto mod = translate({{lw(v0, a0, 4), sw(a1, a0, 8), jr(ra), nop()}});
    ASSERT_TRUE(mod->translated);
    ram.set_word(0x80000004, 0x12345678);
    Call call(ram);
    call.ctx.r4 = 0x0000001280000000ull;
    call.ctx.r5 = 0xABCD;
    call.run(mod->output.functions[0]);
    EXPECT_EQ(call.ctx.r2, 0x12345678u);
    EXPECT_EQ(ram.word(0x80000008), 0xABCDu);
}

// Relocation types 5 and 6 are the MIPS ELF hi16 and lo16 types. Section 0 sits at 0x80100000, so
// the first pair builds 0x80118000: the low half 0x8000 is sign-extended to -0x8000 by addiu, so
// the high half must be 0x8012 for 0x80120000 - 0x8000. The second pair loads the word at
// 0x80100010.
TEST(LiveOperations, RelocatedAddressPairWithHighLowHalf) {
    quorix_test::ConsoleRam ram;
    auto ctx = code_context({{lui(v0, 0), addiu(v0, v0, 0), lui(v1, 0), lw(v1, v1, 0), jr(ra), nop()}});
    // hi16/lo16 of section 0 + 0x18000 (low half 0x8000 or more) and of + 0x10.
    ctx.sections[0].relocs = {{0x80100000, 0x18000, 0, 0, 5, false},
                              {0x80100004, 0x18000, 0, 0, 6, false},
                              {0x80100008, 0x10, 0, 0, 5, false},
                              {0x8010000C, 0x10, 0, 0, 6, false}};
    N64Mivora::live_mivorailer_init();
    auto mod = translate_context(std::move(ctx));
    ASSERT_TRUE(mod->translated);
    ram.set_word(0x80100010, 0x5EED);
    Call call(ram);
    call.run(mod->output.functions[0]);
    EXPECT_EQ(call.ctx.r2, 0xFFFFFFFF80118000ull);
    EXPECT_EQ(call.ctx.r3, 0x5EEDu);
    // The addresses are read when the code runs: moving the section moves the accesses.
    mod->section_addresses[0] = static_cast<int32_t>(0x80200000u);
    ram.set_word(0x80200010, 0xBEEF);
    Call moved(ram);
    moved.run(mod->output.functions[0]);
    EXPECT_EQ(moved.ctx.r2, 0xFFFFFFFF80218000ull);
    EXPECT_EQ(moved.ctx.r3, 0xBEEFu);
}

// With a0 = 0 the branch is taken and its delay slot runs, reaching jr ra with v0 = 1; otherwise
// the slot is annulled and only the add of 10 runs.
TEST(LiveOperations, BranchLikelyAnnulsItsDelaySlotWhenNotTaken) {
    quorix_test::ConsoleRam ram;
    // beql a0, zero, +2 ; addiu v0, v0, 1 (delay) ; addiu v0, v0, 10 ; jr ra ; nop
    auto mod = translate({{beql(a0, zero, 2), addiu(v0, v0, 1), addiu(v0, v0, 10), jr(ra), nop()}});
    ASSERT_TRUE(mod->translated);
    Call taken(ram);
    taken.a(0, 0).run(mod->output.functions[0]);
    EXPECT_EQ(taken.ctx.r2, 1u);
    Call not_taken(ram);
    not_taken.a(0, 5).run(mod->output.functions[0]);
    EXPECT_EQ(not_taken.ctx.r2, 10u);
}

TEST(LiveOperations, JumpAndLinkRunsItsDelaySlotBeforeTheCallee) {
    quorix_test::ConsoleRam ram;
    // f0 is nine words, the last a nop, so the callee starts at word 9, 0x80100024.
    const uint32_t callee = 0x80100000u + 4 * 9;
    auto mod = translate({{addiu(sp, sp, -8), sw(ra, sp, 0), jal(callee), addiu(a0, zero, 7), lw(ra, sp, 0),
                           addiu(v0, v0, 100), jr(ra), addiu(sp, sp, 8), nop()},
                          {addu(v0, a0, a0), jr(ra), nop()}});
    ASSERT_TRUE(mod->translated);
    Call call(ram);
    call.a(0, 1).run(mod->output.functions[0]);
    // The callee returns 7 + 7 = 14, and f0 adds 100 after restoring ra.
    EXPECT_EQ(call.ctx.r2, 114u);  // the callee saw a0 = 7
    EXPECT_EQ(call.sp(), quorix_test::kTestStackTop);
}

// lui t0, %hi(table); sll t1, a0, 2; addu t0, t0, t1; lw t0, %lo(table)(t0); jr t0; nop;
// three cases setting v0, each returning.
std::vector<uint32_t> switch_function(uint32_t table) {
    // lo is the sign-extended low half and hi is chosen so (hi << 16) + lo == table; for
    // 0x80100030 that is hi 0x8010 and lo 0x30. A low half of 0x8000 or more raises hi by one to
    // make up for the sign extension.
    const int32_t lo = static_cast<int16_t>(table & 0xFFFF);
    const int32_t hi = static_cast<int32_t>((table - lo) >> 16);
    return {lui(t0, hi), sll(t1, a0, 2), addu(t0, t0, t1), lw(t0, t0, lo), jr(t0), nop(),
            jr(ra), addiu(v0, zero, 10), jr(ra), addiu(v0, zero, 20), jr(ra), addiu(v0, zero, 30)};
}

std::unique_ptr<TranslatedMod> switch_mod() {
    const uint32_t base = 0x80100000u;
    // The table follows the twelve-word function directly, at 0x80100030; its three entries point
    // at the case bodies in words 6, 8 and 10.
    const uint32_t table = base + 4 * 12;
    N64Mivora::live_mivorailer_init();
    auto ctx = code_context({switch_function(table)}, base, {base + 4 * 6, base + 4 * 8, base + 4 * 10});
    return translate_context(std::move(ctx));
}

TEST(LiveOperations, JumpTableSelectsItsCases) {
    quorix_test::ConsoleRam ram;
    auto mod = switch_mod();
    ASSERT_TRUE(mod->translated);
    // Index i reads entry i, the case setting v0 to 10, 20 or 30.
    for (uint32_t i = 0; i < 3; i++) {
        Call call(ram);
        call.a(0, i).run(mod->output.functions[0]);
        EXPECT_EQ(call.ctx.r2, 10u * (i + 1));
    }
}

TEST(LiveOperationsDeathTest, IndexOnePastTheJumpTableTraps) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Index 3 is one entry past the three-entry table; the message names the jr t0 at word 4,
    // 0x80100010, and the table's address.
    EXPECT_EXIT(
        {
            quorix_test::ConsoleRam ram;
            auto mod = switch_mod();
            dup2(2, 1);  // the runtime reports on standard output
            Call call(ram);
            call.a(0, 3).run(mod->output.functions[0]);
        },
        testing::ExitedWithCode(1), "Switch-case out of bounds in f0 at 0x80100010 for jump table at 0x80100030");
}

// A code section and a read-only data section placed apart in the image (not where the code
// section's layout would put them): the table is found through the relocation of its address.
std::unique_ptr<TranslatedMod> rodata_switch_mod() {
    // The code has no sll, so a0 is added to the table address as a byte offset, and callers pass
    // 0 or 4.
    const uint32_t base = 0x80100000u, rodata = 0x80300000u;
    N64Mivora::live_mivorailer_init();
    auto ctx = code_context({{lui(t0, 0x8030), addiu(t0, t0, 0x10), addu(t0, t0, a0), lw(t0, t0, 0), jr(t0), nop(),
                              jr(ra), addiu(v0, zero, 10), jr(ra), addiu(v0, zero, 20)}},
                            base);
    // Filler pads the image so the read-only section's bytes start at ROM offset 0x100, away from
    // the code's 40 bytes.
    ctx.rom.resize(0x100, 0xEE);
    N64Mivora::Section section;
    section.rom_addr = 0x100;
    section.ram_addr = rodata;
    // Six words: four zero words, then the two case addresses at offsets 0x10 and 0x14, which is
    // where the relocation points.
    section.size = 0x18;
    section.relocatable = true;
    section.name = ".rodata";
    for (uint32_t w : {0u, 0u, 0u, 0u, base + 4 * 6, base + 4 * 8}) {
        // Each word is appended most significant byte first.
        for (int i = 3; i >= 0; i--) ctx.rom.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    ctx.sections.push_back(section);
    // The read-only section has no functions, but every section needs an entry here.
    ctx.section_functions.push_back({});
    // hi (type 5) on the lui at base and lo (type 6) on the addiu at base + 4 both target section
    // 1 + 0x10, 0x80300010.
    N64Mivora::Reloc hi, lo;
    hi.address = base;
    hi.type = 5;
    hi.target_section = 1;
    hi.target_section_offset = 0x10;
    lo = hi;
    lo.address = base + 4;
    lo.type = 6;
    ctx.sections[0].relocs = {hi, lo};
    return translate_context(std::move(ctx));
}

TEST(LiveOperations, JumpTableInReadOnlyDataIsReadFromItsSection) {
    quorix_test::ConsoleRam ram;
    auto mod = rodata_switch_mod();
    ASSERT_TRUE(mod->translated);
    for (uint32_t i = 0; i < 2; i++) {
        Call call(ram);
        call.a(0, 4 * i).run(mod->output.functions[0]);
        EXPECT_EQ(call.ctx.r2, 10u * (i + 1));
    }
}

TEST(LiveOperationsDeathTest, IndexBetweenTwoJumpTableEntriesTraps) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Byte offset 2 is not a multiple of four, so it names no entry and must trap, reporting the
    // table at 0x80300010.
    EXPECT_EXIT(
        {
            quorix_test::ConsoleRam ram;
            auto mod = rodata_switch_mod();
            dup2(2, 1);  // the runtime reports on standard output
            Call call(ram);
            call.a(0, 2).run(mod->output.functions[0]);
        },
        testing::ExitedWithCode(1), "Switch-case out of bounds in f0 at 0x80100010 for jump table at 0x80300010");
}

struct TrapCase {
    const char* name;
    uint32_t trap;
    // Values for a0 and a1; a1 is unused by the immediate forms.
    uint64_t a0, a1;
    // Whether the trap must end the process; when it does not, v0 ends as 1.
    bool fires;
};

TEST(LiveOperationsDeathTest, ConditionalTrapsEndThroughTheRuntimeNamingFunctionAndAddress) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const uint64_t minus_one = ~0ull, minus_five = static_cast<uint64_t>(-5);
    // Signed and unsigned forms differ on -1: tge finds 2 >= -1, tgeu finds 0xFFFFFFFFFFFFFFFF >=
    // 2. tgeiu sign-extends -5 to 0xFFFFFFFFFFFFFFFB and compares unsigned, so -1 is above it and
    // 7 below.
    const TrapCase cases[] = {
        {"teq equal", teq(a0, a1), 0, 0, true},
        {"teq different", teq(a0, a1), 1, 0, false},
        {"tne different", tne(a0, a1), 1, 0, true},
        {"tne equal", tne(a0, a1), 3, 3, false},
        {"tge signed", tge(a0, a1), 2, minus_one, true},
        {"tge below", tge(a0, a1), minus_one, 2, false},
        {"tgeu unsigned", tgeu(a0, a1), minus_one, 2, true},
        {"tgeu below", tgeu(a0, a1), 2, minus_one, false},
        {"tlt signed", tlt(a0, a1), minus_one, 2, true},
        {"tlt not below", tlt(a0, a1), 2, 2, false},
        {"tltu unsigned", tltu(a0, a1), 2, minus_one, true},
        {"tltu not below", tltu(a0, a1), minus_one, 2, false},
        {"teqi", teqi(a0, -5), minus_five, 0, true},
        {"teqi different", teqi(a0, -5), 5, 0, false},
        {"tnei", tnei(a0, 4), 5, 0, true},
        {"tnei equal", tnei(a0, 4), 4, 0, false},
        {"tgei", tgei(a0, -5), minus_five, 0, true},
        {"tgei below", tgei(a0, -5), static_cast<uint64_t>(-6), 0, false},
        {"tgeiu compares the sign-extended immediate unsigned", tgeiu(a0, -5), minus_one, 0, true},
        {"tgeiu below", tgeiu(a0, -5), 7, 0, false},
        {"tlti", tlti(a0, 0), minus_one, 0, true},
        {"tlti not below", tlti(a0, 0), 0, 0, false},
        {"tltiu", tltiu(a0, -1), 7, 0, true},
        {"tltiu not below", tltiu(a0, 7), 7, 0, false},
    };
    for (const TrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole translation and call happen inside the lambda, so under EXPECT_EXIT they run
        // in the child process.
        auto run = [&] {
            quorix_test::ConsoleRam ram;
            auto mod = translate({{addiu(v0, zero, 0), c.trap, addiu(v0, zero, 1), jr(ra), nop()}});
            // Exit code 3 keeps a failed translation from passing as the trap's exit code 1.
            if (!mod->translated) std::exit(3);
            Call call(ram);
            call.ctx.r4 = c.a0;
            call.ctx.r5 = c.a1;
            call.run(mod->output.functions[0]);
            return call.ctx.r2;
        };
        if (c.fires) {
            // The trap is word 1 of the function, 0x80100004.
            EXPECT_EXIT(run(), testing::ExitedWithCode(1), "Trap instruction fired in f0 at 0x80100004");
        } else {
            EXPECT_EQ(run(), 1u);
        }
    }
}

// fmt 16 is single and 17 is double; each case converts f12 into f2 as a 64-bit integer and moves
// it to v0 with dmfc1.
TEST(LiveOperations, LongConversionsOfSinglesAndDoubles) {
    struct Case {
        const char* name;
        uint32_t fmt;
        uint32_t (*op)(uint32_t, uint32_t, uint32_t);
        double value;
        int64_t expected;
    };
    // Worked number: -7.5e11 - 0.5 is -750000000000.5, which rounds away from zero to
    // -750000000001.
    const Case cases[] = {
        {"trunc.l.s", 16, trunc_l, -2.75, -2},
        {"trunc.l.d", 17, trunc_l, 6.0e12 + 0.9, 6000000000000},
        {"round.l.s halves away from zero", 16, round_l, 2.5, 3},
        {"round.l.d", 17, round_l, -7.5e11 - 0.5, -750000000001},
        {"ceil.l.s", 16, ceil_l, -1.5, -1},
        {"ceil.l.d", 17, ceil_l, 1.0e13 + 0.25, 10000000000001},
        {"floor.l.s", 16, floor_l, -1.5, -2},
        {"floor.l.d", 17, floor_l, -3.0e12 - 0.25, -3000000000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorix_test::ConsoleRam ram;
        auto mod = translate({{c.op(c.fmt, 2, 12), dmfc1(v0, 2), jr(ra), nop()}});
        ASSERT_TRUE(mod->translated);
        Call call(ram);
        c.fmt == 16 ? call.f12(static_cast<float>(c.value)) : call.f12d(c.value);
        call.run(mod->output.functions[0]);
        EXPECT_EQ(static_cast<int64_t>(call.ctx.r2), c.expected);
    }
}

TEST(LiveOperations, FloatingPointControlRegisterReadsBack) {
    quorix_test::ConsoleRam ram;
    auto mod = translate({{ctc1(a0, 31), cfc1(v0, 31), ctc1(zero, 31), cfc1(v1, 31), jr(ra), nop()}});
    ASSERT_TRUE(mod->translated);
    Call call(ram);
    // Of 0xFFFFFF03 only 3 reads back; writing zero then must also return the host rounding mode
    // to nearest, checked below.
    call.a(0, 0xFFFFFF03u).run(mod->output.functions[0]);
    EXPECT_EQ(call.ctx.r2, 3u);
    EXPECT_EQ(call.ctx.r3, 0u);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(LiveOperations, StatusRegisterGoesThroughTheRuntime) {
    quorix_test::ConsoleRam ram;
    auto mod = translate({{mtc0(a0, 12), mfc0(v0, 12), jr(ra), nop()}});
    ASSERT_TRUE(mod->translated);
    Call call(ram);
    // Bit 26 is the FR bit of the status register; its write goes through the runtime via
    // status_write.
    call.a(0, 0x04000000u).run(mod->output.functions[0]);
    EXPECT_EQ(call.ctx.r2, 0x04000000u);
    EXPECT_EQ(call.ctx.fr_mode, 1);  // the FR bit switched the odd-register view
    EXPECT_EQ(call.ctx.f_odd, &call.ctx.f1.u32l);
}

TEST(LiveOperations, BranchToALabelNeverPlacedFailsFinish) {
    // A branch out of the function to an address where no function starts: translation warns
    // and goes on, but the label is never placed, so the body cannot be finished.
    N64Mivora::live_mivorailer_init();
    // The branch target, 0x80100004 + 400, lies outside the function and no function starts there.
    auto ctx = code_context({{beq(a0, zero, 100), nop(), jr(ra), nop()}});
    N64Mivora::LiveGenerator generator(1, default_inputs());
    std::ostringstream text;
    testing::internal::CaptureStderr();
    // Translation only warns and returns true; the failure shows when the generator finishes.
    EXPECT_TRUE(N64Mivora::mivoraile_function_live(generator, ctx, 0, text, {}, true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is branching outside of the function"), std::string::npos);
    EXPECT_FALSE(generator.finish().good);
}

struct RefusedCase {
    const char* name;
    std::vector<uint32_t> code;
    const char* message;
};

TEST(LiveOperations, UntranslatableInstructionsFailTheFunctionWithAMessage) {
    // Each case must make translation return false and print both its own message and the general
    // "Error in mivorailing f0" line.
    const RefusedCase cases[] = {
        {"syscall has no handler", {mips_encode::syscall(), jr(ra), nop()}, "Syscall at 0x80100000 in f0 cannot be translated"},
        {"sync is in no table", {mips_encode::sync(), jr(ra), nop()}, "Unhandled instruction: sync"},
        {"mfc0 of register 9", {mfc0(t0, 9), jr(ra), nop()}, "Unhandled cop0 register in mfc0: 9"},
        {"cfc1 of register 0", {cfc1(t0, 0), jr(ra), nop()}, "Invalid FP control register for cfc1: 0"},
        {"jalr with rd 8", {jalr(t0, t9), nop(), jr(ra), nop()}, "Invalid return address reg for jalr: f8"},
        {"jump out of the function to nothing", {j(0x80200000), nop()}, "Unhandled branch in f0 at 0x80100000 to 0x80200000"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        N64Mivora::live_mivorailer_init();
        auto ctx = code_context({c.code});
        N64Mivora::LiveGenerator generator(1, default_inputs());
        std::ostringstream text;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(N64Mivora::mivoraile_function_live(generator, ctx, 0, text, {}, true));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("Error in mivorailing f0"), std::string::npos) << err;
    }
}

// Process-wide; only the last test changes it.
int pauses = 0;
void count_pause(uint8_t*) { pauses++; }

TEST(LiveOperations, BranchToItselfParksTheThread) {
    quorix_test::ConsoleRam ram;
    auto inputs = default_inputs();
    inputs.pause_self = &count_pause;
    // b . ; addiu v0, zero, 4 (delay slot, still run in sequence) ; jr ra ; nop
    auto mod = translate({{beq(zero, zero, -1), addiu(v0, zero, 4), jr(ra), nop()}}, inputs);
    ASSERT_TRUE(mod->translated);
    Call call(ram);
    call.run(mod->output.functions[0]);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(call.ctx.r2, 4u);
}

}  // namespace
