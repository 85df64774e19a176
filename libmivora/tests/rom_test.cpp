#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <xxhash.h>

#include "atomicfile/atomic_file.h"
#include "mivora/game_registry.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix_test/cartridge.h"
#include "rom_reads.h"

namespace {

namespace fs = std::filesystem;
using quorix_test::ByteOrder;
using quorix_test::CartridgeImage;

const std::u8string kGameId = u8"quorix.xbqa.us";

std::vector<uint8_t> contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class RomCheck : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "quorix-rom-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        mivora::register_config_path(dir);
        image.fill_pattern(0x40, 0x2000, 7);

        mivora::GameEntry entry;
        entry.rom_hash = image.digest();
        entry.internal_name = "QUORIXVANTAGEONHULL";
        entry.game_id = kGameId;
        entry.save_type = mivora::SaveType::Eep4k;
        entry.entrypoint_address = 0x80000400;
        mivora::register_game(entry);

        // A game registered without a header name, and one whose digest covers a padded image.
        mivora::GameEntry nameless = entry;
        nameless.game_id = u8"nameless";
        nameless.internal_name = "";
        mivora::register_game(nameless);
        mivora::GameEntry padded = entry;
        padded.game_id = u8"padded";
        padded.rom_hash = padded_image().digest();
        mivora::register_game(padded);
    }
    void TearDown() override {
        mivora::keep_checked_rom({});
        // A case that loaded a stored ROM leaves it as the process's cartridge; the next case
        // starts with none, as a fresh start does.
        mivora::set_rom_contents({});
        fs::remove_all(dir);
    }

    // The image cut 2 bytes short: the file a padded game comes from.
    static CartridgeImage padded_image() {
        CartridgeImage padded("QUORIXVANTAGEONHULL", quorix_test::kMinimumCartridgeSize + 4);
        padded.fill_pattern(0x40, 0x2000, 9);
        padded.bytes()[padded.bytes().size() - 1] = 0;
        padded.bytes()[padded.bytes().size() - 2] = 0;
        return padded;
    }

    int select(const fs::path& file, std::u8string id = kGameId) { return mivora::select_rom(file, id); }
    fs::path stored() const { return dir / "quorix.xbqa.us.z64"; }

    fs::path dir;
    CartridgeImage image;
};

TEST_F(RomCheck, EveryByteOrderIsStoredBigEndian) {
    const std::pair<const char*, ByteOrder> orders[] = {
        {"game.z64", ByteOrder::BigEndian}, {"game.v64", ByteOrder::ByteSwapped}, {"game.n64", ByteOrder::LittleEndian}};
    for (const auto& [name, order] : orders) {
        fs::remove(stored());
        image.write(dir / name, order);
        EXPECT_EQ(select(dir / name), mivora::kRomOk) << name;
        EXPECT_EQ(contents(stored()), image.bytes()) << name;
        EXPECT_TRUE(quorix::files::side_files_in(dir).empty()) << name;
    }
}

TEST_F(RomCheck, RejectedFilesGiveTheirResultCodes) {
    std::ofstream(dir / "empty.z64").close();
    fs::create_directories(dir / "folder.z64");
    std::ofstream(dir / "three.z64", std::ios::binary) << "\x80\x37\x12";
    CartridgeImage(("OTHERGAME")).write(dir / "other.z64");
    CartridgeImage wrong_version;
    wrong_version.fill_pattern(0x40, 0x2000, 8);
    wrong_version.write(dir / "revision.z64");
    // The magic and the first bytes of the right name, then the file ends.
    std::ofstream(dir / "short.z64", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes().data()), 0x28);

    struct Case {
        const char* name;
        fs::path file;
        std::u8string id;
        int expected;
    } cases[] = {
        {"missing file", dir / "missing.z64", kGameId, mivora::kRomUnreadable},
        {"empty file", dir / "empty.z64", kGameId, mivora::kRomUnreadable},
        // A folder is not read (its reported size made the read allocate without bound).
        {"a folder", dir / "folder.z64", kGameId, mivora::kRomUnreadable},
        {"three bytes", dir / "three.z64", kGameId, mivora::kRomNotARom},
        {"another game", dir / "other.z64", kGameId, mivora::kRomOtherGame},
        {"right name, wrong digest", dir / "revision.z64", kGameId, mivora::kRomWrongVersion},
        {"game without a header name", dir / "other.z64", u8"nameless", mivora::kRomWrongVersion},
        {"too short for the name", dir / "short.z64", kGameId, mivora::kRomOtherGame},
        {"unknown game id", dir / "revision.z64", u8"unknown.game", mivora::kRomUnknownGame},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(select(c.file, c.id), c.expected) << c.name;
    }
    EXPECT_FALSE(fs::exists(stored()));
}

