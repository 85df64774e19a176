// The player end to end on the real memory map: the real loader builds a level of a floor, a
// crate and the player bound through the binding table (player_level.h), then 300 world steps of
// 1/30 s run with the player's input slot fed a controller script (forward for two seconds, a
// jump, a reach, an aim and a throw), and the level is torn down. The carrying is the real grab
// beam at the player's +0x3A4: its modes are the player's carry modes, its hull wraps the crate,
// it lightens the crate while carried and throws it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The player carries with its real grab beam.
#define QUORIX_TEST_LINKS_BEAM
#include "player_level.h"
#include "quorix_game/grab_beam.h"
#include "quorix_test/controller_script.h"

namespace {

using namespace player_level;
namespace S = PlayerState;

constexpr float kDt = 1.0f / 30.0f;
constexpr int kSteps = 300;

struct Observed {
    int step = 0;
    int32_t state = 0, carry = 0, supported = 0;
    uint32_t held = 0, crate_flags = 0;
    int32_t hull_vertices = 0;
    float crate_mass = 0.0f, time = 0.0f, power = 0.0f, vz = 0.0f;
    Vec player{}, crate{};
};
std::vector<Observed> inputs;  // one per input slot call
quorix_test::ControllerScript script;
int current_step = 0;
uint32_t the_player = 0, the_crate = 0;

Vec load(const uint8_t* rdram, uint32_t a) { return {read_f32(rdram, a), read_f32(rdram, a + 4), read_f32(rdram, a + 8)}; }

// The player's input slot as the world step calls it: the script's frame goes into the
// controller record first, then the real routine runs and what it decided is kept.
void scripted_input(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t player = a0(ctx), controller = a1(ctx);
    {
        namespace C = ControllerState;
        const auto f = script.at(current_step);
        write_f32(rdram, controller + C::kStickX, f.x);
        write_f32(rdram, controller + C::kStickY, f.y);
        write_f32(rdram, controller + C::kMagnitude, f.magnitude);
        write_u16(rdram, controller + C::kHeld, f.held);
        write_u16(rdram, controller + C::kPressed, f.pressed);
        write_u16(rdram, controller + C::kReleased, f.released);
    }
    func_8005AAE0(rdram, ctx);
    Observed o;
    o.step = current_step;
    o.state = read_s32(rdram, player + P::kState);
    o.carry = read_s32(rdram, player + P::kCarryMode);
    o.supported = read_s32(rdram, player + P::kSupported);
    o.vz = read_f32(rdram, player + GameObject::kVelocity + 8);
    o.player = load(rdram, player + GameObject::kWorldPosition);
    o.crate = load(rdram, the_crate + GameObject::kWorldPosition);
    o.time = read_f32(rdram, FrameClock::kAddress + FrameClock::kGameTime);
    o.power = read_f32(rdram, player + P::kThrowPower);
    inputs.push_back(o);
}

class PlayerEndToEnd : public ::testing::Test {
protected:
    PlayerEndToEnd() {
        inputs.clear();
        // The aim grows a little every frame so that the throw has a power to time.
        level.ram.set_f32(player_data::carry::kAimKeep, 1.02f);
        script = quorix_test::ControllerScript();
        script.stick(0, 59, 0.0f, 1.0f).press(60, PlayerButton::kJump).hold(90, 120, PlayerButton::kReach).hold(150, 169, PlayerButton::kReach);
    }
    PlayerLevel level{scripted_input};
};

TEST_F(PlayerEndToEnd, TheScriptedPlayerWalksJumpsCarriesAndThrowsTheCrate) {
    level.load();
    ConsoleRam& ram = level.ram;
    const uint32_t world = level.world;
    the_player = level.player;
    the_crate = level.crate;
    ASSERT_NE(the_player, 0u);
    ASSERT_NE(the_crate, 0u);
    ASSERT_EQ(ram.word(player_words::kPlayerObject), the_player) << "the player published itself on joining the world";
    // Bound through the table.
    const uint32_t lower = ram.word(the_player + P::kLowerBody), upper = ram.word(the_player + P::kUpperBody);
    ASSERT_NE(lower, 0u);
    ASSERT_NE(upper, 0u);
    EXPECT_EQ(ram.word(lower + GameObject::kId), static_cast<uint32_t>(kLower));
    EXPECT_EQ(ram.word(upper + GameObject::kId), static_cast<uint32_t>(kUpper));
    EXPECT_NE(ram.word(the_player + P::kMouthAnchor), 0u);
    EXPECT_NE(ram.word(the_player + P::kTongueTip), 0u);
    // The beam was made at the player's creation: owned by the player, with its segment-1 bytes
    // (the light record and the hull's vertex buffer) after the level's own.
    const uint32_t beam = the_player + P::kBeam;
    EXPECT_EQ(ram.word(beam + GrabBeam::kOwner), the_player);
    EXPECT_EQ(ram.word(graphics::kSegment1BytesUsed), level_start::kLevelBufferBytes + GrabBeam::kLightBytes + GrabBeam::kVertexBufferBytes);
    EXPECT_EQ(ram.word(beam + GrabBeam::kHullLight), beam_data::kSegment1 + level_start::kLevelBufferBytes);
    EXPECT_EQ(ram.word(beam_data::kRegistry), beam) << "registered when the player joined the world";
    EXPECT_EQ(ram.word(beam + GrabBeam::kNext), 0u);
    const float crate_mass = ram.f32(the_crate + PhysicsBody::kMass);

    level.give_control();

    // After each world step: the action state, the carry mode and the crate's height.
    std::vector<Observed> after;
    float time = ram.f32(world + GameWorld::kLastStepTime);
    for (current_step = 0; current_step < kSteps; current_step++) {
        time += kDt;
        level.step(time);
        Observed o;
        o.step = current_step;
        o.state = static_cast<int32_t>(ram.word(the_player + P::kState));
        o.carry = static_cast<int32_t>(ram.word(the_player + P::kCarryMode));
        o.held = ram.word(the_player + P::kCarried);
        o.crate = load(ram.rdram(), the_crate + GameObject::kWorldPosition);
        o.crate_mass = ram.f32(the_crate + PhysicsBody::kMass);
        o.crate_flags = ram.word(the_crate + GameObject::kFlags);
        o.hull_vertices = static_cast<int32_t>(ram.word(the_player + P::kBeam + GrabBeam::kHullVertexCount));
        after.push_back(o);
    }
    ASSERT_EQ(inputs.size(), static_cast<size_t>(kSteps)) << "the input slot runs once a step";

    // Walking forward moved the player along its heading.
    EXPECT_GT(inputs[59].player[0] - inputs[0].player[0], 0.5f);
    // The jump: state 1 with the jump speed at 60, rising, then falling (3) with a falling
    // velocity, then on the ground (0) once supported.
    EXPECT_EQ(inputs[60].state, S::kJump);
    EXPECT_EQ(inputs[60].vz, ram.f32(player_data::input::kJumpSpeed));
    int fall = 61;
    while (fall < kSteps && inputs[static_cast<size_t>(fall)].state != S::kFalling) {
        EXPECT_EQ(inputs[static_cast<size_t>(fall)].state, S::kRising) << "step " << fall;
        fall++;
    }
    ASSERT_LT(fall, 90) << "the player falls before the reach";
    EXPECT_LT(inputs[static_cast<size_t>(fall)].vz, 0.0f);
    int land = fall;
    while (land < kSteps && inputs[static_cast<size_t>(land)].supported == 0) {
        EXPECT_EQ(inputs[static_cast<size_t>(land)].state, S::kFalling) << "step " << land;
        land++;
    }
    ASSERT_LT(land, 90) << "the player lands before the reach";
    EXPECT_EQ(inputs[static_cast<size_t>(land)].state, S::kGround);

    // The reach: carry mode 1 from 90, 3 in the first step the crate is within grab distance.
    const float grab = ram.f32(player_data::carry::kGrabRange);
    const auto within = [&](const Observed& o) {
        const Vec d{o.crate[0] - o.player[0], o.crate[1] - o.player[1], o.crate[2] - o.player[2]};
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < grab;
    };
    for (int k = 0; k < 90; k++) EXPECT_EQ(after[static_cast<size_t>(k)].carry, CarryMode::kEmpty) << "step " << k;
    int grabbed = 90;
    while (grabbed <= 120 && !within(inputs[static_cast<size_t>(grabbed)])) {
        EXPECT_EQ(after[static_cast<size_t>(grabbed)].carry, CarryMode::kReaching) << "step " << grabbed;
        grabbed++;
    }
    ASSERT_LE(grabbed, 120) << "the crate comes within grab distance while the reach is held";
    EXPECT_EQ(after[static_cast<size_t>(grabbed)].carry, CarryMode::kCarrying) << "step " << grabbed;
    EXPECT_EQ(after[static_cast<size_t>(grabbed)].held, the_crate);
    // The beam took the crate: held flag, its hull wrapped round it, lighter while carried.
    const Observed& took = after[static_cast<size_t>(grabbed)];
    EXPECT_NE(took.crate_flags & beam_fields::kFlagHeld, 0u);
    EXPECT_GT(took.hull_vertices, 0) << "the hull was rebuilt round the crate";
    EXPECT_EQ(took.crate_mass, crate_mass * ram.f32(beam_data::kCarryMassFactor));
    for (int k = 0; k < grabbed; k++) EXPECT_EQ(after[static_cast<size_t>(k)].crate_flags & beam_fields::kFlagHeld, 0u) << "step " << k;
    // Carried until the press at 150 starts the aim on the ground, thrown at the release at 170.
    for (int k = grabbed; k < 150; k++) EXPECT_EQ(after[static_cast<size_t>(k)].carry, CarryMode::kCarrying) << "step " << k;
    ASSERT_EQ(inputs[150].state, S::kGround);
    for (int k = 150; k < 170; k++) EXPECT_EQ(after[static_cast<size_t>(k)].carry, CarryMode::kAiming) << "step " << k;
    EXPECT_EQ(after[170].carry, CarryMode::kThrown);
    // Carried, aimed and thrown, the crate stays held and light.
    for (int k = grabbed; k <= 170; k++) {
        EXPECT_NE(after[static_cast<size_t>(k)].crate_flags & beam_fields::kFlagHeld, 0u) << "step " << k;
        EXPECT_EQ(after[static_cast<size_t>(k)].crate_mass, took.crate_mass) << "step " << k;
    }
    // The throw launched it: it leaves the player.
    const auto distance = [](const Vec& a, const Vec& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); };
    EXPECT_GT(distance(inputs[175].crate, inputs[175].player), distance(inputs[170].crate, inputs[170].player));
    // Back to 0 once the throw power x the throw time has passed since the throw.
    const float power = inputs[170].power, throw_time = ram.f32(player_data::carry::kThrowTime);
    EXPECT_GT(power, 0.0f) << "the aim grew";
    int empty = 171;
    while (empty < kSteps && !(power * throw_time < inputs[static_cast<size_t>(empty)].time - inputs[170].time)) {
        EXPECT_EQ(after[static_cast<size_t>(empty)].carry, CarryMode::kThrown) << "step " << empty;
        empty++;
    }
    ASSERT_LT(empty, kSteps);
    EXPECT_EQ(after[static_cast<size_t>(empty)].carry, CarryMode::kEmpty) << "step " << empty;
    EXPECT_EQ(after[static_cast<size_t>(empty)].held, 0u);
    // Let go: the crate's own mass back, no longer held.
    EXPECT_EQ(after[static_cast<size_t>(empty)].crate_mass, crate_mass);
    EXPECT_EQ(after[static_cast<size_t>(empty)].crate_flags & beam_fields::kFlagHeld, 0u);

    // The crate never sank into the floor.
    for (const Observed& o : after) EXPECT_GT(o.crate[2], kFloorTop) << "step " << o.step;

    // Teardown: the player word cleared, the main pool back where it was.
    Call(ram).args({world}).run(func_8008AE1C);
    EXPECT_EQ(ram.word(player_words::kPlayerObject), 0u);
    EXPECT_EQ(ram.word(beam_data::kRegistry), 0u) << "the beam left with its owner";
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), level.main_before);
}

} // namespace
