// The user's ROM: checking a chosen file, bringing it to the console's big-endian order,
// keeping a copy in the configuration folder (the stored ROM), and the loaded image that
// cartridge reads are served from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "mivora/game_registry.h"

namespace mivora {

// select_rom results.
enum RomCheckResult : int {
    kRomOk = 0,              // the registered game; it was stored
    kRomUnreadable = 1,      // missing, unreadable or empty file
    kRomNotARom = 2,         // no N64 header in any of the three byte orders
    kRomOtherGame = 3,       // a ROM whose header name differs from the game's
    kRomStoreFailed = 4,     // the right ROM, but its copy could not be put on disk
    kRomWrongVersion = 5,    // same header name (or the game has none), other digest
    kRomUnknownGame = 6,     // the game id is not registered
    kRomTooLarge = 7,        // larger than any cartridge (kMaxRomSize); refused unread
};

// The largest cartridge ROM there is. A bigger file is not a ROM and is never read into memory.
inline constexpr uint64_t kMaxRomSize = 64ull << 20;

// What a file is on its file system: a file renamed over it, rewritten or resized since has
// another identity. Taken (fstat) from the open file the bytes were read from or written through.
struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A ROM select_rom accepted, in memory: its big-endian bytes (the stored copy's contents) and
// the identity of the stored copy as select_rom wrote it.
struct CheckedRom {
    std::u8string game_id;
    std::vector<uint8_t> bytes;
    FileIdentity stored;
};

// Checks `file` against the registered game `game_id` and, when it is that game, stores it
// big-endian as <config>/<game id>.z64, reading the file once. The stored copy only counts at
// the next start, unless the accepted image is handed on (`checked`, then keep_checked_rom).
int select_rom(const std::filesystem::path& file, std::u8string& game_id, CheckedRom* checked = nullptr);
// Makes the accepted image this start's: the start-up check, the checks before the game starts
// and the game's load take its bytes instead of reading the stored copy again, as long as the
// stored copy is still the file select_rom wrote. A stored copy replaced or changed in between is
// refused with the reason rather than loaded, so the game never runs on a file other than the one
// that was checked. Any thread; a later call replaces the kept image, an empty one drops it.
void keep_checked_rom(CheckedRom&& rom);
// True when the game's stored ROM passed the check at this start.
bool is_rom_valid(std::u8string& game_id);
// Checks every registered game's stored ROM once at start-up, deleting damaged ones.
void check_all_stored_roms();
// Puts the game's stored ROM in the loaded image; a copy with the wrong digest is deleted. False
// with the reason the player is told in `problem` (when given) otherwise.
bool load_stored_rom(std::u8string& game_id, std::string* problem = nullptr);
// Runs `use` on the game's stored ROM (big-endian) when it passes the check; nothing is loaded or
// deleted (for checks made before the game starts). False with the reason otherwise.
bool inspect_stored_rom(const GameEntry& entry, const std::function<void(std::span<const uint8_t> rom)>& use,
                        std::string& problem);
// The stored ROM's digest is right; otherwise the file is deleted (a failed deletion other
// than a missing file throws std::filesystem::filesystem_error). A kept image whose stored copy
// was replaced fails without deleting it: the file is not damaged, only not the one checked.
bool check_stored_rom(const GameEntry& entry);

// Every ROM file read (the chosen file and the stored copy) goes through one reader, so a test
// can count the reads. Returns the reader it replaces; read_file is the default.
using RomFileReader = std::vector<uint8_t> (*)(const std::filesystem::path& path, FileIdentity* identity);
RomFileReader set_rom_file_reader(RomFileReader reader);

// The byte order a file's first four bytes announce.
enum RomByteOrder : int { kRomBigEndian = 0, kRomLittleEndianWords = 1, kRomSwappedHalves = 2, kRomInvalid = 3 };
int check_rom_start(const std::vector<uint8_t>& bytes);
// In place, 4-byte group by group: byte i goes to i ^ xor_index (3 reverses words, 1 swaps
// halfwords). A trailing partial group is left alone.
void byteswap_data(std::vector<uint8_t>& bytes, size_t xor_index);
// Brings an image in the byte order check_rom_start reported to big-endian, in place, and
// returns the XXH3-64 (seed 0) of the result: converted and hashed in one pass, a cache-sized
// block at a time. Big-endian images (and kRomInvalid) are only hashed.
uint64_t convert_and_hash(std::vector<uint8_t>& bytes, int byte_order);
// XXH3-64 (seed 0) of the bytes equals `expected`.
bool check_hash(const std::vector<uint8_t>& bytes, uint64_t expected);
// The whole file, or empty when it is not a regular file, cannot be opened or read, is larger
// than kMaxRomSize or changed while it was read; `identity` (when given) is the file read.
std::vector<uint8_t> read_file(const std::filesystem::path& path, FileIdentity* identity = nullptr);
// Replaces the file with the bytes: written to a side file, flushed and renamed over it, so the
// old copy survives a failure. True only once the bytes are on disk; `identity` (when given) is
// then the new file's.
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, FileIdentity* identity = nullptr);
// The identity of the file at `path` now; false when there is none (missing, unreadable).
bool file_identity(const std::filesystem::path& path, FileIdentity& identity);
// <game id>.z64, the stored ROM's name.
std::u8string stored_filename(const GameEntry& entry);

// ---- The loaded image (cartridge ROM, big-endian). Set at game start, then only read. ----
void set_rom_contents(std::vector<uint8_t>&& new_rom);
std::span<const uint8_t> get_rom();
bool is_rom_loaded();
// Copies `size` ROM bytes from physical cartridge address `physical_addr` (0x10000000 is ROM
// byte 0) to console address `rdram_address`, byte by byte (console byte order). Bytes beyond
// the end of the image read as 0, with one warning line on stderr naming the address, once for
// each 64 KiB range of cartridge addresses.
void do_rom_read(uint8_t* rdram, int32_t rdram_address, uint32_t physical_addr, size_t size);
// The copy do_rom_read makes, from any big-endian image and a ROM offset; returns how many
// bytes came from the image (the rest are zeros).
size_t copy_rom_to_ram(std::span<const uint8_t> image, uint8_t* rdram, int32_t rdram_address, size_t rom_offset, size_t size);
// Watches the cartridge reads that do_rom_read makes into console RAM: `before` runs just
// before the bytes land, `after` just after (on the reading console thread), each with the
// console RAM, the console address, the ROM offset and the size. A test's check of what the
// game reads learns this way which console bytes came from which cartridge bytes; the game
// itself never sets one. Any thread; null clears it, and the observer replaced is returned.
struct RomReadObserver {
    void (*before)(uint8_t* rdram, uint32_t rdram_address, uint32_t rom_offset, uint32_t size) = nullptr;
    void (*after)(uint8_t* rdram, uint32_t rdram_address, uint32_t rom_offset, uint32_t size) = nullptr;
};
const RomReadObserver* set_rom_read_observer(const RomReadObserver* observer);
// One 4-byte word the same way.
void do_rom_pio(uint8_t* rdram, int32_t rdram_address, uint32_t physical_addr);
// The host form of a cartridge DMA: ROM at and above 0x10000000, save RAM from 0x08000000,
// anything else warns and copies nothing (and posts nothing). Posts the completion otherwise.
void do_dma(uint8_t* rdram, int32_t queue, int32_t rdram_address, uint32_t physical_addr, uint32_t size,
            uint32_t direction);

} // namespace mivora
