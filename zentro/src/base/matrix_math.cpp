/*
 * Float matrix helpers over hlslpp types with vectors as rows, so translation sits in row 3 and
 * the projective terms in column 3. Beside small builders and tests, the file splits a
 * view-projection matrix into a view and a perspective projection, and reads near, far and field
 * of view back from a projection. decomposeMatrix breaks a 4x4 into perspective, translation,
 * scale, skew and a quaternion, and composeMatrix puts them back together. lerpTransforms blends
 * two such decompositions one component at a time.
 */
#include "zentro/base/matrix_math.h"

#include <cfloat>
#include <cmath>

namespace Zentro {

namespace {

const float4x4& identity4x4() {
    // A function-local static, so the identity is built once on first use.
    static const float4x4 identity = float4x4::identity();
    return identity;
}

// Solves m * x = r for a column vector x (m row-major, r a column).
bool solve3x3(const float3x3& m, const float3& r, float3& x) {
    const float det = hlslpp::determinant(m);
    if (det == 0.0f) return false;
    for (int c = 0; c < 3; ++c) {
        float3x3 replaced = m;
        for (int row = 0; row < 3; ++row) replaced[row][c] = r[row];
        x[c] = hlslpp::determinant(replaced) / det;
    }
    return true;
}

} // namespace

float sqr(float x) { return x * x; }

// The tolerance is absolute: near 1000 the gap between floats already exceeds FLT_EPSILON, so only
// identical values pass there.
bool epsilonEqual(float a, float b) { return std::fabs(a - b) < FLT_EPSILON; }

bool matrixIsNaN(const float4x4& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::isnan(m[r][c])) return true;
        }
    }
    return false;
}

float4x4 matrixScale(float s) { return matrixScale(float3(s, s, s)); }

float4x4 matrixScale(const float3& s) { return {{s.x, 0, 0, 0}, {0, s.y, 0, 0}, {0, 0, s.z, 0}, {0, 0, 0, 1}}; }

float4x4 matrixTranslation(const float3& t) {
    float4x4 m = identity4x4();
    m[3] = float4(t, 1.0f);
    return m;
}

// Rotates within the first two axes and leaves the third unchanged.
float3x3 matrixRotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
}

float3x3 matrixRotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
}

float3x3 matrixRotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    // Leaves the first axis unchanged and rotates the other two.
    return {{1, 0, 0}, {0, c, -s}, {0, s, c}};
}

float3x3 extract3x3(const float4x4& m) { return {m[0].xyz(), m[1].xyz(), m[2].xyz()}; }

float3x3 rotationFrom3x3(const float3x3& m) {
    // Each row is divided by its length, which removes a per-row scale but does not remove skew.
    return {m[0] / hlslpp::length(m[0]), m[1] / hlslpp::length(m[1]), m[2] / hlslpp::length(m[2])};
}

float traceFrom3x3(const float3x3& m) { return m[0][0] + m[1][1] + m[2][2]; }

float matrixDifference(const float4x4& a, const float4x4& b) {
    float sum = 0.0f;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) sum += std::fabs(a[r][c] - b[r][c]);
    }
    return sum;
}

// The matrix is affine when column 3 is exactly (0,0,0,1).
bool isMatrixAffine(const float4x4& m) { return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f; }

bool isMatrixIdentity(const float4x4& m) { return m == identity4x4(); }

// A corner value of 0 is what a plain perspective projection has, and 1 is what an affine matrix
// has; anything at least 1e-6 from both is treated as a combined view-projection.
bool isMatrixViewProj(const float4x4& m) {
    return std::fabs(m[3][3]) >= 1e-6f && std::fabs(1.0f - m[3][3]) >= 1e-6f;
}

