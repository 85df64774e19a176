// The slots the rideable types share, the horizontal steering routines, and the drivable vehicle
// with its wheels on a world of real bodies, its engine sound a real emitter of the game's sound
// layer over the recorded music library; the controllable actor's parent slots and mounting are
// recorders.
#include <cmath>
#include <numbers>

#include "lower_object_fakes.h"
#include "lower_world.h"
#include "quorix_game/camera.h"
#include "quorix_game/menu.h"
#include "quorix_game/track_puzzle.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/vehicles.h"

namespace {

using namespace lower_test;
namespace CS = quorix::game::CameraSetup;
namespace V = quorix::game::DrivableVehicle;
namespace W = quorix::game::VehicleWheel;
namespace P = quorix::game::TrackPuzzle;
using quorix::game::math_data::kDistanceValueHigh;
using quorix::game::math_data::kDistanceValueLow;

// One frame at 30 steps per second; every routine below takes it as the raw bits of a float in an
// argument word.
constexpr float kDt = 1.0f / 30.0f;
// Sits 0x2000 bytes into scratch, clear of the binding record at the start, the steering blocks
// below 0x100 and the controller at 0x3000.
constexpr uint32_t kSetup = kScratch + 0x2000;   // a CameraSetup record, 0x60 bytes

// ---- The shared slots ----

class SharedSlots : public LowerWorld {
protected:
    // Fills the whole 0x60-byte setup record with a marker word, so any word a slot routine leaves
    // alone still shows it afterwards. Each of the three entry tables gets its own top byte (0x11,
    // 0x22, 0x33) plus the word's offset, so a copy from the wrong table or from a shifted offset
    // fails the comparison.
    void SetUp() override {
        LowerWorld::SetUp();
        for (uint32_t i = 0; i < 0x60; i += 4) ram.set_word(kSetup + i, 0xA5A5A5A5);
        for (uint32_t i = 0; i < 48; i += 4) {
            ram.set_word(camera_setup_data::kVehicleEntries + i, 0x11000000 + i);
            ram.set_word(camera_setup_data::kThirdEntries + i, 0x22000000 + i);
            ram.set_word(camera_setup_data::kPuzzleEntries + i, 0x33000000 + i);
        }
    }
    // The entry bytes copied and the words after them untouched.
    void expect_entries(uint32_t source, uint32_t bytes) {
        // Compares the copied range word by word and streams the offset, so a failure names the
        // word that differs.
        for (uint32_t i = 0; i < bytes; i += 4) EXPECT_EQ(ram.word(kSetup + CS::kEntries + i), ram.word(source + i)) << i;
        // The entry area is 0x40 bytes long, so only the words past the copied count are checked
        // for the marker; for the vehicle's 48 bytes that is the last four words, from 48 up to
        // 0x3C.
        for (uint32_t i = bytes; i < 0x40; i += 4) EXPECT_EQ(ram.word(kSetup + CS::kEntries + i), 0xA5A5A5A5u) << i;
    }
};

// Each slot routine takes (object, dt, record) and writes its mode, its entry count and a prefix
// of its own table, 16 bytes per entry: vehicle 168 with 3 entries and 48 bytes, third 40 with 2
// and 32, puzzle 14 with 1 and 16.
TEST_F(SharedSlots, TheCameraSetUpSlotsWriteTheirModeCountAndEntryBytes) {
    const uint32_t object = body(body_class(0, 200));
    place(object, {1, 2, 3});

    // The vehicle slot takes its focus from the position just placed, (1, 2, 3).
    Call(ram).args({object, std::bit_cast<uint32_t>(kDt), kSetup}).run(func_800303FC);
    EXPECT_EQ(ram.word(kSetup + CS::kMode), 168u);
    EXPECT_EQ(ram.word(kSetup + CS::kEntryCount), 3u);
    expect_entries(camera_setup_data::kVehicleEntries, 48);
    EXPECT_EQ(vec(kSetup + CS::kFocus), (Vec{1, 2, 3}));

    // Refilling the marker between calls makes each routine answer for its own writes only, not
    // for words the previous one left.
    for (uint32_t i = 0; i < 0x60; i += 4) ram.set_word(kSetup + i, 0xA5A5A5A5);
    Call(ram).args({object, std::bit_cast<uint32_t>(kDt), kSetup}).run(func_80031F60);
    EXPECT_EQ(ram.word(kSetup + CS::kMode), 40u);
    EXPECT_EQ(ram.word(kSetup + CS::kEntryCount), 2u);
    expect_entries(camera_setup_data::kThirdEntries, 32);
    EXPECT_EQ(ram.word(kSetup + CS::kFirstDistance), 0xA5A5A5A5u) << "the distances stay as the parent left them";
    EXPECT_EQ(ram.word(kSetup + CS::kSecondDistance), 0xA5A5A5A5u);

    // The puzzle: the grid's centre (k = 0.5) above its origin.
    for (uint32_t i = 0; i < 0x60; i += 4) ram.set_word(kSetup + i, 0xA5A5A5A5);
    // The focus is origin plus (columns - 1) times width times k and (rows - 1) times depth times
    // k: x = 10 + 5 x 2 x 0.5 = 15, y = 20 + 3 x 3 x 0.5 = 24.5, z stays 30.
    ram.set_f32(camera_setup_data::kPuzzleFocusScale, 0.5f);
    set_s32(object + P::kColumns, 6);
    set_s32(object + P::kRows, 4);
    ram.set_f32(object + P::kCellWidth, 2.0f);
    ram.set_f32(object + P::kCellDepth, 3.0f);
    set_vec(object + P::kOrigin, {10, 20, 30});
    Call(ram).args({object, std::bit_cast<uint32_t>(kDt), kSetup}).run(func_800341A4);
    EXPECT_EQ(ram.word(kSetup + CS::kMode), 14u);
    EXPECT_EQ(ram.word(kSetup + CS::kEntryCount), 1u);
    expect_entries(camera_setup_data::kPuzzleEntries, 16);
    EXPECT_EQ(vec(kSetup + CS::kFocus), (Vec{15.0f, 24.5f, 30.0f}));
    // The puzzle zeroes the second distance but leaves the first with the marker, unlike the third
    // slot, which touches neither.
    EXPECT_EQ(ram.f32(kSetup + CS::kSecondDistance), 0.0f);
    EXPECT_EQ(ram.word(kSetup + CS::kFirstDistance), 0xA5A5A5A5u);
}

// Sweeps the speed along x from -60 to 60. Each distance must lie between the low and high values
// times its combined scale, the vehicle's own scale times the data scale.
TEST_F(SharedSlots, TheVehicleCameraDistancesStayWithinTheBoundsTimesTheScalesBackwardsToo) {
    const uint32_t vehicle = body(body_class(0, 200));
    ram.set_f32(camera_setup_data::kSpeedScale, 2.0f);
    ram.set_f32(camera_setup_data::kSpeedLimit, 10.0f);
    set_vec(camera_setup_data::kFirstPolynomial, {0.0f, 0.0f, 1.0f});      // v^2
    set_vec(camera_setup_data::kSecondPolynomial, {30.0f, -5.0f, 0.0f});   // 30 - 5v
    ram.set_f32(kDistanceValueLow, 0.5f);
    ram.set_f32(kDistanceValueHigh, 20.0f);
    ram.set_f32(vehicle + V::kCameraScaleA, 2.0f);
    ram.set_f32(camera_setup_data::kFirstScale, 1.5f);
    ram.set_f32(vehicle + V::kCameraScaleB, 3.0f);
    ram.set_f32(camera_setup_data::kSecondScale, 0.5f);
    // Combined scales 2 x 1.5 = 3 and 3 x 0.5 = 1.5, so the bounds are [1.5, 60] for the first
    // distance and [0.75, 30] for the second.
    const float first_scale = 2.0f * 1.5f, second_scale = 3.0f * 0.5f;
    bool low_met = false, high_met = false;
    // Steps of 2.5 are exact in float, so the loop lands exactly on 0 and on 60 with no drift.
    for (float speed = -60.0f; speed <= 60.0f; speed += 2.5f) {
        set_vec(vehicle + GameObject::kVelocity, {speed, 0.0f, 0.0f});
        Call(ram).args({vehicle, std::bit_cast<uint32_t>(kDt), kSetup}).run(func_800303FC);
        const float d1 = ram.f32(kSetup + CS::kFirstDistance), d2 = ram.f32(kSetup + CS::kSecondDistance);
        EXPECT_GE(d1, 0.5f * first_scale) << speed;
        EXPECT_LE(d1, 20.0f * first_scale) << speed;
        EXPECT_GE(d2, 0.5f * second_scale) << speed;
        EXPECT_LE(d2, 20.0f * second_scale) << speed;
        // Exact equality checks that the clamp returns the bound itself, not a value just inside
        // it.
        low_met = low_met || d2 == 0.5f * second_scale;
        high_met = high_met || d2 == 20.0f * second_scale;
    }
    EXPECT_TRUE(low_met && high_met) << "both bounds are reached, forwards and backwards";
    // Backwards at -6 (v = -3): p1 = 9, p2 = 45 clamped to 20.
    set_vec(vehicle + GameObject::kVelocity, {-6.0f, 0.0f, 0.0f});
    Call(ram).args({vehicle, std::bit_cast<uint32_t>(kDt), kSetup}).run(func_800303FC);
    // 9 x 3 = 27 for the first distance; the second is 20 x 1.5 = 30.
    EXPECT_EQ(ram.f32(kSetup + CS::kFirstDistance), 9.0f * first_scale);
    EXPECT_EQ(ram.f32(kSetup + CS::kSecondDistance), 20.0f * second_scale);
}

// The first setter writes its value to word +4. The mode setter writes word +8, and for mode 3
// alone it also clears +0x10 and +0x14. Word 0 keeps its 0x77 fill throughout.
TEST_F(SharedSlots, TheBindingSettersAndTheMountSlotsReachTheirRecords) {
    const uint32_t binding = kScratch;
    for (uint32_t i = 0; i < 0x18; i += 4) ram.set_word(binding + i, 0x77);
    Call(ram).args({binding, 0x80123450}).run(func_800356F0);
    EXPECT_EQ(ram.word(binding + 4), 0x80123450u);
    Call(ram).args({binding, 2}).run(func_800356F8);
    EXPECT_EQ(ram.word(binding + 8), 2u);
    EXPECT_EQ(ram.word(binding + 0x10), 0x77u) << "a mode other than 3 leaves the two words";
    EXPECT_EQ(ram.word(binding + 0x14), 0x77u);
    Call(ram).args({binding, 3}).run(func_800356F8);
    EXPECT_EQ(ram.word(binding + 8), 3u);
    EXPECT_EQ(ram.word(binding + 0x10), 0u);
    EXPECT_EQ(ram.word(binding + 0x14), 0u);
    EXPECT_EQ(ram.word(binding + 0x00), 0x77u);

    // The state test through each owner's record: kinds 1, 2 and 4 with the id answer 1.
    const uint32_t object = Call(ram).args({0x400}).run(main_alloc_bzero).v0u();
    const struct {
        mivora_func_t* slot;
        uint32_t record;
    } slots[] = {{func_8003175C, V::kMount}, {func_80034144, P::kMount}, {func_80034184, TrackTrain::kMount}};
    for (const auto& s : slots) {
        // Kinds 0 through 5: only 1, 2 and 4 answer 1, and only when the queried id matches the
        // stored 9; asking for id 8 answers 0 for every kind.
        for (int32_t kind = 0; kind <= 5; kind++) {
            set_s32(object + s.record + HolderRecord::kKind, kind);
            set_s32(object + s.record + HolderRecord::kId, 9);
            const bool expected = kind == 1 || kind == 2 || kind == 4;
            EXPECT_EQ(Call(ram).args({object, 9}).run(s.slot).v0(), expected ? 1 : 0) << kind;
            EXPECT_EQ(Call(ram).args({object, 8}).run(s.slot).v0(), 0) << kind;
        }
    }
    // The train's mount slot is checked only through the log line it leaves, which names the
    // train's mount record address.
    Call(ram).args({object, 1, 2}).run(func_80034164);
    EXPECT_EQ(lower_fakes::log.back(), "mounting " + lower_fakes::hex(object + TrackTrain::kMount));
}

// ---- The steering routines ----

class Steering : public LowerWorld {
protected:
    // n is the routine's return value; r0 and r1 are the two result points it writes.
    struct Circles {
        int32_t n;
        Vec r0, r1;
    };
    // The offset between centres goes in at scratch and the radii as float bits; the results come
    // back at +0x10 and +0x1C, three floats apart.
    Circles circles(const Vec& d, float r1, float r2) {
        set_vec(kScratch, d);
        const int32_t n = Call(ram).args({kScratch, std::bit_cast<uint32_t>(r1), std::bit_cast<uint32_t>(r2), kScratch + 0x10})
                              .run(func_800382B0)
                              .v0();
        return {n, vec(kScratch + 0x10), vec(kScratch + 0x1C)};
    }
    // The velocity block is both input and output: the routine rewrites it in place and the helper
    // reads it back.
    Vec leash(const Vec& centre, float radius, const Vec& position, float k, const Vec& velocity) {
        set_vec(kScratch + 0x40, centre);
        set_vec(kScratch + 0x50, position);
        set_vec(kScratch + 0x60, velocity);
        Call(ram)
            .args({kScratch + 0x40, std::bit_cast<uint32_t>(radius), kScratch + 0x50, std::bit_cast<uint32_t>(k), kScratch + 0x60})
            .run(func_80038468);
        return vec(kScratch + 0x60);
    }
    // Position, target and centre go in three scratch blocks with the step length s as float bits;
    // the result is written to +0xB0.
    Vec orbit(const Vec& p, const Vec& t, const Vec& c, float s) {
        set_vec(kScratch + 0x80, p);
        set_vec(kScratch + 0x90, t);
        set_vec(kScratch + 0xA0, c);
        Call(ram).args({kScratch + 0x80, kScratch + 0x90, kScratch + 0xA0, std::bit_cast<uint32_t>(s), kScratch + 0xB0}).run(func_80038630);
        return vec(kScratch + 0xB0);
    }
    // Checks each component on its own with an absolute tolerance and streams the failing index.
    static void expect_near(const Vec& a, const Vec& b, float tolerance = 1e-4f) {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(a[k], b[k], tolerance) << k;
    }
};

// Each row gives the offset d between the centres, both radii, the expected count and both points.
// In "apart", d = 10 exceeds 2 + 3, so n is 1 and the points are the nearest ones on the x axis: 2
// from the first centre and 10 - 3 = 7. In "crossing", the chord sits at 1 with half-height sqrt(4
// - 1) = sqrt(3).
TEST_F(Steering, TheCircleIntersectionByCase) {
    const float root3 = std::sqrt(3.0f);
    const struct {
        const char* name;
        Vec d;
        float r1, r2;
        int32_t n;
        Vec r0, r1_out;
    } table[] = {
        {"apart (z ignored)", {10, 0, 5}, 2, 3, 1, {2, 0, 0}, {7, 0, 0}},
        {"inside, r1 < r2: u negated", {1, 0, 0}, 1, 5, 0, {-1, 0, 0}, {-4, 0, 0}},
        {"inside, r1 > r2", {1, 0, 0}, 5, 1, 0, {5, 0, 0}, {2, 0, 0}},
        {"crossing", {2, 0, 0}, 2, 2, 2, {1, root3, 0}, {1, -root3, 0}},
        {"tangent: h = 0, one point twice", {4, 0, 0}, 2, 2, 2, {2, 0, 0}, {2, 0, 0}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const Circles c = circles(row.d, row.r1, row.r2);
        EXPECT_EQ(c.n, row.n);
        expect_near(c.r0, row.r0);
        expect_near(c.r1, row.r1_out);
    }
    // A centre on the origin: u = 0, the float results are what IEEE division gives.
    Circles c = circles({0, 0, 0}, 1, 2);
    EXPECT_EQ(c.n, 0) << "0 < |r1 - r2|: one inside the other";
    const float u = -0.0f;
    // 1 / -0 is -infinity and 0 x -infinity is NaN, so the first result's x must be NaN exactly
    // when IEEE gives NaN there.
    EXPECT_EQ(std::isnan(c.r0[0]), std::isnan(0.0f * (1.0f / u)));
    EXPECT_TRUE(std::isnan(c.r0[0]) && std::isnan(c.r1[0]));
    c = circles({0, 0, 0}, 2, 2);
    EXPECT_EQ(c.n, 2) << "equal radii fall through to the crossing case";
    EXPECT_TRUE(std::isnan(c.r0[0]) && std::isnan(c.r1[1]));
}

// With the leash scale at 1, each case keeps the z of the velocity and shows what happens to x and
// y.
TEST_F(Steering, TheLeashRewritesOnlyTheHorizontalVelocity) {
    ram.set_f32(steering_data::kLeashScale, 1.0f);
    // Within reach: untouched.
    EXPECT_EQ(leash({0, 0, 0}, 5, {1, 0, 0}, 1, {1, 1, 9}), (Vec{1, 1, 9}));
    // Apart: straight for the centre at its horizontal speed.
    expect_near(leash({0, 0, 0}, 3, {10, 0, 0}, 1, {0, 2, 7}), {-2, 0, 7});
    // Crossing: the crossing nearer its heading; the new look-ahead lies on the leash circle.
    const Vec v = leash({0, 0, 0}, 3, {4, 0, 0}, 1, {0, 3, 1});
    // The horizontal speed 3 is kept: 4 + 5 = 9 = 3 squared. The look-ahead point 4 + v = (2, sqrt
    // 5) lies 3 from the centre, which the next check confirms.
    expect_near(v, {-2, std::sqrt(5.0f), 1});
    EXPECT_NEAR(std::hypot(4 + v[0], v[1]), 3.0f, 1e-4f);
    // One circle inside the other: V stays.
    EXPECT_EQ(leash({0, 0, 0}, 3, {1, 0, 0}, 1, {0, 10, 3}), (Vec{0, 10, 3}));
    // On the centre itself (mended): V stays, no infinities.
    EXPECT_EQ(leash({0, 0, 0}, 3, {0, 0, 4}, 1, {0, 10, 2}), (Vec{0, 10, 2}));
    // V.z through a sweep of positions and speeds.
    for (float x = -8; x <= 8; x += 1.0f) {
        for (float vy = -6; vy <= 6; vy += 3.0f) {
            const Vec out = leash({0, 0, 0}, 3, {x, 1, 0}, 0.5f, {1, vy, -4.25f});
            EXPECT_EQ(out[2], -4.25f) << x << " " << vy;
            EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << x << " " << vy;
        }
    }
}

// A step s larger than the distance to the target snaps the result onto the target; equal position
// and target return the target itself.
TEST_F(Steering, TheOrbitStepLandsOnTheTargetWithinReachAndGoesTheShortWayRound) {
    // Within s: exactly the target (as exactly as the polar builder gives it).
    expect_near(orbit({5, 0, 1}, {0, 5, 2}, {1, 1, 1}, 100.0f), {0, 5, 2});
    expect_near(orbit({3, 4, 0}, {3, 4, 0}, {0, 0, 0}, 0.5f), {3, 4, 0});
    // Across the seam: from 170 to -170 degrees it passes 180, not 0.
    const float deg = std::numbers::pi_v<float> / 180.0f;
    const Vec p{10 * std::cos(170 * deg), 10 * std::sin(170 * deg), 0}, t{10 * std::cos(-170 * deg), 10 * std::sin(-170 * deg), 0};
    const Vec step = orbit(p, t, {0, 0, 0}, 1.0f);
    const float angle = std::atan2(step[1], step[0]);
    EXPECT_GT(std::fabs(angle), 170 * deg) << "the short way round";
    EXPECT_LT(step[1], p[1]);
    // The step is s long in the routine's metric: the arc at radius 10 is one unit long.
    EXPECT_NEAR(std::fabs(angle - 170 * deg) * 10.0f, 1.0f, 1e-3f);
    // The step moves along the circle about the centre and keeps the radius of 10.
    EXPECT_NEAR(std::hypot(step[0], step[1]), 10.0f, 1e-4f);
}

// ---- The drivable vehicle ----

class Vehicles : public LowerWorld {
protected:
    // Three body classes; the vehicle gets mass 4 and four child wheels with indices 0 to 3,
    // radius 0.5, registered in the wheel table in index order. The data sets thrust 2 for the set
    // mode and 3 for the input mode, and the vehicle starts coasting with a neutral controller.
    void SetUp() override {
        LowerWorld::SetUp();
        vehicle_class = body_class(0, 200).address();
        wheel_class = body_class(1, W::kClassId).address();
        ground_class = body_class(2, 5).address();
        vehicle = body(vehicle_class);
        identity(vehicle);
        ram.set_f32(vehicle + PhysicsBody::kMass, 4.0f);
        for (int32_t w = 0; w < 4; w++) {
            wheels[w] = body(wheel_class, vehicle);
            identity(wheels[w]);
            set_s32(wheels[w] + W::kIndex, w);
            ram.set_f32(wheels[w] + PhysicsBody::kSphereRadius, 0.5f);
            ram.set_word(vehicle + V::kWheels + 4u * static_cast<uint32_t>(w), wheels[w]);
        }
        ground = body(ground_class);
        ram.set_f32(vehicle_data::kSetMode.thrust, 2.0f);
        ram.set_f32(vehicle_data::kInputMode.thrust, 3.0f);
        set_s32(vehicle + V::kDriveMode, V::kCoasting);
        quorix_test::lower::write_controller(ram, controller, 0, 0, 0, 0);
    }
    // i % 4 == 0 selects indices 0, 4 and 8, the diagonal of a row-major 3x3, for both the local
    // and the world rotation.
    void identity(uint32_t object) {
        for (uint32_t at : {GameObject::kLocalRotation, GameObject::kWorldRotation}) {
            for (uint32_t i = 0; i < 9; i++) ram.set_f32(object + at + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        }
    }
    // Writes stick and buttons into the controller record, then runs the input routine with
    // (vehicle, controller, dt).
    void input(uint16_t held, uint16_t pressed = 0, float x = 0, float y = 0) {
        quorix_test::lower::write_controller(ram, controller, x, y, held, pressed);
        Call(ram).args({vehicle, controller, std::bit_cast<uint32_t>(kDt)}).run(func_80030C0C);
    }
    // Runs one engine step and returns the counter it left, so a test can follow it step by step.
    int32_t engine_step() {
        Call(ram).args({vehicle, std::bit_cast<uint32_t>(kDt)}).run(func_80030944);
        return s32(vehicle + V::kEngine);
    }
    // One pass over the contact list currently written at kContacts.
    void contact_pass() { Call(ram).args({vehicle, std::bit_cast<uint32_t>(kDt)}).run(func_8003177C); }

    uint32_t vehicle_class = 0, wheel_class = 0, ground_class = 0, vehicle = 0, ground = 0;
    uint32_t wheels[4] = {};
    const uint32_t controller = kScratch + 0x3000;
};

TEST_F(Vehicles, BothButtonsThrustAndTheBrakeButtonReversesOnlyWhenSlow) {
    ram.set_f32(vehicle_data::kReverseBelow, 1.0f);
    ram.set_f32(vehicle_data::kPullBack, -0.5f);
    set_vec(vehicle_data::kReverseCurve, {1, 0, 0});
    set_vec(vehicle_data::kReverseLimits, {0, 10, 0});
    ram.set_f32(vehicle_data::kInputMode.reverse_thrust, 5.0f);
    // Both buttons held, with 0x4000 newly pressed: thrusting at the input thrust 3 divided by the
    // 0.5 radius, which is 6.
    input(0x8000 | 0x4000, 0x4000);
    EXPECT_EQ(s32(vehicle + V::kDriveMode), V::kThrusting);
    EXPECT_EQ(ram.f32(vehicle + V::kThrust), 3.0f / 0.5f) << "T0 / the radius word of wheel 2";
    const float stamped = ram.f32(vehicle + V::kModeTime);
    // The clock moves on, so an unchanged stamp shows the mode time is written only when the mode
    // changes.
    set_time(11.0f);
    input(0x8000);
    EXPECT_EQ(ram.f32(vehicle + V::kModeTime), stamped) << "no change, no new stamp";
    // Slow, brake newly pressed: reverse, and the press is consumed.
    input(0x4000, 0x4000);
    EXPECT_EQ(s32(vehicle + V::kDriveMode), V::kReversing);
    EXPECT_EQ(ram.half(controller + ControllerState::kPressed) & 0x4000, 0);
    EXPECT_EQ(ram.f32(vehicle + V::kThrust), 5.0f / 0.5f);
    input(0x4000);
    EXPECT_EQ(s32(vehicle + V::kDriveMode), V::kReversing) << "keeps reversing";
    // Fast: the brake.
    set_vec(vehicle + GameObject::kVelocity, {3, 0, 0});
    // A speed of 3 is above the threshold of 1, so the same press now brakes and sets the thrust
    // to 0.
    input(0x4000, 0x4000);
    EXPECT_EQ(s32(vehicle + V::kDriveMode), V::kBraking);
    EXPECT_EQ(ram.f32(vehicle + V::kThrust), 0.0f);
    input(0);
    EXPECT_EQ(s32(vehicle + V::kDriveMode), V::kCoasting);
}

TEST_F(Vehicles, TheEngineCounterKeepsItsBoundsAndGoals) {
    // Free running: rises and falls by whole steps, never past [0, 3000].
    set_s32(vehicle + V::kFreeRunning, 1);
    ram.set_f32(vehicle_data::kFreeRise, 40000.0f);
    ram.set_f32(vehicle_data::kFreeBrakeFall, 50000.0f);
    ram.set_f32(vehicle_data::kFreeCoastFall, 7000.0f);
    ram.set_f32(vehicle_data::kVolumeDivisor, 1000.0f);
    set_s32(vehicle + V::kDriveMode, V::kThrusting);
    int32_t last = 0;
    for (int i = 0; i < 12; i++) {
        const int32_t r = engine_step();
        EXPECT_GE(r, last);
        EXPECT_LE(r, 3000);
        last = r;
    }
    EXPECT_EQ(last, 3000);
    set_s32(vehicle + V::kDriveMode, V::kReversing);
    EXPECT_EQ(engine_step(), 3000) << "mode 3 leaves it";
    set_s32(vehicle + V::kDriveMode, V::kBraking);
    // The brake fall is 50000 x dt, about 1667 per step: from 3000 it reaches 0 in two steps and
    // must never go below it.
    for (int i = 0; i < 4; i++) EXPECT_GE(engine_step(), 0);
    EXPECT_EQ(s32(vehicle + V::kEngine), 0);

    // Driven: goals by speed.
    set_s32(vehicle + V::kFreeRunning, 0);
    ram.set_f32(vehicle_data::kSpeedScale, 1.0f);
    set_f64(vehicle_data::kSpeedCap, 1e9);
    ram.set_f32(vehicle_data::kGoalScale, 100.0f);
    ram.set_f32(vehicle_data::kRiseRate, 30000.0f);
    ram.set_f32(vehicle_data::kFallRate, 30000.0f);
    // The goal is the speed 50 times the goal scale 100, which is 5000. Rise and fall rates give
    // 1000 per step, so coasting goes 1000, then 1750, and holds.
    set_vec(vehicle + GameObject::kVelocity, {50, 0, 0});   // goal 5000
    set_s32(vehicle + V::kDriveMode, V::kCoasting);
    for (int i = 0; i < 6; i++) EXPECT_LE(engine_step(), 1750);
    EXPECT_EQ(s32(vehicle + V::kEngine), 1750) << "coasting asks for at most 1750";
    set_vec(vehicle + GameObject::kVelocity, {0, 0, 0});
    set_s32(vehicle + V::kDriveMode, V::kThrusting);
    // A goal of 0 is lifted to 500 while thrusting, so the counter falls 1750, 750, 500 and stays
    // there.
    for (int i = 0; i < 6; i++) engine_step();
    EXPECT_EQ(s32(vehicle + V::kEngine), 500) << "thrusting asks for at least 500";
    set_s32(vehicle + V::kDriveMode, V::kBraking);
    for (int i = 0; i < 6; i++) engine_step();
    EXPECT_EQ(s32(vehicle + V::kEngine), 0);
}

TEST_F(Vehicles, NoEngineSoundWhileTheCounterIsZero) {
    // While braking with the counter at 0, no step creates the emitter and the vehicle's sound
    // word stays 0.
    set_s32(vehicle + V::kDriveMode, V::kBraking);
    ram.set_f32(vehicle_data::kSpeedScale, 1.0f);
    set_f64(vehicle_data::kSpeedCap, 1e9);
    ram.set_f32(vehicle_data::kVolumeDivisor, 1000.0f);
    ram.set_f32(vehicle_data::kSoundFar, 100.0f);
    ram.set_f32(vehicle_data::kSoundNear, 1.0f);
    set_f64(vehicle_data::kVolumeA, 1.0);
    set_f64(vehicle_data::kVolumeB, 0.0);
    set_f64(vehicle_data::kVolumeC, 1.0);
    ram.set_f32(vehicle_data::kPitchScale, 2.0f);
    set_f64(vehicle_data::kPitchOffset, 0.5);
    for (int i = 0; i < 3; i++) engine_step();
    EXPECT_TRUE(emitter_effects().empty());
    EXPECT_EQ(ram.word(vehicle + V::kEngineSound), 0u);
    // Counting: the emitter (effect 52) on the vehicle, then its volume and pitch each step.
    set_s32(vehicle + V::kEngine, 900);
    // A fall rate of 300 is 10 per step, so the counter stays above zero for the emitter checks
    // that follow.
    ram.set_f32(vehicle_data::kFallRate, 300.0f);
    engine_step();
    ASSERT_EQ(emitter_effects(), (std::vector<uint32_t>{52}));
    const uint32_t emitter = ram.word(vehicle + V::kEngineSound);
    ASSERT_TRUE(emitter_listed(emitter));
    EXPECT_EQ(ram.word(emitter + SoundEmitter::kFollowed), vehicle);
    EXPECT_EQ(ram.word(emitter + SoundEmitter::kFlags) & SoundEmitter::kLoop, SoundEmitter::kLoop);
    EXPECT_EQ(ram.f32(emitter + SoundEmitter::kBaseVolume), 0.0f) << "it starts silent";
    const int32_t r = engine_step();
    ASSERT_GT(r, 0);
    // Volume is the counter over the divisor and pitch is that times 2 minus 0.5; a counter of
    // 880, for example, gives 0.88 and 1.26.
    const float n = static_cast<float>(r) / 1000.0f;
    EXPECT_FLOAT_EQ(ram.f32(emitter + SoundEmitter::kBaseVolume), n);
    EXPECT_FLOAT_EQ(ram.f32(emitter + SoundEmitter::kFrequency), n * 2.0f - 0.5f);
    // Back at 0: the emitter keeps its last settings.
    const uint32_t volume = ram.word(emitter + SoundEmitter::kBaseVolume), pitch = ram.word(emitter + SoundEmitter::kFrequency);
    // A fall of 1e6 x dt takes the counter to 0 in one step. The raw words are compared, so even a
    // rounding change to volume or pitch would show.
    ram.set_f32(vehicle_data::kFallRate, 1e6f);
    EXPECT_EQ(engine_step(), 0);
    EXPECT_EQ(ram.word(vehicle + V::kEngineSound), emitter);
    EXPECT_EQ(ram.word(emitter + SoundEmitter::kBaseVolume), volume);
    EXPECT_EQ(ram.word(emitter + SoundEmitter::kFrequency), pitch);
}

// Losing control brakes the vehicle and lets its engine emitter go: the next sound tick takes it
// off the world's list and its looping effect stops in the library once the sound layer's
// service has counted its start down. Gaining control leaves a running engine alone.
TEST_F(Vehicles, LosingControlFreesTheEngineEmitter) {
    // Same sound data as the test above: distances 100 and 1, divisor 1000, speed scale 1 with no
    // cap in reach, and a counter of 900 falling 10 per step.
    ram.set_f32(vehicle_data::kSoundFar, 100.0f);
    ram.set_f32(vehicle_data::kSoundNear, 1.0f);
    ram.set_f32(vehicle_data::kVolumeDivisor, 1000.0f);
    set_f64(vehicle_data::kVolumeA, 1.0);
    set_f64(vehicle_data::kVolumeC, 1.0);
    ram.set_f32(vehicle_data::kSpeedScale, 1.0f);
    set_f64(vehicle_data::kSpeedCap, 1e9);
    ram.set_f32(vehicle_data::kFallRate, 300.0f);
    set_s32(vehicle + V::kEngine, 900);
    engine_step();   // the emitter
    engine_step();   // its volume
    const uint32_t emitter = ram.word(vehicle + V::kEngineSound);
    ASSERT_NE(emitter, 0u);
    sound_tick();   // the base volume the engine set plays: the effect starts in the library
    ASSERT_EQ(sounds(), (std::vector<uint32_t>{52}));
    const uint32_t handle = ram.word(emitter + SoundEmitter::kHandle);
    ASSERT_TRUE(music_library::is_playing(handle));
    // Gaining control with (vehicle, 1, 0) is run first, to show it does not touch a running
    // emitter.
    Call(ram).args({vehicle, 1, 0}).run(func_80030804);
    EXPECT_EQ(ram.word(vehicle + V::kEngineSound), emitter) << "gaining control keeps it";
    // Losing control clears the sound word, zeroes the counter and brakes, all in one call.
    Call(ram).args({vehicle, 0, 0}).run(func_80030804);
    EXPECT_EQ(ram.word(vehicle + V::kEngineSound), 0u);
    EXPECT_EQ(s32(vehicle + V::kEngine), 0);
    EXPECT_EQ(s32(vehicle + V::kDriveMode), V::kBraking);
    sound_tick();
    EXPECT_FALSE(emitter_listed(emitter));
    // Four runs of the sound layer's service count the start down before the library stop is seen.
    for (int i = 0; i < 4; i++) Call(ram).run(func_8008FC1C);
    EXPECT_FALSE(music_library::is_playing(handle));
    EXPECT_EQ(music_library::stopped, std::vector<uint32_t>{handle});
}

// A wheel contact is present and every wheel spins at 5. With braking, the pass zeroes each spin
// but leaves the free-running flag and both change vectors as they were.
TEST_F(Vehicles, BrakingStopsTheWheelsAndSkipsTheContacts) {
    quorix_test::lower::ContactWriter contacts(ram, kContacts);
    contacts.add({vehicle, wheels[2]}, {ground, ground}, {0, 0, 1}, {1, 0, 0}, -2.0f);
    for (uint32_t w : wheels) ram.set_f32(w + W::kSpin, 5.0f);
    set_s32(vehicle + V::kFreeRunning, 7);
    set_vec(vehicle + V::kLinearChange, {1, 2, 3});
    set_vec(vehicle + V::kAngularChange, {4, 5, 6});
    set_s32(vehicle + V::kDriveMode, V::kBraking);
    contact_pass();
    for (uint32_t w : wheels) EXPECT_EQ(ram.f32(w + W::kSpin), 0.0f);
    EXPECT_EQ(s32(vehicle + V::kFreeRunning), 7);
    EXPECT_EQ(vec(vehicle + V::kLinearChange), (Vec{1, 2, 3}));
    EXPECT_EQ(vec(vehicle + V::kAngularChange), (Vec{4, 5, 6}));
}

TEST_F(Vehicles, NoWheelContactLetsTheEngineRunFree) {
    quorix_test::lower::ContactWriter contacts(ram, kContacts);
    // A contact between the vehicle and itself names no wheel, so the pass sees no wheel contact.
    contacts.add({vehicle, vehicle}, {ground, ground});   // the body itself, not a wheel
    set_s32(vehicle + V::kDriveMode, V::kCoasting);
    contact_pass();
    EXPECT_EQ(s32(vehicle + V::kFreeRunning), 1);
    // add appends, so the second pass sees both the self contact and one with wheel 0, and the
    // flag drops back to 0.
    contacts.add({vehicle, wheels[0]}, {ground, ground}, {0, 0, 1}, {0, 0, 0});
    contact_pass();
    EXPECT_EQ(s32(vehicle + V::kFreeRunning), 0);
}

// The spin decay, skid gain and skid decay are set to 1 and the skid minimum to 0, with strong
// gravity, so both the spin and the sideways change come out nonzero and can be compared between
// sides.
TEST_F(Vehicles, AWheelOnSideBTakesTheNegatedSpinAndSkid) {
    ram.set_f32(vehicle_data::kSpinDecayBase, 1.0f);
    ram.set_f32(vehicle_data::kSkidMinimum, 0.0f);
    ram.set_f32(vehicle_data::kSkidDecay, 1.0f);
    ram.set_f32(vehicle_data::kSkidGain, 1.0f);
    set_vec(world + GameWorld::kGravity, {0, 0, -100});
    set_s32(vehicle + V::kDriveMode, V::kThrusting);
    // The contact vector has a rolling part (x) and a sideways part (y, along the axle).
    auto run = [&](bool side_b) {
        // Each side writes its list at its own base; clear first lays down a contact between the
        // vehicle and the ground.
        quorix_test::lower::ContactWriter contacts(ram, kContacts + (side_b ? 0x4000u : 0u));
        contacts.clear(vehicle, ground);
        if (side_b) {
            contacts.add({ground, ground}, {vehicle, wheels[3]}, {0, 0, -1}, {3, 2, 0}, -1.0f);
        } else {
            contacts.add({vehicle, wheels[3]}, {ground, ground}, {0, 0, 1}, {3, 2, 0}, -1.0f);
        }
        // The spin and linear change are reset before each run, so both sides are measured from
        // zero.
        ram.set_f32(wheels[3] + W::kSpin, 0.0f);
        set_vec(vehicle + V::kLinearChange, {0, 0, 0});
        contact_pass();
        return std::pair{ram.f32(wheels[3] + W::kSpin), vec(vehicle + V::kLinearChange)};
    };
    const auto [spin_a, skid_a] = run(false);
    const auto [spin_b, skid_b] = run(true);
    EXPECT_NE(spin_a, 0.0f);
    EXPECT_NE(skid_a[1], 0.0f);
    // The normal flips with the side, so the rolling product flips with it; the negation puts it back.
    EXPECT_EQ(spin_b, spin_a);
    EXPECT_EQ(skid_b[1], -skid_a[1]) << "the axle's sideways part is negated on side B";
}

// Wheels 0 and 1 are the steered pair. The target 1.2 is far above rate x dt = 0.1, so their turn
// rate is capped at 3 about z.
TEST_F(Vehicles, TheSteeredWheelsTurnNoFasterThanTheSteeringRate) {
    ram.set_f32(vehicle_data::kSteerRate, 3.0f);
    ram.set_f32(vehicle + V::kSteering, 1.2f);
    Call(ram).args({vehicle, std::bit_cast<uint32_t>(kDt)}).run(func_80031340);
    for (int w = 0; w < 2; w++) {
        const Vec spin = vec(wheels[w] + GameObject::kAngularVelocity);
        EXPECT_NEAR(std::sqrt(spin[0] * spin[0] + spin[1] * spin[1] + spin[2] * spin[2]), 3.0f, 1e-3f) << w;
        EXPECT_NEAR(std::fabs(spin[2]), 3.0f, 1e-3f) << "about the up axis";
    }
    // A small difference closes in one step.
    ram.set_f32(vehicle + V::kSteering, 0.05f);
    // 0.05 fits within one step's 0.1, so the rate is 0.05 / dt = 1.5, which closes it in a single
    // step.
    Call(ram).args({vehicle, std::bit_cast<uint32_t>(kDt)}).run(func_80031340);
    EXPECT_NEAR(std::fabs(ram.f32(wheels[0] + GameObject::kAngularVelocity + 8)), 0.05f / kDt, 1e-2f);
    // The driven pair spins about the axle by the thrust.
    ram.set_f32(vehicle + V::kThrust, 6.0f);
    // The thrust 6 becomes wheel 2's spin about y, the axle, with nothing about the other axes.
    Call(ram).args({vehicle, std::bit_cast<uint32_t>(kDt)}).run(func_80031340);
    EXPECT_EQ(vec(wheels[2] + GameObject::kAngularVelocity), (Vec{0, 6, 0}));
}

TEST_F(Vehicles, AWheelIndexOutsideTheFourRegistersNowhere) {
    set_vec(world + GameWorld::kGravity, {0, 0, -10});
    ram.set_f32(vehicle_data::kWheelMassScale, 1.0f);
    ram.set_f32(vehicle_data::kRestScale, 1.0f);
    // The spring block's y word, 10, is the stiffness; the wheel has mass 2 and sits at (1, -1,
    // 0).
    set_vec(kScratch + 0x500, {0, 10, 0});   // the suspension: 10 per unit of compression
    ram.set_word(wheels[0] + PhysicsBody::kPositionSpring, kScratch + 0x500);
    ram.set_f32(wheels[0] + PhysicsBody::kMass, 2.0f);
    set_vec(wheels[0] + GameObject::kLocalPosition, {1, -1, 0});
    // The wheel table is cleared and its neighbours on both sides get marker words, so a write out
    // of range shows up.
    for (int32_t w = 0; w < 4; w++) ram.set_word(vehicle + V::kWheels + 4u * static_cast<uint32_t>(w), 0);
    ram.set_word(vehicle + V::kCarried, 0x12345678);
    ram.set_word(vehicle + V::kWheels - 4, 0x9ABCDEF0);
    // 4, -1 and 100 fall outside 0 to 3; after each, the table and both neighbours must be
    // unchanged.
    for (int32_t index : {4, -1, 100}) {
        set_s32(wheels[0] + W::kIndex, index);
        Call(ram).args({wheels[0]}).run(func_80031DC0);
    }
    for (int32_t w = 0; w < 4; w++) EXPECT_EQ(ram.word(vehicle + V::kWheels + 4u * static_cast<uint32_t>(w)), 0u) << w;
    EXPECT_EQ(ram.word(vehicle + V::kCarried), 0x12345678u);
    EXPECT_EQ(ram.word(vehicle + V::kWheels - 4), 0x9ABCDEF0u);
    // Index 1 registers the wheel in the second slot, table offset 4.
    set_s32(wheels[0] + W::kIndex, 1);
    Call(ram).args({wheels[0]}).run(func_80031DC0);
    EXPECT_EQ(ram.word(vehicle + V::kWheels + 4), wheels[0]);
    // At rest under its share of the vehicle's weight (10 x 4 / 2 = 20): 2 units below its place.
    EXPECT_EQ(vec(wheels[0] + GameObject::kHomePosition), (Vec{1, -1, -2}));
}

} // namespace

// Defines the routine so that each call only appends "model load" to the shared log.
extern "C" void func_800875E8(uint8_t*, mivora_context*) { lower_fakes::log.push_back("model load"); }
