// The renderer's matrix and transform math: builders, classification, projection readers,
// decomposition into translation, rotation, scale, skew and perspective, and interpolation.
// Pure functions, safe on any thread. Row vectors: p' = p * M (see hlslpp.h).
#pragma once

#include "hlslpp/hlslpp.h"

namespace Zentro {

using hlslpp::float2;
using hlslpp::float3;
using hlslpp::float3x3;
using hlslpp::float4;
using hlslpp::float4x4;
using hlslpp::quaternion;

float sqr(float x);
bool epsilonEqual(float a, float b);
bool matrixIsNaN(const float4x4& m);
float4x4 matrixScale(float s);
float4x4 matrixScale(const float3& s);
float4x4 matrixTranslation(const float3& t);
// A turn in the x-y plane (rows (cos, -sin, 0), (sin, cos, 0), (0, 0, 1)).
float3x3 matrixRotationX(float angle);
float3x3 matrixRotationY(float angle);
// A turn in the y-z plane.
float3x3 matrixRotationZ(float angle);
float3x3 extract3x3(const float4x4& m);
float3x3 rotationFrom3x3(const float3x3& m);
float traceFrom3x3(const float3x3& m);
float matrixDifference(const float4x4& a, const float4x4& b);
bool isMatrixAffine(const float4x4& m);
bool isMatrixIdentity(const float4x4& m);
// Neither affine (m[3][3] = 1) nor a pure projection (m[3][3] = 0).
bool isMatrixViewProj(const float4x4& m);
// Splits a view-projection with the usual perspective form; on NaN gives identity and vp.
void matrixDecomposeViewProj(const float4x4& vp, float4x4& view, float4x4& proj);
float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t);
float4x4 lerpMatrix3x3(const float4x4& a, const float4x4& b, float t);
float4x4 lerpMatrixComponents(const float4x4& a, const float4x4& b, bool translation, bool linear, bool perspective,
                              float t);
float nearPlaneFromProj(const float4x4& p);
float farPlaneFromProj(const float4x4& p);
float fovFromProj(const float4x4& p);
// A linear congruential step; the result is in [0, 1).
float pseudoRandom(unsigned int& state);
// The weights of b and c of p in the triangle a, b, c.
float2 barycentricCoordinates(float2 p, float2 a, float2 b, float2 c);
// The matrix that carries a normal (a row vector) through the world transform `m`: the inverse
// transpose of its upper 3x3, no translation. The world pass binds it as is, so this is where the
// transposition happens; a plain inverse would tilt normals under a non-uniform scale.
float4x4 normalTransform(const float4x4& m);
float3 vecCombine(const float3& a, const float3& b, float sa, float sb);
float3 vecScale(const float3& v, float length);

// Fails (false, outputs untouched) for |m[3][3]| < FLT_EPSILON or a near-singular upper 3x3.
// A matrix with negative determinant comes out flipped with all three scales negated.
bool decomposeMatrix(const float4x4& m, quaternion& rotation, float3& scale, float3& skew, float3& translation,
                     float4& perspective, bool& flipped);
// S * Kz * Ky * Kx * R * T * P: the inverse of decomposeMatrix for every matrix it accepts.
float4x4 composeMatrix(const quaternion& rotation, const float3& scale, const float3& skew, const float3& translation,
                       const float4& perspective);

struct DecomposedTransform {
    quaternion rotation{0, 0, 0, 0};
    float3 scale;
    float3 skew;
    float3 translation;
    float4 perspective;
    bool flipped = false;
    bool valid = false;

    DecomposedTransform() = default;
    explicit DecomposedTransform(const float4x4& m);
};

// Interpolates the switched-on components (a switched-off one takes b's); rotations take the
// shorter way and fall back from slerp to a normalised lerp when nearly equal.
DecomposedTransform lerpTransforms(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                   bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                   bool slerp);

} // namespace Zentro
