// The game's 3 x 3 and 4 x 4 matrix routines with the game's constants planted: products and
// their order, transforms, identities, tolerance comparison, fixed-point conversions with the
// game's factors, rotations and their angle and axis, orientations from directions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game_test_support.h"
#include "quorix_game/matrix.h"
#include "quorix_game/support.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

// Test-only versions of the vector and angle services of the camera and math code.
namespace {
// Reads float i of a vector whose console address is in a register. The register is cut to 32 bits
// before the 4-byte stride is added, so i = 2 reads reg + 8.
float rf(uint8_t* rdram, uint64_t reg, int i) { return mivora::read_f32(rdram, static_cast<uint32_t>(reg) + 4 * i); }
// Writes float i of a vector, addressed the same way as rf.
void wf(uint8_t* rdram, uint64_t reg, int i, float v) { mivora::write_f32(rdram, static_cast<uint32_t>(reg) + 4 * i, v); }
} // namespace

// Saves the angle and both output addresses before __sinf_mivora runs, and puts f12 back before
// __cosf_mivora. The cosine then always sees the caller's angle and writes to the caller's
// addresses, even if the sine call changes those registers.
QUORIX_TEST_FAKE void sincosf_mivora(uint8_t* rdram, mivora_context* ctx) {
    const float angle = ctx->f12.fl;
    const uint32_t sine_at = static_cast<uint32_t>(ctx->r5), cosine_at = static_cast<uint32_t>(ctx->r6);
    __sinf_mivora(rdram, ctx);
    mivora::write_f32(rdram, sine_at, ctx->f0.fl);
    ctx->f12.fl = angle;
    __cosf_mivora(rdram, ctx);
    mivora::write_f32(rdram, cosine_at, ctx->f0.fl);
}
// acos of f12, returned in f0.
QUORIX_TEST_FAKE void func_800995F8(uint8_t*, mivora_context* ctx) { ctx->f0.fl = std::acos(ctx->f12.fl); }
// atan2 with f12 as y and f14 as x, returned in f0.
QUORIX_TEST_FAKE void func_8009990C(uint8_t*, mivora_context* ctx) { ctx->f0.fl = std::atan2(ctx->f12.fl, ctx->f14.fl); }
// Clamps f12 into [-f14, f14]. For example, f12 = 5 and f14 = 2 gives 2, and f12 = -5 gives -2.
QUORIX_TEST_FAKE void clampf_abs(uint8_t*, mivora_context* ctx) {
    ctx->f0.fl = std::fmin(std::fmax(ctx->f12.fl, -ctx->f14.fl), ctx->f14.fl);
}
// Euclidean length of the vector at r4, returned in f0.
QUORIX_TEST_FAKE void vec3f_magnitude(uint8_t* rdram, mivora_context* ctx) {
    const float x = rf(rdram, ctx->r4, 0), y = rf(rdram, ctx->r4, 1), z = rf(rdram, ctx->r4, 2);
    ctx->f0.fl = std::sqrt(x * x + y * y + z * z);
}
// Multiplies the vector at r5 by f12 and writes it to r6. Each component is read before it is
// written, so r5 and r6 may be the same vector.
QUORIX_TEST_FAKE void vec3f_scale(uint8_t* rdram, mivora_context* ctx) {
    for (int i = 0; i < 3; i++) {
        wf(rdram, ctx->r6, i, rf(rdram, ctx->r5, i) * ctx->f12.fl);
    }
}
// Divides the vector at r4 by its length in place. All three components are divided by the same
// length, which is taken before any write.
QUORIX_TEST_FAKE void vec3f_normalize(uint8_t* rdram, mivora_context* ctx) {
    const float x = rf(rdram, ctx->r4, 0), y = rf(rdram, ctx->r4, 1), z = rf(rdram, ctx->r4, 2);
    const float length = std::sqrt(x * x + y * y + z * z);
    for (int i = 0; i < 3; i++) {
        wf(rdram, ctx->r4, i, rf(rdram, ctx->r4, i) / length);
    }
}
// Normalizes r4 in place when its length is above 1e-6. Otherwise it copies the fallback vector at
// r5 into r4. f0 returns the length before normalizing. For example, r4 = (0, 0, 0) and r5 = (0,
// 0, 1) leaves r4 = (0, 0, 1) and f0 = 0.
QUORIX_TEST_FAKE void vec3f_safe_normalize(uint8_t* rdram, mivora_context* ctx) {
    const float x = rf(rdram, ctx->r4, 0), y = rf(rdram, ctx->r4, 1), z = rf(rdram, ctx->r4, 2);
    const float length = std::sqrt(x * x + y * y + z * z);
    for (int i = 0; i < 3; i++) {
        wf(rdram, ctx->r4, i, length > 1e-6f ? rf(rdram, ctx->r4, i) / length : rf(rdram, ctx->r5, i));
    }
    ctx->f0.fl = length;
}
// Cross product r4 x r5 into r6. All six inputs are loaded before the first store, so r6 may alias
// either input.
QUORIX_TEST_FAKE void vec3f_cross_product(uint8_t* rdram, mivora_context* ctx) {
    const float ax = rf(rdram, ctx->r4, 0), ay = rf(rdram, ctx->r4, 1), az = rf(rdram, ctx->r4, 2);
    const float bx = rf(rdram, ctx->r5, 0), by = rf(rdram, ctx->r5, 1), bz = rf(rdram, ctx->r5, 2);
    wf(rdram, ctx->r6, 0, ay * bz - az * by);
    wf(rdram, ctx->r6, 1, az * bx - ax * bz);
    wf(rdram, ctx->r6, 2, ax * by - ay * bx);
}
// Copies the raw 32-bit patterns of r5, r6 and r7 into three words, so callers pass float
// components as bit patterns in integer registers.
QUORIX_TEST_FAKE void set_vec3f_components(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5));
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + 4, static_cast<uint32_t>(ctx->r6));
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + 8, static_cast<uint32_t>(ctx->r7));
}
QUORIX_TEST_FAKE void func_8009AC68(uint8_t* rdram, mivora_context* ctx) {
    // n x reference axis (z, or x when n is nearly along z), then n x first.
    const float n[3] = {rf(rdram, ctx->r4, 0), rf(rdram, ctx->r4, 1), rf(rdram, ctx->r4, 2)};
    float ref[3] = {0, 0, 1};
    // Past 0.9 the cross product with z would become short and badly conditioned. For n = (0, 0,
    // 1), ref becomes (1, 0, 0), first becomes (0, 1, 0) and second becomes (-1, 0, 0).
    if (std::fabs(n[2]) > 0.9f) {
        ref[0] = 1;
        ref[2] = 0;
    }
    float first[3] = {n[1] * ref[2] - n[2] * ref[1], n[2] * ref[0] - n[0] * ref[2], n[0] * ref[1] - n[1] * ref[0]};
    // first is n x ref, normalized by l1. second is n x first, which already has unit length when
    // n is a unit vector.
    const float l1 = std::sqrt(first[0] * first[0] + first[1] * first[1] + first[2] * first[2]);
    for (float& f : first) f /= l1;
    const float second[3] = {n[1] * first[2] - n[2] * first[1], n[2] * first[0] - n[0] * first[2],
                             n[0] * first[1] - n[1] * first[0]};
    // Writes both vectors back to back: first at r5 and second at r5 + 12.
    for (int i = 0; i < 3; i++) {
        wf(rdram, ctx->r5, i, first[i]);
        wf(rdram, ctx->r5, 3 + i, second[i]);
    }
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// Scratch addresses in console RAM. The four matrix slots are 0x40 bytes apart so a 4 x 4 float
// matrix fits in each. The vector slots are 16 bytes apart. Tests also use offsets from these
// slots, such as kV + 0x40 and kT + 0x100, so that an output does not overlap an input.
constexpr uint32_t kM = 0x80200000, kN = 0x80200040, kOut = 0x80200080, kOut2 = 0x802000C0, kV = 0x80200100,
                   kW = 0x80200110, kFixed = 0x80200200, kT = 0x80200120, kF = 0x80200130;
constexpr float kPi = 3.14159265f;

// Gives the bit pattern of a float argument that is passed through an integer register in an args
// list. For example, bits(1.0f) is 0x3F800000.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Console RAM with the constants the matrix routines load already planted. Tests then override
// single constants to make a routine's choice of constant visible.
struct MatrixRam : ConsoleRam {
    MatrixRam() {
        const uint64_t coefficients[5] = {0x3FF0000000000000, 0xBFC55554BC83656D, 0x3F8110ED3804C2A0,
                                          0xBF29F6FFEEA56814, 0x3EC5DBDF0E314BFE};
        // The same block of constants is written at both bases.
        for (uint32_t base : {0x80000818u, 0x800009A8u}) {
            for (uint32_t i = 0; i < 5; i++) {
                mivora::write_u64(*this, base + 8 * i, coefficients[i]);
            }
            mivora::write_u64(*this, base + 0x28, 0x3FD45F306DC9C883);
            mivora::write_u64(*this, base + 0x30, 0x400921FB50000000);
            mivora::write_u64(*this, base + 0x38, 0x3E6110B4611A6263);
            set_f32(base + 0x48, 0.0f);
            mivora::write_f64(*this, base + 0x40, 0.5);
        }
        // The matrix routines' constants, with the values the game's code implies.
        for (uint32_t a : {0x8001BA00u, 0x8001BA04u, 0x8001BA0Cu, 0x8001BA14u, 0x8001BA18u, 0x8001BA1Cu, 0x8001BA30u,
                           0x8001BA7Cu, 0x8001BA80u, 0x8001BA88u, 0x8001BA90u, 0x8001BA94u}) {
            // These addresses all start at 1.0. Tests raise 0x8001BA00, 0x8001BA04, 0x8001BA18,
            // 0x8001BA7C and 0x8001BA90 to other values to show which identity or unit value a
            // routine uses.
            set_f32(a, 1.0f);
        }
        set_f32(0x8001BA08, 1e-4f);
        set_f32(0x8001BA10, 1e-6f);
        set_f32(0x8001BA78, 1e-6f);
        set_f32(0x8001BA84, 0.99999f);
        set_f32(0x8001BA8C, 1e-6f);
        mivora::write_f64(*this, 0x8001BA20, 1.0);
        mivora::write_f64(*this, 0x8001BA28, 0.5);
        mivora::write_f64(*this, 0x8001BA38, 1.0);
        mivora::write_f64(*this, 0x8001BA40, 0.5);
        mivora::write_f64(*this, 0x8001BA48, 0.99999999);
        mivora::write_f64(*this, 0x8001BA50, -0.9999);
        set_f32(0x8001BA58, kPi);
        set_f32(0x8001BA5C, 65536.0f / 100.0f);  // rotation x scale into display units
        set_f32(0x8001BA60, 4.0f);
        set_f32(0x8001BA64, 16384.0f);
        set_f32(0x8001BA68, 65536.0f / 100.0f);
        set_f32(0x8001BA6C, 1.0f / 65536.0f);
        set_f32(0x8001BA70, 65536.0f);
        // 0x8001BA74 starts at 65536. The Fixed test lowers it to 32768, which halves every value
        // on the round trip through func_80057AC0.
        set_f32(0x8001BA74, 65536.0f);
        // The direction-basis routine falls back from the first reference axis (z) to the second
        // (y) when the direction is parallel to z.
        set_vec(kReferenceAxisA, 0, 0, 1);
        set_vec(kReferenceAxisB, 0, 1, 0);
    }
    // Writes three consecutive floats.
    void set_vec(uint32_t v, float x, float y, float z) {
        set_f32(v, x);
        set_f32(v + 4, y);
        set_f32(v + 8, z);
    }
    // Element (r, c) at the byte offset Mtx3f::at gives, so checks hold whatever order Mtx3f uses
    // to store its elements.
    float m3(uint32_t m, int r, int c) const { return f32(m + Mtx3f::at(r, c)); }
    // Writes nine floats in plain memory order and ignores Mtx3f::at.
    void set_m3(uint32_t m, const float (&v)[9]) {
        for (int i = 0; i < 9; i++) set_f32(m + 4 * i, v[i]);
    }
    // Stages the axis at kW and passes the angle in f12, so every call overwrites kW.
    void rotation(uint32_t out, float angle, float x, float y, float z) {
        set_vec(kW, x, y, z);
        Call(*this).f12(angle).args({0, kW, out}).run(mtx3f_rotate_axis);
    }
    // Stages the vector at kV, so every call overwrites kV. Callers therefore keep their outputs
    // away from kV.
    void rotate(uint32_t m, float x, float y, float z, uint32_t out) {
        set_vec(kV, x, y, z);
        Call(*this).args({m, kV, out}).run(vec3f_rotate);
    }
};

// A tolerance of 0 makes the check exact.
void expect_vec(const MatrixRam& ram, uint32_t v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(ram.f32(v), x, tolerance);
    EXPECT_NEAR(ram.f32(v + 4), y, tolerance);
    EXPECT_NEAR(ram.f32(v + 8), z, tolerance);
}
// Diagonal elements must equal unit and all others 0. The r and c values label any failing
// element.
void expect_identity(const MatrixRam& ram, uint32_t m, float unit = 1.0f, float tolerance = 1e-5f) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(ram.m3(m, r, c), r == c ? unit : 0.0f, tolerance) << r << c;
        }
    }
}

