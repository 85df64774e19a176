// The orbit camera and its position search on a camera record, a target and blocking bodies in
// console RAM. The blockers are real bodies with plane-tree collision (the toolkit's writer),
// listed by the game's blocker list and box filter and probed by the game's segment clearance;
// exclusion volumes are plane trees too. The second heap, the root lookup, the sounds, the
// camera update and the camera-mod hooks are recorders.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mivora/rdram.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::PlaneTree;
using namespace quorix::game;
namespace O = quorix::game::OrbitCameraState;
namespace od = quorix::game::orbit_data;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kQuarter = kPi / 4.0f;
constexpr uint32_t kCamera = CameraRecord::kAddress;
constexpr uint32_t kOrbit = kCamera + CameraBehaviour::kOrbit;
constexpr uint32_t kSettings = 0x80200000, kLimits = 0x80200100, kPad = 0x80200300, kTargetClass = 0x80200400;
constexpr uint32_t kTarget = 0x80210000, kWorld = 0x80220000, kBodyArray = 0x80220100;
constexpr uint32_t kWall = 0x80230000, kWallNodes = 0x80231000, kWallPlanes = 0x80232000, kWallSpacing = 0x3000;
constexpr uint32_t kVolumes = 0x80240000;  // exclusion entries, 0x100 apart, with their trees
constexpr uint32_t kHeap = 0x80400000;
constexpr uint32_t kNoSlots = 0x80200800;
constexpr uint32_t kOut = 0x80250000, kOutPoint = 0x80250010;
constexpr float kRowDistance = 10.0f, kRowHeight = 2.0f;
// What a search finds on its stack: far more than its frame and its callees' frames, filled with
// a finite float (about 1.4e7) that no value of these tests comes near.
constexpr uint32_t kStaleDepth = 0x800, kStaleWord = 0x4B5A5A5A;

struct V {
    float x, y, z;
};

// ---- recorders ----
struct HookCall {
    std::string hook;
    uint32_t sp, s0, s4, s8, v0;
};
std::vector<HookCall> g_hooks;
std::vector<uint32_t> g_sounds;
struct UpdateCall {
    uint32_t mode;
    V eye, look;
    uint32_t target, args[6];
};
std::vector<UpdateCall> g_updates;
uint32_t g_heap_top;
std::vector<uint32_t> g_heap_marks;
// The exclusion entry whose verdict the camera mod's volume check clears (0: none), as the mod
// does for a region that permits its own camera.
uint32_t g_permitting_entry;

V load(const uint8_t* rdram, uint32_t at) {
    return {mivora::read_f32(rdram, at), mivora::read_f32(rdram, at + 4), mivora::read_f32(rdram, at + 8)};
}
void hook(const char* name, uint8_t*, mivora_context* ctx) {
    g_hooks.push_back({name, static_cast<uint32_t>(ctx->r29), static_cast<uint32_t>(ctx->r16),
                       static_cast<uint32_t>(ctx->r20), static_cast<uint32_t>(ctx->r30), static_cast<uint32_t>(ctx->r2)});
}

} // namespace

extern "C" {
void push_second_heap_state(uint8_t*, mivora_context*) { g_heap_marks.push_back(g_heap_top); }
void pop_second_heap_state(uint8_t*, mivora_context*) {
    g_heap_top = g_heap_marks.back();
    g_heap_marks.pop_back();
}
void alloc_second_heap(uint8_t*, mivora_context* ctx) {
    const uint32_t block = g_heap_top;
    g_heap_top += (static_cast<uint32_t>(ctx->r4) + 15u) & ~15u;
    ctx->r2 = quorix_test::sign_extend(block);
}
void func_800508B4(uint8_t* rdram, mivora_context* ctx) {
    uint32_t o = static_cast<uint32_t>(ctx->r4);
    while (mivora::read_u32(rdram, o + GameObject::kParent) != 0) o = mivora::read_u32(rdram, o + GameObject::kParent);
    ctx->r2 = quorix_test::sign_extend(o);
}
void play_sound(uint8_t*, mivora_context* ctx) { g_sounds.push_back(static_cast<uint32_t>(ctx->r4)); }
void clear_buttons_pressed(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t pad = static_cast<uint32_t>(ctx->r4);
    mivora::write_u16(rdram, pad + ControllerState::kPressed,
                      static_cast<uint16_t>(mivora::read_u16(rdram, pad + ControllerState::kPressed) & ~ctx->r5));
}
void func_8003BA40(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    UpdateCall c{static_cast<uint32_t>(ctx->r5), load(rdram, static_cast<uint32_t>(ctx->r6)),
                 load(rdram, static_cast<uint32_t>(ctx->r7)), mivora::read_u32(rdram, sp + 16), {}};
    for (uint32_t i = 0; i < 6; i++) c.args[i] = mivora::read_u32(rdram, sp + 20 + 4 * i);
    g_updates.push_back(c);
}
void quorix_mod_camera_prepare(uint8_t* r, mivora_context* c) { hook("prepare", r, c); }
void quorix_mod_camera_candidates_begin(uint8_t* r, mivora_context* c) { hook("begin", r, c); }
void quorix_mod_camera_volume_check(uint8_t* r, mivora_context* c) {
    hook("volume", r, c);
    if (g_permitting_entry != 0 && static_cast<uint32_t>(c->r16) == g_permitting_entry) c->r2 = 0;
}
bool quorix_mod_camera_retry(uint8_t* r, mivora_context* c) {
    hook("retry", r, c);
    return false;
}
void quorix_mod_camera_candidates_exhausted(uint8_t* r, mivora_context* c) { hook("exhausted", r, c); }
void quorix_mod_camera_candidates_finish(uint8_t* r, mivora_context* c) { hook("finish", r, c); }
}

namespace {

// The target's class fills the settings the test keeps at kSettings.
void fill_settings(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r6);
    for (uint32_t i = 0; i < OrbitSettings::kSize; i += 4) mivora::write_u32(rdram, out + i, mivora::read_u32(rdram, kSettings + i));
}

