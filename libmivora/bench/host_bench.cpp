// Costs on the game's paths through the host: cartridge reads, the EEPROM call, ROM checking
// and ROM patching.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <xxhash.h>

#include "../tests/bps_builder.h"
#include "mivora/game_registry.h"
#include "mivora/patcher.h"
#include "mivora/rom.h"
#include "mivora/runtime.h"
#include "mivora/save.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/console_ram.h"
#include "tessaline/runtime_state.h"

extern "C" mivora_func_t osEepromWrite_mivora;

namespace {

void BM_CartridgeRead(benchmark::State& state) {
    quorix_test::CartridgeImage image("QUORIXVANTAGEONHULL", 0x200000);
    image.fill_pattern(0x40, 0x1FFFC0, 1);
    std::vector<uint8_t> bytes = image.bytes();
    mivora::set_rom_contents(std::move(bytes));
    quorix_test::ConsoleRam ram;
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        mivora::do_rom_read(ram, static_cast<int32_t>(0x80100000), 0x10001000, size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CartridgeRead)->Arg(0x800)->Arg(0x100000);

// The ROM check (byte-order conversion to big-endian and the XXH3-64 digest, in one pass) of an
// 8 or 32 MiB image in each byte order (argument 0 big-endian, 1 little-endian words, 2
// byte-swapped halfwords), against the fairest baseline: XXH3-64 of the same bytes, unconverted.
// Goal: at most 1.5x the baseline. The conversion works in place, so each run converts the image
// of the run before (the cost is the same).
quorix_test::CartridgeImage& check_image(size_t size) {
    const auto make = [](size_t bytes) {
        quorix_test::CartridgeImage image("QUORIXVANTAGEONHULL", bytes);
        image.fill_pattern(0x40, bytes - 0x40, 5);
        return image;
    };
    static quorix_test::CartridgeImage image8 = make(8u << 20);
    static quorix_test::CartridgeImage image32 = make(32u << 20);
    return size == (8u << 20) ? image8 : image32;
}

void BM_RomCheck(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(state.range(1)) << 20;
    quorix_test::CartridgeImage& image = check_image(size);
    const quorix_test::ByteOrder orders[] = {quorix_test::ByteOrder::BigEndian, quorix_test::ByteOrder::LittleEndian,
                                             quorix_test::ByteOrder::ByteSwapped};
    std::vector<uint8_t> bytes = image.in_order(orders[order]);
    if (mivora::convert_and_hash(bytes, order) != image.digest()) {
        state.SkipWithError("the check does not give the image's digest");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(mivora::convert_and_hash(bytes, order));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RomCheck)->ArgsProduct({{0, 1, 2}, {8, 32}})->Unit(benchmark::kMillisecond);

void BM_RawXxh3(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const std::vector<uint8_t>& bytes = check_image(size).bytes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH3_64bits(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RawXxh3)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// A patch that rebuilds an 8 MiB image from 4 KiB source copies and a run of target copies.
void BM_PatchRom(benchmark::State& state) {
    std::vector<uint8_t> source(0x800000);
    for (size_t i = 0; i < source.size(); i++) {
        source[i] = static_cast<uint8_t>(i * 7);
    }
    std::vector<uint8_t> patch = {'B', 'P', 'S', '1'};
    auto number = [&patch](uint64_t v) {
        while (true) {
            const uint8_t x = v & 0x7F;
            v >>= 7;
            if (v == 0) {
                patch.push_back(0x80 | x);
                return;
            }
            patch.push_back(x);
            v--;
        }
    };
    number(source.size());
    number(source.size());
    number(0);
    for (size_t block = 0; block < 0x800; block++) {
        if (block % 8 == 7) {
            number(((0x1000 - 1) << 2) | 3);  // target copy of the previous 4 KiB
            number(block == 7 ? (0x6000 << 1) : (0x7000 << 1));
        } else {
            number(((0x1000 - 1) << 2) | 0);  // source read
        }
    }
    // The checksums of the source, of the target (the patch rebuilds the source: every target
    // copy repeats what the source holds there) and of the patch itself.
    const auto le32 = [&patch](uint32_t v) {
        for (int i = 0; i < 4; i++) {
            patch.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    le32(mivora::patcher::crc32(source));
    le32(mivora::patcher::crc32(source));
    le32(mivora::patcher::crc32(patch));
    std::vector<uint8_t> out;
    if (mivora::patcher::patch_rom(source, patch, out) != 0 || out.size() != source.size()) {
        state.SkipWithError("the benchmark's patch does not apply");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(mivora::patcher::patch_rom(source, patch, out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_PatchRom)->Unit(benchmark::kMillisecond);

// A patch of a few dozen bytes that fills the largest cartridge image (64 MiB) with one byte
// repeated by a single target copy: the patcher copies such a run in blocks.
void BM_PatchRepeatsOneByteAcrossTheLargestCartridge(benchmark::State& state) {
    const std::vector<uint8_t> source(64, 0x5A);
    const size_t size = mivora::kMaxRomSize;
    const std::vector<uint8_t> target(size, 0x5A);
    const std::vector<uint8_t> patch = quorix_test::Bps(source.size(), size).source_read(1).target_copy(0, size - 1).finish(source, target);
    std::vector<uint8_t> out;
    if (mivora::patcher::patch_rom(source, patch, out) != 0 || out != target) {
        state.SkipWithError("the benchmark's patch does not apply");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(mivora::patcher::patch_rom(source, patch, out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_PatchRepeatsOneByteAcrossTheLargestCartridge)->Unit(benchmark::kMillisecond);

// The game's EEPROM write: a copy under the buffer mutex and one semaphore post, the disk
// write left to the saving thread.
void BM_EepromWrite(benchmark::State& state) {
    static bool started = false;
    static quorix_test::ConsoleRam* ram = nullptr;
    if (!started) {
        std::string templ = (std::filesystem::temp_directory_path() / "quorix-bench-XXXXXX").string();
        mkdtemp(templ.data());
        mivora::register_config_path(templ);
        mivora::GameEntry entry;
        entry.game_id = u8"bench";
        mivora::register_game(entry);
        {
            auto lock = mivora::lock_current_game();
            mivora::current_game() = entry.game_id;
        }
        mivora::set_save_type(mivora::SaveType::Eep4k);
        ram = new quorix_test::ConsoleRam();
        tessaline::init_saving(*ram);
        started = true;
    }
    quorix_test::Call call(*ram);
    call.args({0, 5, 0x80300000});
    for (auto _ : state) {
        osEepromWrite_mivora(*ram, &call.ctx);
    }
}
BENCHMARK(BM_EepromWrite);

} // namespace

// The saving thread must end before the process does.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tessaline::set_exited();
    tessaline::join_saving_thread();
    return 0;
}
