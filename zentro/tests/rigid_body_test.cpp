// Rigid bodies carried between game frames: the teleport rule of automatic translation, the
// recorded angle, mirrored decompositions and the transform match distances.
#include "zentro/render/rigid_body.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace Zentro;

float4x4 at(float x, float y = 0, float z = 0) { return matrixTranslation(float3(x, y, z)); }

void expectNear(const float4x4& a, const float4x4& b, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "[" << r << "][" << c << "]";
    }
}

// A body followed along a path of x positions, updated as the matcher does each frame; returns
// whether each frame's translation was interpolated.
std::vector<bool> follow(const std::vector<float>& path, uint8_t mode) {
    RigidBody body;
    std::vector<bool> linear;
    for (size_t i = 1; i < path.size(); i++) {
        body.updateLinear(at(path[i - 1]), at(path[i]), mode);
        linear.push_back(body.linear);
    }
    return linear;
}

TEST(RigidBody, AutomaticTranslationInterpolatesSteadyMotionNotJumps) {
    const struct {
        const char* what;
        std::vector<float> path;
        std::vector<bool> linear;
    } cases[] = {
        // A body without recorded motion interpolates from its second moving frame on.
        {"steady 2 units per frame", {0, 2, 4, 6, 8}, {false, true, true, true}},
        {"a jump of 50 after steady motion", {0, 2, 4, 54, 104}, {false, true, false, true}},
        {"a reversal at constant speed", {0, 2, 4, 2}, {false, true, false}},
        {"standing still", {3, 3, 3}, {true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(follow(c.path, 2), c.linear) << c.what;
    // Mode 1 always, mode 0 never; neither records motion.
    EXPECT_EQ(follow({0, 100, 0}, 1), (std::vector<bool>{true, true}));
    EXPECT_EQ(follow({0, 1, 2}, 0), (std::vector<bool>{false, false}));
}

TEST(RigidBody, AngularModesAndTheRecordedAngle) {
    RigidBody body;
    float4x4 turned = float4x4::identity();
    const float3x3 r = matrixRotationX(0.5f);
    for (int i = 0; i < 3; i++) turned[i] = float4(r[i], 0.0f);
    body.updateAngular(float4x4::identity(), turned, 2, 2, 0);
    EXPECT_TRUE(body.angular);
    EXPECT_TRUE(body.scale);
    EXPECT_FALSE(body.skew);
    EXPECT_NEAR(body.angularDelta, 0.5f, 1e-4f);
    body.updateAngular(float4x4::identity(), float4x4::identity(), 2, 0, 0); // rounding stays finite
    EXPECT_NEAR(body.angularDelta, 0.0f, 1e-3f);
    body.updateAngular(float4x4::identity(), turned, 0, 1, 1);
    EXPECT_FALSE(body.angular);
    EXPECT_EQ(body.angularDelta, 0.0f);
    EXPECT_TRUE(body.scale && body.skew);
    body.updatePerspective(float4x4::identity(), float4x4::identity(), 2);
    EXPECT_FALSE(body.perspective);
}

TEST(RigidBody, LerpBlendsDecomposedTransforms) {
    RigidBody body;
    float4x4 prev = at(0), cur = at(10, 0, 0);
    const float3x3 r = matrixRotationY(1.0f);
    for (int i = 0; i < 3; i++) cur[i] = float4(r[i], 0.0f);
    body.updateLinear(prev, cur, 1);
    body.updateAngular(prev, cur, 1, 1, 1);
    body.updateDecomposition(prev, true);
    body.updateDecomposition(cur, true);
    expectNear(body.lerp(0, prev, cur, true), prev, 1e-5f);
    expectNear(body.lerp(1, prev, cur, true), cur, 1e-5f);
    const float4x4 half = body.lerp(0.5f, prev, cur, true);
    EXPECT_NEAR(half[3][0], 5.0f, 1e-5f);
    const float3x3 mid = matrixRotationY(0.5f);
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(half[i][k], mid[i][k], 1e-4f);
    }
}

// A scale passing through a mirror: one side decomposes flipped. The blend shrinks the mirrored
// axis through zero instead of spinning the object by half a turn.
TEST(RigidBody, MirroredDecompositionsTurnNoHalfTurn) {
    const float3 mirrors[] = {float3(1, 1, -1), float3(-1, 1, 1), float3(1, -1, 1)};
    for (const float3& mirror : mirrors) {
        const float4x4 prev = matrixScale(mirror), cur = float4x4::identity();
        RigidBody body;
        body.updateLinear(prev, cur, 1);
        body.updateAngular(prev, cur, 1, 1, 1);
        body.updateDecomposition(prev, true);
        body.updateDecomposition(cur, true);
        ASSERT_NE(body.decompositions[0].flipped, body.decompositions[1].flipped);
        expectNear(body.lerp(0, prev, cur, true), prev, 1e-5f);
        expectNear(body.lerp(1, prev, cur, true), cur, 1e-5f);
        const float4x4 half = body.lerp(0.5f, prev, cur, true);
        float4x4 expected = matrixScale(float3(mirror.x > 0 ? 1.0f : 0.0f, mirror.y > 0 ? 1.0f : 0.0f, mirror.z > 0 ? 1.0f : 0.0f));
        expectNear(half, expected, 1e-4f);
    }
}

TEST(RigidBody, ComponentLerpWithoutDecomposition) {
    RigidBody body;
    body.updateLinear(at(0), at(4), 1);
    body.updateDecomposition(at(4), false);
    EXPECT_NEAR(body.lerp(0.25f, at(0), at(4), true)[3][0], 1.0f, 1e-6f);
    body.updateLinear(at(0), at(4), 0);
    EXPECT_NEAR(body.lerp(0.25f, at(0), at(4), true)[3][0], 4.0f, 1e-6f); // off: the current value
}

TEST(TransformMatch, DistancesAndMirrors) {
    const float4x4 identity = float4x4::identity();
    RigidBody moving;
    moving.updateLinear(at(0), at(3), 2);
    TransformMatch m = computeTransformMatch(at(6), identity, at(3), identity, &moving);
    ASSERT_TRUE(m.valid);
    EXPECT_NEAR(m.distance, 0.0f, 1e-6f); // where the motion predicted it
    EXPECT_NEAR(m.angleDistance, 0.0f, 1e-6f);
    EXPECT_NEAR(m.screenDistance, 3.0f, 1e-6f);
    m = computeTransformMatch(at(6), identity, at(3), identity, nullptr);
    EXPECT_NEAR(m.distance, 3.0f, 1e-6f);
    m = computeTransformMatch(matrixScale(float3(1, -1, 1)), identity, identity, identity, nullptr);
    EXPECT_FALSE(m.valid);
    EXPECT_EQ(m.distance, 3.4028235e+38f);
    // A translation row with w = 0 under a projection that keeps w: not divided.
    float4x4 world = at(2, 0, 0);
    world[3][3] = 0.0f;
    m = computeTransformMatch(world, identity, at(0), identity, nullptr);
    EXPECT_NEAR(m.screenDistance, 2.0f, 1e-6f);
}

} // namespace
