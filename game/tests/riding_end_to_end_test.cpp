// End to end on the real memory map: a level of a floor, a rideable vehicle with its approach and
// seat markers (ids 263 and 264) and a stand-in player body that walks a scripted path to the seat,
// on a synthetic cartridge that the game's level loader loads and sets up (the vehicle's set-up
// finds its markers), stepped 600 times by 1/30 s through the world step with scripted controller
// input, the rumble service run after every step as the frame loop runs it. The mount decision
// takes modes 1, 2 and 3 where the planted radii say, control passes to the vehicle with both
// notices, a hard contact planted under the seated vehicle plays rumble pattern 4 through the
// runtime's motor calls, and A at step 400 gets the player off (modes 4 and 5 in that step) with
// control back, then mode 0 after the cool-down. Modes, the player's owner word, the notices and
// the motor log at their steps equal what the script, the radii and the pattern table give. The
// sound layer is the game's over the recorded music library; the player's walk is the test's
// script; the world step's message prompt, effects, contact sounds and camera, the messages, the
// segmented body and the level start's texture, HUD and other subsystems' hooks are stand-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#define ACTOR_FIXTURE_LINKS_AUDIO
#include "actor_fixture.h"
#include "game_test_support.h"
#include "mivora/rom.h"
#include "music_library_recorder.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/frame.h"
#include "quorix_game/riding.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_test/collision.h"
#include "quorix_test/controller_script.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_streams.h"
#include "tessaline/callbacks.h"
#include "tessaline/ultra.h"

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

// Passes of the world step that other subsystems own (message prompt, effects, contact sounds,
// camera), the messages, the player's own routine and the segmented body; the level start's and
// set-up's hooks of the texture tables, the HUD and the level's other subsystems.
#define EMPTY(name) QUORIX_TEST_FAKE void name(uint8_t*, mivora_context*) {}
EMPTY(func_8007B7A0) EMPTY(func_80071120) EMPTY(func_800914DC) EMPTY(func_8003AA04)
EMPTY(func_8007A2BC) EMPTY(func_8005A9F8) EMPTY(func_80048DA4)
EMPTY(adjust_texture_table) EMPTY(reset_texture_table) EMPTY(func_800750A4) EMPTY(func_800922C4) EMPTY(func_80052374)
EMPTY(func_800942E0)

