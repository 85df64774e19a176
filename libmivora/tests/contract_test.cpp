/*
 * Checks the runtime's low-level contracts against a ConsoleRam fixture. It covers where console
 * addresses land in host rdram, and how the MEM_ macros and the do_ unaligned load/store helpers
 * act on sign-extended 64-bit bases. It also checks how status-register bit 26 repoints the odd
 * float register view, the exact messages the traps print before exiting with status 1, and the 8
 * MiB memory size. Most tests write through one access form and read back through another, so a
 * change to either side shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "mivora/mivora.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using quorix_test::Call;
using quorix_test::ConsoleRam;

TEST(ConsoleMemory, HalfwordsAndBytesFollowTheXorRules) {
    ConsoleRam ram;
    // Console offset 0x102 XOR 2 is host offset 0x100, and the half is stored in host order, so a
    // plain memcpy of two bytes reads 0xBEEF back.
    ram.set_half(0x80000102, 0xBEEF);
    uint16_t host_half;
    std::memcpy(&host_half, ram.rdram() + 0x100, 2);
    EXPECT_EQ(host_half, 0xBEEF);

    // Console offset 0x103 XOR 3 is also 0x100, so this byte lands on the first host byte that the
    // half above filled.
    ram.set_byte(0x80000103, 0x5A);
    EXPECT_EQ(ram.rdram()[0x100], 0x5A);

    // A byte stream lands so that console byte i is at base + i, and reads back as a word.
    const uint8_t stream[] = {0x12, 0x34, 0x56, 0x78};
    // set_bytes writes in console order, so word() composes the bytes big-endian: 12 34 56 78
    // reads as 0x12345678.
    ram.set_bytes(0x80000200, stream);
    EXPECT_EQ(ram.word(0x80000200), 0x12345678u);
    EXPECT_EQ(ram.byte(0x80000201), 0x34);
    EXPECT_EQ(ram.half(0x80000202), 0x5678);
}

TEST(ConsoleMemory, TranslatedAccessFormsUseSignExtendedRegisters) {
    ConsoleRam ram;
    uint8_t* rdram = ram.rdram();
    // The base is passed in the form a 64-bit register holds after loading this 32-bit address, so
    // the macros must accept the sign-extended upper bits.
    const uint64_t base = quorix_test::sign_extend(0x80001000);
    MEM_W(4, base) = -2;
    EXPECT_EQ(ram.word(0x80001004), 0xFFFFFFFEu);
    MEM_H(2, base) = 0x1234;
    EXPECT_EQ(ram.half(0x80001002), 0x1234);
    // A negative offset reaches below the base: 0x80001000 - 1 is 0x80000FFF.
    MEM_B(-1, base) = 0x7F;
    EXPECT_EQ(ram.byte(0x80000FFF), 0x7F);
    EXPECT_EQ(MEM_BU(-1, base), 0x7F);
    ram.set_byte(0x80001008, 0x80);
    // The same stored 0x80 reads as -128 through the signed form and as 0x80 through the unsigned
    // one.
    EXPECT_EQ(MEM_B(8, base), -128);
    EXPECT_EQ(MEM_BU(8, base), 0x80);
}

TEST(ConsoleMemory, UnalignedWordAndDoublewordAccess) {
    ConsoleRam ram;
    uint8_t* rdram = ram.rdram();
    const uint8_t stream[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
    ram.set_bytes(0x80002000, stream);
    const uint64_t base = quorix_test::sign_extend(0x80002000);
    // lwl/lwr pair reading the unaligned word at +1.
    int32_t v = do_lwl(rdram, 0, 1, base);
    v = do_lwr(rdram, static_cast<uint64_t>(static_cast<int64_t>(v)), 4, base);
    EXPECT_EQ(static_cast<uint32_t>(v), 0x11223344u);
    // ldl/ldr pair reading the unaligned doubleword at +3.
    uint64_t d = do_ldl(rdram, 0, 3, base);
    d = do_ldr(rdram, d, 10, base);
    EXPECT_EQ(d, 0x33445566778899AAull);
    // swl/swr pair writing an unaligned word at +5.
    do_swl(rdram, 5, base, 0xDEADBEEF);
    do_swr(rdram, 8, base, 0xDEADBEEF);
    EXPECT_EQ(ram.bytes(0x80002005, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(ram.byte(0x80002004), 0x44);
    EXPECT_EQ(ram.byte(0x80002009), 0x99);
    // sdl at +1 writes bytes 01..07 into +1..+7, and sdr at +8 writes 08 into +8.
    do_sdl(rdram, 1, base, 0x0102030405060708ull);
    do_sdr(rdram, 8, base, 0x0102030405060708ull);
    EXPECT_EQ(ram.bytes(0x80002001, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(StatusRegister, BitTwentySixSwitchesTheOddRegisterView) {
    ConsoleRam ram;
    Call call(ram);
    mivora_context& ctx = call.ctx;
    ctx.f3.u32l = 0x33333333;
    ctx.f2.u32h = 0x22222222;
    // With fr_mode 0, odd register f3 reads the high half of f2; with fr_mode 1 it reads its own
    // low half. The lambda re-reads through f_odd each time, so it follows the repointing.
    const auto odd3 = [&] { return ctx.f_odd[(3 - 1) * 2]; };
    EXPECT_EQ(odd3(), 0x22222222u);

    // Setting bit 26 turns fr_mode on and repoints f_odd to the registers' own storage.
    cop0_status_write(&ctx, 0x04000000);
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(odd3(), 0x33333333u);
    EXPECT_EQ(cop0_status_read(&ctx), 0x04000000u);

    cop0_status_write(&ctx, 0x04000000); // the same value again changes nothing
    EXPECT_EQ(ctx.fr_mode, 1);

    cop0_status_write(&ctx, 0);
    EXPECT_EQ(ctx.fr_mode, 0);
    EXPECT_EQ(odd3(), 0x22222222u);
}

TEST(StatusRegister, ReadSignExtends) {
    mivora_context ctx{};
    // The 32-bit status value is widened signed, so 0x80000001 reads as 0xFFFFFFFF80000001.
    ctx.cop0_status = 0x80000001u;
    EXPECT_EQ(cop0_status_read(&ctx), 0xFFFFFFFF80000001ull);
}

TEST(TrapsDeathTest, TrapMessagesAreExact) {
    // The traps print on stdout; the death-test child redirects it to stderr to match.
    const auto on_stderr = [](auto fn) {
        return [fn] {
            dup2(2, 1);
            fn();
        };
    };
    mivora_context ctx{};
    ctx.f_odd = &ctx.f0.u32h;
    // Bit 26 is handled, so only the other changed bit, 0x00000001, is named in the message.
    EXPECT_EXIT(on_stderr([&] { cop0_status_write(&ctx, 0x04000001); })(), testing::ExitedWithCode(1),
                "Unhandled status register bits changed: 0x00000001\n");
    EXPECT_EXIT(on_stderr([] { switch_error("func_80001000", 0x80001010, 0x80090000); })(),
                testing::ExitedWithCode(1),
                "Switch-case out of bounds in func_80001000 at 0x80001010 for jump table at 0x80090000\n");
    EXPECT_EXIT(on_stderr([] { do_break(0x80002000); })(), testing::ExitedWithCode(1),
                "Encountered break at original vram 0x80002000\n");
}

TEST(Contract, MemSizeIsEightMebibytes) {
    ConsoleRam ram;
    Call call(ram);
    // The result comes back in v0: 0x800000 bytes is 8 MiB.
    call.run(osGetMemSize_mivora);
    EXPECT_EQ(call.v0u(), 0x800000u);
}

} // namespace
