// The MIPS decoder against the GNU disassembler: every MIPS III instruction (assembled from
// a listing) and the real cross-compiled fixture code decode to the same names, operands and
// branch targets.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "mips/instruction.h"

namespace {

using mips::InstrId;
using mips::Instruction;

struct DisLine {
    uint32_t address;
    uint32_t word;
    std::string mnemonic;
    std::string operands;
};

std::vector<DisLine> read_disassembly(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    // Matches an instruction line: spaces, hex address, colon and tab, eight hex digits, space and
    // tab, the mnemonic up to the next tab, then an optional tab and operands. For example, "
    // 80000000:\t27bdffe8 \taddiu\tsp,sp,-24" gives 0x80000000, 0x27bdffe8, "addiu" and
    // "sp,sp,-24"; header, label and blank lines fail the match and are skipped.
    static const std::regex line_re(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t([^\t]+)(?:\t(.*))?$)");
    std::vector<DisLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, line_re)) continue;
        std::string ops = m[4].str();
        // Branch and jump operands end in " <symbol+offset>". Cutting from " <" leaves the bare
        // hex target that split_target parses.
        const auto sym = ops.find(" <");
        if (sym != std::string::npos) ops.erase(sym);
        lines.push_back({static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16)),
                         static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16)), m[3].str(), ops});
    }
    return lines;
}

// The GNU disassembler's pseudo forms: li, neg and no `not`.
struct ObjdumpStyle {
    // Saves the global decoder configuration, then resets it so that only the three flags below
    // differ from the defaults, whatever an earlier test left. The destructor restores the saved
    // value even when an ASSERT leaves the test early.
    ObjdumpStyle() : saved(mips::decoder_config()) {
        auto& cfg = mips::decoder_config();
        cfg = mips::DecoderConfig{};
        cfg.pseudo_not = false;
        cfg.pseudo_li = true;
        cfg.pseudo_neg = true;
    }
    ~ObjdumpStyle() { mips::decoder_config() = saved; }
    mips::DecoderConfig saved;
};

// Splits "reg,reg,target" into the operands before the target and the target value.
std::pair<std::string, uint32_t> split_target(const std::string& ops) {
    // Uses the last comma, so "v0,v1,80000010" gives "v0,v1" and 0x80000010, and a lone "80000400"
    // (as for j) gives "" and 0x80000400. The target is parsed as hex, and stoul throws if it is
    // not hex.
    const auto comma = ops.rfind(',');
    const std::string last = comma == std::string::npos ? ops : ops.substr(comma + 1);
    const std::string head = comma == std::string::npos ? "" : ops.substr(0, comma);
    return {head, static_cast<uint32_t>(std::stoul(last, nullptr, 16))};
}

// Decodes each listed word at its listed address and checks the name and operands against the
// listing; seen, when given, collects the ids shown. The ASSERT on an empty list stops a missing
// or unreadable listing from passing with nothing checked.
void compare_with_objdump(const std::vector<DisLine>& lines, std::set<InstrId>* seen) {
    ASSERT_FALSE(lines.empty());
    for (const DisLine& line : lines) {
        // The address matters: PC-relative branch targets and the top bits of j/jal targets are
        // taken from it.
        const Instruction insn(line.word, line.address);
        SCOPED_TRACE(testing::Message() << std::hex << line.address << ": " << line.mnemonic << " " << line.operands);
        // ASSERT rather than EXPECT, because the name and operand checks mean nothing for a word
        // that failed to decode.
        ASSERT_TRUE(insn.is_valid());
        EXPECT_EQ(insn.name(), line.mnemonic);
        const std::string mine = insn.disassemble();
        // disassemble() gives "name\toperands"; with no tab there are no operands, and they
        // compare as "".
        const auto tab = mine.find('\t');
        const std::string my_ops = tab == std::string::npos ? "" : mine.substr(tab + 1);
        // Targets are parsed to numbers on both sides, so only the register part must match as
        // text; branch_target() is also checked against the number from the listing.
        if (insn.is_branch() || insn.id() == InstrId::j || insn.id() == InstrId::jal) {
            const auto [their_head, their_target] = split_target(line.operands);
            const auto [my_head, my_target] = split_target(my_ops);
            EXPECT_EQ(my_head, their_head);
            EXPECT_EQ(my_target, their_target);
            EXPECT_EQ(insn.branch_target(), their_target);
        } else {
            EXPECT_EQ(my_ops, line.operands);
        }
        // shown_id rather than id, so a word shown under a pseudo-form name counts toward that
        // form's id.
        if (seen) seen->insert(insn.shown_id());
    }
}

TEST(MipsDecoder, EveryMips3InstructionMatchesTheGnuDisassembler) {
    ObjdumpStyle style;
    std::set<InstrId> seen;
    compare_with_objdump(read_disassembly(N64MIVORA_DECODER_LISTING), &seen);
    // Every id but the markers and the `not` form (which the GNU disassembler never shows)
    // appears in the listing: the decoder covers the whole instruction set.
    for (size_t i = 0; i < static_cast<size_t>(InstrId::count); i++) {
        // Walks each enumerator value below InstrId::count; the skip below drops the two that a
        // listing in objdump style cannot produce.
        const InstrId id = static_cast<InstrId>(i);
        if (id == InstrId::invalid || id == InstrId::not_) continue;
        EXPECT_TRUE(seen.contains(id)) << "not covered: " << mips::id_name(id);
    }
}