class OrbitCamera : public ::testing::Test {
protected:
    void SetUp() override {
        quorix_test::game_data::plant_math(ram);
        quorix_test::collision_data::plant(ram);
        g_hooks.clear();
        g_sounds.clear();
        g_updates.clear();
        g_heap_top = kHeap;
        g_heap_marks.clear();
        g_permitting_entry = 0;
        volumes_ = 0;
        last_link_ = 0;
        plant_constants();

        // The camera follows the target through an orbit request; its eye on the heading-0 side.
        ram.set_word(kOrbit + O::kCamera, kCamera);
        // Behaviour classes without slots for the request list to tell.
        ram.set_word(kOrbit, kNoSlots);
        ram.set_word(kCamera + CameraBehaviour::kFirstPerson, kNoSlots);
        ram.set_word(kCamera + CameraRecord::kRequestCount, 1);
        ram.set_word(kCamera + CameraRecord::kRequests + CameraRequest::kPriority, static_cast<uint32_t>(1));
        ram.set_word(kCamera + CameraRecord::kRequests + CameraRequest::kHandler, kOrbit);
        ram.set_word(kCamera + CameraRecord::kRequests + CameraRequest::kKey, kTarget);
        put(kCamera + CameraRecord::kEye, {kRowDistance, 0, kRowHeight});
        ram.set_word(menu_words::kPlayerObject, kTarget);
        quorix_test::ClassBuilder(ram, kTargetClass).slot(CameraMotion::kSettingsSlot, &fill_settings, 0x80700000);
        ram.set_word(kTarget + GameObject::kClass, kTargetClass);

        // Settings: three zoom rows, the target point at the target.
        ram.set_word(kSettings + OrbitFlags::kZoomRowCount, static_cast<uint32_t>(3));
        for (uint32_t i = 0; i < 3; i++) {
            ram.set_f32(kSettings + OrbitFlags::kZoomRows + 16 * i, kRowDistance + 5.0f * static_cast<float>(i));
            ram.set_f32(kSettings + OrbitFlags::kZoomRows + 16 * i + 4, kRowHeight);
        }
        ram.set_word(kOrbit + O::kZoomRow, 0);
        ram.set_word(kOrbit + O::kMode, 0);
        ram.set_f32(kOrbit + O::kHeading, 0.0f);
        ram.set_f32(kOrbit + O::kLastClearView, 0.0f);
        ram.set_word(kOrbit + O::kLimits, 0);
        ram.set_word(kCamera + CameraMotion::kLastTargetObject, 0);

        // The world lists no body until a test adds a wall.
        ram.set_word(world::kCurrentWorldWord, kWorld);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kArray, kBodyArray);
        ram.set_word(kWorld + GameWorld::kBodies + ListRecord::kCount, 0);
        ram.set_word(world_data::kCameraSearchObjects, 0);
        set_time(10.0f);
    }

    void plant_constants() {
        const struct {
            uint32_t at;
            float v;
        } values[] = {
            {od::kFirstProbes.heading_offset, 0}, {od::kFirstProbes.threshold, 0.99f},
            {od::kLeadProbes.heading_offset, 0}, {od::kLeadProbes.threshold, 0.99f},
            {od::kRelocateProbes.heading_offset, 0}, {od::kRelocateProbes.threshold, 0.99f},
            {od::kSweepProbes.heading_offset, 0}, {od::kSweepProbes.threshold, 0.99f},
            {od::kValidityProbes.heading_offset, 0}, {od::kValidityProbes.threshold, 0.99f},
            {od::kRelocationDone, 0.1f}, {od::kLeadSpeed, 1.0f}, {od::kLeadVelocityFactor, 0.5f},
            {od::kLeadPositionFactor, 1.0f}, {od::kGraceTime, 1.0f}, {od::kSweepFromDefaultSpeed, 1.0f},
            {od::kSweepSnap.divisor, kQuarter}, {od::kSweepSnap.multiplier, kQuarter}, {od::kSweepStep, kQuarter},
            {od::kButtonSnap.divisor, kPi / 2}, {od::kButtonSnap.multiplier, kPi / 2}, {od::kRightStep, kPi / 2},
            {od::kLeftStep, -kPi / 2}, {od::kUpdateWeights[0], 1.0f}, {od::kUpdateWeights[1], 2.0f},
            {od::kUpdateWeights[2], 3.0f}, {0x8001AE84, 1000.0f} /* clearance: nothing hit */,
            {0x8001AE88, 0.001f} /* clearance: shortest first hit */,
        };
        for (const auto& c : values) ram.set_f32(c.at, c.v);
        for (uint32_t at : {od::kSweepSnap.non_negative, od::kButtonSnap.non_negative}) mivora::write_f64(ram, at, 0.5);
        for (uint32_t at : {od::kSweepSnap.negative, od::kButtonSnap.negative}) mivora::write_f64(ram, at, -0.5);
        for (uint32_t i = 0; i < od::kProbeCount; i++) {
            ram.set_f32(od::kProbeTable + 8 * i, 0.5f);
            ram.set_f32(od::kProbeTable + 8 * i + 4, static_cast<float>(i));
        }
        put(camera_data::kBillboardFallback, {1, 0, 0});
        put(od::kSidewaysAxis, {0, 0, 1});
    }

    void put(uint32_t at, V v) {
        ram.set_f32(at, v.x);
        ram.set_f32(at + 4, v.y);
        ram.set_f32(at + 8, v.z);
    }
    V get(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }

    // A camera-blocking wall body: the box [lo, hi] as its collision tree and bounds; `index`
    // places further walls in the world's body list (the world lists up to the highest one).
    uint32_t add_wall(V lo, V hi, uint32_t index = 0) {
        const uint32_t wall = kWall + kWallSpacing * index;
        PlaneTree tree(ram, wall + (kWallNodes - kWall), wall + (kWallPlanes - kWall));
        box_tree(tree, lo, hi);
        ram.set_word(wall + PhysicsBody::kSolverFlags, PhysicsBody::kFlagBlocksCamera);
        ram.set_word(wall + PhysicsBody::kGeometryNodes, tree.root());
        put(wall + PhysicsBody::kBoundsLow, lo);
        put(wall + PhysicsBody::kBoundsHigh, hi);
        ram.set_word(kBodyArray + 4 * index, wall);
        const uint32_t count = kWorld + GameWorld::kBodies + ListRecord::kCount;
        if (ram.word(count) < index + 1) ram.set_word(count, index + 1);
        return wall;
    }
    // A convex box as a chain of six planes, solid behind them all.
    static void box_tree(PlaneTree& tree, V lo, V hi) {
        const int S = PlaneTree::kSolid, E = PlaneTree::kEmpty;
        tree.node(0, 1, 0, 0, hi.x, 1, E).node(1, -1, 0, 0, -lo.x, 2, E).node(2, 0, 1, 0, hi.y, 3, E);
        tree.node(3, 0, -1, 0, -lo.y, 4, E).node(4, 0, 0, 1, hi.z, 5, E).node(5, 0, 0, -1, -lo.z, S, E);
    }
    // An exclusion volume: a 2-unit cube around a point, appended to the list; answers its entry.
    uint32_t add_volume(V centre) {
        const uint32_t entry = kVolumes + 0x400 * volumes_;
        PlaneTree tree(ram, entry + 0x100, entry + 0x200);
        box_tree(tree, {centre.x - 1, centre.y - 1, centre.z - 1}, {centre.x + 1, centre.y + 1, centre.z + 1});
        ram.set_word(entry + CameraRegion::kFrame, 0);
        ram.set_word(entry + CameraRegion::kSolid, tree.root());
        ram.set_word(entry + CameraRegion::kNext, 0);
        ram.set_word(last_link_ == 0 ? world_data::kCameraSearchObjects : last_link_, entry);
        last_link_ = entry + CameraRegion::kNext;
        volumes_++;
        return entry;
    }
    static V at_heading(float h) { return {kRowDistance * std::cos(h), kRowDistance * std::sin(h), kRowHeight}; }

    // One position search; answers the out position.
    V search(float dt = 1.0f / 30.0f) {
        Call c(ram);
        c.args({kOrbit, kSettings, std::bit_cast<uint32_t>(dt), kOut}).stack_word(16, kOutPoint);
        c.ctx.r16 = 0x11;
        c.ctx.r20 = 0x44;
        c.ctx.r30 = 0x88;
        const uint32_t sp = c.sp();
        // The stack below the caller holds what earlier calls left there, as on the console: a
        // slot the search reads before writing it gives a wrong answer, not a lucky zero.
        for (uint32_t at = sp - kStaleDepth; at < sp; at += 4) ram.set_word(at, kStaleWord);
        c.run(func_80036D84);
        EXPECT_EQ(sp, c.sp());
        EXPECT_EQ(0x11u, c.ctx.r16);
        EXPECT_EQ(0x44u, c.ctx.r20);
        EXPECT_EQ(0x88u, c.ctx.r30);
        EXPECT_TRUE(g_heap_marks.empty()) << "the search pops what it pushed";
        return get(kOut);
    }
    void press(uint16_t pressed, uint16_t held = 0) {
        ram.set_half(kPad + ControllerState::kPressed, pressed);
        ram.set_half(kPad + ControllerState::kHeld, held);
    }
    void update() {
        Call(ram).args({kOrbit, kSettings, kPad, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_80037844);
    }
    float heading() const { return ram.f32(kOrbit + O::kHeading); }

    // The target at (4, 5, 0), still, and its target point elsewhere, at (-2, 1, 1) (the settings'
    // led point and, for the fresh settings of the validity test, their target point); the camera
    // level with the target on +x: its direction is 0 from the target, about 0.245 from the point.
    // At heading 0 on row 0 the candidate is the point + (10, 0, 2) = (8, 1, 3).
    static constexpr V kApartTarget{4, 5, 0}, kApartPoint{-2, 1, 1}, kApartEye{14, 5, 2}, kApartCandidate{8, 1, 3};
    void stand_apart() {
        put(kTarget + GameObject::kWorldPosition, kApartTarget);
        put(kTarget + GameObject::kVelocity, {0, 0, 0});
        put(kSettings + OrbitSettings::kLedTarget, kApartPoint);
        put(kSettings + OrbitSettings::kTarget, kApartPoint);
        put(kCamera + CameraRecord::kEye, kApartEye);
    }
    // The validity test of the orbit view of the target (a2 the limits given to it).
    uint32_t validity(uint32_t limits = 0) {
        return Call(ram).args({kOrbit, kTarget, limits}).run(func_80037BC8).v0u();
    }
    // The one-candidate test: around the target point at a heading on row 0, probing from around
    // the target's position, against every wall of the world; its candidate goes to kOut.
    uint32_t one_candidate(float h) {
        constexpr uint32_t kList = 0x80280000, kCentre = 0x80280100, kOrigin = 0x80280110;
        const uint32_t count = ram.word(kWorld + GameWorld::kBodies + ListRecord::kCount);
        for (uint32_t i = 0; i < count; i++) ram.set_word(kList + 4 * i, ram.word(kBodyArray + 4 * i));
        put(kCentre, get(kSettings + OrbitSettings::kLedTarget));
        put(kOrigin, get(kTarget + GameObject::kWorldPosition));
        return Call(ram)
            .args({count, kList, kCentre, kOrigin, kSettings + OrbitFlags::kZoomRows, std::bit_cast<uint32_t>(h), 0, kOut})
            .run(func_80036B80)
            .v0u();
    }
    // The (s0, v0) each volume-check hook of the search saw.
    std::vector<std::pair<uint32_t, uint32_t>> volume_checks() const {
        std::vector<std::pair<uint32_t, uint32_t>> seen;
        for (const HookCall& h : g_hooks) {
            if (h.hook == "volume") seen.emplace_back(h.s0, h.v0);
        }
        return seen;
    }

    ConsoleRam ram;
    uint32_t volumes_ = 0;
    uint32_t last_link_ = 0;
};

