// End to end on the real memory map: a level of a floor, a rideable vehicle with its approach and
// seat markers (ids 263 and 264) and a stand-in player body that walks a scripted path to the seat,
// stepped 600 times by 1/30 s through the world step with scripted controller input, the rumble
// service run after every step as the frame loop runs it. The mount decision takes modes 1, 2 and
// 3 where the planted radii say, control passes to the vehicle with both notices, a hard contact
// planted under the seated vehicle plays rumble pattern 4 through the runtime's motor calls, and
// A at step 400 gets the player off (modes 4 and 5 in that step) with control back, then mode 0
// after the cool-down. Modes, the player's owner word, the notices and the motor log at their
// steps equal what the script, the radii and the pattern table give.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/frame.h"
#include "quorix_game/riding.h"
#include "quorix_test/collision.h"
#include "quorix_test/controller_script.h"
#include "quorix_test/game_bodies.h"
#include "tessaline/callbacks.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using Vec = std::array<float, 3>;
using Event = std::pair<int, std::string>;

int current_step = 0;
std::vector<Event> events;      // notices and mode changes
std::vector<Event> motor_log;   // motor on and off
uint32_t g_player = 0, g_vehicle = 0;

std::string who(uint32_t object) { return object == g_player ? "player" : (object == g_vehicle ? "vehicle" : "other"); }

// The scripted path: at rest far away, along the floor to the approach marker, up to the seat,
// and far away again once the player has got off.
constexpr int kWalkFrom = 100, kAtApproach = 240, kAtSeat = 280, kDismountStep = 400, kRumbleStep = 330;
constexpr int kSteps = 600;
const Vec kFar{0.0f, -9.0f, 0.25f}, kApproachWorld{0.0f, -2.0f, 0.25f}, kSeatWorld{0.0f, 0.0f, 1.25f},
    kAway{0.0f, -10.0f, 0.25f};

Vec lerp(const Vec& a, const Vec& b, float f) { return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f}; }
Vec scripted(int step) {
    if (step > kDismountStep) return kAway;
    if (step < kWalkFrom) return kFar;
    if (step < kAtApproach) return lerp(kFar, kApproachWorld, static_cast<float>(step - kWalkFrom) / static_cast<float>(kAtApproach - kWalkFrom));
    if (step < kAtSeat) return lerp(kApproachWorld, kSeatWorld, static_cast<float>(step - kAtApproach) / static_cast<float>(kAtSeat - kAtApproach));
    return kSeatWorld;
}
float distance(const Vec& a, const Vec& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The stand-in player's tick: walks the script while it is nobody's child.
void player_tick(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t player = static_cast<uint32_t>(ctx->r4);
    if (mivora::read_u32(rdram, player + GameObject::kParent) != 0) return;
    const Vec p = scripted(current_step);
    const uint32_t at = 0x806F0000;
    for (uint32_t k = 0; k < 3; k++) mivora::write_f32(rdram, at + 4 * k, p[k]);
    for (uint32_t k = 0; k < 3; k++) mivora::write_f32(rdram, at + 12 + 4 * k, 0.0f);
    call_class_slot(rdram, ctx, player, ObjectClass::kSetPosition, {at});
    call_class_slot(rdram, ctx, player, ObjectClass::kSetVelocity, {at + 12});
}
void notice(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t actor = static_cast<uint32_t>(ctx->r4);
    events.emplace_back(current_step, who(actor) + (ctx->r5 != 0 ? " gained" : " lost"));
    if (actor == g_vehicle) func_800854F0(rdram, ctx);
}
void messages(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t object = static_cast<uint32_t>(ctx->r4);
    if (static_cast<uint32_t>(ctx->r5) == actor_messages::kMountChanged && object == g_vehicle) {
        const uint32_t record = mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r6) + MountNotice::kRecord);
        events.emplace_back(current_step, "mode " + std::to_string(mivora::read_s32(rdram, record + MountRecord::kMode)));
    }
    func_8006C0E4(rdram, ctx);
}
void nothing(uint8_t*, mivora_context*) {}

} // namespace