TEST(Rotation, QuarterTurnAboutZMapsXToY) {
    MatrixRam ram;
    ram.rotation(kM, kPi / 2, 0, 0, 1);
    ram.rotate(kM, 1, 0, 0, kOut);
    expect_vec(ram, kOut, 0, 1, 0);
    // A zero angle must give exactly 1 and 0, not values within a tolerance.
    ram.rotation(kM, 0.0f, 0, 0, 1);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(ram.m3(kM, r, c), r == c ? 1.0f : 0.0f);
        }
    }
}

TEST(Product, ConcatAppliesTheSecondArgumentFirst) {
    MatrixRam ram;
    ram.rotation(kM, kPi / 2, 0, 0, 1);      // A: about z
    ram.rotation(kN, kPi / 2, 1, 0, 0);      // B: about x
    Call(ram).args({kN, kM, kOut}).run(mtx3f_concat);  // A x B
    // (1, 0, 0): about z to (0, 1, 0), then about x to (0, 0, 1).
    ram.rotate(kOut, 1, 0, 0, kV + 0x40);
    expect_vec(ram, kV + 0x40, 0, 0, 1);

    // 4 x 4: translation then scale of the point (1, 1, 1).
    float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; i++) {
        ram.set_f32(kM + 4 * i, translate[i]);
        ram.set_f32(kN + 4 * i, scale[i]);
    }
    Call(ram).args({kN, kM, kOut}).run(mtx4f_concat);
    ram.set_vec(kV, 1, 1, 1);
    Call(ram).args({kOut, kV, bits(1.0f), kT}).run(vec3f_transform);
    expect_vec(ram, kT, 4, 6, 8, 0);
    Call(ram).args({kOut, kV, bits(0.0f), kT}).run(vec3f_transform);
    expect_vec(ram, kT, 2, 2, 2, 0);
}