void expect_near(V expected, V actual, const char* what) {
    EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
}

// ---- the plane-tree test ----

TEST_F(OrbitCamera, PlaneTreeSendsAPointOnAPlaneToTheFrontChild) {
    PlaneTree tree(ram, 0x80260000, 0x80261000);
    tree.node(0, 0, 0, 1, 0, PlaneTree::kSolid, PlaneTree::kEmpty);
    const uint32_t p = 0x80262000;
    const struct {
        V point;
        uint32_t inside;
        const char* what;
    } cases[] = {{{3, 4, 0}, 0, "on the plane: front child (outside)"},
                 {{3, 4, -0.001f}, 1, "just behind: behind child (inside)"},
                 {{3, 4, 0.001f}, 0, "in front"}};
    for (const auto& c : cases) {
        put(p, c.point);
        EXPECT_EQ(c.inside, Call(ram).args({tree.root(), p}).run(func_800970B8).v0u()) << c.what;
    }
    EXPECT_EQ(0u, Call(ram).args({0, p}).run(func_800970B8).v0u()) << "an empty tree holds nothing";
}

// ---- the search ----

TEST_F(OrbitCamera, AClearViewTakesTheCandidateAtTheHeadingAndRecordsTheTime) {
    ram.set_f32(kOrbit + O::kHeading, kQuarter);
    add_wall({-8, -2, -1}, {-6, 2, 1});  // listed, but behind the target
    const V out = search();
    expect_near(at_heading(kQuarter), out, "the candidate");
    expect_near({0, 0, 0}, get(kOutPoint), "the target point");
    EXPECT_FLOAT_EQ(10.0f, ram.f32(kOrbit + O::kLastClearView));
    // The hooks in order, each seeing the search's frame with s4 the settings and s8 the point.
    std::vector<std::string> order;
    for (const HookCall& h : g_hooks) order.push_back(h.hook);
    EXPECT_EQ((std::vector<std::string>{"prepare", "begin", "finish"}), order);
    for (const HookCall& h : g_hooks) {
        EXPECT_EQ(kSettings, h.s4);
        EXPECT_EQ(kOutPoint, h.s8);
        EXPECT_EQ(kOrbit, ram.word(h.sp + 0x108)) << "the orbit state at sp+0x108";
        EXPECT_EQ(kOut, ram.word(h.sp + 0x114)) << "the out position at sp+0x114";
        EXPECT_EQ(kCamera, ram.word(h.sp + 0xA8));
        EXPECT_EQ(kTarget, ram.word(h.sp + 0xAC));
        EXPECT_EQ(kSettings + OrbitFlags::kZoomRows, ram.word(h.sp + 0xB0)) << "the zoom row in use";
    }
    EXPECT_EQ(1u, g_hooks[1].v0) << "the wall is the one blocker";
    EXPECT_EQ(1u, ram.word(g_hooks[2].sp + 0xB4));
}

TEST_F(OrbitCamera, AStillTargetHiddenBehindAWallKeepsItsBlockedPositionForTheGraceTimeThenSweeps) {
    add_wall({4, -3, -10}, {6, 3, 10});  // between the target and the heading-0 candidate
    ram.set_f32(kOrbit + O::kLastClearView, 9.5f);
    set_time(10.0f);
    expect_near(at_heading(0), search(), "within the grace time the blocked candidate stays");
    EXPECT_EQ(O::kFollowing, static_cast<int32_t>(ram.word(kOrbit + O::kMode)));
    EXPECT_FLOAT_EQ(9.5f, ram.f32(kOrbit + O::kLastClearView));

    set_time(10.6f);  // 1.1 after the last clear view
    const V out = search();
    EXPECT_EQ(O::kRelocating, static_cast<int32_t>(ram.word(kOrbit + O::kMode)));
    EXPECT_NEAR(-kQuarter, heading(), 1e-5f) << "the nearest free sweep direction (k = -1)";
    expect_near(at_heading(-kQuarter), out, "the swept candidate");
}

TEST_F(OrbitCamera, TheSweepTriesDirectionsNearestFirstAlternatingBelowAndAbove) {
    // Each row blocks (by exclusion volumes) the directions k listed and expects the first free
    // one. The first candidate (k = 0) and the camera's own direction are always blocked.
    const struct {
        std::vector<int> blocked;
        int expected;
    } cases[] = {
        {{}, -1}, {{-1}, 1}, {{-1, 1}, -2}, {{-1, 1, -2}, 2}, {{-1, 1, -2, 2}, -3},
        {{-1, 1, -2, 2, -3}, 3}, {{-1, 1, -2, 2, -3, 3}, -4},
    };
    for (const auto& c : cases) {
        SetUp();
        volumes_ = 0;
        last_link_ = 0;
        add_volume(at_heading(0));
        for (int k : c.blocked) add_volume(at_heading(static_cast<float>(k) * kQuarter));
        set_time(100.0f);
        const V out = search();
        EXPECT_NEAR(static_cast<float>(c.expected) * kQuarter, heading(), 1e-5f) << "blocked " << c.blocked.size();
        expect_near(at_heading(static_cast<float>(c.expected) * kQuarter), out, "the chosen candidate");
        // Every volume test names its exclusion entry in s0.
        for (const HookCall& h : g_hooks) {
            if (h.hook == "volume") EXPECT_EQ(kVolumes, h.s0 & ~0x3FFFu) << "s0 is an entry";
        }
    }
}

TEST_F(OrbitCamera, WithAllEightDirectionsBlockedTheCameraStays) {
    for (int k = -4; k <= 3; k++) add_volume(at_heading(static_cast<float>(k) * kQuarter));
    put(kCamera + CameraRecord::kEye, {9, 1, 3});  // its own direction is free of volumes but
    add_wall({4, -3, -10}, {6, 3, 10});               // hidden behind the wall
    set_time(100.0f);
    const float before = heading();
    expect_near({9, 1, 3}, search(), "the camera's own position");
    EXPECT_EQ(before, heading());
    bool exhausted = false;
    for (const HookCall& h : g_hooks) exhausted = exhausted || h.hook == "exhausted";
    EXPECT_TRUE(exhausted);
    EXPECT_EQ("finish", g_hooks.back().hook);
}

// ---- the orbit update's buttons ----

TEST_F(OrbitCamera, TheZoomButtonCyclesFromTheLastUsableRow) {
    const struct {
        int32_t start;
        bool limits;
        int32_t lowest_plus_one, limit;
        int32_t expected;
        uint32_t sound;
        const char* what;
    } cases[] = {
        {2, false, 0, 0, 0, 41, "last row back to 0"},
        {0, false, 0, 0, 1, 41, "the next row"},
        {7, false, 0, 0, 0, 41, "an index past the rows counts as the last"},
        {1, true, 2, 3, 2, 41, "limits: the next usable row"},
        {2, true, 2, 3, 1, 41, "limits: back to limits+0x100 - 1"},
        {2, true, 1, 2, 0, 41, "limits: the row limit ends the cycle"},
        {2, true, 3, 3, 2, 42, "one usable row: refused"},
    };
    for (const auto& c : cases) {
        SetUp();
        ram.set_word(kOrbit + O::kZoomRow, static_cast<uint32_t>(c.start));
        ram.set_word(kOrbit + O::kLimits, c.limits ? kLimits : 0);
        ram.set_word(kLimits + CameraLimits::kLowestRowPlusOne, static_cast<uint32_t>(c.lowest_plus_one));
        ram.set_word(kLimits + CameraLimits::kRowLimit, static_cast<uint32_t>(c.limit));
        ram.set_f32(kLimits + CameraLimits::kHighestHeight, 100.0f);
        press(0x0004);
        update();
        if (c.sound == 41) EXPECT_EQ(c.expected, static_cast<int32_t>(ram.word(kOrbit + O::kZoomRow))) << c.what;
        ASSERT_FALSE(g_sounds.empty()) << c.what;
        EXPECT_EQ(c.sound, g_sounds.back()) << c.what;
        EXPECT_EQ(0, ram.half(kPad + ControllerState::kPressed) & 0x0004) << c.what;
    }
}

TEST_F(OrbitCamera, AFixedHeadingRefusesTheRotateButtonsAndImposesTheDefault) {
    ram.set_word(kSettings + OrbitSettings::kFlags, OrbitFlags::kFixedHeading);
    ram.set_f32(kSettings + OrbitSettings::kHeading, 1.25f);
    ram.set_f32(kOrbit + O::kHeading, 0.3f);
    for (uint16_t button : {uint16_t{0x0001}, uint16_t{0x0002}}) {
        g_sounds.clear();
        press(button);
        update();
        EXPECT_EQ(std::vector<uint32_t>{42}, g_sounds);
        EXPECT_EQ(button, ram.half(kPad + ControllerState::kPressed)) << "the button is left set";
        EXPECT_FLOAT_EQ(1.25f, heading());
        ASSERT_FALSE(g_updates.empty());
        expect_near(at_heading(1.25f), g_updates.back().eye, "the update's eye at the default heading");
    }
}

