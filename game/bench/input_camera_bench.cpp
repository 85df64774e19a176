// Per-frame costs of the engine core's input and culling work: one controller read (start,
// collection and decode through the runtime's SDK calls), a menu step, and the frustum test
// that every drawn object goes through.
#include <benchmark/benchmark.h>

#include <bit>

#include "game_test_support.h"
#include "quorix_game/camera.h"
#include "quorix_game/input.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "tessaline/callbacks.h"

// Empty fakes, so calls to these routines do nothing during the benchmarks.
QUORIX_TEST_FAKE void func_8004EC98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_graphics_frustum_begin(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_widescreen_frustum_begin(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// The input callback below reads this without capturing anything, and BM_ControllerReadAndDecode
// flips it each iteration.
uint16_t buttons = 0;

void plant_input(ConsoleRam& ram) {
    tessaline::input::callbacks_t callbacks{};
    // Every controller is handed the same buttons and stick (0.4, -0.3), but only controller 0
    // reports itself present.
    callbacks.get_input = [](int controller, uint16_t* b, float* x, float* y) {
        *b = buttons;
        *x = 0.4f;
        *y = -0.3f;
        return controller == 0;
    };
    tessaline::input::set_callbacks(callbacks);
    // Four 16-byte stick-axis records alternate between (1, 0) for even i and (0, 1) for odd i.
    // Each record ends with the range -80 to 80.
    for (uint32_t i = 0; i < 4; i++) {
        ram.set_f32(input::kStickAxes + 16 * i, i & 1 ? 0.0f : 1.0f);
        ram.set_f32(input::kStickAxes + 16 * i + 4, i & 1 ? 1.0f : 0.0f);
        ram.set_f32(input::kStickAxes + 16 * i + 8, -80.0f);
        ram.set_f32(input::kStickAxes + 16 * i + 12, 80.0f);
    }
    ram.set_f32(0x8001B6F0, 0.05f);
    ram.set_f32(0x8001B6F4, 0.9f);
    mivora::write_f64(ram, 0x8001B6F8, 1.0);
    ram.set_f32(0x8001B700, 1.0f);
    ram.set_f32(0x8001B704, 8.0f);
    // The message queue is set up after the callbacks are installed, so the first read already
    // finds them.
    Call(ram).run(setup_si_mesg_queue);
}

void BM_ControllerReadAndDecode(benchmark::State& state) {
    ConsoleRam ram;
    plant_input(ram);
    Call start(ram), collect(ram);
    for (auto _ : state) {
        // Flipping 0x8000 each iteration means consecutive reads see different button words.
        buttons ^= 0x8000;
        start.run(func_8004E60C);
        collect.run(read_controller_noblock);
    }
    benchmark::DoNotOptimize(ram.half(input::kLiveController + ControllerState::kHeld));
}
BENCHMARK(BM_ControllerReadAndDecode);

void BM_MenuStep(benchmark::State& state) {
    ConsoleRam ram;
    for (uint32_t i = 0; i < 4; i++) {
        // The four floats are 0.5, -0.5, -0.2 and 0.2, in order.
        ram.set_f32(0x8001B708 + 4 * i, i < 2 ? (i == 0 ? 0.5f : -0.5f) : (i == 2 ? -0.2f : 0.2f));
    }
    ram.set_f32(input::kLiveController + ControllerState::kStickX, 0.7f);
    Call step(ram);
    uint64_t ticks = 0;
    for (auto _ : state) {
        // OS time moves forward 1000000 ticks before each step, so no two steps see the same time.
        mivora::write_u64(ram, FrameClock::kAddress + FrameClock::kOsTime, ticks += 1000000);
        step.args({input::kLiveController}).run(func_8004E938);
        benchmark::DoNotOptimize(step.v0());
    }
}
BENCHMARK(BM_MenuStep);

void BM_FrustumTest(benchmark::State& state) {
    ConsoleRam ram;
    const uint32_t camera = CameraRecord::kAddress, position = 0x80300000, outs = 0x80300010;
    // s is 1/√2, so each plane normal below has unit length.
    const float s = 0.70710677f;
    const float planes[4][3] = {{0, -s, -s}, {0, -s, s}, {s, -s, 0}, {-s, -s, 0}};
    for (uint32_t p = 0; p < 4; p++) {
        for (uint32_t i = 0; i < 3; i++) {
            ram.set_f32(camera + CameraRecord::kPlanes[p] + 4 * i, planes[p][i]);
        }
    }
    // The camera's forward axis is +y. The tested position sits 95 along it.
    ram.set_f32(camera + CameraRecord::kForward + 4, 1.0f);
    ram.set_f32(0x8001AE74, -1.0f);
    ram.set_f32(0x8001AE78, 10.0f);
    ram.set_f32(0x8001AE7C, 1.0f);
    ram.set_f32(0x8001AE80, 1.0f);
    ram.set_f32(position + 4, 95.0f);
    Call test(ram);
    for (auto _ : state) {
        // The two float arguments are passed as their bit patterns in integer words, followed by
        // the addresses of two output words.
        test.args({camera, position, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(100.0f), outs, outs + 4}).run(frustum_test);
        benchmark::DoNotOptimize(test.v0());
    }
}
BENCHMARK(BM_FrustumTest);

} // namespace