// Passes of the world step that other subsystems own, and the music library under the emitters.
#define EMPTY(name) QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
EMPTY(func_8007B7A0) EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04) EMPTY(func_800907B0)
EMPTY(MusHandleSetPan) EMPTY(MusHandleSetVolume) EMPTY(MusHandleSetFreqOffset) EMPTY(func_80091AA8)
EMPTY(func_8007A2BC) EMPTY(func_8005A9F8) EMPTY(func_80048DA4)
QUORIX_TEST_FAKE void MusHandleAsk(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { ctx->r2 = 0x100 + ctx->r4; }

namespace {

constexpr uint32_t kFloorClass = 0x80620400, kVehicleClass = 0x80620500, kPlayerClass = 0x80620600,
                   kMarkerClass = 0x80620700, kMeshes = 0x80700000;
constexpr float kDt = 1.0f / 30.0f;
// Radii: the seat radius lies halfway between two distances the climb to the seat passes.
constexpr float kApproachRadius = 3.0f, kDrawInRadius = 1.0f, kApproachTimeout = 3.0f, kCoolDown = 0.51f;
const float kSeatRadius = distance(kApproachWorld, kSeatWorld) * (1.0f - 35.5f / 40.0f);

class RidingEndToEnd : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        events.clear();
        motor_log.clear();
        current_step = 0;
        plant(ram);
        quorix_test::plant_body_motion(ram);
        ram.set_f32(mount_data::kApproachRadius, kApproachRadius);
        ram.set_f32(mount_data::kDrawInRadius, kDrawInRadius);
        ram.set_f32(mount_data::kSeatRadius, kSeatRadius);
        ram.set_f32(mount_data::kApproachTimeout, kApproachTimeout);
        ram.set_f32(mount_data::kCoolDown, kCoolDown);
        ram.set_word(input::kInputModeWord, input::kModePlayer);
        ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 1);
        tessaline::input::callbacks_t callbacks{};
        callbacks.get_connected_device_info = [](int) { return tessaline::input::connected_device_info_t{1u, 1u}; };
        callbacks.set_rumble = [](int, bool on) { motor_log.emplace_back(current_step, on ? "on" : "off"); };
        tessaline::input::set_callbacks(callbacks);

        quorix_test::body_class(ram, kFloorClass, kBodyBase, 20, 0x440)
            .slot(ObjectClass::kMessage, nothing, kRecorderSlots)
            .slot(ObjectClass::kUnfreeze, nothing, kRecorderSlots);
        quorix_test::body_class(ram, kVehicleClass, kBodyBase, 110, 0x440)
            .slot(ObjectClass::kMessage, messages, kRecorderSlots + 0x10)
            .slot(ObjectClass::kUnfreeze, nothing, kRecorderSlots)
            .slot(ObjectClass::kTick, func_8008532C, function_address::func_8008532C)
            .slot(ObjectClass::kControlInput, func_8008546C, function_address::func_8008546C)
            .slot(actor_slots::kControlNotice, notice, kRecorderSlots + 0x20)
            .slot(ObjectClass::kAttachmentCallback, func_800852EC, function_address::func_800852EC)
            .slot(actor_slots::kInteraction, func_8008530C, function_address::func_8008530C)
            .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038);
        quorix_test::body_class(ram, kPlayerClass, kBodyBase, 111, 0x9A0)
            .slot(ObjectClass::kMessage, messages, kRecorderSlots + 0x10)
            .slot(ObjectClass::kUnfreeze, nothing, kRecorderSlots)
            .slot(ObjectClass::kTick, player_tick, kRecorderSlots + 0x30)
            .slot(ObjectClass::kControlInput, nothing, kRecorderSlots)
            .slot(actor_slots::kControlNotice, notice, kRecorderSlots + 0x20)
            .slot(actor_slots::kReparent, func_800824A0, function_address::func_800824A0)
            .slot(ObjectClass::kSetPosition, func_80081728, function_address::func_80081728)
            .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0)
            .slot(ObjectClass::kSetAngularVelocity, func_80081D60, function_address::func_80081D60)
            .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038);
        marker_class(ram, kMarkerClass);

        // The player first: his tick runs before the vehicle's decision in each step.
        player = actor(kPlayerClass, kFar, 1.0f, {0.4f, 0.4f, 0.4f});
        ram.set_f32(player + MountedPlayer::kOwnMass, 1.0f);
        Call(ram).args({player, bits(0.2f)}).run(func_80084030);   // a sphere of radius 0.2
        ram.set_word(MountedPlayer::kObjectWord, player);
        vehicle = actor(kVehicleClass, {0.0f, 0.0f, 0.5f}, 4.0f, {1.67f, 1.67f, 2.67f});
        mesh(vehicle, {0, 0, 0}, {1.0f, 1.0f, 0.5f}, true);
        g_player = player;
        g_vehicle = vehicle;
        const Vec approach_local = minus_vec(kApproachWorld, {0, 0, 0.5f}), seat_local = minus_vec(kSeatWorld, {0, 0, 0.5f});
        for (const auto& [id, point] : {std::pair{RideableVehicle::kApproachMarkerId, approach_local},
                                         std::pair{RideableVehicle::kSeatMarkerId, seat_local}}) {
            const uint32_t m = new_object(kMarkerClass, vehicle, id);
            set_vec(ram, m + PointObject::kPoint, point[0], point[1], point[2]);
            attach(m);
        }
        Call(ram).args({vehicle}).run(func_80085220);
        floor = new_object(kFloorClass);
        Call(ram).args({floor, world, 0}).run(func_8007F580);
        body_pose(floor, {0, 0, 0}, 100.0f, {1, 1, 1}, true);
        mesh(floor, {0, 0, -0.5f}, {10.0f, 10.0f, 0.5f}, false);
        record = vehicle + RideableVehicle::kMount;
    }
    void TearDown() override { tessaline::input::set_callbacks(tessaline::input::callbacks_t{}); }

    static Vec minus_vec(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
    uint32_t actor(uint32_t cls, const Vec& at, float mass, const Vec& moments) {
        const uint32_t a = new_object(cls);
        Call(ram).args({a, world, 0}).run(func_8006C090);
        body_pose(a, at, mass, moments, false);
        return a;
    }
    void body_pose(uint32_t b, const Vec& at, float mass, const Vec& moments, bool fixed) {
        for (uint32_t field : {GameObject::kLocalPosition, GameObject::kWorldPosition, PhysicsBody::kPreviousPosition,
                               GameObject::kHomePosition}) {
            set_vec(ram, b + field, at[0], at[1], at[2]);
        }
        ram.set_f32(b + PhysicsBody::kMass, mass);
        set_vec(ram, b + PhysicsBody::kInertia, moments[0], moments[1], moments[2]);
        const uint32_t mode = fixed ? PhysicsBody::kModeLocked : PhysicsBody::kModeFree;
        ram.set_word(b + PhysicsBody::kLinearMode, mode);
        ram.set_word(b + PhysicsBody::kAngularMode, mode);
        ram.set_word(b + PhysicsBody::kSolverFlags, ram.word(b + PhysicsBody::kSolverFlags) | PhysicsBody::kFlagSelfActive);
        // The initialiser leaves the layer byte all ones, which the contacts read as the body's
        // material (-1); the level data gives it material 0 here.
        ram.set_word(b + GameObject::kFlags, ram.word(b + GameObject::kFlags) & ~GameObject::kFlagLayerByte);
    }
    // A box mesh about the body's origin (a moving body keeps a local copy the post-update turns
    // into the world arrays).
    void mesh(uint32_t b, const Vec& centre, const Vec& half, bool local_copy) {
        const uint32_t base = kMeshes + 0x1000 * static_cast<uint32_t>(meshes++);
        const float c[3] = {centre[0], centre[1], centre[2]}, h[3] = {half[0], half[1], half[2]};
        const quorix_test::BoxMesh m = quorix_test::write_box_mesh(ram, b, base, c, h);
        uint32_t vertices = m.vertices, faces = m.faces;
        if (local_copy) {
            vertices = base + 0x800;
            faces = base + 0x900;
            for (uint32_t i = 0; i < 8 * 12; i += 4) ram.set_word(vertices + i, ram.word(m.vertices + i));
            for (uint32_t i = 0; i < 6 * 24; i += 4) ram.set_word(faces + i, ram.word(m.faces + i));
        }
        ram.set_word(b + PhysicsBody::kLocalVertexCount, 8);
        ram.set_word(b + PhysicsBody::kLocalVertexCount + 4, vertices);
        ram.set_word(b + PhysicsBody::kLocalVertexCount + 8, 6);
        ram.set_word(b + PhysicsBody::kLocalVertexCount + 12, faces);
        ram.set_word(b + PhysicsBody::kWorldGeometry + 8, 6);
        const float radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
        ram.set_f32(b + PhysicsBody::kSphereRadius, radius);
        ram.set_f32(b + PhysicsBody::kBoundingRadius, radius);
    }
    // Plants a hard contact under the vehicle for one step: every contact of its list gets a
    // large impulse (the words it held before are kept to put back).
    std::vector<std::pair<uint32_t, uint32_t>> plant_hard_contact(float impulse) {
        std::vector<std::pair<uint32_t, uint32_t>> kept;
        for (uint32_t p = ram.word(ram.word(vehicle + PhysicsBody::kGroupSlot) + BodyGroupSlot::kPairs); p != 0;
             p = ram.word(p + PairRecord::kNext)) {
            for (uint32_t c = ram.word(p + PairRecord::kContact); c != 0; c = ram.word(c + ContactRecord::kNext)) {
                kept.emplace_back(c + ContactRecord::kApproachSpeed, ram.word(c + ContactRecord::kApproachSpeed));
                ram.set_f32(c + ContactRecord::kApproachSpeed, impulse);
            }
        }
        return kept;
    }

    uint32_t player = 0, vehicle = 0, floor = 0, record = 0;
    int meshes = 0;
};