TEST_F(OrbitCamera, TheRotateButtonsSnapAndStepTheHeading) {
    ram.set_f32(kOrbit + O::kHeading, 0.3f);
    ram.set_word(kSettings + OrbitSettings::kFlags, OrbitFlags::kNoHeadingDrift);
    press(0x0001);
    update();
    EXPECT_NEAR(kPi / 2, heading(), 1e-5f) << "0.3 snaps to 0, then a quarter turn";
    press(0x0002);
    update();
    EXPECT_NEAR(0.0f, heading(), 1e-5f);
    EXPECT_EQ((std::vector<uint32_t>{41, 41}), g_sounds);
}

TEST_F(OrbitCamera, CUpInsertsTheFirstPersonRequestAndReturnsWithoutASearch) {
    press(0x0008);
    Call c(ram);
    c.ctx.r2 = 0x5A5A;
    c.args({kOrbit, kSettings, kPad, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_80037844);
    EXPECT_EQ(2u, ram.word(kCamera + CameraRecord::kRequestCount));
    const uint32_t head = kCamera + CameraRecord::kRequests;
    EXPECT_EQ(6, static_cast<int32_t>(ram.word(head + CameraRequest::kPriority)));
    EXPECT_EQ(kCamera + CameraBehaviour::kFirstPerson, ram.word(head + CameraRequest::kHandler));
    EXPECT_EQ(kTarget, ram.word(head + CameraRequest::kKey));
    EXPECT_EQ(0u, ram.word(head + CameraRequest::kValue));
    EXPECT_EQ(std::vector<uint32_t>{41}, g_sounds);
    EXPECT_TRUE(g_hooks.empty()) << "no search";
    EXPECT_TRUE(g_updates.empty()) << "no camera update";
    EXPECT_EQ(0, ram.half(kPad + ControllerState::kPressed) & 0x0008);
}

TEST_F(OrbitCamera, TheUpdateHandsTheSearchResultToTheCameraUpdate) {
    ram.set_word(kSettings + OrbitSettings::kFlags, OrbitFlags::kSmoothUpdate | OrbitFlags::kNoHeadingDrift);
    ram.set_f32(kSettings + OrbitSettings::kScreenX, 0.25f);
    ram.set_f32(kSettings + OrbitSettings::kScreenY, -0.5f);
    put(kSettings + OrbitSettings::kLedTarget, {1, 2, 3});
    ram.set_f32(kOrbit + O::kHeading, kPi);
    press(0);
    Call c(ram);
    c.args({kOrbit, kSettings, kPad, std::bit_cast<uint32_t>(0.5f)}).run(func_80037844);
    EXPECT_EQ(1, c.v0());
    ASSERT_EQ(1u, g_updates.size());
    const UpdateCall& u = g_updates[0];
    EXPECT_EQ(5u, u.mode);
    expect_near({1 - kRowDistance, 2, 3 + kRowHeight}, u.eye, "eye");
    expect_near({1, 2, 3}, u.look, "look");
    EXPECT_EQ(kTarget, u.target);
    EXPECT_FLOAT_EQ(1.0f, std::bit_cast<float>(u.args[0]));
    EXPECT_FLOAT_EQ(3.0f, std::bit_cast<float>(u.args[2]));
    EXPECT_FLOAT_EQ(0.25f, std::bit_cast<float>(u.args[3]));
    EXPECT_FLOAT_EQ(-0.5f, std::bit_cast<float>(u.args[4]));
    EXPECT_FLOAT_EQ(0.5f, std::bit_cast<float>(u.args[5]));
}

TEST_F(OrbitCamera, TheValidityTestAnswersFromTheCamerasCurrentDirection) {
    EXPECT_EQ(1, Call(ram).args({kOrbit, kTarget, 0}).run(func_80037BC8).v0());
    add_wall({4, -3, -10}, {6, 3, 10});
    EXPECT_EQ(0, Call(ram).args({kOrbit, kTarget, 0}).run(func_80037BC8).v0()) << "the wall hides the camera's side";
    put(kCamera + CameraRecord::kEye, {0, 10, 2});
    EXPECT_EQ(1, Call(ram).args({kOrbit, kTarget, 0}).run(func_80037BC8).v0());
    add_volume(at_heading(kPi / 2));
    EXPECT_EQ(0, Call(ram).args({kOrbit, kTarget, 0}).run(func_80037BC8).v0()) << "inside an exclusion volume";
    EXPECT_TRUE(g_hooks.empty()) << "no hooks";
    EXPECT_TRUE(g_heap_marks.empty());
}

// ---- boundary cases ----

// The zoom row index at the table's edges: a stored row equal to the row count counts as the
// last row, the last row as itself.
TEST_F(OrbitCamera, TheZoomRowIndexAtTheEndOfTheTable) {
    for (const auto& [stored, expected] : {std::pair{3, 2}, std::pair{2, 2}}) {
        ram.set_word(kOrbit + O::kZoomRow, static_cast<uint32_t>(stored));
        EXPECT_EQ(expected, Call(ram).args({kOrbit, kSettings, 0}).run(func_80036D3C).v0()) << stored;
    }
}

// The zoom button from a stored row 0 that the limits' lowest row lifts to 2: the cycle wraps
// to 0, the lowest row clamps it back to 2, the row it already is: refused with sound 42, and
// the stored row stays 0.
TEST_F(OrbitCamera, ALowestRowClampBackToTheCurrentRowIsRefusedAndKeepsTheStoredRow) {
    ram.set_word(kOrbit + O::kZoomRow, 0);
    ram.set_word(kOrbit + O::kLimits, kLimits);
    ram.set_word(kLimits + CameraLimits::kLowestRowPlusOne, 3);
    ram.set_word(kLimits + CameraLimits::kRowLimit, 3);
    ram.set_f32(kLimits + CameraLimits::kHighestHeight, 100.0f);
    press(0x0004);
    update();
    EXPECT_EQ(std::vector<uint32_t>{42}, g_sounds);
    EXPECT_EQ(0u, ram.word(kOrbit + O::kZoomRow));
}

// A candidate below the limits' lowest height is lifted to it (limits 5 and 6: the candidate at
// height 2 comes out at 5, not at the upper limit).
TEST_F(OrbitCamera, TheHeightClampLiftsACandidateToTheLowestHeight) {
    ram.set_f32(kLimits + CameraLimits::kLowestHeight, 5.0f);
    ram.set_f32(kLimits + CameraLimits::kHighestHeight, 6.0f);
    put(0x80260000, {0, 0, 0});
    Call c(ram);
    c.args({0, 0, 0x80260000, 0x80260000})
        .stack_word(16, kSettings + OrbitFlags::kZoomRows)
        .stack_word(20, std::bit_cast<uint32_t>(0.0f))
        .stack_word(24, kLimits)
        .stack_word(28, kOut)
        .run(func_80036B80);
    expect_near({kRowDistance, 0, 5.0f}, get(kOut), "the candidate at the lowest height");
}

// The probes run in table order until one sees the candidate: with the first two (from the
// target's feet and one unit up) blocked by a low wall, the third, two units up, clears the view.
TEST_F(OrbitCamera, TheThirdProbeClearsTheViewAfterTwoBlocked) {
    add_wall({4, -3, -10}, {6, 3, 1.5f});
    const V out = search();
    expect_near(at_heading(0), out, "the candidate at the heading");
    EXPECT_FLOAT_EQ(10.0f, ram.f32(kOrbit + O::kLastClearView)) << "a clear view";

    SetUp();
    add_wall({4, -3, -10}, {6, 3, 2.5f});
    search();
    EXPECT_FLOAT_EQ(0.0f, ram.f32(kOrbit + O::kLastClearView)) << "with all three blocked, no clear view";
}

// Relocating ends only when the heading lies within the limit of the camera's own direction on
// either side: a heading 1.0 below it (the limit 1.0) is no nearer than one 1.0 above it.
TEST_F(OrbitCamera, RelocatingMeasuresTheHeadingsDistanceFromTheCameraDirectionOnBothSides) {
    ram.set_f32(od::kRelocationDone, 1.0f);
    for (const auto& [h, mode] : {std::pair{-1.0f, O::kRelocating}, std::pair{1.0f, O::kRelocating},
                                  std::pair{-0.5f, O::kFollowing}}) {
        SetUp();
        ram.set_f32(od::kRelocationDone, 1.0f);
        ram.set_word(kOrbit + O::kMode, static_cast<uint32_t>(O::kRelocating));
        ram.set_f32(kOrbit + O::kHeading, h);
        search();
        EXPECT_EQ(static_cast<uint32_t>(mode), ram.word(kOrbit + O::kMode)) << "heading " << h;
    }
}

// A reset request of the camera puts the zoom row back to 1, from row 2 as from any other.
TEST_F(OrbitCamera, AResetLeavesRowTwoForRowOne) {
    ram.set_word(kOrbit + O::kZoomRow, 2);
    ram.set_word(kCamera + CameraRecord::kRequestFlag, 1);
    press(0);
    update();
    EXPECT_EQ(1u, ram.word(kOrbit + O::kZoomRow));
}

// A reset request re-seeds the heading: from the camera's own angle (+0xE0) when its flag (+0xDC)
// is set, else from the settings' default heading, whatever the orbit held; the view is clear, so
// the search keeps it and the update's eye stands at it on zoom row 1. A reset frame reads no
// button: a rotate, zoom or first-person press stays pressed, unheard and without effect.
TEST_F(OrbitCamera, AResetTakesItsHeadingFromTheCameraWhenItHasOneElseFromTheDefault) {
    const struct {
        const char* what;
        uint32_t source_flag;
        float heading;
        uint16_t pressed = 0;
    } cases[] = {
        {"the camera gives its angle", 1, 0.7f},
        {"no angle from the camera: the default heading", 0, 1.25f},
        {"a reset frame leaves the rotate button", 0, 1.25f, 0x0001},
        {"a reset frame leaves the zoom button", 0, 1.25f, 0x0004},
        {"a reset frame leaves the first-person button", 1, 0.7f, 0x0008},
    };
    for (const auto& c : cases) {
        SetUp();
        ram.set_word(kSettings + OrbitSettings::kFlags, OrbitFlags::kNoHeadingDrift);
        ram.set_f32(kSettings + OrbitSettings::kHeading, 1.25f);
        ram.set_f32(kOrbit + O::kHeading, 0.3f);
        ram.set_word(kCamera + CameraRecord::kRequestFlag, 1);
        ram.set_word(kCamera + CameraRecord::kSourceFlag, c.source_flag);
        ram.set_f32(kCamera + CameraRecord::kSource, 0.7f);
        press(c.pressed);
        update();
        EXPECT_FLOAT_EQ(c.heading, heading()) << c.what;
        EXPECT_TRUE(g_sounds.empty()) << c.what;
        EXPECT_EQ(c.pressed, ram.half(kPad + ControllerState::kPressed)) << c.what;
        EXPECT_EQ(1u, ram.word(kCamera + CameraRecord::kRequestCount)) << c.what;
        ASSERT_EQ(1u, g_updates.size()) << c.what;
        const float row_one = kRowDistance + 5.0f;  // the reset's zoom row 1
        expect_near({row_one * std::cos(c.heading), row_one * std::sin(c.heading), kRowHeight}, g_updates[0].eye, c.what);
    }
}

// ---- the main paths of the update and the search ----

// The heading drifts with the target's sideways motion as the camera sees it: (velocity . side)
// / distance x dt, side = z x the flat direction from the camera to the target point. The camera
// stands on +x at distance 10 (or 5); motion along y is sideways, along x is not. A relocating
// orbit, settings bit 2 and the limits' byte +0xFD each stop the drift; limits without that byte
// leave it. A camera off the x axis and above the target point sees the flat direction only: from
// (6, 8) the distance is 10 and side = (0.8, -0.6, 0), whatever its height.
TEST_F(OrbitCamera, TheHeadingDriftsWithTheTargetsSidewaysMotionUnlessStopped) {
    const struct {
        const char* what;
        V velocity;
        float distance;
        int32_t mode;
        uint32_t flags;
        int limits;  // -1 none, else the limits' no-drift byte
        float heading;
        float eye_y = 0.0f, rise = 0.0f;  // the camera's y and its height above the row's
    } cases[] = {
        {"sideways, following", {0, 4, 0}, 10, O::kFollowing, 0, -1, -0.2f},
        {"sideways, the camera nearer", {0, 4, 0}, 5, O::kFollowing, 0, -1, -0.4f},
        {"the other way", {0, -4, 0}, 10, O::kFollowing, 0, -1, 0.2f},
        {"towards the camera", {4, 0, 0}, 10, O::kFollowing, 0, -1, 0.0f},
        {"relocating", {0, 4, 0}, 10, O::kRelocating, 0, -1, 0.0f},
        {"settings bit 2", {0, 4, 0}, 10, O::kFollowing, OrbitFlags::kNoHeadingDrift, -1, 0.0f},
        {"limits without the byte", {0, 4, 0}, 10, O::kFollowing, 0, 0, -0.2f},
        {"limits with the byte", {0, 4, 0}, 10, O::kFollowing, 0, 1, 0.0f},
        {"the camera off the axis and above", {0, 4, 0}, 6, O::kFollowing, 0, -1, 4.0f * -0.6f / 10.0f * 0.5f, 8.0f, 5.0f},
        {"the camera off the axis and below, the target moving away from it", {-3, -4, 0}, 6, O::kFollowing, 0, -1, 0.0f, 8.0f,
         -7.0f},
    };
    for (const auto& c : cases) {
        SetUp();
        put(kTarget + GameObject::kVelocity, c.velocity);
        put(kCamera + CameraRecord::kEye, {c.distance, c.eye_y, kRowHeight + c.rise});
        ram.set_word(kOrbit + O::kMode, static_cast<uint32_t>(c.mode));
        ram.set_word(kSettings + OrbitSettings::kFlags, c.flags);
        if (c.limits >= 0) {
            ram.set_word(kOrbit + O::kLimits, kLimits);
            ram.set_f32(kLimits + CameraLimits::kLowestHeight, -100.0f);
            ram.set_f32(kLimits + CameraLimits::kHighestHeight, 100.0f);
            ram.set_word(kLimits + CameraLimits::kRowLimit, 3);
            ram.set_byte(kLimits + CameraLimits::kNoHeadingDrift, static_cast<uint8_t>(c.limits));
        }
        const V out = search(0.5f);
        EXPECT_NEAR(c.heading, heading(), 1e-6f) << c.what;
        expect_near(at_heading(c.heading), out, c.what);
    }
}

// A still target's view blocked past the grace time relocates: the orbit turns to relocating and
// tries the camera's own direction (the camera stands at heading a quarter turn). Clear, it
// becomes the heading and its candidate the position; with settings bit 9 the heading turns to it
// but the blocked candidate stays; held by an exclusion volume, the sweep from the orbit's heading
// finds its first free direction (k = -1).
TEST_F(OrbitCamera, ABlockedViewRelocatesToTheCamerasOwnDirectionWhenItIsClear) {
    const struct {
        const char* what;
        uint32_t flags;
        bool own_direction_held;
        float heading, candidate_heading;
    } cases[] = {
        {"the camera's direction clear", 0, false, kPi / 2, kPi / 2},
        {"settings bit 9: the heading turns, the blocked candidate stays", OrbitFlags::kTurnOnlyWhenBlocked, false, kPi / 2,
         0.0f},
        {"the camera's direction in a volume: the sweep", 0, true, -kQuarter, -kQuarter},
    };
    for (const auto& c : cases) {
        SetUp();
        volumes_ = 0;
        last_link_ = 0;
        ram.set_word(kSettings + OrbitSettings::kFlags, c.flags);
        put(kCamera + CameraRecord::kEye, at_heading(kPi / 2));
        add_volume(at_heading(0));
        if (c.own_direction_held) add_volume(at_heading(kPi / 2));
        set_time(100.0f);
        const V out = search();
        EXPECT_EQ(O::kRelocating, static_cast<int32_t>(ram.word(kOrbit + O::kMode))) << c.what;
        EXPECT_NEAR(c.heading, heading(), 1e-5f) << c.what;
        expect_near(at_heading(c.candidate_heading), out, c.what);
    }
}

// After the camera update the orbit turns to relocating when the camera reports itself
// obstructed (CameraRecord +0xE4), and only then.
TEST_F(OrbitCamera, AnObstructedCameraUpdateTurnsTheOrbitToRelocating) {
    for (const uint32_t obstructed : {0u, 1u}) {
        SetUp();
        ram.set_word(kCamera + CameraMotion::kObstructed, obstructed);
        press(0);
        update();
        ASSERT_EQ(1u, g_updates.size());
        EXPECT_EQ(obstructed != 0 ? O::kRelocating : O::kFollowing, static_cast<int32_t>(ram.word(kOrbit + O::kMode)))
            << "obstructed " << obstructed;
    }
}

// The heading reset takes both 0x2000 and 0x0010 held: then the default heading every frame, the
// sound and the clearing of both only on a new press of either. One of them alone changes
// nothing. While both are held the rotate buttons are not read (they stay pressed).
TEST_F(OrbitCamera, TheHeadingResetTakesBothButtonsHeld) {
    const struct {
        const char* what;
        uint16_t held, pressed;
        float heading;
        std::vector<uint32_t> sounds;
        uint16_t pressed_after;
    } cases[] = {
        {"both held, one newly", 0x2010, 0x2000, 1.25f, {41}, 0},
        {"both held, the other newly", 0x2010, 0x0010, 1.25f, {41}, 0},
        {"both held, none newly", 0x2010, 0, 1.25f, {}, 0},
        {"0x2000 alone", 0x2000, 0x2000, 0.3f, {}, 0x2000},
        {"0x0010 alone", 0x0010, 0x0010, 0.3f, {}, 0x0010},
        {"both held, a rotate button newly: the rotate is not read", 0x2010, 0x0001, 1.25f, {}, 0x0001},
        {"both held, one and the other rotate button newly", 0x2010, 0x2002, 1.25f, {41}, 0x0002},
    };
    for (const auto& c : cases) {
        SetUp();
        ram.set_word(kSettings + OrbitSettings::kFlags, OrbitFlags::kNoHeadingDrift);
        ram.set_f32(kSettings + OrbitSettings::kHeading, 1.25f);
        ram.set_f32(kOrbit + O::kHeading, 0.3f);
        press(c.pressed, c.held);
        update();
        EXPECT_FLOAT_EQ(c.heading, heading()) << c.what;
        EXPECT_EQ(c.sounds, g_sounds) << c.what;
        EXPECT_EQ(c.pressed_after, ram.half(kPad + ControllerState::kPressed)) << c.what;
    }
}

// The sweep starts from the settings' default heading only for a target faster than the sweep's
// speed when settings bit 3 is clear; otherwise from the orbit's heading. The wall hides the
// heading-0 side; the lead test is kept out of it (its speed above every case), so the blocked
// view goes straight to the camera's own direction (blocked too) and on to the sweep.
TEST_F(OrbitCamera, TheSweepStartsFromTheDefaultHeadingOnlyForAFastTargetThatMayLead) {
    const struct {
        const char* what;
        float speed;
        uint32_t flags;
        float heading;
    } cases[] = {
        {"fast: from the default heading", 5.0f, 0, kPi / 2},
        {"slow: from the orbit's heading", 0.5f, 0, -kQuarter},
        {"fast with bit 3: from the orbit's heading", 5.0f, OrbitFlags::kNoLead, -kQuarter},
    };
    for (const auto& c : cases) {
        SetUp();
        ram.set_f32(od::kLeadSpeed, 100.0f);
        ram.set_f32(od::kSweepFromDefaultSpeed, 1.0f);
        add_wall({4, -3, -10}, {6, 3, 10});
        ram.set_word(kSettings + OrbitSettings::kFlags, c.flags);
        ram.set_f32(kSettings + OrbitSettings::kHeading, kPi / 2);
        put(kTarget + GameObject::kVelocity, {c.speed, 0, 0});  // towards the camera: no drift
        set_time(100.0f);
        const V out = search();
        EXPECT_NEAR(c.heading, heading(), 1e-5f) << c.what;
        expect_near(at_heading(c.heading), out, c.what);
    }
}

// The limits' row limit keeps the zoom row below it: a stored row at the limit comes down to the
// row under it, a row below it stays, and the lowest row still lifts a row.
TEST_F(OrbitCamera, TheZoomRowIndexStaysBelowTheLimitsRowLimit) {
    const struct {
        int32_t stored, lowest_plus_one, limit, expected;
    } cases[] = {{2, 0, 2, 1}, {1, 0, 2, 1}, {2, 0, 3, 2}, {1, 0, 1, 0}, {0, 3, 3, 2}};
    for (const auto& c : cases) {
        ram.set_word(kOrbit + O::kZoomRow, static_cast<uint32_t>(c.stored));
        ram.set_word(kLimits + CameraLimits::kLowestRowPlusOne, static_cast<uint32_t>(c.lowest_plus_one));
        ram.set_word(kLimits + CameraLimits::kRowLimit, static_cast<uint32_t>(c.limit));
        EXPECT_EQ(c.expected, Call(ram).args({kOrbit, kSettings, kLimits}).run(func_80036D3C).v0())
            << "stored " << c.stored << " lowest+1 " << c.lowest_plus_one << " limit " << c.limit;
    }
}

// The set-up gives the orbit its camera and zoom row 1, and answers 1.
TEST_F(OrbitCamera, TheSetUpTakesItsCameraAndZoomRowOne) {
    ram.set_word(kOrbit + O::kCamera, 0);
    ram.set_word(kOrbit + O::kZoomRow, 2);
    EXPECT_EQ(1, Call(ram).args({kOrbit, kCamera}).run(func_8003698C).v0());
    EXPECT_EQ(kCamera, ram.word(kOrbit + O::kCamera));
    EXPECT_EQ(1u, ram.word(kOrbit + O::kZoomRow));
}

// ---- the update's flags and buttons, each alone ----

// The camera update's mode is 5 with settings bit 0 and 7 without it, whatever the other bits.
TEST_F(OrbitCamera, TheUpdateModeFollowsSettingsBit0Alone) {
    const struct {
        uint32_t flags, mode;
    } cases[] = {
        {OrbitFlags::kSmoothUpdate | OrbitFlags::kNoHeadingDrift, 5},
        {OrbitFlags::kNoHeadingDrift | OrbitFlags::kTurnOnlyWhenBlocked, 7},
        {OrbitFlags::kNoHeadingDrift, 7},
    };
    for (const auto& c : cases) {
        SetUp();
        ram.set_word(kSettings + OrbitSettings::kFlags, c.flags);
        press(0);
        update();
        ASSERT_EQ(1u, g_updates.size()) << "flags " << c.flags;
        EXPECT_EQ(c.mode, g_updates[0].mode) << "flags " << c.flags;
    }
}

// The first-person button is taken only while a player object exists (any object, not only the
// orbit's target) and settings bit 1 is clear. Either one missing alone leaves the button pressed
// and silent, inserts no request, and the search and the camera update run as on any frame.
TEST_F(OrbitCamera, TheFirstPersonButtonNeedsAPlayerObjectAndSettingsBit1Clear) {
    constexpr uint32_t kPlayer = 0x80270000;
    const struct {
        const char* what;
        uint32_t player, flags;
        bool taken;
    } cases[] = {
        {"a player, bit 1 clear among other bits", kPlayer,
         OrbitFlags::kSmoothUpdate | OrbitFlags::kNoHeadingDrift | OrbitFlags::kNoLead, true},
        {"no player object", 0, OrbitFlags::kNoHeadingDrift, false},
        {"settings bit 1", kPlayer, OrbitFlags::kNoHeadingDrift | OrbitFlags::kNoFirstPerson, false},
    };
    for (const auto& c : cases) {
        SetUp();
        ram.set_word(menu_words::kPlayerObject, c.player);
        ram.set_word(kSettings + OrbitSettings::kFlags, c.flags);
        press(0x0008);
        update();
        EXPECT_EQ(c.taken ? 2u : 1u, ram.word(kCamera + CameraRecord::kRequestCount)) << c.what;
        EXPECT_EQ(c.taken ? std::vector<uint32_t>{41} : std::vector<uint32_t>{}, g_sounds) << c.what;
        EXPECT_EQ(c.taken ? 0 : 0x0008, ram.half(kPad + ControllerState::kPressed)) << c.what;
        EXPECT_EQ(c.taken ? 0u : 1u, g_updates.size()) << c.what;
    }
}

// The rotate buttons step from the heading snapped to the button steps (divisor 0.8, step 0.7:
// 1.9 snaps to 2 x 0.7 = 1.4): the right button adds 0.7, the left one -0.45. With both newly
// pressed the left button's step is the one taken; both are cleared either way.
TEST_F(OrbitCamera, TheRotateButtonsStepFromTheSnappedHeadingTheLeftOneFirst) {
    const struct {
        const char* what;
        uint16_t pressed;
        float heading;
    } cases[] = {
        {"right", 0x0001, 1.4f + 0.7f},
        {"left", 0x0002, 1.4f - 0.45f},
        {"both newly pressed: the left step", 0x0003, 1.4f - 0.45f},
    };
    for (const auto& c : cases) {
        SetUp();
        ram.set_f32(od::kButtonSnap.divisor, 0.8f);
        ram.set_f32(od::kRightStep, 0.7f);  // also the snapping's step
        ram.set_f32(od::kLeftStep, -0.45f);
        ram.set_word(kSettings + OrbitSettings::kFlags, OrbitFlags::kNoHeadingDrift);
        ram.set_f32(kOrbit + O::kHeading, 1.9f);
        press(c.pressed);
        update();
        EXPECT_NEAR(c.heading, heading(), 1e-5f) << c.what;
        EXPECT_EQ(std::vector<uint32_t>{41}, g_sounds) << c.what;
        EXPECT_EQ(0, ram.half(kPad + ControllerState::kPressed)) << c.what;
        ASSERT_EQ(1u, g_updates.size()) << c.what;
        expect_near(at_heading(c.heading), g_updates[0].eye, c.what);
    }
}

// ---- the search with the target and its target point apart ----

// The probes start around the target's position (not the target point the candidate circles), at
// the heading plus the set's offset: a quarter turn puts them on the target's left (+y), one unit
// out. Each wall hides the candidate (8, 1, 3) from one start only. The search, the validity test
// and the one-candidate test answer alike; the search records a clear view (O+0x14 = the time)
// and keeps a blocked one within the grace time. The blockers are the ones around the target
// point: a wall just below the candidate's height (3) lies in the point's box (z -1..3), not in one
// around the target (z -2..2). A volume holding the candidate refuses it in all three, the
// validity test's candidate lying in the camera's direction from the target.
TEST_F(OrbitCamera, TheProbesStartAroundTheTargetsPositionAtTheSetsOffset) {
    const struct {
        const char* what;
        float offset;
        bool wall;
        V lo, hi;
        bool volume, clear;
    } cases[] = {
        {"nothing in the way", 0, false, {}, {}, false, true},
        {"a wall between the target and the candidate", 0, true, {6, 2.5f, -10}, {6.5f, 4.2f, 10}, false, false},
        {"a wall between the target point and the candidate only", 0, true, {6, 0.5f, -10}, {6.5f, 1.5f, 10}, false, true},
        {"a quarter turn: a wall on the target's left", kPi / 2, true, {5, 4, -10}, {5.5f, 5, 10}, false, false},
        {"a quarter turn: a wall on the target's right", kPi / 2, true, {5, 2.6f, -10}, {5.5f, 3.5f, 10}, false, true},
        {"a wall low over the candidate, in the point's box only", 0, true, {7, 1.4f, 2.2f}, {7.6f, 2.4f, 2.9f}, false,
         false},
        {"a volume holds the candidate", 0, false, {}, {}, true, false},
    };
    for (const auto& c : cases) {
        SetUp();
        stand_apart();
        for (uint32_t i = 0; i < od::kProbeCount; i++) ram.set_f32(od::kProbeTable + 8 * i, 1.0f);
        for (const od::ProbeSet& set : {od::kFirstProbes, od::kValidityProbes, od::kCandidateProbes}) {
            ram.set_f32(set.heading_offset, c.offset);
            ram.set_f32(set.threshold, 0.99f);
        }
        if (c.wall) add_wall(c.lo, c.hi);
        if (c.volume) add_volume(kApartCandidate);
        ram.set_f32(kOrbit + O::kLastClearView, 9.5f);
        set_time(10.0f);
        expect_near(kApartCandidate, search(), c.what);
        EXPECT_FLOAT_EQ(c.clear ? 10.0f : 9.5f, ram.f32(kOrbit + O::kLastClearView)) << c.what;
        EXPECT_EQ(O::kFollowing, static_cast<int32_t>(ram.word(kOrbit + O::kMode))) << c.what;
        EXPECT_EQ(c.clear ? 1u : 0u, validity()) << c.what;
        EXPECT_EQ(c.clear ? 1u : 0u, one_candidate(0.0f)) << c.what;
        expect_near(kApartCandidate, get(kOut), c.what);
    }
}

// The blocker list holds the walls whose bounds meet the box around the target point by the zoom
// row's distance across and its height up and down: with the point at (-2, 1, 1), distance 10
// and height 3, x -12..8, y -9..11, z -2..4. The count is the one the camera mod is shown.
TEST_F(OrbitCamera, TheBlockerListCoversTheRowsDistanceAcrossAndItsHeightUpAndDown) {
    const struct {
        const char* what;
        V lo, hi;
        uint32_t listed;
    } cases[] = {
        {"reaching into the top", {0, 0, 3.5f}, {1, 1, 5}, 1},
        {"above the top", {0, 0, 4.5f}, {1, 1, 6}, 0},
        {"reaching into the bottom", {0, 0, -2.5f}, {1, 1, -1.5f}, 1},
        {"below the bottom", {0, 0, -3.5f}, {1, 1, -2.5f}, 0},
        {"reaching into the far side", {7.5f, 0, 0}, {9, 1, 1}, 1},
        {"beyond the far side", {8.5f, 0, 0}, {9, 1, 1}, 0},
        {"beyond the near side", {-13, 0, 0}, {-12.5f, 1, 1}, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        stand_apart();
        ram.set_f32(kSettings + OrbitFlags::kZoomRows + OrbitFlags::kRowHeight, 3.0f);
        add_wall(c.lo, c.hi);
        search();
        ASSERT_EQ("begin", g_hooks.at(1).hook) << c.what;
        EXPECT_EQ(c.listed, g_hooks[1].v0) << c.what;
        EXPECT_EQ(c.listed, ram.word(g_hooks.back().sp + 0xB4)) << c.what;
    }
}

// A fast target's blocked view gets a second look from where the target is heading: the lead
// point is 0.5 x its position + 2 x its velocity, cut short where a wall stops the way there, and
// three probes from around it with the lead's own set decide. A clear lead keeps the blocked
// candidate, still following; a hidden one relocates. Settings bit 3, or a slow target, skips the
// second look and, the grace time long over, relocates.
//   The target at (6, 4, 0) moving (0, 3, 0): the lead would be (3, 8, 0); wall R stops the way
//   there 0.375 along, at (3, 4.25, 0). The point at (1, 2, 1), the candidate at (11, 2, 3);
//   wall B hides it from the target, wall F from (3, 8, 0) only, wall G from (3, 4.25, 0) only.
TEST_F(OrbitCamera, AFastTargetsLeadPointDecidesABlockedView) {
    const V kWallF[2] = {{8, 3.8f, -10}, {8.5f, 4.6f, 10}}, kWallG[2] = {{8, 2.6f, -10}, {8.5f, 3.0f, 10}};
    const struct {
        const char* what;
        float speed;
        uint32_t flags;
        const V* third_wall;
        bool kept;
    } cases[] = {
        {"the lead sees the candidate: kept", 3, 0, nullptr, true},
        {"a wall only past where the lead stops: kept", 3, 0, kWallF, true},
        {"a wall hides the candidate from the lead: relocated", 3, 0, kWallG, false},
        {"settings bit 3: no second look", 3, OrbitFlags::kNoLead, nullptr, false},
        {"a slow target: no second look", 0.5f, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        SetUp();
        ram.set_f32(od::kLeadPositionFactor, 0.5f);
        ram.set_f32(od::kLeadVelocityFactor, 2.0f);
        put(kTarget + GameObject::kWorldPosition, {6, 4, 0});
        put(kTarget + GameObject::kVelocity, {0, c.speed, 0});
        put(kSettings + OrbitSettings::kLedTarget, {1, 2, 1});
        ram.set_word(kSettings + OrbitSettings::kFlags, OrbitFlags::kNoHeadingDrift | c.flags);
        add_wall({6.7f, 3.5f, -10}, {7.2f, 4.5f, 10}, 0);  // B
        add_wall({4, 5.5f, -10}, {5, 6.5f, 10}, 1);        // R
        if (c.third_wall != nullptr) add_wall(c.third_wall[0], c.third_wall[1], 2);
        set_time(100.0f);
        const V out = search();
        EXPECT_EQ(c.kept ? O::kFollowing : O::kRelocating, static_cast<int32_t>(ram.word(kOrbit + O::kMode))) << c.what;
        EXPECT_FLOAT_EQ(0.0f, ram.f32(kOrbit + O::kLastClearView)) << c.what << ": no clear view";
        if (c.kept) {
            expect_near({11, 2, 3}, out, c.what);
            EXPECT_FLOAT_EQ(0.0f, heading()) << c.what;
        }
    }
}

// Each stage of the search reads its own probe set, as do the validity and the one-candidate
// tests: with one set's threshold at 0.99 (an unhit line passes it) and every other at 2000 (none
// does), only that stage sees. The orbit's heading 0.9 gives the first candidate; the camera
// stands a quarter turn round from the point (its direction for the relocation); the sweep starts
// from 0.9 snapped to a quarter turn's eighth, pi/4. With nothing seen the camera stays.
TEST_F(OrbitCamera, EachStageReadsItsOwnProbeSet) {
    const V eye{kApartPoint.x, kApartPoint.y + 7, 2};
    const struct {
        const char* what;
        od::ProbeSet set;
        float speed;
        float heading;
        int32_t mode;
        bool stays;
        float last_clear;
        uint32_t validity, candidate;
    } cases[] = {
        {"the first probes", od::kFirstProbes, 0, 0.9f, O::kFollowing, false, 100, 0, 0},
        {"the lead's probes", od::kLeadProbes, 4, 0.9f, O::kFollowing, false, 0, 0, 0},
        {"the relocation's probes", od::kRelocateProbes, 0, kPi / 2, O::kRelocating, false, 0, 0, 0},
        {"the sweep's probes", od::kSweepProbes, 0, kQuarter, O::kRelocating, false, 0, 0, 0},
        {"the validity test's probes", od::kValidityProbes, 0, 0.9f, O::kRelocating, true, 0, 1, 0},
        {"the one-candidate test's probes", od::kCandidateProbes, 0, 0.9f, O::kRelocating, true, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        stand_apart();
        put(kCamera + CameraRecord::kEye, eye);
        put(kTarget + GameObject::kVelocity, {0, c.speed, 0});
        ram.set_word(kSettings + OrbitSettings::kFlags, OrbitFlags::kNoHeadingDrift);
        ram.set_f32(kOrbit + O::kHeading, 0.9f);
        for (const od::ProbeSet& set : {od::kFirstProbes, od::kLeadProbes, od::kRelocateProbes, od::kSweepProbes,
                                        od::kValidityProbes, od::kCandidateProbes}) {
            ram.set_f32(set.threshold, set.threshold == c.set.threshold ? 0.99f : 2000.0f);
        }
        set_time(100.0f);
        const V out = search();
        EXPECT_NEAR(c.heading, heading(), 1e-5f) << c.what;
        EXPECT_EQ(c.mode, static_cast<int32_t>(ram.word(kOrbit + O::kMode))) << c.what;
        const V at = at_heading(c.heading);
        expect_near(c.stays ? eye : V{kApartPoint.x + at.x, kApartPoint.y + at.y, kApartPoint.z + at.z}, out, c.what);
        EXPECT_FLOAT_EQ(c.last_clear, ram.f32(kOrbit + O::kLastClearView)) << c.what;
        EXPECT_EQ(c.validity, validity()) << c.what;
        EXPECT_EQ(c.candidate, one_candidate(0.9f)) << c.what;
    }
}

// The limits' rows bound the zoom row of the search and of the validity test, whose limits are
// its third argument, not the orbit's: a stored row 2 under a row limit of 2 comes down to row 1
// (15 across), a stored row 0 over a lowest row of 3 goes up to row 2 (20 across). A volume on
// the limits' row refuses the validity test's candidate; given no limits, its candidate stays on
// the stored row, outside the volume.
TEST_F(OrbitCamera, TheLimitsRowsBoundTheRowOfTheSearchAndOfTheValidityTest) {
    const struct {
        int32_t stored, lowest_plus_one, limit;
        float distance;
    } cases[] = {{2, 0, 2, 15}, {0, 3, 3, 20}};
    for (const auto& c : cases) {
        SetUp();
        stand_apart();
        ram.set_word(kLimits + CameraLimits::kLowestRowPlusOne, static_cast<uint32_t>(c.lowest_plus_one));
        ram.set_word(kLimits + CameraLimits::kRowLimit, static_cast<uint32_t>(c.limit));
        ram.set_f32(kLimits + CameraLimits::kLowestHeight, -100.0f);
        ram.set_f32(kLimits + CameraLimits::kHighestHeight, 100.0f);
        ram.set_word(kOrbit + O::kZoomRow, static_cast<uint32_t>(c.stored));
        ram.set_word(kOrbit + O::kLimits, kLimits);
        const V expected{kApartPoint.x + c.distance, kApartPoint.y, kApartPoint.z + kRowHeight};
        expect_near(expected, search(), "the search's candidate on the limits' row");
        add_volume(expected);
        ram.set_word(kOrbit + O::kLimits, 0);
        EXPECT_EQ(0u, validity(kLimits)) << "stored row " << c.stored << ": the limits given";
        ram.set_word(kOrbit + O::kLimits, kLimits);
        EXPECT_EQ(1u, validity(0)) << "stored row " << c.stored << ": no limits given";
    }
}

// ---- the exclusion volumes ----

// The validity and the one-candidate tests look through every exclusion entry: the one holding
// the candidate (8, 1, 3) may come first, in the middle or last. Neither calls the camera mod.
TEST_F(OrbitCamera, TheQuietVolumeTestLooksThroughEveryEntry) {
    const V holding = kApartCandidate, away{-8, 1, 3}, far{20, -6, 3};
    const struct {
        const char* what;
        std::vector<V> volumes;
        uint32_t usable;
    } cases[] = {
        {"no volume", {}, 1},
        {"one elsewhere", {away}, 1},
        {"the holding entry first", {holding, away}, 0},
        {"the holding entry second", {away, holding}, 0},
        {"the holding entry third", {away, far, holding}, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        stand_apart();
        ram.set_f32(od::kCandidateProbes.threshold, 0.99f);
        for (const V& v : c.volumes) add_volume(v);
        EXPECT_EQ(c.usable, validity()) << c.what;
        EXPECT_EQ(c.usable, one_candidate(0.0f)) << c.what;
        EXPECT_TRUE(g_hooks.empty()) << c.what;
    }
}

// The camera mod's volume check is shown each entry in s0 with that entry's verdict in v0, and
// the search takes its answer: clearing the verdict of the entry that holds the candidate lets
// the candidate through (a clear view, the entries after it tested too); clearing another
// entry's changes nothing. The entries: A elsewhere, B holding the candidate, C elsewhere.
TEST_F(OrbitCamera, TheVolumeCheckIsShownEachEntryAndItsVerdict) {
    const struct {
        const char* what;
        int permitted;  // the entry whose verdict the mod clears, -1 none
        std::vector<std::pair<int, uint32_t>> seen;
        bool clear;
    } cases[] = {
        {"none permitted", -1, {{0, 0}, {1, 1}}, false},
        {"the holding entry permitted", 1, {{0, 0}, {1, 1}, {2, 0}}, true},
        {"another entry permitted", 0, {{0, 0}, {1, 1}}, false},
    };
    for (const auto& c : cases) {
        SetUp();
        stand_apart();
        const uint32_t entries[3] = {add_volume({-8, 1, 3}), add_volume(kApartCandidate), add_volume({20, -6, 3})};
        g_permitting_entry = c.permitted < 0 ? 0 : entries[c.permitted];
        ram.set_f32(kOrbit + O::kLastClearView, 9.5f);
        set_time(10.0f);
        expect_near(kApartCandidate, search(), c.what);
        std::vector<std::pair<uint32_t, uint32_t>> expected;
        for (const auto& [index, verdict] : c.seen) expected.emplace_back(entries[index], verdict);
        EXPECT_EQ(expected, volume_checks()) << c.what;
        EXPECT_FLOAT_EQ(c.clear ? 10.0f : 9.5f, ram.f32(kOrbit + O::kLastClearView)) << c.what;
    }
}

// The relocation and the sweep probe from around the target's position as well. The first probes
// and the stage not under test see nothing (threshold 2000); the camera stands on +x of the point,
// so the relocation tries heading 0, and the orbit's heading 0.1 snaps to 0 for the sweep: both
// try the candidate (8, 1, 3). Wall 1 hides it from the target, wall 2 from the point only. A
// hidden relocation ends with the camera staying (heading 0.1); a hidden sweep direction 0 gives
// way to the next one, -pi/4, which the target sees.
TEST_F(OrbitCamera, TheRelocationAndTheSweepProbeFromAroundTheTargetsPositionToo) {
    const V wall1[2] = {{6, 2.5f, -10}, {6.5f, 4.2f, 10}}, wall2[2] = {{6, 0.5f, -10}, {6.5f, 1.5f, 10}};
    const V eye{12, 1, 2};
    const struct {
        const char* what;
        od::ProbeSet seeing;
        const V* wall;
        float heading;
        bool stays;
    } cases[] = {
        {"relocating, hidden from the target", od::kRelocateProbes, wall1, 0.1f, true},
        {"relocating, hidden from the point only", od::kRelocateProbes, wall2, 0.0f, false},
        {"sweeping, hidden from the target", od::kSweepProbes, wall1, -kQuarter, false},
        {"sweeping, hidden from the point only", od::kSweepProbes, wall2, 0.0f, false},
    };
    for (const auto& c : cases) {
        SetUp();
        stand_apart();
        put(kCamera + CameraRecord::kEye, eye);
        ram.set_f32(kOrbit + O::kHeading, 0.1f);
        for (uint32_t i = 0; i < od::kProbeCount; i++) ram.set_f32(od::kProbeTable + 8 * i, 1.0f);
        for (const od::ProbeSet& set : {od::kFirstProbes, od::kLeadProbes, od::kRelocateProbes, od::kSweepProbes}) {
            ram.set_f32(set.threshold, set.threshold == c.seeing.threshold ? 0.99f : 2000.0f);
        }
        add_wall(c.wall[0], c.wall[1]);
        set_time(100.0f);
        const V out = search();
        EXPECT_EQ(O::kRelocating, static_cast<int32_t>(ram.word(kOrbit + O::kMode))) << c.what;
        EXPECT_NEAR(c.heading, heading(), 1e-5f) << c.what;
        const V at = at_heading(c.heading);
        expect_near(c.stays ? eye : V{kApartPoint.x + at.x, kApartPoint.y + at.y, kApartPoint.z + at.z}, out, c.what);
    }
}

} // namespace
