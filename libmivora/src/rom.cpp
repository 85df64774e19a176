// ROM checking, byte order and the stored ROM.
#include "mivora/rom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include <xxhash.h>

#include "atomicfile/atomic_file.h"
#include "mivora/runtime.h"

namespace mivora {
namespace {

constexpr size_t kHeaderNameOffset = 0x20;

// Ids whose stored ROM passed the check at this start. Written only by check_all_stored_roms
// on the worker thread before the game starts; read afterwards.
std::unordered_set<std::u8string> valid_game_roms;

// The image select_rom accepted and the front end kept for this start (keep_checked_rom on the
// front end's thread; the start-up check on the runtime's worker, the load on the Game Start
// Thread). Guarded by kept_mutex.
std::mutex kept_mutex;
std::optional<CheckedRom> kept_rom;

std::atomic<RomFileReader> rom_file_reader{read_file};

std::vector<uint8_t> read_rom_file(const std::filesystem::path& path, FileIdentity* identity = nullptr) {
    return rom_file_reader.load()(path, identity);
}

std::filesystem::path stored_rom_path(const GameEntry& entry) { return get_config_path() / stored_filename(entry); }

FileIdentity identity_of(const struct stat& st) {
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<uint64_t>(st.st_size);
    identity.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    return identity;
}

// Where the kept image stands for `entry`'s stored copy, with kept_mutex held.
enum class Kept { kNone, kStillStored, kReplaced };
Kept kept_state(const GameEntry& entry, std::string* problem) {
    if (!kept_rom || kept_rom->game_id != entry.game_id) {
        return Kept::kNone;
    }
    const std::filesystem::path path = stored_rom_path(entry);
    FileIdentity now;
    if (file_identity(path, now) && now == kept_rom->stored) {
        return Kept::kStillStored;
    }
    const std::string text = "The stored copy of the ROM (" + path.string() +
                             ") was replaced or changed after the ROM was checked, so it was not used: another copy "
                             "of the program may have stored a different file there. Choose the ROM again.";
    std::fprintf(stderr, "%s\n", text.c_str());
    if (problem != nullptr) {
        *problem = text;
    }
    return Kept::kReplaced;
}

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

namespace {

// Swaps a block in place, 16 bytes at a time with SSE2 (part of every x86-64 CPU): the bytes of
// every halfword (xor 1), or additionally the halfwords of every word (xor 3, a whole word
// reversed). A trailing partial 4-byte group is left alone.
void swap_block(uint8_t* data, size_t size, size_t xor_index) {
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        if (xor_index == 3) {
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
        }
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), v);
    }
    uint8_t group[4];
    for (; i + 4 <= size; i += 4) {
        for (size_t b = 0; b < 4; b++) {
            group[b ^ xor_index] = data[i + b];
        }
        std::memcpy(data + i, group, 4);
    }
}

// Converted and hashed a block at a time, so each block is hashed while it is still in the cache.
constexpr size_t kConvertBlock = 16 * 1024;

} // namespace

void byteswap_data(std::vector<uint8_t>& bytes, size_t xor_index) {
    swap_block(bytes.data(), bytes.size() & ~size_t{3}, xor_index);
}

uint64_t convert_and_hash(std::vector<uint8_t>& bytes, int byte_order) {
    if (byte_order != kRomLittleEndianWords && byte_order != kRomSwappedHalves) {
        return XXH3_64bits(bytes.data(), bytes.size());
    }
    const size_t xor_index = byte_order == kRomLittleEndianWords ? 3 : 1;
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
    if (!state) {
        byteswap_data(bytes, xor_index);
        return XXH3_64bits(bytes.data(), bytes.size());
    }
    XXH3_64bits_reset(state.get());
    const size_t whole_groups = bytes.size() & ~size_t{3};
    for (size_t at = 0; at < bytes.size(); at += kConvertBlock) {
        const size_t n = std::min(kConvertBlock, bytes.size() - at);
        if (at < whole_groups) {
            swap_block(bytes.data() + at, std::min(n, whole_groups - at), xor_index);
        }
        XXH3_64bits_update(state.get(), bytes.data() + at, n);
    }
    return XXH3_64bits_digest(state.get());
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

// The same for an image whose digest is already known.
bool matches_game(const std::vector<uint8_t>& bytes, uint64_t digest, const GameEntry& entry) {
    if (entry.rom_hash == 0) {
        return has_header_name(bytes, entry.internal_name);
    }
    return digest == entry.rom_hash;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path, FileIdentity* identity) {
    // Only a regular file has a size worth reading: a folder opens too, and its "size" (as large
    // as the file system likes) made the allocation throw; a pipe would block the open.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    struct stat before {};
    std::vector<uint8_t> bytes;
    if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && before.st_size > 0 &&
        static_cast<uint64_t>(before.st_size) <= kMaxRomSize) {
        bytes.resize(static_cast<size_t>(before.st_size));
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            at += static_cast<size_t>(n);
        }
        // A file written while it was read would give an image of two files.
        struct stat after {};
        if (at != bytes.size() || ::fstat(fd, &after) != 0 || !(identity_of(after) == identity_of(before))) {
            bytes.clear();
        }
    }
    ::close(fd);
    if (!bytes.empty() && identity != nullptr) {
        *identity = identity_of(before);
    }
    return bytes;
}

