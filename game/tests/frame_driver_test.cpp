// The frame driver and the world step on console RAM: the frame's pass order with and without a
// world and with a camera cut, the world step's passes in order over a world of recorders, the
// timeline walk through the world's cursor word, snapshots against re-read counts, frozen
// bodies, kept previous positions and the time rules. Every pass of another subsystem is a
// recorder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/frame.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Every recorder appends one line here, and the tests compare whole sequences, so the order of
// entries is the order of calls; SetUp clears it before each test.
std::vector<std::string> trace;
// Returned in r2 by func_8006C7F4; when the first test sets it to kActor, the step runs that
// object's control-input slot, while at zero no "input" line appears.
uint32_t actor = 0;
uint32_t unlink_after = 0, unlink_to = 0;  // the timeline pass removes a record through the cursor
uint32_t appended = 0;                     // a body the update slot appends to the root bodies
// Formats the low 32 bits as eight uppercase hex digits, e.g. 0x80480000 gives "80480000"; the
// 16-byte buffer holds the eight digits and the terminator.
std::string hex(uint64_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(v));
    return text;
}
std::string f(uint64_t bits) { return std::to_string(std::bit_cast<float>(static_cast<uint32_t>(bits))); }
// Defines a C-linkage function under the name the game code calls; the text expression is
// evaluated inside the body, so it may read ctx, and the cast to void keeps recorders whose text
// ignores ctx free of unused-parameter warnings.
#define RECORDER(name, text) \
    extern "C" void name(uint8_t*, mivora_context* ctx) { (void)ctx; trace.push_back(text); }
} // namespace

// The recorders with arguments print the register values the call received, so the expected traces
// check both the order of passes and what each was given.
RECORDER(update_gfx_context, "frame begin")
RECORDER(func_8003B298, "camera pass")
RECORDER(func_8008B594, "render list " + hex(ctx->r4))
RECORDER(func_80046D58, "preamble")
RECORDER(func_8003B358, "scene camera")
RECORDER(clear_depth_buffer, "depth clear")
RECORDER(func_8008B694, "scene draw")
RECORDER(func_80075ABC, "hud")
RECORDER(schedule_gfx_task, "task")
RECORDER(func_8009A264, "activation")
RECORDER(func_8007B7A0, "prompt " + hex(ctx->r4) + " " + hex(ctx->r5))
RECORDER(func_8009099C, "music")
RECORDER(func_80071120, "effects " + f(ctx->r5))
RECORDER(func_8008CE0C, "deferred")
RECORDER(func_80026B58, "sweep")
RECORDER(func_80026DD0, "refresh")
RECORDER(func_8008F690, "solver " + std::to_string(ctx->r6))
RECORDER(func_800914DC, "sounds")
RECORDER(func_8003AA04, "camera tick " + f(ctx->r5))
RECORDER(func_80039C34, "camera init " + hex(ctx->r4))
RECORDER(func_800914A8, "volume " + std::to_string(ctx->f12.fl))
RECORDER(func_80095440, "level request " + std::to_string(static_cast<int32_t>(ctx->r4)) + " " +
                            std::to_string(static_cast<int32_t>(ctx->r5)) + " " + std::to_string(static_cast<int32_t>(ctx->r6)) +
                            " " + std::to_string(static_cast<int32_t>(ctx->r7)))
