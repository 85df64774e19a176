// The bounded complementarity solver at n = 16 on console RAM (goal: under 200 us) against a
// dense Gaussian elimination with partial pivoting of the same system (A x = -b) on host
// arrays; the ratio of the two is the figure to report.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "quorix_game/memory.h"
#include "quorix_game/physics.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "game_test_support.h"

QUORIX_TEST_FAKE_BZERO

namespace {

using namespace quorix::game;
using quorix_test::Call;

constexpr int kN = 16;
constexpr uint32_t kMatrix = 0x80300000, kB = 0x80302000, kX = 0x80302100;

// A seeded positive-definite problem whose every variable ends clamped (b all negative and
// dominant diagonal), the solver's most expensive path short of abandoning.
struct Problem {
    std::vector<float> a, b;
};
Problem make_problem() {
    std::mt19937 rng(16);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Problem p{std::vector<float>(kN * kN), std::vector<float>(kN)};
    for (int r = 0; r < kN; r++) {
        for (int c = r; c < kN; c++) {
            const float v = r == c ? kN + 1.0f : 0.5f * u(rng);
            p.a[r * kN + c] = v;
            p.a[c * kN + r] = v;
        }
        p.b[r] = -1.0f - std::fabs(u(rng));
    }
    return p;
}

void ComplementarityN16(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    Call(ram).run(func_80061300);
    quorix_test::game_data::plant_solvers(ram);
    const Problem p = make_problem();
    for (int i = 0; i < kN * kN; i++) {
        ram.set_f32(kMatrix + 4 * static_cast<uint32_t>(i), p.a[i]);
    }
    for (int i = 0; i < kN; i++) {
        ram.set_f32(kB + 4 * static_cast<uint32_t>(i), p.b[i]);
    }
    Call call(ram);
    call.args({kN, kMatrix, kB, 0, kX});
    const mivora_context start = call.ctx;
    for (auto _ : state) {
        call.ctx = start;
        func_8003F4C0(ram, &call.ctx);
        benchmark::DoNotOptimize(ram.f32(kX));
    }
}
BENCHMARK(ComplementarityN16)->Unit(benchmark::kMicrosecond);

void HostGaussianEliminationN16(benchmark::State& state) {
    const Problem p = make_problem();
    std::vector<float> m(kN * kN), rhs(kN), x(kN);
    for (auto _ : state) {
        m = p.a;
        for (int i = 0; i < kN; i++) {
            rhs[i] = -p.b[i];
        }
        for (int k = 0; k < kN; k++) {
            int pivot = k;
            for (int r = k + 1; r < kN; r++) {
                if (std::fabs(m[r * kN + k]) > std::fabs(m[pivot * kN + k])) {
                    pivot = r;
                }
            }
            if (pivot != k) {
                for (int c = 0; c < kN; c++) {
                    std::swap(m[k * kN + c], m[pivot * kN + c]);
                }
                std::swap(rhs[k], rhs[pivot]);
            }
            for (int r = k + 1; r < kN; r++) {
                const float f = m[r * kN + k] / m[k * kN + k];
                for (int c = k; c < kN; c++) {
                    m[r * kN + c] -= f * m[k * kN + c];
                }
                rhs[r] -= f * rhs[k];
            }
        }
        for (int i = kN - 1; i >= 0; i--) {
            float sum = rhs[i];
            for (int c = i + 1; c < kN; c++) {
                sum -= m[i * kN + c] * x[c];
            }
            x[i] = sum / m[i * kN + i];
        }
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(HostGaussianEliminationN16)->Unit(benchmark::kMicrosecond);

} // namespace

