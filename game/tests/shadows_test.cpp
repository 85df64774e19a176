// Ground probes and drop shadows: the bodies below a body from its pairs and the z sweep list, the
// highest walkable hit below a point or body, the shadow record's matrix, the draws with their
// fade and call sites, the kept record that skips later probes, and the pair shadow.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

namespace {
// One scripted ground hit: the height written as the hit's z and the face pointer stored with it.
// A test uses it to pick both where a tree is struck and how steep the struck face is.
struct Hit {
    float z;
    uint32_t face;
};
// Scripted segment queries: the hits each collision tree reports, and the queries made.
std::map<uint32_t, std::vector<Hit>> hits_of_tree;
// Counts every segment query, including queries on trees with no scripted hits, so tests can tell
// whether a probe ran by comparing the count before and after.
int queries = 0;
// Arguments captured from one model draw. Model, camera and point come from r4, r6 and r7, and
// scale and fade are the raw float bits of stack words 24 and 28. The nine-float matrix is read
// through the pointer at stack word 16, and the three floats at the point become the ground
// position.
struct ModelDraw {
    uint32_t model, camera, point, scale_bits, fade_bits;
    std::vector<float> matrix, ground;
};
// Filled in call order by the draw routine below and cleared by each ShadowRam, so a test sees
// only its own draws.
std::vector<ModelDraw> draws;
// Flat pairs of callee and call-site address, two entries per reported call.
std::vector<uint32_t> callsites;
// Keeps the low 32 bits of a 64-bit register value as a console address.
uint32_t u(uint64_t r) { return static_cast<uint32_t>(r); }
} // namespace

// Answers a segment query on the tree in r4. For each scripted hit it writes the query's x and y,
// the hit's z and the face at +0x18 into the record that the cursor word (found through stack word
// 16) points at, then advances that cursor by 56 bytes. A tree with no entry gets an empty list
// from the map and writes nothing.
QUORIX_TEST_FAKE void func_8002D050(uint8_t* rdram, mivora_context* ctx) {
    queries++;
    const uint32_t cursor_word = mivora::read_u32(rdram, u(ctx->r29) + 16);
    const float x = mivora::read_f32(rdram, u(ctx->r5)), y = mivora::read_f32(rdram, u(ctx->r5) + 4);
    for (const Hit& h : hits_of_tree[u(ctx->r4)]) {
        const uint32_t at = mivora::read_u32(rdram, cursor_word);
        mivora::write_f32(rdram, at, x);
        mivora::write_f32(rdram, at + 4, y);
        mivora::write_f32(rdram, at + 8, h.z);
        mivora::write_u32(rdram, at + 0x18, h.face);
        mivora::write_u32(rdram, cursor_word, at + 56);
    }
}
QUORIX_TEST_FAKE void func_8008CEF4(uint8_t*, mivora_context* ctx) { ctx->r2 = ctx->r4; }  // every root's box overlaps
// Follows the word at +0x10 until it is zero and returns the last object reached, so an object
// whose word there is zero is returned itself.
QUORIX_TEST_FAKE void func_800508B4(uint8_t* rdram, mivora_context* ctx) {
    uint32_t o = u(ctx->r4);
    while (mivora::read_u32(rdram, o + 0x10) != 0) o = mivora::read_u32(rdram, o + 0x10);
    ctx->r2 = o;
}
// Records one model draw into draws.
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = u(ctx->r29);
    ModelDraw d{u(ctx->r4), u(ctx->r6), u(ctx->r7), mivora::read_u32(rdram, sp + 24), mivora::read_u32(rdram, sp + 28), {}, {}};
    for (uint32_t i = 0; i < 9; i++) d.matrix.push_back(mivora::read_f32(rdram, mivora::read_u32(rdram, sp + 16) + 4 * i));
    for (uint32_t i = 0; i < 3; i++) d.ground.push_back(mivora::read_f32(rdram, d.point + 4 * i));
    draws.push_back(d);
}
// Appends callee then site for each call the draw path reports.
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    callsites.push_back(callee);
    callsites.push_back(site);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// Separate regions for world, lists, sweep keys, bodies and faces, so no planted record overlaps
