// Decoding of MIPS III (VR4300) instruction words: unique instruction ids, register and
// immediate fields, branch targets, which register an instruction writes, names and
// disassembly text in the style of the GNU disassembler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mips {

// Every MIPS III instruction of the CPU, COP0 and COP1 (and the COP2 moves and loads of the
// ISA), plus the pseudo-instruction forms the decoder can report.
#define MIPS_INSTRUCTIONS(X) \
    X(invalid) X(nop) \
    /* pseudo forms */ \
    X(b) X(bal) X(beqz) X(bnez) X(beqzl) X(bnezl) X(move) X(negu) X(neg) X(dnegu) X(dneg) X(not_) X(li) \
    /* main opcodes */ \
    X(j) X(jal) X(beq) X(bne) X(blez) X(bgtz) X(addi) X(addiu) X(slti) X(sltiu) X(andi) X(ori) X(xori) X(lui) \
    X(beql) X(bnel) X(blezl) X(bgtzl) X(daddi) X(daddiu) X(ldl) X(ldr) X(lb) X(lh) X(lwl) X(lw) X(lbu) X(lhu) \
    X(lwr) X(lwu) X(sb) X(sh) X(swl) X(sw) X(sdl) X(sdr) X(swr) X(cache) X(ll) X(lwc1) X(lwc2) X(lld) X(ldc1) \
    X(ldc2) X(ld) X(sc) X(swc1) X(swc2) X(scd) X(sdc1) X(sdc2) X(sd) \
    /* SPECIAL */ \
    X(sll) X(srl) X(sra) X(sllv) X(srlv) X(srav) X(jr) X(jalr) X(syscall) X(break_) X(sync) X(mfhi) X(mthi) \
    X(mflo) X(mtlo) X(dsllv) X(dsrlv) X(dsrav) X(mult) X(multu) X(div) X(divu) X(dmult) X(dmultu) X(ddiv) \
    X(ddivu) X(add) X(addu) X(sub) X(subu) X(and_) X(or_) X(xor_) X(nor) X(slt) X(sltu) X(dadd) X(daddu) \
    X(dsub) X(dsubu) X(tge) X(tgeu) X(tlt) X(tltu) X(teq) X(tne) X(dsll) X(dsrl) X(dsra) X(dsll32) X(dsrl32) \
    X(dsra32) \
    /* REGIMM */ \
    X(bltz) X(bgez) X(bltzl) X(bgezl) X(tgei) X(tgeiu) X(tlti) X(tltiu) X(teqi) X(tnei) X(bltzal) X(bgezal) \
    X(bltzall) X(bgezall) \
    /* COP0 */ \
    X(mfc0) X(dmfc0) X(mtc0) X(dmtc0) X(tlbr) X(tlbwi) X(tlbwr) X(tlbp) X(eret) \
    /* COP1 moves and branches */ \
    X(mfc1) X(dmfc1) X(cfc1) X(mtc1) X(dmtc1) X(ctc1) X(bc1f) X(bc1t) X(bc1fl) X(bc1tl) \
    /* COP2 moves and branches */ \
    X(mfc2) X(dmfc2) X(cfc2) X(mtc2) X(dmtc2) X(ctc2) X(bc2f) X(bc2t) X(bc2fl) X(bc2tl) \
    /* COP1 arithmetic */ \
    X(add_s) X(sub_s) X(mul_s) X(div_s) X(sqrt_s) X(abs_s) X(mov_s) X(neg_s) X(round_l_s) X(trunc_l_s) \
    X(ceil_l_s) X(floor_l_s) X(round_w_s) X(trunc_w_s) X(ceil_w_s) X(floor_w_s) X(cvt_d_s) X(cvt_w_s) \
    X(cvt_l_s) X(add_d) X(sub_d) X(mul_d) X(div_d) X(sqrt_d) X(abs_d) X(mov_d) X(neg_d) X(round_l_d) \
    X(trunc_l_d) X(ceil_l_d) X(floor_l_d) X(round_w_d) X(trunc_w_d) X(ceil_w_d) X(floor_w_d) X(cvt_s_d) \
    X(cvt_w_d) X(cvt_l_d) X(cvt_s_w) X(cvt_d_w) X(cvt_s_l) X(cvt_d_l) \
    X(c_f_s) X(c_un_s) X(c_eq_s) X(c_ueq_s) X(c_olt_s) X(c_ult_s) X(c_ole_s) X(c_ule_s) X(c_sf_s) \
    X(c_ngle_s) X(c_seq_s) X(c_ngl_s) X(c_lt_s) X(c_nge_s) X(c_le_s) X(c_ngt_s) \
    X(c_f_d) X(c_un_d) X(c_eq_d) X(c_ueq_d) X(c_olt_d) X(c_ult_d) X(c_ole_d) X(c_ule_d) X(c_sf_d) \
    X(c_ngle_d) X(c_seq_d) X(c_ngl_d) X(c_lt_d) X(c_nge_d) X(c_le_d) X(c_ngt_d)

