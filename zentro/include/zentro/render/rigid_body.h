// How one matched world transform or camera moved between the last two game frames, which of its
// components may be interpolated, and the interpolated matrix for a weight between the frames.
// Render thread only (the frame matcher updates bodies, the interpolation processors read them).
#pragma once

#include "zentro/base/matrix_math.h"

namespace Zentro {

// Modes are the interpolation mode bytes of a transform group: 0 off, 1 on, 2 automatic.
struct RigidBody {
    DecomposedTransform decompositions[2];
    float linearDelta[4] = {0, 0, 0, 0};
    float angularDelta = 0;
    uint8_t decompositionIndex = 0; // the newer of `decompositions`
    bool linear = false;
    bool angular = false;
    bool scale = false;
    bool skew = false;
    bool perspective = false;
    bool decompose = true;

    // Automatic mode keeps the translation interpolated while the motion is steady; a move of at
    // least 5 units and ten times the last one (after a direction penalty) is a teleport.
    void updateLinear(const float4x4& prev, const float4x4& cur, uint8_t mode);
    // Automatic rotation (and scale and skew with it) is always interpolated; the angle is recorded.
    void updateAngular(const float4x4& prev, const float4x4& cur, uint8_t rotationMode, uint8_t scaleMode,
                       uint8_t skewMode);
    // Automatic means off for the perspective part.
    void updatePerspective(const float4x4& prev, const float4x4& cur, uint8_t mode);
    void updateDecomposition(const float4x4& cur, bool decompose);
    // The matrix at `weight` (0 = prev, 1 = cur). A mirrored decomposition on one side is turned to
    // the nearest half-turn first, so a sign change of the scale does not spin the object.
    float4x4 lerp(float weight, const float4x4& prev, const float4x4& cur, bool slerp) const;
};

struct TransformMatch {
    float distance = 0;
    float angleDistance = 0;
    float screenDistance = 0;
    bool valid = false;
};

// How far apart two world transforms of consecutive frames are: predicted distance, basis
// orientation and screen position. Never valid for a transform and its mirror image.
TransformMatch computeTransformMatch(const float4x4& curWorld, const float4x4& curViewProj, const float4x4& prevWorld,
                                     const float4x4& prevViewProj, const RigidBody* prevBody);

} // namespace Zentro
