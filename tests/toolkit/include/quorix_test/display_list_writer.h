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
    Writer& put(const std::vector<Command>& commands) {
        for (const Command& command : commands) {
            put(command);
        }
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
constexpr Command mtx(uint32_t address, uint8_t params) { return op(0x01, uint32_t(params) << 16, address); }
constexpr Command vtx(uint32_t address, uint32_t count, uint32_t first) {
    return op(0x04, bits(count - 1, 20, 4) | bits(first, 16, 4), address);
}
constexpr Command moveMem(uint8_t index, uint32_t address) { return op(0x03, uint32_t(index) << 16, address); }
constexpr Command moveWord(uint8_t index, uint16_t offset, uint32_t value) {
    return op(0xBC, (uint32_t(offset) << 8) | index, value);
}
constexpr Command tri1(uint32_t a, uint32_t b, uint32_t c) { return op(0xBF, 0, (a * 10) << 16 | (b * 10) << 8 | c * 10); }
constexpr Command setGeometryMode(uint32_t bits) { return op(0xB7, 0, bits); }
constexpr Command clearGeometryMode(uint32_t bits) { return op(0xB6, 0, bits); }
constexpr Command popMatrix(uint32_t which = 0) { return op(0xBD, 0, which); }
} // namespace f3d

// F3DEX2 and its derived families (and the S2DEX2 commands they share).
namespace f3dex2 {
constexpr Command dl(uint32_t address, bool branch = false) { return op(0xDE, branch ? 0x010000U : 0U, address); }
constexpr Command endDl() { return op(0xDF); }
constexpr Command noop() { return op(0x00); }
constexpr Command spNoop(uint32_t low24 = 0, uint32_t w1 = 0) { return op(0xE0, low24, w1); }
constexpr Command rdpHalf1(uint32_t w1) { return op(0xE1, 0, w1); }
constexpr Command rdpHalf2(uint32_t w1) { return op(0xF1, 0, w1); }
// n vertices into slots first .. first + n - 1 (the command carries the end, doubled).
constexpr Command vtx(uint32_t address, uint32_t count, uint32_t first) {
    return op(0x01, bits(count, 12, 8) | bits(first + count, 1, 7), address);
}
constexpr Command tri1(uint32_t a, uint32_t b, uint32_t c) { return op(0x05, (a * 2) << 16 | (b * 2) << 8 | c * 2); }
constexpr Command tri2(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    return op(0x06, (a * 2) << 16 | (b * 2) << 8 | c * 2, (d * 2) << 16 | (e * 2) << 8 | f * 2);
}
// params: the SDK's G_MTX bits (push 1 is sent inverted, as the microcode expects).
constexpr Command mtx(uint32_t address, uint8_t params) { return op(0xDA, 0x380000U | uint32_t(params ^ 1U), address); }
constexpr Command popMatrix(uint32_t count) { return op(0xD8, 0x380002U, count * 64); }
constexpr Command geometryMode(uint32_t clear, uint32_t set) { return op(0xD9, ~clear & 0xFFFFFFU, set); }
constexpr Command texture(uint16_t s, uint16_t t, uint8_t levels, uint8_t tile, bool on) {
    return op(0xD7, bits(levels, 11, 3) | bits(tile, 8, 3) | (on ? 2U : 0U), uint32_t(s) << 16 | t);
}
constexpr Command moveWord(uint8_t index, uint16_t offset, uint32_t value) {
    return op(0xDB, (uint32_t(index) << 16) | offset, value);
}
constexpr Command segment(uint32_t id, uint32_t base) { return moveWord(6, uint16_t(id * 4), base); }
constexpr Command moveMem(uint8_t index, uint8_t offsetWords, uint32_t address, uint32_t size = 16) {
    return op(0xDC, bits((size - 1) / 8, 19, 5) | (uint32_t(offsetWords) << 8) | index, address);
}
constexpr Command viewport(uint32_t address) { return moveMem(8, 0, address); }
constexpr Command light(uint32_t n, uint32_t address) { return moveMem(10, uint8_t((n + 2) * 3), address, 16); }
constexpr Command numLights(uint32_t n) { return moveWord(2, 0, n * 24); }
// G_SETOTHERMODE_H / _L with the SDK's shift and length.
constexpr Command setOtherModeH(uint32_t shift, uint32_t length, uint32_t data) {
    return op(0xE3, ((32 - shift - length) & 0xFFU) << 8 | ((length - 1) & 0xFFU), data);
}
constexpr Command setOtherModeL(uint32_t shift, uint32_t length, uint32_t data) {
    return op(0xE2, ((32 - shift - length) & 0xFFU) << 8 | ((length - 1) & 0xFFU), data);
}
constexpr Command special1(uint8_t value) { return op(0xD5, value); }
} // namespace f3dex2

