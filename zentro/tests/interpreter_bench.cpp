// Interpreting a synthetic F3DEX2 frame into a workload against a loop that only decodes the same
// command words, and a TMEM tile load against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "display_list_fixture.h"

namespace {

using namespace Zentro;
namespace dl = quorix_test::dl;

constexpr uint32_t kList = 0x100000;

// 1,000 loads of 32 vertices, 5,000 two-triangle commands and 200 colour changes.
uint32_t writeFrame(zentro_test::Console& c) {
    // Both matrix commands in the header load this identity from 0x1000, so the transforms cost
    // the same on every run.
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    dl::placeFixedMatrix(c.ram.data(), 0x1000, identity);
    // The eight halves at 0x1100 are what the viewport command at the end of the header points to.
    c.placeHalves(0x1100, {640, 480, 511, 0, 640, 480, 511, 0});
    // 32 vertices at a 16-byte stride from 0x2000 match the single vtx(0x2000, 32, 0) load used
    // for every batch. Their coordinates follow small modular patterns so they are not all equal.
    for (int i = 0; i < 32; ++i) {
        c.placeVertex(0x2000 + 16 * i, int16_t(i), int16_t(i * 3 % 7), int16_t(i % 5), int16_t(i * 32), 0);
    }
    dl::Writer w = c.writer(kList);
    // The header sets the colour image, scissor, both matrices and the viewport once, before the
    // 1,000 loads.
    w.put({dl::rdpcmd::setColorImage(0, 2, 320, 0x400000), dl::rdpcmd::setScissor(0, 0, 0, 1280, 960),
           dl::f3dex2::mtx(0x1000, 0x4 | 0x2), dl::f3dex2::mtx(0x1000, 0x2), dl::f3dex2::viewport(0x1100)});
    for (int load = 0; load < 1000; ++load) {
        // Every fifth load changes the colour: 1000 / 5 gives the 200 colour changes, each with a
        // different low byte.
        if (load % 5 == 0) {
            w.put(dl::rdpcmd::setPrimColor(0, 0, 0xFF000000U | uint32_t(load)));
        }
        w.put(dl::f3dex2::vtx(0x2000, 32, 0));
        for (int t = 0; t < 5; ++t) {
            // b runs 0, 6, 12, 18, 24, so the largest index is b + 5 = 29. That stays inside the
            // 32 vertices just loaded.
            const uint32_t b = uint32_t(t * 6);
            w.put(dl::f3dex2::tri2(b, b + 1, b + 2, b + 3, b + 4, b + 5));
        }
    }
    w.put(dl::f3dex2::endDl());
    // The address after the end command. DecodeFrame stops before it, so it decodes the end
    // command too.
    return w.address();
}

void InterpretFrame(benchmark::State& bench) {
    zentro_test::Console c;
    c.identify("F3DEX2_FIFO_2_08");
    writeFrame(c);
    // The workload, the RSP and the colour-image flag are put back before each pass, so every
    // iteration interprets the frame from the same starting state.
    for (auto _ : bench) {
        c.work().reset();
        c.state.rsp->reset();
        c.state.rdp->colorImageChanged = true;
        c.run(kList);
        // The flush runs inside the timed loop, so the benchmark counts it along with the
        // interpretation.
        c.state.flush();
        benchmark::DoNotOptimize(c.work().gameCallCount);
    }
}
BENCHMARK(InterpretFrame)->Unit(benchmark::kMillisecond);

// Reads every command's opcode and fields as the handlers would, with no effect.
void DecodeFrame(benchmark::State& bench) {
    zentro_test::Console c;
    // No microcode is identified here: the decode loop reads the RAM words directly and needs no
    // table.
    const uint32_t end = writeFrame(c);
    for (auto _ : bench) {
        uint64_t sum = 0;
        // Commands are 8 bytes each, and the opcode is the top byte of w0.
        for (uint32_t a = kList; a < end; a += 8) {
            const auto* command = reinterpret_cast<const DisplayList*>(c.ram.data() + a);
            switch (command->w0 >> 24) {
            case 0x01: sum += command->p0(12, 8) + command->p0(1, 7) + command->w1; break;
            case 0x06:
                sum += command->p0(17, 7) + command->p0(9, 7) + command->p0(1, 7) + command->p1(17, 7) +
                       command->p1(9, 7) + command->p1(1, 7);
                break;
            // Opcodes with no case still read w1, so every command costs at least one field read,
            // as it would in a handler.
            default: sum += command->w1; break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(DecodeFrame)->Unit(benchmark::kMillisecond);

// A 64 x 32 RGBA16 tile (4 KiB) into TMEM.
void LoadTileIntoTMEM(benchmark::State& bench) {
    zentro_test::Console c;
    // The 4 KiB source holds a varying pattern, not a constant, so the tile load copies real data.
    for (uint32_t i = 0; i < 4096; ++i) {
        c.ram[0x200000 + i] = uint8_t(i * 13);
    }
    LoadTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    // The row pitch is 16 eight-byte words, which is 128 bytes: exactly 64 texels at 2 bytes each.
    tile.line = 16;
    // The lower-right corner is shifted left by two, so 63 and 31 are the last column and row of
    // the 64 x 32 tile.
    tile.lrs = 63 << 2;
    tile.lrt = 31 << 2;
    const LoadTexture image{0x200000, 0, 2, 64};
    for (auto _ : bench) {
        c.state.rdp->loadTileOperation(tile, image, false);
        // Keeping the last TMEM byte alive stops the whole load from being optimised away.
        benchmark::DoNotOptimize(c.state.rdp->TMEM[4095]);
    }
}
BENCHMARK(LoadTileIntoTMEM);

void CopyFourKiB(benchmark::State& bench) {
    // This is the baseline: a plain copy of the same 4096 bytes. ClobberMemory forces each copy to
    // count as a real write.
    std::vector<uint8_t> source(4096, 7), destination(4096);
    for (auto _ : bench) {
        std::memcpy(destination.data(), source.data(), 4096);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CopyFourKiB);

} // namespace
