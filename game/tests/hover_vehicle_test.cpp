// The hover vehicle on the real memory map: the set-up's probe table and parts (a second probe
// child and missing parts), the aiming state's buttons and camera request, the selector's wrap,
// losing control while aiming, the launch, and the spring probe against a plane tree (a hit
// exactly at the reach, the normal for a body whose any hit counts, no force without power, more
// surfaces than its sixteen hit records).
// The actor base, camera requests, body routines, collision trees and emitters are real; the
// gauge update, sounds and the player's look are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/riding.h"
#include "quorix_test/collision.h"
#include "quorix_test/controller_script.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace H = HoverVehicle;
namespace D = hover_data;

// Shared log of every recorded call, in call order; SetUp clears it, and the tests compare either
// whole sequences or counts of exact strings, so the text written by each recorder is the
// contract.
std::vector<std::string> trace;
// Returns argument register n as 32 bits: 0 is r4 and 3 is r7, and the upper half of the 64-bit
// register is dropped.
uint32_t reg(const mivora_context* ctx, int n) {
    const uint64_t r[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return static_cast<uint32_t>(r[n]);
}
// Installed as the body part's control-notice slot, so a launch shows up in the log as "launched
// gained" followed by the second argument (r5); the launch test expects 1.
void launched_notice(uint8_t*, mivora_context* ctx) { trace.push_back("launched gained " + std::to_string(reg(ctx, 1))); }

} // namespace

// Logs the third argument as an integer and the fourth reinterpreted as float bits. After set-up,
// "gauge 4 0.500000" means selector 4 with the planted gauge start of 0.5.
QUORIX_TEST_FAKE void func_80068E40(uint8_t*, mivora_context* ctx) {
    trace.push_back("gauge " + std::to_string(reg(ctx, 2)) + " " + std::to_string(std::bit_cast<float>(reg(ctx, 3))));
}
// Logs the sound number and answers r2 = 0x100 + r4, so each caller gets back a nonzero value that
// depends on the sound.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) {
    // Sound 41 is logged when aiming is entered or left, and sound 86 at the launch.
    trace.push_back("sound " + std::to_string(reg(ctx, 0)));
    ctx->r2 = 0x100 + ctx->r4;
}
// These routines do nothing when the vehicle calls them here, so they add nothing to the log.
QUORIX_TEST_FAKE void func_80091AA8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8005A9F8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80048DA4(uint8_t*, mivora_context*) {}
// The draws: the standard draw marks the vehicle drawn; the hook and the model draws are recorded.
QUORIX_TEST_FAKE void func_800261D0(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t object = reg(ctx, 0);
    // ORs the drawn bit into the object's flags and keeps its other bits.
    mivora::write_u32(rdram, object + GameObject::kFlags, mivora::read_u32(rdram, object + GameObject::kFlags) | GameObject::kFlagDrawn);
    trace.push_back("standard");
}
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    char text[40];
    // The callee and the call site as eight hex digits each, matching strings such as "site
    // 8001ECEC 8004D170".
    std::snprintf(text, sizeof text, "site %08X %08X", callee, site);
    trace.push_back(text);
}
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t* rdram, mivora_context* ctx) {
    // The matrix pointer is the word 20 bytes above r29. The float at offset 8 of that matrix is
    // logged as "m02", which the draw test compares between the two spinners.
    const uint32_t spin = mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 20);
    trace.push_back("model " + std::to_string(reg(ctx, 0)) + " m02 " + std::to_string(mivora::read_f32(rdram, spin + 8)));
}
QUORIX_TEST_FAKE void func_8007C3F4(uint8_t* rdram, mivora_context* ctx) {
    // Logs the word 20 bytes above r29, which the draw test expects to be the distant part's
    // address.
    trace.push_back("distant " + std::to_string(mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 20)));
}

