// The contact solver core and its coupling matrices over hand-built bodies and contacts in
// console RAM, with the real dense and complementarity solvers, contact refresh, point motion
// and random generator: a velocity-and-position call with nothing to do touches nothing; the
// velocity pass leaves no contact approaching, no negative impulse and no friction beyond its
// cone, draws one random number per contact, bounces differently each time and ends with the
// velocity limits and rest rule on every body of the island's runs; the resting
// form cancels approaching accelerations; the position pass pushes out within its budget, alone
// or with the velocity pass, and measures a part's move through its parent's rotation; the
// friction hook is told its side; the response rows never pass their 128-row scratch. The bodies' response-rows slot is a test
// slot for top-level rigid bodies (identity rotations) and for chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {

using namespace quorix::game;
namespace B = PhysicsBody;
namespace C = ContactRecord;
namespace R = ResponseRow;
using Vec = std::array<float, 3>;

std::vector<std::string> events;
struct HookCall {
    uint32_t contact, side, flags, rhs, limit;
    float dt, value;
    std::array<float, 3> tangent;
    uint32_t owner;
};
std::vector<HookCall> hook_calls;

uint32_t u(uint64_t r) { return static_cast<uint32_t>(r); }
Vec load(const uint8_t* rdram, uint32_t a) { return {mivora::read_f32(rdram, a), mivora::read_f32(rdram, a + 4), mivora::read_f32(rdram, a + 8)}; }
void store(uint8_t* rdram, uint32_t a, const Vec& v) {
    for (uint32_t k = 0; k < 3; k++) {
        mivora::write_f32(rdram, a + 4 * k, v[k]);
    }
}
float dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }

bool is_fixed(const uint8_t* rdram, uint32_t body) {
    return mivora::read_u32(rdram, body + B::kLinearMode) == B::kModeLocked &&
           mivora::read_u32(rdram, body + B::kAngularMode) == B::kModeLocked;
}

// One row for the first free body of the touched body's chain: the whole impulse, linear d / m,
// angular (r x d) / moments (the bodies keep identity rotations).
void rigid_rows(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t side = u(ctx->r5), direction = u(ctx->r6), out = u(ctx->r7);
    int32_t rows = 0;
    for (uint32_t b = mivora::read_u32(rdram, side + C::kBody); b != 0; b = mivora::read_u32(rdram, b + GameObject::kParent)) {
        if (is_fixed(rdram, b)) {
            continue;
        }
        const Vec d = load(rdram, direction);
        const Vec p = load(rdram, side + C::kPoint), c = load(rdram, b + GameObject::kWorldPosition);
        const Vec t = cross({p[0] - c[0], p[1] - c[1], p[2] - c[2]}, d);
        const float m = mivora::read_f32(rdram, b + B::kMass);
        const Vec moments = load(rdram, b + B::kInertia);
        mivora::write_u32(rdram, out + R::kBody, b);
        store(rdram, out + R::kLinear, {d[0] / m, d[1] / m, d[2] / m});
        store(rdram, out + R::kAngular, {t[0] / moments[0], t[1] / moments[1], t[2] / moments[2]});
        rows = 1;
        break;
    }
    ctx->r2 = static_cast<uint64_t>(rows);
}

// A row of d / (2 m) for the touched body and for every ancestor: a chain sharing the impulse.
void chain_rows(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t side = u(ctx->r5), direction = u(ctx->r6), out = u(ctx->r7);
    int32_t rows = 0;
    for (uint32_t b = mivora::read_u32(rdram, side + C::kBody); b != 0; b = mivora::read_u32(rdram, b + GameObject::kParent)) {
        const Vec d = load(rdram, direction);
        const float k = 0.5f / mivora::read_f32(rdram, b + B::kMass);
        const uint32_t row = out + R::kSize * static_cast<uint32_t>(rows++);
        mivora::write_u32(rdram, row + R::kBody, b);
        store(rdram, row + R::kLinear, {d[0] * k, d[1] * k, d[2] * k});
        store(rdram, row + R::kAngular, {0.0f, 0.0f, 0.0f});
    }
    ctx->r2 = static_cast<uint64_t>(rows);
}

// Three rows per side, all for the touched body, a third of the impulse each.
void triple_rows(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t side = u(ctx->r5), direction = u(ctx->r6), out = u(ctx->r7);
    const Vec d = load(rdram, direction);
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t row = out + R::kSize * i;
        mivora::write_u32(rdram, row + R::kBody, mivora::read_u32(rdram, side + C::kBody));
        store(rdram, row + R::kLinear, {d[0] / 3.0f, d[1] / 3.0f, d[2] / 3.0f});
        store(rdram, row + R::kAngular, {0.0f, 0.0f, 0.0f});
    }
    ctx->r2 = 3;
}

} // namespace

extern "C" void func_8008BD58(uint8_t*, mivora_context* ctx) {
    events.push_back("attachments n " + std::to_string(ctx->r5) + " dt " + std::to_string(std::bit_cast<float>(u(ctx->r7))));
}

