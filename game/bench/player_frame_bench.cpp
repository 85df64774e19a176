// The player's own work in a frame against the 33.3 ms of a 30 Hz frame (goal: under 2%, that
// is under 0.67 ms): its input slot, its frame update (the stages, the support test, the carry
// stage with the beam's update), its physics pass with the drive model on each of its 16
// contacts, and its draw slot with the carried crate's hull. The level is the loader-built one of
// the end-to-end test (player_level.h) with further crates, 64 bodies in all; 125 world steps of
// a script bring the player to carry the crate with its real grab beam, its contact list is
// filled to 16 contacts with the floor, and every iteration starts from that RAM image. The beam
// is the game's own throughout: its update with the hold step in the carry stage, its draw with
// the hull's light, vertices and display list, the strips and the render entry, written into a
// display list; once with the hull at rest, once in the frame after a rebuild, when it unfolds
// and uploads its vertices. Model, line and shadow draws of other subsystems draw nothing; the recorders of
// player_fakes.h do not record, and the front end's presentation hooks do nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#define QUORIX_TEST_LINKS_BEAM
#include "player_level.h"
#include "quorix_game/graphics.h"
#include "quorix_game/grab_beam.h"
#include "quorix_game/camera.h"
#include "quorix_game/input.h"
#include "quorix_test/contacts.h"
#include "quorix_test/controller_script.h"