// The mount decision by the planted radii along the script, with the vehicle where it starts.
std::vector<Event> expected_modes() {
    std::vector<Event> out;
    int mode = 0;
    float changed = 0.0f;
    for (int s = 1; s <= kSteps; s++) {
        const float time = static_cast<float>(s) * kDt;
        int next = mode;
        if (s == kDismountStep && mode == 3) {
            out.emplace_back(s, "mode 4");
            mode = 4;
            next = 4;
        }
        const Vec p = mode >= 3 ? kSeatWorld : scripted(s);
        const float da = distance(kApproachWorld, p), db = distance(kSeatWorld, p);
        if (mode == 0 || (mode == 1 && !(time - changed > kApproachTimeout))) {
            next = da < kDrawInRadius ? 2 : (da < kApproachRadius ? 1 : 0);
        } else if (mode == 1) {
            next = 5;
        } else if (mode == 2) {
            next = db < kSeatRadius ? 3 : 2;
        } else if (mode == 4) {
            next = kApproachWorld[2] - p[2] < 0.0f ? 5 : 4;
        } else if (mode == 5) {
            next = time - changed > kCoolDown ? 0 : 5;
        }
        if (next != mode) {
            out.emplace_back(s, "mode " + std::to_string(next));
            mode = next;
            changed = time;
        }
    }
    return out;
}