namespace {

using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;

constexpr uint32_t kWorld = 0x80400000, kRootArray = 0x80400800, kBodyArray = 0x80400C00, kIsland = 0x80401000,
                   kContactArray = 0x80401400;
constexpr uint32_t kRigidClass = 0x80402000, kChainClass = 0x80402100, kTripleClass = 0x80402200,
                   kHookedClass = 0x80402300, kRecorders = 0x80403000;
constexpr uint32_t kBodies = 0x80420000, kBodyStride = 0x400, kContacts = 0x80440000;

uint32_t body(int i) { return kBodies + kBodyStride * static_cast<uint32_t>(i); }
uint32_t contact(int k) { return kContacts + C::kSize * static_cast<uint32_t>(k); }
int body_number(uint32_t a) { return static_cast<int>((a - kBodies) / kBodyStride); }

class ContactSolver : public ::testing::Test {
protected:
    void SetUp() override {
        events.clear();
        hook_calls.clear();
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        ram.set_f32(object_data::kClampLimit, 1e6f);
        ram.set_f32(object_data::kClampVelocity, 1e3f);
        ram.set_f32(object_data::kClampAngularVelocity, 1e3f);
        ram.set_f32(object_data::kClampRestThreshold, 1e-4f);
        ram.set_f32(body_data::kClampAbove, 1e6f);
        ram.set_f32(body_data::kClampLinearLength, 1e3f);
        ram.set_f32(body_data::kClampAngularLength, 1e3f);
        ram.set_f32(body_data::kClampRest, 1e-4f);
        auto corrections = [](uint8_t*, mivora_context* ctx) {
            events.push_back("corrections " + std::to_string(body_number(u(ctx->r4))) + " " + std::to_string(ctx->r5));
        };
        auto resting = [](uint8_t*, mivora_context* ctx) {
            events.push_back("resting hook " + std::to_string(body_number(u(ctx->r4))));
        };
        auto hook = [](uint8_t* rdram, mivora_context* ctx) {
            const uint32_t sp = u(ctx->r29);
            hook_calls.push_back({u(ctx->r5), u(ctx->r6), u(ctx->r7), mivora::read_u32(rdram, sp + 28),
                                  mivora::read_u32(rdram, sp + 32), mivora::read_f32(rdram, sp + 16),
                                  mivora::read_f32(rdram, sp + 20), load(rdram, mivora::read_u32(rdram, sp + 24)), u(ctx->r4)});
        };
        for (const auto& [at, rows] : {std::pair{kRigidClass, &rigid_rows}, std::pair{kChainClass, &chain_rows},
                                       std::pair{kTripleClass, &triple_rows}, std::pair{kHookedClass, &rigid_rows}}) {
            ClassBuilder built(ram, at);
            built.flags(ObjectClass::kFlagBody)
                .slot(solver_slots::kResponseRows, rows, kRecorders + (at - kRigidClass) / 4)
                .slot(ObjectClass::kApplyCorrections, corrections, kRecorders + 0x200 + (at - kRigidClass) / 4)
                .slot(solver_slots::kResting, resting, kRecorders + 0x400 + (at - kRigidClass) / 4);
            if (at == kHookedClass) {
                built.slot(solver_slots::kFriction, hook, kRecorders + 0x600);
            }
        }
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kArray, kRootArray);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kArray, kBodyArray);
    }

    // A top-level body (fixed: both modes locked) at `position` with identity rotations.
    int add_body(Vec position, float mass, Vec moments, bool fixed_body = false, uint32_t cls = kRigidClass, int parent = -1) {
        const int i = bodies++;
        const uint32_t b = body(i);
        for (uint32_t k = 0; k < kBodyStride; k += 4) {
            ram.set_word(b + k, 0);
        }
        ram.set_word(b + GameObject::kClass, cls);
        ram.set_word(b + GameObject::kWorld, kWorld);
        for (uint32_t r = 0; r < 3; r++) {
            ram.set_f32(b + GameObject::kLocalRotation + 16 * r, 1.0f);
            ram.set_f32(b + GameObject::kWorldRotation + 16 * r, 1.0f);
        }
        store(ram, b + GameObject::kLocalPosition, position);
        store(ram, b + GameObject::kWorldPosition, position);
        ram.set_f32(b + B::kMass, mass);
        store(ram, b + B::kInertia, moments);
        const uint32_t mode = fixed_body ? B::kModeLocked : B::kModeFree;
        ram.set_word(b + B::kLinearMode, mode);
        ram.set_word(b + B::kAngularMode, mode);
        const int32_t n = static_cast<int32_t>(ram.word(kWorld + GameWorld::kBodies + ListRecord::kCount));
        ram.set_word(kBodyArray + 4 * static_cast<uint32_t>(n), b);
        ram.set_word(kBodyArray + 4 * static_cast<uint32_t>(n + 1), 0);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, static_cast<uint32_t>(n + 1));
        ram.set_word(b + B::kBodyIndex, static_cast<uint32_t>(n));
        if (parent < 0) {
            const int32_t r = static_cast<int32_t>(ram.word(kWorld + GameWorld::kRootBodies + ListRecord::kCount));
            ram.set_word(kRootArray + 4 * static_cast<uint32_t>(r), b);
            ram.set_word(kRootArray + 4 * static_cast<uint32_t>(r + 1), 0);
            ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, static_cast<uint32_t>(r + 1));
            ram.set_word(b + B::kRootBodyIndex, static_cast<uint32_t>(r));
        } else {
            ram.set_word(b + GameObject::kParent, body(parent));
            ram.set_word(b + B::kRootBodyIndex, static_cast<uint32_t>(B::kNoIndex));
        }
        return i;
    }
    // A box of half extents h centred at c: mass m and its principal moments.
    int add_box(Vec c, Vec h, float m, uint32_t cls = kRigidClass) {
        const Vec moments{m / 3.0f * (h[1] * h[1] + h[2] * h[2]), m / 3.0f * (h[0] * h[0] + h[2] * h[2]),
                          m / 3.0f * (h[0] * h[0] + h[1] * h[1])};
        return add_body(c, m, moments, false, cls);
    }
    // A contact of A on B at a point with the normal from B towards A; its motion terms are made
    // by the game's refresh.
    int add_contact(int a, int b, Vec point, Vec normal, float gap, float friction = 0.5f, float restitution = 0.0f) {
        const int k = contacts++;
        const uint32_t c = contact(k);
        for (uint32_t i = 0; i < C::kSize; i += 4) {
            ram.set_word(c + i, 0);
        }
        for (const auto& [side, who] : {std::pair{C::kSideA, a}, std::pair{C::kSideB, b}}) {
            uint32_t root = body(who);
            while (ram.word(root + GameObject::kParent) != 0) {
                root = ram.word(root + GameObject::kParent);
            }
            ram.set_word(c + side + C::kRoot, root);
            ram.set_word(c + side + C::kBody, body(who));
            store(ram, c + side + C::kPoint, point);
        }
        store(ram, c + C::kNormal, normal);
        ram.set_f32(c + C::kSeparation, gap);
        ram.set_f32(c + C::kFriction, friction);
        ram.set_f32(c + C::kRestitution, restitution);
        ram.set_word(kContactArray + 4 * static_cast<uint32_t>(k), c);
        return k;
    }
    // The four bottom corners of a box on the plane below it.
    void add_corner_contacts(int box, int below, Vec h, float gap, float friction = 0.5f, float restitution = 0.0f) {
        const Vec c = load(ram, body(box) + GameObject::kWorldPosition);
        for (const float sx : {-1.0f, 1.0f}) {
            for (const float sy : {-1.0f, 1.0f}) {
                add_contact(box, below, {c[0] + sx * h[0], c[1] + sy * h[1], c[2] - h[2]}, {0.0f, 0.0f, 1.0f}, gap, friction,
                            restitution);
            }
        }
    }
    void refresh() { Call(ram).args({kWorld, static_cast<uint32_t>(contacts), kContactArray}).run(func_80052D0C); }
    void set_island(const std::vector<int>& members) {
        for (size_t i = 0; i < members.size(); i++) {
            ram.set_word(kIsland + 4 * static_cast<uint32_t>(i), body(members[i]));
        }
        island_size = static_cast<uint32_t>(members.size());
    }
    void solve(uint32_t flags, float dt = 1.0f / 30.0f, int count = -1) {
        Call(ram)
            .args({kWorld, island_size, kIsland, static_cast<uint32_t>(count < 0 ? contacts : count), kContactArray,
                   std::bit_cast<uint32_t>(dt), flags})
            .run(func_8008DB80);
    }
    float normal_velocity(int k) const { return dot(load(ram, contact(k) + C::kVelocityDifference), load(ram, contact(k) + C::kNormal)); }
    // A word the next second-heap push would overwrite.
    uint32_t next_saved_top() const {
        return HeapState::kSavedTops + 4 * (ram.word(HeapState::kSavedDepth) + 1);
    }

    ConsoleRam ram;
    int bodies = 0, contacts = 0;
    uint32_t island_size = 0;
};

TEST_F(ContactSolver, AVelocityAndPositionCallWithNothingToDoTouchesNothing) {
    struct Case {
        const char* name;
        float gap, approach;
        bool position, velocity;
    };
    const float gap_at = quorix_test::game_data::kContactGapTrigger, approach_at = quorix_test::game_data::kContactApproachTrigger;
    const Case cases[] = {
        {"every gap and approach at its trigger", gap_at, approach_at, false, false},
        {"a gap below its trigger", std::nextafter(gap_at, -1.0f), approach_at, true, false},
        {"an approach below its trigger", gap_at, std::nextafter(approach_at, -1.0f), false, true},
        // Both passes: the velocity pass ends by applying the position pass's corrections.
        {"a gap and an approach below their triggers", std::nextafter(gap_at, -1.0f), std::nextafter(approach_at, -1.0f), true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bodies = contacts = 0;
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 0);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 0);
        events.clear();
        const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
        const Vec h{0.5f, 0.5f, 0.5f};
        const int box = add_box({0, 0, 0.5f}, h, 1.0f);
        add_corner_contacts(box, floor, h, c.gap);
        store(ram, body(box) + GameObject::kVelocity, {0.0f, 0.0f, c.approach});
        refresh();
        set_island({box});
        for (int k = 0; k < contacts; k++) {
            ram.set_f32(contact(k) + C::kNormalImpulse, -7.0f);
            ram.set_f32(contact(k) + C::kApproachSpeed, -7.0f);
        }
        ram.set_word(next_saved_top(), 0xDEADBEEF);
        const uint32_t seed = ram.word(math_data::kRandomSeed);
        const uint32_t top = ram.word(HeapState::kSecondTop);
        solve(6);
        EXPECT_EQ(ram.word(HeapState::kSecondTop), top);
        EXPECT_EQ(ram.word(next_saved_top()) == 0xDEADBEEF, !c.position && !c.velocity) << "scratch taken";
        EXPECT_EQ(ram.word(math_data::kRandomSeed) != seed, c.velocity);
        EXPECT_EQ(ram.f32(contact(0) + C::kNormalImpulse) != -7.0f, c.velocity);
        EXPECT_EQ(ram.f32(contact(0) + C::kApproachSpeed) != -7.0f, c.velocity);
        const bool corrected = !events.empty() && events[0] == "corrections " + std::to_string(box) + " 0";
        EXPECT_EQ(corrected, c.position);
        EXPECT_EQ(load(ram, body(box) + GameObject::kVelocity)[2] != c.approach, c.velocity);
        EXPECT_EQ(events.size(), c.position ? 1u : 0u) << "the attachment pass belongs to the resting form";
    }
}

