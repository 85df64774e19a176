// The world's hot paths against host baselines in the same run: a node pool's pop and push
// against a free list in a std::vector (goal: at most 3x), a 256-object subtree joining and
// leaving a world of 300 objects against std::vector insert and erase of the same pointers
// (reported), and decompression of a 64 KiB block against memcpy of its output (goal: at most
// 15x), measured side by side in one benchmark.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "quorix_game/data.h"
#include "quorix_game/memory.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/game_streams.h"
#include "world_services_fakes.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;

constexpr uint32_t kPool = 0x80300000;

void NodePopPush(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    Call(ram).run(func_80061300);
    Call(ram).args({kPool, 16, 128}).run(func_8007F404);
    mivora_context ctx{};
    ctx.r29 = quorix_test::sign_extend(quorix_test::kTestStackTop);
    for (auto _ : state) {
        ctx.r4 = quorix_test::sign_extend(kPool);
        func_8007F524(ram, &ctx);
        const uint64_t node = ctx.r2;
        benchmark::DoNotOptimize(node);
        ctx.r5 = node;
        func_8007F55C(ram, &ctx);
    }
}
BENCHMARK(NodePopPush);

void HostFreeListPopPush(benchmark::State& state) {
    std::vector<uint32_t> free_list;
    for (uint32_t i = 0; i < 128; i++) {
        free_list.push_back(0x80300000u + 16 * (127 - i));
    }
    // The list lives in memory, as the pool's words do: each iteration's barrier makes the
    // compiler keep it there instead of in registers.
    benchmark::DoNotOptimize(&free_list);
    for (auto _ : state) {
        const uint32_t node = free_list.back();
        free_list.pop_back();
        benchmark::DoNotOptimize(node);
        free_list.push_back(node);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HostFreeListPopPush);

// The same free list reached through calls, as game code reaches the pool's pop and push.
[[gnu::noinline]] uint32_t host_pop(std::vector<uint32_t>& list) {
    const uint32_t node = list.back();
    list.pop_back();
    return node;
}
[[gnu::noinline]] void host_push(std::vector<uint32_t>& list, uint32_t node) { list.push_back(node); }

void HostFreeListPopPushCalled(benchmark::State& state) {
    std::vector<uint32_t> free_list;
    for (uint32_t i = 0; i < 128; i++) {
        free_list.push_back(0x80300000u + 16 * (127 - i));
    }
    for (auto _ : state) {
        const uint32_t node = host_pop(free_list);
        benchmark::DoNotOptimize(node);
        host_push(free_list, node);
    }
}
BENCHMARK(HostFreeListPopPushCalled);

void SubtreeJoinAndLeave(benchmark::State& state) {
    quorix_test::WorldFixture fixture;
    auto& ram = fixture.ram;
    auto quiet = [](uint8_t*, mivora_context*) {};
    auto never = [](uint8_t*, mivora_context* ctx) { ctx->r2 = 0; };
    quorix_test::ClassBuilder(ram, 0x80600000).id(ObjectClass::kAnyObjectId).instance_size(0x130).slot(ObjectClass::kMessage, quiet, 0x80700000);
    quorix_test::ClassBuilder(ram, 0x80600100).parent(0x80600000).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody)
        .instance_size(0x240).slot(ObjectClass::kMessage, 0x80700000).slot(ObjectClass::kPairExclusion, never, 0x80700010);
    // 44 other roots, then a body with 255 plain children: 300 objects.
    for (int i = 0; i < 44; i++) {
        fixture.attach(fixture.new_object(0x80600000, 0, i));
    }
    const uint32_t root = fixture.new_object(0x80600100, 0, 1000, 300);
    fixture.attach(root);
    for (int i = 0; i < 255; i++) {
        fixture.attach(fixture.new_object(0x80600000, root, 2000 + i));
    }
    fixture.detach(root);
    for (auto _ : state) {
        world_services::trace.clear();
        fixture.attach(root);
        fixture.detach(root);
    }
    state.counters["objects"] = static_cast<double>(ram.word(fixture.world + GameWorld::kObjects));
}
BENCHMARK(SubtreeJoinAndLeave);