namespace {

constexpr uint32_t kFloorClass = 0x80620400, kVehicleClass = 0x80620500, kPlayerClass = 0x80620600,
                   kMarkerClass = 0x80620700;
constexpr float kDt = 1.0f / 30.0f;
// Radii: the seat radius lies halfway between two distances the climb to the seat passes.
constexpr float kApproachRadius = 3.0f, kDrawInRadius = 1.0f, kApproachTimeout = 3.0f, kCoolDown = 0.51f;
const float kSeatRadius = distance(kApproachWorld, kSeatWorld) * (1.0f - 35.5f / 40.0f);

// The level's objects: their class ids and object ids, the property descriptors its records use.
constexpr int32_t kFloorClassId = 20, kVehicleClassId = 110, kPlayerClassId = 111, kMarkerClassId = 2;
constexpr int32_t kFloorObject = 1, kVehicleObject = 2, kPlayerObject = 3;
constexpr uint32_t kPropMass = 1, kPropInertia = 2, kPropLinear = 3, kPropAngular = 4, kPropSphere = 5, kPropOwnMass = 6,
                   kPropPoint = 7;
constexpr int32_t kLevel = 9;
// Where the vehicle stands.
const Vec kVehicleAt{0.0f, 0.0f, 0.5f};

class RidingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        events.clear();
        motor_log.clear();
        current_step = 0;
        music_library::reset(ram);
        Call(ram).run(func_80061300);
        quorix_test::game_data::plant_all(ram);
        quorix_test::game_data::plant_sound_law(ram);
        plant(ram);
        quorix_test::plant_body_motion(ram);
        ram.set_f32(mount_data::kApproachRadius, kApproachRadius);
        ram.set_f32(mount_data::kDrawInRadius, kDrawInRadius);
        ram.set_f32(mount_data::kSeatRadius, kSeatRadius);
        ram.set_f32(mount_data::kApproachTimeout, kApproachTimeout);
        ram.set_f32(mount_data::kCoolDown, kCoolDown);
        ram.set_word(input::kInputModeWord, input::kModePlayer);
        ram.set_word(FrameClock::kAddress + FrameClock::kRunning, 1);
        osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
        quorix_test::LzScheme{}.place(ram, LzParams::kTable);
        tessaline::input::callbacks_t callbacks{};
        callbacks.get_connected_device_info = [](int) { return tessaline::input::connected_device_info_t{1u, 1u}; };
        callbacks.set_rumble = [](int, bool on) { motor_log.emplace_back(current_step, on ? "on" : "off"); };
        tessaline::input::set_callbacks(callbacks);
        classes();
        cartridge();
        // No pak known yet: the level start's probe finds the one the callbacks answer for.
        ram.set_word(RumbleState::kAddress + RumbleState::kState, RumbleState::kNoPak);
        load();
    }
    void TearDown() override { tessaline::input::set_callbacks(tessaline::input::callbacks_t{}); }

    void classes() {
        namespace F = function_address;
        const std::pair<uint32_t, mivora_func_t*> game[] = {
            {F::func_8007F580, func_8007F580}, {F::func_8006C090, func_8006C090}, {F::func_800875E8, func_800875E8},
            {F::func_80087554, func_80087554}, {F::func_80084030, func_80084030},
        };
        for (const auto& [at, f] : game) quorix_test::place_function(at, f);
        // Loaded bodies: constructed, their model records read (no model to build).
        const auto loaded = [&](quorix_test::ClassBuilder b, uint32_t construct) {
            b.slot(ObjectClass::kConstruct, construct).slot(ObjectClass::kLoad, F::func_800875E8).slot(ObjectClass::kModelLoad, kRecorderSlots);
            return b;
        };
        loaded(quorix_test::body_class(ram, kFloorClass, kBodyBase, kFloorClassId, 0x440), F::func_8007F580)
            .slot(ObjectClass::kMessage, nothing, kRecorderSlots)
            .slot(ObjectClass::kUnfreeze, nothing, kRecorderSlots);
        loaded(quorix_test::body_class(ram, kVehicleClass, kBodyBase, kVehicleClassId, 0x440), F::func_8006C090)
            .slot(ObjectClass::kSetUp, func_80085220, F::func_80085220)
            .slot(ObjectClass::kMessage, messages, kRecorderSlots + 0x10)
            .slot(ObjectClass::kUnfreeze, nothing, kRecorderSlots)
            .slot(ObjectClass::kTick, func_8008532C, function_address::func_8008532C)
            .slot(ObjectClass::kControlInput, func_8008546C, function_address::func_8008546C)
            .slot(actor_slots::kControlNotice, notice, kRecorderSlots + 0x20)
            .slot(ObjectClass::kAttachmentCallback, func_800852EC, function_address::func_800852EC)
            .slot(actor_slots::kInteraction, func_8008530C, function_address::func_8008530C)
            .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038);
        loaded(quorix_test::body_class(ram, kPlayerClass, kBodyBase, kPlayerClassId, 0x9A0), F::func_8006C090)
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
        // The markers: plain objects whose properties give their point, with the stock answers to
        // the passes a body runs over its children.
        quorix_test::ClassBuilder markers = marker_class(ram, kMarkerClass, kMarkerClassId);
        markers.slot(ObjectClass::kConstruct, func_80050868, F::func_80050868).slot(ObjectClass::kLoad, func_80087554, F::func_80087554);
        for (const uint32_t pass : {ObjectClass::kUpdate, ObjectClass::kApplyCorrections, ObjectClass::kPostUpdate,
                                    ObjectClass::kPlacementHook, ObjectClass::kFinal}) {
            markers.slot(pass, func_800508A4, F::func_800508A4);
        }
        for (const auto& [id, at] : std::vector<std::pair<int32_t, uint32_t>>{
                 {kFloorClassId, kFloorClass}, {kVehicleClassId, kVehicleClass}, {kPlayerClassId, kPlayerClass}, {kMarkerClassId, kMarkerClass}}) {
            ram.set_word(class_registry::kTable + 4 * static_cast<uint32_t>(id), at);
        }
        quorix_test::place_property_descriptor(ram, kPropMass, 2, PhysicsBody::kMass);
        quorix_test::place_property_descriptor(ram, kPropInertia, 4, PhysicsBody::kInertia);
        quorix_test::place_property_descriptor(ram, kPropLinear, 2, PhysicsBody::kLinearMode);
        quorix_test::place_property_descriptor(ram, kPropAngular, 2, PhysicsBody::kAngularMode);
        quorix_test::place_property_descriptor(ram, kPropSphere, 3, 0, F::func_80084030);
        quorix_test::place_property_descriptor(ram, kPropOwnMass, 2, MountedPlayer::kOwnMass);
        quorix_test::place_property_descriptor(ram, kPropPoint, 4, PointObject::kPoint);
    }

    // A body's record: its point, mass and moments, free or fixed.
    static quorix_test::ModelObjectRecord body_record(const Vec& at, float mass, const Vec& moments, bool fixed, uint32_t children = 0) {
        quorix_test::ModelObjectRecord r;
        r.children = children;
        r.position = {at[0], at[1], at[2]};
        const uint32_t mode = fixed ? PhysicsBody::kModeLocked : PhysicsBody::kModeFree;
        r.properties.f32(static_cast<uint16_t>(kPropMass), mass)
            .vec3(static_cast<uint16_t>(kPropInertia), moments[0], moments[1], moments[2])
            .word(static_cast<uint16_t>(kPropLinear), mode)
            .word(static_cast<uint16_t>(kPropAngular), mode);
        return r;
    }

    // The level: the player first (his tick runs before the vehicle's decision in each step), the
    // vehicle with its approach and seat markers as children, the floor (its top at height 0).
    void cartridge() {
        quorix_test::ModelObjectRecord player_record = body_record(kFar, 1.0f, {0.4f, 0.4f, 0.4f}, false);
        player_record.properties.f32(static_cast<uint16_t>(kPropSphere), 0.2f).f32(static_cast<uint16_t>(kPropOwnMass), 1.0f);
        quorix_test::ModelObjectRecord vehicle_record = body_record(kVehicleAt, 4.0f, {1.67f, 1.67f, 2.67f}, false, 2);
        quorix_test::solid_box(vehicle_record, {1.0f, 1.0f, 0.5f});
        quorix_test::ModelObjectRecord floor_record = body_record({0.0f, 0.0f, -0.5f}, 100.0f, {1.0f, 1.0f, 1.0f}, true);
        quorix_test::solid_box(floor_record, {10.0f, 10.0f, 0.5f});
        const auto marker = [](int32_t id, const Vec& world) {
            const Vec local = minus_vec(world, kVehicleAt);
            return quorix_test::level_object_chunk(
                kMarkerClassId, static_cast<uint32_t>(id),
                quorix_test::PropertyChunk().vec3(static_cast<uint16_t>(kPropPoint), local[0], local[1], local[2]).bytes());
        };
        std::vector<uint8_t> level = quorix_test::level_block_header(3);
        for (const auto& chunk : {quorix_test::level_object_chunk(kPlayerClassId, kPlayerObject, player_record.bytes()),
                                  quorix_test::level_object_chunk(kVehicleClassId, kVehicleObject, vehicle_record.bytes()),
                                  marker(RideableVehicle::kApproachMarkerId, kApproachWorld), marker(RideableVehicle::kSeatMarkerId, kSeatWorld),
                                  quorix_test::level_object_chunk(kFloorClassId, kFloorObject, floor_record.bytes())}) {
            level.insert(level.end(), chunk.begin(), chunk.end());
        }
        quorix_test::load_level_cartridge(ram, kLevel, level);
    }

    // The game's loader: a new world, the level start with the common block, the level's block and
    // the set-up pass (the vehicle's own set-up finds its markers).
    void load() {
        world = quorix_test::load_level(ram, kLevel);
        player = Call(ram).args({world, kPlayerObject}).run(func_8008BE8C).v0u();
        vehicle = Call(ram).args({world, kVehicleObject}).run(func_8008BE8C).v0u();
        floor = Call(ram).args({world, kFloorObject}).run(func_8008BE8C).v0u();
        ASSERT_NE(player, 0u);
        ASSERT_NE(vehicle, 0u);
        ASSERT_NE(floor, 0u);
        ram.set_word(MountedPlayer::kObjectWord, player);
        g_player = player;
        g_vehicle = vehicle;
        record = vehicle + RideableVehicle::kMount;
    }

    static Vec minus_vec(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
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

    quorix_test::ConsoleRam ram;
    uint32_t world = 0, player = 0, vehicle = 0, floor = 0, record = 0;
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