// another.
constexpr uint32_t kWorld = 0x80400000, kRoots = 0x80401000, kBodiesList = 0x80401800, kSlots = 0x80402000,
                   kPairMatrix = 0x80403000, kSweep = 0x80410000, kKeys = 0x80420000, kBodies = 0x80430000,
                   kPair = 0x80440000, kFaceFlat = 0x80441000, kFaceSteep = 0x80441100, kFaceTilted = 0x80441200,
                   kModel = 0x80442000, kCamera = 0x80443000, kPosition = 0x80444000, kRecord = 0x80445000,
                   kOut = 0x80446000;
// Capacity of the root list; it is also the row stride of the pair matrix and the unit used to
// find where the z sweep list begins.
constexpr uint32_t kCapacity = 160;
// Probe depth and full shadow size. With the minimum scale 0.25, the flat scale is (kSize - 0.25)
// × fraction + 0.25, so fraction 0.4 gives 1.75 × 0.4 + 0.25 = 0.95.
constexpr float kDepth = 10.0f, kSize = 2.0f;

// Bodies X, Y, Z, W are roots 0-3 (body list order too); Q is X's pair partner outside the list.
enum { X, Y, Z, W, Q };
// Bodies sit 0x400 bytes apart, X first.
uint32_t body(int i) { return kBodies + 0x400 * static_cast<uint32_t>(i); }

