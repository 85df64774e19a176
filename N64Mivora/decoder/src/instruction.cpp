/*
 * Turns a 32-bit MIPS word into an InstrId by its primary opcode in bits 31..26. Most opcodes
 * index kMain; SPECIAL indexes kSpecial by the low six bits; REGIMM, COP0, COP1 and COP2 go
 * through small switch helpers, and COP1 arithmetic is passed on to fpu. The Instruction
 * constructor then asks shown_form for a pseudo form according to the process-wide DecoderConfig,
 * keeping the real id for dispatch except for b. A lazily built Table gives each id a printed
 * name, an operand Format and flag bits. The branch and write predicates read the flags of the
 * dispatch id, while name and disassemble use the shown id.
 */
#include "mips/instruction.h"

#include <array>
#include <cstdio>

namespace mips {
namespace {

using enum InstrId;

// How the operands of an instruction are shown.
enum class Format : uint8_t {
    None,      // eret, sync
    RdRsRt,    // addu rd,rs,rt
    RdRtRs,    // sllv rd,rt,rs
    RdRtSa,    // sll rd,rt,sa
    Rs,        // jr rs, mthi
    Rd,        // mfhi rd
    Jalr,      // jalr [rd,]rs
    RsRt,      // mult rs,rt
    ZeroRsRt,  // div zero,rs,rt
    Trap,      // teq rs,rt[,code]
    TrapImm,   // teqi rs,imm
    Code,      // break [code], syscall [code]
    RtRsSimm,  // addiu rt,rs,imm
    RtRsUimm,  // ori rt,rs,0ximm
    RtUimm,    // lui rt,0ximm
    Mem,       // lw rt,off(rs)
    FMem,      // lwc1 ft,off(rs)
    CMem,      // lwc2 $rt,off(rs)
    Cache,     // cache op,off(rs)
    RsRtBr,    // beq rs,rt,target
    RsBr,      // blez rs,target
    Br,        // b target, bc1f target
    Jump,      // j target
    Cop0Move,  // mfc0 rt,c0_reg
    Cop1Move,  // mtc1 rt,fs
    Cop1Ctrl,  // cfc1 rt,c1_fcsr
    Cop2Move,  // mfc2 rt,$rd
    FdFsFt,    // add.s fd,fs,ft
    FdFs,      // mov.s fd,fs
    FsFt,      // c.eq.s fs,ft
    RdRs,      // move rd,rs / not rd,rs
    RdRt,      // negu rd,rt
    RsBrZ,     // beqz rs,target
    RtSimm,    // li rt,imm
    RtUimmLi,  // li rt,0ximm
};

// Bits combined into Info::flags. kLikely is only ever set together with kBranch, and
// kWritesRd/kWritesRt mean a general register is written, never an FPU register.
enum Flag : uint16_t {
    kBranch = 1 << 0,
    kLikely = 1 << 1,
    kJump = 1 << 2,
    kWritesRd = 1 << 3,
    kWritesRt = 1 << 4,
};

// name points into Table::names and lives as long as the static table.
struct Info {
    const char* name;
    Format format;
    uint16_t flags;
};

constexpr size_t kIdCount = static_cast<size_t>(InstrId::count);

// Stringized enum identifiers in enum order, so index i names InstrId i, for example "break_" or
// "c_ole_d".
constexpr std::array<const char*, kIdCount> kRawNames = {
#define MIPS_ID_NAME(name) #name,
    MIPS_INSTRUCTIONS(MIPS_ID_NAME)
#undef MIPS_ID_NAME
};

struct Table {
    std::array<Info, kIdCount> info{};
    std::array<std::string, kIdCount> names;
    // The name is left null here and filled in for every id at the end of the constructor.
    void set(InstrId id, Format format, uint16_t flags = 0) {
        info[static_cast<size_t>(id)] = Info{nullptr, format, flags};
    }
    Table() {
        // Names: identifiers spell '.' as '_' and carry a trailing '_' where they clash with
        // C++ keywords.
        for (size_t i = 0; i < kIdCount; i++) {
            std::string n = kRawNames[i];
            // Drops the keyword-avoiding suffix: "break_" becomes "break" and "not_" becomes
            // "not".
            if (!n.empty() && n.back() == '_') n.pop_back();
            // Relies on enum order: add_s opens the FPU block and c_ngt_d closes it, so only these
            // get dots, as in "round_l_s" to "round.l.s".
            const bool fpu = i >= static_cast<size_t>(add_s) && i <= static_cast<size_t>(c_ngt_d);
            if (fpu) {
                for (char& ch : n) if (ch == '_') ch = '.';
            }
            names[i] = n;
            // Ids never passed to set keep Format::None and no flags, so invalid words disassemble
            // as the bare name with no operands.
            info[i] = Info{nullptr, Format::None, 0};
        }
        const uint16_t rd = kWritesRd, rt = kWritesRt;
        for (InstrId id : {sll, srl, sra, dsll, dsrl, dsra, dsll32, dsrl32, dsra32}) set(id, Format::RdRtSa, rd);
        for (InstrId id : {sllv, srlv, srav, dsllv, dsrlv, dsrav}) set(id, Format::RdRtRs, rd);
        for (InstrId id : {add, addu, sub, subu, and_, or_, xor_, nor, slt, sltu, dadd, daddu, dsub, dsubu})
            set(id, Format::RdRsRt, rd);
        set(jr, Format::Rs, kJump);
        set(jalr, Format::Jalr, kJump | rd);
        set(syscall, Format::Code);
        set(break_, Format::Code);
        set(sync, Format::None);
        set(mfhi, Format::Rd, rd);
        set(mflo, Format::Rd, rd);
        set(mthi, Format::Rs);
        set(mtlo, Format::Rs);
        for (InstrId id : {mult, multu, dmult, dmultu}) set(id, Format::RsRt);
        // Divides are shown with an explicit leading zero operand, for example "div\tzero,a0,a1".
        for (InstrId id : {div, divu, ddiv, ddivu}) set(id, Format::ZeroRsRt);
        for (InstrId id : {tge, tgeu, tlt, tltu, teq, tne}) set(id, Format::Trap);
        for (InstrId id : {tgei, tgeiu, tlti, tltiu, teqi, tnei}) set(id, Format::TrapImm);
        set(j, Format::Jump, kJump);
        set(jal, Format::Jump, kJump);
        // Branches get kBranch, while j, jal and jr carry only kJump, so is_branch is false for
        // jumps.
        for (InstrId id : {beq, bne}) set(id, Format::RsRtBr, kBranch);
        for (InstrId id : {beql, bnel}) set(id, Format::RsRtBr, kBranch | kLikely);
        for (InstrId id : {blez, bgtz, bltz, bgez, bltzal, bgezal}) set(id, Format::RsBr, kBranch);
        for (InstrId id : {blezl, bgtzl, bltzl, bgezl, bltzall, bgezall}) set(id, Format::RsBr, kBranch | kLikely);
        for (InstrId id : {bc1f, bc1t, bc2f, bc2t}) set(id, Format::Br, kBranch);
        for (InstrId id : {bc1fl, bc1tl, bc2fl, bc2tl}) set(id, Format::Br, kBranch | kLikely);
        for (InstrId id : {addi, addiu, slti, sltiu, daddi, daddiu}) set(id, Format::RtRsSimm, rt);
        for (InstrId id : {andi, ori, xori}) set(id, Format::RtRsUimm, rt);
        set(lui, Format::RtUimm, rt);
        // sc and scd are listed with the loads because they write their success flag into rt.
        for (InstrId id : {lb, lh, lwl, lw, lbu, lhu, lwr, lwu, ldl, ldr, ld, ll, lld, sc, scd})
            set(id, Format::Mem, rt);
        for (InstrId id : {sb, sh, swl, sw, sdl, sdr, swr, sd}) set(id, Format::Mem);
        // Coprocessor loads write an FPU or COP2 register, not a general one, so they carry no
        // write flag.
        for (InstrId id : {lwc1, ldc1, swc1, sdc1}) set(id, Format::FMem);
        for (InstrId id : {lwc2, ldc2, swc2, sdc2}) set(id, Format::CMem);
        set(cache, Format::Cache);
        set(mfc0, Format::Cop0Move, rt);
        set(dmfc0, Format::Cop0Move, rt);
        set(mtc0, Format::Cop0Move);
        set(dmtc0, Format::Cop0Move);
        for (InstrId id : {tlbr, tlbwi, tlbwr, tlbp, eret}) set(id, Format::None);
        set(mfc1, Format::Cop1Move, rt);
        set(dmfc1, Format::Cop1Move, rt);
        set(mtc1, Format::Cop1Move);
        set(dmtc1, Format::Cop1Move);
        set(cfc1, Format::Cop1Ctrl, rt);
        set(ctc1, Format::Cop1Ctrl);
        set(mfc2, Format::Cop2Move, rt);
        set(dmfc2, Format::Cop2Move, rt);
        set(cfc2, Format::Cop2Move, rt);
        for (InstrId id : {mtc2, dmtc2, ctc2}) set(id, Format::Cop2Move);
        // This range covers the FPU arithmetic and conversion ids. Only the eight add/sub/mul/div
        // forms take three operands; the rest, such as sqrt.s or cvt.d.w, show fd,fs.
        for (size_t i = static_cast<size_t>(add_s); i <= static_cast<size_t>(cvt_d_l); i++) {
            const InstrId id = static_cast<InstrId>(i);
            const bool three = id == add_s || id == sub_s || id == mul_s || id == div_s || id == add_d ||
                               id == sub_d || id == mul_d || id == div_d;
            set(id, three ? Format::FdFsFt : Format::FdFs);
        }
        // The sixteen compares per format are contiguous, matching the offset arithmetic in fpu.
        for (size_t i = static_cast<size_t>(c_f_s); i <= static_cast<size_t>(c_ngt_d); i++)
            set(static_cast<InstrId>(i), Format::FsFt);
        set(nop, Format::None);
        set(b, Format::Br, kBranch);
        set(bal, Format::Br, kBranch);
        set(beqz, Format::RsBrZ, kBranch);
        set(bnez, Format::RsBrZ, kBranch);
        set(beqzl, Format::RsBrZ, kBranch | kLikely);
        set(bnezl, Format::RsBrZ, kBranch | kLikely);
        set(move, Format::RdRs, rd);
        set(not_, Format::RdRs, rd);
        for (InstrId id : {negu, neg, dnegu, dneg}) set(id, Format::RdRt, rd);
        set(li, Format::RtSimm, rt);
        // Pointers are taken only after every name is final. The std::array of strings never
        // changes size, so the c_str pointers stay valid.
        for (size_t i = 0; i < kIdCount; i++) info[i].name = names[i].c_str();
    }
};

// The function-local static is built once, on first use, and C++ guarantees that initialisation is
// thread-safe.
const Table& table() {
    static const Table t;
    return t;
}

// Indexed by the primary opcode. Slots 0, 1 and 16 to 18 are never read because decode switches on
// those opcodes first.
constexpr std::array<InstrId, 64> kMain = {
    invalid, invalid, j,     jal,   beq,   bne,   blez,  bgtz,  addi,  addiu,   slti,    sltiu, andi,  ori,
    xori,    lui,     invalid, invalid, invalid, invalid, beql, bnel, blezl, bgtzl, daddi, daddiu, ldl, ldr,
    invalid, invalid, invalid, invalid, lb,  lh,    lwl,   lw,    lbu,   lhu,   lwr,   lwu,     sb,    sh,
    swl,     sw,      sdl,   sdr,   swr,   cache, ll,    lwc1,  lwc2,  invalid, lld,  ldc1,    ldc2,  ld,
    sc,      swc1,    swc2,  invalid, scd, sdc1,  sdc2,  sd};

// Indexed by the function field in the low six bits of a SPECIAL word; holes decode as invalid.
constexpr std::array<InstrId, 64> kSpecial = {
    sll,     invalid, srl,     sra,     sllv,    invalid, srlv,    srav,   jr,     jalr,   invalid, invalid,
    syscall, break_,  invalid, sync,    mfhi,    mthi,    mflo,    mtlo,   dsllv,  invalid, dsrlv,  dsrav,
    mult,    multu,   div,     divu,    dmult,   dmultu,  ddiv,    ddivu,  add,    addu,   sub,     subu,
    and_,    or_,     xor_,    nor,     invalid, invalid, slt,     sltu,   dadd,   daddu,  dsub,    dsubu,
    tge,     tgeu,    tlt,     tltu,    teq,     invalid, tne,     invalid, dsll,  invalid, dsrl,   dsra,
    dsll32,  invalid, dsrl32,  dsra32};

// REGIMM picks the instruction from the rt field; unlisted values such as 4 or 13 are invalid.
InstrId regimm(uint32_t rt) {
    switch (rt) {
        case 0: return bltz;
        case 1: return bgez;
        case 2: return bltzl;
        case 3: return bgezl;
        case 8: return tgei;
        case 9: return tgeiu;
        case 10: return tlti;
        case 11: return tltiu;
        case 12: return teqi;
        case 14: return tnei;
        case 16: return bltzal;
        case 17: return bgezal;
        case 18: return bltzall;
        case 19: return bgezall;
        default: return invalid;
    }
}

// rs values 0, 1, 4 and 5 are register moves. When bit 4 of rs is set, the function field selects
// a TLB operation or eret; for example, 0x42000018 has rs=16 and funct=24, which gives eret.
InstrId cop0(uint32_t word) {
    const uint32_t rs = (word >> 21) & 31;
    switch (rs) {
        case 0: return mfc0;
        case 1: return dmfc0;
        case 4: return mtc0;
        case 5: return dmtc0;
        default: break;
    }
    if (rs & 16) {
        switch (word & 63) {
            case 1: return tlbr;
            case 2: return tlbwi;
            case 6: return tlbwr;
            case 8: return tlbp;
            case 24: return eret;
            default: return invalid;
        }
    }
    return invalid;
}

// fmt 16 is single and 17 is double; fmt 20 and 21 are the word and long integer sources, which
// only convert to S or D.
InstrId fpu(uint32_t fmt, uint32_t funct) {
    // Rows indexed by function code for the S and D formats.
    static constexpr InstrId kS[16] = {add_s,     sub_s,     mul_s,    div_s,      sqrt_s,    abs_s,
                                       mov_s,     neg_s,     round_l_s, trunc_l_s, ceil_l_s,  floor_l_s,
                                       round_w_s, trunc_w_s, ceil_w_s, floor_w_s};
    static constexpr InstrId kD[16] = {add_d,     sub_d,     mul_d,    div_d,      sqrt_d,    abs_d,
                                       mov_d,     neg_d,     round_l_d, trunc_l_d, ceil_l_d,  floor_l_d,
                                       round_w_d, trunc_w_d, ceil_w_d, floor_w_d};
    if (fmt == 16 || fmt == 17) {
        const bool s = fmt == 16;
        if (funct < 16) return s ? kS[funct] : kD[funct];
        if (funct >= 48) {
            const size_t base = static_cast<size_t>(s ? c_f_s : c_f_d);
            // Compares follow function codes 48..63 in order: funct 60 gives c_f_s+12, which is
            // c_lt_s.
            return static_cast<InstrId>(base + (funct - 48));
        }
        switch (funct) {
            // Conversions to the same format (cvt.s.s, cvt.d.d) decode as invalid.
            case 32: return s ? invalid : cvt_s_d;
            case 33: return s ? cvt_d_s : invalid;
            case 36: return s ? cvt_w_s : cvt_w_d;
            case 37: return s ? cvt_l_s : cvt_l_d;
            default: return invalid;
        }
    }
    if (fmt == 20 || fmt == 21) {
        const bool w = fmt == 20;
        if (funct == 32) return w ? cvt_s_w : cvt_s_l;
        if (funct == 33) return w ? cvt_d_w : cvt_d_l;
    }
    return invalid;
}

// unit is 1 or 2. rs 8 is the branch-on-condition group, selected by rt. Any other rs is an FPU
// format for COP1 and invalid for COP2.
InstrId cop(uint32_t word, int unit) {
    const uint32_t rs = (word >> 21) & 31;
    const uint32_t rt = (word >> 16) & 31;
    const bool one = unit == 1;
    switch (rs) {
        case 0: return one ? mfc1 : mfc2;
        case 1: return one ? dmfc1 : dmfc2;
        case 2: return one ? cfc1 : cfc2;
        case 4: return one ? mtc1 : mtc2;
        case 5: return one ? dmtc1 : dmtc2;
        case 6: return one ? ctc1 : ctc2;
        case 8:
            switch (rt) {
                case 0: return one ? bc1f : bc2f;
                case 1: return one ? bc1t : bc2t;
                case 2: return one ? bc1fl : bc2fl;
                case 3: return one ? bc1tl : bc2tl;
                default: return invalid;
            }
        default: break;
    }
    return one ? fpu(rs, word & 63) : invalid;
}

InstrId decode(uint32_t word) {
    // The all-zero word would otherwise decode as sll zero,zero,0; it is reported as nop first.
    if (word == 0) return nop;
    const uint32_t op = word >> 26;
    switch (op) {
        case 0: return kSpecial[word & 63];
        case 1: return regimm((word >> 16) & 31);
        case 16: return cop0(word);
        case 17: return cop(word, 1);
        case 18: return cop(word, 2);
        default: return kMain[op];
    }
}

// The check order matters for beq. With both registers zero it becomes b before beqz is
// considered, so "beq zero,zero" shows as b, not "beqz zero".
InstrId shown_form(InstrId id, uint32_t word, const DecoderConfig& cfg) {
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    switch (id) {
        case beq:
            if (rs == 0 && rt == 0 && cfg.pseudo_b) return b;
            if (rt == 0 && cfg.pseudo_beqz) return beqz;
            return id;
        case beql: return rt == 0 && cfg.pseudo_beqz ? beqzl : id;
        case bne: return rt == 0 && cfg.pseudo_bnez ? bnez : id;
        case bnel: return rt == 0 && cfg.pseudo_bnez ? bnezl : id;
        case bgezal: return rs == 0 && cfg.pseudo_bal ? bal : id;
        case or_:
        case addu:
        // A zero rt turns or, addu or daddu into move rd,rs.
        case daddu: return rt == 0 && cfg.pseudo_move ? move : id;
        case subu: return rs == 0 && cfg.pseudo_negu ? negu : id;
        case dsubu: return rs == 0 && cfg.pseudo_negu ? dnegu : id;
        case sub: return rs == 0 && cfg.pseudo_neg ? neg : id;
        case dsub: return rs == 0 && cfg.pseudo_neg ? dneg : id;
        case nor: return rt == 0 && cfg.pseudo_not ? not_ : id;
        case addiu:
        case ori: return rs == 0 && cfg.pseudo_li ? li : id;
        default: return id;
    }
}

// ABI register names indexed by register number; r30 prints as s8.
constexpr const char* kGpr[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                  "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                  "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

// Unnamed COP0 registers are null and print as "$n" in disassemble.
constexpr const char* kCop0[32] = {
    "c0_index", "c0_random", "c0_entrylo0", "c0_entrylo1", "c0_context", "c0_pagemask", "c0_wired", nullptr,
    "c0_badvaddr", "c0_count", "c0_entryhi", "c0_compare", "c0_sr", "c0_cause", "c0_epc", "c0_prid",
    "c0_config", "c0_lladdr", "c0_watchlo", "c0_watchhi", "c0_xcontext", nullptr, nullptr, nullptr,
    nullptr, nullptr, "c0_ecc", "c0_cacheerr", "c0_taglo", "c0_taghi", "c0_errorepc", nullptr};

// Lowercase hex with a 0x prefix; the largest value, "0xffffffff", needs 11 of the 16 bytes.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

}  // namespace

DecoderConfig& decoder_config() {
    static DecoderConfig config;
    return config;
}

// Out-of-range ids, including count, fall back to "invalid" instead of indexing past the table.
std::string_view id_name(InstrId id) {
    const size_t i = static_cast<size_t>(id);
    return i < kIdCount ? table().info[i].name : "invalid";
}

// The mask maps any int onto 0..31, so 33 gives "at".
const char* gpr_name(int reg) { return kGpr[reg & 31]; }

Instruction::Instruction(uint32_t word, uint32_t vram) : word_(word), vram_(vram) {
    const InstrId real = decode(word);
    shown_ = shown_form(real, word, decoder_config());
    // Pseudo forms other than b change only the shown id. A beqz still dispatches as beq with rt
    // zero, while "beq zero,zero" under pseudo_b dispatches as b.
    id_ = shown_ == b ? b : real;
}

// These predicates read the dispatch id, not the shown one, so pseudo names never alter what is
// classed as a branch or a register write.
bool Instruction::is_branch() const { return table().info[static_cast<size_t>(id_)].flags & kBranch; }
bool Instruction::is_branch_likely() const { return table().info[static_cast<size_t>(id_)].flags & kLikely; }
bool Instruction::is_jump() const { return table().info[static_cast<size_t>(id_)].flags & kJump; }
bool Instruction::modifies_rd() const { return table().info[static_cast<size_t>(id_)].flags & kWritesRd; }
bool Instruction::modifies_rt() const { return table().info[static_cast<size_t>(id_)].flags & kWritesRt; }

uint32_t Instruction::branch_target() const {
    if (id_ == InstrId::j || id_ == InstrId::jal) {
        // The jump index is shifted left by two and placed inside the 256 MB region of the delay
        // slot. For example, vram 0x80001000 with index 0x100 gives 0x80000400.
        return ((vram_ + 4) & 0xF0000000u) | ((word_ & 0x3FFFFFFu) << 2);
    }
    // The signed offset counts words from the delay slot: an offset of -1 at vram V gives V+4-4,
    // which is V itself.
    return vram_ + 4 + (static_cast<uint32_t>(static_cast<int32_t>(simm16())) << 2);
}

std::string Instruction::disassemble(std::string_view imm_override) const {
    // Format and name come from the shown id, so a pseudo form prints with its own operand layout.
    const Info& info = table().info[static_cast<size_t>(shown_)];
    std::string out = info.name;
    // A non-empty imm_override replaces only the immediate or target text; register operands are
    // always printed.
    auto imm_text = [&](const std::string& normal) {
        return imm_override.empty() ? normal : std::string(imm_override);
    };
    auto target = [&]() { return imm_text(hex(branch_target())); };
    auto fpr = [](int r) { return "$f" + std::to_string(r); };
    // Memory operands print as reg,offset(base), with the offset in signed decimal unless
    // overridden.
    auto mem = [&](const std::string& reg) {
        return reg + "," + imm_text(std::to_string(simm16())) + "(" + kGpr[rs()] + ")";
    };
    std::string ops;
    switch (info.format) {
        case Format::None: break;
        case Format::RdRsRt: ops = std::string(kGpr[rd()]) + "," + kGpr[rs()] + "," + kGpr[rt()]; break;
        case Format::RdRtRs: ops = std::string(kGpr[rd()]) + "," + kGpr[rt()] + "," + kGpr[rs()]; break;
        case Format::RdRtSa: ops = std::string(kGpr[rd()]) + "," + kGpr[rt()] + "," + hex(sa()); break;
        case Format::Rs: ops = kGpr[rs()]; break;
        case Format::Rd: ops = kGpr[rd()]; break;
        // The default link register 31 is omitted: "jalr\tt9", but "jalr\ta0,t9".
        case Format::Jalr: ops = rd() == 31 ? kGpr[rs()] : std::string(kGpr[rd()]) + "," + kGpr[rs()]; break;
        case Format::RsRt: ops = std::string(kGpr[rs()]) + "," + kGpr[rt()]; break;
        case Format::ZeroRsRt: ops = std::string("zero,") + kGpr[rs()] + "," + kGpr[rt()]; break;
        case Format::Trap: {
            ops = std::string(kGpr[rs()]) + "," + kGpr[rt()];
            // The trap code lives in bits 15..6 and is printed only when nonzero.
            const uint32_t code = (word_ >> 6) & 0x3FF;
            if (code != 0) ops += "," + hex(code);
            break;
        }
        case Format::TrapImm: ops = std::string(kGpr[rs()]) + "," + imm_text(std::to_string(simm16())); break;
        case Format::Code: {
            // break splits its code into bits 25..16 and 15..6, while syscall prints bits 25..6 as
            // one 20-bit value. For example, the word 0x0007000D gives code 7 and low 0, so it
            // prints "break\t0x7".
            const uint32_t code = (word_ >> 16) & 0x3FF;
            const uint32_t low = (word_ >> 6) & 0x3FF;
            if (id_ == InstrId::syscall) {
                const uint32_t all = (word_ >> 6) & 0xFFFFF;
                if (all != 0) ops = hex(all);
            } else if (code != 0 || low != 0) {
                ops = hex(code);
                if (low != 0) ops += "," + hex(low);
            }
            break;
        }
        case Format::RtRsSimm:
            ops = std::string(kGpr[rt()]) + "," + kGpr[rs()] + "," + imm_text(std::to_string(simm16()));
            break;
        case Format::RtRsUimm: ops = std::string(kGpr[rt()]) + "," + kGpr[rs()] + "," + imm_text(hex(imm16())); break;
        case Format::RtUimm: ops = std::string(kGpr[rt()]) + "," + imm_text(hex(imm16())); break;
        case Format::Mem: ops = mem(kGpr[rt()]); break;
        case Format::FMem: ops = mem(fpr(ft())); break;
        case Format::CMem: ops = mem("$" + std::to_string(rt())); break;
        // The cache operation is the rt field, printed in hex in place of a register.
        case Format::Cache: ops = mem(hex(rt())); break;
        case Format::RsRtBr: ops = std::string(kGpr[rs()]) + "," + kGpr[rt()] + "," + target(); break;
        case Format::RsBr:
        case Format::RsBrZ: ops = std::string(kGpr[rs()]) + "," + target(); break;
        case Format::Br:
        case Format::Jump: ops = target(); break;
        case Format::Cop0Move:
            ops = std::string(kGpr[rt()]) + "," + (kCop0[rd()] ? kCop0[rd()] : "$" + std::to_string(rd()));
            break;
        case Format::Cop1Move: ops = std::string(kGpr[rt()]) + "," + fpr(fs()); break;
        case Format::Cop1Ctrl:
            ops = std::string(kGpr[rt()]) + "," +
                  (rd() == 31 ? std::string("c1_fcsr") : rd() == 0 ? std::string("c1_fir") : "$" + std::to_string(rd()));
            break;
        case Format::Cop2Move: ops = std::string(kGpr[rt()]) + ",$" + std::to_string(rd()); break;
        case Format::FdFsFt: ops = fpr(fd()) + "," + fpr(fs()) + "," + fpr(ft()); break;
        case Format::FdFs: ops = fpr(fd()) + "," + fpr(fs()); break;
        case Format::FsFt: ops = fpr(fs()) + "," + fpr(ft()); break;
        case Format::RdRs: ops = std::string(kGpr[rd()]) + "," + kGpr[rs()]; break;
        case Format::RdRt: ops = std::string(kGpr[rd()]) + "," + kGpr[rt()]; break;
        case Format::RtSimm:
            ops = std::string(kGpr[rt()]) + "," +
                  imm_text(id_ == InstrId::ori ? hex(imm16()) : std::to_string(simm16()));
            break;
        case Format::RtUimmLi: ops = std::string(kGpr[rt()]) + "," + imm_text(hex(imm16())); break;
    }
    // No tab is added when there are no operands, so eret, sync and nop print as the bare name.
    if (!ops.empty()) {
        out += '\t';
        out += ops;
    }
    return out;
}

}  // namespace mips
