// The renderer's vector and matrix kit: 32-bit float vectors, row-major matrices and
// quaternions, shaped like the shading language's types so renderer code reads like its shaders.
//
// Conventions every caller relies on:
// - matrices are stored by rows, m[r][c] is row r, column c;
// - points are row vectors multiplied on the left: p' = mul(p, M); translation lives in row 3
//   and the projective part in column 3, and in mul(A, B) the transform A applies first;
// - a quaternion is (x, y, z, w) with w the scalar part.
#pragma once

#include <cmath>
#include <cstdint>

namespace hlslpp {

struct float2 {
    float x = 0.0f, y = 0.0f;
    constexpr float2() = default;
    // Explicit, so a bare float never turns into a vector unnoticed; float2(2) is (2, 2).
    constexpr explicit float2(float s) : x(s), y(s) {}
    constexpr float2(float x_, float y_) : x(x_), y(y_) {}
    // Any index other than 0 selects y, so an out-of-range index reads or writes y.
    constexpr float& operator[](int i) { return i == 0 ? x : y; }
    constexpr float operator[](int i) const { return i == 0 ? x : y; }
};

struct int2 {
    int32_t x = 0, y = 0;
    constexpr int2() = default;
    constexpr int2(int32_t x_, int32_t y_) : x(x_), y(y_) {}
};

struct uint2 {
    uint32_t x = 0, y = 0;
    constexpr uint2() = default;
    constexpr uint2(uint32_t x_, uint32_t y_) : x(x_), y(y_) {}
    constexpr bool operator==(const uint2&) const = default;
};

struct float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    constexpr float3() = default;
    constexpr explicit float3(float s) : x(s), y(s), z(s) {}
    constexpr float3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Index 0 is x, 1 is y, and every other value, negative ones included, is z.
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

struct float4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    constexpr float4() = default;
    constexpr explicit float4(float s) : x(s), y(s), z(s), w(s) {}
    constexpr float4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr float4(const float3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    // Indices other than 0, 1 and 2 select w.
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    // Drops w without dividing by it.
    constexpr float3 xyz() const { return {x, y, z}; }
};

struct quaternion {
    // Defaults to (0, 0, 0, 1), the identity rotation, unlike the vectors, which default to zero.
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    constexpr quaternion() = default;
    constexpr quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};

struct float3x3 {
    float3 rows[3];
    constexpr float3x3() = default;
    constexpr float3x3(const float3& r0, const float3& r1, const float3& r2) : rows{r0, r1, r2} {}
    constexpr float3& operator[](int r) { return rows[r]; }
    constexpr const float3& operator[](int r) const { return rows[r]; }
    static constexpr float3x3 identity() { return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }
};

struct float4x4 {
    float4 rows[4];
    constexpr float4x4() = default;
    constexpr float4x4(const float4& r0, const float4& r1, const float4& r2, const float4& r3)
        : rows{r0, r1, r2, r3} {}
    constexpr float4& operator[](int r) { return rows[r]; }
    constexpr const float4& operator[](int r) const { return rows[r]; }
    static constexpr float4x4 identity() { return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}; }
};

// Component-wise arithmetic of the three vector widths.
#define HLSLPP_VECTOR_OPS(T, N)                                                                           \
    constexpr T operator+(const T& a, const T& b) { T r; for (int i = 0; i < N; ++i) r[i] = a[i] + b[i]; return r; } \
    constexpr T operator-(const T& a, const T& b) { T r; for (int i = 0; i < N; ++i) r[i] = a[i] - b[i]; return r; } \
    constexpr T operator*(const T& a, const T& b) { T r; for (int i = 0; i < N; ++i) r[i] = a[i] * b[i]; return r; } \
    constexpr T operator/(const T& a, const T& b) { T r; for (int i = 0; i < N; ++i) r[i] = a[i] / b[i]; return r; } \
    constexpr T operator*(const T& a, float s) { T r; for (int i = 0; i < N; ++i) r[i] = a[i] * s; return r; }     \
    constexpr T operator*(float s, const T& a) { return a * s; }                                          \
    constexpr T operator/(const T& a, float s) { T r; for (int i = 0; i < N; ++i) r[i] = a[i] / s; return r; }     \
    constexpr T operator-(const T& a) { T r; for (int i = 0; i < N; ++i) r[i] = -a[i]; return r; }               \
    constexpr T& operator+=(T& a, const T& b) { return a = a + b; }                                       \
    constexpr T& operator-=(T& a, const T& b) { return a = a - b; }                                       \
    constexpr T& operator*=(T& a, float s) { return a = a * s; }                                          \
    constexpr bool operator==(const T& a, const T& b) { for (int i = 0; i < N; ++i) if (a[i] != b[i]) return false; return true; } \
    constexpr float dot(const T& a, const T& b) { float s = 0.0f; for (int i = 0; i < N; ++i) s += a[i] * b[i]; return s; } \
    inline float length(const T& a) { return std::sqrt(dot(a, a)); }                                      \
    inline T normalize(const T& a) { return a / length(a); }                                              \
    constexpr T lerp(const T& a, const T& b, float t) { return a + (b - a) * t; }

// Each expansion defines the component-wise operators and helpers for one vector width. normalize
// divides by the length, so a zero vector gives NaN components. operator== compares floats
// exactly.
HLSLPP_VECTOR_OPS(float2, 2)
HLSLPP_VECTOR_OPS(float3, 3)
HLSLPP_VECTOR_OPS(float4, 4)
#undef HLSLPP_VECTOR_OPS

constexpr float3 cross(const float3& a, const float3& b) {
    // Example: cross((1, 0, 0), (0, 1, 0)) is (0*0 - 0*1, 0*0 - 1*0, 1*1 - 0*0) = (0, 0, 1).
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Compares components exactly, so q and -q, which rotate the same way, compare unequal.
constexpr bool operator==(const quaternion& a, const quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
constexpr float dot(const quaternion& a, const quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

constexpr bool operator==(const float3x3& a, const float3x3& b) {
    // Compares row by row through the float3 equality, so a single differing component makes the
    // matrices unequal.
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}
constexpr bool operator==(const float4x4& a, const float4x4& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Row vector times matrix: the point transformed by m.
constexpr float4 mul(const float4& v, const float4x4& m) {
    // Sums the rows weighted by the components; with w = 1, row 3 is added whole, which is where
    // translation lives. Example: v = (1, 2, 3, 1) with identity rows except row 3 = (5, 0, 0, 1)
    // gives (6, 2, 3, 1).
    return m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w;
}
constexpr float3 mul(const float3& v, const float3x3& m) { return m[0] * v.x + m[1] * v.y + m[2] * v.z; }

// a then b: each row of a transformed by b.
constexpr float4x4 mul(const float4x4& a, const float4x4& b) {
    // Row i of the result is row i of a transformed by b, which is the product a·b. Since mul(p,
    // mul(a, b)) equals mul(mul(p, a), b), a applies first.
    return {mul(a[0], b), mul(a[1], b), mul(a[2], b), mul(a[3], b)};
}
constexpr float3x3 mul(const float3x3& a, const float3x3& b) { return {mul(a[0], b), mul(a[1], b), mul(a[2], b)}; }

constexpr float4x4 transpose(const float4x4& m) {
    // The default constructor starts every row at zero, and the loops then overwrite all 16
    // entries.
    float4x4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r[i][j] = m[j][i];
    }
    return r;
}

constexpr float determinant(const float3x3& m) {
    // Cofactor expansion along row 0. The identity gives 1, and a matrix with two equal rows gives
    // 0.
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

} // namespace hlslpp