TEST(Product, SumsAreNotFused) {
    MatrixRam ram;
    const float a = 1.0f + 1.0f / 4096;  // a x a rounds to 1 + 2^-11; fused it keeps 2^-24
    // The element of the product is a·a + (-(1 + 2^-11))·1 + 0·0. The exact a·a is 1 + 2^-11 +
    // 2^-24. The 2^-24 is half an ulp and rounds to even, leaving 1 + 2^-11, so the sum is exactly
    // 0.
    const float row[9] = {a, -(1.0f + 1.0f / 2048), 0, 0, 1, 0, 0, 0, 1};
    const float col[9] = {a, 0, 0, 1, 1, 0, 0, 0, 1};
    ram.set_m3(kM, row);
    ram.set_m3(kN, col);
    Call(ram).args({kN, kM, kOut}).run(mtx3f_concat);
    EXPECT_EQ(ram.m3(kOut, 0, 0), 0.0f);
    // Shows the case tells the two apart: the fused form leaves 2^-24.
    EXPECT_NE(std::fma(a, a, -(1.0f + 1.0f / 2048)), 0.0f);
}

TEST(Product, TransposedFormsUndoRotations) {
    MatrixRam ram;
    ram.rotation(kM, 0.7f, 0.6f, 0.0f, 0.8f);
    ram.set_vec(kV, 0.3f, -1.2f, 2.5f);
    Call(ram).args({kM, kV, kOut}).run(vec3f_rotate);
    Call(ram).args({kM, kOut, kOut2}).run(vec3f_transpose_rotate);
    expect_vec(ram, kOut2, 0.3f, -1.2f, 2.5f);
    // Both transposed products of a rotation with itself must give the identity.
    Call(ram).args({kM, kM, kOut}).run(func_800576E0);
    expect_identity(ram, kOut);
    Call(ram).args({kM, kM, kOut}).run(func_80057778);
    expect_identity(ram, kOut);
    Call(ram).args({kM, kOut}).run(mtx3f_transpose);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(ram.m3(kOut, r, c), ram.m3(kM, c, r));
        }
    }
    // transpose(A) x B through func_800576E0 equals transpose then concat.
    ram.rotation(kN, -1.1f, 0, 1, 0);
    // func_800576E0(A, B) must match mtx3f_concat(B, transpose(A)) element by element, as computed
    // into kF + 0x40.
    Call(ram).args({kM, kN, kOut}).run(func_800576E0);
    Call(ram).args({kM, kOut2}).run(mtx3f_transpose);
    Call(ram).args({kN, kOut2, kF + 0x40}).run(mtx3f_concat);
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(ram.f32(kOut + 4 * i), ram.f32(kF + 0x40 + 4 * i), 1e-6f);
    }
}