// Random boxes dropped on the floor and on each other without restitution (the planted base of
// 1 leaves e = 1): after the velocity pass no contact approaches, no normal impulse is negative and no friction impulse leaves its cone. The
// friction impulses y are read from the solve's scratch, found through the friction hook's
// limit pointer (y lies just above the limits in the second heap).
TEST_F(ContactSolver, TheVelocityPassLeavesNoContactApproachingAndFrictionInsideItsCone) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> spread(-1.0f, 1.0f), unit(0.0f, 1.0f);
    const float tolerance = 2e-3f;
    for (int trial = 0; trial < 60; trial++) {
        SCOPED_TRACE(trial);
        bodies = contacts = 0;
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 0);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 0);
        hook_calls.clear();
        const bool stacked = trial % 2 == 1;
        const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true, kHookedClass);
        const Vec h{0.5f + 0.3f * unit(random), 0.5f + 0.3f * unit(random), 0.5f};
        const int low = add_box({0, 0, h[2]}, h, 1.0f + unit(random), kHookedClass);
        add_corner_contacts(low, floor, h, 0.0f, unit(random));
        std::vector<int> island{low};
        if (stacked) {
            const int high = add_box({0.1f * spread(random), 0.1f * spread(random), 3 * h[2]}, h, 0.5f + unit(random), kHookedClass);
            add_corner_contacts(high, low, h, 0.0f, unit(random));
            island.push_back(high);
        }
        for (int b : island) {
            store(ram, body(b) + GameObject::kVelocity, {spread(random), spread(random), -2.0f * unit(random) - 0.1f});
            store(ram, body(b) + GameObject::kAngularVelocity, {0.5f * spread(random), 0.5f * spread(random), spread(random)});
        }
        refresh();
        set_island(island);
        solve(6);
        ASSERT_EQ(static_cast<int>(hook_calls.size()), 2 * contacts);
        const uint32_t limits = hook_calls[0].limit;
        const uint32_t y = limits + ((4u * static_cast<uint32_t>(contacts) + 7u) & ~7u);
        for (int k = 0; k < contacts; k++) {
            SCOPED_TRACE(k);
            const float x = ram.f32(contact(k) + C::kNormalImpulse);
            EXPECT_GE(normal_velocity(k), -tolerance);
            EXPECT_GE(x, 0.0f);
            EXPECT_EQ(ram.f32(limits + 4 * static_cast<uint32_t>(k)), x * ram.f32(contact(k) + C::kFriction));
            const float friction = ram.f32(y + 4 * static_cast<uint32_t>(k));
            EXPECT_GE(friction, 0.0f);
            EXPECT_LE(friction, x * ram.f32(contact(k) + C::kFriction) + 1e-6f);
        }
        for (const HookCall& call : hook_calls) {
            EXPECT_EQ(call.flags, 2u);   // velocity pass only: every gap is 0, at its trigger
        }
    }
}

// Each side's owner with a friction hook is called for the contact, side A first, and told the
// side it is called for: 0 for side A, 1 for side B.
TEST_F(ContactSolver, TheFrictionHookIsToldWhichSideItIsCalledFor) {
    struct Case {
        const char* what;
        bool hooked_box, hooked_floor;   // the box is side A, the floor side B
    };
    const Case cases[] = {{"only side A's owner hooked", true, false},
                          {"only side B's owner hooked", false, true},
                          {"both owners hooked", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bodies = contacts = 0;
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 0);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 0);
        hook_calls.clear();
        const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true, c.hooked_floor ? kHookedClass : kRigidClass);
        const int box = add_box({2.0f, -1.0f, 0.5f}, {0.5f, 0.5f, 0.5f}, 1.0f, c.hooked_box ? kHookedClass : kRigidClass);
        add_contact(box, floor, {2.0f, -1.0f, 0.0f}, {0, 0, 1}, 0.0f);
        store(ram, body(box) + GameObject::kVelocity, {0.5f, 0.25f, -1.0f});
        refresh();
        set_island({box});
        solve(6);
        std::vector<std::pair<uint32_t, uint32_t>> got, expected;
        for (const HookCall& call : hook_calls) {
            EXPECT_EQ(call.contact, contact(0));
            got.push_back({call.owner, call.side});
        }
        if (c.hooked_box) expected.push_back({body(box), 0});
        if (c.hooked_floor) expected.push_back({body(floor), 1});
        EXPECT_EQ(got, expected);
    }
}

TEST_F(ContactSolver, TheVelocityPassDrawsOneRandomNumberPerContactAndBouncesDifferentlyEachTime) {
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
    const Vec h{0.5f, 0.5f, 0.5f};
    const int box = add_box({0, 0, 0.5f}, h, 1.0f);
    add_corner_contacts(box, floor, h, 0.0f, 0.0f, 0.5f);
    const Vec v0{0.0f, 0.0f, -3.0f};
    store(ram, body(box) + GameObject::kVelocity, v0);
    refresh();
    set_island({box});
    ram.set_word(math_data::kRandomSeed, 11);
    solve(6);
    const uint32_t seed = ram.word(math_data::kRandomSeed);
    const Vec first = load(ram, body(box) + GameObject::kVelocity);
    EXPECT_GT(first[2], 0.0f) << "it bounces";
    EXPECT_FLOAT_EQ(ram.f32(contact(0) + C::kApproachSpeed), 3.0f);

    ram.set_word(math_data::kRandomSeed, 11);
    for (int k = 0; k < contacts; k++) {
        EXPECT_NE(ram.word(math_data::kRandomSeed), seed) << "advanced only " << k << " times";
        Call(ram).run(func_80099A34);
    }
    EXPECT_EQ(ram.word(math_data::kRandomSeed), seed);

    store(ram, body(box) + GameObject::kVelocity, v0);
    store(ram, body(box) + GameObject::kAngularVelocity, {0.0f, 0.0f, 0.0f});
    refresh();
    solve(6);
    const Vec second = load(ram, body(box) + GameObject::kVelocity);
    EXPECT_GT(second[2], 0.0f);
    EXPECT_NE(first[2], second[2]);
}

TEST_F(ContactSolver, TheRestingFormCancelsApproachingAccelerationsAndSettlesTheIsland) {
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
    const Vec h{0.5f, 0.5f, 0.5f};
    const int box = add_box({0, 0, 0.5f}, h, 2.0f);
    const int top = add_box({0, 0, 1.5f}, h, 1.0f);
    add_corner_contacts(box, floor, h, 0.0f);
    add_corner_contacts(top, box, h, 0.0f);
    store(ram, body(box) + GameObject::kVelocity, {0.2f, 0.0f, -0.3f});
    store(ram, body(top) + GameObject::kVelocity, {0.0f, 0.1f, -0.5f});
    store(ram, body(top) + B::kLinearAcceleration, {0.0f, 0.0f, -9.8f});
    set_island({box, top});
    const float dt = 1.0f / 30.0f;
    solve(1, dt);
    for (int b : {box, top}) {
        EXPECT_EQ(ram.word(body(b) + B::kSolverFlags) & B::kFlagSettled, B::kFlagSettled) << b;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"resting hook 1", "resting hook 2",
                                                "attachments n 2 dt " + std::to_string(dt)}));
    for (int k = 0; k < contacts; k++) {
        SCOPED_TRACE(k);
        const Vec v = load(ram, contact(k) + C::kVelocityDifference), a = load(ram, contact(k) + C::kSecondTermDifference);
        const Vec n = load(ram, contact(k) + C::kNormal);
        EXPECT_GE((dot(v, n) + dt * dot(a, n)) / dt, -1e-2f);
    }
    // Four coplanar corners share their support in more than one way, so single totals may be
    // negative; each box's support as a whole holds it up.
    for (int group = 0; group < 2; group++) {
        float support = 0.0f;
        for (int k = 4 * group; k < 4 * group + 4; k++) {
            support += ram.f32(contact(k) + C::kRestingValue);
        }
        EXPECT_GT(support, 0.0f) << group;
    }
    // The accelerations were cleared first: the pull of the top box's planted -9.8 is gone and
    // what remains pushes the boxes apart from the floor.
    EXPECT_GT(load(ram, body(box) + B::kLinearAcceleration)[2], 0.0f);
}

