// The camera behaviours and the camera regions on a camera record, a player and region objects
// in console RAM. Requests go through the game's request list; paths, plane trees, frames and
// the math are the game's own. The camera update, re-aiming, sounds and the controlled-actor
// lookup are recorders.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "mivora/rdram.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/path.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::PlaneTree;
using namespace quorix::game;
namespace CR = quorix::game::CameraRegion;
namespace RB = quorix::game::RegionBehaviour;
namespace FP = quorix::game::FirstPersonPlayer;
namespace pd = quorix::game::path_data;

namespace {

// Each behaviour sits at a fixed offset inside the camera record, so a handler address stored in a
// request is the record address plus that offset, as the request checks below expect.
constexpr uint32_t kCamera = CameraRecord::kAddress;
constexpr uint32_t kFirstPerson = kCamera + CameraBehaviour::kFirstPerson;
constexpr uint32_t kRegionBehaviour = kCamera + CameraBehaviour::kRegion;
constexpr uint32_t kFree = kCamera + CameraBehaviour::kFree;
constexpr uint32_t kNoSlots = 0x80200000;  // a behaviour class without slots
// Test objects are spaced 0x1000 apart so that fields at small offsets from one object never land
// inside another.
constexpr uint32_t kPlayer = 0x80210000, kHead = 0x80211000, kPad = 0x80212000;
constexpr uint32_t kA = 0x80213000, kB = 0x80214000, kFraming = 0x80215000;
// Region record, its path point and segment length arrays, and the node and plane arrays that
// make_region fills through PlaneTree.
constexpr uint32_t kRegion = 0x80220000, kPoints = 0x80221000, kLengths = 0x80221100, kNodes = 0x80222000,
                   kPlanes = 0x80223000;
// Placement buffers: kOffset is the input vector, kRows holds three-float coefficient rows (12
// bytes each), kBounds holds [lo, hi] pairs (8 bytes each), and kOut receives the placed point.
constexpr uint32_t kSettings = 0x80230000, kOut = 0x80231000, kOffset = 0x80231010, kRows = 0x80231100,
                   kBounds = 0x80231200;
// Word that raising the free camera sets to 1 and lowering it clears to 0, as the free camera test
// asserts.
constexpr uint32_t kRaisedFreeCamera = 0x8009FE0C;
// Seconds; FirstPerson stores this in the game's constant, and the C-up tests release either
// before or after 10 + kShortPress.
constexpr float kShortPress = 0.5f;

struct V {
    float x, y, z;
};

// One captured camera update: a0 is the camera and a1 the mode; eye and look are read through a2
// and a3; the target word is at sp+16 and six floats follow from sp+20, the o32 stack argument
// slots.
struct UpdateCall {
    uint32_t camera, mode;
    V eye, look;
    uint32_t target;
    float args[6];
};
std::vector<UpdateCall> g_updates;
std::vector<uint32_t> g_sounds;
std::vector<uint32_t> g_reaims;
// Object returned by the controlled-actor lookup; SetUp makes it the player.
uint32_t g_actor;
// Registers seen at the volume hook: s1 (r17), s4 (r20), a0, a1 and the stack word at sp+0x24.
struct VolumeHook {
    uint32_t s1, s4, a0, a1, tenth;
};
std::vector<VolumeHook> g_volume_hooks;

// Reads a vector as three floats at at, at+4 and at+8.
V load(const uint8_t* rdram, uint32_t at) {
    return {mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}

} // namespace

extern "C" {
// Copies the eye and look vectors out of RAM at call time rather than keeping the pointers, so
// later assertions see what was passed even if those buffers change afterwards.
void func_8003BA40(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    UpdateCall c{static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), load(rdram, static_cast<uint32_t>(ctx->r6)),
                 load(rdram, static_cast<uint32_t>(ctx->r7)), mivora::read_u32(rdram, sp + 16), {}};
    for (uint32_t i = 0; i < 6; i++) c.args[i] = mivora::read_f32(rdram, sp + 20 + 4 * i);
    g_updates.push_back(c);
}
// Keeps only a1 of each re-aim call.
void func_8003B89C(uint8_t*, mivora_context* ctx) { g_reaims.push_back(static_cast<uint32_t>(ctx->r5)); }
void play_sound(uint8_t*, mivora_context* ctx) { g_sounds.push_back(static_cast<uint32_t>(ctx->r4)); }
// Returns g_actor in v0, sign-extended because a 32-bit console address is held in a 64-bit
// register.
void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(g_actor); }
// Clears the a1 bits from the pad's pressed half-word; the first-person test checks that this
// leaves it at 0 after a C button ends the look.
void clear_buttons_pressed(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t pad = static_cast<uint32_t>(ctx->r4);
    mivora::write_u16(rdram, pad + ControllerState::kPressed,
                      static_cast<uint16_t>(mivora::read_u16(rdram, pad + ControllerState::kPressed) & ~ctx->r5));
}
// Records the registers the region camera holds when it reaches the mod's volume hook, so the end
// test can check which region and mode were passed.
void quorix_mod_camera_volume_update(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    g_volume_hooks.push_back({static_cast<uint32_t>(ctx->r17), static_cast<uint32_t>(ctx->r20), static_cast<uint32_t>(ctx->r4),
                              static_cast<uint32_t>(ctx->r5), mivora::read_u32(rdram, sp + 0x24)});
}
}