// The constructor clears the shared capture state before planting, since that state lives in
// globals that outlive each test.
struct ShadowRam : ConsoleRam {
    ShadowRam() {
        hits_of_tree.clear();
        queries = 0;
        draws.clear();
        callsites.clear();
        quorix_test::game_data::plant_all(*this);
        set_f32(0x8001D1A0, 0.5f);   // above a body's lowest point
        set_f32(0x8001D1A4, 1.0f);   // above a point
        set_f32(0x8001D1A8, 0.5f);   // walkable normal z
        mivora::write_f64(rdram(), 0x8001D1B0, 1.0);
        set_f32(0x8001D1B8, 1.0f);
        set_f32(0x8001D1BC, 1e6f);
        set_f32(0x8001D1C0, 0.25f);  // minimum scale
        set_f32(0x8001D1C4, 1.0f);
        // These five limits at 1e6 keep every draw in range. A test lowers the first to 99, below
        // the squared distance 100 of a camera 10 away.
        for (uint32_t limit : {0x8001D1C8u, 0x8001D1D0u, 0x8001D1D8u, 0x8001D1E0u, 0x8001D1E8u}) set_f32(limit, 1e6f);
        // All five scales are 3.0, which is why the draw's scale bits equal 3.0 whichever path
        // drew it.
        for (uint32_t scale : {0x8001D1CCu, 0x8001D1D4u, 0x8001D1DCu, 0x8001D1E4u, 0x8001D1FCu}) set_f32(scale, 3.0f);
        set_f32(0x8001D1EC, 0.1f);
        set_f32(0x8001D1F0, 1.0f);
        set_f32(0x8001D1F4, 0.5f);
        set_f32(0x8001D1F8, 0.1f);
        set_f32(0x800AC390, 0.2f);   // fade 0.2 + 0.01 d, within [0, 1]
        set_f32(0x800AC394, 0.01f);
        set_f32(0x800AC398, 0.0f);
        set_f32(0x800AF758, 0.0f);
        set_f32(0x800AF75C, 1.0f);
        vec(0x800AF770, 1, 0, 0);
        vec(0x800AF788, 0, 0, 1);
        vec(kFaceFlat + 4, 0, 0, 1);
        // With normal z 0.3, below the walkable 0.5, this face is rejected. The tilted face's z of
        // 0.8 passes, and its x over z, 0.6 / 0.8 = 0.75, shows up as the -0.75 s entry of the
        // laid matrix.
        vec(kFaceSteep + 4, 0.9539f, 0, 0.3f);
        vec(kFaceTilted + 4, 0.6f, 0, 0.8f);

        set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 4);
        set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCapacity, kCapacity);
        set_word(kWorld + GameWorld::kRootBodies + ListRecord::kArray, kRoots);
        set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 4);
        set_word(kWorld + GameWorld::kBodies + ListRecord::kArray, kBodiesList);
        set_word(kWorld + GameWorld::kSweepLists, kSweep);
        set_word(kWorld + GameWorld::kPairMatrix, kPairMatrix);
        set_word(kWorld + GameWorld::kGroupSlots, kSlots);
        set_word(kWorld + GameWorld::kFixedObjects, kModel);
        // Lowest z of X, Y, Z, W and Q, matching each listed body's first key in the z list.
        const float lowest[] = {5, 2, 2.5f, 0, 0};
        for (int i = X; i <= Q; i++) {
            const uint32_t b = body(i);
            set_word(b + GameObject::kWorld, kWorld);
            // Every body starts resting; clearing Y's flag makes a kept record that lands on Y not
            // reusable.
            set_word(b + GameObject::kFlags, GameObject::kFlagResting);
            set_f32(b + PhysicsBody::kBoundsLow + 8, lowest[i]);
            // One 16-byte group slot per body; only X's slot gets a pairs pointer below.
            set_word(b + PhysicsBody::kGroupSlot, kSlots + 16 * static_cast<uint32_t>(i));
            // A distinct geometry-node pointer per body, which tree(i) returns and hits_of_tree is
            // keyed by.
            set_word(b + PhysicsBody::kGeometryNodes, 0x80500000 + 0x100 * static_cast<uint32_t>(i));
            // Q stays out of the root and body lists, reachable only as X's pair partner.
            if (i <= W) {
                set_word(kRoots + 4 * i, b);
                set_word(kBodiesList + 4 * i, b);
                set_word(b + PhysicsBody::kRootBodyIndex, static_cast<uint32_t>(i));
                set_word(b + PhysicsBody::kBodyIndex, static_cast<uint32_t>(i));
            }
        }
        // Probes query only bodies with a draw entry, so by default only Y's tree is asked; tests
        // give Z and W an entry to add them.
        set_word(body(Y) + GameObject::kDrawEntryCount, 1);  // only Y has a model
        // X's one pair partner is Q.
        set_word(kSlots + BodyGroupSlot::kPairs, kPair);
        set_word(kPair + PairRecord::kOther, body(Q));
        // The z list, sorted: W 0..1, Y 2..4, Z 2.5..3, X 5..9.
        struct Endpoint {
            int b;
            uint32_t kind;
            float key;
        };
        const Endpoint z[] = {{W, 0, 0}, {W, 1, 1}, {Y, 0, 2}, {Z, 0, 2.5f}, {Z, 1, 3}, {Y, 1, 4}, {X, 0, 5}, {X, 1, 9}};
        // The z list begins 48 × kCapacity bytes into the sweep area, which leaves room for two
        // lists of 2 × 160 endpoints of 12 bytes each.
        const uint32_t z_list = kSweep + 48 * kCapacity;
        for (uint32_t i = 0; i < 8; i++) {
            const uint32_t e = z_list + 12 * i;
            set_word(e + SweepEndpoint::kKind, z[i].kind);
            set_word(e + SweepEndpoint::kBody, body(z[i].b));
            set_word(e + SweepEndpoint::kCoordinate, kKeys + 4 * i);
            set_f32(kKeys + 4 * i, z[i].key);
        }
        // X overlaps Y and W in x and y (permitted); Z only in x, y and z.
        set_byte(kPairMatrix + 160 * 0 + Y, 0xB);
        set_byte(kPairMatrix + 160 * 0 + Z, 0x7);
        set_byte(kPairMatrix + 160 * 0 + W, 0x8B);
        // The camera stands 20 above the origin, so a shadow of X at the origin fades to 0.2 +
        // 0.01 × 20 = 0.4.
        vec(kCamera, 0, 0, 20);
    }
    void vec(uint32_t at, float x, float y, float z) {
        set_f32(at, x);
        set_f32(at + 4, y);
        set_f32(at + 8, z);
    }
    uint32_t tree(int i) const { return word(body(i) + PhysicsBody::kGeometryNodes); }
    // Runs the below-body search for X with the z limit passed as float bits, then reads back as
    // many words from kOut as the returned count.
    std::vector<uint32_t> below(float z_limit, uint32_t maximum) {
        const int32_t n = Call(*this).args({body(X), f32_bits(z_limit), maximum, kOut}).run(func_8007BA10).v0();
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < n; i++) out.push_back(word(kOut + 4 * static_cast<uint32_t>(i)));
        return out;
    }
    // Probes from a body, or from the point at kPosition when from_body is 0. The fraction lands
    // at kOut, the hit point at kOut + 4 (its z at kOut + 12) and the hit body at kOut + 16, and
    // the face comes back as the result.
    uint32_t probe(uint32_t from_body) {
        return Call(*this).args({kWorld, from_body, kPosition, f32_bits(kDepth), kOut, kOut + 4, kOut + 16}).run(func_8007BC24).v0u();
    }
    // Runs the record-keeping shadow draw with the record at kRecord, so repeated calls share that
    // record's flags.
    void kept_shadow() {
        Call(*this).args({kCamera, kWorld, kPosition, f32_bits(kSize), f32_bits(kDepth), kRecord}).run(func_8007C52C);
    }
};