TEST(MipsDecoder, CrossCompiledFixtureCodeMatchesTheGnuDisassembler) {
    ObjdumpStyle style;
    // seen is null here: real code need not use every instruction, so only the name and operand
    // checks apply.
    for (const char* path : N64MIVORA_FIXTURE_DISASSEMBLIES) {
        SCOPED_TRACE(path);
        compare_with_objdump(read_disassembly(path), nullptr);
    }
}

// The expected fields of one word, and whether decoding reports a write to rd or to rt.
struct FieldCase {
    uint32_t word;
    InstrId id;
    int rs, rt, rd, sa;
    bool writes_rd, writes_rt;
};

// The fields are the raw bit ranges even where an instruction does not use them as registers. For
// example, 0x00851021 has rs (bits 25..21) 4, rt 5, rd 2, sa 0 and funct 0x21, which is addu.
TEST(MipsDecoder, FieldsAndWrittenRegisters) {
    const FieldCase cases[] = {
        {0x00851021, InstrId::addu, 4, 5, 2, 0, true, false},      // addu v0,a0,a1
        {0x8C820010, InstrId::lw, 4, 2, 0, 0, false, true},        // lw v0,16(a0)
        {0xAC820010, InstrId::sw, 4, 2, 0, 0, false, false},       // sw v0,16(a0)
        {0x000210C0, InstrId::sll, 0, 2, 2, 3, true, false},       // sll v0,v0,3
        {0x0040F809, InstrId::jalr, 2, 0, 31, 0, true, false},     // jalr v0
        {0x44026000, InstrId::mfc1, 0, 2, 12, 0, false, true},     // mfc1 v0,$f12
        {0x3C028000, InstrId::lui, 0, 2, 16, 0, false, true},      // lui v0,0x8000 (rd is part of the immediate)
        {0x0000000D, InstrId::break_, 0, 0, 0, 0, false, false},   // break
    };
    for (const auto& c : cases) {
        const Instruction insn(c.word, 0x80000000);
        SCOPED_TRACE(insn.disassemble());
        EXPECT_EQ(insn.id(), c.id);
        EXPECT_EQ(insn.rs(), c.rs);
        EXPECT_EQ(insn.rt(), c.rt);
        EXPECT_EQ(insn.rd(), c.rd);
        EXPECT_EQ(insn.sa(), c.sa);
        EXPECT_EQ(insn.modifies_rd(), c.writes_rd);
        EXPECT_EQ(insn.modifies_rt(), c.writes_rt);
    }
}

// Starts from the default configuration, in which bnez, not, b and beqz are shown. Only EXPECT
// checks follow, so the restore at the end always runs.
TEST(MipsDecoder, PseudoFormsChangeNamesButNotIds) {
    const mips::DecoderConfig saved = mips::decoder_config();
    mips::decoder_config() = mips::DecoderConfig{};
    // 0x1440FFFF is opcode 5 (bne) with rs 2 and rt 0: the name changes but the id stays bne.
    const Instruction bnez(0x1440FFFF, 0x80000100);  // bne v0,zero
    EXPECT_EQ(bnez.name(), "bnez");
    EXPECT_EQ(bnez.id(), InstrId::bne);
    const Instruction not_form(0x02208027, 0);  // nor s0,s1,zero
    EXPECT_EQ(not_form.name(), "not");
    EXPECT_EQ(not_form.id(), InstrId::nor);
    EXPECT_EQ(not_form.disassemble(), "not\ts0,s1");
    // beq zero,zero with offset -1: the target is the delay slot 0x80000104 minus 4, giving
    // 0x80000100, the branch itself. Unlike bnez, b has an id of its own.
    const Instruction b(0x1000FFFF, 0x80000100);
    EXPECT_EQ(b.id(), InstrId::b);
    EXPECT_TRUE(b.is_branch());
    EXPECT_EQ(b.branch_target(), 0x80000100u);
    // With pseudo_b off the same word keeps the id beq. With pseudo_beqz also off, beq v0,zero
    // (0x1040FFFF, rs 2) keeps the name beq.
    mips::decoder_config().pseudo_b = false;
    EXPECT_EQ(Instruction(0x1000FFFF, 0).id(), InstrId::beq);
    mips::decoder_config().pseudo_beqz = false;
    EXPECT_EQ(Instruction(0x1040FFFF, 0).name(), "beq");
    mips::decoder_config() = saved;
}

TEST(MipsDecoder, ImmediateOverrideReplacesTheOperand) {
    // 0x10430004 is beq v0,v1 with offset 4 words: 0x80000004 + 16 = 0x80000014. The label
    // replaces that target, and for lw the text replaces the offset in front of the base register.
    const Instruction beq(0x10430004, 0x80000000);
    EXPECT_EQ(beq.disassemble("L_80000014"), "beq\tv0,v1,L_80000014");
    const Instruction lw(0x8C820010, 0x80000000);
    EXPECT_EQ(lw.disassemble("%lo(x)"), "lw\tv0,%lo(x)(a0)");
}

TEST(MipsDecoder, UnknownWordsAreInvalid) {
    for (uint32_t word : {0xFC000000u /* opcode 63 is sd: valid */, 0x4C000000u, 0x0000003Fu - 2u, 0x7C000000u}) {
        const Instruction insn(word, 0);
        // The first word is listed to show that a word in the top opcode still decodes; each of
        // the others must be refused.
        if (word == 0xFC000000u) {
            EXPECT_TRUE(insn.is_valid());
        } else {
            EXPECT_FALSE(insn.is_valid()) << std::hex << word;
        }
    }
}

}  // namespace
