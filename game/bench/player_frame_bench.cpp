// The player's own work in a frame against the 33.3 ms of a 30 Hz frame (goal: under 2%, that
// is under 0.67 ms): its input slot, its frame update (the stages, the support test, the carry
// stage with the beam's update), its physics pass with the drive model on each of its 16
// contacts, and its draw slot with the carried crate's hull. The level is the loader-built one of
// the end-to-end test (player_level.h) with further crates, 64 bodies in all; 125 world steps of
// a script bring the player to carry the crate, its contact list is filled to 16 contacts with
// the floor, and every iteration starts from that RAM image. Model, line and shadow draws of
// other subsystems draw nothing; the recorders of player_fakes.h do not record.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "player_level.h"
#include "quorix_game/camera.h"
#include "quorix_game/input.h"
#include "quorix_test/contacts.h"
#include "quorix_test/controller_script.h"

// The draws of other subsystems the draw slot calls: nothing drawn.
extern "C" void func_800261D0(uint8_t*, mivora_context*) {}
extern "C" void func_8001ECEC(uint8_t*, mivora_context*) {}
extern "C" void func_8001F128(uint8_t*, mivora_context*) {}
extern "C" void func_8007C67C(uint8_t*, mivora_context*) {}

namespace {

using namespace player_level;

constexpr float kDt = 1.0f / 30.0f;
constexpr int kSetUpSteps = 125, kContacts = 16, kBodies = 64;
// Free RAM for the added contacts and the friction hook's three outputs.
constexpr uint32_t kContactArea = 0x80740000, kHookOut = 0x8074F000;

quorix_test::ControllerScript script;
int step_now = 0;

// The player's input slot while the scene is set up: the script's frame, then the real routine.
void scripted_input(uint8_t* rdram, mivora_context* ctx) {
    const auto f = script.at(step_now);
    const uint32_t controller = a1(ctx);
    namespace C = ControllerState;
    write_f32(rdram, controller + C::kStickX, f.x);
    write_f32(rdram, controller + C::kStickY, f.y);
    write_f32(rdram, controller + C::kMagnitude, f.magnitude);
    write_u16(rdram, controller + C::kHeld, f.held);
    write_u16(rdram, controller + C::kPressed, f.pressed);
    write_u16(rdram, controller + C::kReleased, f.released);
    func_8005AAE0(rdram, ctx);
}

int count_contacts(const ConsoleRam& ram, uint32_t body) {
    int n = 0;
    for (uint32_t node = ram.word(ram.word(body + PhysicsBody::kGroupSlot) + BodyGroupSlot::kPairs); node != 0;
         node = ram.word(node + PairRecord::kNext)) {
        for (uint32_t c = ram.word(node + PairRecord::kContact); c != 0; c = ram.word(c + ContactRecord::kNext)) n++;
    }
    return n;
}

struct Scene {
    Scene() : level(scripted_input, kExtraBoxes) {
        auto& ram = level.ram;
        script.stick(0, 59, 0.0f, 1.0f).press(60, PlayerButton::kJump).hold(90, 120, PlayerButton::kReach);
        level.load();
        level.give_control();
        float time = ram.f32(level.world + GameWorld::kLastStepTime);
        for (step_now = 0; step_now < kSetUpSteps; step_now++) {
            time += kDt;
            level.step(time);
        }
        bodies = static_cast<int>(ram.word(level.world + GameWorld::kBodies + ListRecord::kCount));
        carry = static_cast<int32_t>(ram.word(level.player + Player::kCarryMode));
        // The player stands on the floor: its list is filled up to 16 contacts with it.
        quorix_test::ContactListWriter writer(ram, kContactArea, 0x8000);
        const uint32_t lower = ram.word(level.player + Player::kLowerBody);
        const uint32_t floor = Call(ram).args({level.world, kFloorObject}).run(func_8008BE8C).v0u();
        std::vector<quorix_test::ContactSpec> added;
        for (int i = count_contacts(ram, level.player); i < kContacts; i++) {
            quorix_test::ContactSpec c;
            c.a.root = level.player;
            c.a.body = lower;
            c.b.root = floor;
            c.b.body = floor;
            const float angle = 0.4f * static_cast<float>(i);
            const uint32_t at = lower + GameObject::kWorldPosition;
            c.a.point = {ram.f32(at) + 0.1f * std::cos(angle), ram.f32(at + 4) + 0.1f * std::sin(angle), kFloorTop};
            c.b.point = c.a.point;
            c.separation = -0.01f;
            added.push_back(c);
        }
        if (!added.empty()) writer.chain(level.player, added);
        contacts = count_contacts(ram, level.player);
        // The stick held forward from here on.
        script = quorix_test::ControllerScript();
        script.stick(0, 1, 0.0f, 1.0f);
        script.write(ram, input::kLiveController, 1);
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, time + kDt);
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
    }

    // One frame of the player's own routines.
    void frame() {
        auto& ram = level.ram;
        const uint32_t player = level.player, dt = f32_bits(kDt);
        Call(ram).args({player, input::kLiveController, dt}).run(func_8005AAE0);
        Call(ram).args({player, dt}).run(func_8005CF48);
        Call(ram).args({player, dt}).run(func_8005F114);
        for (uint32_t node = ram.word(ram.word(player + PhysicsBody::kGroupSlot) + BodyGroupSlot::kPairs); node != 0;
             node = ram.word(node + PairRecord::kNext)) {
            for (uint32_t c = ram.word(node + PairRecord::kContact); c != 0; c = ram.word(c + ContactRecord::kNext)) {
                const uint32_t side = ram.word(c + ContactRecord::kSideA + ContactRecord::kRoot) == player ? 0 : 1;
                Call(ram)
                    .args({player, c, side, 0, dt, f32_bits(1.0f), kHookOut, kHookOut + 12, kHookOut + 16})
                    .run(func_8005F3CC);
            }
        }
        Call(ram).args({player, CameraRecord::kAddress}).run(func_8005863C);
    }

    static constexpr int kExtraBoxes = 52;
    static constexpr size_t kImageBytes = 8u << 20;
    PlayerLevel level;
    std::vector<uint8_t> snapshot;
    int bodies = 0, contacts = 0;
    int32_t carry = 0;
};

void PlayerFrame(benchmark::State& state) {
    Scene scene;
    if (scene.bodies != kBodies || scene.contacts != kContacts || scene.carry != CarryMode::kCarrying) {
        std::fprintf(stderr, "bodies %d contacts %d carry mode %d\n", scene.bodies, scene.contacts, scene.carry);
        state.SkipWithError("the scene is not as described");
    }
    player_fakes::recording = false;
    double seconds = 0.0;
    for (auto _ : state) {
        std::memcpy(scene.level.ram.rdram(), scene.snapshot.data(), Scene::kImageBytes);
        const auto start = std::chrono::steady_clock::now();
        scene.frame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["bodies"] = scene.bodies;
    state.counters["contacts"] = scene.contacts;
    state.counters["carry_mode"] = scene.carry;
    state.counters["ms_per_frame"] = 1e3 * seconds / static_cast<double>(state.iterations());
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
BENCHMARK(PlayerFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
