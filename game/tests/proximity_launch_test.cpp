// Point objects, the proximity test and the launch-velocity solver on console-RAM fixtures: the
// strict limits of the proximity test and when its actor test runs; launches along the line,
// level, straight up, at the bounds of the speed range and with NaN on the way; the world
// position and re-parenting of point objects and the collectible state word. The game's math
// library is real.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using Vec = std::array<float, 3>;

constexpr uint32_t kPlayer = 0x80600000, kActor = 0x80600400, kPoint = 0x80601000, kWorld = 0x80602000;
constexpr uint32_t kA = 0x80603000, kB = 0x80603010, kOut = 0x80603020;

void store(quorix_test::ConsoleRam& ram, uint32_t at, const Vec& v) {
    for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
}
Vec load(const quorix_test::ConsoleRam& ram, uint32_t at) { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }

class Proximity : public ::testing::Test {
protected:
    void SetUp() override {
        quorix_test::game_data::plant_math(ram);
        plant(ram);
    }
    // The player at the origin; the controlled actor (when any) at `actor`.
    uint32_t near(std::array<float, 3> point, bool player, const char* controlled, std::array<float, 3> actor) {
        store(ram, kPoint, point);
        store(ram, kPlayer + GameObject::kWorldPosition, {0, 0, 0});
        store(ram, kActor + GameObject::kWorldPosition, actor);
        ram.set_word(MountedPlayer::kObjectWord, player ? kPlayer : 0u);
        ram.set_words(ActorRoster::kActors, {kPlayer, kActor});
        ram.set_word(ActorRoster::kCount, 2);
        const std::string c = controlled;
        ram.set_word(ActorRoster::kIndex, static_cast<uint32_t>(c == "player" ? 0 : (c == "actor" ? 1 : -1)));
        return Call(ram).args({kPoint}).run(func_8006B4B0).v0u();
    }
    quorix_test::ConsoleRam ram;
};

struct NearCase {
    const char* what;
    std::array<float, 3> point;
    bool player;
    const char* controlled;
    std::array<float, 3> actor;
    uint32_t near;
};

TEST_F(Proximity, PlayerOrControlledActorNearWithStrictLimits) {
    // Squared limits: outer 100, player 4, actor 9. The point lies on the x axis.
    const std::vector<NearCase> rows = {
        {"no player: 0 whoever else is near", {1, 0, 0}, false, "actor", {1, 0, 0}, 0},
        {"the player near", {1, 0, 0}, true, "none", {50, 0, 0}, 1},
        {"exactly at the player's limit: not near by that rule", {2, 0, 0}, true, "none", {50, 0, 0}, 0},
        {"at the player's limit, the actor near", {2, 0, 0}, true, "actor", {2, 1, 0}, 1},
        {"exactly at the outer limit: still tested, the actor near", {10, 0, 0}, true, "actor", {10, 2, 0}, 1},
        {"beyond the outer limit: 0 even with the actor near", {10.001f, 0, 0}, true, "actor", {10.001f, 0, 0}, 0},
        {"the actor exactly at its limit: 0", {5, 0, 0}, true, "actor", {5, 3, 0}, 0},
        {"the player controlled: the actor test is skipped", {5, 0, 0}, true, "player", {5, 0, 0}, 0},
        {"nobody controlled: the actor test is skipped", {5, 0, 0}, true, "none", {5, 0, 0}, 0},
    };
    for (const NearCase& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(near(row.point, row.player, row.controlled, row.actor), row.near);
    }
}

// ---- Point objects ----

TEST_F(Proximity, PointObjectsGiveTheirWorldPositionAndKeepItUnderANewParent) {
    quorix_test::WorldFixture f;
    plant(f.ram);
    marker_class(f.ram, 0x80620600);
    const uint32_t parent = f.new_object(0x80620600);
    f.attach(parent);
    store(f.ram, parent + GameObject::kWorldPosition, {1, 2, 3});
    store(f.ram, parent + GameObject::kWorldRotation, {0, 1, 0});   // x turns to y
    store(f.ram, parent + GameObject::kWorldRotation + 12, {-1, 0, 0});
    store(f.ram, parent + GameObject::kWorldRotation + 24, {0, 0, 1});
    const uint32_t point = f.new_object(0x80620600, parent);
    f.attach(point);
    store(f.ram, point + PointObject::kPoint, {2, 0, 0});
    Call(f.ram).args({point, kOut}).run(func_8006B430);
    EXPECT_EQ(load(f.ram, kOut), (Vec{1, 4, 3}));

    Call(f.ram).args({point, 0}).run(func_8006B460);
    EXPECT_EQ(f.ram.word(point + GameObject::kParent), 0u);
    EXPECT_EQ(load(f.ram, point + PointObject::kPoint), (Vec{1, 4, 3}));
    Call(f.ram).args({point, kOut}).run(func_8006B430);
    EXPECT_EQ(load(f.ram, kOut), (Vec{1, 4, 3}));
    // Under its current parent the point is copied unchanged and the object attached again.
    Call(f.ram).args({point, 0}).run(func_8006B460);
    EXPECT_EQ(load(f.ram, point + PointObject::kPoint), (Vec{1, 4, 3}));
}