void HostVectorInsertErase256(benchmark::State& state) {
    std::vector<uint32_t> objects;
    for (uint32_t i = 0; i < 44; i++) {
        objects.push_back(0x80400000u + 0x130 * i);
    }
    std::vector<uint32_t> subtree;
    for (uint32_t i = 0; i < 256; i++) {
        subtree.push_back(0x80500000u + 0x130 * i);
    }
    for (auto _ : state) {
        objects.insert(objects.begin() + 22, subtree.begin(), subtree.end());
        benchmark::ClobberMemory();
        objects.erase(objects.begin() + 22, objects.begin() + 22 + 256);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HostVectorInsertErase256);

constexpr uint32_t kParams = 0x80300000, kSource = 0x80310000, kOutput = 0x80340000, kBlock = 64 * 1024;

std::vector<uint8_t> sample_block() {
    std::vector<uint8_t> data;
    const char* words[] = {"vertex ", "normal ", "texture ", "matrix ", "0123 ", "-77.5 "};
    uint32_t x = 12345;
    while (data.size() < kBlock) {
        x = x * 1103515245u + 12345u;
        if ((x >> 28) < 3) {
            data.push_back(static_cast<uint8_t>(x >> 16));
        } else {
            for (const char* c = words[(x >> 16) % 6]; *c != 0 && data.size() < kBlock; c++) {
                data.push_back(static_cast<uint8_t>(*c));
            }
        }
    }
    return data;
}

// Literal and reference items of a stream, by walking its flag bytes as the decompression does:
// the decompression's work goes by item, memcpy's by byte.
std::pair<uint32_t, uint32_t> count_items(const std::vector<uint8_t>& stream) {
    uint32_t literals = 0, references = 0;
    for (size_t in = 0; in < stream.size();) {
        const uint8_t flags = stream[in++];
        for (int bit = 7; bit >= 0 && in < stream.size(); bit--) {
            const bool reference = (flags >> bit) & 1u;
            (reference ? references : literals)++;
            in += reference ? 2 : 1;
        }
    }
    return {literals, references};
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The decompression and, in the same run, memcpy of its output, both by the thread's CPU time
// (run it pinned: taskset -c N); the ratio is the goal's measure.
void Decompress64KiB(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    const quorix_test::LzScheme scheme{3, 4, 0x0F};
    scheme.place(ram, kParams);
    const auto data = sample_block();
    const auto stream = quorix_test::lz_encode(data, scheme);
    ram.set_bytes(kSource, stream);
    Call call(ram);
    call.args({kParams, static_cast<uint32_t>(stream.size()), kSource, kBlock, kOutput});
    const mivora_context start = call.ctx;
    std::vector<uint8_t> copy(kBlock);
    double decompressing = 0.0, copying = 0.0;
    constexpr int kCopies = 16;
    for (auto _ : state) {
        double t0 = thread_seconds();
        call.ctx = start;
        decompress(ram, &call.ctx);
        benchmark::ClobberMemory();
        decompressing += thread_seconds() - t0;
        t0 = thread_seconds();
        for (int i = 0; i < kCopies; i++) {
            std::memcpy(copy.data(), data.data(), kBlock);
            benchmark::ClobberMemory();
        }
        copying += (thread_seconds() - t0) / kCopies;
    }
    if (ram.bytes(kOutput, kBlock) != data) {
        state.SkipWithError("the block did not round-trip");
    }
    state.counters["ratio"] = static_cast<double>(stream.size()) / kBlock;
    state.counters["decompress_us"] = 1e6 * decompressing / static_cast<double>(state.iterations());
    state.counters["memcpy_us"] = 1e6 * copying / static_cast<double>(state.iterations());
    state.counters["times_memcpy"] = decompressing / copying;
    const auto [literals, references] = count_items(stream);
    state.counters["literals"] = literals;
    state.counters["references"] = references;
    state.counters["ns_per_item"] = 1e9 * decompressing / static_cast<double>(state.iterations()) / (literals + references);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(Decompress64KiB);

void Memcpy64KiB(benchmark::State& state) {
    const auto data = sample_block();
    std::vector<uint8_t> out(kBlock);
    for (auto _ : state) {
        std::memcpy(out.data(), data.data(), kBlock);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(Memcpy64KiB);

} // namespace
