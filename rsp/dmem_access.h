// The audio microcode's only way into dmem and console RAM. dmem holds big-endian data as
// host-order 32-bit words (byte A at A ^ 3, halfword A at A ^ 2); every address is taken
// modulo 4096, so accesses wrap round the end of the memory. RAM addresses are the 24-bit
// values of the command fields; transfers round them down to a multiple of 8.
#pragma once

#include <cstdint>
#include <cstring>

#include "mivora/rsp.h"

namespace quorix::rsp {

inline constexpr uint32_t kDmemMask = 0xFFF;
inline constexpr uint32_t kRamAddressMask = 0xFFFFFF;

inline uint8_t load_u8(uint32_t addr) { return dmem[(addr & kDmemMask) ^ 3]; }
inline void store_u8(uint32_t addr, uint8_t value) { dmem[(addr & kDmemMask) ^ 3] = value; }

inline uint16_t load_u16(uint32_t addr) {
    addr &= kDmemMask;
    if ((addr & 1) == 0) {
        uint16_t value;
        std::memcpy(&value, dmem + (addr ^ 2), 2);
        return value;
    }
    // An odd address straddles two words (or the end of dmem).
    return static_cast<uint16_t>((load_u8(addr) << 8) | load_u8(addr + 1));
}
inline int16_t load_s16(uint32_t addr) { return static_cast<int16_t>(load_u16(addr)); }

inline void store_u16(uint32_t addr, uint16_t value) {
    addr &= kDmemMask;
    if ((addr & 1) == 0) {
        std::memcpy(dmem + (addr ^ 2), &value, 2);
        return;
    }
    store_u8(addr, static_cast<uint8_t>(value >> 8));
    store_u8(addr + 1, static_cast<uint8_t>(value));
}
inline void store_s16(uint32_t addr, int16_t value) { store_u16(addr, static_cast<uint16_t>(value)); }

inline uint32_t load_u32(uint32_t addr) {
    addr &= kDmemMask;
    if ((addr & 3) == 0) {
        uint32_t value;
        std::memcpy(&value, dmem + addr, 4);
        return value;
    }
    return (static_cast<uint32_t>(load_u16(addr)) << 16) | load_u16(addr + 2);
}
inline void store_u32(uint32_t addr, uint32_t value) {
    store_u16(addr, static_cast<uint16_t>(value >> 16));
    store_u16(addr + 2, static_cast<uint16_t>(value));
}

// Eight halfwords from addr (a vector step's lanes). On a multiple of 4 that does not wrap, two
// lanes share each host word in swapped order; elsewhere they are read one by one.
inline void load_lanes(uint32_t addr, int16_t lanes[8]) {
    addr &= kDmemMask;
    if ((addr & 3) == 0 && addr + 16 <= 0x1000) {
        uint16_t raw[8];
        std::memcpy(raw, dmem + addr, 16);
        for (uint32_t i = 0; i < 8; i++) {
            lanes[i] = static_cast<int16_t>(raw[i ^ 1]);
        }
        return;
    }
    for (uint32_t i = 0; i < 8; i++) {
        lanes[i] = load_s16(addr + 2 * i);
    }
}
inline void store_lanes(uint32_t addr, const int16_t lanes[8]) {
    addr &= kDmemMask;
    if ((addr & 3) == 0 && addr + 16 <= 0x1000) {
        uint16_t raw[8];
        for (uint32_t i = 0; i < 8; i++) {
            raw[i ^ 1] = static_cast<uint16_t>(lanes[i]);
        }
        std::memcpy(dmem + addr, raw, 16);
        return;
    }
    for (uint32_t i = 0; i < 8; i++) {
        store_s16(addr + 2 * i, lanes[i]);
    }
}

// True when `bytes` from addr lie on a multiple of 4 without wrapping, so vector steps may take
// them straight from dmem's host words.
inline bool whole_words(uint32_t addr, uint32_t bytes) {
    addr &= kDmemMask;
    return (addr & 3) == 0 && addr + bytes <= 0x1000;
}

// n bytes from RAM address `ram` (rounded down to 8) to dmem address `dmem_addr` (as given),
// byte for byte; nothing moves when n is 0. Transfers complete at once.
void dma_to_dmem(const uint8_t* rdram, uint32_t ram, uint32_t dmem_addr, uint32_t n);
// The same from dmem to RAM.
void dma_from_dmem(uint8_t* rdram, uint32_t ram, uint32_t dmem_addr, uint32_t n);

} // namespace quorix::rsp