// Raster commands in display lists (high-level numbering).
namespace rdpcmd {
constexpr Command setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    return op(0xFF, bits(fmt, 21, 3) | bits(siz, 19, 2) | bits(width - 1U, 0, 12), address);
}
constexpr Command setDepthImage(uint32_t address) { return op(0xFE, 0, address); }
constexpr Command setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    return op(0xFD, bits(fmt, 21, 3) | bits(siz, 19, 2) | bits(width - 1U, 0, 12), address);
}
constexpr Command setCombine(uint32_t w0Low24, uint32_t w1) { return op(0xFC, w0Low24, w1); }
constexpr Command setEnvColor(uint32_t rgba) { return op(0xFB, 0, rgba); }
constexpr Command setPrimColor(uint8_t minLevel, uint8_t lodFraction, uint32_t rgba) {
    return op(0xFA, bits(minLevel, 8, 5) | lodFraction, rgba);
}
constexpr Command setBlendColor(uint32_t rgba) { return op(0xF9, 0, rgba); }
constexpr Command setFogColor(uint32_t rgba) { return op(0xF8, 0, rgba); }
constexpr Command setFillColor(uint32_t fill) { return op(0xF7, 0, fill); }
// Corners in 10.2 fixed point.
constexpr Command fillRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return op(0xF6, bits(lrx, 12, 12) | bits(lry, 0, 12), bits(ulx, 12, 12) | bits(uly, 0, 12));
}
constexpr Command setTile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t tile, uint8_t palette = 0,
                          uint8_t cmt = 0, uint8_t maskt = 0, uint8_t shiftt = 0, uint8_t cms = 0, uint8_t masks = 0,
                          uint8_t shifts = 0) {
    return op(0xF5, bits(fmt, 21, 3) | bits(siz, 19, 2) | bits(line, 9, 9) | bits(tmem, 0, 9),
              bits(tile, 24, 3) | bits(palette, 20, 4) | bits(cmt, 18, 2) | bits(maskt, 14, 4) |
                  bits(shiftt, 10, 4) | bits(cms, 8, 2) | bits(masks, 4, 4) | bits(shifts, 0, 4));
}
constexpr Command tileCommand(uint8_t opcode, uint8_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return op(opcode, bits(uls, 12, 12) | bits(ult, 0, 12), bits(tile, 24, 3) | bits(lrs, 12, 12) | bits(lrt, 0, 12));
}
constexpr Command loadTile(uint8_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return tileCommand(0xF4, tile, uls, ult, lrs, lrt);
}
constexpr Command loadBlock(uint8_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t dxt) {
    return tileCommand(0xF3, tile, uls, ult, lrs, dxt);
}
constexpr Command setTileSize(uint8_t tile, uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
    return tileCommand(0xF2, tile, uls, ult, lrs, lrt);
}
constexpr Command loadTLUT(uint8_t tile, uint32_t count) { return tileCommand(0xF0, tile, 0, 0, (count - 1) << 2, 0); }
constexpr Command setOtherMode(uint32_t high24, uint32_t low) { return op(0xEF, high24, low); }
constexpr Command setScissor(uint8_t mode, uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
    return op(0xED, bits(ulx, 12, 12) | bits(uly, 0, 12), bits(mode, 24, 2) | bits(lrx, 12, 12) | bits(lry, 0, 12));
}
constexpr Command pipeSync() { return op(0xE7); }
constexpr Command loadSync() { return op(0xE6); }
constexpr Command tileSync() { return op(0xE8); }
// The three words of a texture rectangle: corners (10.2), then s, t (s10.5), then steps (s5.10).
inline std::vector<Command> texRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint8_t tile, int16_t s,
                                    int16_t t, int16_t dsdx, int16_t dtdy, bool flip = false) {
    return {op(flip ? 0xE5 : 0xE4, bits(lrx, 12, 12) | bits(lry, 0, 12),
               bits(tile, 24, 3) | bits(ulx, 12, 12) | bits(uly, 0, 12)),
            op(0xB4, 0, uint32_t(uint16_t(s)) << 16 | uint16_t(t)),
            op(0xB3, 0, uint32_t(uint16_t(dsdx)) << 16 | uint16_t(dtdy))};
}
} // namespace rdpcmd

// The extended command set.
namespace extended {
constexpr uint32_t kMagic = 0x5A4E33;
constexpr Command control(uint8_t noopOpcode, uint32_t operation, uint32_t argument) {
    return op(noopOpcode, kMagic, (operation << 28) | (argument & 0x0FFFFFFFU));
}
constexpr Command command(uint8_t opcode, uint32_t index, uint32_t w1 = 0) { return op(opcode, index, w1); }
} // namespace extended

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
