// Encoders for hand-written MIPS test code, and a context holding it as one function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "n64mivora/context.h"

namespace mips_encode {

// Each value equals the register number, so the encoders below place it straight into a 5-bit
// field.
enum Reg : uint32_t {
    zero = 0, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
    s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, s8, ra
};

// R-type layout: rs in bits 25..21, rt in 20..16, rd in 15..11, sa in 10..6 and funct in 5..0,
// with opcode 0. No argument is masked, so registers and sa must be below 32 and funct below 64.
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The immediate is masked to 16 bits, so a negative value is encoded in two's complement: -24
// becomes 0xFFE8. Register arguments are not masked.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(imm) & 0xFFFF);
}
constexpr uint32_t nop() { return 0; }
// sll(zero, zero, 0) encodes to 0, the same word as nop().
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 3); }
constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 8); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(rs, 0, rd, 0, 9); }
// SPECIAL-opcode words with only funct set: 12 for syscall, 15 for sync.
constexpr uint32_t syscall() { return 12; }
constexpr uint32_t sync() { return 15; }
constexpr uint32_t mfhi(uint32_t rd) { return r_type(0, 0, rd, 0, 16); }
constexpr uint32_t mflo(uint32_t rd) { return r_type(0, 0, rd, 0, 18); }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 24); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 25); }
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 26); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 27); }
constexpr uint32_t dmult(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 28); }
constexpr uint32_t ddiv(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 30); }
constexpr uint32_t ddivu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 31); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 33); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 35); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 37); }
constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 39); }
constexpr uint32_t daddu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 45); }
constexpr uint32_t dsll32(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 60); }
constexpr uint32_t dsra32(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 63); }
// words counts instructions from the delay slot: beq(a0, zero, 3) at address A branches to A + 4 +
// 12, and -1 branches to A itself.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t words) { return i_type(4, rs, rt, words); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t words) { return i_type(5, rs, rt, words); }
constexpr uint32_t beql(uint32_t rs, uint32_t rt, int32_t words) { return i_type(20, rs, rt, words); }
constexpr uint32_t bnel(uint32_t rs, uint32_t rt, int32_t words) { return i_type(21, rs, rt, words); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(9, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(13, rs, rt, imm); }
// rs is 0; imm supplies the upper 16 bits of the result.
constexpr uint32_t lui(uint32_t rt, int32_t imm) { return i_type(15, 0, rt, imm); }
constexpr uint32_t lb(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(32, rs, rt, imm); }
constexpr uint32_t lh(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(33, rs, rt, imm); }
constexpr uint32_t lwl(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(34, rs, rt, imm); }
constexpr uint32_t lw(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(35, rs, rt, imm); }
constexpr uint32_t lbu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(36, rs, rt, imm); }
constexpr uint32_t lwr(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(38, rs, rt, imm); }
constexpr uint32_t sb(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(40, rs, rt, imm); }
constexpr uint32_t swl(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(42, rs, rt, imm); }
constexpr uint32_t sw(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(43, rs, rt, imm); }
constexpr uint32_t swr(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(46, rs, rt, imm); }
constexpr uint32_t ld(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(55, rs, rt, imm); }
constexpr uint32_t sd(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(63, rs, rt, imm); }
// Only bits 27..2 of the target are kept; the top four bits come from the delay slot's address
// when the jump runs. For example, j(0x80100040) gives 0x08000000 | 0x00040010 = 0x08040010.
constexpr uint32_t j(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x3FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return (3u << 26) | ((target >> 2) & 0x3FFFFFF); }
// The COP0 rs field selects the move direction (0 from, 4 to); rd is the coprocessor register
// number.
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return (16u << 26) | (0u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
// COP1 control moves: rs 2 reads and rs 6 writes the control register named by fs.
constexpr uint32_t cfc1(uint32_t rt, uint32_t fs) { return (17u << 26) | (2u << 21) | (rt << 16) | (fs << 11); }
constexpr uint32_t ctc1(uint32_t rt, uint32_t fs) { return (17u << 26) | (6u << 21) | (rt << 16) | (fs << 11); }
// Conditional traps (register forms with code 7, as gcc writes them) and their immediate forms.
constexpr uint32_t tge(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 7, 0x30); }
// The 10-bit trap code spans the rd and sa fields; with rd 0, sa 7 makes the code 7.
constexpr uint32_t tgeu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 7, 0x31); }
constexpr uint32_t tlt(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 7, 0x32); }
constexpr uint32_t tltu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 7, 0x33); }
constexpr uint32_t teq(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 7, 0x34); }
constexpr uint32_t tne(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 7, 0x36); }
// REGIMM (opcode 1) forms: the rt field selects the condition and imm is the 16-bit comparison
// value.
constexpr uint32_t tgei(uint32_t rs, int32_t imm) { return i_type(1, rs, 8, imm); }
constexpr uint32_t tgeiu(uint32_t rs, int32_t imm) { return i_type(1, rs, 9, imm); }
constexpr uint32_t tlti(uint32_t rs, int32_t imm) { return i_type(1, rs, 10, imm); }
constexpr uint32_t tltiu(uint32_t rs, int32_t imm) { return i_type(1, rs, 11, imm); }
constexpr uint32_t teqi(uint32_t rs, int32_t imm) { return i_type(1, rs, 12, imm); }
constexpr uint32_t tnei(uint32_t rs, int32_t imm) { return i_type(1, rs, 14, imm); }
// Floating-point operations: fmt 16 single, 17 double.
constexpr uint32_t cop1(uint32_t fmt, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    // fmt goes in the rs position, ft in rt, fs in rd and fd in sa.
    return (17u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
// The conversions to 64-bit integers take no ft, so ft is 0 and funct 8 to 11 selects the
// rounding.
constexpr uint32_t round_l(uint32_t fmt, uint32_t fd, uint32_t fs) { return cop1(fmt, 0, fs, fd, 8); }
constexpr uint32_t trunc_l(uint32_t fmt, uint32_t fd, uint32_t fs) { return cop1(fmt, 0, fs, fd, 9); }
constexpr uint32_t ceil_l(uint32_t fmt, uint32_t fd, uint32_t fs) { return cop1(fmt, 0, fs, fd, 10); }
constexpr uint32_t floor_l(uint32_t fmt, uint32_t fd, uint32_t fs) { return cop1(fmt, 0, fs, fd, 11); }
// fmt 1 in the rs position selects the 64-bit move from an FPU register to rt.
constexpr uint32_t dmfc1(uint32_t rt, uint32_t fs) { return (17u << 26) | (1u << 21) | (rt << 16) | (fs << 11); }

// A context with one relocatable section at vram holding each word list as one function
// (named f0, f1, ...), the code image big-endian as in "mod_binary.bin".
inline N64Mivora::Context code_context(const std::vector<std::vector<uint32_t>>& functions,
                                       uint32_t vram = 0x80100000u, std::vector<uint32_t> data = {}) {
    N64Mivora::Context ctx;
    N64Mivora::Section section;
    section.ram_addr = vram;
    section.relocatable = true;
    section.name = "test";
    // Byte offset of the next function from the section start. Functions are written first and
    // data after, so each function's rom equals its offset into ctx.rom.
    uint32_t offset = 0;
    // Writes the most significant byte first, so the image is big-endian whatever the host.
    auto push_word = [&](uint32_t w) {
        for (int i = 3; i >= 0; i--) ctx.rom.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    for (size_t f = 0; f < functions.size(); f++) {
        N64Mivora::Function func;
        // Functions lie back to back: {{a, b}, {c}} puts f0 at 0x80100000 and f1 at 0x80100008.
        func.vram = vram + offset;
        func.rom = offset;
        func.name = "f" + std::to_string(f);
        for (uint32_t w : functions[f]) {
            // On a little-endian host the swapped word equals a native read of the four big-endian
            // bytes pushed beside it.
            func.words.push_back(__builtin_bswap32(w));
            push_word(w);
        }
        offset += 4 * static_cast<uint32_t>(functions[f].size());
        // The index is the vector's size before the push, that is, the new function's index.
        ctx.functions_by_vram[func.vram].push_back(ctx.functions.size());
        ctx.functions.push_back(std::move(func));
    }
    // Data words follow the last function and belong to no function, but the section size covers
    // them.
    for (uint32_t w : data) push_word(w);
    section.size = static_cast<uint32_t>(ctx.rom.size());
    ctx.sections.push_back(section);
    // The single section lists every function index in order.
    ctx.section_functions = {{}};
    for (size_t i = 0; i < ctx.functions.size(); i++) ctx.section_functions[0].push_back(i);
    ctx.keep_all_reference_relocs = true;
    return ctx;
}

}  // namespace mips_encode