TEST_F(ContactSolver, TheRestingFormWithoutContactsRunsOnlyItsPrePass) {
    const int box = add_box({0, 0, 3.0f}, {0.5f, 0.5f, 0.5f}, 1.0f);
    store(ram, body(box) + B::kLinearAcceleration, {1.0f, 2.0f, 3.0f});
    set_island({box});
    ram.set_word(next_saved_top(), 0xDEADBEEF);
    solve(1, 0.5f);
    EXPECT_EQ(ram.word(next_saved_top()), 0xDEADBEEFu);
    EXPECT_EQ(ram.word(body(box) + B::kSolverFlags), B::kFlagSettled | B::kFlagBodyResting);
    EXPECT_EQ(load(ram, body(box) + B::kLinearAcceleration), (Vec{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(events, (std::vector<std::string>{"resting hook 0", "attachments n 1 dt 0.500000"}));
}

TEST_F(ContactSolver, TheStandAlonePrePassRestsTheFreeRunsWithoutSettlingThem) {
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
    const int box = add_box({0, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, 1.0f);
    const int part = add_body({0, 0, 0.7f}, 0.5f, {1, 1, 1}, true, kRigidClass, box);
    const int other = add_box({3, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, 1.0f);
    add_corner_contacts(box, floor, {0.5f, 0.5f, 0.5f}, 0.0f);
    for (int b : {floor, box, part, other}) {
        store(ram, body(b) + B::kLinearAcceleration, {0.0f, 0.0f, -9.8f});
    }
    store(ram, body(box) + GameObject::kVelocity, {0.0f, 0.0f, -1.0f});
    set_island({floor, box});
    Call(ram).args({kWorld, island_size, kIsland, static_cast<uint32_t>(contacts), kContactArray, f32_bits(0.25f)}).run(func_8008D434);
    // The fixed floor is passed over; the box's run is the box and its part; the other box is
    // not in the island.
    for (int b : {box, part}) {
        EXPECT_EQ(ram.word(body(b) + B::kSolverFlags), B::kFlagBodyResting) << b;
        EXPECT_EQ(load(ram, body(b) + B::kLinearAcceleration), (Vec{0.0f, 0.0f, 0.0f})) << b;
    }
    for (int b : {floor, other}) {
        EXPECT_EQ(ram.word(body(b) + B::kSolverFlags), 0u) << b;
        EXPECT_EQ(load(ram, body(b) + B::kLinearAcceleration)[2], -9.8f) << b;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"resting hook 1", "resting hook 2", "attachments n 2 dt 0.250000"}));
    EXPECT_FLOAT_EQ(normal_velocity(0), -1.0f) << "the contacts' motion terms are refreshed";
}

TEST_F(ContactSolver, ThePositionPassPushesOutPenetrationWithinItsBudget) {
    struct Case {
        const char* name;
        float budget, overlap_offset, expected_lift;
    };
    // Four corners 0.05 deep: the target leaves 0.01, so 0.04 is asked for. The budget is the
    // planted start plus the overlaps below the offset.
    const Case cases[] = {
        {"within the budget", 0.1f, 0.0f, 0.04f},
        {"scaled down to the budget", 0.0f, 0.045f, 4 * 0.005f},
        {"scaled down to the start alone (no overlap below the offset)", 0.03f, 0.05f, 0.03f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bodies = contacts = 0;
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 0);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 0);
        events.clear();
        ram.set_f32(contact_solver_data::kPositionBudget, c.budget);
        ram.set_f32(contact_solver_data::kBudgetOverlap, c.overlap_offset);
        const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
        const Vec h{0.5f, 0.5f, 0.5f};
        const int box = add_box({0, 0, 0.45f}, h, 1.0f);
        add_corner_contacts(box, floor, h, -0.05f);
        refresh();
        set_island({box});
        solve(6);
        const Vec lift = load(ram, body(box) + B::kPositionCorrection), turn = load(ram, body(box) + B::kRotationCorrection);
        EXPECT_NEAR(lift[2], c.expected_lift, 1e-4f);
        EXPECT_NEAR(lift[0], 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(turn[0]) + std::fabs(turn[1]) + std::fabs(turn[2]), 0.0f, 1e-4f);
        EXPECT_EQ(events, std::vector<std::string>{"corrections " + std::to_string(box) + " 0"});
        EXPECT_EQ(load(ram, body(box) + GameObject::kVelocity), (Vec{0.0f, 0.0f, 0.0f})) << "no velocity pass";
    }
}

// A velocity-and-position call with a box both sunk 0.05 into the floor and falling onto it runs
// both passes: the position pass pushes it out to the target (0.04 up, well within the budget),
// the velocity pass stops the fall (restitution 0: e is the base 1, so the impulses add up to
// mass x approach), and the position corrections are applied once after it.
TEST_F(ContactSolver, ACallWithBothPassesPushesOutStopsTheFallAndAppliesTheCorrections) {
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
    const Vec h{0.5f, 0.5f, 0.5f};
    const float mass = 2.0f, approach = 1.5f;
    const int box = add_box({0, 0, 0.45f}, h, mass);
    add_corner_contacts(box, floor, h, -0.05f);
    store(ram, body(box) + GameObject::kVelocity, {0.0f, 0.0f, -approach});
    refresh();
    set_island({box});
    solve(6);
    const Vec lift = load(ram, body(box) + B::kPositionCorrection);
    EXPECT_NEAR(lift[2], 0.04f, 1e-4f);
    EXPECT_NEAR(lift[0], 0.0f, 1e-5f);
    EXPECT_NEAR(lift[1], 0.0f, 1e-5f);
    EXPECT_EQ(events, std::vector<std::string>{"corrections " + std::to_string(box) + " 0"});
    float impulses = 0.0f;
    for (int k = 0; k < contacts; k++) impulses += ram.f32(contact(k) + C::kNormalImpulse);
    EXPECT_NEAR(impulses, mass * approach, 1e-4f);
    EXPECT_NEAR(load(ram, body(box) + GameObject::kVelocity)[2], 0.0f, 1e-5f);
}

// The velocity pass ends with the velocity limits and the rest rule on every body of each island
// body's run (the box and its part, which no contact touches): a bounce and the part's speed are
// cut to the limit and neither rests; a slow approach (below its trigger, without restitution)
// is stopped and leaves both at rest.
TEST_F(ContactSolver, TheVelocityPassEndsByLimitingEveryBodyOfTheIslandsRuns) {
    ram.set_f32(object_data::kClampLimit, 0.25f);
    ram.set_f32(object_data::kClampVelocity, 0.5f);
    struct Case {
        const char* name;
        float approach, restitution, part_speed;
        bool resting;
    };
    const Case cases[] = {{"a bounce", -3.0f, 0.5f, 3.0f, false}, {"a slow approach", -0.005f, 0.0f, 0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bodies = contacts = 0;
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 0);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 0);
        const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
        const Vec h{0.5f, 0.5f, 0.5f};
        const int box = add_box({0, 0, 0.5f}, h, 1.0f);
        const int part = add_body({0, 0, 1.2f}, 0.5f, {1, 1, 1}, false, kRigidClass, box);
        add_corner_contacts(box, floor, h, 0.0f, 0.0f, c.restitution);
        store(ram, body(box) + GameObject::kVelocity, {0.0f, 0.0f, c.approach});
        store(ram, body(part) + GameObject::kVelocity, {c.part_speed, 0.0f, 0.0f});
        for (const int b : {box, part}) ram.set_word(body(b) + GameObject::kFlags, c.resting ? 0u : GameObject::kFlagResting);
        refresh();
        set_island({box});
        solve(6);
        const Vec v = load(ram, body(box) + GameObject::kVelocity);
        if (c.resting) {
            EXPECT_LT(dot(v, v), 1e-4f);
        } else {
            EXPECT_GT(v[2], 0.0f) << "it bounces";
            EXPECT_NEAR(std::sqrt(dot(v, v)), 0.5f, 1e-6f);
            EXPECT_NEAR(load(ram, body(part) + GameObject::kVelocity)[0], 0.5f, 1e-6f);
        }
        for (const int b : {box, part}) {
            EXPECT_EQ((ram.word(body(b) + GameObject::kFlags) & GameObject::kFlagResting) != 0, c.resting) << b;
        }
    }
}

TEST_F(ContactSolver, CouplingAddsBothSidesOnTheDiagonalAndStaysZeroForUnrelatedContacts) {
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
    const int a = add_body({0, 0, 1.0f}, 2.0f, {1, 1, 1});
    const int b = add_body({0, 0, 3.0f}, 4.0f, {1, 1, 1});
    const int d = add_body({5, 0, 1.0f}, 1.0f, {1, 1, 1});
    add_contact(b, a, {0, 0, 2.0f}, {0, 0, 1}, 0.0f);   // through both centres
    add_contact(d, floor, {5, 0, 0}, {0, 0, 1}, 0.0f);
    constexpr uint32_t kStarts = 0x80480000, kRows = 0x80481000, kA = 0x80482000, kM = 0x80483000, kB = 0x80484000;
    constexpr uint32_t kDirections = 0x80485000;
    store(ram, kDirections, {0, 0, 1});
    store(ram, kDirections + 12, {1, 0, 0});
    Call(ram).args({0, 2, kContactArray, kDirections, kStarts, kRows, kA, kM, kB}).run(func_8008D5C0);
    EXPECT_EQ(ram.word(kStarts), 0u);
    EXPECT_EQ(ram.word(kStarts + 4), 2u);
    EXPECT_EQ(ram.word(kStarts + 8), 3u) << "the floor writes no row";
    EXPECT_FLOAT_EQ(ram.f32(kM), 1.0f / 4.0f + 1.0f / 2.0f);
    EXPECT_FLOAT_EQ(ram.f32(kB), -(1.0f / 4.0f + 1.0f / 2.0f));
    for (uint32_t off : {4u, 8u}) {
        EXPECT_EQ(ram.f32(kM + off), 0.0f);
        EXPECT_EQ(load(ram, kA + 3 * off), (Vec{0.0f, 0.0f, 0.0f}));
    }
    // Contact 1's direction is x, one unit below d's centre: 1 from the push, 1 from the turn;
    // B measures along its normal (z).
    EXPECT_FLOAT_EQ(ram.f32(kM + 12), 2.0f);
    EXPECT_EQ(ram.f32(kB + 12), -0.0f);
    for (int i : {a, b, d}) {
        EXPECT_EQ(ram.word(body(i) + B::kRowLink), 0u) << "row links are transient";
    }
}

TEST_F(ContactSolver, ASideOnAChildPartCollectsTheRowsOfThePartAndOfItsAncestors) {
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true, kChainClass);
    const int root = add_body({0, 0, 2.0f}, 1.0f, {1, 1, 1}, false, kChainClass);
    const int part = add_body({0, 0, 1.0f}, 0.5f, {1, 1, 1}, false, kChainClass, root);
    add_contact(part, floor, {0, 0, 0.5f}, {0, 0, 1}, 0.0f);
    constexpr uint32_t kStarts = 0x80480000, kRows = 0x80481000, kA = 0x80482000, kM = 0x80483000;
    // Part and root on side A, the floor on side B: 0.5/0.5 + 0.5/1 + 0.5/1 along a unit z.
    store(ram, 0x80485000, {0, 0, 1});
    Call(ram).args({0, 1, kContactArray, 0x80485000, kStarts, kRows, kA, kM, 0}).run(func_8008D5C0);
    EXPECT_EQ(ram.word(kStarts + 4), 3u);
    EXPECT_FLOAT_EQ(ram.f32(kM), 0.5f / 0.5f + 0.5f / 1.0f + 0.5f / 1.0f);
}

