// Costs on the game's paths through the host: cartridge reads, the EEPROM call, ROM checking
// and ROM patching.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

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

void BM_RomOrderAndDigest(benchmark::State& state) {
    quorix_test::CartridgeImage image("QUORIXVANTAGEONHULL", 0x800000);
    image.fill_pattern(0x40, 0x800000 - 0x40, 2);
    const std::vector<uint8_t> swapped = image.in_order(quorix_test::ByteOrder::ByteSwapped);
    for (auto _ : state) {
        std::vector<uint8_t> bytes = swapped;
        mivora::byteswap_data(bytes, 1);
        benchmark::DoNotOptimize(mivora::check_hash(bytes, image.digest()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * swapped.size()));
}
BENCHMARK(BM_RomOrderAndDigest)->Unit(benchmark::kMillisecond);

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