extern "C" void draw_rectangle(uint8_t* rdram, mivora_context* ctx) {
    // Prints the four register arguments, then the four words at r29+16 through r29+28, so the
    // test checks all eight values the rectangle call is given.
    std::string text = "rectangle";
    for (uint32_t r : {ctx->r4, ctx->r5, ctx->r6, ctx->r7}) text += " " + std::to_string(r);
    for (uint32_t k = 16; k <= 28; k += 4) text += " " + std::to_string(mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + k));
    trace.push_back(text);
}
// Hands back the actor word; at zero the step has no actor to send input to.
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = actor; }
extern "C" void func_8008CB60(uint8_t* rdram, mivora_context* ctx) {
    // Stores r5 into the world's iteration cursor, and func_8008CB68 below zeroes it; the first
    // test checks that the cursor is zero once the step ends.
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + quorix::game::GameWorld::kIterationCursor, static_cast<uint32_t>(ctx->r5));
}
extern "C" void func_8008CB68(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + quorix::game::GameWorld::kIterationCursor, 0);
}
// Records each timeline record visited; on the record equal to unlink_after it reads the world's
// timeline cursor, treats it as the address of the next link, and stores unlink_to there, so the
// walk's next read sees R3 and R2 is skipped.
extern "C" void func_8002526C(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t record = static_cast<uint32_t>(ctx->r4);
    trace.push_back("timeline " + hex(record));
    if (record == unlink_after) {
        const uint32_t world = mivora::read_u32(rdram, quorix::game::world::kCurrentWorldWord);
        mivora::write_u32(rdram, mivora::read_u32(rdram, world + quorix::game::GameWorld::kTimelineCursor), unlink_to);
    }
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// Fixed addresses of the fake world, its three arrays, the classes, the objects and the timeline
// records, spaced so no two areas overlap.
constexpr uint32_t kWorld = 0x80480000, kRootArray = 0x80481000, kBodyArray = 0x80481100, kObjectArray = 0x80481200;
constexpr uint32_t kBodyClass = 0x80482000, kPlainClass = 0x80482100, kActorClass = 0x80482200;
constexpr uint32_t kB1 = 0x80483000, kB2 = 0x80483400, kO3 = 0x80483800, kB4 = 0x80483C00, kActor = 0x80484000;
constexpr uint32_t kR1 = 0x80485000, kR2 = 0x80485100, kR3 = 0x80485200;

// Records the slot's name with the object address taken from r4.
void slot_recorder(uint8_t* rdram, mivora_context* ctx, const char* what) {
    (void)rdram;
    trace.push_back(std::string(what) + " " + hex(ctx->r4));
}
void tick(uint8_t* r, mivora_context* c) { slot_recorder(r, c, "tick"); }
void frozen_tick(uint8_t* r, mivora_context* c) { slot_recorder(r, c, "frozen tick"); }
void pre(uint8_t* r, mivora_context* c) { slot_recorder(r, c, "pre"); }
void final_pass(uint8_t* r, mivora_context* c) { slot_recorder(r, c, "final"); }
// Besides recording, returns 1 in r2 for kB1 and 0 for any other object.
void post(uint8_t* r, mivora_context* c) {
    slot_recorder(r, c, "post");
    c->r2 = static_cast<uint32_t>(c->r4) == kB1 ? 1 : 0;
}
// Records the object, the step size and r6; while appended is set, it writes that body after the
// current root bodies, raises their count by one and clears appended, so the append happens on the
// first update only.
void update(uint8_t* rdram, mivora_context* c) {
    trace.push_back("update " + hex(c->r4) + " " + f(c->r5) + " " + std::to_string(c->r6));
    if (appended != 0) {
        const int32_t n = mivora::read_s32(rdram, kWorld + GameWorld::kRootBodies);
        mivora::write_u32(rdram, kRootArray + 4 * static_cast<uint32_t>(n), appended);
        mivora::write_s32(rdram, kWorld + GameWorld::kRootBodies, n + 1);
        appended = 0;
    }
}
void input(uint8_t*, mivora_context* c) { trace.push_back("input " + hex(c->r4) + " " + hex(c->r5) + " " + f(c->r6)); }

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        actor = 0;
        unlink_after = unlink_to = appended = 0;
        // The planted data is overridden with distinct minimum steps, 0.01 for the world step and
        // 0.02 for the array form, so the time test can pass between them.
        quorix_test::game_data::plant_all(ram);
        ram.set_f32(frame_data::kUpdateMinStep, 0.01f);
        ram.set_f32(frame_data::kArrayUpdateMinStep, 0.02f);
        quorix_test::ClassBuilder(ram, kBodyClass)
            .flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kTick, tick, 0x80410000)
            .slot(ObjectClass::kFrozenTick, frozen_tick, 0x80410010)
            .slot(ObjectClass::kUpdate, update, 0x80410020)
            .slot(ObjectClass::kPostUpdate, post, 0x80410030)
            .slot(ObjectClass::kPreUpdate, pre, 0x80410040)
            .slot(ObjectClass::kFinal, final_pass, 0x80410050);
        // Slots given only an address reuse the functions bound to those addresses by the body
        // class, which is why O3's tick is recorded as "tick".
        quorix_test::ClassBuilder(ram, kPlainClass).slot(ObjectClass::kTick, 0x80410000).slot(ObjectClass::kFrozenTick, 0x80410010);
        quorix_test::ClassBuilder(ram, kActorClass).slot(ObjectClass::kControlInput, input, 0x80410060);
        for (uint32_t o : {kB1, kB2, kB4}) ram.set_word(o + GameObject::kClass, kBodyClass);
        ram.set_word(kO3 + GameObject::kClass, kPlainClass);
        ram.set_word(kO3 + GameObject::kFlags, GameObject::kFlagFrozen);  // not a body: ticks through +0x18
        ram.set_word(kActor + GameObject::kClass, kActorClass);
        ram.set_word(kB2 + GameObject::kFlags, GameObject::kFlagFrozen);
        ram.set_word(kB2 + PhysicsBody::kSolverFlags, PhysicsBody::kFlagKeepPreviousPosition);
        // Position 4, previous position 9 and corrections of 1 make the step's effects visible:
        // B1's previous position becomes 4 and each correction reads 0 afterwards.
        for (uint32_t o : {kB1, kB2}) {
            ram.set_f32(o + GameObject::kWorldPosition, 4.0f);
            ram.set_f32(o + PhysicsBody::kPreviousPosition, 9.0f);
            ram.set_f32(o + PhysicsBody::kPositionCorrection, 1.0f);
            ram.set_f32(o + PhysicsBody::kRotationCorrection + 8, 1.0f);
        }
        // B4 is in none of the lists at the start; only the update slot adds it to the root
        // bodies.
        list(GameWorld::kRootBodies, kRootArray, {kB1, kB2});
        list(GameWorld::kBodies, kBodyArray, {kB1, kB2});
        list(GameWorld::kObjects, kObjectArray, {kB1, kB2, kO3});
        // Timeline chain R1 to R2 to R3, ended by a zero link.
        ram.set_word(kWorld + GameWorld::kTimelineHead, kR1);
        ram.set_word(kR1 + TimelineRecord::kNewer, kR2);
        ram.set_word(kR2 + TimelineRecord::kNewer, kR3);
        ram.set_word(kR3 + TimelineRecord::kNewer, 0);
        // With the last step at 1.0, step(1.5f) gives a step size of 0.5.
        ram.set_f32(kWorld + GameWorld::kLastStepTime, 1.0f);
        ram.set_word(world::kCurrentWorldWord, kWorld);
        // Input mode 2 gives the prompt and input passes the live controller; the time test sets
        // it to 0 and the neutral controller is passed instead.
        ram.set_word(input::kInputModeWord, 2);
    }
    // Writes the count and array pointer into the list record at that offset of the world, then
    // the object addresses into the array in order.
    void list(uint32_t offset, uint32_t array, std::initializer_list<uint32_t> objects) {
        ram.set_word(kWorld + offset + ListRecord::kCount, static_cast<uint32_t>(objects.size()));
        ram.set_word(kWorld + offset + ListRecord::kArray, array);
        uint32_t i = 0;
        for (uint32_t o : objects) ram.set_word(array + 4 * i++, o);
    }
    // Runs the world step with the world address and the raw bits of the new time.
    void step(float time) { Call(ram).args({kWorld, std::bit_cast<uint32_t>(time)}).run(func_80099F18); }
    ConsoleRam ram;
};

