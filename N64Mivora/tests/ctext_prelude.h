/* What the C text of the translator needs to compile natively: the access macros, the
   arithmetic notations and the conversions of the translated-code conventions. */
#ifndef N64MIVORA_CTEXT_PRELUDE_H
#define N64MIVORA_CTEXT_PRELUDE_H

#include <math.h>
#include <stdint.h>

#include "mivora/mivora.h"

/* Registers are held as 64-bit unsigned values. */
typedef uint64_t gpr;
#define MIVORA_FUNC

/* S32 keeps the low 32 bits and sign-extends them to 64, so 0x80000000 becomes 0xFFFFFFFF80000000.
   ADD32 and SUB32 wrap in 32-bit unsigned arithmetic before that extension, so 0x7FFFFFFF + 1
   yields 0xFFFFFFFF80000000. */
#define S32(x) ((uint64_t)(int64_t)(int32_t)(x))
#define U32(x) ((uint32_t)(x))
#define S64(x) ((int64_t)(x))
#define U64(x) ((uint64_t)(x))
#define SIGNED(x) ((int64_t)(x))
#define ADD32(a, b) S32((uint32_t)(a) + (uint32_t)(b))
#define SUB32(a, b) S32((uint32_t)(a) - (uint32_t)(b))
#define MUL_S(a, b) ((a) * (b))
#define MUL_D(a, b) ((a) * (b))
#define DIV_S(a, b) ((a) / (b))
#define DIV_D(a, b) ((a) / (b))

/* The address is the 64-bit base plus the sign-extended offset. Note that SD takes value, offset,
   base in that order, unlike LD. */
#define LD(base, offset) mivora_load_d(rdram, (uint64_t)(base) + (uint64_t)(int64_t)(offset))
#define SD(value, offset, base) mivora_store_d(rdram, (uint64_t)(base) + (uint64_t)(int64_t)(offset), (value))

#define CVT_S_W(x) ((float)(int32_t)(x))
#define CVT_D_W(x) ((double)(int32_t)(x))
/* The CVT_*_W/L forms round with lrint/llrint under the current rounding mode, while the TRUNC
   forms are plain casts toward zero. Under round-to-nearest, 2.7f gives 3 and 2 respectively. */
#define CVT_W_S(x) ((int32_t)lrintf(x))
#define CVT_W_D(x) ((int32_t)lrint(x))
#define CVT_D_S(x) ((double)(x))
#define CVT_S_D(x) ((float)(x))
#define CVT_D_L(x) ((double)(int64_t)(x))
#define CVT_S_L(x) ((float)(int64_t)(x))
#define CVT_L_D(x) ((int64_t)llrint(x))
#define CVT_L_S(x) ((int64_t)llrintf(x))
#define TRUNC_W_S(x) ((int32_t)(x))
#define TRUNC_W_D(x) ((int32_t)(x))
#define TRUNC_L_S(x) ((int64_t)(x))
#define TRUNC_L_D(x) ((int64_t)(x))
/* These checks expand to nothing in this build. */
#define CHECK_FR(ctx, reg)
#define NAN_CHECK(value)

extern int32_t ctext_section_addresses[];
/* Adding 0x8000 before the shift compensates for the low half being added back as a signed value.
   For address 0x80108000, hi is 0x8011 and lo is 0x8000 (-0x8000), which sums to 0x80108000 again. */
#define RELOC_HI16(section, offset) ((uint16_t)(((uint32_t)ctext_section_addresses[section] + (offset) + 0x8000u) >> 16))
#define RELOC_LO16(section, offset) ((uint16_t)((uint32_t)ctext_section_addresses[section] + (offset)))

mivora_func_t* ctext_lookup(int32_t vram);
#undef LOOKUP_FUNC
/* Function lookups made by the C text are routed to ctext_lookup, with the address narrowed to
   int32_t. */
#define LOOKUP_FUNC(vram) ctext_lookup((int32_t)(vram))

int32_t get_cop1_cs(void);
void set_cop1_cs(int32_t value);

#endif
