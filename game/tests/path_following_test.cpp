// Track paths and their followers in console RAM: building from points and keys (dropped points,
// keys on dropped points, interpolated orientations), lookup, evaluation, projection, and a
// follower attached to, steered along and driven along a path. The body routines the followers
// call are recorders here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mivora/rdram.h"
#include "quorix_game/functions.h"
#include "quorix_game/object.h"
#include "quorix_game/path.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace td = quorix::game::track_data;
namespace TP = quorix::game::TrackPath;
namespace TE = quorix::game::TrackElement;
namespace PF = quorix::game::PathFollower;
namespace PB = quorix::game::PhysicsBody;
namespace GO = quorix::game::GameObject;

namespace {

struct Vec {
    float x, y, z;
    bool operator==(const Vec&) const = default;
};
Vec read_vec(const uint8_t* rdram, uint32_t at) {
    return {mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}

uint32_t g_next_block = 0;
std::vector<uint32_t> g_allocations;
// Recorded calls: constraint modes (body, linear mode, axis, angular mode, axis), pushes (body,
// vector) and position sets (object, position).
std::vector<std::vector<uint32_t>> g_modes;
std::vector<std::pair<uint32_t, Vec>> g_pushes, g_placed;

} // namespace

extern "C" void main_alloc_nozero(uint8_t*, mivora_context* ctx) {
    g_allocations.push_back(static_cast<uint32_t>(ctx->r4));
    ctx->r2 = quorix_test::sign_extend(g_next_block);
    g_next_block += (static_cast<uint32_t>(ctx->r4) + 15u) & ~15u;
}
extern "C" void func_80081FB8(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    g_modes.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6),
                       static_cast<uint32_t>(ctx->r7), mivora::read_u32(rdram, sp + 16)});
}
extern "C" void func_80081E54(uint8_t* rdram, mivora_context* ctx) {
    g_pushes.emplace_back(static_cast<uint32_t>(ctx->r4), read_vec(rdram, static_cast<uint32_t>(ctx->r5)));
    ctx->r2 = 0;
}

namespace {

void record_placement(uint8_t* rdram, mivora_context* ctx) {
    g_placed.emplace_back(static_cast<uint32_t>(ctx->r4), read_vec(rdram, static_cast<uint32_t>(ctx->r5)));
}

constexpr uint32_t kPath = 0x80200000, kPoints = 0x80201000, kKeys = 0x80202000, kKeyIndices = 0x80202800,
                   kOut = 0x80203000, kFollower = 0x80204000, kBody = 0x80205000, kBodyClass = 0x80206000,
                   kQuery = 0x80207000;

class TrackPaths : public ::testing::Test {
protected:
    void SetUp() override {
        quorix_test::game_data::plant_math(ram);
        quorix_test::game_data::plant_matrix(ram);
        g_next_block = 0x80300000;
        g_allocations.clear();
        g_modes.clear();
        g_pushes.clear();
        g_placed.clear();
        mivora::write_f64(ram, td::kMinimumSpacing, 0.5);
        ram.set_f32(td::kDirectionScale, 1.0f);
        for (uint32_t k : {td::kPositionScale, td::kProjectionScale, td::kUpdateScale, td::kDriveScale, td::kAttachScale}) {
            ram.set_f32(k, 1.0f);
        }
        ram.set_f32(td::kLookAhead, 0.5f);
        ram.set_f32(td::kVelocityCorrection, 2.0f);
        ram.set_word(kPath + TP::kCapacity, 0);
        ram.set_word(kPath + TP::kLooped, 0);
    }