TEST(Product, VectorTimesSquareMatrix) {
    MatrixRam ram;
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ram.set_m3(kM, a);
    ram.set_vec(kV, 1, -1, 2);
    ram.set_vec(kOut, 99, 99, 99);
    // The first argument is the size n, and n = 0 writes nothing. For n = 3, output j is the sum
    // over i of v[i]·A[i][j]: 1·1 - 1·4 + 2·7 = 11 for j = 0.
    Call(ram).args({0, kM, kV, kOut}).run(func_80056D44);
    expect_vec(ram, kOut, 99, 99, 99, 0);
    Call(ram).args({3, kM, kV, kOut}).run(func_80056D44);
    expect_vec(ram, kOut, 1 - 4 + 14, 2 - 5 + 16, 3 - 6 + 18, 0);
    ram.set_f32(kOut + 8, 99);
    // With n = 2 the first four floats are read as a packed 2 x 2, and only two outputs are
    // written, so the third float keeps 99.
    Call(ram).args({2, kM, kV, kOut}).run(func_80056D44);  // A read as 2 x 2: {1 2; 3 4}
    expect_vec(ram, kOut, 1 - 3, 2 - 4, 99, 0);
}

TEST(Construct, IdentitiesUseTheGamesUnitValue) {
    MatrixRam ram;
    // Different values at 0x8001BA00 and 0x8001BA04 show that the 3 x 3 identity takes its unit
    // from the first and the 4 x 4 identity from the second.
    ram.set_f32(0x8001BA00, 2.0f);
    ram.set_f32(0x8001BA04, 3.0f);
    for (uint32_t i = 0; i < 16; i++) ram.set_f32(kM + 4 * i, 7.0f);
    Call(ram).args({kM}).run(func_80056BD0);
    expect_identity(ram, kM, 2.0f, 0);
    // The tenth float stays 7, so the 3 x 3 identity writes only nine floats.
    EXPECT_EQ(ram.f32(kM + 36), 7.0f);
    Call(ram).args({kN}).run(func_80056C10);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(ram.f32(kN + Mtx4f::at(r, c)), r == c ? 3.0f : 0.0f);
        }
    }
}

