// Kinematic chains over console-RAM bodies with the real transforms, point motion and
// constraint split: the world inverse inertia, response rows that skip fixed links and hand the
// blocked part of the direction up the chain, and re-parenting that keeps the world pose and
// world motion. The world's detach and attach are recording fakes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
std::vector<std::string> calls;
std::string low(uint32_t v) { return std::to_string(v & 0xFFFF); }
uint32_t u(uint64_t r) { return static_cast<uint32_t>(r); }
} // namespace

extern "C" void func_8008C590(uint8_t*, mivora_context* ctx) { calls.push_back("detach " + low(u(ctx->r5))); }
extern "C" void func_8008C148(uint8_t* rdram, mivora_context* ctx) {
    calls.push_back("attach " + low(u(ctx->r5)) + " under " + low(mivora::read_u32(rdram, u(ctx->r5) + quorix::game::GameObject::kParent)));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;
namespace C = ContactRecord;
namespace R = ResponseRow;
using V = std::array<float, 3>;
using M = std::array<float, 9>;

constexpr uint32_t kWorld = 0x80400000, kBody = 0x80410000, kParent = 0x80410400, kGrandparent = 0x80410800,
                   kClass = 0x80420000, kRecorders = 0x80421000, kVectors = 0x80430000, kSide = 0x80440000,
                   kRows = 0x80450000;

M about_z(float a) { return {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1}; }
V times(const V& v, const M& m) {
    return {v[0] * m[0] + v[1] * m[3] + v[2] * m[6], v[0] * m[1] + v[1] * m[4] + v[2] * m[7], v[0] * m[2] + v[1] * m[5] + v[2] * m[8]};
}

class Chains : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        quorix_test::game_data::plant_all(ram);
        ram.set_f32(body_data::kResponseNumerator, 1.0f);
        ram.set_f32(body_data::kDirectionNone, 1e-6f);
        // The velocity setters store what they are given.
        auto velocity = [](uint8_t* rdram, mivora_context* ctx) {
            for (uint32_t k = 0; k < 12; k += 4) {
                mivora::write_u32(rdram, u(ctx->r4) + GameObject::kVelocity + k, mivora::read_u32(rdram, u(ctx->r5) + k));
            }
        };
        auto angular = [](uint8_t* rdram, mivora_context* ctx) {
            for (uint32_t k = 0; k < 12; k += 4) {
                mivora::write_u32(rdram, u(ctx->r4) + GameObject::kAngularVelocity + k, mivora::read_u32(rdram, u(ctx->r5) + k));
            }
        };
        ClassBuilder(ram, kClass)
            .flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kSetVelocity, velocity, kRecorders)
            .slot(ObjectClass::kSetAngularVelocity, angular, kRecorders + 0x10);
        for (const uint32_t b : {kBody, kParent, kGrandparent}) {
            ram.set_word(b + GameObject::kClass, kClass);
            ram.set_word(b + GameObject::kWorld, kWorld);
            rotation(b + GameObject::kLocalRotation, about_z(0));
            rotation(b + GameObject::kWorldRotation, about_z(0));
            rotation(b + GameObject::kHomeRotation, about_z(0));
            vec(b + B::kInertia, {1, 1, 1});
            ram.set_f32(b + B::kMass, 1);
        }
    }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void rotation(uint32_t at, const M& m) {
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(at + 4 * k, m[k]);
        }
    }
    M rotation(uint32_t at) const {
        M m{};
        for (uint32_t k = 0; k < 9; k++) {
            m[k] = ram.f32(at + 4 * k);
        }
        return m;
    }
    static void expect_near(const V& expected, const V& got) {
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(expected[k], got[k], 1e-5) << k;
        }
    }
    int rows(const V& direction) {
        vec(kVectors, direction);
        return Call(ram).args({0, kSide, kVectors, kRows}).run(func_800801C0).v0();
    }
    V row_linear(int i) const { return vec(kRows + R::kSize * static_cast<uint32_t>(i) + R::kLinear); }
    V row_angular(int i) const { return vec(kRows + R::kSize * static_cast<uint32_t>(i) + R::kAngular); }
    uint32_t row_body(int i) const { return ram.word(kRows + R::kSize * static_cast<uint32_t>(i) + R::kBody); }

    ConsoleRam ram;
};

