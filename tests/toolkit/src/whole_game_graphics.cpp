#include "quorix_test/whole_game_graphics.h"

#include <xxhash.h>

#include <cstdio>
#include <vector>

#include "quorix_game/engine.h"
#include "quorix_game/memory.h"

namespace quorix_test {
namespace {

namespace qg = quorix::game;

constexpr uint32_t kRdramBase = 0x80000000u;
constexpr const char* kMicrocodeWriter = "the synthetic geometry microcode";
constexpr const char* kFirstFrameWriter = "the first frame's display list: a clear to a colour";
// Where the clear list lies: past the synthetic microcode text, in the part of the boot image
// the game's code never reads as data.
constexpr uint32_t kClearList = qg::graphics::kMicrocodeText + kSyntheticMicrocodeTextSize + 0x40;

uint16_t rgba5551(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 3) << 6 | (blue >> 3) << 1 | 1);
}

uint8_t widened(uint8_t channel) {
    const uint8_t five = channel >> 3;
    return static_cast<uint8_t>(five << 3 | five >> 2);
}

} // namespace

WholeGameImage& write_synthetic_microcode(WholeGameImage& image) {
    // Words no real microcode begins with: a counter mixed with two odd constants.
    for (uint32_t i = 0; i < kSyntheticMicrocodeTextSize; i += 4) {
        image.game_u32(qg::graphics::kMicrocodeText + i, 0x51C0DE00u ^ (i * 2654435761u), kMicrocodeWriter);
    }
    for (uint32_t i = 0; i < kSyntheticMicrocodeDataSize; i += 4) {
        image.game_u32(qg::graphics::kMicrocodeData + i, 0xDA7A0000u ^ (i * 40503u), kMicrocodeWriter);
    }
    return image;
}

std::string microcode_setting(const WholeGameImage& image) {
    const std::vector<uint8_t> ram = image.console_ram();
    const uint64_t text = XXH3_64bits(ram.data() + (qg::graphics::kMicrocodeText - kRdramBase), kSyntheticMicrocodeTextSize);
    const uint64_t data = XXH3_64bits(ram.data() + (qg::graphics::kMicrocodeData - kRdramBase), kSyntheticMicrocodeDataSize);
    char value[160];
    std::snprintf(value, sizeof value, "%s,text=0x%X:0x%016llX,data=0x%X:0x%016llX", kSyntheticMicrocodeBuild,
                  kSyntheticMicrocodeTextSize, static_cast<unsigned long long>(text), kSyntheticMicrocodeDataSize,
                  static_cast<unsigned long long>(data));
    return value;
}

WholeGameImage& first_frame_clears_to(WholeGameImage& image, uint8_t red, uint8_t green, uint8_t blue) {
    const uint32_t colour = rgba5551(red, green, blue);
    // Fill mode on the whole screen (the frame's preamble sets no scissor). Both framebuffers are
    // filled, the other context's first and the first frame's own last, so that its colour image
    // is the frame's again: the title frames that follow draw nothing over the colour, and the
    // screen keeps it whichever buffer the display shows.
    const uint32_t physical0 = qg::memory_map::kFramebuffer0 & 0x1FFFFFFFu;
    const uint32_t physical1 = qg::memory_map::kFramebuffer1 & 0x1FFFFFFFu;
    const uint32_t words[] = {
        0xE7000000, 0,                                  // pipe sync
        0xED000000, 320 << 14 | 240 << 2,               // scissor 0,0 - 320,240
        0xE200001C, 0,                                  // render mode: none
        0xE3000A01, 0x00300000,                         // cycle type: fill
        0xF7000000, colour << 16 | colour,              // fill colour, two pixels
        0xFF10013F, physical1,                          // colour image: the other framebuffer
        0xF6000000 | 319 << 14 | 239 << 2, 0,           // fill rectangle 0,0 - 319,239
        0xE7000000, 0,                                  // pipe sync
        0xFF10013F, physical0,                          // colour image: the first frame's
        0xF6000000 | 319 << 14 | 239 << 2, 0,           // fill rectangle 0,0 - 319,239
        0xE7000000, 0,                                  // pipe sync
        0xDF000000, 0,                                  // end of list
    };
    for (uint32_t i = 0; i < sizeof words / sizeof words[0]; i++) {
        image.game_u32(kClearList + 4 * i, words[i], kFirstFrameWriter);
    }
    image.unwrite(qg::graphics::kInitialList, 8);
    // A branch: the clear list's end returns straight to the frame's list, which called this one.
    image.game_u32(qg::graphics::kInitialList, 0xDE010000, kFirstFrameWriter);
    return image.game_u32(qg::graphics::kInitialList + 4, kClearList, kFirstFrameWriter);
}

std::array<uint8_t, 3> shown_colour(uint8_t red, uint8_t green, uint8_t blue) {
    return {widened(red), widened(green), widened(blue)};
}

} // namespace quorix_test