TEST_F(Frame, TheWorldStepRunsItsPassesInOrder) {
    actor = kActor;
    unlink_after = kR1;
    unlink_to = kR3;  // R2 leaves the list while R1 runs: never visited
    appended = kB4;
    step(1.5f);
    // 1.5 minus the last step time of 1.0 gives the 0.5 each time-taking pass must receive.
    const std::string dt = f(std::bit_cast<uint32_t>(0.5f));
    const std::string live = hex(input::kLiveController);
    const std::vector<std::string> expected{
        "activation", "prompt " + hex(hud::kMessageBox) + " " + live, "input " + hex(kActor) + " " + live + " " + dt,
        "music", "timeline " + hex(kR1), "timeline " + hex(kR3),
        "tick " + hex(kB1), "frozen tick " + hex(kB2), "tick " + hex(kO3),
        "effects " + dt, "deferred",
        "post " + hex(kB1), "sweep", "refresh", "solver 1",
        "pre " + hex(kB1), "pre " + hex(kB2),
        "update " + hex(kB1) + " " + dt + " 0",  // appends B4: neither updated nor post-updated now
        "post " + hex(kB1), "sweep", "refresh", "solver 6", "sounds",
        "final " + hex(kB1), "final " + hex(kB2), "final " + hex(kB4),  // the final pass reads the count again
        "deferred", "camera tick " + dt};
    EXPECT_EQ(trace, expected);
    // Both cursors must be zero once the walk and the iteration finish.
    EXPECT_EQ(ram.word(kWorld + GameWorld::kTimelineCursor), 0u);
    EXPECT_EQ(ram.word(kWorld + GameWorld::kIterationCursor), 0u);
    EXPECT_EQ(ram.f32(kWorld + GameWorld::kLastStepTime), 1.5f);
    // B1 is not frozen and takes its world position of 4.0 as the new previous position.
    EXPECT_EQ(ram.f32(kB1 + PhysicsBody::kPreviousPosition), 4.0f);
    EXPECT_EQ(ram.f32(kB2 + PhysicsBody::kPreviousPosition), 9.0f);  // keeps its previous position
    for (uint32_t o : {kB1, kB2}) {
        EXPECT_EQ(ram.f32(o + PhysicsBody::kPositionCorrection), 0.0f);
        EXPECT_EQ(ram.f32(o + PhysicsBody::kRotationCorrection + 8), 0.0f);
    }
}