TEST(Construct, ComposeAndDecompose) {
    MatrixRam ram;
    ram.rotation(kM, 0.4f, 1, 0, 0);
    ram.set_vec(kT, 5, -6, 7);
    Call(ram).args({kT, kM, kN}).run(mtx4f_compose);
    EXPECT_EQ(ram.f32(kN + Mtx4f::at(3, 3)), 1.0f);
    EXPECT_EQ(ram.f32(kN + Mtx4f::at(1, 3)), 0.0f);
    EXPECT_EQ(ram.f32(kN + Mtx4f::at(1, 2)), ram.m3(kM, 1, 2));
    const std::vector<uint8_t> before = ram.bytes(0x80200000, 0x300);
    // With null outputs, decompose writes nothing in the whole 0x300-byte scratch area.
    Call(ram).args({kN, 0, 0}).run(mtx4f_decompose);
    EXPECT_EQ(ram.bytes(0x80200000, 0x300), before);
    Call(ram).args({kN, kV, kOut}).run(mtx4f_decompose);
    expect_vec(ram, kV, 5, -6, 7, 0);
    for (int i = 0; i < 9; i++) EXPECT_EQ(ram.f32(kOut + 4 * i), ram.f32(kM + 4 * i));
}

TEST(Construct, ToleranceComparison) {
    MatrixRam ram;
    const float a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case { int index; float delta; int32_t expected; };
    // Index -1 means no element is changed. Expected results: a change of 5e-5 still counts as
    // equal (1), 2e-4 and -1 count as different (0), and a NaN element counts as equal (1).
    const Case cases[] = {{-1, 0, 1}, {4, 5e-5f, 1}, {8, 2e-4f, 0}, {0, -1.0f, 0},
                          {3, std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Case& c : cases) {
        ram.set_m3(kM, a);
        ram.set_m3(kN, a);
        if (c.index >= 0) ram.set_f32(kN + 4 * c.index, a[c.index] + c.delta);
        EXPECT_EQ(Call(ram).args({kM, kN}).run(func_80056F50).v0(), c.expected) << c.index;
    }
}

TEST(Fixed, DisplayMatrixRoundTripsWithTheGamesFactors) {
    MatrixRam ram;
    ram.rotation(kM, 0.9f, 0, 0, 1);
    ram.set_vec(kT, 1.5f, -2.25f, 300.0f);
    // Arguments are translation, rotation, a float factor passed as bits, and the fixed-point
    // output. Integer halves fill the first 32 bytes and fractions the next 32.
    Call(ram).args({kT, kM, bits(2.0f), kFixed}).run(func_800577E8);
    // [3][3] is exactly 1.0: integer half 1 in the lower half of word 7, fraction 0.
    EXPECT_EQ(ram.word(kFixed + 28) & 0xFFFF, 1u);
    EXPECT_EQ(ram.word(kFixed + 60) & 0xFFFF, 0u);
    // Column 3 of rows 0-2 is zero.
    EXPECT_EQ(ram.word(kFixed + 4) & 0xFFFF, 0u);
    // The inverse takes the same factor in f12 and recovers the translation to 1e-4 and the
    // rotation to 1e-3.
    Call(ram).f12(2.0f).args({0, kFixed, kV, kOut}).run(func_800578C0);
    expect_vec(ram, kV, 1.5f, -2.25f, 300.0f, 1e-4f);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(ram.f32(kOut + 4 * i), ram.f32(kM + 4 * i), 1e-3f);

    // The rotation-only form and the plain conversion against the SDK's float copy.
    Call(ram).args({kM, kFixed}).run(func_80057970);
    Call(ram).args({kFixed, kN}).run(func_80057AC0);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(ram.f32(kN + Mtx4f::at(r, c)), ram.m3(kM, r, c), 2e-5f);
        }
        // The rotation-only form zeroes row 3 and column 3 apart from (3, 3), which reads back as
        // exactly 1.
        EXPECT_EQ(ram.f32(kN + Mtx4f::at(r, 3)), 0.0f);
        EXPECT_EQ(ram.f32(kN + Mtx4f::at(3, r)), 0.0f);
    }
    EXPECT_EQ(ram.f32(kN + Mtx4f::at(3, 3)), 1.0f);

    ram.set_f32(0x8001BA74, 32768.0f);  // the game's factor, not the SDK's 65536
    // The values run from -4.5 to 10.5 in halves, all exact in fixed point. With the factor
    // halved, each reads back halved: -4.5 returns as -2.25.
    for (uint32_t i = 0; i < 16; i++) ram.set_f32(kOut + 4 * i, static_cast<float>(i) - 4.5f);
    Call(ram).args({kOut, kFixed}).run(mtxf_to_mtx);
    Call(ram).args({kFixed, kN}).run(func_80057AC0);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(ram.f32(kN + 4 * i), (static_cast<float>(i) - 4.5f) / 2);
}

