// Writes synthetic display lists into console RAM for the renderer's tests: commands are built
// from their SDK command words per microcode family (F3D family, F3DEX2, S2DEX2) or as raw RDP
// words, and placed as host-order word pairs, the way console RAM holds them.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace quorix_test::dl {

struct Command {
    uint32_t w0 = 0;
    uint32_t w1 = 0;
};

constexpr uint32_t bits(uint32_t value, uint32_t shift, uint32_t width) {
    return (value & ((width >= 32 ? 0U : (1U << width)) - 1U)) << shift;
}

constexpr Command op(uint8_t opcode, uint32_t w0Low = 0, uint32_t w1 = 0) {
    return {(uint32_t(opcode) << 24) | (w0Low & 0xFFFFFFU), w1};
}

// Places commands one after the other from a start address.
class Writer {
public:
    Writer(uint8_t* rdram, uint32_t address) : rdram_(rdram), start_(address), cursor_(address) {}

    Writer& put(Command command) {
        std::memcpy(rdram_ + cursor_, &command.w0, 4);
        std::memcpy(rdram_ + cursor_ + 4, &command.w1, 4);
        cursor_ += 8;
        return *this;
    }
    Writer& put(std::initializer_list<Command> commands) {
        for (const Command& command : commands) {
            put(command);
        }
        return *this;
    }
    // Raw 64-bit words (raw RDP streams), each as its high then low 32-bit half.
    Writer& raw(std::initializer_list<uint64_t> words) {
        for (uint64_t word : words) {
            put({uint32_t(word >> 32), uint32_t(word)});
        }
        return *this;
    }

    uint32_t start() const { return start_; }
    uint32_t address() const { return cursor_; }
    uint32_t size() const { return cursor_ - start_; }

private:
    uint8_t* rdram_;
    uint32_t start_;
    uint32_t cursor_;
};

// A console S15.16 matrix (sixteen integer halves, then sixteen fraction halves, row-major) at
// `address`, halfwords placed with the console's halfword addressing (offset XOR 2).
inline void placeFixedMatrix(uint8_t* rdram, uint32_t address, const float (&m)[4][4]) {
    for (int i = 0; i < 16; ++i) {
        const auto fixed = static_cast<int32_t>(m[i / 4][i % 4] * 65536.0f);
        const auto integer = static_cast<uint16_t>(uint32_t(fixed) >> 16);
        const auto fraction = static_cast<uint16_t>(uint32_t(fixed) & 0xFFFFU);
        std::memcpy(rdram + ((address + 2 * i) ^ 2U), &integer, 2);
        std::memcpy(rdram + ((address + 32 + 2 * i) ^ 2U), &fraction, 2);
    }
}

// A float matrix of the extended commands: one float per console word, row-major.
inline void placeFloatMatrix(uint8_t* rdram, uint32_t address, const float (&m)[4][4]) {
    std::memcpy(rdram + address, m, 64);
}

// F3D and the families built from it.
namespace f3d {
constexpr Command dl(uint32_t address, bool branch = false) { return op(0x06, branch ? 0x010000U : 0U, address); }
constexpr Command endDl() { return op(0xB8); }
constexpr Command rdpHalf1(uint32_t w1) { return op(0xB4, 0, w1); }
constexpr Command rdpHalf2(uint32_t w1) { return op(0xB3, 0, w1); }
constexpr Command spNoop() { return op(0x00); }
} // namespace f3d

// F3DEX2 and its derived families (and the S2DEX2 commands they share).
namespace f3dex2 {
constexpr Command dl(uint32_t address, bool branch = false) { return op(0xDE, branch ? 0x010000U : 0U, address); }
constexpr Command endDl() { return op(0xDF); }
constexpr Command noop() { return op(0x00); }
constexpr Command rdpHalf1(uint32_t w1) { return op(0xE1, 0, w1); }
constexpr Command rdpHalf2(uint32_t w1) { return op(0xF1, 0, w1); }
} // namespace f3dex2

// Raw RDP command words.
namespace rdp {
// A triangle of the given id (8-15) with zeroed edge, shade, texture and depth coefficients:
// 4 + 8 x shade + 8 x texture + 2 x depth words.
inline std::vector<uint64_t> triangle(uint8_t id, uint32_t marker = 0) {
    const uint32_t words = 4 + 8 * ((id >> 2) & 1U) + 8 * ((id >> 1) & 1U) + 2 * (id & 1U);
    std::vector<uint64_t> out(words, 0);
    out[0] = (uint64_t(id & 0x3FU) << 56) | marker;
    return out;
}
constexpr uint64_t fullSync() { return uint64_t(0x29) << 56; }
constexpr uint64_t pipeSync() { return uint64_t(0x27) << 56; }
} // namespace rdp

} // namespace quorix_test::dl