TEST_F(Frame, TimeRulesOfTheWorldStep) {
    step(1.0f);  // the last step's time: nothing at all
    EXPECT_TRUE(trace.empty());
    ram.set_word(input::kInputModeWord, 0);
    step(1.005f);  // not above the minimum: everything but the updates
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& s) { return s.rfind("update", 0) == 0; }), 0);
    // Entry 1 is the prompt, since no actor means no input line comes before it.
    EXPECT_EQ(trace[1], "prompt " + hex(hud::kMessageBox) + " " + hex(input::kNeutralController));
    // The camera still ticks by 1.005 minus 1.0 even though the updates were skipped.
    EXPECT_EQ(trace.back(), "camera tick " + f(std::bit_cast<uint32_t>(1.005f - 1.0f)));
    trace.clear();
    step(0.5f);  // backwards: every pass runs and the time goes back
    EXPECT_EQ(trace.front(), "activation");
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& s) { return s.rfind("update", 0) == 0; }), 0);
    EXPECT_EQ(ram.f32(kWorld + GameWorld::kLastStepTime), 0.5f);
    // The array form has its own minimum.
    trace.clear();
    // The array form takes the world, a count, an array and a step size; 0.015 is below its 0.02
    // minimum, so only the post-update, sweep and refresh run.
    Call(ram).args({kWorld, 2, kRootArray, std::bit_cast<uint32_t>(0.015f)}).run(func_80099C40);
    EXPECT_EQ(trace, (std::vector<std::string>{"post " + hex(kB1), "sweep", "refresh"}));
    trace.clear();
    Call(ram).args({kWorld, 2, kRootArray, std::bit_cast<uint32_t>(0.025f)}).run(func_80099C40);
    // At 0.025 the update runs, and the step size is passed through unchanged.
    EXPECT_EQ(trace.front(), "update " + hex(kB1) + " " + f(std::bit_cast<uint32_t>(0.025f)) + " 0");
}