// The rumble state machine as its rules state it, from the level-start probe (a pak answers) to
// the contact request of pattern 4 for 0.1 s at kRumbleStep: the steps of the motor's on and
// off calls.
std::vector<Event> expected_motor(const Planted& p) {
    std::vector<Event> out;
    const float on = p.patterns[4][0], off = p.patterns[4][1], stop = p.stop_period;
    int state = 4;
    float phase = stop, remaining = 0.0f;
    out.emplace_back(0, "off");
    for (int s = 1; s <= kSteps; s++) {
        if (s == kRumbleStep && state != 0) {
            phase = on;
            remaining = 0.1f;
            state = 2;
            out.emplace_back(s, "on");
        }
        if (state == 2 || state == 3) {
            if (remaining > 0.0f) {
                phase -= kDt;
                if (phase <= 0.0f) {
                    phase += state == 2 ? off : on;
                    out.emplace_back(s, state == 2 ? "off" : "on");
                    state = state == 2 ? 3 : 2;
                }
                remaining -= kDt;
            } else {
                state = 4;
                phase = stop;
                out.emplace_back(s, "off");
            }
        } else if (state == 4) {
            if (phase > 0.0f) {
                out.emplace_back(s, "off");
                phase -= kDt;
            } else {
                state = 1;
            }
        }
    }
    return out;
}

