// The camera's clearance test and push-out on a camera record and blocking bodies in console RAM.
// The candidate list, the segment query, the contact search, the contact release, the dense
// solver, the look-at terms and the second heap are recorders that play back planted results.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

#include "mivora/rdram.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace cd = quorix::game::camera_data;
namespace CM = quorix::game::CameraMotion;
namespace CR = quorix::game::CameraRecord;
namespace PB = quorix::game::PhysicsBody;
namespace CN = quorix::game::ContactRecord;
namespace SH = quorix::game::SegmentHit;

namespace {

struct Vec {
    float x, y, z;
    bool operator==(const Vec&) const = default;
};
// Reads three consecutive big-endian-agnostic f32 words through mivora at a 4-byte stride, so a
// Vec at address A occupies A, A+4 and A+8.
Vec load(const uint8_t* rdram, uint32_t at) {
    return {mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}
void store(uint8_t* rdram, uint32_t at, Vec v) {
    mivora::write_f32(rdram, at, v.x);
    mivora::write_f32(rdram, at + 4, v.y);
    mivora::write_f32(rdram, at + 8, v.z);
}
// The first four integer arguments arrive in r4 to r7, truncated to 32-bit addresses or values; n
// must be 0 to 3.
uint32_t arg(const mivora_context* ctx, int n) {
    const uint64_t regs[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return static_cast<uint32_t>(regs[n]);
}
// Arguments past the fourth are read from the caller's stack through r29. Offset 16 is the first
// of them, because the o32 convention reserves 16 bytes for the four register arguments.
uint32_t stack(const uint8_t* rdram, const mivora_context* ctx, uint32_t offset) {
    return mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + offset);
}

// A planted hit: its point along the segment, its surface record (0 for none) and its part.
struct Hit {
    Vec point;
    uint32_t plane;
    int16_t part;
};
// One recorded segment query. limit_room is the bound minus the cursor in bytes, so tests can
// check that the bound ends a whole number of hit records.
struct Query {
    uint32_t tree;
    Vec a, b;
    uint32_t data, limit_room;
};
// One recorded contact search: the four register arguments, then the five stack arguments at
// offsets 16 to 32 in order.
struct ContactSearch {
    uint32_t sphere, mesh;
    Vec centre;
    float radius;
    uint32_t capacity, count, list, node, collect;
};
struct CandidateCall {
    uint32_t exclude;
    Vec centre;
    float r, h;
};

std::map<uint32_t, std::vector<Hit>> g_tree_hits;     // sweep hits by tree root
std::map<uint32_t, std::vector<Hit>> g_node_hits;     // visibility hits by contact node
std::map<uint32_t, std::vector<uint32_t>> g_contacts; // contact nodes a body's search appends
// Bodies the candidate list writes, in this order, on every call.
std::vector<uint32_t> g_candidates;
std::vector<Query> g_queries;
std::vector<ContactSearch> g_searches;
std::vector<CandidateCall> g_candidate_calls;
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> g_releases;
std::vector<std::vector<float>> g_solver_matrices, g_solver_rhs;
// Entry k answers the k-th solver call; a missing entry makes .at throw.
std::vector<std::vector<float>> g_solutions;  // played back in call order
struct Terms {
    uint32_t target;
    Vec p, v;
};
std::vector<Terms> g_terms;
// Written back in order to a3, stack 16 and stack 20; the push-out test names them lateral,
// vertical and along.
float g_terms_out[3];
// Depth nets pushes against pops and must return to 0. Pushes counts every save, so tests can see
// how often the heap state was taken.
int g_heap_depth, g_heap_pushes;
uint32_t g_heap_top;
std::vector<uint32_t> g_heap_marks;

constexpr uint32_t kHeap = 0x80400000;

} // namespace

// Saves the current bump top so the matching pop frees everything allocated after it. Calls must
// nest: each pop takes the most recent mark.
extern "C" void push_second_heap_state(uint8_t*, mivora_context*) {
    g_heap_marks.push_back(g_heap_top);
    g_heap_depth++;
    g_heap_pushes++;
}
extern "C" void pop_second_heap_state(uint8_t*, mivora_context*) {
    g_heap_top = g_heap_marks.back();
    g_heap_marks.pop_back();
    g_heap_depth--;
}
extern "C" void alloc_second_heap(uint8_t*, mivora_context* ctx) {
    const uint32_t block = g_heap_top;
    // Sizes round up to a multiple of 16, so a request of 20 advances the top by 32 and the next
    // block stays 16-aligned.
    g_heap_top += (arg(ctx, 0) + 15u) & ~15u;
    // Returns the old top as the block, sign-extended because r2 is a 64-bit register.
    ctx->r2 = quorix_test::sign_extend(block);
}
// The candidate list: records its box and writes the planted candidates.
extern "C" void func_80039E28(uint8_t* rdram, mivora_context* ctx) {
    // a1 is the excluded body, a2 points at the box centre, a3 and stack 16 carry the two float
    // extents as raw bits.
    g_candidate_calls.push_back({arg(ctx, 1), load(rdram, arg(ctx, 2)), std::bit_cast<float>(arg(ctx, 3)),
                                 std::bit_cast<float>(stack(rdram, ctx, 16))});
    // The whole planted list is written at the stack-20 pointer and its length returned in v0.
    const uint32_t list = stack(rdram, ctx, 20);
    for (uint32_t i = 0; i < g_candidates.size(); i++) {
        mivora::write_u32(rdram, list + 4 * i, g_candidates[i]);
    }
    ctx->r2 = quorix_test::sign_extend(static_cast<uint32_t>(g_candidates.size()));
}
// The segment query: the planted hits that lie on the segment (by x, which the fixtures sweep
// along), in order, appended at the cursor.
extern "C" void segment_query_bounded(uint8_t* rdram, mivora_context* ctx) {
    // The cursor is reached through a pointer, so appending hits advances the caller's cursor too.
    const uint32_t cursor_word = stack(rdram, ctx, 16), limit = stack(rdram, ctx, 20);
    uint32_t cursor = mivora::read_u32(rdram, cursor_word);
    const Vec a = load(rdram, arg(ctx, 1)), b = load(rdram, arg(ctx, 2));
    g_queries.push_back({arg(ctx, 0), a, b, arg(ctx, 3), limit - cursor});
    // A visibility query passes the node's side-B point as its first endpoint. Subtracting that
    // offset recovers the node, and a planted node list for it selects visibility mode; otherwise
    // hits come from the tree root in a0.
    const bool visibility = g_node_hits.count(arg(ctx, 1) - CN::kSideB - CN::kPoint) != 0;
    const std::vector<Hit>& hits = visibility ? g_node_hits[arg(ctx, 1) - CN::kSideB - CN::kPoint] : g_tree_hits[arg(ctx, 0)];
    // Only sweep hits are clipped to the x span of the segment. E.g. a segment shortened to end at
    // x = 5 drops a hit at x = 8. Visibility hits are all returned.
    const float lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
    for (const Hit& h : hits) {
        if (!visibility && (h.point.x < lo || h.point.x > hi)) {
            continue;
        }
        // Each record is zeroed first so fields the fake does not set read as 0.
        for (uint32_t i = 0; i < SH::kSize; i += 4) {
            mivora::write_u32(rdram, cursor + i, 0);
        }
        store(rdram, cursor + SH::kEntryPoint, h.point);
        mivora::write_u32(rdram, cursor + SH::kEntryPlane, h.plane);
        // The part is stored as 16 bits, so a part of -1 reads back as 0xFFFF.
        mivora::write_u16(rdram, cursor + SH::kSurface, static_cast<uint16_t>(h.part));
        cursor += SH::kSize;
    }
    mivora::write_u32(rdram, cursor_word, cursor);
}
// The contact search: appends the planted nodes of the mesh body at the end of the list.
extern "C" void func_80053F58(uint8_t* rdram, mivora_context* ctx) {
    // The list head pointer is the sixth stack argument, after the five that are recorded.
    const uint32_t head = stack(rdram, ctx, 36);
    g_searches.push_back({arg(ctx, 0), arg(ctx, 3), load(rdram, arg(ctx, 1)), std::bit_cast<float>(arg(ctx, 2)),
                          stack(rdram, ctx, 16), stack(rdram, ctx, 20), stack(rdram, ctx, 24), stack(rdram, ctx, 28),
                          stack(rdram, ctx, 32)});
    // Follows non-zero links to the terminating zero word; each node's onward link lives at node +
    // kNext.
    uint32_t link = head;
    while (mivora::read_u32(rdram, link) != 0) {
        link = mivora::read_u32(rdram, link) + CN::kNext;
    }
    // Nodes are appended for the mesh body in a3, each with a zero next link so the chain stays
    // terminated.
    for (uint32_t node : g_contacts[arg(ctx, 3)]) {
        mivora::write_u32(rdram, link, node);
        mivora::write_u32(rdram, node + CN::kNext, 0);
        link = node + CN::kNext;
    }
}
// The contact release: records the world in a0 and every node reached from a1 through kNext,
// without changing RAM.
extern "C" void func_80052E3C(uint8_t* rdram, mivora_context* ctx) {
    std::vector<uint32_t> chain;
    for (uint32_t n = arg(ctx, 1); n != 0; n = mivora::read_u32(rdram, n + CN::kNext)) {
        chain.push_back(n);
    }
    g_releases.emplace_back(arg(ctx, 0), chain);
}
// The dense solver: records A and b and writes the next planted solution.
extern "C" void func_8003F4C0(uint8_t* rdram, mivora_context* ctx) {
    // a0 is the dimension n: A is n*n floats at a1 and b is n floats at a2. The solution goes to
    // the pointer at stack 16.
    const uint32_t n = arg(ctx, 0);
    std::vector<float> a, b;
    for (uint32_t i = 0; i < n * n; i++) a.push_back(mivora::read_f32(rdram, arg(ctx, 1) + 4 * i));
    for (uint32_t i = 0; i < n; i++) b.push_back(mivora::read_f32(rdram, arg(ctx, 2) + 4 * i));
    EXPECT_EQ(arg(ctx, 3), 0u) << "the push-out solves without limits";
    g_solver_matrices.push_back(a);
    g_solver_rhs.push_back(b);
    const std::vector<float>& x = g_solutions.at(g_solver_rhs.size() - 1);
    for (uint32_t i = 0; i < n; i++) mivora::write_f32(rdram, stack(rdram, ctx, 16) + 4 * i, x.at(i));
}
extern "C" void func_8003B6BC(uint8_t* rdram, mivora_context* ctx) {
    g_terms.push_back({arg(ctx, 0), load(rdram, arg(ctx, 1)), load(rdram, arg(ctx, 2))});
    mivora::write_f32(rdram, arg(ctx, 3), g_terms_out[0]);
    mivora::write_f32(rdram, stack(rdram, ctx, 16), g_terms_out[1]);
    mivora::write_f32(rdram, stack(rdram, ctx, 20), g_terms_out[2]);
}

namespace {

// Fixed fixture addresses. Bodies, trees, nodes, node data and parts sit in separate strided
// arrays so no records overlap.
constexpr uint32_t kCamera = 0x80200000, kEye = 0x80210000, kOrientation = 0x80210010, kCorrection = 0x80210040,
                   kTarget = 0x80210050, kWeights = 0x80210060, kWorld = 0x80220000, kBodies = 0x80222000,
                   kStorage = 0x80240000, kParts = 0x80250000, kTrees = 0x80260000, kNodes = 0x80270000,
                   kPlanes = 0x80280000;
constexpr uint32_t kBodyCount = 7;

// Body i lies 0x300 bytes after body i-1, e.g. body(2) is 0x80222600.
uint32_t body(uint32_t i) { return kBodies + 0x300 * i; }
uint32_t tree(uint32_t i) { return kTrees + 0x1000 * i; }
uint32_t node_data(uint32_t i) { return 0x80290000 + 0x100 * i; }
uint32_t node(uint32_t i) { return kNodes + 0x100 * i; }

class CameraClearance : public ::testing::Test {
protected:
    // The recorders are globals shared by every test, so each is emptied and the heap top reset
    // before each test.
    void SetUp() override {
        g_tree_hits.clear();
        g_node_hits.clear();
        g_contacts.clear();
        g_candidates.clear();
        g_queries.clear();
        g_searches.clear();
        g_candidate_calls.clear();
        g_releases.clear();
        g_solver_matrices.clear();
        g_solver_rhs.clear();
        g_solutions.clear();
        g_terms.clear();
        g_heap_depth = 0;
        g_heap_pushes = 0;
        g_heap_top = kHeap;
        g_heap_marks.clear();
        ram.set_word(quorix::game::world::kCurrentWorldWord, kWorld);
        // Seven bodies are counted in the current world's body list.
        ram.set_word(kWorld + quorix::game::GameWorld::kBodies + quorix::game::ListRecord::kCount, kBodyCount);
        ram.set_f32(cd::kClearanceEyeScale, 1.0f);
        ram.set_f32(cd::kClearanceMidScale, 0.5f);
        ram.set_f32(cd::kVisiblePlaneMargin, 0.25f);
        ram.set_f32(cd::kNoCorrection, 0.01f);
        ram.set_f32(cd::kPushKeep, 1.0f);
        ram.set_f32(cd::kMotionKeep, 1.0f);
        ram.set_f32(cd::kPushVelocityScale, 1.0f);
        // Each of the three weight records gets the same minimum rate and a ratio limit stored as
        // a double.
        for (const auto& w : {cd::kYawWeight, cd::kPitchWeight, cd::kDistanceWeight}) {
            ram.set_f32(w.minimum_rate, 1e-3f);
            mivora::write_f64(ram, w.ratio_limit, 1.5);
        }
        ram.set_f32(cd::kPitchWeight.above_limit, 0.7f);
        ram.set_f32(cd::kPitchWeight.without_rate, 0.6f);
        ram.set_f32(cd::kDistanceWeight.above_limit, 0.4f);
        ram.set_f32(cd::kDistanceWeight.without_rate, 0.3f);
        ram.set_f32(cd::kPushAngularLimit, 0.8f);
        ram.set_f32(cd::kPushDistanceLimit, 5.0f);
        // The new eye at x = 10 looking along x with the near plane 1 ahead; the last clear pose
        // at the origin looking the same way: the sweep runs from x = 1 to x = 11.
        ram.set_f32(kCamera + CR::kNear, 1.0f);
        ram.set_f32(kCamera + CR::kNearClearance, 0.5f);
        set_vec(kEye, {10, 0, 0});
        set_vec(kOrientation, {1, 0, 0});
        set_vec(kCamera + CM::kClearEye, {0, 0, 0});
        set_vec(kCamera + CM::kClearOrientation, {1, 0, 0});
        // Every body gets model storage with node data, a part table, a geometry tree, node count
        // 10 + i and capacity 20 + i. The first test checks body 0's search receives 20 and 10.
        for (uint32_t i = 0; i < kBodyCount; i++) {
            ram.set_word(body(i) + PB::kGeometryDescription, kStorage + 0x40 * i);
            ram.set_word(kStorage + 0x40 * i + quorix::game::ModelStorage::kNodeData, node_data(i));
            ram.set_word(body(i) + PB::kMaterialRecords, kParts + 0x200 * i);
            ram.set_word(body(i) + PB::kGeometryNodes, tree(i));
            ram.set_word(body(i) + PB::kNodeCount, 10 + i);
            ram.set_word(body(i) + PB::kNodeCapacity, 20 + i);
        }
    }
    void set_vec(uint32_t at, Vec v) { store(ram, at, v); }
    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // Part p of body i stops the camera (byte +0x21 non-zero) or not.
    void part(uint32_t i, uint32_t p, bool stops) {
        // Part records are kMaterialRecordSize apart; a non-zero material number marks a stopping
        // part.
        ram.set_byte(kParts + 0x200 * i + PB::kMaterialRecordSize * p + PB::kMaterialNumber, stops ? 11 : 0);
    }
    // A surface record: the offset, then the normal at +4, 0x10 apart. The returned address is
    // what a hit names as its plane.
    uint32_t plane(uint32_t i, float offset, Vec normal) {
        const uint32_t at = kPlanes + 0x10 * i;
        ram.set_f32(at, offset);
        set_vec(at + 4, normal);
        return at;
    }
    // Side A's point is (n, 1, 0) and side B's is (n, 2, 0), so a visibility query for node n runs
    // from y = 2 to y = 1.
    void contact(uint32_t n, uint32_t of, float margin, Vec normal) {
        ram.set_word(node(n) + CN::kSideB + CN::kBody, of);
        ram.set_f32(node(n) + CN::kSeparation, margin);
        set_vec(node(n) + CN::kNormal, normal);
        set_vec(node(n) + CN::kSideA + CN::kPoint, {static_cast<float>(n), 1, 0});
        set_vec(node(n) + CN::kSideB + CN::kPoint, {static_cast<float>(n), 2, 0});
    }
    // Runs the clearance test with the camera, eye, orientation and correction output. It returns
    // v0, the head of the kept contact chain or 0, and checks every heap push was popped.
    uint32_t clearance() {
        const uint32_t r = Call(ram).args({kCamera, kEye, kOrientation, kCorrection}).run(func_80039F80).v0();
        EXPECT_EQ(g_heap_depth, 0) << "the second heap is restored";
        return r;
    }
    std::vector<uint32_t> chain(uint32_t head) const {
        std::vector<uint32_t> out;
        for (uint32_t n = head; n != 0; n = ram.word(n + CN::kNext)) out.push_back(n);
        return out;
    }