// Pair partners come before bodies from the z list, and the maximum caps the total, so a cap of 1
// leaves only Q.
TEST(GroundProbe, BodiesBelowArePairPartnersThenOverlappingBodiesDownToTheLimit) {
    ShadowRam ram;
    EXPECT_EQ(ram.below(0.5f, 160), (std::vector<uint32_t>{body(Q), body(Y), body(W)}));
    EXPECT_EQ(ram.below(1.5f, 160), (std::vector<uint32_t>{body(Q), body(Y)})) << "W's top is below the limit";
    EXPECT_EQ(ram.below(0.5f, 1), (std::vector<uint32_t>{body(Q)}));
    EXPECT_EQ(ram.below(0.5f, 2), (std::vector<uint32_t>{body(Q), body(Y)}));
}

// Y's flat hit at 4 wins. Z's hit is higher but steep, W's is flat but lower, and X is never
// queried, so three queries run (Y, Z, W). The fraction is (4 - 0) / 10 = 0.4.
TEST(GroundProbe, HighestWalkableHitOfBodiesWithModelsIsTheGround) {
    ShadowRam ram;
    ram.set_word(body(Z) + GameObject::kDrawEntryCount, 1);
    ram.set_word(body(W) + GameObject::kDrawEntryCount, 1);
    hits_of_tree[ram.tree(Y)] = {{4.0f, kFaceFlat}};
    hits_of_tree[ram.tree(Z)] = {{7.0f, kFaceSteep}};  // too steep to stand on
    hits_of_tree[ram.tree(W)] = {{2.0f, kFaceFlat}};   // lower than Y's
    hits_of_tree[ram.tree(X)] = {{9.0f, kFaceFlat}};   // X has no model: never probed
    ram.vec(kPosition, 1, 2, 10);
    EXPECT_EQ(ram.probe(0), kFaceFlat);
    EXPECT_FLOAT_EQ(ram.f32(kOut), (4.0f - 0.0f) / kDepth) << "from the bottom at 10 - 10";
    EXPECT_FLOAT_EQ(ram.f32(kOut + 12), 4.0f);
    EXPECT_EQ(ram.word(kOut + 16), body(Y));
    EXPECT_EQ(queries, 3);
}

// With no hit, the hit z is left at the probe's bottom, 10 - 10 = 0.
TEST(GroundProbe, NothingFoundLeavesTheBottomAndNoFraction) {
    ShadowRam ram;
    ram.vec(kPosition, 1, 2, 10);
    EXPECT_EQ(ram.probe(0), 0u);
    EXPECT_EQ(ram.f32(kOut), 0.0f);
    EXPECT_EQ(ram.f32(kOut + 12), 0.0f) << "10 - depth 10";
    EXPECT_EQ(ram.word(kOut + 16), 0u);
}