TEST_F(Frame, TheFrameDrawsThenStepsAndACutStepsTwice) {
    // A running clock at game time 2.0: the frame draws its nine passes, then steps the world to
    // 2.0.
    write_s32(ram, FrameClock::kAddress + FrameClock::kRunning, 1);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 2.0f);
    const auto frame_passes = std::vector<std::string>{
        "frame begin", "camera pass", "render list " + hex(kWorld), "preamble", "scene camera", "depth clear",
        "scene draw", "hud", "task"};
    Call(ram).args({world::kCurrentWorldWord}).run(func_8007F22C);
    ASSERT_GT(trace.size(), frame_passes.size());
    EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 9), frame_passes);
    EXPECT_EQ(trace[9], "activation");
    EXPECT_EQ(ram.f32(kWorld + GameWorld::kLastStepTime), 2.0f);

    // A cut: a step to the current time, two retraces, the frame, a step over the two retraces.
    trace.clear();
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 3.0f);
    // Raising the camera request flag makes the frame cut: step to 3.0, advance two time steps,
    // draw, then step again.
    ram.set_word(CameraRecord::kAddress + CameraRecord::kRequestFlag, 1);
    Call(ram).args({world::kCurrentWorldWord}).run(func_8007F22C);
    const float after = 3.0f + 2 * quorix_test::game_data::kTimeStep;
    EXPECT_EQ(ram.f32(FrameClock::kAddress + FrameClock::kGameTime), after);
    EXPECT_EQ(ram.f32(kWorld + GameWorld::kLastStepTime), after);
    const auto first_frame = std::find(trace.begin(), trace.end(), "frame begin");
    EXPECT_EQ(trace.front(), "activation");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "activation"), 2);
    // The camera tick just before the first frame begin gets 3.0 minus 2.0, the step to the
    // current time.
    EXPECT_EQ(*(first_frame - 1), "camera tick " + f(std::bit_cast<uint32_t>(1.0f)));
    // The last step covers the two added time steps, after minus 3.0.
    EXPECT_EQ(trace.back(), "camera tick " + f(std::bit_cast<uint32_t>(after - 3.0f)));
}

TEST_F(Frame, WithoutAWorldTheSceneIsAPurpleRectangleAndNothingSteps) {
    // With no world even a raised request flag adds no time: game time stays 2.0 and no pass but
    // the rectangle, preamble, HUD and task runs.
    ram.set_word(world::kCurrentWorldWord, 0);
    ram.set_word(CameraRecord::kAddress + CameraRecord::kRequestFlag, 1);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 2.0f);
    Call(ram).args({world::kCurrentWorldWord}).run(func_8007F22C);
    EXPECT_EQ(trace, (std::vector<std::string>{"frame begin", "preamble", "rectangle 64 0 64 255 18 14 301 225", "hud", "task"}));
    EXPECT_EQ(ram.f32(FrameClock::kAddress + FrameClock::kGameTime), 2.0f);
}

TEST_F(Frame, TheClockCompanions) {
    // func_8007F1D0 initialises the camera record and sets the clock running; func_8007F368 with
    // arguments 0 and 1 clears the flag again.
    Call(ram).run(func_8007F1D0);
    EXPECT_EQ(trace, (std::vector<std::string>{"camera init " + hex(CameraRecord::kAddress)}));
    EXPECT_EQ(ram.word(FrameClock::kAddress + FrameClock::kRunning), 1u);
    Call(ram).args({0, 1}).run(func_8007F368);
    EXPECT_EQ(ram.word(FrameClock::kAddress + FrameClock::kRunning), 0u);
    trace.clear();
    ram.set_word(progress::kCurrentLevel, 7);
    // With current level 7, func_8007F378 sets the volume to 0 and requests level 7 with the other
    // three arguments 0, -1 and -1.
    Call(ram).run(func_8007F378);
    EXPECT_EQ(trace, (std::vector<std::string>{"volume 0.000000", "level request 0 7 -1 -1"}));
}

} // namespace
