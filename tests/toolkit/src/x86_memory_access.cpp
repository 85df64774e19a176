#include "x86_memory_access.h"

#include <cstring>

namespace quorix_test::detail {
namespace {

constexpr int kRax = 0, kRcx = 1, kRdx = 2, kRsp = 4;

// What the ModRM byte's reg field names for one opcode.
enum class RegField {
    kGeneral,     // a general register the instruction reads or writes
    kGeneralByte, // the same at byte size: without REX, 4-7 are ah, ch, dh, bh (parts of rax..rbx)
    kOther,       // an opcode extension or an XMM register
};

struct Prefixes {
    bool operand16 = false;
    uint8_t rep = 0; // 0, 0xF2 or 0xF3
    bool rex_w = false, rex_r = false, rex_x = false, rex_b = false, rex = false;
};

struct Form {
    bool known = false;
    uint8_t size = 0;
    bool writes = false;
    RegField reg = RegField::kOther;
    uint8_t immediate = 0;
    uint32_t implicit = 0; // general registers used without being named
    bool loads = false;    // the reg field's register is only overwritten whole by a load
};

Form form(uint8_t size, bool writes, RegField reg, uint8_t immediate = 0, uint32_t implicit = 0) {
    return Form{true, size, writes, reg, immediate, implicit};
}

// A load that overwrites its whole 32- or 64-bit destination (a 32-bit result clears the upper
// half); a 16- or 8-bit destination keeps the rest of the register, so it is no such load.
Form load(uint8_t size, const Prefixes& p) {
    Form f = form(size, false, RegField::kGeneral);
    f.loads = !p.operand16;
    return f;
}

// The one-byte opcodes; `ext` is the ModRM reg field (for the groups that use it as an extension).
Form one_byte(uint8_t op, int ext, const Prefixes& p) {
    const uint8_t full = p.rex_w ? 8 : (p.operand16 ? 2 : 4);
    const uint8_t imm_full = p.operand16 ? 2 : 4;
    if (p.rep != 0) return {};
    if (op < 0x40 && (op & 7) < 4) {
        // add, or, adc, sbb, and, sub, xor, cmp in their four register/memory forms.
        const bool compare = (op >> 3) == 7;
        switch (op & 7) {
        case 0: return form(1, !compare, RegField::kGeneralByte);
        case 1: return form(full, !compare, RegField::kGeneral);
        case 2: return form(1, false, RegField::kGeneralByte);
        default: return form(full, false, RegField::kGeneral);
        }
    }
    switch (op) {
    case 0x63: return load(4, p);
    case 0x69: return form(full, false, RegField::kGeneral, imm_full);
    case 0x6B: return form(full, false, RegField::kGeneral, 1);
    case 0x80: return form(1, ext != 7, RegField::kOther, 1);
    case 0x81: return form(full, ext != 7, RegField::kOther, imm_full);
    case 0x83: return form(full, ext != 7, RegField::kOther, 1);
    case 0x84: return form(1, false, RegField::kGeneralByte);
    case 0x85: return form(full, false, RegField::kGeneral);
    case 0x86: return form(1, true, RegField::kGeneralByte);
    case 0x87: return form(full, true, RegField::kGeneral);
    case 0x88: return form(1, true, RegField::kGeneralByte);
    case 0x89: return form(full, true, RegField::kGeneral);
    case 0x8A: return form(1, false, RegField::kGeneralByte);
    case 0x8B: return load(full, p);
    case 0xC0: return ext == 6 ? Form{} : form(1, true, RegField::kOther, 1);
    case 0xC1: return ext == 6 ? Form{} : form(full, true, RegField::kOther, 1);
    case 0xD0: return ext == 6 ? Form{} : form(1, true, RegField::kOther);
    case 0xD1: return ext == 6 ? Form{} : form(full, true, RegField::kOther);
    case 0xD2: return ext == 6 ? Form{} : form(1, true, RegField::kOther, 0, 1u << kRcx);
    case 0xD3: return ext == 6 ? Form{} : form(full, true, RegField::kOther, 0, 1u << kRcx);
    case 0xC6: return ext == 0 ? form(1, true, RegField::kOther, 1) : Form{};
    case 0xC7: return ext == 0 ? form(full, true, RegField::kOther, imm_full) : Form{};
    case 0xF6:
    case 0xF7: {
        const uint8_t size = op == 0xF6 ? 1 : full;
        if (ext == 0) return form(size, false, RegField::kOther, op == 0xF6 ? 1 : imm_full);
        if (ext == 2 || ext == 3) return form(size, true, RegField::kOther);
        if (ext >= 4) return form(size, false, RegField::kOther, 0, (1u << kRax) | (1u << kRdx));
        return {};
    }
    case 0xFE: return ext <= 1 ? form(1, true, RegField::kOther) : Form{};
    case 0xFF: return ext <= 1 ? form(full, true, RegField::kOther) : Form{};
    default: return {};
    }
}

// The 0F opcodes: SSE moves and arithmetic (the prefix 66, F3 or F2 that selects the form), and a
// few integer ones.
Form two_byte(uint8_t op, const Prefixes& p) {
    const uint8_t full = p.rex_w ? 8 : (p.operand16 ? 2 : 4);
    // The SSE forms take at most one selecting prefix.
    if (p.rep != 0 && p.operand16) return {};
    const uint8_t sse = p.rep != 0 ? p.rep : (p.operand16 ? 0x66 : 0);
    const uint8_t scalar = sse == 0xF3 ? 4 : sse == 0xF2 ? 8 : 16; // ss, sd, or packed
    const RegField xmm = RegField::kOther;
    switch (op) {
    case 0x10: return form(scalar, false, xmm);
    case 0x11: return form(scalar, true, xmm);
    case 0x12:
    case 0x16: return form(sse == 0xF3 ? 16 : 8, false, xmm);
    case 0x13:
    case 0x17: return p.rep ? Form{} : form(8, true, xmm);
    case 0x14:
    case 0x15: return p.rep ? Form{} : form(16, false, xmm);
    case 0x28: return p.rep ? Form{} : form(16, false, xmm);
    case 0x29: return p.rep ? Form{} : form(16, true, xmm);
    case 0x2A: return p.rep ? form(full == 8 ? 8 : 4, false, xmm) : Form{};
    case 0x2C:
    case 0x2D: return p.rep ? load(scalar, p) : Form{};
    case 0x2E:
    case 0x2F: return p.rep ? Form{} : form(sse == 0x66 ? 8 : 4, false, xmm);
    case 0x51:
    case 0x58:
    case 0x59:
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F: return form(scalar, false, xmm);
    case 0x52:
    case 0x53: return sse == 0 || sse == 0xF3 ? form(scalar, false, xmm) : Form{};
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57: return p.rep ? Form{} : form(16, false, xmm);
    case 0x5A: return form(sse == 0 ? 8 : scalar, false, xmm);
    case 0x5B: return sse == 0xF2 ? Form{} : form(16, false, xmm);
    case 0x6E: return sse == 0x66 ? form(full == 8 ? 8 : 4, false, xmm) : Form{};
    case 0x6F: return sse == 0x66 || sse == 0xF3 ? form(16, false, xmm) : Form{};
    case 0x70: return sse != 0 ? form(16, false, xmm, 1) : Form{};
    case 0x7E:
        if (sse == 0x66) return form(full == 8 ? 8 : 4, true, xmm);
        if (sse == 0xF3) return form(8, false, xmm);
        return {};
    case 0x7F: return sse == 0x66 || sse == 0xF3 ? form(16, true, xmm) : Form{};
    case 0xAF: return p.rep ? Form{} : form(full, false, RegField::kGeneral);
    case 0xB0: return p.rep ? Form{} : form(1, true, RegField::kGeneralByte, 0, 1u << kRax);
    case 0xB1: return p.rep ? Form{} : form(full, true, RegField::kGeneral, 0, 1u << kRax);
    case 0xB6:
    case 0xBE: return p.rep ? Form{} : load(1, p);
    case 0xB7:
    case 0xBF: return p.rep ? Form{} : load(2, p);
    case 0xC0: return p.rep ? Form{} : form(1, true, RegField::kGeneralByte);
    case 0xC1: return p.rep ? Form{} : form(full, true, RegField::kGeneral);
    case 0xC2: return form(scalar, false, xmm, 1);
    case 0xC6: return p.rep ? Form{} : form(16, false, xmm, 1);
    case 0xD6: return sse == 0x66 ? form(8, true, xmm) : Form{};
    case 0xE6: return sse == 0 ? Form{} : form(sse == 0xF3 ? 8 : 16, false, xmm);
    case 0xE7: return sse == 0x66 ? form(16, true, xmm) : Form{};
    default: break;
    }
    if (op >= 0x40 && op <= 0x4F) return p.rep ? Form{} : form(full, false, RegField::kGeneral); // cmovcc
    if (op >= 0x90 && op <= 0x9F) return p.rep ? Form{} : form(1, true, RegField::kOther);       // setcc
    // SSE2 integer arithmetic on XMM registers (66); without it these are MMX forms.
    const bool integer_sse = (op >= 0x60 && op <= 0x6D) || (op >= 0x74 && op <= 0x76) ||
                             (op >= 0xD1 && op <= 0xFE && op != 0xD7 && op != 0xF7);
    if (integer_sse && sse == 0x66) return form(16, false, xmm);
    return {};
}

} // namespace

bool decode_memory_access(const uint8_t* code, MemoryAccess& access) {
    const uint8_t* at = code;
    Prefixes p;
    for (int n = 0; n < 4; n++, at++) {
        const uint8_t b = *at;
        if (b == 0x66) p.operand16 = true;
        else if (b == 0xF2 || b == 0xF3) p.rep = b;
        else if (b == 0xF0 || b == 0x2E || b == 0x3E || b == 0x26 || b == 0x36) continue; // lock, null segments
        else break;
    }
    if (*at == 0x64 || *at == 0x65 || *at == 0x67) return false; // fs/gs or 32-bit addressing
    if ((*at & 0xF0) == 0x40) {
        p.rex = true;
        p.rex_w = (*at & 8) != 0;
        p.rex_r = (*at & 4) != 0;
        p.rex_x = (*at & 2) != 0;
        p.rex_b = (*at & 1) != 0;
        at++;
    }
    Form f;
    if (*at == 0x0F) {
        at++;
        if (*at == 0x38 || *at == 0x3A) return false;
        f = two_byte(*at++, p);
    } else {
        const uint8_t op = *at++;
        f = one_byte(op, (*at >> 3) & 7, p);
    }
    if (!f.known) return false;

    const uint8_t modrm = *at++;
    const int mod = modrm >> 6;
    const int reg = ((modrm >> 3) & 7) | (p.rex_r ? 8 : 0);
    const int rm = modrm & 7;
    if (mod == 3) return false; // a register operand: no memory
    MemoryAccess a;
    if (rm == 4) {
        const uint8_t sib = *at++;
        a.scale = static_cast<uint8_t>(1u << (sib >> 6));
        const int index = ((sib >> 3) & 7) | (p.rex_x ? 8 : 0);
        a.index = static_cast<int8_t>(index == kRsp ? -1 : index);
        const int base = (sib & 7) | (p.rex_b ? 8 : 0);
        if ((sib & 7) == 5 && mod == 0) {
            a.base = -1;
            int32_t disp;
            std::memcpy(&disp, at, 4);
            at += 4;
            a.displacement = disp;
        } else {
            a.base = static_cast<int8_t>(base);
        }
    } else if (rm == 5 && mod == 0) {
        return false; // RIP-relative: the program's own data, never console RAM
    } else {
        a.base = static_cast<int8_t>(rm | (p.rex_b ? 8 : 0));
    }
    if (mod == 1) {
        a.displacement = static_cast<int8_t>(*at++);
    } else if (mod == 2) {
        int32_t disp;
        std::memcpy(&disp, at, 4);
        at += 4;
        a.displacement = disp;
    }
    at += f.immediate;

    a.length = static_cast<uint8_t>(at - code);
    if (a.length > 15) return false;
    a.size = f.size;
    a.writes = f.writes;
    a.other_registers = f.implicit;
    if (f.reg == RegField::kGeneral && f.loads) a.loaded = static_cast<int8_t>(reg);
    else if (f.reg == RegField::kGeneral) a.other_registers |= 1u << reg;
    if (f.reg == RegField::kGeneralByte) a.other_registers |= 1u << (!p.rex && reg >= 4 ? reg - 4 : reg);
    access = a;
    return true;
}

int rebasable_register(const MemoryAccess& access, bool& restore) {
    if (access.base == kRsp || (access.base >= 0 && access.base == access.index)) return -1;
    const int candidates[] = {access.base, access.scale == 1 ? access.index : -1};
    // A register the load overwrites needs no undoing; else the first free one.
    for (const int reg : candidates) {
        if (reg >= 0 && reg == access.loaded) {
            restore = false;
            return reg;
        }
    }
    for (const int reg : candidates) {
        if (reg >= 0 && (access.other_registers & (1u << reg)) == 0 && reg != access.loaded) {
            restore = true;
            return reg;
        }
    }
    return -1;
}

size_t emit_rebased(uint8_t* out, const uint8_t* code, const MemoryAccess& access, int reg, bool restore, int32_t delta,
                    uintptr_t resume) {
    uint8_t* at = out;
    std::memcpy(at, code, access.length);
    at += access.length;
    if (restore) {
        // lea reg, [reg - delta]
        const uint8_t high = reg >= 8 ? 1 : 0;
        *at++ = static_cast<uint8_t>(0x48 | (high << 2) | high);
        *at++ = 0x8D;
        *at++ = static_cast<uint8_t>(0x80 | ((reg & 7) << 3) | (reg & 7));
        if ((reg & 7) == kRsp) *at++ = 0x24; // r12 as a base needs its SIB byte
        const int32_t back = -delta;
        std::memcpy(at, &back, 4);
        at += 4;
    }
    // jmp [rip + 0], then the address to go on at
    const uint8_t jump[] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(at, jump, sizeof jump);
    at += sizeof jump;
    std::memcpy(at, &resume, 8);
    at += 8;
    return static_cast<size_t>(at - out);
}

} // namespace quorix_test::detail
