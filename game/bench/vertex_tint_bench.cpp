// The vertex tint (func_80068E40) on one 2,000-vertex weighted range at progress 0.5, against the
// 33.3 ms frame (goal: under 2 %). The real routine runs on a model written by the toolkit: every
// vertex with its base colour, weight and the two-step path through the step table; the object's
// message slot (not reached below completion) is an empty function.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/object.h"
#include "quorix_game/paint.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/paint.h"

namespace {

using namespace quorix::game;
namespace P = quorix_test::paint;

void quiet(uint8_t*, mivora_context*) {}

constexpr uint32_t kClass = 0x80700000, kFunctions = 0x80700800, kObject = 0x80701000, kArena = 0x80710000;
constexpr int kVertices = 2000;

void BM_TintWeightedRange(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    quorix_test::ClassBuilder(ram, kClass).id(50).slot(ObjectClass::kMessage, quiet, kFunctions);
    for (uint32_t k = 0; k < 0x100; k += 4) ram.set_word(kObject + k, 0);
    ram.set_word(kObject + GameObject::kClass, kClass);
    mivora::write_f64(ram, tint_data::kProgressLimit, 1.0);
    ram.set_f32(tint_data::kProgressAbove, 1.0f);
    ram.set_f32(tint_data::kUnsignedBias, 2147483648.0f);
    ram.set_f32(tint_data::kSplit, 0.5f);
    ram.set_f32(tint_data::kWeightDivisor, 127.0f);
    ram.set_f32(tint_data::kLumaRed, 0.3f);
    ram.set_f32(tint_data::kLumaGreen, 0.59f);
    ram.set_f32(tint_data::kLumaBlue, 0.11f);
    ram.set_f32(tint_data::kLumaScale, 1.0f / 255.0f);
    ram.set_f32(tint_data::kFixedAbove, 0.9f);
    ram.set_f32(tint_data::kFixedFraction, 1.0f);
    ram.set_f32(tint_data::kComplementBase, 1.0f);
    ram.set_f32(tint_data::kDoneAt, 1.0f);
    std::array<std::array<uint8_t, 3>, 8> colours{};
    std::array<std::array<uint8_t, 8>, 8> steps{};
    for (uint8_t t = 0; t < 8; t++) {
        colours[t] = {static_cast<uint8_t>(30 * t), static_cast<uint8_t>(200 - 20 * t), 90};
        for (uint8_t h = 0; h < 8; h++) steps[t][h] = h;
    }
    steps[3][1] = 2;
    P::write_tint_tables(ram, tint_data::kColourTable, colours, tint_data::kStepTable, steps);
    std::vector<P::Vertex> vertices(kVertices);
    P::ColourSet set;
    for (int i = 0; i < kVertices; i++) {
        vertices[i] = {static_cast<int16_t>(i % 16), {1, 2, 3}};
        set.weights.push_back(static_cast<int8_t>(i % 128));
    }
    for (int c = 0; c < 16; c++) set.base_colours.push_back({static_cast<uint8_t>(16 * c), 100, static_cast<uint8_t>(255 - 16 * c)});
    set.ranges = {{1, 1, 0, kVertices}};
    P::Arena arena(kArena);
    P::write_tinted_model(ram, arena, kObject, vertices, &set);
    quorix_test::Call call(ram);
    for (auto _ : state) {
        call.args({kObject, 0, 3, f32_bits(0.5f)}).run(func_80068E40);
    }
    // The share of the 33.3 ms frame is the time per call divided by 33,333 us.
}
BENCHMARK(BM_TintWeightedRange)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