TEST_F(Chains, InverseInertiaWorksInTheBodysAxes) {
    vec(kVectors, {2, 4, 8});
    Call(ram).args({kBody, kVectors, kVectors + 0x10}).run(func_80080144);
    expect_near({2, 4, 8}, vec(kVectors + 0x10));   // unit moments, identity: unchanged
    // Moments (2, 4, 8), turned a quarter about z: world x is the body's -y axis (moment 4).
    vec(kBody + B::kInertia, {2, 4, 8});
    rotation(kBody + GameObject::kWorldRotation, about_z(quorix_test::game_data::kHalfPi));
    vec(kVectors, {4, 0, 0});
    Call(ram).args({kBody, kVectors, kVectors + 0x10}).run(func_80080144);
    expect_near({1, 0, 0}, vec(kVectors + 0x10));
}

TEST_F(Chains, ResponseRowsSkipFixedLinksAndPassTheBlockedPartUp) {
    // The contact point is one unit along x from every body's origin.
    ram.set_word(kSide + C::kBody, kBody);
    vec(kSide + C::kPoint, {1, 0, 0});
    ram.set_f32(kBody + B::kMass, 2);
    vec(kBody + B::kInertia, {1, 4, 1});

    // A free top-level body takes the whole impulse: d / m and (r x d) / moments.
    EXPECT_EQ(1, rows({0, 0, 1}));
    EXPECT_EQ(kBody, row_body(0));
    expect_near({0, 0, 0.5f}, row_linear(0));
    expect_near({0, -0.25f, 0}, row_angular(0));

    // Under a free parent: a fixed body writes no row, its parent takes it all.
    ram.set_word(kBody + GameObject::kParent, kParent);
    ram.set_word(kBody + B::kLinearMode, 3);
    ram.set_word(kBody + B::kAngularMode, 3);
    EXPECT_EQ(1, rows({0, 0, 1}));
    EXPECT_EQ(kParent, row_body(0));
    expect_near({0, 0, 1}, row_linear(0));

    // A body that slides only normal to z (mode 2, axis z) passes the z impulse up, and its
    // angular row follows its own angular constraint; a body fixed only linearly passes the
    // direction on unchanged.
    struct Case {
        const char* name;
        uint32_t linear, angular;
        V body_linear, body_angular;
    };
    const Case cases[] = {
        {"normal to the axis", 2, 0, {0, 0, 0}, {0, -1, 0}},
        {"linearly fixed, turning", 3, 0, {0, 0, 0}, {0, -1, 0}},
        {"linearly fixed, turning about z only", 3, 1, {0, 0, 0}, {0, 0, 0}},
    };
    vec(kBody + B::kInertia, {1, 1, 1});
    vec(kBody + B::kLinearAxis, {0, 0, 1});
    vec(kBody + B::kAngularAxis, {0, 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_word(kBody + B::kLinearMode, c.linear);
        ram.set_word(kBody + B::kAngularMode, c.angular);
        EXPECT_EQ(2, rows({0, 0, 1}));
        EXPECT_EQ(kBody, row_body(0));
        expect_near(c.body_linear, row_linear(0));
        expect_near(c.body_angular, row_angular(0));
        EXPECT_EQ(kParent, row_body(1));
        expect_near({0, 0, 1}, row_linear(1));
    }
    // Sliding along the direction, the body absorbs it: one row.
    ram.set_word(kBody + B::kLinearMode, 1);
    EXPECT_EQ(1, rows({0, 0, 1}));
    expect_near({0, 0, 0.5f}, row_linear(0));
}

TEST_F(Chains, ReparentingKeepsTheWorldPoseAndMotion) {
    // The new parent stands at (5, 0, 0) turned a quarter about z, at rest.
    const M quarter = about_z(quorix_test::game_data::kHalfPi);
    vec(kParent + GameObject::kLocalPosition, {5, 0, 0});
    vec(kParent + GameObject::kWorldPosition, {5, 0, 0});
    rotation(kParent + GameObject::kLocalRotation, quarter);
    rotation(kParent + GameObject::kWorldRotation, quarter);
    // The body at (6, 2, 1), turned a little, moving.
    const M turned = about_z(0.3f);
    vec(kBody + GameObject::kLocalPosition, {6, 2, 1});
    vec(kBody + GameObject::kWorldPosition, {6, 2, 1});
    rotation(kBody + GameObject::kLocalRotation, turned);
    rotation(kBody + GameObject::kWorldRotation, turned);
    vec(kBody + GameObject::kVelocity, {1, 0, 0});
    vec(kBody + GameObject::kAngularVelocity, {0, 0, 0});
    vec(kBody + B::kLinearAxis, {1, 0, 0});

    Call(ram).args({kBody, kParent}).run(func_800824A0);
    EXPECT_EQ((std::vector<std::string>{"detach " + low(kBody), "attach " + low(kBody) + " under " + low(kParent)}), calls);
    EXPECT_EQ(kParent, ram.word(kBody + GameObject::kParent));
    // World = local turned by the parent plus its position.
    const V local = vec(kBody + GameObject::kLocalPosition);
    const V world = times(local, quarter);
    expect_near({6, 2, 1}, {world[0] + 5, world[1], world[2]});
    const M r = rotation(kBody + GameObject::kLocalRotation);
    for (int row = 0; row < 3; row++) {
        expect_near(times({turned[3 * row], turned[3 * row + 1], turned[3 * row + 2]}, {1, 0, 0, 0, 1, 0, 0, 0, 1}),
                    times({r[3 * row], r[3 * row + 1], r[3 * row + 2]}, quarter));
    }
    // The velocity and the constraint axis are kept in the world too.
    expect_near({1, 0, 0}, times(vec(kBody + GameObject::kVelocity), quarter));
    expect_near({1, 0, 0}, times(vec(kBody + B::kLinearAxis), quarter));

    // The same parent again changes nothing.
    calls.clear();
    Call(ram).args({kBody, kParent}).run(func_800824A0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Chains, RestingBodyReparentedUnderARestingParentStaysStill) {
    vec(kParent + GameObject::kWorldPosition, {0, 3, 0});
    vec(kParent + GameObject::kLocalPosition, {0, 3, 0});
    vec(kBody + GameObject::kWorldPosition, {1, 1, 1});
    vec(kBody + GameObject::kLocalPosition, {1, 1, 1});
    vec(kBody + GameObject::kVelocity, {0, 0, 0});
    Call(ram).args({kBody, kParent}).run(func_800824A0);
    expect_near({1, -2, 1}, vec(kBody + GameObject::kLocalPosition));
    EXPECT_EQ((V{0, 0, 0}), vec(kBody + GameObject::kVelocity));
    EXPECT_EQ((V{0, 0, 0}), vec(kBody + GameObject::kAngularVelocity));

    // Back to the top level: the world position returns and a visibility mode "as the parent"
    // becomes "by cells" (both fields), others stay.
    vec(kBody + GameObject::kWorldPosition, {1, 1, 1});
    ram.set_word(kBody + GameObject::kFlags, (2u << GameObject::kVisibilityShift) | (2u << GameObject::kCellMaskShift) | 1u);
    Call(ram).args({kBody, 0}).run(func_800824A0);
    expect_near({1, 1, 1}, vec(kBody + GameObject::kLocalPosition));
    EXPECT_EQ((3u << GameObject::kVisibilityShift) | (3u << GameObject::kCellMaskShift) | 1u, ram.word(kBody + GameObject::kFlags));
    EXPECT_EQ(0u, ram.word(kBody + GameObject::kParent));
    ram.set_word(kBody + GameObject::kFlags, 1u << GameObject::kVisibilityShift);
    ram.set_word(kBody + GameObject::kParent, kParent);
    Call(ram).args({kBody, 0}).run(func_800824A0);
    EXPECT_EQ(1u << GameObject::kVisibilityShift, ram.word(kBody + GameObject::kFlags));
}

} // namespace
