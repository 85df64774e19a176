// The whole game's synthetic data set: a cartridge image whose every byte the game reads on its
// way from power-on is written by a named writer, at the console address the code reads it
// from, and a check that finds the reads of bytes no writer wrote.
//
// The image keeps, per byte, the writer that wrote it. Bytes nobody wrote hold kUnwrittenByte
// in the image (never a silent zero), and `unwritten_reads` / `UnwrittenReadGuard` run code on
// the placed image and report, byte by byte, each read of a boot-image byte that neither a
// writer nor the run itself wrote: a fault of the data set, reported with its console address
// (and, for bytes a cartridge read brought, with their cartridge offset).
// (Set QUORIX_TRACE_UNWRITTEN_READS to have each reported read print its host call stack.)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"

namespace quorix_test {

// What a byte no writer wrote holds in the image.
inline constexpr uint8_t kUnwrittenByte = 0xA5;
// The boot image: the first MiB of code and data, which the game start copies from this ROM
// offset to console RAM at kBootImageAddress.
inline constexpr uint32_t kBootImageRomOffset = 0x1000, kBootImageSize = 0x100000;
inline constexpr uint32_t kBootImageAddress = 0x80000400;
inline constexpr uint32_t kStartupFunctionCount = 9;
// The whole image: the header, the boot image and the game's data area after it (the banks),
// up to the samples at the music library's wave-data address (ROM offset 0x9C01A0).
inline constexpr size_t kWholeGameImageSize = 0x9C1000;

class WholeGameImage {
public:
    // An image of `size` bytes with its console header written and nothing else.
    explicit WholeGameImage(size_t size = kWholeGameImageSize);

    // ---- named writers of the boot image ----
    // The nine start-up functions the game thread calls first, in order.
    WholeGameImage& startup_functions(const std::array<uint32_t, kStartupFunctionCount>& functions);
    // The start-up list of the synthetic game: the memory map, the graphics initialisation, the
    // controller set-up (the serial queue, the controllers' detection, input enabled; at the
    // address whole_game_routines.h gives), the HUD's initialisation pass, the message remaps'
    // reset, the camera and clock start, the sound start-up, the game data header's reading and
    // `filler` (a function that does nothing) for the last entry.
    WholeGameImage& standard_startup(uint32_t filler);
    // The frame pacing: at least `min_retraces` retraces per frame, `retrace_step` seconds each.
    WholeGameImage& frame_pacing(int32_t min_retraces, float retrace_step);
    // The records of the game's data the boot chain sets up (the pacer, cartridge-read and frame
    // queues, the scheduler's command queue word and the scheduler record), zero before it runs.
    WholeGameImage& boot_records();
    // What the graphics initialisation and the first frames read: no world yet, the display list
    // of the game's data the first frame calls (here one that sets the display processor's
    // scissor to the screen), the segment-1 words (no level yet) and the first-swap word (the
    // display is off until the first swap).
    WholeGameImage& graphics_start();
    // Every button sequence (none active), each with `callback` as its routine.
    WholeGameImage& button_sequences(uint32_t callback);
    // The HUD elements the code drives through class slots, all without a class, and the
    // per-frame list of updated elements, empty.
    WholeGameImage& hud_without_classes();
    // The HUD: the eleven element records (hidden, each with its class), the element list, the
    // layout table, an empty image table, the scene-transition record and the HUD's constants.
    WholeGameImage& hud();
    // The class descriptors of the HUD elements: the framework's, the menu panel's, the message
    // box's and the countdown's, every slot a function of the game (part of hud()).
    WholeGameImage& hud_classes();
    // The video mode the scheduler sets: entry 2 of the SDK's video mode table.
    WholeGameImage& video_mode();
    // The game's state words as the game starts: no level request, no level, no message showing,
    // the frame clock, controller records and cartridge read queue empty, the sound layer's
    // counts at zero.
    WholeGameImage& power_on_state();
    // The game data header on the cartridge, which the start-up reads into the game's tables:
    // no texture slot, message or level yet (so the title's level request finds nothing and the
    // game stays on its first game mode).
    WholeGameImage& game_data_header();
    // The math library's constants (vector, angle, trig, the random generator's words, matrix
    // units).
    WholeGameImage& math_constants();
    // What the camera and clock start reads: the camera record (empty), the lens, the reset pose
    // and the camera update's weights.
    WholeGameImage& camera();
    // What the sound layer's start-up reads: the music library's scheduler hooks, its words
    // before the start-up, the synthesizer's constants, the effect definitions, the audio task's
    // routine table, and the music (whole_game_song.h: banks, song, constants of a sounding note).
    WholeGameImage& sound();
    // The tables of functions the code calls through that the synthetic game leaves empty: the
    // object class registry, the property descriptors, the effect types, the track-instance
    // descriptor and the camera preset rows and the timeline camera's.
    WholeGameImage& empty_function_tables();
    // The texture block handler table: the decompression and the plain copy at the addresses
    // whole_game_routines.h gives, in that order.
    WholeGameImage& texture_handlers();
    // One property descriptor (its kind, destination offset and handler), in place of what the
    // table held (empty_function_tables writes it empty).
    WholeGameImage& property_descriptor(uint16_t index, uint32_t kind, uint32_t offset, uint32_t handler, std::string_view what);
    // What the controller code reads: the stick decoder's constants, the menu steps' thresholds
    // and the stick's calibration records (whole_game_input.cpp).
    WholeGameImage& controller_data();
    // The whole boot data of the synthetic game as far as its boot path reads it.
    WholeGameImage& synthetic_game(uint32_t filler);

