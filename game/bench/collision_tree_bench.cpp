// The segment query on a 1,000-node collision tree in console RAM (goal: at most 3x) against a
// native recursive walk of the same tree held in host arrays, both reporting the same solid
// stretches of the same segments.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "quorix_game/physics.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;

// Console-RAM layout: the tree's nodes and planes, the two segment endpoints 16 bytes apart, the
// hit cursor word, and the area hits are appended to.
constexpr uint32_t kNodes = 0x80300000, kPlanes = 0x80310000, kA = 0x80320000, kB = 0x80320010,
                   kCursor = 0x80320020, kHits = 0x80330000;
// The node budget for the builder; the depth limit of 10 alone would allow 2^10 − 1 = 1023 nodes.
constexpr int kTreeNodes = 1000;

// A plane n·p = d with its two children. dist gives positive values in front of the plane and zero
// or negative behind it.
struct HostNode {
    float n[3], d;
    int back, front;   // -1: a leaf (solid behind, empty in front)
};

// A kd-style tree over [0, 16]^3: each node halves its cell along the next axis; cells whose
// children would pass the node budget become leaves, solid or empty by the parity of their cell.
struct Builder {
    std::vector<HostNode> nodes;
    // Builds in pre-order: budget falls by one per node made, and growth stops at budget 0 or
    // depth 10. The index is reserved with a placeholder before recursing, so a parent always
    // precedes its children. The node is stored by index afterwards because the child calls grow
    // the vector. For example, the root splits [0, 16] on x at 8 with normal (1, 0, 0), and its
    // back cell is x in [0, 8].
    int build(float lo[3], float hi[3], int axis, int depth, int& budget) {
        if (budget == 0 || depth == 10) {
            return -1;
        }
        budget--;
        const int index = static_cast<int>(nodes.size());
        nodes.push_back({});
        const float mid = (lo[axis] + hi[axis]) / 2;
        // Back and front start as leaves (−1), and the recursive calls below replace them while
        // budget remains.
        HostNode node{{0, 0, 0}, mid, -1, -1};
        node.n[axis] = 1;
        float back_hi[3] = {hi[0], hi[1], hi[2]}, front_lo[3] = {lo[0], lo[1], lo[2]};
        back_hi[axis] = mid;
        front_lo[axis] = mid;
        node.back = build(lo, back_hi, (axis + 1) % 3, depth + 1, budget);
        node.front = build(front_lo, hi, (axis + 1) % 3, depth + 1, budget);
        nodes[static_cast<size_t>(index)] = node;
        return index;
    }
};

// The root is index 0. With a budget of 1000, the last 23 nodes that a full depth-10 tree would
// add in pre-order are never made.
std::vector<HostNode> make_tree() {
    Builder b;
    float lo[3] = {0, 0, 0}, hi[3] = {16, 16, 16};
    int budget = kTreeNodes;
    b.build(lo, hi, 0, 0, budget);
    return b.nodes;
}

// Copies the nodes one to one by index. A back leaf becomes kSolid and a front leaf kEmpty,
// matching how the native walk reads −1.
void plant(quorix_test::ConsoleRam& ram, const std::vector<HostNode>& nodes) {
    quorix_test::game_data::plant_math(ram);
    quorix_test::collision_data::plant(ram);
    quorix_test::PlaneTree tree(ram, kNodes, kPlanes);
    for (size_t i = 0; i < nodes.size(); i++) {
        const HostNode& n = nodes[i];
        tree.node(static_cast<int>(i), n.n[0], n.n[1], n.n[2], n.d, n.back < 0 ? quorix_test::PlaneTree::kSolid : n.back,
                  n.front < 0 ? quorix_test::PlaneTree::kEmpty : n.front);
    }
}

struct Segment {
    float a[3], b[3];
};
// A fixed seed of 110 gives both benchmarks the same 64 segments, with each endpoint coordinate
// uniform in [0, 16).
std::vector<Segment> make_segments() {
    std::mt19937 rng(110);
    std::uniform_real_distribution<float> u(0.0f, 16.0f);
    std::vector<Segment> segments(64);
    for (Segment& s : segments) {
        for (int i = 0; i < 3; i++) {
            s.a[i] = u(rng);
            s.b[i] = u(rng);
        }
    }
    return segments;
}

