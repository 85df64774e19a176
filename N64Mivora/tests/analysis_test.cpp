// Jump-table recognition over hand-written instruction sequences.
#include <gtest/gtest.h>

#include "mips_encode.h"
#include "n64mivora/generator.h"

namespace {

using namespace mips_encode;

struct Analysed {
    bool ok;
    N64Mivora::FunctionStats stats;
    std::string out, err;
};

// The function's words, then table words (big-endian in the image) right after it.
Analysed analyse(std::vector<uint32_t> code, std::vector<uint32_t> table_words = {}, uint32_t vram = 0x80100000u) {
    auto ctx = code_context({code}, vram, table_words);
    std::vector<mips::Instruction> instructions;
    for (size_t i = 0; i < code.size(); i++) instructions.emplace_back(code[i], vram + 4 * static_cast<uint32_t>(i));
    Analysed a;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    a.ok = N64Mivora::analyze_function(ctx, ctx.functions[0], instructions, a.stats);
    a.out = testing::internal::GetCapturedStdout();
    a.err = testing::internal::GetCapturedStderr();
    return a;
}

TEST(Analysis, LuiAdduLwJrMakesOneTable) {
    // lui t0, 0x8010 / addu t0, t0, a1 / lw t0, 0x20(t0) / jr t0 / nop, then entries at +0x20.
    const uint32_t base = 0x80100000u;
    std::vector<uint32_t> code = {lui(t0, 0x8010), addu(t0, t0, a1), lw(t0, t0, 0x20), jr(t0), nop(),
                                  jr(ra), nop(), nop()};
    const auto a = analyse(code, {base + 20, base + 24, base + 0x1000});
    ASSERT_TRUE(a.ok) << a.out << a.err;
    ASSERT_EQ(a.stats.jump_tables.size(), 1u);
    const auto& t = a.stats.jump_tables[0];
    EXPECT_EQ(t.vram, 0x80100020u);
    EXPECT_EQ(t.addend_reg, static_cast<uint32_t>(a1));
    EXPECT_EQ(t.addu_vram, base + 4);
    EXPECT_EQ(t.lw_vram, base + 8);
    EXPECT_EQ(t.jr_vram, base + 12);
    EXPECT_EQ(t.rom, 0x20u);
    // The third word points outside the function: the table ends before it.
    EXPECT_EQ(t.entries, (std::vector<uint32_t>{base + 20, base + 24}));
}

TEST(Analysis, AddiuFormAndItsLimits) {
    const uint32_t base = 0x80100000u;
    const std::vector<uint32_t> tail = {jr(ra), nop(), nop()};
    auto with = [&](std::vector<uint32_t> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // lui / addiu / addu / lw 0 / jr: table at 0x80100024, right after the nine words.
    auto a = analyse(with({lui(t0, 0x8010), addiu(t0, t0, 0x24), addu(t0, t0, a1), lw(t0, t0, 0), jr(t0), nop()}),
                     {base + 24});
    ASSERT_TRUE(a.ok) << a.out << a.err;
    ASSERT_EQ(a.stats.jump_tables.size(), 1u);
    EXPECT_EQ(a.stats.jump_tables[0].vram, 0x80100024u);
    // A non-zero lw offset after an addiu clears the register: no table.
    a = analyse(with({lui(t0, 0x8010), addiu(t0, t0, 0x20), addu(t0, t0, a1), lw(t0, t0, 4), jr(t0), nop()}));
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.stats.jump_tables.empty());
    // A second addiu clears it as well.
    a = analyse(with({lui(t0, 0x8010), addiu(t0, t0, 0x20), addiu(t0, t0, 4), addu(t0, t0, a1), lw(t0, t0, 0),
                      jr(t0), nop()}));
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.stats.jump_tables.empty());
}

TEST(Analysis, StackSlotsCarryStateAndBadOffsetsFail) {
    const uint32_t base = 0x80100000u;
    auto a = analyse({lui(t0, 0x8010), addu(t0, t0, a1), sw(t0, sp, 16), lw(t1, sp, 16), lw(t1, t1, 0x28), jr(t1),
                      nop(), jr(ra), nop(), nop()},
                     {base + 28});
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.stats.jump_tables.size(), 1u);
    EXPECT_EQ(a.stats.jump_tables[0].vram, 0x80100028u);
    a = analyse({lw(t1, sp, 18), jr(ra), nop()});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.err, "Invalid alignment on offset for lw from stack: 18\n");
    a = analyse({lw(t1, sp, -8), jr(ra), nop()});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.err, "Negative offset for lw from stack: -8\n");
}

TEST(Analysis, ReturnsAndUntrackedJumpsMakeNoTable) {
    auto a = analyse({jr(ra), nop()});
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.stats.jump_tables.empty());
    a = analyse({lw(t0, a0, 0), jr(t0), nop()});
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.stats.jump_tables.empty());
}

TEST(Analysis, TablesSixteenBytesApartStopAtTheNextTable) {
    const uint32_t base = 0x80100000u;
    // Two switches; tables at +0x40 and +0x50; all words after them are valid addresses.
    std::vector<uint32_t> code = {lui(t0, 0x8010), addu(t0, t0, a1), lw(t0, t0, 0x40), jr(t0), nop(),
                                  lui(t1, 0x8010), addu(t1, t1, a2), lw(t1, t1, 0x50), jr(t1), nop()};
    while (code.size() < 16) code.push_back(nop());
    std::vector<uint32_t> tables(8, base + 4);
    const auto a = analyse(code, tables);
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.stats.jump_tables.size(), 2u);
    EXPECT_EQ(a.stats.jump_tables[0].entries.size(), 4u);
    EXPECT_EQ(a.stats.jump_tables[1].entries.size(), 4u);  // ends where the image ends
}

TEST(Analysis, TableWithNoValidEntryFailsTheFunction) {
    const auto a = analyse({lui(t0, 0x8010), addu(t0, t0, a1), lw(t0, t0, 0x18), jr(t0), nop(), nop()},
                           {0x80200000u});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.out, "Failed to determine size of jump table at 0x80100018 for instruction at 0x8010000C\n");
}

TEST(Analysis, TableOutsideTheImageFailsInsteadOfReadingPastIt) {
    // The table address lies far beyond the code image: no word is read from outside it.
    const auto a = analyse({lui(t0, 0x8020), addu(t0, t0, a1), lw(t0, t0, 0), jr(t0), nop(), nop()});
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.out.find("Failed to determine size of jump table at 0x80200000"), std::string::npos);
}

TEST(Analysis, AdduWithZeroCopiesState) {
    const uint32_t base = 0x80100000u;
    const auto a = analyse({lui(t0, 0x8010), addu(t0, t0, a1), lw(t1, t0, 0x20), addu(t2, zero, t1), jr(t2), nop(),
                            jr(ra), nop()},
                           {base + 24});
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.stats.jump_tables.size(), 1u);
    EXPECT_EQ(a.stats.jump_tables[0].addend_reg, static_cast<uint32_t>(a1));
}

}  // namespace