namespace {

// Fixed addresses for the test's class records and plane trees. HoverProbe plants extra trees at
// +0x100 and +0x200 from kTrees and kPlanes, so those offsets have to stay clear.
constexpr uint32_t kVehicleClass = 0x80620400, kPartClass = 0x80620500, kBodyPartClass = 0x80620600,
                   kGroundClass = 0x80620700, kTrees = 0x80690000, kPlanes = 0x80691000;
// One frame at 30 per second. It is passed to the vehicle's frame routine as raw float bits
// through bits().
constexpr float kDt = 1.0f / 30.0f;

class HoverVehicleTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        // The log is global, so it is emptied before the vehicle's initialiser can add to it.
        trace.clear();
        plant(ram);
        quorix_test::collision_data::plant(ram);
        // Small round values keep the results traceable: launch speed 3 becomes the launched
        // velocity, rest 0.5 and reach 1 set the probe push, and start pitch 0.1 becomes the arm's
        // first pitch.
        for (const auto& [at, v] : std::vector<std::pair<uint32_t, float>>{
                 {D::kAimEndPitch, 0.2f}, {D::kLostPitch, -0.3f}, {D::kStartPitch, 0.1f}, {D::kGaugeStart, 0.5f},
                 {D::kDriveGain, 2.0f}, {D::kTurnGain, 1.0f}, {D::kPitchGain, 1.0f}, {D::kPitchHigh, 1.0f},
                 {D::kPitchLow, -1.0f}, {D::kLaunchSpeed, 3.0f}, {D::kInertiaFactor, 2.0f}, {D::kSoundDivisor, 1.0f},
                 {D::kProbeScale, 1.0f}, {D::kProbeReach, 1.0f}, {D::kRestParameter, 0.5f}, {D::kPowerDivisor, 1.0f}}) {
            ram.set_f32(at, v);
        }
        // The aiming camera's handler has no callbacks.
        ram.set_word(D::kAimView, kHandlerCallbacks);
        // The vehicle's class routes control notices, messages and lookups to the real routines;
        // the message slot later receives the timeline-ended message.
        actor_class(ram, kVehicleClass, 102)
            .slot(actor_slots::kControlNotice, func_8004D1F8, function_address::func_8004D1F8)
            .slot(ObjectClass::kMessage, func_8004D87C, function_address::func_8004D87C)
            .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038);
        marker_class(ram, kPartClass);
        // Launchable and arm parts are actor bodies of this class. Their control notice goes to
        // launched_notice, and the reparent, position and velocity slots are real so the launch
        // can move the object.
        actor_class(ram, kBodyPartClass, 103)
            .slot(actor_slots::kControlNotice, launched_notice, kRecorderSlots)
            .slot(actor_slots::kReparent, func_800824A0, function_address::func_800824A0)
            .slot(ObjectClass::kSetPosition, func_80081728, function_address::func_80081728)
            .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0)
            .slot(ObjectClass::kSetAngularVelocity, func_80081D60, function_address::func_80081D60);
        actor_class(ram, kGroundClass, 22);
        // The vehicle is created and initialised with the world and no parent. Mass and inertia
        // are written only after that initialiser has run.
        vehicle = new_object(kVehicleClass);
        Call(ram).args({vehicle, world, 0}).run(func_8004D0A4);
        ram.set_f32(vehicle + PhysicsBody::kMass, 4.0f);
        // Unit inertia. The set-up test expects only its x component to change, to 2.
        set_vec(ram, vehicle + PhysicsBody::kInertia, 1.0f, 1.0f, 1.0f);
    }
    uint32_t part(int32_t id, bool body = false) {
        // Each part is a child of the vehicle with the given id.
        const uint32_t p = new_object(body ? kBodyPartClass : kPartClass, vehicle, id);
        if (body) {
            // Body parts run the physics-body initialiser with the vehicle as parent; the other
            // parts are simply attached.
            Call(ram).args({p, world, vehicle}).run(func_8006C090);
            ram.set_word(p + GameObject::kId, static_cast<uint32_t>(id));   // the initialiser clears it
        } else {
            attach(p);
        }
        // Keyed by id, so a second part with the same id replaces the map entry; the second-probe
        // test relies on this.
        parts[id] = p;
        return p;
    }
    // Every part the vehicle uses, the probe child at (1, 0.5, -0.2) and the launch point (0, 0, 2).
    void all_parts(std::vector<int32_t> missing = {}) {
        // Ids 198 to 209 inclusive, twelve parts, minus any listed as missing.
        for (int32_t id = 198; id <= 209; id++) {
            if (std::find(missing.begin(), missing.end(), id) != missing.end()) continue;
            const bool body = id == H::kLaunchableId || id == H::kArmId;
            const uint32_t p = part(id, body);
            if (id == H::kProbeId) set_vec(ram, p + PointObject::kPoint, 1.0f, 0.5f, -0.2f);
            if (id == H::kLaunchFrameId) set_vec(ram, p + PointObject::kPoint, 0.0f, 0.0f, 2.0f);
        }
        // The vehicle's set-up runs only after the parts exist, because it finds them among its
        // children.
        Call(ram).args({vehicle}).run(func_8004C490);
    }
    int32_t state() const { return static_cast<int32_t>(ram.word(vehicle + H::kState)); }
    // Goes through the vehicle's own state routine rather than writing the word, so the entry
    // actions of each state (camera, gauges, sounds) run.
    void set_state(int32_t s) { Call(ram).args({vehicle, static_cast<uint32_t>(s)}).run(func_8004CEB8); }
    void input(uint16_t now, float magnitude = 0.0f) {
        // The same button bits go into two controller fields, and the stick magnitude into two
        // axes. pressed_after reads the pressed field back after the frame, so a cleared bit means
        // the vehicle consumed that press.
        quorix_test::write_controller_state(ram, input::kLiveController, magnitude, 0, magnitude, now, now, 0);
        Call(ram).args({vehicle, input::kLiveController, bits(kDt)}).run(func_8004D2F0);
    }
    uint16_t pressed_after() const { return ram.half(input::kLiveController + ControllerState::kPressed); }
    uint32_t camera_requests() const { return ram.word(CameraRecord::kAddress + CameraRecord::kRequestCount); }

    uint32_t vehicle = 0;
    std::map<int32_t, uint32_t> parts;
};