void SegmentQuery1000Nodes(benchmark::State& state) {
    quorix_test::ConsoleRam ram;
    plant(ram, make_tree());
    const std::vector<Segment> segments = make_segments();
    Call call(ram);
    size_t next = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // Cycles through the 64 segments, one query per iteration.
        const Segment& s = segments[next++ % segments.size()];
        for (uint32_t i = 0; i < 3; i++) {
            ram.set_f32(kA + 4 * i, s.a[i]);
            ram.set_f32(kB + 4 * i, s.b[i]);
        }
        // The cursor is reset for each query, and the query advances it one SegmentHit per hit
        // written. The cursor's distance from kHits divided by SegmentHit::kSize is therefore that
        // query's hit count.
        ram.set_word(kCursor, kHits);
        call.args({kNodes, kA, kB, 0, kCursor}).run(func_8002D050);
        hits += (ram.word(kCursor) - kHits) / SegmentHit::kSize;
    }
    // kAvgIterations turns the running total into hits per query.
    state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(SegmentQuery1000Nodes);

// The native walk: recursion over [s, e], solid stretches merged where they meet.
struct NativeWalk {
    const std::vector<HostNode>& nodes;
    const float* a;
    const float* b;
    std::vector<std::pair<float, float>> hits;
    float dist(const HostNode& n, const float* p) const { return n.n[0] * p[0] + n.n[1] * p[1] + n.n[2] * p[2] - n.d; }
    // Only solid leaves record a stretch. A stretch that starts exactly where the last one ended
    // extends it, so [0, 0.3] then [0.3, 0.5] become [0, 0.5].
    void leaf(bool solid, float s, float e) {
        if (!solid) {
            return;
        }
        if (!hits.empty() && hits.back().second == s) {
            hits.back().second = e;
        } else {
            hits.emplace_back(s, e);
        }
    }
    // s and e are fractions along a→b. Index −1 is a leaf whose kind comes from solid_leaf: back
    // leaves are solid, front leaves empty.
    void walk(int index, bool solid_leaf, float s, float e) {
        if (index < 0) {
            leaf(solid_leaf, s, e);
            return;
        }
        const HostNode& n = nodes[static_cast<size_t>(index)];
        const float da = dist(n, a), db = dist(n, b);
        if (da <= 0 && db <= 0) {
            walk(n.back, true, s, e);
        } else if (da > 0 && db > 0) {
            walk(n.front, false, s, e);
        } else {
            // The crossing fraction along the whole segment: da = 2 and db = −6 give t = 0.25.
            const float t = da / (da - db);
            const bool a_behind = da <= 0;
            // A crossing strictly inside (s, e) splits the stretch, with the part before t going
            // to a's side.
            if (s < t && t < e) {
                a_behind ? walk(n.back, true, s, t) : walk(n.front, false, s, t);
                a_behind ? walk(n.front, false, t, e) : walk(n.back, true, t, e);
            } else {
                // Otherwise the stretch lies on one side, picked by the interpolated distance at
                // its midpoint. With s = 0.5, e = 1, da = 2 and db = −6, mid = 0.75 gives 0.75 ×
                // −6 + 0.25 × 2 = −4, so the walk goes behind.
                const float mid = (s + e) / 2;
                const bool behind = (mid * db + (1 - mid) * da) <= 0;
                behind ? walk(n.back, true, s, e) : walk(n.front, false, s, e);
            }
        }
    }
};

void NativeRecursiveWalk1000Nodes(benchmark::State& state) {
    const std::vector<HostNode> nodes = make_tree();
    const std::vector<Segment> segments = make_segments();
    size_t next = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const Segment& s = segments[next++ % segments.size()];
        NativeWalk walk{nodes, s.a, s.b, {}};
        // Starts at the root over the whole segment [0, 1]; solid_leaf only matters for leaves,
        // and index 0 is a node.
        walk.walk(0, false, 0.0f, 1.0f);
        // Each merged solid stretch counts as one hit.
        hits += static_cast<int64_t>(walk.hits.size());
        benchmark::DoNotOptimize(walk.hits.data());
    }
    state.counters["hits"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(NativeRecursiveWalk1000Nodes);

} // namespace