// The draws of other subsystems the draw slot calls: nothing drawn.
extern "C" void func_800261D0(uint8_t*, mivora_context*) {}
extern "C" void func_8001ECEC(uint8_t*, mivora_context*) {}
extern "C" void func_8001F128(uint8_t*, mivora_context*) {}
extern "C" void func_8007C67C(uint8_t*, mivora_context*) {}
// The front end's frame-interpolation bookkeeping and its view-distance hooks.
extern "C" void quorix_presentation_enter_call(mivora_context*, uint32_t) {}
extern "C" void quorix_presentation_direct_begin(uint8_t*, mivora_context*, int32_t) {}
extern "C" void quorix_presentation_direct_end(uint8_t*, mivora_context*, int32_t) {}
extern "C" void quorix_presentation_render_entry(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_model_range_begin(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_model_range_end(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_shared_mode0_begin(uint8_t*, mivora_context*) {}
extern "C" void quorix_presentation_shared_mode0_end() {}
extern "C" void quorix_graphics_frustum_begin(uint8_t*, mivora_context*) {}
extern "C" void quorix_widescreen_frustum_begin(uint8_t*, mivora_context*) {}

namespace {

using namespace player_level;

constexpr float kDt = 1.0f / 30.0f;
constexpr int kSetUpSteps = 125, kContacts = 16, kBodies = 64;
// Free RAM for the added contacts and the friction hook's three outputs, the frame's display
// list and render entries (past the level's classes at the start of the entry area).
constexpr uint32_t kContactArea = 0x80740000, kHookOut = 0x8074F000, kList = 0x80760000, kListBytes = 0x10000,
                   kRenderEntries = render_list::kEntries + 0x80000;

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
    // unfolding: the hull was just rebuilt, so this frame unfolds and uploads its vertices.
    explicit Scene(bool unfolding) : level(scripted_input, kExtraBoxes) {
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
        set_up_drawing(unfolding);
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
        // One frame to see that the beam draws the hull: a call of the hull's display list.
        frame();
        const uint32_t hull_list = ram.word(level.player + Player::kBeam + GrabBeam::kHullDisplayList);
        for (uint32_t at = kList; at < ram.word(DisplayListHead::kWriteCursor); at += 8) {
            hull_drawn |= ram.word(at) >> 24 == kCallList && ram.word(at + 4) == hull_list;
        }
        list_bytes = ram.word(DisplayListHead::kWriteCursor) - kList;
        hull_vertices = static_cast<int32_t>(ram.word(level.player + Player::kBeam + GrabBeam::kHullVertexCount));
        uploads = static_cast<int32_t>(ram.word(level.player + Player::kBeam + GrabBeam::kUploads)) -
                  static_cast<int32_t>(mivora::read_u32(snapshot.data(), level.player + Player::kBeam + GrabBeam::kUploads));
        std::memcpy(ram.rdram(), snapshot.data(), kImageBytes);
    }

    // The frame's display list, render list and segment 1, a camera five units behind the
    // player looking along x, the visibility test's fade, the engine's vertex scale, and the player and its
    // crate drawn this frame.
    void set_up_drawing(bool unfolding) {
        auto& ram = level.ram;
        // The set-up steps drew nothing: the hull is either at rest, uploaded twice and unfolded
        // for two frames, or rebuilt a frame ago.
        const uint32_t beam = level.player + Player::kBeam;
        ram.set_word(beam + GrabBeam::kUploads, unfolding ? 0 : 2);
        ram.set_word(beam + GrabBeam::kFullFrames, unfolding ? 0 : 2);
        if (unfolding) ram.set_f32(beam + GrabBeam::kRebuildTime, ram.f32(FrameClock::kAddress + FrameClock::kGameTime) - kDt);
        ram.set_words(DisplayListHead::kAreaSize, {kListBytes, kList, kList, kList + kListBytes, 0});
        ram.set_word(render_list::kCursorWord, kRenderEntries);
        ram.set_word(graphics::kCurrentContext, kList + kListBytes);
        // Segment 1 as the frame's context switch sets it: the world's level buffer of context 0.
        ram.set_word(graphics::kSegment1Base, ram.word(level.world + GameWorld::kLevelBufferA));
        const uint32_t at = level.player + GameObject::kWorldPosition;
        const uint32_t camera = CameraRecord::kAddress;
        ram.set_f32(camera + CameraRecord::kEye, ram.f32(at) - 5.0f);
        ram.set_f32(camera + CameraRecord::kEye + 4, ram.f32(at + 4));
        ram.set_f32(camera + CameraRecord::kEye + 8, ram.f32(at + 8) + 1.0f);
        ram.set_f32(camera + CameraRecord::kForward, 1.0f);
        ram.set_f32(camera + CameraRecord::kForward + 4, 0.0f);
        ram.set_f32(camera + CameraRecord::kForward + 8, 0.0f);
        ram.set_f32(0x8001AE74, -1.0f);  // the visibility test: no limit, a fade band 5 wide
        ram.set_f32(0x8001AE78, 5.0f);
        ram.set_f32(0x8001AE7C, 1.0f);
        ram.set_f32(0x8001AE80, 1.0f);
        ram.set_f32(0x8001B438, 100.0f);  // vertices in hundredths
        ram.set_f32(0x8001CAA8, 1.0f);    // the strips' unit factors
        ram.set_f32(0x8001CAAC, 1e-3f);
        for (const uint32_t object : {level.player, level.crate}) {
            ram.set_word(object + GameObject::kFlags, ram.word(object + GameObject::kFlags) | GameObject::kFlagDrawn);
        }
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
    static constexpr uint32_t kCallList = 0xDE;
    int bodies = 0, contacts = 0;
    int32_t carry = 0;
    bool hull_drawn = false;
    uint32_t list_bytes = 0;
    int32_t hull_vertices = 0, uploads = 0;
};

void PlayerFrame(benchmark::State& state) {
    Scene scene(state.range(0) != 0);
    if (scene.bodies != kBodies || scene.contacts != kContacts || scene.carry != CarryMode::kCarrying || !scene.hull_drawn) {
        std::fprintf(stderr, "bodies %d contacts %d carry mode %d hull drawn %d\n", scene.bodies, scene.contacts, scene.carry,
                     scene.hull_drawn ? 1 : 0);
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
    state.counters["display_list_bytes"] = scene.list_bytes;
    state.counters["hull_vertices"] = scene.hull_vertices;
    state.counters["hull_uploads"] = scene.uploads;
    state.counters["ms_per_frame"] = 1e3 * seconds / static_cast<double>(state.iterations());
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
BENCHMARK(PlayerFrame)->ArgName("hull_unfolding")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