void matrixDecomposeViewProj(const float4x4& vp, float4x4& view, float4x4& proj) {
    view = identity4x4();
    proj = identity4x4();
    proj[3][3] = 0.0f;
    proj[2][3] = -1.0f;
    // This assumes vp = view * proj, with proj in the form set just above. Column 3 of the product
    // is then minus view's column 2.
    for (int r = 0; r < 4; ++r) view[r][2] = -vp[r][3];
    // Because view's column 3 is (0,0,0,1), vp[0][2] = view[0][2] * proj[2][2] = -vp[0][3] *
    // proj[2][2], so proj[2][2] = -ratio; proj[3][2] follows from row 3 the same way.
    const float ratio = vp[0][2] / vp[0][3];
    proj[2][2] = -ratio;
    proj[3][2] = vp[3][2] + ratio * view[3][2];
    // The view's first two columns are taken to be unit length, so the lengths of vp's columns 0
    // and 1 give the x and y scales.
    const float sx = hlslpp::length(float3(vp[0][0], vp[1][0], vp[2][0]));
    const float sy = hlslpp::length(float3(vp[0][1], vp[1][1], vp[2][1]));
    proj[0][0] = sx;
    proj[1][1] = sy;
    for (int r = 0; r < 4; ++r) {
        view[r][0] = vp[r][0] / sx;
        view[r][1] = vp[r][1] / sy;
    }
    // A zero divisor leaves NaN: sx = 0 means column 0 is all zero, and 0 / 0 is NaN. In that case
    // vp is returned whole as proj with an identity view.
    if (matrixIsNaN(view) || matrixIsNaN(proj)) {
        view = identity4x4();
        proj = vp;
    }
}

float4x4 lerpMatrix(const float4x4& a, const float4x4& b, float t) {
    return {hlslpp::lerp(a[0], b[0], t), hlslpp::lerp(a[1], b[1], t), hlslpp::lerp(a[2], b[2], t),
            hlslpp::lerp(a[3], b[3], t)};
}

// Only the upper 3x3 is blended; translation and column 3 come from b.
float4x4 lerpMatrix3x3(const float4x4& a, const float4x4& b, float t) { return lerpMatrixComponents(a, b, false, true, false, t); }

float4x4 lerpMatrixComponents(const float4x4& a, const float4x4& b, bool translation, bool linear, bool perspective,
                              float t) {
    float4x4 m = b;
    // m starts as a copy of b, so every component that is not blended keeps b's value.
    const auto mix = [&](int r, int c) { m[r][c] = a[r][c] + (b[r][c] - a[r][c]) * t; };
    if (linear) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) mix(r, c);
        }
    }
    if (translation) {
        for (int c = 0; c < 3; ++c) mix(3, c);
    }
    if (perspective) {
        for (int r = 0; r < 4; ++r) mix(r, 3);
    }
    return m;
}

float nearPlaneFromProj(const float4x4& p) {
    // For a perspective projection with [2][3] = -1 and [3][3] = 0, this recovers the near plane.
    // With n = 1 and f = 3, the entries are [2][2] = -2 and [3][2] = -3, so near = -3 / -3 = 1 and
    // far = -3 / -1 = 3. Both results are clamped from below.
    return std::fmax((p[3][3] + p[3][2]) / (p[2][2] + p[2][3]), 1e-5f);
}

float farPlaneFromProj(const float4x4& p) {
    return std::fmax((p[3][2] - p[3][3]) / (p[2][2] - p[2][3]), 1e-4f);
}

// With [2][3] = -1 this gives 2 * atan(1 / [1][1]); [1][1] = 1 gives pi / 2. The result is clamped
// to at least 0.01.
float fovFromProj(const float4x4& p) { return std::fmax(2.0f * std::atan(-p[2][3] / p[1][1]), 0.01f); }

float pseudoRandom(unsigned int& state) {
    // The state advances by a multiply-add modulo 2^32, and its low 24 bits divided by 2^24 give a
    // value in [0, 1).
    state = state * 1664525u + 1013904223u;
    return float(state & 0xFFFFFFu) / 16777216.0f;
}

// Returns the weights of b and c in that order, each as a signed area ratio; the weight of a is 1
// minus their sum. For example, p = a gives (0, 0).
float2 barycentricCoordinates(float2 p, float2 a, float2 b, float2 c) {
    const auto cross2 = [](float2 u, float2 v) { return u.x * v.y - u.y * v.x; };
    const float d = cross2(b - a, c - a);
    return {cross2(c - p, a - p) / d, cross2(a - p, b - p) / d};
}

float4x4 normalTransform(const float4x4& m) {
    const float3 a = m[0].xyz(), b = m[1].xyz(), c = m[2].xyz();
    // The cofactor rows over the determinant are the inverse transpose.
    const float det = hlslpp::dot(a, hlslpp::cross(b, c));
    // A singular 3x3 gives an all-zero linear part instead of dividing by zero. Translation is
    // always dropped.
    const float inv = det != 0.0f ? 1.0f / det : 0.0f;
    const float3 r0 = hlslpp::cross(b, c) * inv, r1 = hlslpp::cross(c, a) * inv, r2 = hlslpp::cross(a, b) * inv;
    return {float4(r0, 0.0f), float4(r1, 0.0f), float4(r2, 0.0f), float4(0, 0, 0, 1)};
}

