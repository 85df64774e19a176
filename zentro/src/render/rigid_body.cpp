// Rigid-body motion between game frames and its interpolation.
#include "zentro/render/rigid_body.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zentro {
namespace {

// Largest finite float, reported for every distance of a rejected match so it ranks behind any
// real one.
constexpr float kLargest = 3.4028235e+38f;

// Packs x, y, z, w in that order so a four-component dot product of two quaternions measures how
// closely their rotations agree.
float4 q4(const quaternion& q) { return float4(q.x, q.y, q.z, q.w); }

float3x3 rotationMatrix(const float4x4& m) { return rotationFrom3x3(extract3x3(m)); }

// The rotation of `q` preceded by a half-turn about `axis` (0 x, 1 y, 2 z), as a quaternion.
quaternion withHalfTurn(const quaternion& q, int axis) {
    // The scale matrix is diagonal with +1 on the chosen axis and -1 on the other two, which is a
    // half-turn about that axis; for axis 1 it is diag(-1, 1, -1). If the product fails to
    // decompose, q comes back unchanged.
    float4x4 rotation = composeMatrix(q, float3(1, 1, 1), float3(0, 0, 0), float3(0, 0, 0), float4(0, 0, 0, 1));
    float4x4 halfTurn = matrixScale(float3(axis == 0 ? 1.0f : -1.0f, axis == 1 ? 1.0f : -1.0f, axis == 2 ? 1.0f : -1.0f));
    const DecomposedTransform turned(hlslpp::mul(halfTurn, rotation));
    return turned.valid ? turned.rotation : q;
}

} // namespace

void RigidBody::updateLinear(const float4x4& prev, const float4x4& cur, uint8_t mode) {
    // Only mode 2 measures motion; mode 1 forces linear on, any other mode forces it off, and the
    // delta is cleared so the next prediction adds nothing.
    if (mode != 2) {
        linear = mode == 1;
        std::fill(std::begin(linearDelta), std::end(linearDelta), 0.0f);
        return;
    }
    const float4 now = cur[3] - prev[3];
    const float3 motion = now.xyz();
    const float3 last(linearDelta[0], linearDelta[1], linearDelta[2]);
    const float d = hlslpp::length(motion);
    const float r = std::max(float(hlslpp::length(last)), 1e-6f);
    // c is the cosine between this step and the last, floored so that a reversal or a right angle
    // gives a huge penalty instead of a negative value or a division by zero. E.g. d = 2 in the
    // same direction as a last step of length 1: c = 1 and penalised = 2, under 5, so linear.
    // Reversed: c = 1e-6 and penalised = 2e6, and 2e6 / 1 is not under 10, so not linear.
    const float c = std::max(float(hlslpp::dot(motion / std::max(d, 1e-6f), last / r)), 1e-6f);
    const float penalised = d / c;
    linear = penalised < 5.0f || penalised / r < 10.0f;
    for (int i = 0; i < 4; i++) linearDelta[i] = now[i];
}

void RigidBody::updateAngular(const float4x4& prev, const float4x4& cur, uint8_t rotationMode, uint8_t scaleMode,
                              uint8_t skewMode) {
    scale = scaleMode == 1;
    skew = skewMode == 1;
    if (rotationMode != 2) {
        angularDelta = 0;
        angular = rotationMode == 1;
        return;
    }
    const float3x3 p = rotationMatrix(prev);
    const float3x3 inverse{{p[0][0], p[1][0], p[2][0]}, {p[0][1], p[1][1], p[2][1]}, {p[0][2], p[1][2], p[2][2]}};
    // relative turns prev's rotation into cur's, and its trace is 1 + 2 cos θ; e.g. a quarter turn
    // about z has trace 1, giving acos(0) = π/2.
    const float3x3 relative = hlslpp::mul(inverse, rotationMatrix(cur));
    // Rounding can carry the cosine just past 1; the angle is only recorded.
    angularDelta = std::acos(std::clamp((traceFrom3x3(relative) - 1.0f) * 0.5f, -1.0f, 1.0f));
    angular = true;
    if (scaleMode == 2) scale = true;
    if (skewMode == 2) skew = true;
}