namespace {

// Fixture holding one ConsoleRam; each test starts from SetUp's planted tables and empty capture
// lists.
class Behaviours : public ::testing::Test {
protected:
    // Each capture list is cleared here, because they are globals shared by every test.
    void SetUp() override {
        quorix_test::game_data::plant_math(ram);
        quorix_test::game_data::plant_matrix(ram);
        quorix_test::game_data::plant_rate_ramps(ram);
        g_updates.clear();
        g_sounds.clear();
        g_reaims.clear();
        g_volume_hooks.clear();
        g_actor = kPlayer;
        // Every behaviour slot gets kNoSlots as its class word and a back-pointer to the camera
        // record, which the handlers read as CameraBehaviour::kCamera.
        for (uint32_t b : {CameraBehaviour::kFree, CameraBehaviour::kFirstPerson, CameraBehaviour::kRegion,
                           CameraBehaviour::kOrbit}) {
            ram.set_word(kCamera + b, kNoSlots);
            ram.set_word(kCamera + b + CameraBehaviour::kCamera, kCamera);
        }
        // Player object and its head: the first-person look aims at the head's world position {1,
        // 2, 3}.
        ram.set_word(menu_words::kPlayerObject, kPlayer);
        ram.set_word(kPlayer + FP::kHead, kHead);
        put(kHead + GameObject::kWorldPosition, {1, 2, 3});
        ram.set_word(kPlayer + GameObject::kId, 77);
        // Time 10 is when the first-person look begins; press durations in the C-up tests are
        // measured from it.
        set_time(10.0f);
        // Path constants as the path routines read them.
        for (uint32_t c : pd::kArrayEvaluate) ram.set_f32(c, 1.0f);
        for (uint32_t c : {pd::kClosestBound}) ram.set_f32(c, 1e30f);
        for (uint32_t c : {pd::kClosestQueryScale, pd::kClosestPointWeight, pd::kClosestDirectionScale, pd::kTrackPointWeight,
                           pd::kTrackDirectionScale, pd::kArrayFrameScale}) {
            ram.set_f32(c, 1.0f);
        }
        put(pd::kWorldUp, {0, 0, 1});
        put(pd::kFrameFallback, {0, 1, 0});
        put(camera_data::kBillboardFallback, {1, 0, 0});
    }
    void put(uint32_t at, V v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    V get(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    uint32_t request_count() const { return ram.word(kCamera + CameraRecord::kRequestCount); }
    // Request i starts CameraRequest::kSize bytes after request i-1; field is an offset inside
    // that entry.
    uint32_t request(uint32_t i, uint32_t field) const {
        return ram.word(kCamera + CameraRecord::kRequests + CameraRequest::kSize * i + field);
    }
    // Passes five arguments to the request insert: camera, priority, handler, key and value.
    void insert(int32_t priority, uint32_t handler, uint32_t key, uint32_t value) {
        Call(ram).args({kCamera, static_cast<uint32_t>(priority), handler, key, value}).run(func_8003C434);
    }

    // A region: the box [lo, hi] as its solid, four points along x and their lengths.
    void make_region(V lo, V hi) {
        // Each node tests one face of the box, as a normal and a distance; node 1, for example,
        // has normal -x and distance -lo.x, which is x >= lo.x. One child continues the chain and
        // the other is kEmpty, so only a point passing all six faces reaches kSolid.
        PlaneTree tree(ram, kNodes, kPlanes);
        const int S = PlaneTree::kSolid, E = PlaneTree::kEmpty;
        tree.node(0, 1, 0, 0, hi.x, 1, E).node(1, -1, 0, 0, -lo.x, 2, E).node(2, 0, 1, 0, hi.y, 3, E);
        tree.node(3, 0, -1, 0, -lo.y, 4, E).node(4, 0, 0, 1, hi.z, 5, E).node(5, 0, 0, -1, -lo.z, S, E);
        ram.set_word(kRegion + CR::kSolid, tree.root());
        ram.set_word(kRegion + CR::kFrame, 0);
        ram.set_word(kRegion + CR::kPriority, 3);
        ram.set_word(kRegion + CR::kPointCount, 4);
        ram.set_word(kRegion + CR::kPoints, kPoints);
        ram.set_word(kRegion + CR::kLengths, kLengths);
        // Path points at x = 0, 10, 20 and 30 with three segment lengths of 10, so the path spans
        // 0 to 30 along x.
        for (uint32_t i = 0; i < 4; i++) {
            put(kPoints + 12 * i, {10.0f * static_cast<float>(i), 0, 0});
            if (i < 3) ram.set_f32(kLengths + 4 * i, 10.0f);
        }
    }
    // Runs the region's entry test with the region as a0; the request list and CR::kState show the
    // outcome.
    void entry_test() { Call(ram).args({kRegion}).run(func_80097134); }

    ConsoleRam ram;
};

void expect_near(V expected, V actual, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
}

// ---- free camera ----

TEST_F(Behaviours, RaisingTheFreeCameraWhileItsRequestIsListedOnlyChangesTheMode) {
    // Raising with mode 2 lists one request at priority 10 with the free handler and stores the
    // mode.
    Call(ram).args({2}).run(func_80035714);
    ASSERT_EQ(1u, request_count());
    EXPECT_EQ(10u, request(0, CameraRequest::kPriority));
    EXPECT_EQ(kFree, request(0, CameraRequest::kHandler));
    EXPECT_EQ(1u, ram.word(kRaisedFreeCamera));
    EXPECT_EQ(2u, ram.word(kFree + FreeCameraState::kMode));

    // Nonzero values here show that raising again zeroes them as well as replacing the mode.
    ram.set_word(kFree + FreeCameraState::kViewed, 0x1234);
    ram.set_word(kFree + FreeCameraState::kSelectionFrames, 9);
    Call(ram).args({3}).run(func_80035714);
    EXPECT_EQ(1u, request_count()) << "no second request";
    EXPECT_EQ(3u, ram.word(kFree + FreeCameraState::kMode));
    EXPECT_EQ(0u, ram.word(kFree + FreeCameraState::kViewed));
    EXPECT_EQ(0u, ram.word(kFree + FreeCameraState::kSelectionFrames));

    // A mode of -1 lowers the camera: the request is removed and the raised word cleared.
    Call(ram).args({static_cast<uint32_t>(-1)}).run(func_80035714);
    EXPECT_EQ(0u, request_count());
    EXPECT_EQ(0u, ram.word(kRaisedFreeCamera));
    // The toggle takes no arguments: it raises in mode 0 when lowered and lowers when raised.
    Call(ram).run(func_800357B8);
    EXPECT_EQ(1u, request_count()) << "the toggle raises it again";
    EXPECT_EQ(0u, ram.word(kFree + FreeCameraState::kMode));
    Call(ram).run(func_800357B8);
    EXPECT_EQ(0u, request_count());
}

// ---- first person ----

class FirstPerson : public Behaviours {
protected:
    void SetUp() override {
        Behaviours::SetUp();
        ram.set_f32(0x8001AA4C, kShortPress);
        // Lists the first-person request at priority 6 with the player as key, so each frame
        // starts with one request.
        insert(6, kFirstPerson, kPlayer, 0);
        ASSERT_EQ(1u, request_count());
    }
    void frame(uint16_t pressed, uint16_t released) {
        ram.set_half(kPad + ControllerState::kPressed, pressed);
        ram.set_half(kPad + ControllerState::kReleased, released);
        // a3 carries the frame time, 1/30 s, as the bit pattern of a float.
        Call(ram).args({kFirstPerson, 0, kPad, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_80035EB0);
    }
};

TEST_F(FirstPerson, AShortCUpKeepsTheLookUntilACButton) {
    set_time(10.2f);  // C-up released 0.2 after the look began
    // A release 0.2 s after the start, within the 0.5 s window, keeps the look and posts a mode 1
    // update aimed at the head.
    frame(0, 0x0008);
    EXPECT_EQ(1u, request_count());
    ASSERT_EQ(1u, g_updates.size());
    EXPECT_EQ(1u, g_updates[0].mode);
    expect_near({1, 2, 3}, g_updates[0].look, "the head");
    frame(0, 0);
    EXPECT_EQ(1u, request_count());
    // The ending frame posts no update: the two updates come from the first two frames, and 41 is
    // the one sound played.
    frame(0x0002, 0);
    EXPECT_EQ(0u, request_count()) << "a C button ends the look";
    EXPECT_EQ(std::vector<uint32_t>{41}, g_sounds);
    EXPECT_EQ(0, ram.half(kPad + ControllerState::kPressed));
    EXPECT_EQ(2u, g_updates.size());
}

TEST_F(FirstPerson, CUpHeldLongerThanTheShortPressEndsTheLookOnRelease) {
    // A release at 10.6, past 10 + 0.5, ends the look at once: the request is removed, sound 41
    // plays and no update is posted.
    set_time(10.0f + kShortPress + 0.1f);
    frame(0, 0x0008);
    EXPECT_EQ(0u, request_count());
    EXPECT_TRUE(g_updates.empty());
    EXPECT_EQ(std::vector<uint32_t>{41}, g_sounds);
}

// ---- framing ----

TEST_F(Behaviours, TheFramingCameraChoosesItsSideByTheCamerasSideOfTheLine) {
    put(0x8009FDDC, {1, 2, 3});
    put(0x8009FDE8, {4, 5, 6});
    put(orbit_data::kSidewaysAxis, {0, 0, 1});
    // Planted constants for the framing handler; the expected values below follow from this set.
    const struct {
        uint32_t at;
        float v;
    } constants[] = {{0x8001AAC8, 0.5f}, {0x8001AACC, 100.0f}, {0x8001AAD0, 1.0f}, {0x8001AAD4, 1.0f},
                     {0x8001AAD8, 7.0f},  {0x8001AADC, 8.0f},   {0x8001AAE0, -1.0f}, {0x8001AAE4, -2.0f},
                     {0x8001AAE8, 9.0f}};
    for (const auto& c : constants) ram.set_f32(c.at, c.v);
    ram.set_word(kFraming + FramingCameraState::kLookedAt, kA);
    ram.set_word(kFraming + FramingCameraState::kOther, kB);
    ram.set_word(kFraming + CameraBehaviour::kCamera, kCamera);
    put(kA + GameObject::kWorldPosition, {0, 0, 0});
    // B is 10 from A once its z part is dropped; both bounding radii are 1.
    put(kB + GameObject::kWorldPosition, {10, 0, 4});
    ram.set_f32(kA + PhysicsBody::kBoundingRadius, 1.0f);
    ram.set_f32(kB + PhysicsBody::kBoundingRadius, 1.0f);
    const struct {
        V eye;
        V offset;
        float side;
        const char* what;
    } cases[] = {{{20, 0, 5}, {4, 5, 6}, -2.0f, "on the line (dot product 0)"},
                 {{20, -1, 5}, {4, 5, 6}, -2.0f, "right of the line"},
                 {{20, 1, 5}, {1, 2, 3}, -1.0f, "left of the line"}};
    // The eye sits at x = 20 past B, with y = 0, -1 or +1. A zero dot product takes the same
    // branch as the right side, so both give offset {4, 5, 6} and side -2.
    for (const auto& c : cases) {
        g_updates.clear();
        put(kCamera + CameraRecord::kEye, c.eye);
        Call(ram).args({kFraming, 0, 0, std::bit_cast<uint32_t>(0.25f)}).run(func_80036520);
        ASSERT_EQ(1u, g_updates.size());
        // Expected scale 12 * 0.5 = 6; the eye is the chosen offset times 6, so {4, 5, 6} gives
        // {24, 30, 36}.
        const float r = (10.0f + 2.0f) * 0.5f;
        expect_near({r * c.offset.x, r * c.offset.y, r * c.offset.z}, g_updates[0].eye, c.what);
        EXPECT_EQ(5u, g_updates[0].mode);
        EXPECT_FLOAT_EQ(r, g_updates[0].args[2]) << c.what;
        EXPECT_FLOAT_EQ(c.side, g_updates[0].args[3]) << c.what;
        // The frame time passed in a3 comes back as the last float argument.
        EXPECT_FLOAT_EQ(0.25f, g_updates[0].args[5]);
    }
}

// ---- orbit helpers ----

TEST_F(Behaviours, HeadingsSnapToStepsFromTheLimitsOrigin) {
    const uint32_t orbit = kCamera + CameraBehaviour::kOrbit, limits = 0x80240000;
    const float step = 0.5f;
    // Step 0.5. The non-negative and negative biases of 0.5 and -0.5 make the snap round half away
    // from zero: 0.74 / 0.5 = 1.48, + 0.5 = 1.98, truncated to 1, giving 0.5; 0.76 gives 2.02,
    // truncated to 2, giving 1.0.
    ram.set_f32(orbit_data::kActivationSnap.divisor, step);
    ram.set_f32(orbit_data::kActivationSnap.multiplier, step);
    mivora::write_f64(ram, orbit_data::kActivationSnap.non_negative, 0.5);
    mivora::write_f64(ram, orbit_data::kActivationSnap.negative, -0.5);
    // With limits, the heading is snapped relative to 0.1: -0.14 becomes -0.24, then -0.48 - 0.5 =
    // -0.98, truncated to 0, giving 0.1 after adding the origin back.
    ram.set_f32(limits + CameraLimits::kHeadingOrigin, 0.1f);
    const struct {
        bool limits;
        float heading, expected;
    } cases[] = {{false, 0.74f, 0.5f}, {false, 0.76f, 1.0f}, {false, -0.74f, -0.5f}, {false, -0.76f, -1.0f},
                 {true, 0.84f, 0.6f}, {true, 0.86f, 1.1f}, {true, -0.14f, 0.1f}, {true, -0.16f, -0.4f}};
    for (const auto& c : cases) {
        ram.set_word(orbit + OrbitCameraState::kLimits, c.limits ? limits : 0);
        // The snapped heading comes back in f0.
        const float got = Call(ram).args({orbit, std::bit_cast<uint32_t>(c.heading)}).run(func_80036AF4).f0();
        EXPECT_NEAR(c.expected, got, 1e-5f) << c.heading << (c.limits ? " from 0.1" : "");
    }
}

TEST_F(Behaviours, TheOneCandidateTestRefusesACandidateInsideAnExclusionVolume) {
    put(orbit_data::kProbeTable, {0.5f, 0, 0});
    ram.set_f32(orbit_data::kCandidateProbes.threshold, 0.99f);
    ram.set_f32(0x8001AE84, 1000.0f);  // the clearance's "nothing hit"
    const uint32_t centre = 0x80240000, origin = 0x80240010, row = 0x80240020, out = 0x80240030;
    put(centre, {1, 2, 3});
    put(origin, {1, 2, 3});
    ram.set_f32(row, 4.0f);
    ram.set_f32(row + 4, 1.0f);
    // The sixth argument is a float 0.0 passed as bits; the last argument is where the candidate
    // point is written.
    const auto run = [&] {
        return Call(ram)
            .args({0, 0, centre, origin, row, std::bit_cast<uint32_t>(0.0f), 0, out})
            .run(func_80036B80)
            .v0();
    };
    // With no listed search objects, the candidate is accepted (v0 = 1) and written as {5, 2, 4}:
    // the origin moved by the row's 4 in x and 1 in z.
    EXPECT_EQ(1, run()) << "no blockers, no volumes";
    expect_near({5, 2, 4}, get(out), "the candidate");
    // The box from {4, 1, 3} to {6, 3, 5} encloses {5, 2, 4}; listing it as a search object makes
    // the same call return 0.
    make_region({4, 1, 3}, {6, 3, 5});  // a solid around the candidate
    ram.set_word(world_data::kCameraSearchObjects, kRegion);
    EXPECT_EQ(0, run());
    ram.set_word(world_data::kCameraSearchObjects, 0);
}

// ---- attached camera ----

TEST_F(Behaviours, TheAttachedCameraRidesAtItsOffsetInTheTargetsFrame) {
    const uint32_t state = 0x80240000, target = 0x80241000;
    // Setup stores the camera back-pointer and an identity orientation; offsets 0 and 16 are the
    // first two diagonal entries of a 3x3 float matrix.
    Call(ram).args({state, kCamera}).run(func_800362DC);
    EXPECT_EQ(kCamera, ram.word(state + CameraBehaviour::kCamera));
    EXPECT_FLOAT_EQ(1.0f, ram.f32(state + AttachedCameraState::kOrientation));
    EXPECT_FLOAT_EQ(1.0f, ram.f32(state + AttachedCameraState::kOrientation + 16));
    // The handler takes its target from the key of the first request.
    ram.set_word(kCamera + CameraRecord::kRequests + CameraRequest::kKey, target);
    // The target turned a quarter about z: its forward row is +y.
    const float rotation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 9; i++) ram.set_f32(target + GameObject::kWorldRotation + 4 * i, rotation[i]);
    put(target + GameObject::kWorldPosition, {10, 20, 30});
    // Offset {2, 0, 1} through rows (0,1,0), (-1,0,0), (0,0,1) is 2 * row 0 + 1 * row 2 = {0, 2,
    // 1}, added to {10, 20, 30}.
    put(state + AttachedCameraState::kOffset, {2, 0, 1});
    ram.set_f32(0x8001AAA4, 1.0f);
    Call(ram).args({state, 0, 0, std::bit_cast<uint32_t>(0.5f)}).run(func_80036328);
    ASSERT_EQ(1u, g_updates.size());
    EXPECT_EQ(1u, g_updates[0].mode);
    expect_near({10, 22, 31}, g_updates[0].eye, "the offset turned with the target");
    expect_near({10, 22.1f, 31}, g_updates[0].look, "a tenth ahead along the turned forward row");
    EXPECT_EQ(0u, g_updates[0].target);
    EXPECT_FLOAT_EQ(0.5f, g_updates[0].args[5]);
}

// ---- regions ----

TEST_F(Behaviours, ARegionInsertsItsRequestForTheActorInsideAndIgnoresTheActorItNames) {
    // The box contains the player at {1, 1, 1}; the player's id is 77, which SetUp stores.
    make_region({-5, -5, -5}, {40, 5, 5});
    put(kPlayer + GameObject::kWorldPosition, {1, 1, 1});
    ram.set_word(kRegion + CR::kIgnoredId, 77);
    entry_test();
    EXPECT_EQ(0u, request_count()) << "the named actor is ignored";

    ram.set_word(kRegion + CR::kIgnoredId, 78);
    entry_test();
    ASSERT_EQ(1u, request_count());
    // The request is listed at priority 5, with the player as key and the region as value, and the
    // region's state becomes 1.
    EXPECT_EQ(5u, request(0, CameraRequest::kPriority));
    EXPECT_EQ(kRegionBehaviour, request(0, CameraRequest::kHandler));
    EXPECT_EQ(kPlayer, request(0, CameraRequest::kKey));
    EXPECT_EQ(kRegion, request(0, CameraRequest::kValue));
    EXPECT_EQ(1u, ram.word(kRegion + CR::kState));
    entry_test();
    EXPECT_EQ(1u, request_count()) << "still inside: nothing changes";

    // Once the player is outside the box, the next test removes the request and resets the state
    // to 0.
    put(kPlayer + GameObject::kWorldPosition, {100, 1, 1});
    entry_test();
    EXPECT_EQ(0u, request_count()) << "left: removed";
    EXPECT_EQ(0u, ram.word(kRegion + CR::kState));
}

TEST_F(Behaviours, AKeepingCurrentRegionWithAPathHoldsTheCameraAfterTheActorLeaves) {
    make_region({-5, -5, -5}, {40, 5, 5});
    put(kPlayer + GameObject::kWorldPosition, {1, 1, 1});
    // The eye is placed far outside the box, so only the keep flag decides whether the request
    // stays.
    put(kCamera + CameraRecord::kEye, {100, 100, 100});
    // The same sequence runs with keep set and cleared; the end of each pass restores the player's
    // position and clears the behaviour's region for the next one.
    for (uint8_t keep : {uint8_t{1}, uint8_t{0}}) {
        ram.set_byte(kRegion + CR::kKeepCamera, keep);
        entry_test();
        ASSERT_EQ(1u, request_count());
        ram.set_word(kRegionBehaviour + RB::kRegion, kRegion);  // its request became first
        put(kPlayer + GameObject::kWorldPosition, {100, 1, 1});
        entry_test();
        EXPECT_EQ(keep ? 1u : 0u, request_count()) << "keep flag " << int{keep};
        // State 3 releases it at the next test even while kept.
        ram.set_word(kRegion + CR::kState, 3);
        entry_test();
        EXPECT_EQ(0u, request_count());
        put(kPlayer + GameObject::kWorldPosition, {1, 1, 1});
        ram.set_word(kRegionBehaviour + RB::kRegion, 0);
    }
}

TEST_F(Behaviours, PlacementValuesClampToTheirBoundsRows) {
    make_region({-5, -5, -5}, {40, 5, 5});
    // Row 0 yields 1 + (1 + 1) * 1 = 3, inside [-10, 10]; rows 1 and 2 are constant at 50 and -50
    // and clamp to 4 and -3.
    put(kOffset, {1, 2, 3});
    // Rows: q = c0 + (c1 + c2 x) x; bounds [lo, hi] per row.
    const struct {
        float c0, c1, c2, lo, hi, expected;
        const char* what;
    } rows[] = {{1, 1, 1, -10, 10, 3, "inside its bounds: 1 + (1 + 1) 1"},
                {50, 0, 0, -4, 4, 4, "above: the high bound"},
                {-50, 0, 0, -3, 3, -3, "below: the low bound"}};
    for (uint32_t i = 0; i < 3; i++) {
        ram.set_f32(kRows + 12 * i, rows[i].c0);
        ram.set_f32(kRows + 12 * i + 4, rows[i].c1);
        ram.set_f32(kRows + 12 * i + 8, rows[i].c2);
        ram.set_f32(kBounds + 8 * i, rows[i].lo);
        ram.set_f32(kBounds + 8 * i + 4, rows[i].hi);
    }
    // Segment 0 at 2, moved 13 along without wrapping: segment 1 at 5 (x = 15).
    Call(ram)
        .args({kRegion, kOffset, 0, std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(13.0f), kRows, kBounds, kOut})
        .run(func_800974E0);
    // The segment's frame: forward along x, left along y, up along z.
    expect_near({15 + 3, 4, -3}, get(kOut), "path point plus the clamped values in the segment frame");
}

// The end test of the region camera: a region whose state is "leaving" (2) releases the camera
// (state 3) only when the camera's cursor is on the first or the last segment and beyond the
// path's end in its view direction.
TEST_F(Behaviours, TheEndTestReleasesOnlyOnTheFirstOrLastSegment) {
    make_region({-5, -5, -5}, {40, 5, 5});
    // The behaviour is bound to the region and the first request's key is the player, who stands
    // outside the box, so each case starts from the leaving state.
    ram.set_word(kRegionBehaviour + RB::kRegion, kRegion);
    ram.set_word(kCamera + CameraRecord::kRequests + CameraRequest::kKey, kPlayer);
    put(kPlayer + GameObject::kWorldPosition, {100, 0, 0});  // outside
    ram.set_f32(kCamera + CameraRecord::kNear, 1.0f);
    ram.set_f32(kCamera + CameraRecord::kNearClearance, 0.5f);
    ram.set_f32(0x8001DAD0, 1.0f);  // speed floor
    ram.set_f32(0x8001DADC, 100.0f);  // acceleration limit
    const struct {
        V eye, forward;
        int32_t expected;
        const char* what;
    } cases[] = {
        {{-3, 0, 0}, {-1, 0, 0}, 3, "before the start: released"},
        {{1, 0, 0}, {-1, 0, 0}, 2, "on the first segment, inside the path: kept"},
        {{0.2f, 0, 0}, {1, 0, 0}, 3, "the near plane reaches back past the start: released"},
        {{15, 0, 0}, {-1, 0, 0}, 2, "the middle segment: never"},
        {{15, 0, 0}, {1, 0, 0}, 2, "the middle segment: never"},
        {{45, 0, 0}, {1, 0, 0}, 3, "past the end looking out: released"},
        {{25, 0, 0}, {1, 0, 0}, 2, "on the last segment inside the path: kept"},
    };
    // State 2 and segment 0 are reset before each case, so each result depends only on that case's
    // eye and view direction.
    for (const auto& c : cases) {
        ram.set_word(kRegion + CR::kState, 2);
        ram.set_word(kRegionBehaviour + RB::kSegment, 0);
        put(kCamera + CameraRecord::kEye, c.eye);
        put(kCamera + CameraRecord::kForward, c.forward);
        ram.set_half(kPad + ControllerState::kPressed, 0);
        Call(ram).args({kRegionBehaviour, kSettings, kPad, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_80097D7C);
        EXPECT_EQ(c.expected, static_cast<int32_t>(ram.word(kRegion + CR::kState))) << c.what;
        // Every run reaches the volume hook; its registers must name this region and behaviour,
        // the camera, and mode 15.
        ASSERT_FALSE(g_volume_hooks.empty());
        EXPECT_EQ(kRegion, g_volume_hooks.back().s1) << "s1 names the region at the camera mod's hook";
        EXPECT_EQ(kRegionBehaviour, g_volume_hooks.back().s4);
        EXPECT_EQ(kCamera, g_volume_hooks.back().a0);
        EXPECT_EQ(15u, g_volume_hooks.back().a1) << "mode 15 without flag bit 0";
    }
}

} // namespace