float3 vecCombine(const float3& a, const float3& b, float sa, float sb) { return a * sa + b * sb; }

float3 vecScale(const float3& v, float length) { return v * (length / hlslpp::length(v)); }

bool decomposeMatrix(const float4x4& input, quaternion& rotation, float3& scale, float3& skew, float3& translation,
                     float4& perspective, bool& flipped) {
    float4x4 m = input;
    // Every row is divided by w so that m[3][3] becomes 1. A w too close to zero to divide by
    // fails, and like every failure below it leaves all outputs untouched.
    if (std::fabs(m[3][3]) < FLT_EPSILON) return false;
    const float w = m[3][3];
    for (int r = 0; r < 4; ++r) m[r] = m[r] / w;

    const float3x3 upper = extract3x3(m);
    if (std::fabs(hlslpp::determinant(upper)) < FLT_EPSILON) return false;

    float4 outPerspective(0, 0, 0, 1);
    if (std::fabs(m[0][3]) >= FLT_EPSILON || std::fabs(m[1][3]) >= FLT_EPSILON || std::fabs(m[2][3]) >= FLT_EPSILON) {
        // The composition puts A * p in column 3, A being the matrix without its projective
        // column; solving that system makes decomposition and composition exact inverses.
        float3 pxyz;
        if (!solve3x3(upper, float3(m[0][3], m[1][3], m[2][3]), pxyz)) return false;
        const float3 t(m[3][0], m[3][1], m[3][2]);
        outPerspective = float4(pxyz, m[3][3] - hlslpp::dot(t, pxyz));
    }

    float3 rows[3] = {upper[0], upper[1], upper[2]};
    float3 outScale, outSkew;
    // Gram-Schmidt: each row has its projection onto the earlier rows removed, and that projection
    // is stored as skew. Each skew is then divided by the scale of the later row, so composeMatrix
    // can rebuild the rows from unit rows.
    outScale.x = hlslpp::length(rows[0]);
    rows[0] = rows[0] / outScale.x;
    outSkew.z = hlslpp::dot(rows[0], rows[1]);
    rows[1] = rows[1] - rows[0] * outSkew.z;
    outScale.y = hlslpp::length(rows[1]);
    rows[1] = rows[1] / outScale.y;
    outSkew.z /= outScale.y;
    outSkew.y = hlslpp::dot(rows[0], rows[2]);
    rows[2] = rows[2] - rows[0] * outSkew.y;
    outSkew.x = hlslpp::dot(rows[1], rows[2]);
    rows[2] = rows[2] - rows[1] * outSkew.x;
    outScale.z = hlslpp::length(rows[2]);
    rows[2] = rows[2] / outScale.z;
    outSkew.y /= outScale.z;
    outSkew.x /= outScale.z;

    // A negative triple product means the matrix mirrors. Negating all three rows and scales flips
    // the determinant's sign, which leaves a proper rotation.
    const bool outFlipped = hlslpp::dot(rows[0], hlslpp::cross(rows[1], rows[2])) < 0.0f;
    if (outFlipped) {
        outScale = -outScale;
        for (float3& row : rows) row = -row;
    }

    quaternion q;
    const auto r = [&](int i, int j) { return rows[i][j]; };
    const float trace = r(0, 0) + r(1, 1) + r(2, 2);
    // A positive trace keeps s well away from zero. Identity rows give trace 3, s = 2 and q =
    // (0,0,0,1).
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float f = 0.5f / s;
        q = quaternion((r(1, 2) - r(2, 1)) * f, (r(2, 0) - r(0, 2)) * f, (r(0, 1) - r(1, 0)) * f, 0.5f * s);
    } else {
        // Otherwise the largest diagonal element is used as the pivot, so the square root again
        // stays away from zero; next gives the cyclic successor of an axis.
        static constexpr int next[3] = {1, 2, 0};
        int i = 0;
        if (r(1, 1) > r(0, 0)) i = 1;
        if (r(2, 2) > r(i, i)) i = 2;
        const int j = next[i];
        const int k = next[j];
        const float s = std::sqrt(r(i, i) - r(j, j) - r(k, k) + 1.0f);
        const float f = 0.5f / s;
        q[i] = 0.5f * s;
        q[j] = (r(i, j) + r(j, i)) * f;
        q[k] = (r(i, k) + r(k, i)) * f;
        q.w = (r(j, k) - r(k, j)) * f;
    }

    rotation = q;
    scale = outScale;
    skew = outSkew;
    translation = float3(m[3][0], m[3][1], m[3][2]);
    perspective = outPerspective;
    flipped = outFlipped;
    return true;
}