TEST(AngleAxis, RecoversAngleAndAxis) {
    MatrixRam ram;
    const uint32_t angle = kF;
    Call(ram).args({kM}).run(func_80056BD0);
    // The identity gives angle 0 and the default axis (1, 0, 0) exactly.
    Call(ram).args({kM, angle, kV}).run(func_800572D8);
    EXPECT_EQ(ram.f32(angle), 0.0f);
    expect_vec(ram, kV, 1, 0, 0, 0);

    ram.rotation(kM, 1.0f, 0, 1, 0);
    Call(ram).args({kM, angle, kV}).run(func_800572D8);
    EXPECT_NEAR(ram.f32(angle), 1.0f, 1e-4f);
    expect_vec(ram, kV, 0, 1, 0, 1e-3f);

    ram.rotation(kM, kPi, 0, 0, 1);
    Call(ram).args({kM, angle, kV}).run(func_800572D8);
    EXPECT_EQ(ram.f32(angle), kPi);
    // For a half turn the axis sign is not checked, only that the axis lies along z.
    EXPECT_GT(ram.f32(kV + 8), 0.99f);

    const float s = 1.0f / std::sqrt(3.0f);
    ram.rotation(kM, 2.0f, s, -s, s);
    Call(ram).args({kM, angle, kV}).run(func_800572D8);
    EXPECT_NEAR(ram.f32(angle), 2.0f, 1e-4f);
    expect_vec(ram, kV, s, -s, s, 1e-3f);

    // func_80057280 returns the cosine of the rotation angle: cos 2 here and -1 for the half turn.
    EXPECT_NEAR(Call(ram).args({kM}).run(func_80057280).f0(), std::cos(2.0f), 1e-5f);
    ram.rotation(kM, kPi, 0, 0, 1);
    EXPECT_NEAR(Call(ram).args({kM}).run(func_80057280).f0(), -1.0f, 1e-6f);
}

