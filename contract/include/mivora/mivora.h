// The binary contract between translated code (the game's, and the mods' translated at load
// time or compiled as native libraries) and the runtime: the register record, the function
// type, console-memory access forms and the traps. Native mod libraries compile against this
// header, so it stays valid C and the record layout never changes.
#ifndef MIVORA_MIVORA_H
#define MIVORA_MIVORA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define MIVORA_NORETURN [[noreturn]]
extern "C" {
#else
#define MIVORA_NORETURN _Noreturn
#endif

typedef union {
    double d;
    uint64_t u64;
    struct {
        float fl;
        float fh;
    };
    struct {
        uint32_t u32l;
        uint32_t u32h;
    };
} mivora_fpr;

// One per running console thread. Fields and order are part of the contract.
typedef struct {
    uint64_t r0, r1, r2, r3, r4, r5, r6, r7,
             r8, r9, r10, r11, r12, r13, r14, r15,
             r16, r17, r18, r19, r20, r21, r22, r23,
             r24, r25, r26, r27, r28, r29, r30, r31;
    mivora_fpr f0, f1, f2, f3, f4, f5, f6, f7,
               f8, f9, f10, f11, f12, f13, f14, f15,
               f16, f17, f18, f19, f20, f21, f22, f23,
               f24, f25, f26, f27, f28, f29, f30, f31;
    uint64_t hi, lo;
    // 32-bit view of odd float registers: odd register n is f_odd[(n - 1) * 2].
    uint32_t* f_odd;
    uint32_t cop0_status;
    uint8_t fr_mode;
} mivora_context;

typedef void mivora_func_t(uint8_t* rdram, mivora_context* ctx);

// Console address 0x80000000 is host offset 0; registers hold sign-extended addresses.
#define MIVORA_RDRAM_BASE_SX 0xFFFFFFFF80000000ULL

#define MIVORA_ADDR(offset, reg) ((uint64_t)(reg) + (uint64_t)(int64_t)(offset) - MIVORA_RDRAM_BASE_SX)

#define MEM_W(offset, reg) (*(int32_t*)(rdram + MIVORA_ADDR(offset, reg)))
#define MEM_WU(offset, reg) (*(uint32_t*)(rdram + MIVORA_ADDR(offset, reg)))
#define MEM_H(offset, reg) (*(int16_t*)(rdram + (MIVORA_ADDR(offset, reg) ^ 2)))
#define MEM_HU(offset, reg) (*(uint16_t*)(rdram + (MIVORA_ADDR(offset, reg) ^ 2)))
#define MEM_B(offset, reg) (*(int8_t*)(rdram + (MIVORA_ADDR(offset, reg) ^ 3)))
#define MEM_BU(offset, reg) (*(uint8_t*)(rdram + (MIVORA_ADDR(offset, reg) ^ 3)))

static inline uint64_t mivora_load_d(const uint8_t* rdram, uint64_t addr) {
    const uint64_t off = addr - MIVORA_RDRAM_BASE_SX;
    return ((uint64_t)*(const uint32_t*)(rdram + off) << 32) | *(const uint32_t*)(rdram + off + 4);
}
static inline void mivora_store_d(uint8_t* rdram, uint64_t addr, uint64_t value) {
    const uint64_t off = addr - MIVORA_RDRAM_BASE_SX;
    *(uint32_t*)(rdram + off) = (uint32_t)(value >> 32);
    *(uint32_t*)(rdram + off + 4) = (uint32_t)value;
}

// Unaligned loads and stores (lwl/lwr/ldl/ldr/swl/swr/sdl/sdr) with big-endian semantics.
static inline uint8_t mivora_load_byte(const uint8_t* rdram, uint64_t addr) {
    return rdram[(addr - MIVORA_RDRAM_BASE_SX) ^ 3];
}
static inline void mivora_store_byte(uint8_t* rdram, uint64_t addr, uint8_t value) {
    rdram[(addr - MIVORA_RDRAM_BASE_SX) ^ 3] = value;
}

static inline int32_t do_lwl(const uint8_t* rdram, uint64_t initial_value, int16_t offset, uint64_t reg) {
    const uint64_t addr = reg + (uint64_t)(int64_t)offset;
    const unsigned shift = (unsigned)(addr & 3) * 8;
    const uint64_t aligned = addr & ~(uint64_t)3;
    const uint32_t word = *(const uint32_t*)(rdram + (aligned - MIVORA_RDRAM_BASE_SX));
    const uint32_t keep_mask = shift == 0 ? 0u : (0xFFFFFFFFu >> (32 - shift));
    return (int32_t)(((uint32_t)initial_value & keep_mask) | (word << shift));
}
static inline int32_t do_lwr(const uint8_t* rdram, uint64_t initial_value, int16_t offset, uint64_t reg) {
    const uint64_t addr = reg + (uint64_t)(int64_t)offset;
    const unsigned shift = (3 - (unsigned)(addr & 3)) * 8;
    const uint64_t aligned = addr & ~(uint64_t)3;
    const uint32_t word = *(const uint32_t*)(rdram + (aligned - MIVORA_RDRAM_BASE_SX));
    const uint32_t keep_mask = shift == 0 ? 0u : (0xFFFFFFFFu << (32 - shift));
    return (int32_t)(((uint32_t)initial_value & keep_mask) | (word >> shift));
}
static inline void do_swl(uint8_t* rdram, int16_t offset, uint64_t reg, uint64_t value) {
    const uint64_t addr = reg + (uint64_t)(int64_t)offset;
    const unsigned count = 4 - (unsigned)(addr & 3);
    for (unsigned i = 0; i < count; i++) {
        mivora_store_byte(rdram, addr + i, (uint8_t)((uint32_t)value >> (24 - 8 * i)));
    }
}
static inline void do_swr(uint8_t* rdram, int16_t offset, uint64_t reg, uint64_t value) {
    const uint64_t addr = reg + (uint64_t)(int64_t)offset;
    const unsigned count = (unsigned)(addr & 3) + 1;
    for (unsigned i = 0; i < count; i++) {
        mivora_store_byte(rdram, addr - i, (uint8_t)((uint32_t)value >> (8 * i)));
    }
}
static inline uint64_t do_ldl(const uint8_t* rdram, uint64_t initial_value, int16_t offset, uint64_t reg) {
    const uint64_t addr = reg + (uint64_t)(int64_t)offset;
    const unsigned count = 8 - (unsigned)(addr & 7);
    uint64_t result = initial_value;
    for (unsigned i = 0; i < count; i++) {
        const unsigned shift = 56 - 8 * i;
        result = (result & ~((uint64_t)0xFF << shift)) | ((uint64_t)mivora_load_byte(rdram, addr + i) << shift);
    }
    return result;
}
static inline uint64_t do_ldr(const uint8_t* rdram, uint64_t initial_value, int16_t offset, uint64_t reg) {
    const uint64_t addr = reg + (uint64_t)(int64_t)offset;
    const unsigned count = (unsigned)(addr & 7) + 1;
    uint64_t result = initial_value;
    for (unsigned i = 0; i < count; i++) {
        const unsigned shift = 8 * i;
        result = (result & ~((uint64_t)0xFF << shift)) | ((uint64_t)mivora_load_byte(rdram, addr - i) << shift);
    }
    return result;
}
static inline void do_sdl(uint8_t* rdram, int16_t offset, uint64_t reg, uint64_t value) {
    const uint64_t addr = reg + (uint64_t)(int64_t)offset;
    const unsigned count = 8 - (unsigned)(addr & 7);
    for (unsigned i = 0; i < count; i++) {
        mivora_store_byte(rdram, addr + i, (uint8_t)(value >> (56 - 8 * i)));
    }
}
static inline void do_sdr(uint8_t* rdram, int16_t offset, uint64_t reg, uint64_t value) {
    const uint64_t addr = reg + (uint64_t)(int64_t)offset;
    const unsigned count = (unsigned)(addr & 7) + 1;
    for (unsigned i = 0; i < count; i++) {
        mivora_store_byte(rdram, addr - i, (uint8_t)(value >> (8 * i)));
    }
}

// Traps and status-register access called by name from translated code.
void cop0_status_write(mivora_context* ctx, uint64_t value);
uint64_t cop0_status_read(mivora_context* ctx);
MIVORA_NORETURN void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
MIVORA_NORETURN void do_break(uint32_t vram);
// A conditional trap instruction (teq, tne, tge, ...) whose condition held.
MIVORA_NORETURN void trap_error(const char* func, uint32_t vram);
mivora_func_t* get_function(int32_t vram);
void pause_self(uint8_t* rdram);
void yield_self(uint8_t* rdram);
void yield_self_1ms(uint8_t* rdram);
void osGetMemSize_mivora(uint8_t* rdram, mivora_context* ctx);

// The function map's page table, so that indirect calls look their target up inline: console
// address 0x80000000 + offset (offset below 0x20000000, a multiple of 4) maps to
// mivora_function_pages[offset >> 16][(offset & 0xFFFF) >> 2]; a null page or slot means "ask
// get_function" (which knows every other address and ends the program for unknown ones).
#define MIVORA_FUNCTION_PAGE_SHIFT 16
#define MIVORA_FUNCTION_PAGE_COUNT (0x20000000u >> MIVORA_FUNCTION_PAGE_SHIFT)
extern mivora_func_t* const* mivora_function_pages[MIVORA_FUNCTION_PAGE_COUNT];

static inline mivora_func_t* mivora_lookup_function(int32_t vram) {
    const uint32_t offset = (uint32_t)vram - 0x80000000u;
    if ((offset & ~(0x20000000u - 4)) == 0) {
        mivora_func_t* const* page = mivora_function_pages[offset >> MIVORA_FUNCTION_PAGE_SHIFT];
        if (page != NULL) {
            mivora_func_t* func = page[(offset & ((1u << MIVORA_FUNCTION_PAGE_SHIFT) - 1)) >> 2];
            if (func != NULL) {
                return func;
            }
        }
    }
    return get_function(vram);
}

#define LOOKUP_FUNC(vram) mivora_lookup_function((int32_t)(vram))

#ifdef __cplusplus
}
#endif

#endif