TEST_F(ContactSolver, ResponseRowsThatWouldPassTheirScratchLeaveTheirContactsOutOfTheSolve) {
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true, kTripleClass);
    const int box = add_body({0, 0, 1}, 1.0f, {1, 1, 1}, false, kTripleClass);
    constexpr int kCount = 30;   // six rows each: 21 fit in 128, the rest do not
    for (int k = 0; k < kCount; k++) {
        add_contact(box, floor, {0, 0, 0}, {0, 0, 1}, 0.0f);
    }
    constexpr uint32_t kStarts = 0x80480000, kRows = 0x80481000, kA = 0x80490000, kM = 0x804A0000;
    constexpr uint32_t kDirections = 0x80485000, kGuard = kRows + R::kSize * R::kCapacity;
    for (int k = 0; k < kCount; k++) {
        store(ram, kDirections + 12 * static_cast<uint32_t>(k), {0, 0, 1});
    }
    for (uint32_t i = 0; i < 0x400; i += 4) {
        ram.set_word(kGuard + i, 0xA5A5A5A5);
    }
    testing::internal::CaptureStderr();
    Call(ram).args({0, kCount, kContactArray, kDirections, kStarts, kRows, kA, kM, 0}).run(func_8008D5C0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("9 of 30 contacts left out"), std::string::npos) << log;
    for (uint32_t i = 0; i < 0x400; i += 4) {
        ASSERT_EQ(ram.word(kGuard + i), 0xA5A5A5A5u) << "written past the rows at +" << i;
    }
    EXPECT_EQ(ram.word(kStarts + 4 * 21), 126u);
    EXPECT_EQ(ram.word(kStarts + 4 * kCount), 126u);
    // Contacts that fit couple with each other (each side's last row is its body's link: a third
    // from each side); an impulse at a left-out one moves nothing, but impulses that fit still
    // move its bodies.
    EXPECT_FLOAT_EQ(ram.f32(kM + 4 * (0 * kCount + 20)), 2.0f / 3.0f);
    for (int i = 0; i < kCount; i++) {
        EXPECT_EQ(ram.f32(kM + 4 * static_cast<uint32_t>(25 * kCount + i)), 0.0f);
    }
    EXPECT_FLOAT_EQ(ram.f32(kM + 4 * (0 * kCount + 25)), 2.0f / 3.0f);
}

TEST_F(ContactSolver, ImpulsesReachAChildInItsParentsFrame) {
    const int root = add_body({0, 0, 0}, 1.0f, {1, 1, 1});
    const int part = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, false, kRigidClass, root);
    // The root turned a quarter turn about z: its x axis is the world's y.
    const float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 9; i++) {
        ram.set_f32(body(root) + GameObject::kWorldRotation + 4 * i, turn[i]);
    }
    constexpr uint32_t kStarts = 0x80480000, kRows = 0x80481000, kValues = 0x80482000;
    ram.set_words(kStarts, {0, 1, 2});
    ram.set_word(kRows + R::kBody, body(part));
    store(ram, kRows + R::kLinear, {0, 1, 0});
    store(ram, kRows + R::kAngular, {0, 0, 1});
    ram.set_word(kRows + R::kSize + R::kBody, body(root));
    store(ram, kRows + R::kSize + R::kLinear, {0, 1, 0});
    store(ram, kRows + R::kSize + R::kAngular, {1, 0, 0});
    ram.set_f32(kValues, 2.0f);
    ram.set_f32(kValues + 4, 3.0f);
    store(ram, body(part) + GameObject::kVelocity, {1, 1, 1});
    Call(ram).args({0, 2, 0, kStarts, kRows, kValues, GameObject::kVelocity, GameObject::kAngularVelocity}).run(func_8008D9D0);
    EXPECT_EQ(load(ram, body(part) + GameObject::kVelocity), (Vec{3, 1, 1})) << "world y is the parent's x";
    EXPECT_EQ(load(ram, body(part) + GameObject::kAngularVelocity), (Vec{0, 0, 2}));
    EXPECT_EQ(load(ram, body(root) + GameObject::kVelocity), (Vec{0, 3, 0})) << "a root takes world vectors";
    EXPECT_EQ(load(ram, body(root) + GameObject::kAngularVelocity), (Vec{3, 0, 0}));
}