TEST_F(HoverVehicleTest, SetUpMirrorsTheProbePointAndFindsItsParts) {
    all_parts();
    EXPECT_EQ(ram.word(vehicle + H::kProbeCount), 4u);
    // The one probe child at (1, 0.5, -0.2) is mirrored in x and y into four probe points; z stays
    // -0.2 in all four.
    const float expected[4][3] = {{1, 0.5f, -0.2f}, {-1, 0.5f, -0.2f}, {1, -0.5f, -0.2f}, {-1, -0.5f, -0.2f}};
    for (uint32_t i = 0; i < 4; i++) {
        for (uint32_t k = 0; k < 3; k++) {
            // Probe points are 12 bytes apart, with one float every 4 bytes.
            EXPECT_EQ(ram.f32(vehicle + H::kProbes + 12 * i + 4 * k), expected[i][k]) << i << " " << k;
        }
    }
    EXPECT_EQ(ram.word(vehicle + H::kArm), parts[H::kArmId]);
    EXPECT_EQ(ram.word(vehicle + H::kLaunchable), parts[H::kLaunchableId]);
    EXPECT_EQ(ram.f32(vehicle + H::kLaunchPoint + 8), 2.0f);
    EXPECT_NE(ram.word(parts[H::kFirstSpinnerId] + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
    EXPECT_EQ(ram.word(vehicle + ControllableActor::kMount), vehicle + H::kMount);
    // The selector starts at 4, which is also the number in both gauge lines.
    EXPECT_EQ(ram.word(vehicle + H::kSelector), 4u);
    EXPECT_EQ(ram.f32(vehicle + PhysicsBody::kInertia), 2.0f);
    EXPECT_EQ(ram.f32(vehicle + PhysicsBody::kInertia + 8), 1.0f);
    // The arm starts at the planted start pitch of 0.1.
    EXPECT_EQ(ram.f32(vehicle + H::kArmPitch), 0.1f);
    // The gauge is shown twice during set-up, both times with selector 4 and the gauge start value
    // 0.5.
    EXPECT_EQ(trace, (std::vector<std::string>{"gauge 4 0.500000", "gauge 4 0.500000"}));
}

TEST_F(HoverVehicleTest, ASecondProbeChildIsIgnoredAndMissingPartsAreSkipped) {
    // This child at (9, 9, 9) is made before all_parts adds the regular probe child. The checks
    // below show its point never reaches the probe table.
    const uint32_t second = part(H::kProbeId);
    set_vec(ram, second + PointObject::kPoint, 9.0f, 9.0f, 9.0f);
    testing::internal::CaptureStderr();
    // One of the skipped ids is reported as "no part 208" on stderr.
    all_parts({H::kFirstGaugeId, H::kDistantId, H::kLaunchableId, H::kTimelineId});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ram.word(vehicle + H::kProbeCount), 4u);
    EXPECT_NE(log.find("second probe child"), std::string::npos) << log;
    EXPECT_NE(log.find("no part 208"), std::string::npos) << log;
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_NE(ram.f32(vehicle + H::kProbes + 12 * i), 9.0f);
    }
    EXPECT_EQ(ram.f32(vehicle + H::kLaunchPoint + 8), 2.0f) << "the launch point is not overwritten";
    // A missing first gauge leaves its pointer at 0, and the states below have to cope with that.
    EXPECT_EQ(ram.word(vehicle + H::kFirstGauge), 0u);
    // The states that use the missing parts skip them.
    trace.clear();
    set_state(H::kPowerUp);
    set_state(H::kAiming);
    set_state(H::kHovering);
    // With no launchable object the launch button does nothing, so bit 0x2000 is still pressed
    // afterwards.
    input(0x2000);   // the launch needs the launchable object: nothing
    EXPECT_EQ(pressed_after(), 0x2000);
    // No full gauge is shown with selector 4, because nothing was launched.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "gauge 4 1.000000"), 0);
}

