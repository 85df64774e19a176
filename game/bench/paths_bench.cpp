// The closest point of a 1,000-point path in console RAM (goal: at most 4x) against a plain host
// loop over the same points, both finding the same segment for the same queries.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "quorix_game/functions.h"
#include "quorix_game/path.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

namespace {

using quorix_test::Call;
namespace pd = quorix::game::path_data;

// Points are 12 bytes apart from kPoints and lengths 4 bytes apart from kLengths; the segment
// index is read from kOut + 12.
constexpr uint32_t kPoints = 0x80300000, kLengths = 0x80310000, kQuery = 0x80320000, kOut = 0x80320010;
constexpr int kCount = 1000;

// Three floats with no padding, matching the 12-byte point layout written into RAM.
struct P {
    float x, y, z;
};

// A winding track: a loose spiral with a little height.
std::vector<P> make_points() {
    // The angle t grows by 0.05 per point, the radius is 10 + t and the height 0.1 t; the last
    // point has t = 49.95, radius 59.95 and z about 5.
    std::vector<P> points;
    for (int i = 0; i < kCount; i++) {
        const float t = static_cast<float>(i) * 0.05f;
        points.push_back({(10.0f + t) * std::cos(t), (10.0f + t) * std::sin(t), 0.1f * t});
    }
    return points;
}
std::vector<P> make_queries() {
    // The fixed seed gives both benchmarks the same 64 queries in the same order.
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-60.0f, 60.0f);
    std::vector<P> queries(64);
    for (P& q : queries) {
        // x and y fall in [-60, 60), covering the spiral's radius; z falls in [-6, 6), covering
        // its height.
        q = {u(rng), u(rng), u(rng) * 0.1f};
    }
    return queries;
}

void ClosestPoint1000Points(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    quorix_test::game_data::plant_math(ram);
    for (uint32_t c : {pd::kClosestQueryScale, pd::kClosestPointWeight, pd::kClosestDirectionScale}) {
        ram.set_f32(c, 1.0f);
    }
    // The same 1e30 the host loop starts its best distance at.
    ram.set_f32(pd::kClosestBound, 1e30f);
    const std::vector<P> points = make_points();
    for (int i = 0; i < kCount; i++) {
        // Point i starts at kPoints + 12 i, e.g. point 2 at kPoints + 24.
        const uint32_t at = kPoints + 12u * static_cast<uint32_t>(i);
        ram.set_f32(at, points[static_cast<size_t>(i)].x);
        ram.set_f32(at + 4, points[static_cast<size_t>(i)].y);
        ram.set_f32(at + 8, points[static_cast<size_t>(i)].z);
        // Only the 999 segments between neighbouring points get a length.
        if (i + 1 < kCount) {
            const P& n = points[static_cast<size_t>(i + 1)];
            const P& p = points[static_cast<size_t>(i)];
            ram.set_f32(kLengths + 4u * static_cast<uint32_t>(i),
                        std::sqrt((n.x - p.x) * (n.x - p.x) + (n.y - p.y) * (n.y - p.y) + (n.z - p.z) * (n.z - p.z)));
        }
    }
    const std::vector<P> queries = make_queries();
    Call call(ram);
    size_t next = 0;
    int64_t segments = 0;
    for (auto _ : state) {
        // Cycles through the queries, so iteration 64 reuses query 0.
        const P& q = queries[next++ % queries.size()];
        ram.set_f32(kQuery, q.x);
        ram.set_f32(kQuery + 4, q.y);
        ram.set_f32(kQuery + 8, q.z);
        // Arguments are the point count, the three arrays and four output addresses.
        call.args({kCount, kPoints, kLengths, kQuery, kOut, kOut + 12, kOut + 16, kOut + 20}).run(func_8007D3B0);
        segments += ram.word(kOut + 12);
    }
    // Averaged per iteration, the summed segment indices give the mean chosen segment, to compare
    // against the host loop's counter.
    state.counters["segment"] = benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kAvgIterations);
}
BENCHMARK(ClosestPoint1000Points);

// The same search over host arrays.
void HostLoop1000Points(benchmark::State& state) {
    const std::vector<P> points = make_points();
    std::vector<float> lengths;
    for (int i = 0; i + 1 < kCount; i++) {
        const P& n = points[static_cast<size_t>(i + 1)];
        const P& p = points[static_cast<size_t>(i)];
        lengths.push_back(std::sqrt((n.x - p.x) * (n.x - p.x) + (n.y - p.y) * (n.y - p.y) + (n.z - p.z) * (n.z - p.z)));
    }
    const std::vector<P> queries = make_queries();
    size_t next = 0;
    int64_t segments = 0;
    for (auto _ : state) {
        const P& q = queries[next++ % queries.size()];
        // If no segment beats this starting value, best_segment stays -1.
        float best = 1e30f;
        int best_segment = -1;
        for (int i = 0; i + 1 < kCount; i++) {
            const P& p = points[static_cast<size_t>(i)];
            const P& n = points[static_cast<size_t>(i + 1)];
            const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
            const float ex = n.x - p.x, ey = n.y - p.y, ez = n.z - p.z;
            const float length = lengths[static_cast<size_t>(i)];
            // Projection onto the segment over its length, clamped to [0, length], then s is the
            // fraction along it: length 2 with a dot product of 3 gives t = 1.5 and s = 0.75.
            float t = (dx * ex + dy * ey + dz * ez) / length;
            t = t < 0.0f ? 0.0f : (t > length ? length : t);
            const float s = t / length;
            const float ox = dx - s * ex, oy = dy - s * ey, oz = dz - s * ez;
            const float squared = ox * ox + oy * oy + oz * oz;
            // A strict comparison keeps the first segment on ties.
            if (squared < best) {
                best = squared;
                best_segment = i;
            }
        }
        segments += best_segment;
        // Keeps the search from being dropped as unused.
        benchmark::DoNotOptimize(best);
    }
    state.counters["segment"] = benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kAvgIterations);
}
BENCHMARK(HostLoop1000Points);

} // namespace