bool file_identity(const std::filesystem::path& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    identity = identity_of(st);
    return true;
}

RomFileReader set_rom_file_reader(RomFileReader reader) { return rom_file_reader.exchange(reader ? reader : read_file); }

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, FileIdentity* identity) {
    quorix::files::SideFile side(path);
    if (!side.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) || !side.finish()) {
        return false;
    }
    // The renamed file keeps its device, inode, size and modification time.
    struct stat written {};
    if (::stat(side.path().c_str(), &written) != 0 || !side.replace_target()) {
        return false;
    }
    if (identity != nullptr) {
        *identity = identity_of(written);
    }
    return true;
}

int select_rom(const std::filesystem::path& file, std::u8string& game_id, CheckedRom* checked) {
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
    std::vector<uint8_t> bytes = read_rom_file(file);
    if (bytes.empty()) {
        return kRomUnreadable;
    }
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);

    const int byte_order = check_rom_start(bytes);
    if (byte_order == kRomInvalid) {
        return kRomNotARom;
    }
    const uint64_t digest = convert_and_hash(bytes, byte_order);

    if (matches_game(bytes, digest, *entry)) {
        // The launcher treats 0 as "stored"; a copy that did not reach the disk must not say so.
        FileIdentity stored;
        if (!write_file(stored_rom_path(*entry), bytes, &stored)) {
            std::fprintf(stderr, "Could not store the ROM as %s\n", stored_rom_path(*entry).c_str());
            return kRomStoreFailed;
        }
        if (checked != nullptr) {
            checked->game_id = entry->game_id;
            checked->bytes = std::move(bytes);
            checked->stored = stored;
        }
        return kRomOk;
    }
    if (entry->internal_name.empty()) {
        return kRomWrongVersion;
    }
    // A file too short to hold the whole name cannot carry it: another game.
    return has_header_name(bytes, entry->internal_name) ? kRomWrongVersion : kRomOtherGame;
}

void keep_checked_rom(CheckedRom&& rom) {
    std::lock_guard lock(kept_mutex);
    if (rom.game_id.empty()) {
        kept_rom.reset();
    } else {
        kept_rom = std::move(rom);
    }
}

bool is_rom_valid(std::u8string& game_id) { return valid_game_roms.contains(game_id); }

bool check_stored_rom(const GameEntry& entry) {
    {
        std::lock_guard lock(kept_mutex);
        switch (kept_state(entry, nullptr)) {
        case Kept::kStillStored: return true;
        case Kept::kReplaced: return false;
        case Kept::kNone: break;
        }
    }
    const std::filesystem::path path = stored_rom_path(entry);
    if (matches_game(read_rom_file(path), entry)) {
        return true;
    }
    std::filesystem::remove(path);
    return false;
}

void check_all_stored_roms() {
    // The result of this check alone: a stored ROM that passed an earlier one and has since been
    // damaged or removed no longer counts.
    valid_game_roms.clear();
    for (const GameEntry* entry : registered_games()) {
        if (check_stored_rom(*entry)) {
            valid_game_roms.insert(entry->game_id);
        }
    }
}

bool inspect_stored_rom(const GameEntry& entry, const std::function<void(std::span<const uint8_t> rom)>& use,
                        std::string& problem) {
    {
        std::lock_guard lock(kept_mutex);
        switch (kept_state(entry, &problem)) {
        case Kept::kStillStored: use(kept_rom->bytes); return true;
        case Kept::kReplaced: return false;
        case Kept::kNone: break;
        }
    }
    const std::vector<uint8_t> bytes = read_rom_file(stored_rom_path(entry));
    if (!matches_game(bytes, entry)) {
        problem = "The stored copy of the ROM (" + stored_rom_path(entry).string() + ") could not be read or is damaged.";
        return false;
    }
    use(bytes);
    return true;
}

bool load_stored_rom(std::u8string& game_id, std::string* problem) {
    const GameEntry* entry = find_game(game_id);
    if (entry == nullptr) {
        return false;
    }
    {
        std::lock_guard lock(kept_mutex);
        switch (kept_state(*entry, problem)) {
        case Kept::kStillStored:
            // The checked bytes become the cartridge; a later load reads the file again.
            set_rom_contents(std::move(kept_rom->bytes));
            kept_rom.reset();
            return true;
        case Kept::kReplaced: return false;
        case Kept::kNone: break;
        }
    }
    const std::filesystem::path path = stored_rom_path(*entry);
    std::vector<uint8_t> bytes = read_rom_file(path);
    if (!matches_game(bytes, *entry)) {
        std::filesystem::remove(path);
        return false;
    }
    set_rom_contents(std::move(bytes));
    return true;
}

} // namespace mivora