TEST_F(Proximity, TheStateWordTakesACollectibleOutOnlyOnItsFirstChange) {
    quorix_test::WorldFixture f;
    plant(f.ram);
    marker_class(f.ram, 0x80620600);
    const uint32_t token = f.new_object(0x80620600);
    f.attach(token);
    const uint32_t objects = f.world + GameWorld::kObjects;
    const int32_t before = static_cast<int32_t>(f.ram.word(objects + ListRecord::kCount));
    Call(f.ram).args({token, 0}).run(func_8006B76C);
    EXPECT_EQ(static_cast<int32_t>(f.ram.word(objects + ListRecord::kCount)), before);
    Call(f.ram).args({token, 2}).run(func_8006B76C);
    EXPECT_EQ(static_cast<int32_t>(f.ram.word(objects + ListRecord::kCount)), before - 1);
    EXPECT_EQ(f.ram.word(token + PointObject::kState), 2u);
    Call(f.ram).args({token, 0}).run(func_8006B76C);   // back to 0: stored, not put back
    EXPECT_EQ(f.ram.word(token + PointObject::kState), 0u);
    EXPECT_EQ(static_cast<int32_t>(f.ram.word(objects + ListRecord::kCount)), before - 1);
}

// ---- Launch velocity ----

class Launch : public Proximity {
protected:
    void SetUp() override {
        Proximity::SetUp();
        ram.set_word(world::kCurrentWorldWord, kWorld);
        store(ram, kWorld + GameWorld::kGravity, {0, 0, -9.8f});
        g = Call(ram).args({kWorld + GameWorld::kGravity}).run(vec3f_magnitude).f0();
    }
    uint32_t launch(const Vec& a, const Vec& b, float t) {
        store(ram, kA, a);
        store(ram, kB, b);
        store(ram, kOut, {111, 222, 333});
        return Call(ram).args({kA, kB, bits(t), kOut}).run(func_8007B884).v0u();
    }
    float g = 0;
};

TEST_F(Launch, SameHeightLaunchesOnlyAboveTheLineWithTheProjectileSpeed) {
    EXPECT_EQ(launch({0, 0, 0}, {4, 0, 0}, 0.0f), 0u) << "along the line the speed is infinite";
    EXPECT_EQ(load(ram, kOut), (Vec{111, 222, 333}));

    ASSERT_EQ(launch({0, 0, 0}, {4, 0, 0}, 0.5f), 1u);
    const double theta = 0.5 * kPlanted.steep, h = 4.0;
    const double speed = std::sqrt(g / (2 * h * std::tan(theta))) * h / std::cos(theta);
    const Vec v = load(ram, kOut);
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), speed, 1e-3 * speed);
    EXPECT_NEAR(std::atan2(v[2], v[0]), theta, 1e-3);
    EXPECT_EQ(v[1], 0.0f);
    // It lands on B: x = v.x T and z = v.z T - g T^2 / 2 = 0 at x = h.
    const double t_flight = h / v[0];
    EXPECT_NEAR(v[2] * t_flight - 0.5 * g * t_flight * t_flight, 0.0, 2e-3);
}

TEST_F(Launch, ALowerTargetAlongTheLineLaunchesLevelAndStraightUpHasNone) {
    ASSERT_EQ(launch({1, 1, 5}, {1, 4, 2}, 0.0f), 1u);
    const Vec v = load(ram, kOut);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(v[0], 0.0f);
    const float k = -g / (2.0f * (-3.0f));
    EXPECT_FLOAT_EQ(v[1], std::sqrt(k) * 3.0f);

    EXPECT_EQ(launch({0, 0, 0}, {0, 0, 3}, 0.5f), 0u);
    EXPECT_EQ(load(ram, kOut), (Vec{111, 222, 333}));
}

TEST_F(Launch, SpeedsEqualToABoundAreAccepted) {
    // A level launch: tan 0 and cos 0 are exact, so the speed is sqrt(-g / (2 dz)) h.
    const float k = -g / (2.0f * (-2.0f));
    const float s = std::sqrt(k) * 3.0f / 1.0f;
    struct Bounds {
        float low, high;
        uint32_t launched;
    };
    for (const Bounds& b : {Bounds{s, 50.0f, 1}, Bounds{0.5f, s, 1}, Bounds{std::nextafter(s, 99.0f), 50.0f, 0},
                            Bounds{0.5f, std::nextafter(s, 0.0f), 0}}) {
        ram.set_f32(launch_data::kMinimumSpeed, b.low);
        ram.set_f32(launch_data::kMaximumSpeed, b.high);
        EXPECT_EQ(launch({0, 0, 2}, {3, 0, 0}, 0.0f), b.launched) << b.low << " " << b.high;
    }
}

TEST_F(Launch, NaNOnTheWayGivesNoLaunchAndLeavesTheVelocityAlone) {
    // A NaN blend makes k NaN.
    EXPECT_EQ(launch({0, 0, 0}, {4, 0, 0}, std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(load(ram, kOut), (Vec{111, 222, 333}));
    // A and B at one place, B's height -0: k is +infinity and the speed infinity x 0, a NaN.
    EXPECT_EQ(launch({0, 0, 0}, {0, 0, -0.0f}, 0.0f), 0u);
    EXPECT_EQ(load(ram, kOut), (Vec{111, 222, 333}));
}

TEST_F(Launch, TheFixedBodyConstructorFixesBothMotions) {
    quorix_test::WorldFixture f;
    plant(f.ram);
    const uint32_t body = f.new_object(actor_class(f.ram, kActorClass, 90));
    Call(f.ram).args({body, f.world, 0}).run(func_8007B850);
    EXPECT_EQ(f.ram.word(body + PhysicsBody::kLinearMode), PhysicsBody::kModeLocked);
    EXPECT_EQ(f.ram.word(body + PhysicsBody::kAngularMode), PhysicsBody::kModeLocked);
    EXPECT_EQ(f.ram.word(body + GameObject::kWorld), f.world);
}

} // namespace