void RigidBody::updatePerspective(const float4x4&, const float4x4&, uint8_t mode) { perspective = mode == 1; }

void RigidBody::updateDecomposition(const float4x4& cur, bool decomposeTransform) {
    // The two slots alternate: the new slot gets this frame and the other keeps the previous one,
    // which lerp reads as the older transform, so this must run once per frame for that pairing to
    // hold.
    decompositionIndex ^= 1;
    decompositions[decompositionIndex] = decomposeTransform ? DecomposedTransform(cur) : DecomposedTransform();
    decompose = decomposeTransform;
}

float4x4 RigidBody::lerp(float weight, const float4x4& prev, const float4x4& cur, bool slerp) const {
    if (!decompose) return lerpMatrixComponents(prev, cur, linear, angular, perspective, weight);
    const DecomposedTransform& older = decompositions[decompositionIndex ^ 1];
    const DecomposedTransform& newer = decompositions[decompositionIndex];
    DecomposedTransform p = older.valid ? older : DecomposedTransform(prev);
    const DecomposedTransform c = newer.valid ? newer : DecomposedTransform(cur);
    if (!p.valid || !c.valid) return lerpMatrixComponents(prev, cur, linear, angular, perspective, weight);
    // The frames differ in mirror parity, so p's rotation is tried with a half-turn about each
    // axis; the candidate closest to c's rotation wins, and the two scale components that
    // half-turn negates are negated too.
    if (p.flipped != c.flipped) {
        const float3 originalScale = p.scale;
        // Absolute value because q and -q are the same rotation; a candidate must strictly beat
        // the unmodified rotation.
        float best = std::fabs(float(hlslpp::dot(q4(p.rotation), q4(c.rotation))));
        quaternion rotation = p.rotation;
        for (int axis = 0; axis < 3; axis++) {
            const quaternion candidate = withHalfTurn(p.rotation, axis);
            const float d = std::fabs(float(hlslpp::dot(q4(candidate), q4(c.rotation))));
            if (d > best) {
                best = d;
                rotation = candidate;
                p.scale = originalScale;
                for (int k = 0; k < 3; k++) {
                    if (k != axis) p.scale[k] = -originalScale[k];
                }
            }
        }
        p.rotation = rotation;
    }
    const DecomposedTransform d = lerpTransforms(p, c, weight, linear, angular, scale, skew, perspective, slerp);
    return composeMatrix(d.rotation, d.scale, d.skew, d.translation, d.perspective);
}

TransformMatch computeTransformMatch(const float4x4& curWorld, const float4x4& curViewProj, const float4x4& prevWorld,
                                     const float4x4& prevViewProj, const RigidBody* prevBody) {
    // A negative product means one world matrix is mirrored and the other is not; such pairs are
    // rejected with the largest distances.
    if (hlslpp::determinant(extract3x3(prevWorld)) * hlslpp::determinant(extract3x3(curWorld)) < 0.0f) {
        return {kLargest, kLargest, kLargest, false};
    }
    TransformMatch match;
    float3 predicted = prevWorld[3].xyz();
    if (prevBody != nullptr) predicted += float3(prevBody->linearDelta[0], prevBody->linearDelta[1], prevBody->linearDelta[2]);
    match.distance = hlslpp::length(curWorld[3].xyz() - predicted);
    for (int row = 0; row < 3; row++) {
        // Each row adds 1 minus the cosine between the matching rows, 0 when aligned and 2 when
        // reversed, so the sum runs from 0 to 6.
        match.angleDistance += 1.0f - float(hlslpp::dot(hlslpp::normalize(curWorld[row].xyz()), hlslpp::normalize(prevWorld[row].xyz())));
    }
    const auto screen = [](const float4x4& world, const float4x4& viewProj) {
        const float4 p = hlslpp::mul(world[3], viewProj);
        const float w = p.w;
        return std::fabs(w) < 1e-6f ? float3(p.xyz()) : float3(p.xyz() / w);
    };
    match.screenDistance = hlslpp::length(screen(curWorld, curViewProj) - screen(prevWorld, prevViewProj));
    match.valid = true;
    return match;
}

} // namespace Zentro