    ConsoleRam ram;
};

// Hits at 3, 4 and 5 are skipped, so the hit at x = 7 on stopping part 2 stops the sweep. The
// later hit at 9 is never reached.
TEST_F(CameraClearance, SweepStopsAtTheFirstStoppingSurfaceAndGathersTheContactsThere) {
    g_candidates = {body(0)};
    part(0, 1, false);
    part(0, 2, true);
    // An opening hit without a surface is passed over even on a stopping part; a hit on a part
    // that does not stop, and one with no part, are passed over too.
    g_tree_hits[tree(0)] = {{{3, 0, 0}, 0, 2}, {{4, 0, 0}, kPlanes, 1}, {{5, 0, 0}, kPlanes, -1},
                            {{7, 0, 0}, kPlanes, 2}, {{9, 0, 0}, kPlanes, 2}};
    contact(0, body(0), 0.125f, {-1, 0, 0});
    g_contacts[body(0)] = {node(0)};
    g_node_hits[node(0)] = {{{0, 0, 0}, 0, 2}};

    // The one contact whose visibility hit lies on a stopping part is kept and returned as the
    // chain head.
    EXPECT_EQ(clearance(), node(0));
    ASSERT_EQ(g_candidate_calls.size(), 1u);
    EXPECT_EQ(g_candidate_calls[0].exclude, 0u);
    EXPECT_EQ(g_candidate_calls[0].centre, (Vec{6, 0, 0}));
    EXPECT_FLOAT_EQ(g_candidate_calls[0].r, 10.5f);
    EXPECT_FLOAT_EQ(g_candidate_calls[0].h, 10.5f);
    ASSERT_EQ(g_queries.size(), 2u);
    EXPECT_EQ(g_queries[0].tree, tree(0));
    EXPECT_EQ(g_queries[0].a, (Vec{1, 0, 0}));
    EXPECT_EQ(g_queries[0].b, (Vec{11, 0, 0}));
    EXPECT_EQ(g_queries[0].data, node_data(0));
    EXPECT_GT(g_queries[0].limit_room, 0u);
    EXPECT_EQ(g_queries[0].limit_room % SH::kSize, 0u) << "the bound is the hit buffer's end";
    ASSERT_EQ(g_searches.size(), 1u);
    EXPECT_EQ(g_searches[0].sphere, body(0));
    EXPECT_EQ(g_searches[0].mesh, body(0));
    EXPECT_EQ(g_searches[0].centre, (Vec{7, 0, 0}));
    // The search sphere sits at the stop with the near clearance 0.5 as its radius.
    EXPECT_FLOAT_EQ(g_searches[0].radius, 0.5f);
    EXPECT_EQ(g_searches[0].capacity, 20u);
    EXPECT_EQ(g_searches[0].count, 10u);
    EXPECT_EQ(g_searches[0].list, tree(0));
    EXPECT_EQ(g_searches[0].node, tree(0));
    EXPECT_EQ(g_searches[0].collect, 1u);
    // The visibility query runs from the node's second point to its first; a first hit on a
    // stopping part keeps the contact search's plane.
    EXPECT_EQ(g_queries[1].a, (Vec{0, 2, 0}));
    EXPECT_EQ(g_queries[1].b, (Vec{0, 1, 0}));
    EXPECT_EQ(vec(node(0) + CN::kNormal), (Vec{-1, 0, 0}));
    EXPECT_EQ(ram.f32(node(0) + CN::kSeparation), 0.125f);
    // The correction is the stop minus the sweep end: 7 - 11 = -4.
    EXPECT_EQ(vec(kCorrection), (Vec{-4, 0, 0}));
    EXPECT_TRUE(g_releases.empty());
    EXPECT_EQ(g_heap_pushes, 1);
}

// Body 0 has no model storage and body 1's storage has no node data, so neither is queried or
// searched even with planted hits.
TEST_F(CameraClearance, BodiesWithoutModelStorageOrNodeDataTakeNoPart) {
    g_candidates = {body(0), body(1)};
    ram.set_word(body(0) + PB::kGeometryDescription, 0);
    ram.set_word(kStorage + 0x40 + quorix::game::ModelStorage::kNodeData, 0);
    for (uint32_t i = 0; i < 2; i++) {
        part(i, 0, true);
        g_tree_hits[tree(i)] = {{{5, 0, 0}, kPlanes, 0}};
        contact(i, body(i), 0.1f, {1, 0, 0});
        g_contacts[body(i)] = {node(i)};
    }
    EXPECT_EQ(clearance(), 0u);
    EXPECT_TRUE(g_queries.empty());
    EXPECT_TRUE(g_searches.empty());
    EXPECT_EQ(vec(kCorrection), (Vec{0, 0, 0}));
}

// With no stop the search centre is the sweep end, x = 11. The contact's only hits are a
// non-stopping part and no part, so it goes back to the world.
TEST_F(CameraClearance, NonStoppingPartsNeverStopTheSweepNorKeepAContact) {
    g_candidates = {body(0)};
    part(0, 3, false);
    g_tree_hits[tree(0)] = {{{5, 0, 0}, kPlanes, 3}};
    contact(0, body(0), 0.1f, {1, 0, 0});
    g_contacts[body(0)] = {node(0)};
    g_node_hits[node(0)] = {{{0, 0, 0}, kPlanes, 3}, {{0, 0, 0}, kPlanes, -1}};
    EXPECT_EQ(clearance(), 0u);
    EXPECT_EQ(vec(kCorrection), (Vec{0, 0, 0}));
    ASSERT_EQ(g_searches.size(), 1u);
    EXPECT_EQ(g_searches[0].centre, (Vec{11, 0, 0}));
    ASSERT_EQ(g_releases.size(), 1u);
    EXPECT_EQ(g_releases[0].first, kWorld);
    EXPECT_EQ(g_releases[0].second, std::vector<uint32_t>{node(0)});
}

// Candidates are taken from the end of the list. Body 1 stops at 5, so body 0's query ends at 5
// and its hit at 8 is clipped. The correction is 5 - 11 = -6.
TEST_F(CameraClearance, TheLaterCandidateIsSweptFirstAndTheOtherOnlyUpToItsStop) {
    g_candidates = {body(0), body(1)};
    part(0, 0, true);
    part(1, 0, true);
    g_tree_hits[tree(0)] = {{{8, 0, 0}, kPlanes, 0}};
    g_tree_hits[tree(1)] = {{{5, 0, 0}, kPlanes, 0}};
    clearance();
    ASSERT_EQ(g_queries.size(), 2u);
    EXPECT_EQ(g_queries[0].tree, tree(1));
    EXPECT_EQ(g_queries[0].b, (Vec{11, 0, 0}));
    EXPECT_EQ(g_queries[1].tree, tree(0));
    EXPECT_EQ(g_queries[1].b, (Vec{5, 0, 0}));
    EXPECT_EQ(vec(kCorrection), (Vec{-6, 0, 0}));
    // The searches run from the last candidate too.
    ASSERT_EQ(g_searches.size(), 2u);
    EXPECT_EQ(g_searches[0].mesh, body(1));
    EXPECT_EQ(g_searches[1].mesh, body(0));

    // An earlier candidate nearer the start shortens the segment further.
    g_queries.clear();
    g_tree_hits[tree(0)] = {{{3, 0, 0}, kPlanes, 0}};
    clearance();
    // Body 0's hit at 3 now lies inside the shortened segment: 3 - 11 = -8.
    EXPECT_EQ(vec(kCorrection), (Vec{-8, 0, 0}));
}

TEST_F(CameraClearance, ContactsSeenThroughALaterStoppingHitTakeItsPlane) {
    g_candidates = {body(0), body(1)};
    part(0, 0, true);
    part(0, 1, false);
    part(1, 0, true);
    g_tree_hits[tree(0)] = {{{9, 0, 0}, kPlanes, 0}};
    const uint32_t wall = plane(1, 2.0f, {0.6f, 0.8f, 0});
    contact(0, body(0), 0.1f, {1, 0, 0});  // hidden: only a non-stopping part on its line
    contact(1, body(0), 0.2f, {1, 0, 0});  // seen through a later stopping hit
    contact(2, body(1), 0.3f, {0, 1, 0});  // its first hit stops: keeps its plane
    g_contacts[body(1)] = {node(2)};
    g_contacts[body(0)] = {node(0), node(1)};
    g_node_hits[node(0)] = {{{0, 0, 0}, kPlanes, 1}};
    g_node_hits[node(1)] = {{{0, 0, 0}, kPlanes, 1}, {{0, 0, 0}, kPlanes, -1}, {{0, 0, 0}, wall, 0}};
    g_node_hits[node(2)] = {{{0, 0, 0}, wall, 0}};

    const uint32_t kept = clearance();
    // Body 1 is searched first because it is the later candidate, so its node heads the chain.
    // Hidden node 0 is not in the chain.
    EXPECT_EQ(chain(kept), (std::vector<uint32_t>{node(2), node(1)}));
    EXPECT_EQ(vec(node(1) + CN::kNormal), (Vec{0.6f, 0.8f, 0}));
    // The stop is at x = 9: (9 x 0.6 - 2) - 0.5 + 0.25.
    EXPECT_FLOAT_EQ(ram.f32(node(1) + CN::kSeparation), (9.0f * 0.6f - 2.0f) - 0.5f + 0.25f);
    EXPECT_EQ(vec(node(2) + CN::kNormal), (Vec{0, 1, 0}));
    EXPECT_EQ(ram.f32(node(2) + CN::kSeparation), 0.3f);
    ASSERT_EQ(g_releases.size(), 1u);
    EXPECT_EQ(g_releases[0].second, std::vector<uint32_t>{node(0)});
}

// The stopping hit on part 0 names no surface record, so the node stays in the chain with its
// searched normal and separation.
TEST_F(CameraClearance, ALaterStoppingHitWithoutASurfaceKeepsTheSearchPlane) {
    g_candidates = {body(0)};
    part(0, 0, true);
    part(0, 1, false);
    contact(0, body(0), 0.2f, {1, 0, 0});
    g_contacts[body(0)] = {node(0)};
    g_node_hits[node(0)] = {{{0, 0, 0}, kPlanes, 1}, {{0, 0, 0}, 0, 0}};
    EXPECT_EQ(chain(clearance()), std::vector<uint32_t>{node(0)});
    EXPECT_EQ(vec(node(0) + CN::kNormal), (Vec{1, 0, 0}));
    EXPECT_EQ(ram.f32(node(0) + CN::kSeparation), 0.2f);
}

class PushOut : public CameraClearance {
protected:
    // Weights are preset to -1 so tests can tell which were written. dt is passed as raw float
    // bits in the fifth argument slot.
    uint32_t push(float dt) {
        set_vec(kWeights, {-1, -1, -1});
        return Call(ram)
            .args({kCamera, kTarget, kEye, kOrientation, std::bit_cast<uint32_t>(dt), kWeights, kWeights + 4, kWeights + 8})
            .run(func_8003A468)
            .v0();
    }
};

// The stop at 10.995 makes a correction of -0.005, under the 0.01 threshold, so v0 is 0 and the
// eye is untouched.
TEST_F(PushOut, WithoutContactsASmallCorrectionLeavesTheEye) {
    // The stop lies within 0.01 of the near-plane centre.
    g_candidates = {body(0)};
    part(0, 0, true);
    g_tree_hits[tree(0)] = {{{10.995f, 0, 0}, kPlanes, 0}};
    EXPECT_EQ(push(0.5f), 0u);
    EXPECT_EQ(vec(kEye), (Vec{10, 0, 0}));
    EXPECT_EQ(vec(kWeights), (Vec{-1, -1, -1}));
    EXPECT_TRUE(g_terms.empty());
}

// The stop at 8 gives a correction of -3, which moves the eye from 10 to 7. With no contacts no
// solve runs.
TEST_F(PushOut, WithoutContactsALargerCorrectionMovesTheEye) {
    g_candidates = {body(0)};
    part(0, 0, true);
    g_tree_hits[tree(0)] = {{{8, 0, 0}, kPlanes, 0}};
    EXPECT_EQ(push(0.5f), 1u);
    EXPECT_EQ(vec(kEye), (Vec{7, 0, 0}));
    EXPECT_EQ(vec(kWeights), (Vec{-1, -1, -1}));
    EXPECT_TRUE(g_solver_rhs.empty());
}

// The normals (-1, 0, 0) and (0, 0.6, 0.8) are orthonormal, so both solves see the identity as
// their matrix. The first right-hand side is the two separations.
TEST_F(PushOut, ContactsPushTheEyeOutAndReplaceTheRates) {
    g_candidates = {body(0)};
    part(0, 0, true);
    g_tree_hits[tree(0)] = {{{9, 0, 0}, kPlanes, 0}};
    contact(0, body(0), 0.25f, {-1, 0, 0});
    contact(1, body(0), 0.5f, {0, 0.6f, 0.8f});
    g_contacts[body(0)] = {node(0), node(1)};
    g_node_hits[node(0)] = {{{0, 0, 0}, kPlanes, 0}};
    g_node_hits[node(1)] = {{{0, 0, 0}, kPlanes, 0}};
    ram.set_f32(cd::kPushKeep, 0.5f);
    ram.set_f32(cd::kMotionKeep, 0.25f);
    ram.set_f32(cd::kPushVelocityScale, 2.0f);
    set_vec(kCamera + CR::kEye, {8, 1, 0});
    set_vec(kTarget, {0, 0, 3});
    set_vec(kCamera + CM::kLastTarget, {0, 0, 1});
    g_solutions = {{0.5f, 2.0f}, {1.0f, -4.0f}};
    g_terms_out[0] = 1.0f;   // lateral
    g_terms_out[1] = 3.0f;   // vertical
    g_terms_out[2] = -2.0f;  // along
    ram.set_f32(kCamera + CM::kYawRate, 4.0f);
    ram.set_f32(kCamera + CM::kPitchRate, 1.0f);
    ram.set_f32(kCamera + CM::kDistanceRate, 1.0f);

    EXPECT_EQ(push(0.5f), 1u);
    ASSERT_EQ(g_solver_matrices.size(), 2u);
    const std::vector<float> gram{1, 0, 0, 1};
    for (const auto& a : g_solver_matrices) {
        ASSERT_EQ(a.size(), 4u);
        for (size_t i = 0; i < 4; i++) EXPECT_NEAR(a[i], gram[i], 1e-6f) << i;
    }
    EXPECT_EQ(g_solver_rhs[0], (std::vector<float>{0.25f, 0.5f}));
    // The requested motion: eye (10, 0, 0) - position (8, 1, 0).
    ASSERT_EQ(g_solver_rhs[1].size(), 2u);
    // The requested motion (2, -1, 0) against the normals: (2, -1, 0)·(-1, 0, 0) = -2 and (2, -1,
    // 0)·(0, 0.6, 0.8) = -0.6.
    EXPECT_FLOAT_EQ(g_solver_rhs[1][0], -2.0f);
    EXPECT_FLOAT_EQ(g_solver_rhs[1][1], -0.6f);
    // P: eye + correction (8, 0, 0), then 0.5 P + 0.5 n0, then 0.5 P + 2 n1.
    const Vec p1{0.5f * 8.0f - 0.5f, 0, 0};
    const Vec p{0.5f * p1.x, 2.0f * 0.6f, 2.0f * 0.8f};
    // m: (2, -1, 0), then 0.25 m + 1 n0, then 0.25 m - 4 n1.
    const Vec m1{0.25f * 2.0f - 1.0f, -0.25f, 0};
    const Vec m{0.25f * m1.x, 0.25f * m1.y - 4.0f * 0.6f, -4.0f * 0.8f};
    ASSERT_EQ(g_terms.size(), 1u);
    EXPECT_EQ(g_terms[0].target, kTarget);
    EXPECT_FLOAT_EQ(g_terms[0].p.x, p.x);
    EXPECT_FLOAT_EQ(g_terms[0].p.y, p.y);
    EXPECT_FLOAT_EQ(g_terms[0].p.z, p.z);
    // v = 2 / 0.5 x (m - (target - last target)).
    EXPECT_FLOAT_EQ(g_terms[0].v.x, 4.0f * m.x);
    EXPECT_FLOAT_EQ(g_terms[0].v.y, 4.0f * m.y);
    EXPECT_FLOAT_EQ(g_terms[0].v.z, 4.0f * (m.z - 2.0f));
    // 1 / 4 kept; 3 / 1 above the limit 1.5 gives the pitch's cap; -2 / 1 below 0 gives 0.
    EXPECT_EQ(vec(kWeights), (Vec{0.25f, 0.7f, 0.0f}));
    // The yaw and pitch rates are stored as 0.8, the planted angular limit. The distance rate
    // takes the along term -2.
    EXPECT_EQ(ram.f32(kCamera + CM::kYawRate), 0.8f);
    EXPECT_EQ(ram.f32(kCamera + CM::kPitchRate), 0.8f);
    EXPECT_EQ(ram.f32(kCamera + CM::kDistanceRate), -2.0f);
    EXPECT_FLOAT_EQ(vec(kEye).x, p.x);
    EXPECT_FLOAT_EQ(vec(kEye).y, p.y);
    EXPECT_FLOAT_EQ(vec(kEye).z, p.z);
    ASSERT_EQ(g_releases.size(), 1u);
    EXPECT_EQ(g_releases[0].first, kWorld);
    EXPECT_EQ(g_releases[0].second, (std::vector<uint32_t>{node(0), node(1)}));
    EXPECT_EQ(g_heap_depth, 0);
    // Each of the two solves is bracketed by its own heap push and pop.
    EXPECT_EQ(g_heap_pushes, 2);
}

// A yaw rate of 0 and rates of ±0.0005 are all below the 1e-3 minimum, so the ratio is not taken.
TEST_F(PushOut, RatesTooSmallToDivideByGiveTheDefaultWeights) {
    g_candidates = {body(0)};
    part(0, 0, true);
    contact(0, body(0), 0.25f, {-1, 0, 0});
    g_contacts[body(0)] = {node(0)};
    g_node_hits[node(0)] = {{{0, 0, 0}, kPlanes, 0}};
    ram.set_f32(cd::kPushVelocityScale, 0.9f);
    g_solutions = {{0.0f}, {0.0f}};
    g_terms_out[0] = 0.5f;
    g_terms_out[1] = 0.5f;
    g_terms_out[2] = 9.0f;
    ram.set_f32(kCamera + CM::kYawRate, 0.0f);
    ram.set_f32(kCamera + CM::kPitchRate, 0.0005f);
    ram.set_f32(kCamera + CM::kDistanceRate, -0.0005f);
    EXPECT_EQ(push(1.0f), 1u);
    EXPECT_EQ(vec(kWeights), (Vec{0.9f, 0.6f, 0.3f}));
    // The along term 9 exceeds the distance limit 5 and is stored as 5.
    EXPECT_EQ(ram.f32(kCamera + CM::kDistanceRate), 5.0f);
    // With a usable distance rate a ratio above the limit gives its cap.
    ram.set_f32(kCamera + CM::kDistanceRate, 2.0f);
    g_solver_rhs.clear();
    push(1.0f);
    // With a rate of 2 the ratio 9 / 2 = 4.5 exceeds the 1.5 limit, so the distance weight is its
    // 0.4 cap.
    EXPECT_EQ(ram.f32(kWeights + 8), 0.4f);
}

} // namespace
