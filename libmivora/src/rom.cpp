// ROM checking, byte order and the stored ROM.
#include "mivora/rom.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include <xxhash.h>

#include "mivora/runtime.h"

namespace mivora {
namespace {

constexpr size_t kHeaderNameOffset = 0x20;

// Ids whose stored ROM passed the check at this start. Written only by check_all_stored_roms
// on the worker thread before the game starts; read afterwards.
std::unordered_set<std::u8string> valid_game_roms;

std::filesystem::path stored_rom_path(const GameEntry& entry) { return get_config_path() / stored_filename(entry); }

} // namespace

std::u8string GameEntry::stored_filename() const { return game_id + u8".z64"; }
std::u8string stored_filename(const GameEntry& entry) { return entry.stored_filename(); }

int check_rom_start(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4) {
        return kRomInvalid;
    }
    const uint8_t* b = bytes.data();
    if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) {
        return kRomBigEndian;
    }
    if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
        return kRomLittleEndianWords;
    }
    if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
        return kRomSwappedHalves;
    }
    return kRomInvalid;
}

void byteswap_data(std::vector<uint8_t>& bytes, size_t xor_index) {
    uint8_t group[4];
    for (size_t base = 0; base + 4 <= bytes.size(); base += 4) {
        for (size_t i = 0; i < 4; i++) {
            group[i ^ xor_index] = bytes[base + i];
        }
        std::memcpy(bytes.data() + base, group, 4);
    }
}

bool check_hash(const std::vector<uint8_t>& bytes, uint64_t expected) {
    return XXH3_64bits(bytes.data(), bytes.size()) == expected;
}

bool has_header_name(const std::vector<uint8_t>& bytes, const std::string& name) {
    return !name.empty() && bytes.size() >= kHeaderNameOffset + name.size() &&
           std::memcmp(bytes.data() + kHeaderNameOffset, name.data(), name.size()) == 0;
}

// A game registered without a digest (a build that was not given the ROM's digest) is known only
// by its header name, so its ROM is taken on the name; the front end warns that it was not checked.
bool matches_game(const std::vector<uint8_t>& bytes, const GameEntry& entry) {
    if (entry.rom_hash == 0) {
        return has_header_name(bytes, entry.internal_name);
    }
    return check_hash(bytes, entry.rom_hash);
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in.is_open()) {
        return {};
    }
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxRomSize) {
        return {};
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (in.gcount() != size) {
        return {};
    }
    return bytes;
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path temp = path;
    temp += ".temp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            return false;
        }
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (out.fail()) {
            std::remove(temp.c_str());
            return false;
        }
    }
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!synced || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool dir_synced = dir_fd >= 0 && ::fsync(dir_fd) == 0;
    if (dir_fd >= 0) {
        ::close(dir_fd);
    }
    return dir_synced;
}

int select_rom(const std::filesystem::path& file, std::u8string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return kRomUnknownGame;
    }
    std::error_code size_error;
    if (const uint64_t size = std::filesystem::file_size(file, size_error); !size_error && size > kMaxRomSize) {
        std::fprintf(stderr, "The file %s is %llu bytes, larger than any N64 ROM (64 MiB); it was not read.\n",
                     file.c_str(), static_cast<unsigned long long>(size));
        return kRomTooLarge;
    }
    std::vector<uint8_t> bytes = read_file(file);
    if (bytes.empty()) {
        return kRomUnreadable;
    }
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);

    switch (check_rom_start(bytes)) {
    case kRomInvalid: return kRomNotARom;
    case kRomSwappedHalves: byteswap_data(bytes, 1); break;
    case kRomLittleEndianWords: byteswap_data(bytes, 3); break;
    default: break;
    }

    if (matches_game(bytes, *entry)) {
        // The launcher treats 0 as "stored"; a copy that did not reach the disk must not say so.
        if (!write_file(stored_rom_path(*entry), bytes)) {
            std::fprintf(stderr, "Could not store the ROM as %s\n", stored_rom_path(*entry).c_str());
            return kRomStoreFailed;
        }
        return kRomOk;
    }
    if (entry->internal_name.empty()) {
        return kRomWrongVersion;
    }
    // A file too short to hold the whole name cannot carry it: another game.
    return has_header_name(bytes, entry->internal_name) ? kRomWrongVersion : kRomOtherGame;
}

bool is_rom_valid(std::u8string& game_id) { return valid_game_roms.contains(game_id); }

bool check_stored_rom(const GameEntry& entry) {
    const std::filesystem::path path = stored_rom_path(entry);
    if (matches_game(read_file(path), entry)) {
        return true;
    }
    std::filesystem::remove(path);
    return false;
}

void check_all_stored_roms() {
    for (const GameEntry* entry : registered_games()) {
        if (check_stored_rom(*entry)) {
            valid_game_roms.insert(entry->game_id);
        }
    }
}

bool load_stored_rom(std::u8string& game_id) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return false;
    }
    const std::filesystem::path path = stored_rom_path(*entry);
    std::vector<uint8_t> bytes = read_file(path);
    if (!matches_game(bytes, *entry)) {
        std::filesystem::remove(path);
        return false;
    }
    set_rom_contents(std::move(bytes));
    return true;
}

} // namespace mivora