// Under a turned parent the linear and the angular impulse are both expressed in the parent's
// frame: each component is the world vector's component along one of the parent's axes (the rows
// of its rotation +0x48). The parent here is turned a quarter about z and then tipped a quarter
// about its own x, so none of its axes lies along the world axis of the same name; a root takes
// the world vectors as they are.
TEST_F(ContactSolver, BothTheLinearAndTheAngularImpulseReachAChildAlongItsParentsAxes) {
    const int root = add_body({0, 0, 0}, 1.0f, {1, 1, 1});
    const int part = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, false, kRigidClass, root);
    // The parent's axes: x along world y, y along world z, z along world x.
    const std::array<Vec, 3> axes{{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};
    for (uint32_t r = 0; r < 3; r++) store(ram, body(root) + GameObject::kWorldRotation + 12 * r, axes[r]);
    struct Case {
        const char* what;
        int on;
        Vec linear, angular;
        float value;
    };
    const Case cases[] = {
        {"the child, a linear row", part, {1, 2, 3}, {0, 0, 0}, 2.0f},
        {"the child, an angular row", part, {0, 0, 0}, {1, 2, 3}, 2.0f},
        {"the child, both", part, {0, 1, 0}, {1, 0, 0}, -1.5f},
        {"the root, both", root, {1, 2, 3}, {3, 2, 1}, 2.0f},
    };
    constexpr uint32_t kStarts = 0x80480000, kRows = 0x80481000, kValues = 0x80482000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int b : {root, part}) {
            store(ram, body(b) + GameObject::kVelocity, {0, 0, 0});
            store(ram, body(b) + GameObject::kAngularVelocity, {0, 0, 0});
        }
        ram.set_words(kStarts, {0, 1});
        ram.set_word(kRows + R::kBody, body(c.on));
        store(ram, kRows + R::kLinear, c.linear);
        store(ram, kRows + R::kAngular, c.angular);
        ram.set_f32(kValues, c.value);
        Call(ram).args({0, 1, 0, kStarts, kRows, kValues, GameObject::kVelocity, GameObject::kAngularVelocity}).run(func_8008D9D0);
        const auto expected = [&](const Vec& row) {
            const Vec v{row[0] * c.value, row[1] * c.value, row[2] * c.value};
            return c.on == root ? v : Vec{dot(axes[0], v), dot(axes[1], v), dot(axes[2], v)};
        };
        EXPECT_EQ(load(ram, body(c.on) + GameObject::kVelocity), expected(c.linear));
        EXPECT_EQ(load(ram, body(c.on) + GameObject::kAngularVelocity), expected(c.angular));
    }
}

// The resting pre-pass clears both accumulated accelerations, linear (+0x90) and angular (+0x9C),
// of every body of a free body's run before the resting hooks, whether it runs inside the resting
// solve (without contacts) or on its own; a fixed body keeps both.
TEST_F(ContactSolver, TheRestingPrePassClearsBothAccelerationsOfTheFreeRuns) {
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "the pre-pass on its own" : "the resting solve without contacts");
        const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
        const int box = add_box({0, 0, 3.0f}, {0.5f, 0.5f, 0.5f}, 1.0f);
        const int part = add_body({0, 0, 3.2f}, 0.5f, {1, 1, 1}, false, kRigidClass, box);
        for (const int b : {floor, box, part}) {
            store(ram, body(b) + B::kLinearAcceleration, {1.0f, 2.0f, 3.0f});
            store(ram, body(b) + B::kAngularAcceleration, {-4.0f, 5.0f, -6.0f});
        }
        set_island({floor, box});
        if (alone) {
            Call(ram).args({kWorld, island_size, kIsland, 0, kContactArray, f32_bits(0.25f)}).run(func_8008D434);
        } else {
            solve(1, 0.25f);
        }
        for (const int b : {box, part}) {
            EXPECT_EQ(load(ram, body(b) + B::kLinearAcceleration), (Vec{0.0f, 0.0f, 0.0f})) << b;
            EXPECT_EQ(load(ram, body(b) + B::kAngularAcceleration), (Vec{0.0f, 0.0f, 0.0f})) << b;
        }
        EXPECT_EQ(load(ram, body(floor) + B::kLinearAcceleration), (Vec{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(load(ram, body(floor) + B::kAngularAcceleration), (Vec{-4.0f, 5.0f, -6.0f}));
    }
}

// ---- exact values ----

// The position pass with the box as side B and the floor as side A: four corners 0.05 deep, the
// budget the overlaps below the offset (4 x 0.005): the box is lifted 0.02.
TEST_F(ContactSolver, ThePositionPassScalesToItsBudgetWithTheBoxAsSideB) {
    ram.set_f32(contact_solver_data::kPositionBudget, 0.0f);
    ram.set_f32(contact_solver_data::kBudgetOverlap, 0.045f);
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
    const Vec h{0.5f, 0.5f, 0.5f};
    const int box = add_box({0, 0, 0.45f}, h, 1.0f);
    for (const float sx : {-1.0f, 1.0f}) {
        for (const float sy : {-1.0f, 1.0f}) {
            add_contact(floor, box, {sx * h[0], sy * h[1], -0.05f}, {0.0f, 0.0f, -1.0f}, -0.05f);
        }
    }
    refresh();
    set_island({box});
    solve(6);
    const Vec lift = load(ram, body(box) + B::kPositionCorrection), turn = load(ram, body(box) + B::kRotationCorrection);
    EXPECT_NEAR(lift[2], 0.02f, 1e-6f);
    EXPECT_NEAR(lift[0], 0.0f, 1e-6f);
    EXPECT_NEAR(lift[1], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(turn[0]) + std::fabs(turn[1]) + std::fabs(turn[2]), 0.0f, 1e-6f);
}

// One corner contact 0.05 deep on the box (side B), the budget the one overlap below the offset
// (0.005): the push at the corner turns the box as well as lifting it, and the budget is measured
// on the corner's displacement (turn x lever + lift), which it scales to exactly 0.005.
TEST_F(ContactSolver, ThePositionPassScalesAnOffCentreContactsDisplacementToTheBudget) {
    ram.set_f32(contact_solver_data::kPositionBudget, 0.0f);
    ram.set_f32(contact_solver_data::kBudgetOverlap, 0.045f);
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
    const Vec h{0.5f, 0.5f, 0.5f}, centre{0.0f, 0.0f, 0.45f}, corner{0.5f, 0.5f, -0.05f};
    const int box = add_box(centre, h, 1.0f);
    add_contact(floor, box, corner, {0.0f, 0.0f, -1.0f}, -0.05f);
    refresh();
    set_island({box});
    solve(6);
    const Vec lift = load(ram, body(box) + B::kPositionCorrection), turn = load(ram, body(box) + B::kRotationCorrection);
    const Vec r{corner[0] - centre[0], corner[1] - centre[1], corner[2] - centre[2]};
    const Vec e{turn[1] * r[2] - turn[2] * r[1] + lift[0], turn[2] * r[0] - turn[0] * r[2] + lift[1],
                turn[0] * r[1] - turn[1] * r[0] + lift[2]};
    EXPECT_GT(std::fabs(turn[0]) + std::fabs(turn[1]), 1e-3f) << "the box turns about a horizontal axis";
    EXPECT_NEAR(std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), 0.005f, 1e-6f);
}

// A three-level chain whose middle part is turned against its parent, so its local rotation
// (+0x18) and world rotation (+0x48) differ: each part's correction is stored in its parent's
// frame (through the parent's world rotation), and the budget measures the leaf's contact point
// moving through the local rotations up the chain: 3.5 x the impulse, scaled to the budget.
TEST_F(ContactSolver, ThePositionPassWalksAChainThroughItsPartsFrames) {
    ram.set_f32(contact_solver_data::kPositionBudget, 0.0f);
    ram.set_f32(contact_solver_data::kBudgetOverlap, 0.045f);
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true, kChainClass);
    const int root = add_body({0, 0, 2.0f}, 1.0f, {1, 1, 1}, false, kChainClass);
    const int middle = add_body({0, 0, 1.5f}, 0.5f, {1, 1, 1}, false, kChainClass, root);
    const int leaf = add_body({0, 0, 1.0f}, 0.25f, {1, 1, 1}, false, kChainClass, middle);
    // Quarter turns: the root about x, the middle about z against the root; the leaf follows
    // the middle. World rotations are local x parent's world (row vectors).
    const float rx[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0}, rz[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const float middle_world[9] = {0, 0, 1, -1, 0, 0, 0, -1, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const auto set_rotations = [&](int b, const float (&local)[9], const float (&world)[9]) {
        for (uint32_t i = 0; i < 9; i++) {
            ram.set_f32(body(b) + GameObject::kLocalRotation + 4 * i, local[i]);
            ram.set_f32(body(b) + GameObject::kWorldRotation + 4 * i, world[i]);
        }
    };
    set_rotations(root, rx, rx);
    set_rotations(middle, rz, middle_world);
    set_rotations(leaf, identity, middle_world);
    add_contact(leaf, floor, {0, 0, 0.5f}, {0, 0, 1}, -0.05f);
    refresh();
    set_island({root});
    solve(6);
    // One row per part and one for the floor, each 0.5 / mass: M = 2 + 1 + 0.5 + 0.5 = 4; the
    // target asks for 0.04, so x = 0.01. The leaf's point moves 3.5 x = 0.035 against a budget
    // of 0.005: every part of the root's run is scaled by 1/7.
    const float x = 0.01f, factor = 1.0f / 7.0f;
    const std::pair<int, Vec> expected[] = {
        {leaf, {2 * x * factor, 0, 0}},      // world z through the middle's world rotation
        {middle, {0, x * factor, 0}},        // world z through the root's
        {root, {0, 0, 0.5f * x * factor}},   // a root takes world vectors
    };
    for (const auto& [b, v] : expected) {
        const Vec got = load(ram, body(b) + B::kPositionCorrection);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], v[k], 1e-6f) << "part " << b << " axis " << k;
    }
}