// A build made without the ROM's digest registers the game with digest 0: its ROM is then known
// by the header name alone, at selection and at every later check of the stored copy.
TEST_F(RomCheck, WithoutADigestTheHeaderNameDecides) {
    mivora::GameEntry undigested;
    undigested.internal_name = "QUORIXVANTAGEONHULL";
    undigested.game_id = u8"undigested";
    undigested.rom_hash = 0;
    mivora::register_game(undigested);

    CartridgeImage revision;
    revision.fill_pattern(0x40, 0x2000, 8);
    revision.write(dir / "revision.v64", ByteOrder::ByteSwapped);
    CartridgeImage("OTHERGAME").write(dir / "other.z64");

    EXPECT_EQ(select(dir / "other.z64", u8"undigested"), mivora::kRomOtherGame);
    EXPECT_EQ(select(dir / "revision.v64", u8"undigested"), mivora::kRomOk);
    const fs::path stored_copy = dir / "undigested.z64";
    EXPECT_EQ(contents(stored_copy), revision.bytes());

    std::u8string id = u8"undigested";
    EXPECT_TRUE(mivora::load_stored_rom(id));
    EXPECT_TRUE(mivora::check_stored_rom(undigested));

    // A stored copy whose name was damaged is no longer this game's and is deleted.
    std::vector<uint8_t> damaged = revision.bytes();
    damaged[0x20] = 'X';
    std::ofstream(stored_copy, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
    EXPECT_FALSE(mivora::check_stored_rom(undigested));
    EXPECT_FALSE(fs::exists(stored_copy));
}

TEST_F(RomCheck, AnUnevenFileIsPaddedWithZerosBeforeHashing) {
    const CartridgeImage padded = padded_image();
    std::vector<uint8_t> uneven(padded.bytes().begin(), padded.bytes().end() - 2);
    std::ofstream(dir / "uneven.z64", std::ios::binary)
        .write(reinterpret_cast<const char*>(uneven.data()), static_cast<std::streamsize>(uneven.size()));
    EXPECT_EQ(select(dir / "uneven.z64", u8"padded"), mivora::kRomOk);
    EXPECT_EQ(contents(dir / "padded.z64"), padded.bytes());
}

TEST_F(RomCheck, AStoreThatCannotReachTheDiskIsNotReportedAsStored) {
    image.write(dir / "game.z64");
    mivora::register_config_path(dir / "no-such-folder");
    EXPECT_EQ(select(dir / "game.z64"), mivora::kRomStoreFailed);
}

TEST_F(RomCheck, StartUpCheckKeepsAGoodStoredRom) {
    image.write(dir / "game.z64");
    ASSERT_EQ(select(dir / "game.z64"), mivora::kRomOk);
    std::u8string id = kGameId;
    EXPECT_FALSE(mivora::is_rom_valid(id)) << "a new stored ROM only counts from the next start";
    mivora::check_all_stored_roms();
    EXPECT_TRUE(mivora::is_rom_valid(id));
    ASSERT_TRUE(mivora::load_stored_rom(id));
    ASSERT_TRUE(mivora::is_rom_loaded());
    const auto rom = mivora::get_rom();
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), image.bytes().begin(), image.bytes().end()));
}