// The bottom is X's lowest point minus the depth, 5 - 10 = -5, so the hit at 4.5 gives (4.5 + 5) /
// 10 = 0.95.
TEST(GroundProbe, ProbeBelowABodyStartsAboveItsLowestPoint) {
    ShadowRam ram;
    // From 0.5 above X's lowest point (5) down the depth; Y is the one candidate with a model.
    hits_of_tree[ram.tree(Y)] = {{4.5f, kFaceFlat}};
    EXPECT_EQ(ram.probe(body(X)), kFaceFlat);
    EXPECT_FLOAT_EQ(ram.f32(kOut), (4.5f - (5.0f - kDepth)) / kDepth);
}

// Both the direct draw and the record-keeping draw draw nothing and report no call site when the
// probe finds no ground.
TEST(DropShadow, ProbeThatFindsNoGroundDrawsNothing) {
    ShadowRam ram;
    Call(ram).args({kCamera, kWorld, body(X), f32_bits(kSize), f32_bits(kDepth)}).run(func_8007C2BC);
    ram.kept_shadow();
    EXPECT_TRUE(draws.empty());
    EXPECT_TRUE(callsites.empty());
}

// Fraction 0.95 gives s = 1.75 × 0.95 + 0.25 = 1.9125 on the two level axes, with the up row all
// zero on flat ground.
TEST(DropShadow, FlatShadowOfAnObjectScaledByTheGroundDistanceAndFaded) {
    ShadowRam ram;
    hits_of_tree[ram.tree(Y)] = {{4.5f, kFaceFlat}};
    Call(ram).args({kCamera, kWorld, body(X), f32_bits(kSize), f32_bits(kDepth)}).run(func_8007C2BC);
    ASSERT_EQ(draws.size(), 1u);
    const float fraction = (4.5f - (5.0f - kDepth)) / kDepth;
    const float s = (kSize - 0.25f) * fraction + 0.25f;
    EXPECT_EQ(draws[0].model, kModel);
    EXPECT_EQ(draws[0].camera, kCamera);
    EXPECT_EQ(draws[0].matrix, (std::vector<float>{s, 0, 0, 0, s, 0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(draws[0].ground[2], 4.5f);
    EXPECT_EQ(draws[0].scale_bits, f32_bits(3.0f));
    // X stands at the origin (position 0, 0, 0 as set up): the camera is 20 away.
    EXPECT_FLOAT_EQ(bits_f32(draws[0].fade_bits), 0.2f + 0.01f * 20.0f);
    EXPECT_EQ(callsites, (std::vector<uint32_t>{function_address::func_8001ECEC, 0x8007C3CC}));
}

// From (0, 0, 10) the bottom is 0 and the hit at 4 gives fraction 0.4, so s = 0.95. The tilt then
// yields -0.75 × 0.95 = -0.7125.
TEST(DropShadow, TiltedGroundLaysTheFlatMatrixOntoItsPlane) {
    ShadowRam ram;
    hits_of_tree[ram.tree(Y)] = {{4.0f, kFaceTilted}};
    ram.set_word(body(W) + GameObject::kDrawEntryCount, 0);
    ram.vec(kPosition, 0, 0, 10);
    ram.set_byte(kRecord + ShadowRecord::kNeverReuse, 0);
    const int32_t placed =
        Call(ram).args({kWorld, 0, 0, kPosition, f32_bits(kSize), f32_bits(kDepth), 0, kRecord}).run(func_8007BF84).v0();
    ASSERT_EQ(placed, 1);
    const float s = (kSize - 0.25f) * 0.4f + 0.25f;
    EXPECT_FLOAT_EQ(ram.f32(kRecord + ShadowRecord::kMatrix), s);
    EXPECT_FLOAT_EQ(ram.f32(kRecord + ShadowRecord::kMatrix + 8), -0.75f * s);
    EXPECT_FLOAT_EQ(ram.f32(kRecord + ShadowRecord::kMatrix + 16), s);
    EXPECT_FLOAT_EQ(ram.f32(kRecord + ShadowRecord::kMatrix + 20), 0.0f);
    EXPECT_EQ(ram.byte(kRecord + ShadowRecord::kReusable), 1) << "Y rests";
}

// An identity rotation, three ones on X's diagonal at a row stride of 16 bytes, makes the turned
// matrix match the tilted flat one.
TEST(DropShadow, TurnedShadowLaysTheObjectsRotationOntoTheGround) {
    ShadowRam ram;
    hits_of_tree[ram.tree(Y)] = {{4.5f, kFaceTilted}};
    for (uint32_t i = 0; i < 3; i++) ram.set_f32(body(X) + GameObject::kWorldRotation + 16 * i, 1.0f);  // identity
    Call(ram).args({kCamera, kWorld, body(X), f32_bits(kSize), f32_bits(kDepth), kModel + 0x100}).run(func_8007C3F4);
    ASSERT_EQ(draws.size(), 1u);
    const float s = (kSize - 0.25f) * ((4.5f - (5.0f - kDepth)) / kDepth) + 0.25f;
    EXPECT_EQ(draws[0].model, kModel + 0x100) << "the model given, not the world's";
    const std::vector<float> expected = {s, 0, -0.75f * s, 0, s, 0, 0, 0, 0};
    for (size_t i = 0; i < 9; i++) EXPECT_FLOAT_EQ(draws[0].matrix[i], expected[i]) << i;
    EXPECT_EQ(callsites, (std::vector<uint32_t>{function_address::func_8001ECEC, 0x8007C504}));
}

// A filled record is drawn straight from its point and matrix with no query. The camera at z 20
// and the position at z 10 are 10 apart, giving fade 0.2 + 0.1 = 0.3.
TEST(DropShadow, ShadowFromAFilledRecordNeedsNoProbeAndStopsAtItsDistance) {
    ShadowRam ram;
    ram.vec(kRecord + ShadowRecord::kPoint, 1, 2, 3);
    for (uint32_t i = 0; i < 9; i++) ram.set_f32(kRecord + ShadowRecord::kMatrix + 4 * i, static_cast<float>(i));
    ram.vec(kPosition, 0, 0, 10);
    Call(ram).args({kCamera, kPosition, kModel, kRecord}).run(func_8007C1C0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(draws[0].ground, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(draws[0].matrix, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FLOAT_EQ(bits_f32(draws[0].fade_bits), 0.2f + 0.01f * 10.0f);
    EXPECT_EQ(callsites, (std::vector<uint32_t>{function_address::func_8001ECEC, 0x8007C298}));
    ram.set_f32(0x8001D1C8, 99.0f);  // the camera is 10 away: 100 squared is beyond
    Call(ram).args({kCamera, kPosition, kModel, kRecord}).run(func_8007C1C0);
    EXPECT_EQ(draws.size(), 1u);
}

// The first call probes, places the shadow and marks the record reusable because Y rests; the
// second call reuses it. After never-reuse is set and reusable cleared, each of the next two calls
// probes.
TEST(DropShadow, KeptRecordSkipsTheProbeOnRestingGroundUntilTheOwnerForbidsIt) {
    ShadowRam ram;
    hits_of_tree[ram.tree(Y)] = {{4.0f, kFaceFlat}};
    ram.vec(kPosition, 0, 0, 10);
    ram.kept_shadow();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(ram.byte(kRecord + ShadowRecord::kPlaced), 1);
    EXPECT_EQ(ram.byte(kRecord + ShadowRecord::kReusable), 1);
    const int after_first = queries;
    ram.kept_shadow();
    EXPECT_EQ(queries, after_first) << "no second probe";
    EXPECT_EQ(draws.size(), 2u);
    ram.set_byte(kRecord + ShadowRecord::kNeverReuse, 1);
    ram.set_byte(kRecord + ShadowRecord::kReusable, 0);
    ram.kept_shadow();
    ram.kept_shadow();
    EXPECT_GT(queries, after_first + 1) << "probes every time";
}

// Ground on a body that is not resting leaves the record not reusable, so the next call probes
// again.
TEST(DropShadow, KeptRecordOnGroundThatDoesNotRestIsProbedAgain) {
    ShadowRam ram;
    hits_of_tree[ram.tree(Y)] = {{4.0f, kFaceFlat}};
    ram.set_word(body(Y) + GameObject::kFlags, 0);
    ram.vec(kPosition, 0, 0, 10);
    ram.kept_shadow();
    EXPECT_EQ(ram.byte(kRecord + ShadowRecord::kReusable), 0);
    const int after_first = queries;
    ram.kept_shadow();
    EXPECT_GT(queries, after_first);
}

// A first call that finds nothing leaves kPlaced at 0, and the later call draws nothing from that
// record even though ground is now scripted.
TEST(DropShadow, KeptRecordThatFoundNothingDrawsNothingLater) {
    ShadowRam ram;
    ram.vec(kPosition, 0, 0, 10);
    ram.kept_shadow();
    hits_of_tree[ram.tree(Y)] = {{4.0f, kFaceFlat}};  // ground appears, but the record is kept
    ram.kept_shadow();
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(ram.byte(kRecord + ShadowRecord::kPlaced), 0);
}

// X and W are only 0.05 apart, so the shadow sits under X at its x and y.
TEST(DropShadow, PairCloserThanTheSeparationIsCentredOnA) {
    ShadowRam ram;
    hits_of_tree[ram.tree(Y)] = {{4.5f, kFaceFlat}};
    ram.set_f32(body(X) + PhysicsBody::kSphereRadius, 1.0f);
    ram.set_f32(body(W) + PhysicsBody::kSphereRadius, 2.0f);
    ram.vec(body(X) + GameObject::kWorldPosition, 3, 4, 5);
    ram.vec(body(W) + GameObject::kWorldPosition, 3.05f, 4, 5);
    Call(ram).args({kCamera, kWorld, body(X), body(W), f32_bits(kDepth)}).run(func_8007C67C);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].ground, (std::vector<float>{3, 4, 0})) << "A's place on the ground plane z = 0";
    EXPECT_EQ(callsites, (std::vector<uint32_t>{function_address::func_8001ECEC, 0x8007CA04}));
}

TEST(DropShadow, PairFartherApartStretchesAlongTheLine) {
    ShadowRam ram;
    hits_of_tree[ram.tree(Y)] = {{4.5f, kFaceFlat}};
    ram.set_f32(body(X) + PhysicsBody::kSphereRadius, 1.0f);
    ram.set_f32(body(W) + PhysicsBody::kSphereRadius, 2.0f);
    ram.vec(body(X) + GameObject::kWorldPosition, 0, 0, 5);
    ram.vec(body(W) + GameObject::kWorldPosition, 4, 0, 5);
    Call(ram).args({kCamera, kWorld, body(X), body(W), f32_bits(kDepth)}).run(func_8007C67C);
    ASSERT_EQ(draws.size(), 1u);
    // lo = min(4 - 2, -1) = -1, hi = max(4 + 2, 1) = 6: centre at A + (5 / 8) x (4, 0, 0).
    EXPECT_FLOAT_EQ(draws[0].ground[0], 2.5f);
    EXPECT_FLOAT_EQ(draws[0].ground[2], 0.0f);
    const float fraction = (4.5f - (5.0f - kDepth)) / kDepth;
    // Along the line the 7-long span gives (7 × 0.5 + 0.1) × 0.95 = 3.42; across it, (2 + 0.1) ×
    // 0.95 = 1.995.
    EXPECT_FLOAT_EQ(draws[0].matrix[0], (7.0f * 0.5f + 0.1f) * fraction);
    EXPECT_FLOAT_EQ(draws[0].matrix[4], (2.0f + 0.1f) * fraction);
    EXPECT_EQ(draws[0].matrix[6], 0.0f);
    EXPECT_EQ(draws[0].matrix[8], 0.0f) << "the up row is laid flat on level ground";
}

} // namespace