// A single rigid body's contact response at a point: velocity change of the point per unit
// impulse along d (identity rotation, principal moments).
struct PointResponse {
    double mass;
    std::array<double, 3> moments, lever;
    std::array<double, 3> operator()(const std::array<double, 3>& d) const {
        const auto c = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
            return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        };
        std::array<double, 3> w = c(lever, d);
        for (int k = 0; k < 3; k++) w[k] /= moments[k];
        const std::array<double, 3> turn = c(w, lever);
        return {d[0] / mass + turn[0], d[1] / mass + turn[1], d[2] / mass + turn[2]};
    }
    std::array<double, 3> angular(const std::array<double, 3>& d) const {
        std::array<double, 3> w{lever[1] * d[2] - lever[2] * d[1], lever[2] * d[0] - lever[0] * d[2], lever[0] * d[1] - lever[1] * d[0]};
        for (int k = 0; k < 3; k++) w[k] /= moments[k];
        return w;
    }
};
using V3d = std::array<double, 3>;
double dot3(const V3d& a, const V3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3d add3(const V3d& a, const V3d& b, double k = 1.0) { return {a[0] + k * b[0], a[1] + k * b[1], a[2] + k * b[2]}; }

// A part under a root turned about a slanted axis (no entry of its rotation zero, none equal to
// its mirror across the diagonal), pushed along a normal slanted in x and y: the part's correction
// is the world push in its parent's axes (out[i] = sum over j of R[i][j] v[j]); the budget
// measures the contact point's move with that correction turned back through the parent's
// rotation +0x18 (out[j] = sum over i of e[i] R[i][j]) plus the root's own, and scales both.
TEST_F(ContactSolver, ThePositionPassTurnsAPartsDisplacementThroughItsParentsRotation) {
    ram.set_f32(contact_solver_data::kPositionBudget, 0.0f);
    ram.set_f32(contact_solver_data::kBudgetOverlap, 0.045f);
    struct Case {
        const char* what;
        V3d axis;
        double angle;
    };
    const Case cases[] = {{"0.7 about (1, 2, 3)", {1, 2, 3}, 0.7}, {"2.1 about (-2, 1, 0.5)", {-2, 1, 0.5}, 2.1}};
    const V3d n{0.36, 0.48, 0.8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bodies = contacts = 0;
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 0);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 0);
        const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true, kChainClass);
        const int root = add_body({0.5f, -0.25f, 2.0f}, 1.0f, {1, 1, 1}, false, kChainClass);
        const int part = add_body({0.5f, -0.25f, 1.0f}, 0.5f, {1, 1, 1}, false, kChainClass, root);
        // The turn (Rodrigues' formula), stored in both of the root's rotations.
        const double length = std::sqrt(dot3(c.axis, c.axis)), cs = std::cos(c.angle), sn = std::sin(c.angle);
        const V3d k{c.axis[0] / length, c.axis[1] / length, c.axis[2] / length};
        const double kx[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
        double r[3][3];
        for (uint32_t i = 0; i < 3; i++) {
            for (uint32_t j = 0; j < 3; j++) {
                const float v = static_cast<float>((i == j ? cs : 0.0) + sn * kx[i][j] + (1 - cs) * k[i] * k[j]);
                ram.set_f32(body(root) + GameObject::kLocalRotation + 12 * i + 4 * j, v);
                ram.set_f32(body(root) + GameObject::kWorldRotation + 12 * i + 4 * j, v);
                r[i][j] = v;
            }
        }
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                ASSERT_GT(std::fabs(r[i][j]), 0.05) << i << " " << j;
                if (i != j) {
                    ASSERT_GT(std::fabs(r[i][j] - r[j][i]), 0.05) << i << " " << j;
                }
            }
        }
        add_contact(part, floor, {0.5f, -0.25f, 0.5f}, {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])},
                    -0.05f);
        refresh();
        set_island({root});
        solve(6);
        // Rows of 0.5 / mass for the part, the root and the floor: M = 1 + 0.5 + 0.5; the target
        // asks for 0.04, so x = 0.02: the part is pushed 0.02 along n, the root 0.01.
        const double x = 0.02;
        V3d part_correction{}, back{};
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) part_correction[i] += r[i][j] * n[j] * x;
        }
        for (int j = 0; j < 3; j++) {
            for (int i = 0; i < 3; i++) back[j] += part_correction[i] * r[i][j];
        }
        const V3d root_correction{n[0] * 0.5 * x, n[1] * 0.5 * x, n[2] * 0.5 * x};
        const V3d moved = add3(back, root_correction);
        const double factor = 0.005 / std::sqrt(dot3(moved, moved));
        const Vec got_part = load(ram, body(part) + B::kPositionCorrection), got_root = load(ram, body(root) + B::kPositionCorrection);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(got_part[i], part_correction[i] * factor, 1e-7) << "part " << i;
            EXPECT_NEAR(got_root[i], root_correction[i] * factor, 1e-7) << "root " << i;
        }
    }
}

// The friction step of one contact after its normal impulse x: the sliding direction t of the
// point's tangential velocity vt (pointing against it), the friction impulse y within [0, mu x]
// solved with the normal impulse adjusting by d = Y y so the normal velocity stays as it was.
struct FrictionStep {
    V3d t;
    double y, d;
};
FrictionStep friction_step(const PointResponse& k, const V3d& n, const V3d& vt, double rhs_scale, double x, double mu) {
    const double speed = std::sqrt(dot3(vt, vt));
    const V3d t{-vt[0] / speed, -vt[1] / speed, -vt[2] / speed};
    const V3d kn = k(n), kt = k(t);
    const double m1 = dot3(n, kn);
    const double y_gain = -dot3(n, kt) / m1;
    const double m2 = dot3(t, kt) + dot3(kn, t) * y_gain;
    const double y = std::clamp(speed * rhs_scale / m2, 0.0, mu * x);
    return {t, y, y_gain * y};
}