TEST_F(RomCheck, OneChangedByteDeletesTheStoredRomAtTheNextStart) {
    image.write(dir / "game.z64");
    ASSERT_EQ(select(dir / "game.z64"), mivora::kRomOk);
    {
        std::fstream f(stored(), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(0x1234);
        f.put('\x5A');
    }
    mivora::check_all_stored_roms();
    std::u8string id = kGameId;
    EXPECT_FALSE(mivora::is_rom_valid(id));
    EXPECT_FALSE(fs::exists(stored()));
    EXPECT_FALSE(mivora::load_stored_rom(id));
}

// Each check's result stands alone: a stored ROM that passed an earlier check and has been
// damaged since does not count as valid after the next one.
TEST_F(RomCheck, AStoredRomDamagedSinceAnEarlierCheckNoLongerCounts) {
    image.write(dir / "game.z64");
    ASSERT_EQ(select(dir / "game.z64"), mivora::kRomOk);
    std::u8string id = kGameId;
    mivora::check_all_stored_roms();
    ASSERT_TRUE(mivora::is_rom_valid(id));
    {
        std::fstream f(stored(), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(0x1234);
        f.put('\x5A');
    }
    mivora::check_all_stored_roms();
    EXPECT_FALSE(mivora::is_rom_valid(id));
    EXPECT_FALSE(mivora::load_stored_rom(id));
}

TEST_F(RomCheck, LoadingADamagedStoredRomDeletesIt) {
    image.write(dir / "game.z64");
    ASSERT_EQ(select(dir / "game.z64"), mivora::kRomOk);
    fs::resize_file(stored(), 0x1000);
    std::u8string id = kGameId;
    EXPECT_FALSE(mivora::load_stored_rom(id));
    EXPECT_FALSE(fs::exists(stored()));
    EXPECT_FALSE(mivora::is_rom_loaded());
}

// ---- The accepted image kept for the start ----

using rom_reads::recording_reader;

class KeptRom : public RomCheck {
protected:
    void SetUp() override {
        RomCheck::SetUp();
        rom_reads::clear();
        mivora::set_rom_file_reader(recording_reader);
        mivora::set_rom_contents({});
    }
    void TearDown() override {
        mivora::set_rom_file_reader(nullptr);
        RomCheck::TearDown();
    }
    // Chooses `file` and keeps the accepted image for the start, as the front end does.
    void choose_and_keep(const fs::path& file) {
        mivora::CheckedRom checked;
        std::u8string id = kGameId;
        ASSERT_EQ(mivora::select_rom(file, id, &checked), mivora::kRomOk);
        EXPECT_TRUE(checked.game_id == kGameId);
        EXPECT_EQ(checked.bytes, image.bytes()) << "the big-endian image that was checked";
        mivora::keep_checked_rom(std::move(checked));
    }
    static const mivora::GameEntry& game() { return *mivora::find_game(kGameId); }
};

// The chosen file is read once: its check and digest, the start-up check of the stored copy, the
// check of the cartridge's data before the game starts and the game's load all use those bytes
// while the stored copy is the file select_rom wrote.
TEST_F(KeptRom, TheChosenFileIsReadOnceFromItsCheckToTheGamesLoad) {
    image.write(dir / "game.v64", ByteOrder::ByteSwapped);
    ASSERT_NO_FATAL_FAILURE(choose_and_keep(dir / "game.v64"));

    std::string problem;
    std::vector<uint8_t> inspected;
    EXPECT_TRUE(mivora::inspect_stored_rom(
        game(), [&](std::span<const uint8_t> rom) { inspected.assign(rom.begin(), rom.end()); }, problem))
        << problem;
    EXPECT_TRUE(mivora::check_stored_rom(game()));
    std::u8string id = kGameId;
    ASSERT_TRUE(mivora::load_stored_rom(id, &problem)) << problem;

    EXPECT_EQ(rom_reads::reads(), std::vector<fs::path>{dir / "game.v64"});
    EXPECT_EQ(inspected, image.bytes());
    const auto rom = mivora::get_rom();
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), image.bytes().begin(), image.bytes().end()));
    EXPECT_EQ(contents(stored()), image.bytes()) << "the stored copy is still written for the next start";

    // Handed to the cartridge, the image is no longer kept: a second load reads the stored copy.
    rom_reads::clear();
    ASSERT_TRUE(mivora::load_stored_rom(id, &problem)) << problem;
    EXPECT_EQ(rom_reads::reads(), std::vector<fs::path>{stored()});
}