TEST(AngleAxis, RotationVectorRoundTrips) {
    MatrixRam ram;
    const float s = 1.0f / std::sqrt(2.0f);
    ram.rotation(kM, 2.5f, s, 0, -s);
    // Rotation vector = axis times angle, so 2.5·s, 0, -2.5·s.
    Call(ram).args({kM, kT}).run(func_8005759C);
    expect_vec(ram, kT, 2.5f * s, 0, -2.5f * s, 1e-3f);
    Call(ram).args({kT, kN}).run(mtx3f_axis_angle);
    // The axis comes from square roots of the diagonal, a few ten-thousandths off in f32.
    for (int i = 0; i < 9; i++) EXPECT_NEAR(ram.f32(kN + 4 * i), ram.f32(kM + 4 * i), 5e-4f);
    // Shorter than the threshold: the game's identity value, no rotation.
    ram.set_f32(0x8001BA18, 3.0f);
    // A length of 1e-7 is below the threshold.
    ram.set_vec(kT, 1e-7f, 0, 0);
    Call(ram).args({kT, kN}).run(mtx3f_axis_angle);
    expect_identity(ram, kN, 3.0f, 0);
}

TEST(AngleAxis, OrthonormalisingKeepsRowZero) {
    MatrixRam ram;
    ram.rotation(kM, 0.8f, 0.6f, 0.8f, 0);
    float before[9];
    for (int i = 0; i < 9; i++) before[i] = ram.f32(kM + 4 * i);
    // An orthonormal rotation must come back unchanged to 1e-6.
    Call(ram).args({kM}).run(func_800575DC);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(ram.f32(kM + 4 * i), before[i], 1e-6f);
    const float skewed[9] = {2, 0, 0, 0.3f, 1, 0, 0, 0.2f, 3};
    ram.set_m3(kM, skewed);
    Call(ram).args({kM}).run(func_800575DC);
    expect_vec(ram, kM, 1, 0, 0);
    Call(ram).args({kM, kM, kOut}).run(func_80057778);
    expect_identity(ram, kOut);
}

TEST(Orientation, FromDirectionAngles) {
    MatrixRam ram;
    ram.set_vec(kV, 1, 2, 2);
    // Direction (1, 2, 2) gives angle atan2(y, x) = atan2(2, 1) and angle atan2(z, sqrt(x² + y²))
    // = atan2(2, √5).
    Call(ram).args({kV, kF, kF + 4}).run(func_80057B38);
    EXPECT_NEAR(ram.f32(kF), std::atan2(2.0f, 1.0f), 1e-6f);
    EXPECT_NEAR(ram.f32(kF + 4), std::atan2(2.0f, std::sqrt(5.0f)), 1e-6f);
    // Rebuilding from the two angles in f12 and f14 puts the unit direction (1, 2, 2)/3 in row 0.
    Call(ram).f12(ram.f32(kF)).f14(ram.f32(kF + 4)).args({0, 0, kM}).run(func_80057BAC);
    expect_vec(ram, kM, 1.0f / 3, 2.0f / 3, 2.0f / 3);
    Call(ram).args({kM, kM, kOut}).run(func_80057778);
    expect_identity(ram, kOut);
}