enum class InstrId : uint16_t {
#define MIPS_ID_ENUM(name) name,
    MIPS_INSTRUCTIONS(MIPS_ID_ENUM)
#undef MIPS_ID_ENUM
    count
};

// Which pseudo-instruction forms names and disassembly report. They change names and text
// only: the id of an instruction is always its real one, except `b` (beq zero, zero) which
// callers handle as an unconditional jump when the form is on.
struct DecoderConfig {
    bool pseudo_beqz = true;  // beq/beql rs, zero -> beqz/beqzl
    bool pseudo_bnez = true;  // bne/bnel rs, zero -> bnez/bnezl
    bool pseudo_b = true;     // beq zero, zero -> b
    bool pseudo_bal = true;   // bgezal zero -> bal
    bool pseudo_move = true;  // or/addu/daddu rd, rs, zero -> move
    bool pseudo_negu = true;  // subu/dsubu rd, zero, rt -> negu/dnegu
    bool pseudo_neg = false;  // sub/dsub rd, zero, rt -> neg/dneg
    bool pseudo_not = true;   // nor rd, rs, zero -> not
    bool pseudo_li = false;   // addiu/ori rt, zero, imm -> li
};

// The process-wide configuration; change it only before decoding starts on any thread.
DecoderConfig& decoder_config();

// The opcode name of an id ("add.s", "break", "c.ole.d").
std::string_view id_name(InstrId id);

class Instruction {
public:
    Instruction() = default;
    Instruction(uint32_t word, uint32_t vram);

    uint32_t word() const { return word_; }
    uint32_t vram() const { return vram_; }
    // The id translators dispatch on (the real instruction, or `b`).
    InstrId id() const { return id_; }
    // The id whose name and disassembly are shown (a pseudo form when one applies).
    InstrId shown_id() const { return shown_; }
    bool is_valid() const { return id_ != InstrId::invalid; }

    int rs() const { return (word_ >> 21) & 31; }
    int rt() const { return (word_ >> 16) & 31; }
    int rd() const { return (word_ >> 11) & 31; }
    int sa() const { return (word_ >> 6) & 31; }
    int fs() const { return rd(); }
    int ft() const { return rt(); }
    int fd() const { return sa(); }
    int cop0_rd() const { return rd(); }
    int fp_control_reg() const { return rd(); }
    uint16_t imm16() const { return static_cast<uint16_t>(word_); }
    int16_t simm16() const { return static_cast<int16_t>(word_); }

    // Conditional branches (likely and linking forms, COP1/COP2 branches) and `b`; not j/jal/jr.
    bool is_branch() const;
    bool is_branch_likely() const;
    // j, jal, jr, jalr.
    bool is_jump() const;
    // Target of a branch or of j/jal.
    uint32_t branch_target() const;
    bool modifies_rd() const;
    bool modifies_rt() const;

    std::string_view name() const { return id_name(shown_); }
    // Disassembly in the GNU style ("addiu\tsp,sp,-24"); imm_override, when not empty,
    // replaces the immediate operand or the branch/jump target.
    std::string disassemble(std::string_view imm_override = {}) const;

private:
    uint32_t word_ = 0;
    uint32_t vram_ = 0;
    InstrId id_ = InstrId::invalid;
    InstrId shown_ = InstrId::invalid;
};

const char* gpr_name(int reg);

}  // namespace mips