TEST_F(HoverVehicleTest, TheAimingButtonWinsOverTheStickInOneFrameAndALowButtonLeavesIt) {
    all_parts();
    set_state(H::kHovering);
    trace.clear();
    // Button 0x0008 and a half-tilted stick arrive in the same frame.
    input(0x0008, 0.5f);
    // The button wins: the vehicle enters aiming, consumes the press, makes one camera request and
    // leaves the drive at 0.
    EXPECT_EQ(state(), H::kAiming);
    EXPECT_EQ(pressed_after(), 0u);
    EXPECT_EQ(camera_requests(), 1u);
    EXPECT_EQ(ram.f32(vehicle + H::kDrive), 0.0f);
    EXPECT_EQ(ram.word(parts[H::kSecondGaugeId] + GameObject::kFlags) & GameObject::kFlagHidden, GameObject::kFlagHidden);
    EXPECT_EQ(ram.f32(D::kAimOffset), D::kAimOffsetX);
    // In aiming a press of any low button leaves it and clears all four, pressed or not.
    quorix_test::write_controller_state(ram, input::kLiveController, 0, 0, 0, 0, 0x0001 | 0x0004 | 0x0100, 0);
    Call(ram).args({vehicle, input::kLiveController, bits(kDt)}).run(func_8004D2F0);
    EXPECT_EQ(state(), H::kHovering);
    EXPECT_EQ(pressed_after(), 0x0100);
    EXPECT_EQ(camera_requests(), 0u);
    // Leaving aiming sets the arm to the planted aim-end pitch of 0.2.
    EXPECT_EQ(ram.f32(vehicle + H::kArmPitch), 0.2f);
    EXPECT_EQ(ram.word(parts[H::kSecondGaugeId] + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
    // Entering and then leaving aiming plays sound 41 once each, so the count is two.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "sound 41"), 2);
}

TEST_F(HoverVehicleTest, TheSelectorWrapsBothWaysAndRefreshesTheGauges) {
    all_parts();
    set_state(H::kHovering);
    struct Row {
        int32_t before;
        uint16_t press;
        int32_t after;
    };
    // 7 plus 0x8000 wraps to 0, and 0 plus 0x4000 wraps to 7, so the selector stays in 0..7. With
    // both bits pressed at 3, only 0x8000 is handled (giving 4) and 0x4000 stays pressed.
    for (const Row& row : {Row{7, 0x8000, 0}, Row{0, 0x4000, 7}, Row{3, 0xC000, 4}}) {
        ram.set_word(vehicle + H::kSelector, static_cast<uint32_t>(row.before));
        trace.clear();
        input(row.press);
        EXPECT_EQ(static_cast<int32_t>(ram.word(vehicle + H::kSelector)), row.after) << row.before;
        const std::string shown = "gauge " + std::to_string(row.after) + " 1.000000";
        // Each change shows the gauge twice with the new selector and value 1.0.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), shown), 2);
        EXPECT_EQ(pressed_after() & 0xC000, row.press == 0xC000 ? 0x4000 : 0);
    }
}

TEST_F(HoverVehicleTest, LosingControlWhileAimingEndsAtTheLostPitchAndPowersDown) {
    all_parts();
    // This routine puts the vehicle into power-up.
    Call(ram).args({vehicle}).run(func_8006CAF8);
    EXPECT_EQ(state(), H::kPowerUp);
    set_state(H::kAiming);
    // Called with no arguments, this takes control away while the vehicle is aiming.
    Call(ram).run(func_8006CA6C);
    EXPECT_EQ(state(), H::kPowerDown);
    // The arm ends at the planted lost pitch of -0.3, the camera request is released back to 0,
    // and the second gauge is visible again.
    EXPECT_EQ(ram.f32(vehicle + H::kArmPitch), -0.3f);
    EXPECT_EQ(camera_requests(), 0u);
    EXPECT_EQ(ram.word(parts[H::kSecondGaugeId] + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
    // The spinning parts' timeline completing ends powering down at rest.
    Call(ram).args({vehicle, actor_messages::kTimelineEnded, 0}).run(func_8004D87C);
    EXPECT_EQ(state(), H::kRest);
}

TEST_F(HoverVehicleTest, LaunchesTheObjectFromTheArmOnlyWhileItIsOutOfTheWorld) {
    all_parts();
    const uint32_t object = parts[H::kLaunchableId];
    set_state(H::kHovering);
    // Selector 6 is the value the launched object records and the gauge shows afterwards.
    ram.set_word(vehicle + H::kSelector, 6);
    // Takes the object out of the world. Only then does the launch button act on it.
    Call(ram).args({world, object}).run(func_8008C590);
    trace.clear();
    input(0x2000);
    EXPECT_EQ(pressed_after(), 0u);
    const auto launch = std::find(trace.begin(), trace.end(), "sound 86");
    // The launch sound, the body's control notice and the gauge come in this order, with nothing
    // in between.
    ASSERT_TRUE(launch != trace.end() && launch + 2 < trace.end());
    EXPECT_EQ(*(launch + 1), "launched gained 1");
    EXPECT_EQ(*(launch + 2), "gauge 6 1.000000");
    EXPECT_EQ(ram.word(object + H::kLaunchedSelector), 6u);
    // The arm sits at the vehicle's origin, unturned: the launch point (0, 0, 2), along +x.
    EXPECT_EQ(ram.f32(object + GameObject::kLocalPosition + 8), 2.0f);
    // The velocity x is the planted launch speed of 3.
    EXPECT_EQ(ram.f32(object + GameObject::kVelocity), 3.0f);
    // Puts the object back into the world, after which the same press is left on the controller.
    Call(ram).args({world, object}).run(func_8008C148);
    trace.clear();
    input(0x2000);
    EXPECT_EQ(pressed_after(), 0x2000) << "in the world: the press stays";
    EXPECT_TRUE(std::find(trace.begin(), trace.end(), "sound 86") == trace.end());
}

TEST_F(HoverVehicleTest, DrawsTheSpinningPartsTurnedAgainstEachOtherAfterTheirCallSites) {
    all_parts();
    // A nonzero spin makes the spinners' matrices differ from identity, so their m02 elements can
    // be compared.
    ram.set_f32(vehicle + H::kSpin, 0.5f);
    trace.clear();
    Call(ram).args({vehicle, 0x80600000}).run(func_8004D0FC);
    const std::string first = std::to_string(parts[H::kFirstSpinnerId]), second = std::to_string(parts[H::kSecondSpinnerId]);
    // Six entries: the standard draw, then a call site and a model draw for each spinner, then the
    // distant part.
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace[0], "standard");
    EXPECT_EQ(trace[1], "site 8001ECEC 8004D170");
    EXPECT_EQ(trace[2].substr(0, trace[2].find(" m02")), "model " + first);
    EXPECT_EQ(trace[3], "site 8001ECEC 8004D1A8");
    EXPECT_EQ(trace[4].substr(0, trace[4].find(" m02")), "model " + second);
    // The second gets the transpose: its element (0, 2) is the first's negated.
    const float a = std::stof(trace[2].substr(trace[2].find("m02 ") + 4)), b = std::stof(trace[4].substr(trace[4].find("m02 ") + 4));
    EXPECT_NE(a, 0.0f);
    EXPECT_EQ(a, -b);
    EXPECT_EQ(trace[5], "distant " + std::to_string(parts[H::kDistantId]));
    // Missing spinners and distant part: only the standard draw.
    ram.set_word(vehicle + H::kFirstSpinner, 0);
    ram.set_word(vehicle + H::kSecondSpinner, 0);
    ram.set_word(vehicle + H::kDistantPart, 0);
    trace.clear();
    Call(ram).args({vehicle, 0x80600000}).run(func_8004D0FC);
    EXPECT_EQ(trace, (std::vector<std::string>{"standard"}));
}

// ---- The spring probe ----

class HoverProbe : public HoverVehicleTest {
protected:
    void SetUp() override {
        HoverVehicleTest::SetUp();
        // A single probe at the vehicle's origin, so the probe segment starts at the vehicle's
        // height.
        set_vec(ram, vehicle + H::kProbes, 0, 0, 0);
        ram.set_word(vehicle + H::kProbeCount, 1);
        ground = new_object(kGroundClass);
        // The ground body is initialised in the world with no parent; its collision tree is
        // swapped per test through kGeometryNodes.
        Call(ram).args({ground, world, 0}).run(func_8007F580);
        // The ground: the plane z = 0, solid below; a tilted plane through the origin beside it.
        quorix_test::PlaneTree(ram, kTrees, kPlanes).node(0, 0.0f, 0.0f, 1.0f, 0.0f, quorix_test::PlaneTree::kSolid,
                                                          quorix_test::PlaneTree::kEmpty);
        quorix_test::PlaneTree(ram, kTrees + 0x100, kPlanes + 0x100)
            .node(0, 0.0f, 0.6f, 0.8f, 0.0f, quorix_test::PlaneTree::kSolid, quorix_test::PlaneTree::kEmpty);
        ram.set_word(ground + PhysicsBody::kGeometryNodes, kTrees);
        // A one-entry body list holding the ground; the probe is given this list and the count 1.
        ram.set_word(0x806A0000, ground);
        ram.set_f32(vehicle + H::kPower, 1.0f);
    }
    std::array<float, 3> probe(float height) {
        set_vec(ram, vehicle + GameObject::kWorldPosition, 0, 0, height);
        // The push accumulates into the linear acceleration, so it is cleared before each probe
        // and read back afterwards.
        set_vec(ram, vehicle + PhysicsBody::kLinearAcceleration, 0, 0, 0);
        Call(ram).args({vehicle, 1, 0x806A0000, 0}).run(func_8004C800);
        const uint32_t a = vehicle + PhysicsBody::kLinearAcceleration;
        return {ram.f32(a), ram.f32(a + 4), ram.f32(a + 8)};
    }
    uint32_t ground = 0;
};

TEST_F(HoverProbe, AHitExactlyAtTheReachCountsAndOneBeyondItDoesNot) {
    // From z = 0.5 the segment runs to z = -1.5: the query's own entry parameter (0.25) is the
    // reach; F = 2 (rest 0.5 - 0.25) up, times power over the divisor.
    const uint32_t a = 0x806B0000, b = a + 12, cursor = a + 24, hits = a + 32;
    set_vec(ram, a, 0, 0, 0.5f);
    set_vec(ram, b, 0, 0, -1.5f);
    ram.set_word(cursor, hits);
    Call(ram).args({kTrees, a, b, 0, cursor, hits + 16 * SegmentHit::kSize}).run(segment_query_bounded);
    const float entry = ram.f32(hits + SegmentHit::kEntryParameter);
    EXPECT_EQ(entry, 0.25f);
    ram.set_f32(D::kProbeReach, entry);
    const auto pushed = probe(0.5f);
    // 2 × (0.5 − 0.25) = 0.5 up, with nothing in x or y.
    EXPECT_EQ(pushed, (std::array<float, 3>{0, 0, 2.0f * (0.5f - entry)}));
    // One float below the entry parameter, the hit falls beyond the reach, so there is no push at
    // all.
    ram.set_f32(D::kProbeReach, std::nextafter(entry, 0.0f));
    EXPECT_EQ(probe(0.5f), (std::array<float, 3>{0, 0, 0}));
}

TEST_F(HoverProbe, ThirtySurfacesUnderTheProbeFillOnlyItsSixteenRecords) {
    // Sixty slabs of 0.02 from z = -1.3: thirty solid ones cross the probe's segment (z 0.5 to
    // -1.5), the topmost solid one's top at z = -0.12. The query stops at the buffer's end, so
    // nothing above the probe's frame changes and the push is the one of that top surface alone.
    constexpr uint32_t kCombNodes = 0x80692000, kCombPlanes = 0x80693000;
    quorix_test::PlaneTree comb(ram, kCombNodes, kCombPlanes);
    quorix_test::write_slab_comb(comb, 0, 0, 1, -1.3f, 0.02f, 60);
    // -1.3 + 59 × 0.02 = -0.12, the top of the highest slab.
    const float top = -1.3f + 59.0f * 0.02f;
    quorix_test::PlaneTree(ram, kTrees + 0x200, kPlanes + 0x200)
        .node(0, 0, 0, 1, top, quorix_test::PlaneTree::kSolid, quorix_test::PlaneTree::kEmpty);
    ram.set_word(ground + PhysicsBody::kGeometryNodes, kTrees + 0x200);
    // The reference push comes from a tree with only that top surface.
    const auto alone = probe(0.5f);
    ASSERT_GT(alone[2], 0.0f);

    constexpr uint32_t kGuard = 0xA5A5A5A5u, kGuardWords = 0x100;
    // 256 words at the test stack top are filled with a guard value; any word written during the
    // probe would differ from it.
    for (uint32_t k = 0; k < kGuardWords; k++) ram.set_word(quorix_test::kTestStackTop + 4 * k, kGuard);
    ram.set_word(ground + PhysicsBody::kGeometryNodes, kCombNodes);
    const auto combed = probe(0.5f);
    for (uint32_t k = 0; k < kGuardWords; k++) ASSERT_EQ(ram.word(quorix_test::kTestStackTop + 4 * k), kGuard) << k;
    // Matching pushes show that only the top surface counted, even though the comb holds thirty
    // solid slabs under the probe.
    EXPECT_FLOAT_EQ(combed[0], alone[0]);
    EXPECT_FLOAT_EQ(combed[1], alone[1]);
    EXPECT_FLOAT_EQ(combed[2], alone[2]);
}

TEST_F(HoverProbe, ABodyWhoseAnyHitCountsGivesTheUpAxisWhereTheSegmentStartsInside) {
    ram.set_word(ground + PhysicsBody::kGeometryNodes, kTrees + 0x100);
    // From above, the tilted plane's normal pushes.
    const auto above = probe(0.5f);
    EXPECT_GT(above[1], 0.0f);
    // The push follows the tilted normal, so z over y is 0.8 / 0.6.
    EXPECT_NEAR(above[2] / above[1], 0.8f / 0.6f, 1e-5f);
    // Starting below the plane the first record has no surface: skipped unless any hit counts.
    EXPECT_EQ(probe(-0.1f), (std::array<float, 3>{0, 0, 0}));
    ram.set_word(ground + PhysicsBody::kSolverFlags, PhysicsBody::kFlagUnfiltered);
    const auto pushed = probe(-0.1f);
    EXPECT_EQ(pushed[0], 0.0f);
    EXPECT_EQ(pushed[1], 0.0f);
    // With the unfiltered flag set, that first hit pushes straight up: x and y are 0 and only z is
    // positive.
    EXPECT_GT(pushed[2], 0.0f);
}

TEST_F(HoverProbe, NoPowerNoForceAndTheVehiclesOwnPartsAreNotProbed) {
    ram.set_f32(vehicle + H::kPower, 0.0f);
    // Zero power gives no force, even with the ground 0.4 below the probe.
    EXPECT_EQ(probe(0.4f), (std::array<float, 3>{0, 0, 0}));
    ram.set_f32(vehicle + H::kPower, 1.0f);
    // A ground whose parent is the vehicle is skipped, so full power still gives no push.
    ram.set_word(ground + GameObject::kParent, vehicle);
    EXPECT_EQ(probe(0.4f), (std::array<float, 3>{0, 0, 0}));
}

} // namespace