// A stored copy replaced or changed between the check and the load is refused with the reason
// (never loaded, so the game cannot run on a file other than the one checked), and not deleted:
// it is not damaged, only not the file that was checked.
TEST_F(KeptRom, AStoredCopyReplacedAfterTheCheckIsRefusedWithTheReason) {
    CartridgeImage other;
    other.fill_pattern(0x40, 0x2000, 3);
    const auto write_other_in_place = [&] {
        std::fstream f(stored(), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(0x1234);
        f.put('\x5A');
        f.close();
        // A later write's time (a rewrite within the same clock tick keeps the time, and then
        // the kept bytes, the checked ones, are what is loaded).
        fs::last_write_time(stored(), fs::last_write_time(stored()) + std::chrono::seconds(2));
    };
    struct Case {
        const char* name;
        std::function<void()> replace;
        bool remains;
    } cases[] = {
        {"another ROM renamed over it", [&] { ASSERT_TRUE(mivora::write_file(stored(), other.bytes())); }, true},
        {"the same bytes as a new file", [&] { ASSERT_TRUE(mivora::write_file(stored(), image.bytes())); }, true},
        {"one byte rewritten in place", write_other_in_place, true},
        {"cut short", [&] { fs::resize_file(stored(), 0x1000); }, true},
        {"removed", [&] { fs::remove(stored()); }, false},
    };
    constexpr const char* kReason = "was replaced or changed after the ROM was checked, so it was not used";
    for (const Case& c : cases) {
        image.write(dir / "game.z64");
        ASSERT_NO_FATAL_FAILURE(choose_and_keep(dir / "game.z64")) << c.name;
        c.replace();

        std::string problem;
        bool used = false;
        EXPECT_FALSE(mivora::inspect_stored_rom(game(), [&](std::span<const uint8_t>) { used = true; }, problem)) << c.name;
        EXPECT_FALSE(used) << c.name;
        EXPECT_NE(problem.find(kReason), std::string::npos) << c.name << ": " << problem;
        EXPECT_FALSE(mivora::check_stored_rom(game())) << c.name;
        problem.clear();
        std::u8string id = kGameId;
        EXPECT_FALSE(mivora::load_stored_rom(id, &problem)) << c.name;
        EXPECT_NE(problem.find(kReason), std::string::npos) << c.name << ": " << problem;
        EXPECT_NE(problem.find(stored().string()), std::string::npos) << c.name << ": " << problem;
        EXPECT_FALSE(mivora::is_rom_loaded()) << c.name;
        EXPECT_EQ(fs::exists(stored()), c.remains) << c.name;
    }
}

TEST(StoredRom, IsNamedAfterTheGame) {
    mivora::GameEntry entry;
    entry.game_id = u8"quorix.xbqa.us";
    EXPECT_TRUE(entry.stored_filename() == u8"quorix.xbqa.us.z64");
}

TEST(RomByteOrder, FirstWordTellsTheOrder) {
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(mivora::check_rom_start(Bytes{0x80, 0x37, 0x12, 0x40}), mivora::kRomBigEndian);
    EXPECT_EQ(mivora::check_rom_start(Bytes{0x40, 0x12, 0x37, 0x80}), mivora::kRomLittleEndianWords);
    EXPECT_EQ(mivora::check_rom_start(Bytes{0x37, 0x80, 0x40, 0x12}), mivora::kRomSwappedHalves);
    EXPECT_EQ(mivora::check_rom_start(Bytes{0x80, 0x37, 0x12}), mivora::kRomInvalid);
    EXPECT_EQ(mivora::check_rom_start(Bytes{0x12, 0x40, 0x80, 0x37}), mivora::kRomInvalid);

    Bytes words{1, 2, 3, 4, 5, 6, 7, 8, 9};
    mivora::byteswap_data(words, 3);
    EXPECT_EQ(words, (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 9}));
    Bytes halves{1, 2, 3, 4};
    mivora::byteswap_data(halves, 1);
    EXPECT_EQ(halves, (Bytes{2, 1, 4, 3}));
}

// The one-pass conversion and digest agree with a byte-by-byte conversion followed by a digest of
// the whole, for sizes around the 16-byte vector step and the 64 KiB block, in each order.
TEST(RomByteOrder, ConvertAndHashMatchesAByteByByteConversion) {
    using Bytes = std::vector<uint8_t>;
    const size_t sizes[] = {0, 4, 12, 16, 20, 36, 0x10000, 0x10000 + 4, 0x10000 + 36, 3 * 0x10000 + 20, 21, 0x10000 + 7};
    const int orders[] = {mivora::kRomBigEndian, mivora::kRomLittleEndianWords, mivora::kRomSwappedHalves};
    for (const size_t size : sizes) {
        Bytes original(size);
        for (size_t i = 0; i < size; i++) {
            original[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
        }
        for (const int order : orders) {
            SCOPED_TRACE(::testing::Message() << "size " << size << " order " << order);
            Bytes expected = original;
            const size_t xor_index = order == mivora::kRomLittleEndianWords ? 3 : order == mivora::kRomSwappedHalves ? 1 : 0;
            for (size_t base = 0; base + 4 <= size; base += 4) {
                for (size_t b = 0; b < 4; b++) {
                    expected[base + (b ^ xor_index)] = original[base + b];
                }
            }
            Bytes converted = original;
            EXPECT_EQ(mivora::convert_and_hash(converted, order), XXH3_64bits(expected.data(), expected.size()));
            EXPECT_EQ(converted, expected);
        }
    }
}

} // namespace
