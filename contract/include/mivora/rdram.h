// The one set of console-memory accessors for native code (runtime, game functions, tests).
// Words sit in host order at their own offset; halfwords at offset ^ 2, bytes at offset ^ 3;
// a 64-bit value is two words, the high word at the lower address.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "mivora/mivora.h"

namespace mivora {

inline constexpr uint32_t kRdramBase = 0x80000000u;
inline constexpr size_t kRdramWindowSize = 0x20000000;      // 512 MiB read-write
inline constexpr size_t kRdramReservationSize = 0x100000000; // 4 GiB, the rest inaccessible
inline constexpr uint32_t kConsoleRamSize = 0x800000;        // the console's own 8 MiB

// Host offset of a console address (0x80000000 and up, or a sign-extended register value).
constexpr size_t ram_offset(uint64_t addr) {
    return static_cast<size_t>((addr - MIVORA_RDRAM_BASE_SX) & 0xFFFFFFFFu);
}
constexpr size_t ram_offset(int32_t addr) { return ram_offset(static_cast<uint64_t>(static_cast<int64_t>(addr))); }
constexpr size_t ram_offset(uint32_t addr) { return ram_offset(static_cast<int32_t>(addr)); }

inline uint32_t read_u32(const uint8_t* rdram, uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, rdram + ram_offset(addr), 4);
    return v;
}
inline int32_t read_s32(const uint8_t* rdram, uint32_t addr) { return static_cast<int32_t>(read_u32(rdram, addr)); }
inline void write_u32(uint8_t* rdram, uint32_t addr, uint32_t value) { std::memcpy(rdram + ram_offset(addr), &value, 4); }
inline void write_s32(uint8_t* rdram, uint32_t addr, int32_t value) { write_u32(rdram, addr, static_cast<uint32_t>(value)); }

inline uint16_t read_u16(const uint8_t* rdram, uint32_t addr) {
    uint16_t v;
    std::memcpy(&v, rdram + (ram_offset(addr) ^ 2), 2);
    return v;
}
inline int16_t read_s16(const uint8_t* rdram, uint32_t addr) { return static_cast<int16_t>(read_u16(rdram, addr)); }
inline void write_u16(uint8_t* rdram, uint32_t addr, uint16_t value) { std::memcpy(rdram + (ram_offset(addr) ^ 2), &value, 2); }

inline uint8_t read_u8(const uint8_t* rdram, uint32_t addr) { return rdram[ram_offset(addr) ^ 3]; }
inline int8_t read_s8(const uint8_t* rdram, uint32_t addr) { return static_cast<int8_t>(read_u8(rdram, addr)); }
inline void write_u8(uint8_t* rdram, uint32_t addr, uint8_t value) { rdram[ram_offset(addr) ^ 3] = value; }

inline float read_f32(const uint8_t* rdram, uint32_t addr) { return std::bit_cast<float>(read_u32(rdram, addr)); }
inline void write_f32(uint8_t* rdram, uint32_t addr, float value) { write_u32(rdram, addr, std::bit_cast<uint32_t>(value)); }

inline uint64_t read_u64(const uint8_t* rdram, uint32_t addr) {
    return (static_cast<uint64_t>(read_u32(rdram, addr)) << 32) | read_u32(rdram, addr + 4);
}
inline void write_u64(uint8_t* rdram, uint32_t addr, uint64_t value) {
    write_u32(rdram, addr, static_cast<uint32_t>(value >> 32));
    write_u32(rdram, addr + 4, static_cast<uint32_t>(value));
}
inline double read_f64(const uint8_t* rdram, uint32_t addr) { return std::bit_cast<double>(read_u64(rdram, addr)); }
inline void write_f64(uint8_t* rdram, uint32_t addr, double value) { write_u64(rdram, addr, std::bit_cast<uint64_t>(value)); }

// Host pointer of a word-aligned console address, for records the runtime reads in place.
template <typename T = uint8_t>
inline T* host_ptr(uint8_t* rdram, uint32_t addr) { return reinterpret_cast<T*>(rdram + ram_offset(addr)); }

// Byte streams (ROM contents, save data, DMA blocks): console byte i lands at addr + i.
inline void copy_to_console(uint8_t* rdram, uint32_t addr, std::span<const uint8_t> bytes) {
    const size_t base = ram_offset(addr);
    for (size_t i = 0; i < bytes.size(); i++) {
        rdram[(base + i) ^ 3] = bytes[i];
    }
}
inline void copy_from_console(const uint8_t* rdram, uint32_t addr, std::span<uint8_t> out) {
    const size_t base = ram_offset(addr);
    for (size_t i = 0; i < out.size(); i++) {
        out[i] = rdram[(base + i) ^ 3];
    }
}

// Console RAM as the runtime maps it: a 4 GiB no-access reservation whose first 512 MiB are
// read-write. Returns null when the reservation or the protection change fails.
uint8_t* reserve_console_ram();
// Releases a reservation made by reserve_console_ram; false when the release fails.
bool release_console_ram(uint8_t* rdram);

} // namespace mivora

namespace mivora {

// A 64-bit console result: v0 the high word, v1 the low word, each sign-extended.
inline void set_return_u64(mivora_context* ctx, uint64_t value) {
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value >> 32)));
    ctx->r3 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}
// A 64-bit console argument in an even register pair, high word first (a0:a1 or a2:a3).
inline uint64_t arg_u64(uint64_t high_reg, uint64_t low_reg) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(high_reg)) << 32) | static_cast<uint32_t>(low_reg);
}

} // namespace mivora

// Runs a console thread's entry function on the calling host thread: a fresh register context
// (a0 = arg, sp = sp, FR mode off), the current game's thread-start hook, then the translated
// function at entry. Throws std::bad_optional_access when no game is current.
void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t arg);
