// The whole game's synthetic data set: a cartridge image whose every byte the game reads on its
// way from power-on is written by a named writer, at the console address the code reads it
// from, and a check that finds the reads of bytes no writer wrote.
//
// The image keeps, per byte, the writer that wrote it. Bytes nobody wrote hold kUnwrittenByte
// in the image (never a silent zero), and `unwritten_reads` runs code on the placed image with
// every page of the boot image that no writer touched made unreadable: each read there is a
// fault of the data set, reported with its console address.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quorix_test/cartridge.h"

namespace quorix_test {

// What a byte no writer wrote holds in the image.
inline constexpr uint8_t kUnwrittenByte = 0xA5;
// The boot image: the first MiB of code and data, which the game start copies from this ROM
// offset to console RAM at kBootImageAddress.
inline constexpr uint32_t kBootImageRomOffset = 0x1000, kBootImageSize = 0x100000;
inline constexpr uint32_t kBootImageAddress = 0x80000400;
inline constexpr uint32_t kStartupFunctionCount = 9;

class WholeGameImage {
public:
    // An image of `size` bytes with its console header written and nothing else.
    explicit WholeGameImage(size_t size = kMinimumCartridgeSize);

    // ---- named writers of the boot image ----
    // The nine start-up functions the game thread calls first, in order.
    WholeGameImage& startup_functions(const std::array<uint32_t, kStartupFunctionCount>& functions);
    // The start-up list of the synthetic game: the memory map, the graphics initialisation and
    // `filler` (a function that does nothing) for the other entries. (The camera and clock start,
    // func_8007F1D0, waits for the camera's data in the set.)
    WholeGameImage& standard_startup(uint32_t filler);
    // The frame pacing: at least `min_retraces` retraces per frame, `retrace_step` seconds each.
    WholeGameImage& frame_pacing(int32_t min_retraces, float retrace_step);
    // The records of the game's data the boot chain sets up (the pacer, cartridge-read and frame
    // queues, the scheduler's command queue word and the scheduler record), zero before it runs.
    WholeGameImage& boot_records();
    // What the graphics initialisation reads: no world yet, and the display list of the game's
    // data the first frame calls (here an empty one).
    WholeGameImage& graphics_start();
    // Every button sequence (none active), each with `callback` as its routine.
    WholeGameImage& button_sequences(uint32_t callback);
    // The HUD elements the code drives through class slots, all without a class, and the
    // per-frame list of updated elements, empty.
    WholeGameImage& hud_without_classes();
    // The tables of functions the code calls through that the synthetic game leaves empty: the
    // object class registry, the effect types, the track-instance descriptor, the camera preset
    // rows and the timeline camera's, the song command table, the texture block handlers and the
    // audio scheduler hooks.
    WholeGameImage& empty_function_tables();
    // The whole boot data of the synthetic game as far as its boot path reads it.
    WholeGameImage& synthetic_game(uint32_t filler);

    // ---- generic writers (each names what it writes) ----
    WholeGameImage& game_u32(uint32_t address, uint32_t value, std::string_view what);
    WholeGameImage& game_f32(uint32_t address, float value, std::string_view what);
    WholeGameImage& game_zero(uint32_t address, uint32_t size, std::string_view what);
    WholeGameImage& rom_bytes(uint32_t rom_offset, const std::vector<uint8_t>& bytes, std::string_view what);
    // Takes back what the writers wrote in a range (a data set with a gap, for the check's tests).
    WholeGameImage& unwrite(uint32_t address, uint32_t size);

    // Whether a writer wrote the ROM byte / the boot image byte at the console address, and its name.
    bool written_rom(uint32_t rom_offset) const;
    bool written(uint32_t address) const;
    std::string writer_of(uint32_t address) const;

    // The image as a user's file would hold it, unwritten bytes holding kUnwrittenByte.
    CartridgeImage cartridge() const;
    // The bytes a cartridge image truncated to `size` would hold (for the cut-short cases).
    std::vector<uint8_t> truncated(size_t size) const;
    // Console RAM (8 MiB) with the boot image placed as the game start places it.
    std::vector<uint8_t> console_ram() const;

private:
    void mark(uint32_t rom_offset, uint32_t size, std::string_view what);
    static uint32_t rom_offset_of(uint32_t address);

    std::vector<uint8_t> bytes_;
    std::vector<uint16_t> writer_;       // per byte: 0 unwritten, else index + 1 into names_
    std::vector<std::string> names_;
};

// One read of a byte no writer wrote: its console address.
struct UnwrittenRead {
    uint32_t address;
};

// Runs `code` on console RAM holding the placed boot image, with every page of the boot image
// that holds no written byte unreadable, and returns the reads of those pages, each page's
// first read once, in order. (A page that holds a written byte is readable whole: its unwritten
// bytes hold kUnwrittenByte, which the game's checks see as foreign data.)
std::vector<UnwrittenRead> unwritten_reads(const WholeGameImage& image, const std::function<void(uint8_t* rdram)>& code);
// "the data set writes nothing at 0x8009F070 (read on this path)" lines, one per read.
std::string describe_unwritten_reads(const std::vector<UnwrittenRead>& reads);

} // namespace quorix_test