float4x4 composeMatrix(const quaternion& q, const float3& scale, const float3& skew, const float3& translation,
                       const float4& perspective) {
    float4x4 p = identity4x4();
    for (int r = 0; r < 4; ++r) p[r][3] = perspective[r];
    const float4x4 t = matrixTranslation(translation);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float4x4 rotation{{1 - 2 * y * y - 2 * z * z, 2 * (x * y + z * w), 2 * (x * z - y * w), 0},
                            {2 * (x * y - z * w), 1 - 2 * x * x - 2 * z * z, 2 * (y * z + x * w), 0},
                            {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * x * x - 2 * y * y, 0},
                            {0, 0, 0, 1}};
    float4x4 m = matrixScale(scale);
    if (std::fabs(skew.z) > 0.0f) {
        float4x4 k = identity4x4();
        k[1][0] = skew.z;
        m = hlslpp::mul(m, k);
    }
    if (std::fabs(skew.y) > 0.0f) {
        float4x4 k = identity4x4();
        k[2][0] = skew.y;
        m = hlslpp::mul(m, k);
    }
    if (std::fabs(skew.x) > 0.0f) {
        float4x4 k = identity4x4();
        k[2][1] = skew.x;
        m = hlslpp::mul(m, k);
    }
    // With row vectors, a point is scaled and skewed first, then rotated, then translated, then
    // given its perspective terms.
    return hlslpp::mul(hlslpp::mul(hlslpp::mul(m, rotation), t), p);
}

// When decomposition fails, valid is false and the call writes no other member.
DecomposedTransform::DecomposedTransform(const float4x4& m) {
    valid = decomposeMatrix(m, rotation, scale, skew, translation, perspective, flipped);
}

DecomposedTransform lerpTransforms(const DecomposedTransform& a, const DecomposedTransform& b, float t,
                                   bool translation, bool rotation, bool scale, bool skew, bool perspective,
                                   bool slerp) {
    DecomposedTransform result;
    // Each disabled component is copied from b unchanged.
    result.translation = translation ? hlslpp::lerp(a.translation, b.translation, t) : b.translation;
    result.scale = scale ? hlslpp::lerp(a.scale, b.scale, t) : b.scale;
    result.skew = skew ? hlslpp::lerp(a.skew, b.skew, t) : b.skew;
    result.perspective = perspective ? hlslpp::lerp(a.perspective, b.perspective, t) : b.perspective;
    if (!rotation) {
        result.rotation = b.rotation;
    } else {
        const float4 qa(a.rotation.x, a.rotation.y, a.rotation.z, a.rotation.w);
        float4 qb(b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w);
        float d = hlslpp::dot(qa, qb);
        // q and -q are the same rotation: take the shorter way.
        if (d < 0.0f) {
            qb = -qb;
            d = -d;
        }
        float4 q;
        // Normalised lerp is used when slerp is off or when d is 0.9995 or more, where sinTheta
        // nears zero. d > 1 from rounding would make acos return NaN. For example, d = 1 gives
        // lerp.
        if (d > 1.0f || !slerp || !(d < 0.9995f)) {
            q = hlslpp::lerp(qa, qb, t);
        } else {
            const float theta = std::acos(d);
            const float sinTheta = std::sin(theta);
            q = qa * (std::sin((1.0f - t) * theta) / sinTheta) + qb * (std::sin(t * theta) / sinTheta);
        }
        // Lerp shortens the quaternion: at t = 0.5 its length is sqrt((1 + d) / 2), about 0.975
        // for d = 0.9.
        q = q / hlslpp::length(q);
        result.rotation = quaternion(q.x, q.y, q.z, q.w);
    }
    // Mirroring is not tracked: flipped is always false and valid always true, whatever a.valid
    // and b.valid are.
    result.flipped = false;
    result.valid = true;
    return result;
}

} // namespace Zentro
