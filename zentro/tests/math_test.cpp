/*
 * Tests the matrix helpers, which use row vectors (mul(v, M)) with translation in row 3. Covered:
 * splitting a matrix into rotation, scale, skew, translation and perspective and composing it
 * back, interpolating such transforms, reading projection parameters, splitting a view-projection
 * product, and the smaller builders, lerps and helpers. Decomposition either succeeds, or it
 * reports invalid and leaves its outputs alone.
 */
#include "zentro/base/matrix_math.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using namespace Zentro;

// Compares element by element, so a failure names the row and column that differ.
void expectNear(const float4x4& a, const float4x4& b, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "[" << r << "][" << c << "]";
    }
}

void expectNear(const quaternion& a, const quaternion& b, float tolerance) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

// Builds a perspective projection laid out for row vectors, where the -1 in [2][3] copies -z into
// w; for n = 0.1 and f = 1000, [2][2] is about -1.0002 and [3][2] about -0.20002.
float4x4 perspective(float n, float f, float yScale) {
    float4x4 p;
    p[0][0] = yScale;
    p[1][1] = yScale;
    p[2][2] = -(f + n) / (f - n);
    p[2][3] = -1.0f;
    p[3][2] = -2.0f * f * n / (f - n);
    p[3][3] = 0.0f;
    return p;
}

TEST(DecomposeMatrix, IdentityGivesTheNeutralTransform) {
    const DecomposedTransform t(float4x4::identity());
    ASSERT_TRUE(t.valid);
    EXPECT_EQ(t.rotation, quaternion(0, 0, 0, 1));
    EXPECT_EQ(t.scale, float3(1, 1, 1));
    EXPECT_EQ(t.skew, float3(0, 0, 0));
    EXPECT_EQ(t.translation, float3(0, 0, 0));
    EXPECT_EQ(t.perspective, float4(0, 0, 0, 1));
    EXPECT_FALSE(t.flipped);
}

TEST(DecomposeMatrix, MirroredMatrixComesOutFlippedAndComposesBack) {
    const float4x4 mirror = matrixScale(float3(-1, 1, 1));
    // A negative determinant sets flipped, and all three scales come out negated while the
    // rotation absorbs the rest: diag(-1,-1,-1) times a half turn about x, diag(1,-1,-1), gives
    // back diag(-1,1,1).
    const DecomposedTransform t(mirror);
    ASSERT_TRUE(t.valid);
    EXPECT_TRUE(t.flipped);
    EXPECT_EQ(t.scale, float3(-1, -1, -1));
    expectNear(t.rotation, quaternion(1, 0, 0, 0), 1e-6f); // half a turn about x
    expectNear(composeMatrix(t.rotation, t.scale, t.skew, t.translation, t.perspective), mirror, 1e-6f);
}

TEST(DecomposeMatrix, HomogeneousScaleIsDividedOut) {
    // Scale, then translation, in row-vector order leaves the translation unscaled at (5, 6, 7).
    float4x4 m = hlslpp::mul(matrixScale(float3(2, 3, 4)), matrixTranslation(float3(5, 6, 7)));
    float4x4 doubled = m;
    // Doubling every element, [3][3] included, gives the same homogeneous transform; the
    // decomposition divides by [3][3], so both matrices give equal parts.
    for (int r = 0; r < 4; ++r) doubled[r] = doubled[r] * 2.0f;
    const DecomposedTransform a(m), b(doubled);
    ASSERT_TRUE(a.valid && b.valid);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.translation, b.translation);
    EXPECT_EQ(b.translation, float3(5, 6, 7));
    expectNear(a.rotation, b.rotation, 0.0f);
}

