// What the host does with cartridge inputs that are wrong: a file too large to be a ROM, a ROM
// patch that does not fit the ROM or does not build what it promises, and reads past the end of
// the ROM. Each is refused (or served) with its own text, and none leaves a ROM image behind.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bps_builder.h"
#include "mivora/game_registry.h"
#include "mivora/patcher.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "quorix_test/address_space_cap.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"

extern "C" {
mivora_func_t osPiStartDma_mivora;
}

namespace {

namespace fs = std::filesystem;
using quorix_test::Bps;
using quorix_test::Call;
using quorix_test::CartridgeImage;
using quorix_test::ConsoleRam;

// What an attempt left behind: its result code, the text it gave the user (the refusal's own
// words or what it printed), and whether a ROM image came of it.
struct Outcome {
    int code = 0;
    std::string text;
    bool image_produced = false;
};

size_t line_count(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class BadCartridgeInputs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "quorix-badrom-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        mivora::register_config_path(dir);
        mivora::GameEntry entry;
        entry.rom_hash = image.digest();
        entry.internal_name = "QUORIXVANTAGEONHULL";
        entry.game_id = u8"quorix.xbqa.us";
        entry.save_type = mivora::SaveType::Eep4k;
        mivora::register_game(entry);
        std::vector<uint8_t> bytes = image.bytes();
        mivora::set_rom_contents(std::move(bytes));
        for (size_t i = 0; i < source.size(); i++) {
            source[i] = static_cast<uint8_t>(i * 7 + 1);
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    // A sparse file of the given size: large on paper, no disk space used.
    fs::path sparse_file(const char* name, uint64_t size) {
        const fs::path path = dir / name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(ftruncate(fileno(f), static_cast<off_t>(size)), 0);
        std::fclose(f);
        return path;
    }

    Outcome select(const fs::path& file) {
        std::u8string id = u8"quorix.xbqa.us";
        ::testing::internal::CaptureStderr();
        Outcome o;
        o.code = mivora::select_rom(file, id);
        o.text = ::testing::internal::GetCapturedStderr();
        o.image_produced = fs::exists(dir / "quorix.xbqa.us.z64");
        return o;
    }

    // The patcher runs in a child of its own whose address space is capped at what it maps now
    // plus kPatchHeadroom, a real allocation limit well below the sizes hostile patches declare:
    // a patch must be refused (or applied) without allocating more. A child that ran out of
    // memory, or ended otherwise, gives code -1 and says how it ended.
    Outcome patch(const std::vector<uint8_t>& bps) {
        struct Result {
            int code;
            bool image_produced;
        };
        int fds[2];
        Outcome o;
        o.code = -1;
        if (pipe(fds) != 0) {
            o.text = "no pipe";
            return o;
        }
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            // The child ends here whatever happens: an exception left to the test program would
            // go on running the parent's remaining tests in the child.
            close(fds[0]);
            try {
                quorix_test::cap_address_space(kPatchHeadroom);
                std::vector<uint8_t> out = {42};
                const Result r{mivora::patcher::patch_rom(source, bps, out), out != std::vector<uint8_t>{42}};
                const bool written = write(fds[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
                _exit(written ? 0 : 1);
            } catch (const std::bad_alloc&) {
                _exit(3);
            } catch (...) {
                _exit(4);
            }
        }
        close(fds[1]);
        Result r{};
        const bool got = child > 0 && read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        close(fds[0]);
        int status = 0;
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!got) {
            o.text = child <= 0                                     ? "fork failed"
                     : WIFSIGNALED(status)                          ? "the patcher's process was ended by signal " + std::to_string(WTERMSIG(status))
                     : WIFEXITED(status) && WEXITSTATUS(status) == 3 ? "the patcher ran out of memory"
                                                                     : "the patcher's process ended with status " + std::to_string(WEXITSTATUS(status));
            return o;
        }
        o.code = r.code;
        o.text = mivora::patcher::patch_result_text(o.code);
        o.image_produced = r.image_produced;
        return o;
    }
    static constexpr uint64_t kPatchHeadroom = 32u << 20;

    // A plain cartridge DMA of 8 bytes at ROM offset `offset`; the text is what it printed and the
    // code counts the non-zero bytes it delivered past the ROM's end.
    Outcome read_rom(uint32_t offset) {
        ram.set_words(0x80100000, {0xFFFFFFFF, 0xFFFFFFFF});
        ::testing::internal::CaptureStderr();
        Call(ram).args({0, 0, 0, offset, 0x80100000, 8, 0}).run(osPiStartDma_mivora);
        Outcome o;
        o.text = ::testing::internal::GetCapturedStderr();
        const size_t rom_size = image.bytes().size();
        for (uint32_t i = 0; i < 8; i++) {
            if (offset + i >= rom_size && ram.byte(0x80100000 + i) != 0) {
                o.code++;
            }
        }
        return o;
    }

    fs::path dir;
    CartridgeImage image;
    ConsoleRam ram;
    std::vector<uint8_t> source = std::vector<uint8_t>(64);
};

TEST_F(BadCartridgeInputs, AreRefusedWithTheirOwnTextAndLeaveNoImage) {
    const uint32_t rom_end = static_cast<uint32_t>(image.bytes().size());
    std::vector<uint8_t> other_source = source;
    other_source[10] ^= 0xFF;
    const std::vector<uint8_t> literal = {1, 2, 3, 4};
    std::vector<uint8_t> target = source;  // the source with its last word replaced
    std::copy(literal.begin(), literal.end(), target.begin() + 60);
    const auto good_patch = [&] { return Bps(64, 64).source_read(60).target_read(literal); };
    std::vector<uint8_t> wrong_target = target;
    wrong_target[0] ^= 1;
    std::vector<uint8_t> damaged = good_patch().finish(source, target);
    damaged[damaged.size() - 14] ^= 0x40;  // a literal byte, the patch's own checksum left as it was
    std::vector<uint8_t> short_target(source.begin(), source.begin() + 60);

    struct Case {
        const char* name;
        std::function<Outcome()> attempt;
        int code;
        const char* text;  // what the text must say (empty: nothing at all)
    };
    const Case cases[] = {
        {"a file above 64 MiB", [&] { return select(sparse_file("huge.z64", (64ull << 20) + 4)); }, mivora::kRomTooLarge,
         "larger than any N64 ROM (64 MiB); it was not read"},
        {"a file of exactly 64 MiB is read (and is no ROM)", [&] { return select(sparse_file("full.z64", 64ull << 20)); },
         mivora::kRomNotARom, ""},
        {"a patch made for another ROM", [&] { return patch(good_patch().finish(other_source, target)); },
         mivora::patcher::kPatchSourceChecksum, "made for another ROM"},
        {"a patch whose image is not the promised one", [&] { return patch(good_patch().finish(source, wrong_target)); },
         mivora::patcher::kPatchTargetChecksum, "image whose checksum does not match"},
        {"a damaged patch", [&] { return patch(damaged); }, mivora::patcher::kPatchDamaged, "patch is damaged"},
        {"a patch that builds less than it declares",
         [&] { return patch(Bps(64, 64).source_read(60).finish(source, short_target)); },
         mivora::patcher::kPatchTargetSizeMismatch, "another size than it declares"},
        // A few dozen bytes whose checksums all hold, declaring a 200 MiB image and filling it
        // with one repeated byte: refused before anything is reserved for the image.
        {"a patch declaring a 200 MiB image",
         [&] { return patch(Bps(64, 200u << 20).source_read(1).target_copy(0, (200u << 20) - 1).finish(source, {})); },
         mivora::patcher::kPatchTargetTooLarge, "larger than any N64 ROM (64 MiB)"},
        {"a read past the ROM's end", [&] { return read_rom(rom_end - 4); }, 0, "past the end of the ROM at 0x"},
        {"the same range again", [&] { return read_rom(rom_end - 2); }, 0, ""},
        {"another range past the end", [&] { return read_rom(rom_end + 0x20000); }, 0, "past the end of the ROM at 0x"},
    };
    std::vector<std::string> refusal_texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = c.attempt();
        EXPECT_EQ(o.code, c.code);
        EXPECT_FALSE(o.image_produced);
        if (c.code != 0 && *c.text != '\0') {
            refusal_texts.push_back(o.text);
        }
        if (std::string(c.text).empty()) {
            EXPECT_EQ(o.text, "");
        } else {
            EXPECT_NE(o.text.find(c.text), std::string::npos) << o.text;
        }
        if (std::string(c.text).starts_with("past the end")) {
            EXPECT_EQ(line_count(o.text), 1u) << "one warning line";
        }
    }
    // The reads past the end name their own addresses.
    EXPECT_NE(read_rom(rom_end + 0x40000).text.find([&] {
        char address[16];
        std::snprintf(address, sizeof(address), "0x%08X", 0x10000000u + rom_end + 0x40000);
        return std::string(address);
    }()), std::string::npos);
    std::sort(refusal_texts.begin(), refusal_texts.end());
    EXPECT_EQ(std::unique(refusal_texts.begin(), refusal_texts.end()), refusal_texts.end()) << "each refusal has its own text";
    EXPECT_EQ(refusal_texts.size(), 6u);
}

} // namespace
