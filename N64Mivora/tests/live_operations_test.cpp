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
    std::vector<uint32_t> code;  // runs to jr ra
    std::vector<RegValue> inputs;
    std::vector<RegValue> expected;
};

uint64_t& gpr(mivora_context& ctx, int reg) { return (&ctx.r0)[reg]; }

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
        {"daddu keeps 64 bits", {daddu(v0, a0, a1), jr(ra), nop()},
         {{a0, 0x100000000ull}, {a1, 0xFFFFFFFFull}}, {{v0, 0x1FFFFFFFFull}}},
    };
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        quorix_test::ConsoleRam ram;
        auto mod = translate({c.code});
        ASSERT_TRUE(mod->translated);
        Call call(ram);
        for (const RegValue& in : c.inputs) gpr(call.ctx, in.reg) = in.value;
        call.run(mod->output.functions[0]);
        for (const RegValue& out : c.expected) EXPECT_EQ(gpr(call.ctx, out.reg), out.value) << "register " << out.reg;
    }
}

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
    EXPECT_EQ(loads.ctx.r2, static_cast<uint64_t>(-123));
    EXPECT_EQ(loads.ctx.r3, 0x85u);
    EXPECT_EQ(loads.ctx.r8, static_cast<uint64_t>(static_cast<int16_t>(0x9234)));
    EXPECT_EQ(loads.ctx.r9, 0xFFFFFFFFCAFEF00Dull);

    Call stores(ram);
    stores.a(0, 0x80000100);
    stores.ctx.r5 = 0x1122334455667788ull;
    stores.run(mod->output.functions[1]);
    EXPECT_EQ(ram.word(0x80000108), 0x11223344u);  // high word first
    EXPECT_EQ(ram.word(0x8000010C), 0x55667788u);
    EXPECT_EQ(stores.ctx.r2, 0x1122334455667788ull);
    EXPECT_EQ(ram.byte(0x80000103), 0x88u);

    // swl at an aligned address stores the whole word; lwr at offset 3 loads it whole.
    Call partial(ram);
    partial.a(0, 0x80000200);
    partial.ctx.r5 = 0xFFFFFFFF89ABCDEFull;
    ram.set_word(0x80000204, 0x89ABCDEF);
    partial.run(mod->output.functions[2]);
    EXPECT_EQ(ram.word(0x80000200), 0x89ABCDEFu);
    EXPECT_EQ(partial.ctx.r2, 0xFFFFFFFF89ABCDEFull);
}

TEST(LiveOperations, WildPointersWrapInsideTheConsoleReservation) {
    // A register holding a value that is not a sign-extended address must not reach host
    // memory beyond the 4 GiB reservation: the access uses the low 32 bits only.
    quorix_test::ConsoleRam ram;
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
    const uint32_t callee = 0x80100000u + 4 * 9;
    auto mod = translate({{addiu(sp, sp, -8), sw(ra, sp, 0), jal(callee), addiu(a0, zero, 7), lw(ra, sp, 0),
                           addiu(v0, v0, 100), jr(ra), addiu(sp, sp, 8), nop()},
                          {addu(v0, a0, a0), jr(ra), nop()}});
    ASSERT_TRUE(mod->translated);
    Call call(ram);
    call.a(0, 1).run(mod->output.functions[0]);
    EXPECT_EQ(call.ctx.r2, 114u);  // the callee saw a0 = 7
    EXPECT_EQ(call.sp(), quorix_test::kTestStackTop);
}

// lui t0, %hi(table); sll t1, a0, 2; addu t0, t0, t1; lw t0, %lo(table)(t0); jr t0; nop;
// three cases setting v0, each returning.
std::vector<uint32_t> switch_function(uint32_t table) {
    const int32_t lo = static_cast<int16_t>(table & 0xFFFF);
    const int32_t hi = static_cast<int32_t>((table - lo) >> 16);
    return {lui(t0, hi), sll(t1, a0, 2), addu(t0, t0, t1), lw(t0, t0, lo), jr(t0), nop(),
            jr(ra), addiu(v0, zero, 10), jr(ra), addiu(v0, zero, 20), jr(ra), addiu(v0, zero, 30)};
}

std::unique_ptr<TranslatedMod> switch_mod() {
    const uint32_t base = 0x80100000u;
    const uint32_t table = base + 4 * 12;
    N64Mivora::live_mivorailer_init();
    auto ctx = code_context({switch_function(table)}, base, {base + 4 * 6, base + 4 * 8, base + 4 * 10});
    return translate_context(std::move(ctx));
}

TEST(LiveOperations, JumpTableSelectsItsCases) {
    quorix_test::ConsoleRam ram;
    auto mod = switch_mod();
    ASSERT_TRUE(mod->translated);
    for (uint32_t i = 0; i < 3; i++) {
        Call call(ram);
        call.a(0, i).run(mod->output.functions[0]);
        EXPECT_EQ(call.ctx.r2, 10u * (i + 1));
    }
}

TEST(LiveOperationsDeathTest, IndexOnePastTheJumpTableTraps) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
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

TEST(LiveOperations, FloatingPointControlRegisterReadsBack) {
    quorix_test::ConsoleRam ram;
    auto mod = translate({{ctc1(a0, 31), cfc1(v0, 31), ctc1(zero, 31), cfc1(v1, 31), jr(ra), nop()}});
    ASSERT_TRUE(mod->translated);
    Call call(ram);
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
    call.a(0, 0x04000000u).run(mod->output.functions[0]);
    EXPECT_EQ(call.ctx.r2, 0x04000000u);
    EXPECT_EQ(call.ctx.fr_mode, 1);  // the FR bit switched the odd-register view
    EXPECT_EQ(call.ctx.f_odd, &call.ctx.f1.u32l);
}

TEST(LiveOperations, BranchToALabelNeverPlacedFailsFinish) {
    // A branch out of the function to an address where no function starts: translation warns
    // and goes on, but the label is never placed, so the body cannot be finished.
    N64Mivora::live_mivorailer_init();
    auto ctx = code_context({{beq(a0, zero, 100), nop(), jr(ra), nop()}});
    N64Mivora::LiveGenerator generator(1, default_inputs());
    std::ostringstream text;
    testing::internal::CaptureStderr();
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