TEST(DecomposeMatrix, RejectsDegenerateMatrices) {
    float4x4 noW = float4x4::identity();
    // A [3][3] of 0 cannot be divided out, and a zero z scale leaves a 3x3 that cannot be
    // inverted; both matrices are refused.
    noW[3][3] = 0.0f;
    float4x4 flat = matrixScale(float3(1, 1, 0));
    quaternion r(9, 9, 9, 9);
    float3 s(9), k(9), t(9);
    float4 p(9);
    bool flipped = true;
    EXPECT_FALSE(decomposeMatrix(noW, r, s, k, t, p, flipped));
    EXPECT_FALSE(decomposeMatrix(flat, r, s, k, t, p, flipped));
    EXPECT_EQ(s, float3(9)); // outputs untouched
    EXPECT_FALSE(DecomposedTransform(flat).valid);
}

TEST(DecomposeMatrix, RotationScaleSkewTranslationAndPerspectiveRoundTrip) {
    const quaternion q(0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f); // normalised (1, 2, 3, 4)
    const float3 scale(1.5f, 0.5f, 2.0f), skew(0.1f, -0.2f, 0.3f), translation(3, -4, 5);
    // w chosen so that the composed matrix has m[3][3] = 1: translation . xyz + w = 1.
    const float4 projective(0.01f, -0.02f, 0.03f, 0.74f);
    const float4x4 m = composeMatrix(q, scale, skew, translation, projective);
    const DecomposedTransform t(m);
    ASSERT_TRUE(t.valid);
    // The comment's rule in numbers: 3 * 0.01 + (-4) * (-0.02) + 5 * 0.03 = 0.26, plus 0.74 is 1.
    ASSERT_NEAR(m[3][3], 1.0f, 1e-6f);
    expectNear(composeMatrix(t.rotation, t.scale, t.skew, t.translation, t.perspective), m, 1e-4f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(t.scale[i], scale[i], 1e-4f);
        EXPECT_NEAR(t.skew[i], skew[i], 1e-4f);
        EXPECT_NEAR(t.translation[i], translation[i], 1e-4f);
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(t.perspective[i], projective[i], 1e-4f);
    expectNear(t.rotation, q, 1e-4f);
}

// Sets only rotation, unit scale, perspective (0, 0, 0, 1) and valid; skew and translation keep
// DecomposedTransform's defaults.
DecomposedTransform rotationOnly(const quaternion& q) {
    DecomposedTransform t;
    t.rotation = q;
    t.scale = float3(1);
    t.perspective = float4(0, 0, 0, 1);
    t.valid = true;
    return t;
}

TEST(LerpTransforms, TakesTheShortWayBetweenQAndMinusQ) {
    const quaternion q(0.0f, 0.38268343f, 0.0f, 0.92387953f); // 45 degrees about y
    // -q is the same rotation as q; if neither were flipped, halfway would pass through the zero
    // quaternion. Both the lerp and the slerp paths are checked.
    const quaternion minus(-q.x, -q.y, -q.z, -q.w);
    for (bool slerp : {false, true}) {
        const DecomposedTransform mid = lerpTransforms(rotationOnly(q), rotationOnly(minus), 0.5f, true, true, true,
                                                       true, true, slerp);
        expectNear(mid.rotation, q, 1e-6f);
        EXPECT_TRUE(mid.valid);
        EXPECT_FALSE(mid.flipped);
    }
}

TEST(LerpTransforms, NearlyEqualRotationsFallBackToNormalisedLerp) {
    // Two rotations about z whose dot product is 0.9996, inside the slerp threshold.
    const float half = std::acos(0.9996f);
    const quaternion a(0, 0, 0, 1), b(0, 0, std::sin(half), std::cos(half));
    const DecomposedTransform mid =
        lerpTransforms(rotationOnly(a), rotationOnly(b), 0.25f, true, true, true, true, true, true);
    const float4 lerped = hlslpp::normalize(hlslpp::lerp(float4(0, 0, 0, 1), float4(0, 0, b.z, b.w), 0.25f));
    EXPECT_FLOAT_EQ(mid.rotation.z, lerped.z);
    EXPECT_FLOAT_EQ(mid.rotation.w, lerped.w);

    // Further apart, slerp keeps the angular speed constant.
    const quaternion c(0, 0, std::sin(0.5f), std::cos(0.5f));
    const DecomposedTransform quarter =
        lerpTransforms(rotationOnly(a), rotationOnly(c), 0.25f, true, true, true, true, true, true);
    // c's half angle is 0.5, so a quarter of the way gives a half angle of 0.125, and z is
    // sin(0.125).
    EXPECT_NEAR(quarter.rotation.z, std::sin(0.125f), 1e-6f);
}

TEST(LerpTransforms, SwitchedOffComponentsTakeTheSecondValue) {
    DecomposedTransform a = rotationOnly(quaternion(0, 0, 0, 1)), b = a;
    a.translation = float3(0, 0, 0);
    b.translation = float3(10, 20, 30);
    a.scale = float3(1);
    b.scale = float3(3);
    // With the third flag off, scale takes b's 3 outright, while translation, whose flag is on, is
    // halfway at (5, 10, 15).
    const DecomposedTransform r = lerpTransforms(a, b, 0.5f, true, true, false, true, true, true);
    EXPECT_EQ(r.translation, float3(5, 10, 15));
    EXPECT_EQ(r.scale, float3(3));
}

TEST(ProjectionReaders, ReadNearFarAndFieldOfView) {
    // yScale = 1 / tan(0.5) means a half angle of 0.5, so the full field of view reads as 1
    // radian.
    const float4x4 p = perspective(0.1f, 1000.0f, 1.0f / std::tan(0.5f));
    EXPECT_NEAR(nearPlaneFromProj(p), 0.1f, 1e-4f);
    EXPECT_NEAR(farPlaneFromProj(p), 1000.0f, 1.0f);
    EXPECT_NEAR(fovFromProj(p), 1.0f, 1e-5f);
    EXPECT_EQ(nearPlaneFromProj(perspective(1e-7f, 10.0f, 1.0f)), 1e-5f);
}

TEST(ViewProjection, SplitsACombinedMatrixAndClassifiesMatrices) {
    // A camera turned about y and moved: the split reads the depth ratio from row 0.
    const float3x3 turn = matrixRotationY(0.5f);
    float4x4 view = matrixTranslation(float3(1, 2, -5));
    for (int r = 0; r < 3; ++r) view[r] = float4(turn[r], 0.0f);
    const float4x4 proj = perspective(0.5f, 100.0f, 2.0f);
    float4x4 outView, outProj;
    matrixDecomposeViewProj(hlslpp::mul(view, proj), outView, outProj);
    expectNear(outView, view, 1e-4f);
    expectNear(outProj, proj, 1e-4f);

    float4x4 zero;
    // An all-zero product cannot be split: the view comes out as identity and the projection as
    // the input unchanged.
    matrixDecomposeViewProj(zero, outView, outProj);
    EXPECT_EQ(outView, float4x4::identity());
    EXPECT_EQ(outProj, zero);

    EXPECT_TRUE(isMatrixAffine(view));
    EXPECT_FALSE(isMatrixViewProj(view));
    EXPECT_FALSE(isMatrixViewProj(proj));
    float4x4 combined = float4x4::identity();
    combined[3][3] = 0.5f;
    // Identity with [3][3] = 0.5 counts as a view-projection product, while the affine view and
    // the projection on its own do not.
    EXPECT_TRUE(isMatrixViewProj(combined));
    EXPECT_TRUE(isMatrixIdentity(float4x4::identity()));
    EXPECT_FALSE(isMatrixIdentity(view));
    // An axis-aligned camera gives 0 / 0 in the split: identity view and the matrix as it is.
    const float4x4 straight = hlslpp::mul(matrixTranslation(float3(1, 2, -5)), proj);
    matrixDecomposeViewProj(straight, outView, outProj);
    EXPECT_EQ(outView, float4x4::identity());
    EXPECT_EQ(outProj, straight);
    float4x4 nan = float4x4::identity();
    nan[2][1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(matrixIsNaN(nan));
    // Here the difference is the sum of absolute element differences: 1 + 2 + 5 = 8.
    EXPECT_FLOAT_EQ(matrixDifference(matrixTranslation(float3(1, 2, -5)), float4x4::identity()), 8.0f);
}

TEST(MatrixBuilders, RotationsTurnInTheirPlanes) {
    const float quarter = 1.5707964f;
    const float3 x = hlslpp::mul(float3(1, 0, 0), matrixRotationX(quarter));
    EXPECT_NEAR(x.y, -1.0f, 1e-6f); // the x-y plane
    EXPECT_NEAR(x.z, 0.0f, 1e-6f);
    const float3 y = hlslpp::mul(float3(0, 1, 0), matrixRotationZ(quarter));
    EXPECT_NEAR(y.z, -1.0f, 1e-6f); // the y-z plane
    const float3 z = hlslpp::mul(float3(1, 0, 0), matrixRotationY(quarter));
    EXPECT_NEAR(z.z, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(traceFrom3x3(extract3x3(matrixScale(2.0f))), 6.0f);
    // Scale (2, 3, 4) is divided out of each row, leaving the identity rotation; the trace above
    // is 2 + 2 + 2 = 6.
    const float3x3 unit = rotationFrom3x3(extract3x3(matrixScale(float3(2, 3, 4))));
    EXPECT_EQ(unit, float3x3::identity());
    const float4 moved = hlslpp::mul(float4(1, 1, 1, 1), matrixTranslation(float3(1, 2, 3)));
    EXPECT_EQ(moved, float4(2, 3, 4, 1));
}

TEST(MatrixLerp, ComponentsMixOnlyWhereAsked) {
    const float4x4 a = float4x4::identity();
    float4x4 b = matrixScale(3.0f);
    b[3] = float4(4, 4, 4, 1);
    b[0][3] = 2.0f;
    const float4x4 all = lerpMatrix(a, b, 0.5f);
    // A full lerp halfway: [0][0] goes from 1 to 3, giving 2, and [3][0] goes from 0 to 4, giving
    // 2.
    EXPECT_EQ(all[0][0], 2.0f);
    EXPECT_EQ(all[3][0], 2.0f);
    const float4x4 linear = lerpMatrix3x3(a, b, 0.5f);
    EXPECT_EQ(linear[0][0], 2.0f);
    // Only the 3x3 part is mixed; row 3 takes b's 4.
    EXPECT_EQ(linear[3][0], 4.0f);
    const float4x4 translation = lerpMatrixComponents(a, b, true, false, true, 0.5f);
    // With the second flag off, the 3x3 takes b's 3, while the translation row and the [0][3]
    // entry are halfway, at 2 and 1.
    EXPECT_EQ(translation[0][0], 3.0f);
    EXPECT_EQ(translation[3][0], 2.0f);
    EXPECT_EQ(translation[0][3], 1.0f);
}

TEST(MathHelpers, PseudoRandomBarycentricAndVectors) {
    unsigned int state = 0;
    // The result is the new state's low 24 bits over 2^24: 1013904223 - 60 * 16777216 = 7271263.
    EXPECT_EQ(pseudoRandom(state), 7271263.0f / 16777216.0f);
    EXPECT_EQ(state, 1013904223u);
    // For the unit right triangle, the weights of the second and third vertices equal the point's
    // x and y.
    const float2 w = barycentricCoordinates(float2(0.25f, 0.5f), float2(0, 0), float2(1, 0), float2(0, 1));
    EXPECT_FLOAT_EQ(w.x, 0.25f);
    EXPECT_FLOAT_EQ(w.y, 0.5f);
    EXPECT_EQ(vecCombine(float3(1, 2, 3), float3(1, 1, 1), 2.0f, -1.0f), float3(1, 3, 5));
    // vecScale sets the length: (3, 0, 4) has length 5 and comes out at length 10.
    EXPECT_EQ(vecScale(float3(3, 0, 4), 10.0f), float3(6, 0, 8));
    EXPECT_TRUE(epsilonEqual(1.0f, 1.0f + 1e-8f));
    EXPECT_FALSE(epsilonEqual(1.0f, 1.001f));
    EXPECT_EQ(sqr(-3.0f), 9.0f);
}

} // namespace