TEST(Orientation, BasisAroundADirection) {
    MatrixRam ram;
    ram.set_f32(0x8001BA7C, 5.0f);
    ram.set_vec(kV, 0, 0, 0);
    // A zero direction gives the identity scaled by 0x8001BA7C, here 5.
    Call(ram).args({kV, kM}).run(func_80057C6C);
    expect_identity(ram, kM, 5.0f, 0);
    ram.set_vec(kV, 0, 3, 4);
    Call(ram).args({kV, kM}).run(func_80057C6C);
    // (0, 3, 4) normalizes to (0, 0.6, 0.8) in row 0.
    expect_vec(ram, kM, 0, 0.6f, 0.8f);
    Call(ram).args({kM, kM, kOut}).run(func_80057778);
    expect_identity(ram, kOut);
    // Along the first reference axis the cross product vanishes and the fallback axis is used.
    ram.set_vec(kV, 0, 0, 2);
    Call(ram).args({kV, kM}).run(func_80057C6C);
    expect_vec(ram, kM + 12, 0, 1, 0);
}

TEST(Orientation, SplitsTiltFromTurn) {
    MatrixRam ram;
    ram.rotation(kN, 0.5f, 1, 0, 0);
    ram.rotation(kOut2, 1.2f, 0, 0, 1);
    // The product is built as turn x tilt.
    Call(ram).args({kOut2, kN, kM}).run(mtx3f_concat);  // tilt about x, then turn about z
    Call(ram).args({kM, kOut, kT + 0x100}).run(func_80057D28);
    const uint32_t rest = kT + 0x100;
    // Row 2 of the rest part is (0, 0, 1), so the rest turns about z only.
    expect_vec(ram, rest + 24, 0, 0, 1, 1e-5f);
    // M = rest x transpose(tilt).
    Call(ram).args({kOut, kOut2 + 0x100}).run(mtx3f_transpose);
    Call(ram).args({kOut2 + 0x100, rest, kOut2 + 0x200}).run(mtx3f_concat);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(ram.f32(kOut2 + 0x200 + 4 * i), ram.f32(kM + 4 * i), 1e-5f);

    const std::vector<uint8_t> before = ram.bytes(0x80200000, 0x400);
    // With null outputs, nothing in the 0x400-byte scratch area changes.
    Call(ram).args({kM, 0, 0}).run(func_80057D28);
    EXPECT_EQ(ram.bytes(0x80200000, 0x400), before);

    // Already upright: identity tilt, the rest a copy.
    ram.rotation(kM, 0.3f, 0, 0, 1);
    Call(ram).args({kM, kOut, rest}).run(func_80057D28);
    // For a pure turn about z the tilt is exactly the identity and the rest an exact copy.
    expect_identity(ram, kOut, 1.0f, 0);
    for (int i = 0; i < 9; i++) EXPECT_EQ(ram.f32(rest + 4 * i), ram.f32(kM + 4 * i));
}

TEST(Orientation, ValuesAlongAndAcrossADirection) {
    MatrixRam ram;
    ram.set_vec(kV, 1, 2, -2);
    Call(ram).args({kV, bits(4.0f), bits(4.0f), kM}).run(func_80057EA4);
    expect_identity(ram, kM, 4.0f, 1e-5f);
    Call(ram).args({kV, bits(3.0f), bits(1.0f), kM}).run(func_80057EA4);
    const float n[3] = {1.0f / 3, 2.0f / 3, -2.0f / 3};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            // With n = (1, 2, -2)/3 the result is I + (3 - 1)·n·nᵀ. For example, element (0, 0) is
            // 1 + 2/9.
            EXPECT_NEAR(ram.m3(kM, r, c), (r == c ? 1.0f : 0.0f) + 2.0f * n[r] * n[c], 1e-5f);
        }
    }
    ram.set_f32(0x8001BA90, 6.0f);
    ram.set_vec(kV, 0, 0, 0);
    // A zero direction gives the identity scaled by 0x8001BA90, here 6.
    Call(ram).args({kV, bits(3.0f), bits(1.0f), kM}).run(func_80057EA4);
    expect_identity(ram, kM, 6.0f, 0);
}

} // namespace