    void set_vec(uint32_t at, Vec v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    Vec vec(uint32_t at) const { return read_vec(ram, at); }
    uint32_t element(int i) const { return ram.word(kPath + TP::kElements) + TE::kSize * static_cast<uint32_t>(i); }

    // Grows the array and builds the path; keys are (point index, rotation about z).
    void build(std::initializer_list<Vec> points, std::initializer_list<std::pair<int32_t, float>> keys) {
        uint32_t at = kPoints;
        for (const Vec& p : points) {
            set_vec(at, p);
            at += 12;
        }
        uint32_t k = 0;
        for (const auto& [index, angle] : keys) {
            ram.set_word(kKeyIndices + 4 * k, static_cast<uint32_t>(index));
            set_vec(kKeys + 12 * k, {0, 0, angle});
            k++;
        }
        Call(ram).args({kPath, static_cast<uint32_t>(points.size())}).run(func_800512BC);
        Call(ram).args({kPath, static_cast<uint32_t>(points.size()), kPoints, 0, kKeys, kKeyIndices}).run(func_80051310);
    }
    // An L: 10 along x, then 10 along y.
    void build_l(bool looped) {
        ram.set_word(kPath + TP::kLooped, looped ? 1 : 0);
        build({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {{0, 0.0f}, {1, 1.0f}, {2, 1.0f}});
    }

    uint32_t lookup(float d) { return Call(ram).args({kPath, std::bit_cast<uint32_t>(d)}).run(func_8005159C).v0u(); }

    void make_follower(float distance) {
        quorix_test::ClassBuilder(ram, kBodyClass)
            .slot(quorix::game::ObjectClass::kSetPosition, record_placement, 0x80400000);
        ram.set_word(kBody, kBodyClass);
        ram.set_word(kFollower + PF::kPath, kPath);
        ram.set_word(kFollower + PF::kBody, kBody);
        ram.set_f32(kFollower + PF::kDistance, distance);
    }

    ConsoleRam ram;
};

TEST_F(TrackPaths, ClosePointsAreDroppedAndKeysMoveToTheNextKeptVertex) {
    // Point 1 lies within the spacing of point 0, point 4 within that of point 3. The second key
    // names point 1 and so lands on point 2; point 3 lies between keys.
    build({{0, 0, 0}, {0.2f, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 0.3f, 0}, {30, 0, 0}},
          {{0, 0.0f}, {1, 1.0f}, {5, 2.0f}});
    EXPECT_EQ(g_allocations, std::vector<uint32_t>{6 * TE::kSize});
    ASSERT_EQ(ram.word(kPath + TP::kCount), 4u);
    EXPECT_FLOAT_EQ(ram.f32(kPath + TP::kTotal), 30.0f);
    const float distances[] = {0, 10, 20, 30}, lengths[] = {10, 10, 10, 0};
    const uint32_t interpolated[] = {0, 0, 1, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(ram.f32(element(i) + TE::kDistance), distances[i]) << i;
        EXPECT_FLOAT_EQ(ram.f32(element(i) + TE::kLength), lengths[i]) << i;
        EXPECT_EQ(ram.word(element(i) + TE::kInterpolated), interpolated[i]) << i;
        EXPECT_EQ(vec(element(i) + TE::kDirection), (Vec{1, 0, 0})) << i;
    }
    EXPECT_EQ(vec(element(1) + TE::kVertex), (Vec{10, 0, 0}));
    EXPECT_EQ(vec(element(3) + TE::kVertex), (Vec{30, 0, 0}));
    EXPECT_EQ(vec(element(1) + TE::kRotation), (Vec{0, 0, 1.0f})) << "the key of the dropped point";
    EXPECT_EQ(vec(element(3) + TE::kRotation), (Vec{0, 0, 2.0f}));
    // Halfway between the keys at 10 and 30: half the relative turn of 1 about z.
    const Vec mid = vec(element(2) + TE::kRotation);
    // The fixture's matrix routines recover a rotation vector to within their planted tolerances.
    EXPECT_NEAR(mid.x, 0.0f, 1e-3f);
    EXPECT_NEAR(mid.y, 0.0f, 1e-3f);
    EXPECT_NEAR(mid.z, 1.5f, 1e-3f);
}

TEST_F(TrackPaths, AllPointsDroppedLeaveOneElementWithNoDirection) {
    ram.set_word(kPath + TP::kCapacity, 0);
    build({{1, 2, 3}, {1.1f, 2, 3}, {1, 2.2f, 3}}, {{0, 0.5f}});
    ASSERT_EQ(ram.word(kPath + TP::kCount), 1u);
    EXPECT_FLOAT_EQ(ram.f32(kPath + TP::kTotal), 0.0f);
    EXPECT_FLOAT_EQ(ram.f32(element(0) + TE::kLength), 0.0f);
    EXPECT_EQ(vec(element(0) + TE::kDirection), (Vec{0, 0, 0}));
    EXPECT_EQ(vec(element(0) + TE::kRotation), (Vec{0, 0, 0.5f}));
    for (float d : {-5.0f, 0.0f, 7.0f}) {
        EXPECT_EQ(lookup(d), element(0)) << d;
    }
}

TEST_F(TrackPaths, BuilderRefusesMorePointsThanTheArrayHolds) {
    build_l(false);
    const uint32_t elements = ram.word(kPath + TP::kElements);
    ram.set_word(kPath + TP::kCapacity, 2);
    set_vec(kPoints + 36, {10, 20, 0});
    Call(ram).args({kPath, 4, kPoints, 0, kKeys, kKeyIndices}).run(func_80051310);
    EXPECT_EQ(ram.word(kPath + TP::kCount), 3u);
    EXPECT_EQ(ram.word(kPath + TP::kElements), elements);
    EXPECT_FLOAT_EQ(ram.f32(kPath + TP::kTotal), 20.0f);

    // Growing: a large enough array stays; a smaller one is replaced without a copy.
    const size_t allocations = g_allocations.size();
    Call(ram).args({kPath, 2}).run(func_800512BC);
    EXPECT_EQ(g_allocations.size(), allocations);
    Call(ram).args({kPath, 4}).run(func_800512BC);
    EXPECT_EQ(g_allocations.back(), 4 * TE::kSize);
    EXPECT_EQ(ram.word(kPath + TP::kCapacity), 4u);
}

TEST_F(TrackPaths, LookupPicksTheElementBeforeAnEqualDistance) {
    build({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    struct Case {
        float d;
        int element;
    };
    const Case cases[] = {{-1, 0}, {0, 0}, {5, 0}, {10, 0}, {10.5f, 1}, {20, 1}, {25, 2}, {30, 2}, {99, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(lookup(c.d), element(c.element)) << c.d;
    }
    // Looped: a negative distance counts from the end.
    ram.set_word(kPath + TP::kLooped, 1);
    EXPECT_EQ(lookup(-5.0f), element(2));
}

TEST_F(TrackPaths, PositionDirectionAndOrientationByDistance) {
    struct Case {
        bool looped;
        float d;
        Vec position, direction;
    };
    const Case cases[] = {
        {false, 5, {5, 0, 0}, {1, 0, 0}},
        {false, 15, {10, 5, 0}, {0, 1, 0}},
        {false, 26, {10, 16, 0}, {0, 1, 0}},   // beyond the end: along the last direction
        {false, -3, {-3, 0, 0}, {1, 0, 0}},    // before the start of an open path
        {true, -5, {10, 5, 0}, {0, 1, 0}},     // looped: distance plus total
        {true, -25, {10, 5, 0}, {0, 1, 0}},    // the evaluator wraps twice
    };
    for (const Case& c : cases) {
        build_l(c.looped);
        Call(ram).args({kPath, std::bit_cast<uint32_t>(c.d), kOut, kOut + 12}).run(func_8005163C);
        EXPECT_EQ(vec(kOut), c.position) << c.d;
        EXPECT_EQ(vec(kOut + 12), c.direction) << c.d;
    }
    set_vec(kOut, {7, 7, 7});
    Call(ram).args({kPath, std::bit_cast<uint32_t>(2.0f), 0, kOut + 12}).run(func_8005163C);
    EXPECT_EQ(vec(kOut), (Vec{7, 7, 7})) << "a 0 output is skipped";

    // Orientation: a quarter of the first segment turns a quarter of the way from 0 to 1 about z;
    // on the last element its own key.
    build_l(false);
    Call(ram).args({kPath, std::bit_cast<uint32_t>(2.5f), kOut}).run(func_80051770);
    EXPECT_NEAR(vec(kOut).x, 0.0f, 1e-3f);
    EXPECT_NEAR(vec(kOut).y, 0.0f, 1e-3f);
    EXPECT_NEAR(vec(kOut).z, 0.25f, 1e-3f);
    Call(ram).args({kPath, std::bit_cast<uint32_t>(30.0f), kOut}).run(func_80051770);
    EXPECT_EQ(vec(kOut), (Vec{0, 0, 1.0f}));
}

TEST_F(TrackPaths, ProjectionWalksFromTheHint) {
    build_l(false);
    struct Case {
        Vec point;
        float hint, distance;
        Vec position;
    };
    const Case cases[] = {
        {{4, 3, 0}, 0, 4, {4, 0, 0}},
        {{13, 6, 0}, 0, 16, {10, 6, 0}},     // walks forward one element
        {{3, -2, 0}, 15, 3, {3, 0, 0}},      // walks back
        {{-4, 1, 0}, 5, -4, {-4, 0, 0}},     // behind the first vertex
        {{11, 14, 0}, 5, 24, {10, 14, 0}},   // beyond the last vertex
        {{12, -3, 0}, 5, 10, {10, 0, 0}},    // past the first segment, behind the second: the corner
    };
    for (const Case& c : cases) {
        set_vec(kQuery, c.point);
        Call(ram).args({kPath, kQuery, std::bit_cast<uint32_t>(c.hint), kOut, kOut + 4}).run(func_80051938);
        EXPECT_FLOAT_EQ(ram.f32(kOut), c.distance) << c.point.x << "," << c.point.y;
        EXPECT_EQ(vec(kOut + 4), c.position) << c.point.x << "," << c.point.y;
    }
}

TEST_F(TrackPaths, AttachingConstrainsAndPlacesTheBody) {
    build_l(false);
    make_follower(0);
    Call(ram).args({kFollower, kPath, std::bit_cast<uint32_t>(14.0f)}).run(func_80051F5C);
    EXPECT_FLOAT_EQ(ram.f32(kFollower + PF::kDistance), 14.0f);
    EXPECT_EQ(g_modes, (std::vector<std::vector<uint32_t>>{{kBody, 1, 0, 3, 0}}));
    EXPECT_EQ(vec(kBody + PB::kLinearAxis), (Vec{0, 1, 0}));
    ASSERT_EQ(g_placed.size(), 1u);
    EXPECT_EQ(g_placed[0].first, kBody);
    EXPECT_EQ(g_placed[0].second, (Vec{10, 4, 0}));
}

TEST_F(TrackPaths, UpdateSteersAndReleasesAtTheOpenEnd) {
    build_l(false);
    make_follower(3);
    set_vec(kBody + GO::kWorldPosition, {11, 6, 0});
    Call(ram).args({kFollower}).run(func_80051B20);
    EXPECT_FLOAT_EQ(ram.f32(kFollower + PF::kDistance), 16.0f);
    EXPECT_EQ(vec(kBody + PB::kLinearAxis), (Vec{0, 1, 0}));
    EXPECT_TRUE(g_modes.empty());

    set_vec(kBody + GO::kWorldPosition, {10, 11, 0});
    Call(ram).args({kFollower}).run(func_80051B20);
    EXPECT_FLOAT_EQ(ram.f32(kFollower + PF::kDistance), 21.0f);
    EXPECT_EQ(g_modes, (std::vector<std::vector<uint32_t>>{{kBody, 0, 0, 0, 0}}));
}

TEST_F(TrackPaths, DriveReturnsZeroPastAnOpenEndAndPushesOtherwise) {
    build_l(false);
    make_follower(20.5f);
    set_vec(kBody + GO::kVelocity, {1, 2, 3});
    const std::vector<uint8_t> before = ram.bytes(kBody, 0x240);
    Call past(ram);
    past.args({kFollower, std::bit_cast<uint32_t>(0.1f), std::bit_cast<uint32_t>(5.0f), 0, 1, 0}).run(func_80051CF0);
    EXPECT_EQ(past.v0(), 0);
    EXPECT_EQ(ram.bytes(kBody, 0x240), before);
    EXPECT_TRUE(g_pushes.empty());

    // Given speed 4 and acceleration 10 over dt 0.5 from 8: the look-ahead 8 + 2 + 0.5 x 0.5 x 2
    // = 10.5 lies on the second segment, so the target is (0, 9, 0); the push is the change
    // times 2 / 0.5.
    ram.set_f32(kFollower + PF::kDistance, 8.0f);
    Call given(ram);
    given.args({kFollower, std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(4.0f), std::bit_cast<uint32_t>(10.0f), 1, 0})
        .run(func_80051CF0);
    EXPECT_EQ(given.v0(), 1);
    ASSERT_EQ(g_pushes.size(), 1u);
    EXPECT_EQ(g_pushes[0].first, kBody);
    EXPECT_EQ(g_pushes[0].second, (Vec{-4, 28, -12}));

    // Height law on a looped path past its total: the distance starts over at 0. Speed
    // (z 7 - 5) x 2 + 1 = 5; acceleration 2 x axis z 0.5 x 5 = 5; look-ahead 0 + 0.5 + 0.5 x 0.1 x 0.5
    // stays on the first segment.
    ram.set_word(kPath + TP::kLooped, 1);
    ram.set_f32(kPath + TP::kSpeedGain, 2.0f);
    ram.set_f32(kPath + TP::kBaseSpeed, 1.0f);
    ram.set_f32(kFollower + PF::kDistance, 25.0f);
    set_vec(kBody + GO::kWorldPosition, {0, 0, 7});
    set_vec(kBody + PB::kLinearAxis, {0, 0, 0.5f});
    set_vec(kBody + GO::kVelocity, {0, 0, 0});
    Call law(ram);
    law.args({kFollower, std::bit_cast<uint32_t>(0.1f), 0, 0, 0, std::bit_cast<uint32_t>(5.0f)}).run(func_80051CF0);
    EXPECT_EQ(law.v0(), 1);
    EXPECT_FLOAT_EQ(ram.f32(kFollower + PF::kDistance), 0.0f);
    ASSERT_EQ(g_pushes.size(), 2u);
    EXPECT_FLOAT_EQ(g_pushes[1].second.x, (5.0f + 5.0f * 0.1f) * (2.0f / 0.1f));
    EXPECT_FLOAT_EQ(g_pushes[1].second.y, 0.0f);
}

} // namespace