TEST_F(RidingEndToEnd, TheMountCycleAndItsRumblePlayOutAtTheStepsThePlantedDataGive) {
    quorix_test::ControllerScript script;
    script.press(kDismountStep, buttons::kA);
    ram.set_word(RumbleState::kAddress + RumbleState::kState, RumbleState::kNoPak);
    Call(ram).args({RumbleState::kAddress}).run(func_80074A80);
    Call(ram).args({player}).run(func_8006CAF8);

    std::map<int, uint32_t> owner;
    std::map<int, uint32_t> controlled;
    std::vector<std::pair<uint32_t, uint32_t>> planted;
    for (int s = 1; s <= kSteps; s++) {
        current_step = s;
        const float time = static_cast<float>(s) * kDt;
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, time);
        script.write(ram, input::kLiveController, s);
        if (s == kRumbleStep) {
            planted = plant_hard_contact(10.0f);
        }
        Call(ram).args({world, bits(time)}).run(func_80099F18);
        if (s == kRumbleStep) {
            for (const auto& [at, word] : planted) ram.set_word(at, word);
        }
        Call(ram).args({RumbleState::kAddress, bits(kDt)}).run(func_80074ADC);
        owner[s] = ram.word(player + MountedPlayer::kOwner);
        controlled[s] = Call(ram).run(func_8006C7F4).v0u();
    }
    EXPECT_FALSE(planted.empty()) << "the seated vehicle rests on the floor";

    const std::vector<Event> modes = expected_modes();
    std::vector<Event> seen_modes, notices;
    for (const Event& e : events) {
        (e.second.rfind("mode", 0) == 0 ? seen_modes : notices).push_back(e);
    }
    EXPECT_EQ(seen_modes, modes);
    ASSERT_EQ(modes.size(), 6u);
    const int approached = modes[0].first, drawn_in = modes[1].first, seated = modes[2].first;
    EXPECT_EQ(modes[0].second, "mode 1");
    EXPECT_EQ(modes[2].second, "mode 3");
    EXPECT_LT(seated, kRumbleStep);
    EXPECT_EQ(modes[3], Event(kDismountStep, "mode 4"));
    EXPECT_EQ(modes[4], Event(kDismountStep, "mode 5"));
    EXPECT_EQ(modes[5].second, "mode 0");

    EXPECT_EQ(notices, (std::vector<Event>{{0, "player gained"},
                                            {seated, "player lost"},
                                            {seated, "vehicle gained"},
                                            {kDismountStep, "vehicle lost"},
                                            {kDismountStep, "player gained"}}));
    // The owner word: free before the approach, the record from it to the dismount, free after.
    for (const auto& [s, expected] : std::vector<std::pair<int, uint32_t>>{{approached - 1, 0u}, {approached, record},
                                                                          {drawn_in, record}, {seated, record},
                                                                          {kDismountStep - 1, record}, {kDismountStep, 0u},
                                                                          {kSteps, 0u}}) {
        EXPECT_EQ(owner[s], expected) << "step " << s;
    }
    EXPECT_EQ(controlled[seated], vehicle);
    EXPECT_EQ(controlled[kDismountStep], player);
    EXPECT_EQ(motor_log, expected_motor(kPlanted));
}

} // namespace
