// What the standard synthesizer's files share: the driver, heap blocks, and calls through a
// filter's header. The chain's routines have no console addresses in this build, so a header
// whose pull or parameter word is 0 is served by the routine of its filter type.
#pragma once

#include "quorix_game/audio.h"

namespace quorix::game::standard_chain {

inline uint32_t driver(const uint8_t* rdram) { return read_u32(rdram, StandardDriver::kAddressWord); }

uint32_t heap_alloc(uint8_t* rdram, mivora_context* ctx, uint32_t heap, uint32_t count, uint32_t size);

// Pulls `count` samples from a filter (a1 the address of the s16 output offset, a3 the sample
// time, the list pointer on the stack) and returns the new list pointer.
uint32_t pull(uint8_t* rdram, mivora_context* ctx, uint32_t filter, uint32_t out_offset, int32_t count, int32_t time,
              uint32_t ptr);
// Hands a parameter to a filter.
void set_param(uint8_t* rdram, mivora_context* ctx, uint32_t filter, uint32_t id, uint32_t value);

// The effect definition an effect type selects: the built-in one of types 1 to 6, else the
// configuration's own.
uint32_t effect_definition(const uint8_t* rdram, uint32_t config);
// Builds an effect (the ReverbEffect fields of `fx`) from a definition with parts of its own
// from the heap: sections, delay line (cleared), chorus resamplers and filters.
void build_effect(uint8_t* rdram, mivora_context* ctx, uint32_t fx, uint32_t definition, uint32_t heap, double rate);

} // namespace quorix::game::standard_chain