// The resting form of one corner of a sliding box: the normal solve on the weighted velocity,
// the friction on the velocity after it, weighted by the friction's own weight (the two weights
// planted apart, and both 1.0): the resting value +0xA8 is x + d.
TEST_F(ContactSolver, TheRestingFormPinsTheRestingValueOfASlidingBoxsCorner) {
    struct Case {
        float velocity_weight, friction_weight;
    };
    for (const Case& c : {Case{1.0f, 1.0f}, Case{0.7f, 1.6f}}) {
        SCOPED_TRACE(std::to_string(c.velocity_weight) + " " + std::to_string(c.friction_weight));
        bodies = contacts = 0;
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 0);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 0);
        ram.set_f32(contact_solver_data::kRestingVelocityWeight, c.velocity_weight);
        ram.set_f32(contact_solver_data::kRestingFrictionWeight, c.friction_weight);
        const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
        const Vec h{0.5f, 0.5f, 0.5f};
        const float mass = 2.0f, mu = 0.3f;
        const int box = add_box({0, 0, 0.5f}, h, mass);
        add_contact(box, floor, {0.5f, 0.5f, 0.0f}, {0, 0, 1}, 0.0f, mu);
        const Vec v{1.0f, 0.25f, -0.5f};
        store(ram, body(box) + GameObject::kVelocity, v);
        set_island({box});
        const float dt = 1.0f / 30.0f;
        solve(1, dt);

        const Vec moments = load(ram, body(box) + B::kInertia);
        const PointResponse k{mass, {moments[0], moments[1], moments[2]}, {0.5, 0.5, -0.5}};
        const V3d n{0, 0, 1};
        const V3d vw{v[0] * c.velocity_weight, v[1] * c.velocity_weight, v[2] * c.velocity_weight};
        const double x = std::max(0.0, -(dot3(vw, n) / dt) / dot3(n, k(n)));
        // The friction sees the velocity weighted by its own weight plus the acceleration the
        // normal impulse gave the point.
        V3d vf = add3({v[0] * c.friction_weight, v[1] * c.friction_weight, v[2] * c.friction_weight}, k(n), x * dt);
        vf = add3(vf, n, -dot3(vf, n));
        const FrictionStep f = friction_step(k, n, vf, 1.0 / dt, x, mu);
        const float value = ram.f32(contact(0) + C::kRestingValue);
        EXPECT_NEAR(value, x + f.d, 1e-4 * std::fabs(x + f.d)) << "x " << x << " d " << f.d;
        EXPECT_NE(f.d, 0.0) << "the case must tell the friction's share apart";
    }
}

// The velocity pass of one corner of a sliding box at low friction (the limit binds): the
// friction's direction is that of the point's sliding after the normal impulse turned the box.
// Final velocities, spin and normal impulse against the same steps computed here.
TEST_F(ContactSolver, TheVelocityPassTakesFrictionFromTheVelocityAfterTheNormalImpulse) {
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
    const Vec h{0.5f, 0.5f, 0.5f};
    const float mass = 2.0f, mu = 0.2f;
    const int box = add_box({0, 0, 0.5f}, h, mass);
    add_contact(box, floor, {0.5f, 0.5f, 0.0f}, {0, 0, 1}, 0.0f, mu);
    const Vec v{1.0f, 0.0f, -0.5f};
    store(ram, body(box) + GameObject::kVelocity, v);
    refresh();
    set_island({box});
    solve(6);

    const Vec moments = load(ram, body(box) + B::kInertia);
    const PointResponse k{mass, {moments[0], moments[1], moments[2]}, {0.5, 0.5, -0.5}};
    const V3d n{0, 0, 1};
    const double e = quorix_test::game_data::kContactRestitutionBase; // restitution 0: the base alone
    const double approach = -dot3({v[0], v[1], v[2]}, n);
    const double x = std::max(0.0, approach * e / dot3(n, k(n)));
    V3d lin = add3({v[0], v[1], v[2]}, n, x / mass), spin = add3({0, 0, 0}, k.angular(n), x);
    const auto point_velocity = [&] {
        const V3d r = k.lever;
        return add3(lin, {spin[1] * r[2] - spin[2] * r[1], spin[2] * r[0] - spin[0] * r[2], spin[0] * r[1] - spin[1] * r[0]});
    };
    V3d vt = point_velocity();
    vt = add3(vt, n, -dot3(vt, n));
    const FrictionStep f = friction_step(k, n, vt, 1.0, x, mu);
    ASSERT_EQ(f.y, mu * x) << "the limit binds";
    const V3d impulse = add3({n[0] * f.d, n[1] * f.d, n[2] * f.d}, f.t, f.y);
    lin = add3(lin, impulse, 1.0 / mass);
    spin = add3(spin, k.angular(impulse));

    EXPECT_NEAR(ram.f32(contact(0) + C::kNormalImpulse), x, 1e-5 * x);
    const Vec got = load(ram, body(box) + GameObject::kVelocity), got_spin = load(ram, body(box) + GameObject::kAngularVelocity);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(got[i], lin[i], 1e-5) << "velocity " << i;
        EXPECT_NEAR(got_spin[i], spin[i], 1e-5) << "spin " << i;
    }
    // Taken from the velocity before the normal impulse, the direction would have been -x.
    EXPECT_GT(std::fabs(f.t[1]), 0.05) << "the case must tell the two directions apart";
}

// A box falling flat onto one contact under its centre (no lever, no friction) bounces by the
// restitution jitter of its draw r: q = (r mod 100) / divisor + offset, e = q x restitution +
// base; the normal impulse approach x e x mass leaves it rising at approach x (e - 1). The
// generator returns r on every draw (multiplier 0, increment r, modulus 32767); the divisor,
// offset and restitution are planted apart from 100 and from each other.
TEST_F(ContactSolver, TheVelocityPassBouncesByTheRestitutionJitterOfItsDraw) {
    ram.set_f32(contact_solver_data::kJitterDivisor, 40.0f);
    ram.set_f32(contact_solver_data::kJitterOffset, 0.25f);
    ram.set_word(math_data::kRandomModulus, 32767);
    ram.set_word(math_data::kRandomMultiplier, 0);
    struct Case {
        uint32_t draw;
        double q;
    };
    const Case cases[] = {
        {0, 0.25},                  // the offset alone
        {250, 50.0 / 40 + 0.25},    // 250 mod 100 = 50
        {32766, 66.0 / 40 + 0.25},  // the largest draw: 66
    };
    const float restitution = 0.8f, mass = 2.0f, approach = 3.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        bodies = contacts = 0;
        ram.set_word(kWorld + GameWorld::kRootBodies + ListRecord::kCount, 0);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 0);
        ram.set_word(math_data::kRandomIncrement, c.draw);
        const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true);
        const int box = add_box({0, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, mass);
        add_contact(box, floor, {0, 0, 0}, {0, 0, 1}, 0.0f, 0.0f, restitution);
        store(ram, body(box) + GameObject::kVelocity, {0.0f, 0.0f, -approach});
        refresh();
        set_island({box});
        solve(6);
        const double e = c.q * restitution + quorix_test::game_data::kContactRestitutionBase;
        EXPECT_NEAR(ram.f32(contact(0) + C::kNormalImpulse), approach * e * mass, 1e-5 * approach * e * mass);
        EXPECT_NEAR(load(ram, body(box) + GameObject::kVelocity)[2], approach * (e - 1.0), 1e-5);
    }
}

// A box against the floor and a side wall (levers of different length), friction high enough
// that nothing slides: after the velocity pass each contact's point has no velocity along its
// sliding direction, and all motion stays in the x-z plane, so none across it either.
TEST_F(ContactSolver, TwoContactsWithUnequalLeversEndWithoutTangentialVelocity) {
    const int floor = add_body({0, 0, 0}, 1.0f, {1, 1, 1}, true, kHookedClass);
    const int wall = add_body({-1, 0, 0}, 1.0f, {1, 1, 1}, true, kHookedClass);
    const Vec h{0.5f, 0.5f, 0.5f};
    const int box = add_box({0, 0, 0.5f}, h, 1.5f, kHookedClass);
    add_contact(box, floor, {0.5f, 0.0f, 0.0f}, {0, 0, 1}, 0.0f, 100.0f);
    add_contact(box, wall, {-0.5f, 0.0f, 0.8f}, {1, 0, 0}, 0.0f, 100.0f);
    store(ram, body(box) + GameObject::kVelocity, {-0.4f, 0.0f, -0.6f});
    store(ram, body(box) + GameObject::kAngularVelocity, {0.0f, 0.3f, 0.0f});
    refresh();
    set_island({box});
    solve(6);
    refresh();
    for (int k = 0; k < contacts; k++) {
        SCOPED_TRACE(k);
        const Vec v = load(ram, contact(k) + C::kVelocityDifference), n = load(ram, contact(k) + C::kNormal);
        const float along = dot(v, n);
        const Vec vt{v[0] - along * n[0], v[1] - along * n[1], v[2] - along * n[2]};
        EXPECT_GE(along, -1e-4f);
        EXPECT_NEAR(std::sqrt(dot(vt, vt)), 0.0f, 1e-4f);
        EXPECT_GT(ram.f32(contact(k) + C::kNormalImpulse), 0.0f);
    }
}

} // namespace