    // ---- generic writers (each names what it writes) ----
    WholeGameImage& game_u32(uint32_t address, uint32_t value, std::string_view what);
    WholeGameImage& game_f32(uint32_t address, float value, std::string_view what);
    WholeGameImage& game_zero(uint32_t address, uint32_t size, std::string_view what);
    WholeGameImage& rom_bytes(uint32_t rom_offset, const std::vector<uint8_t>& bytes, std::string_view what);
    // A console byte stream at a console address of the boot image.
    WholeGameImage& game_bytes(uint32_t address, const std::vector<uint8_t>& bytes, std::string_view what);
    // Runs a writer of the shared toolkit that plants game data in console RAM, and takes every
    // byte of the boot image it wrote (whatever the value, a 0xA5 included) under `what`. A
    // writer that writes console RAM outside the boot image is refused: the data set only holds
    // what the cartridge carries.
    WholeGameImage& from_console(std::string_view what, const std::function<void(ConsoleRam& ram)>& writer);
    // Takes back what the writers wrote in a range (a data set with a gap, for the check's tests).
    WholeGameImage& unwrite(uint32_t address, uint32_t size);
    // The same by ROM offset, anywhere in the image (a hole in a level block, a bank).
    WholeGameImage& unwrite_rom(uint32_t rom_offset, uint32_t size);

    // Whether a writer wrote the ROM byte / the boot image byte at the console address, and its name.
    bool written_rom(uint32_t rom_offset) const;
    bool written(uint32_t address) const;
    std::string writer_of(uint32_t address) const;
    std::string writer_of_rom(uint32_t rom_offset) const;

    // The image as a user's file would hold it, unwritten bytes holding kUnwrittenByte.
    CartridgeImage cartridge() const;
    // The same bytes, without a copy.
    std::span<const uint8_t> bytes() const;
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

// The cartridge offset of a read of a byte no cartridge read brought.
inline constexpr uint32_t kNotFromCartridge = 0xFFFFFFFFu;

// One read of a byte no writer wrote: its console address and, when a cartridge read (a DMA)
// brought the byte there from a cartridge byte no writer wrote (or from past the image's end),
// that byte's cartridge offset (of the word's first such byte).
struct UnwrittenRead {
    uint32_t address;
    uint32_t cartridge_offset = kNotFromCartridge;
    bool from_cartridge() const { return cartridge_offset != kNotFromCartridge; }
};

// Runs `code` on console RAM holding the placed boot image and returns the reads of bytes no
// writer wrote (nor the code before the read), each word's first read once, in order. Every page
// holding such a byte is unreadable; an access there is checked, and the bytes it stored (for
// an instruction the check single-steps: the bytes it changed) count as written by the run from
// then on. Console RAM becomes shared memory mapped a second time, where the check runs most
// accesses (the same bytes at the same address for the code under test). All of console RAM is checked: when the
// runtime's loaded cartridge is this image (mivora::set_rom_contents, or the boot's own load),
// each cartridge read (DMA) into console RAM makes the bytes it brought from unwritten cartridge
// bytes unwritten again, wherever they land, and a read of one names its cartridge offset; the
// bytes it brought from written ones are written.
std::vector<UnwrittenRead> unwritten_reads(const WholeGameImage& image, const std::function<void(uint8_t* rdram)>& code);
// The same check on a console RAM the caller owns (the runtime's, for a boot run in this
// process), from construction to destruction, the runtime's cartridge reads followed as above. A write into the game's BSS makes that page's BSS
// bytes the run's at once (the BSS is cleared before use). Only one check may live at a time;
// the console threads may fault on any host thread. A thread touching a page while another
// steps through it goes unchecked for that access: the check may miss a read, never invent one.
class UnwrittenReadGuard {
public:
    UnwrittenReadGuard(const WholeGameImage& image, uint8_t* rdram);
    ~UnwrittenReadGuard();
    UnwrittenReadGuard(const UnwrittenReadGuard&) = delete;
    UnwrittenReadGuard& operator=(const UnwrittenReadGuard&) = delete;

    // The reads so far, each word's first read once, in order.
    std::vector<UnwrittenRead> reads() const;
    // The pages the check left open after checking 2048 accesses in each (the run's hot state
    // beside unwritten bytes), by console address: later reads there go unchecked.
    std::vector<uint32_t> left_open() const;
    // The runtime's copy of console RAM for a graphics task reads every byte, and its copy of an
    // audio task's microcode and data reads past the game's data there, none of them for the
    // game: the (at most 16) pages it is copying stay open, and this closes them again (call
    // it from the renderer's list hand-over and the frame's start). Reads there in between go
    // unchecked.
    void resume_after_copy();

private:
    uint8_t* rdram_;
};

// How the accesses the check caught ran, since the last check started: in the second view of
// console RAM (one fault each) or single-stepped (the instructions the view cannot take).
struct UnwrittenReadCheckCounts {
    uint64_t in_view = 0;
    uint64_t stepped = 0;
};
UnwrittenReadCheckCounts unwritten_read_check_counts();

// "the data set writes nothing at 0x8009F070 (read on this path)" lines, one per read; a read of
// a byte a cartridge read brought names the cartridge offset first ("... at cartridge offset
// 0x00110040 (read at 0x80240010, where a cartridge read put it, on this path)").
std::string describe_unwritten_reads(const std::vector<UnwrittenRead>& reads);

} // namespace quorix_test
