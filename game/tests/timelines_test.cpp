// Running timelines on the real memory map: start, find, stop, remove, rate changes, finishing
// with its skipped events, the world walk's cursor, the closest-time query and the shared input
// lock; the event interpreter's paired kinds both ways, holds and end events; and the advance
// with its end modes, freezing and distance pacing. Definitions are loaded by the game's loader
// from streams the toolkit writes; services of later subsystems are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "mivora/rom.h"
#include "quorix_game/cartridge.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/game_streams.h"
#include "tessaline/ultra.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/timeline_stream.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::TimelineStream;
using S = TimelineStream;
using Vec = std::array<float, 3>;

// Shared log that every recorder and the class message hook append to; tests compare it whole
// against expected sequences, so SetUp clears it and tests clear it again just before the phase
// they check.
std::vector<std::string> trace;
// Value that func_8006C7F4 hands back in r2; SetUp resets it to 0 so no test inherits another's
// setting.
uint32_t controlled_actor = 0;
uint32_t message_up = 0;
// Expected strings are built with the same formatter the recorders use, so hex text matches
// character for character.
std::string hex(uint64_t v) { return world_services::hex(v); }
// The register holds a 64-bit value; only its low 32 bits address the object, and the id is read
// as signed so an id of -1 prints as -1.
int32_t id_of(uint8_t* rdram, uint64_t object) { return mivora::read_s32(rdram, static_cast<uint32_t>(object) + GameObject::kId); }

} // namespace

// ---- Recorders of the services later subsystems provide ----
#define RECORDER(name, text) extern "C" void name(uint8_t* rdram, mivora_context* ctx) { (void)rdram; trace.push_back(text); }
// Each recorder has the game's call signature and appends text built from the argument registers,
// r4 usually in hex and counts in decimal; none writes r2, so callers that read a result get
// whatever r2 already held.
RECORDER(func_8006DBCC, "morph target " + hex(ctx->r4) + " " + hex(static_cast<uint32_t>(ctx->r5)))
RECORDER(func_80091AA8, "release sound " + hex(ctx->r4))
RECORDER(func_800904E4, "release emitter " + hex(mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r4))))
RECORDER(func_800912A4, "music " + std::to_string(static_cast<int32_t>(ctx->r4)))
RECORDER(func_800913F0, "music off")
RECORDER(func_800836F0, "body state " + std::to_string(id_of(rdram, ctx->r4)) + " " + std::to_string(ctx->r5))
RECORDER(func_80081FB8, "body modes " + std::to_string(id_of(rdram, ctx->r4)))
RECORDER(func_8007A2BC, "message " + std::to_string(static_cast<int32_t>(ctx->r5)))
RECORDER(func_80077BF8, "scene")
RECORDER(func_80077C6C, "screen")
RECORDER(func_800766E8, "hud on")
RECORDER(func_80076708, "hud off")
RECORDER(func_80074C30, "rumble")
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = controlled_actor; }
// Returns message_up in r2; SetUp sets it to 0 before every test.
extern "C" void func_8007A92C(uint8_t*, mivora_context* ctx) { ctx->r2 = message_up; }
// The returned handle is 0x5000 plus the sound id, so a test can find it later in a record's
// held-sound field or in a "release sound" line; for example, sound 12 gives 0x500C.
extern "C" void play_sound(uint8_t*, mivora_context* ctx) {
    trace.push_back("sound " + std::to_string(ctx->r4) + " held " + std::to_string(ctx->r5));
    ctx->r2 = 0x5000 + ctx->r4;
}
// Logs the emitter id and the id of the object passed in r7, and returns 0x6000 plus the emitter
// id as its handle.
extern "C" void func_8009067C(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("emitter " + std::to_string(ctx->r5) + " at " + std::to_string(id_of(rdram, ctx->r7)));
    ctx->r2 = 0x6000 + ctx->r5;
}
// Closest point of the segment (two Vec3f at a1) to the point at a0: fraction and distance.
extern "C" void func_80052E84(uint8_t* rdram, mivora_context* ctx) {
    // Reads a float from emulated memory at a 32-bit address.
    auto f = [&](uint32_t a) { return mivora::read_f32(rdram, a); };
    // p is the point; seg holds two Vec3f, the start at seg and the end 12 bytes later.
    const auto p = static_cast<uint32_t>(ctx->r4), seg = static_cast<uint32_t>(ctx->r5);
    float d[3], w[3], dd = 0, dw = 0;
    for (uint32_t i = 0; i < 3; i++) {
        // d is the segment's direction (end minus start) and w is the point relative to the start;
        // dd and dw sum their dot products.
        d[i] = f(seg + 12 + 4 * i) - f(seg + 4 * i);
        w[i] = f(p + 4 * i) - f(seg + 4 * i);
        dd += d[i] * d[i];
        dw += d[i] * w[i];
    }
    // The projection fraction is dw / dd; a segment whose ends coincide has dd 0 and takes
    // fraction 0 rather than dividing by zero.
    float s = dd > 0 ? dw / dd : 0;
    // Clamped to [0, 1] so the closest point stays on the segment. Example: segment
    // (0,0,0)-(10,0,0) and point (5,3,0) give d=(10,0,0), w=(5,3,0), dd=100, dw=50, s=0.5 and a
    // distance of sqrt(9)=3.
    s = s < 0 ? 0 : (s > 1 ? 1 : s);
    float dist = 0;
    for (int i = 0; i < 3; i++) dist += (w[i] - s * d[i]) * (w[i] - s * d[i]);
    // Results go out through pointers: the fraction to the address in r6, the distance to the
    // address in r7.
    mivora::write_f32(rdram, static_cast<uint32_t>(ctx->r6), s);
    mivora::write_f32(rdram, static_cast<uint32_t>(ctx->r7), std::sqrt(dist));
}

namespace {

// Addresses of the two class descriptors and of the area where the hook functions are placed;
// kRecorders, +0x10 and +0x20 hold the message, notice and lookup hooks.
constexpr uint32_t kDefinitionClass = 0x80600000, kObjectClass = 0x80600100, kRecorders = 0x80700000;
// Addresses where the stock object setters are placed so the object class's setter slots can point
// at them.
constexpr uint32_t kStockPosition = 0x80700100, kStockRotation = 0x80700110, kStockVelocity = 0x80700120,
                   kStockAngular = 0x80700130;
// kSnap is the end snap written in SetUp; kSlope and kOffset shape the distance pacing factor and
// reappear in the expected time of the distance test.
constexpr float kSnap = 1e-3f, kSlope = 0.6f, kOffset = 0.1f;

// Float arguments travel in integer registers, so they are passed as their raw bit patterns.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// A linear position track along x for the object: (0,0,0) at 0 to (10 L, 0, 0) at L.
S::Track line(int32_t id, float length) {
    // Example: line(5, 4.0f) puts object 5 at x=0 at time 0 and at x=40 at time 4, so time 3.0
    // gives x=30, as the finish test expects.
    S::Track t;
    t.target_id = id;
    t.position = {{0, {0, 0, 0}}, {length, {10 * length, 0, 0}}};
    // No rotation keys, so only position is animated.
    t.rotation = {};
    return t;
}

// WorldFixture supplies ram, world, new_object and attach; the static hooks reach the test only
// through the file's globals and the static created list.
class Timelines : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // Every scale and tolerance the subsystem reads is planted here, so the expected values in the
    // tests are plain arithmetic on the planted keys.
    void SetUp() override {
        trace.clear();
        controlled_actor = 0;
        message_up = 0;
        // One row per key-size table; the loop below writes 4 entries for position and rotation, 2
        // for shape and 3 for value, so the zeros at the ends of the shape and value rows are
        // never written.
        const uint32_t key_sizes[][4] = {{16, 16, 40, 36}, {28, 28, 40, 36}, {40, 40, 0, 0}, {8, 8, 16, 0}};
        const uint32_t tables[] = {animation_data::kPositionKeySizes, animation_data::kRotationKeySizes,
                                   animation_data::kShapeKeySizes, animation_data::kValueKeySizes};
        for (int t = 0; t < 4; t++) {
            // The bound picks each table's entry count: table 2 takes 2, table 3 takes 3 and the
            // rest take 4.
            for (uint32_t k = 0; k < (t == 2 ? 2u : t == 3 ? 3u : 4u); k++) ram.set_word(tables[t] + 4 * k, key_sizes[t][k]);
        }
        for (uint32_t a : {animation_data::kPositionUnit, animation_data::kRotationUnit, animation_data::kShapeUnit,
                           animation_data::kValueUnit, animation_data::kIncomingUnit, animation_data::kIncomingDivisor,
                           track_data::kVelocityScale, track_data::kAloneVelocityScale, timeline_data::kFreeFactor,
                           timeline_data::kDistanceScale, timeline_data::kTurnScale, timeline_data::kFactorAboveBound,
                           timeline_data::kPlayToEndRate, timeline_data::kSoundDistanceScale}) {
            // Every unit, divisor and scale is 1, so a time step of dt at rate r moves the time by
            // exactly dt*r when pacing is off, as AdvanceMovesByRateAndFactor checks.
            ram.set_f32(a, 1.0f);
        }
        for (uint32_t a : {animation_data::kPositionCubic, animation_data::kRotationCubic, animation_data::kValueCubic}) {
            // Cubic factor 3 is the k the cubic value test uses in its expected sum.
            ram.set_f32(a, 3.0f);
        }
        for (uint32_t a : {track_data::kRecordStillStep, track_data::kUndrawnStep, timeline_data::kStillStep,
                           timeline_data::kSeekTolerance, timeline_data::kSkipTolerance, timeline_data::kClosestTolerance,
                           timeline_data::kIdleFactor}) {
            // Small tolerances and steps: a 0.5 s evaluation step is far above the undrawn step of
            // 1e-3, which is why an undrawn object's shape is not updated.
            ram.set_f32(a, 1e-3f);
        }
        for (uint32_t a : {track_data::kVelocityStep, track_data::kAngularStep, track_data::kAloneVelocityStep,
                           track_data::kAloneAngularStep, timeline_data::kIdleRate}) {
            // Smaller steps for velocity, angular velocity and the idle rate.
            ram.set_f32(a, 1e-4f);
        }
        ram.set_f32(timeline_data::kEndSnap, kSnap);
        ram.set_f32(timeline_data::kDistanceFar, 0.0f);
        ram.set_f32(timeline_data::kDistanceSlope, kSlope);
        ram.set_f32(timeline_data::kDistanceOffset, kOffset);
        // A huge starting distance, so the first candidate segment always beats it in the
        // closest-time search.
        ram.set_f32(timeline_data::kClosestStart, 1e30f);
        // These constants are doubles, so they are written with 64-bit stores rather than set_f32.
        mivora::write_f64(ram, timeline_data::kClosestUnit, 1.0);
        mivora::write_f64(ram, timeline_data::kFactorBound, 1.0);
        mivora::write_f64(ram, timeline_data::kEndWindow, 1e-4);
        mivora::write_f64(ram, timeline_data::kStartWindow, 1e-4);
        // Blend weights below 1e-3 are not passed on; the evaluation test's second channel, at
        // 0.000125, stays under it.
        mivora::write_f64(ram, track_data::kSmallestWeight, 1e-3);
        mivora::write_f64(ram, animation_data::kOpenPositionPath, 0.5);
        mivora::write_f64(ram, animation_data::kOpenRotationPath, 0.5);
        // All bits set in the activity word.
        ram.set_word(timeline_data::kActivityWord, 0xFFFFFFFF);
        // The timeline camera's handler: a table of callbacks, all empty here.
        ram.set_word(timeline_data::kCameraDescriptor, 0x80510000);
        // Sixteen zero words, so every callback slot of the camera handler is empty.
        for (uint32_t w = 0; w < 16; w++) ram.set_word(0x80510000 + 4 * w, 0);
        // The real initialiser and release functions are placed at their addresses so taking and
        // freeing track instances runs the game's own code.
        ram.set_word(InstanceDescriptor::kAddress + InstanceDescriptor::kInitialiser,
                     quorix_test::place_function(function_address::func_8001DE50, func_8001DE50));
        ram.set_word(InstanceDescriptor::kAddress + InstanceDescriptor::kRelease,
                     quorix_test::place_function(function_address::func_80021E48, func_80021E48));
        quorix_test::place_function(kStockPosition, obj_setter_position);
        quorix_test::place_function(kStockRotation, obj_setter_rotation);
        quorix_test::place_function(kStockVelocity, obj_setter_velocity);
        quorix_test::place_function(kStockAngular, obj_setter_angular_velocity);
        // Logs only the removed, stopped, wrapped and emitter messages as "to <target id>:
        // <message id> <r6 in hex>"; any other message id is dropped silently.
        auto message = [](uint8_t* rdram, mivora_context* ctx) {
            const auto id = static_cast<uint32_t>(ctx->r5);
            if (id == TimelineMessage::kRemoved || id == TimelineMessage::kStopped || id == TimelineMessage::kWrapped ||
                id == TimelineMessage::kEmitter) {
                trace.push_back("to " + std::to_string(id_of(rdram, ctx->r4)) + ": " + std::to_string(id) + " " + hex(ctx->r6));
            }
        };
        // The animation notice makes the instance the object's driving one (0 lets go).
        auto notice = [](uint8_t* rdram, mivora_context* ctx) {
            // Writes r5 into the object's track-instance field, so the newest notified instance
            // drives the object and a notice with r5 = 0 clears it.
            mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + GameObject::kTrackInstance, static_cast<uint32_t>(ctx->r5));
        };
        // Lookup from a target: objects of the world by id, listed or not.
        auto lookup = [](uint8_t* rdram, mivora_context* ctx) {
            // Returns 0 when no id matches; it scans created, which also holds unlisted objects,
            // and with duplicate ids the last one created wins.
            ctx->r2 = 0;
            for (uint32_t o : created) {
                if (id_of(rdram, o) == static_cast<int32_t>(ctx->r5)) ctx->r2 = o;
            }
        };
        // The definition class's message slot puts the logging lambda at kRecorders; the object
        // class below reuses that address, so this builder has to run first.
        ClassBuilder(ram, kDefinitionClass).id(40).instance_size(0x44).slot(ObjectClass::kMessage, message, kRecorders);
        // Object instances are 0x130 bytes, and their setter slots point at the stock setters
        // placed above.
        ClassBuilder(ram, kObjectClass).id(20).instance_size(0x130)
            .slot(ObjectClass::kMessage, kRecorders)
            .slot(ObjectClass::kAnimationNotice, notice, kRecorders + 0x10)
            .slot(ObjectClass::kLookup, lookup, kRecorders + 0x20)
            .slot(ObjectClass::kSetPosition, kStockPosition).slot(ObjectClass::kSetRotation, kStockRotation)
            .slot(ObjectClass::kSetVelocity, kStockVelocity).slot(ObjectClass::kSetAngularVelocity, kStockAngular);
        // created is static and shared across tests, so it is emptied before each test's objects
        // are made.
        created.clear();
    }
    // Objects start with an identity local rotation (ones on the diagonal, the rest left as
    // new_object left them) and go into created so the lookup hook can find them by id.
    uint32_t object(int32_t id, bool listed = true) {
        const uint32_t o = new_object(kObjectClass, 0, id);
        for (uint32_t r = 0; r < 3; r++) ram.set_f32(o + GameObject::kLocalRotation + Mtx3f::at(static_cast<int>(r), static_cast<int>(r)), 1.0f);
        // Unlisted objects exist but are not in the world list; some events list or unlist them,
        // which listed() reports.
        if (listed) attach(o);
        created.push_back(o);
        return o;
    }
    // The stream is copied into memory from the second heap after a heap-state push, and the
    // definition object always gets id 900, which is why messages sent to a definition appear as
    // "to 900".
    uint32_t load(const TimelineStream& stream) {
        const std::vector<uint8_t> bytes = stream.bytes();
        Call(ram).run(push_second_heap_state);
        const uint32_t data = Call(ram).args({static_cast<uint32_t>(bytes.size())}).run(alloc_second_heap).v0u();
        ram.set_bytes(data, bytes);
        const uint32_t definition = new_object(kDefinitionClass, 0, 900);
        Call(ram).args({definition, 0, data}).run(func_80021174);
        return definition;
    }
    // The alias is passed as an unsigned word (-1 by default). The return value is whatever find
    // reports afterwards, so a start that made no record, or whose record removed itself while
    // starting, yields 0.
    uint32_t start(uint32_t definition, uint32_t target, float time, float rate, int32_t alias = -1) {
        Call(ram).args({definition, target, static_cast<uint32_t>(alias), bits(time), bits(rate)}).run(func_80024508);
        return find(definition, target);
    }
    // Returns the record of this definition for this target, or 0 when it has none.
    uint32_t find(uint32_t definition, uint32_t target) { return Call(ram).args({definition, target}).run(func_8002490C).v0u(); }
    void advance(uint32_t record, float dt) { Call(ram).args({record, bits(dt)}).run(func_8002526C); }
    float time(uint32_t record) const { return ram.f32(record + TimelineRecord::kTime); }
    float rate(uint32_t record) const { return ram.f32(record + TimelineRecord::kRate); }
    int32_t index(uint32_t record) const { return static_cast<int32_t>(ram.word(record + TimelineRecord::kEventIndex)); }
    // Counts a pool's free nodes by following the first word of each node from the pool's free
    // head until it reaches 0; the tests treat 64 timeline nodes and 140 animation nodes as full
    // pools.
    uint32_t pool_free(uint32_t pool) const {
        uint32_t n = 0;
        for (uint32_t node = ram.word(world + pool + NodePool::kFreeHead); node != 0; node = ram.word(node)) n++;
        return n;
    }
    void set_vec_zero(uint32_t at) {
        for (uint32_t i = 0; i < 3; i++) ram.set_f32(at + 4 * i, 0.0f);
    }
    bool listed(uint32_t o) { return Call(ram).args({o}).run(func_80050948).v0u() != 0; }

    // Static so the capture-less lookup lambda, handed over as a plain function, can read it.
    static inline std::vector<uint32_t> created;
};

// Events: a sound at 2.0 (kind 0), kind 10 listing object 5 at 2.5, the end (kind 9) at 3.0 and a
// body state (kind 5) at 3.5; the run starts at 1.0 with index 0, before all four.
TEST_F(Timelines, FinishSkipsToTheEndEventRunningOnlySkippableKinds) {
    const uint32_t target = object(1), mover = object(5, false);
    const uint32_t d = load(TimelineStream(-1, 4.0f).track(line(5, 4.0f))
                                .event(2.0f, 0, {S::half(3), S::half(0), S::half(0), S::half(0)})
                                .event(2.5f, 10, {S::word(5)})
                                .event(3.0f, 9)
                                .event(3.5f, 5, {S::half(5), S::half(2)}));
    const uint32_t r = start(d, target, 1.0f, 1.0f);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(index(r), 0);
    trace.clear();
    // Finishing jumps to the end event: of the skipped events only kind 10 runs, the end sends
    // message 9 to the target, and the event after the end never runs.
    Call(ram).args({d, target}).run(func_80024A7C);
    EXPECT_EQ(trace, (std::vector<std::string>{"to 1: 9 " + hex(d)}));   // no sound, no body state
    EXPECT_TRUE(listed(mover));                                            // kind 10 ran forwards
    // The object is posed at the end event's time: x = 10 * 3.0 = 30.
    EXPECT_EQ(ram.f32(mover + GameObject::kLocalPosition), 30.0f);        // the pose at 3.0 was pushed
    // After finishing, the definition has no records, the world list is empty, the mover lost its
    // instance and both pools are back to full.
    EXPECT_EQ(ram.word(d + TimelineDefinition::kRecords), 0u);
    EXPECT_EQ(ram.word(world + GameWorld::kTimelineHead), 0u);
    EXPECT_EQ(ram.word(world + GameWorld::kTimelineTail), 0u);
    EXPECT_EQ(ram.word(mover + GameObject::kTrackInstance), 0u);
    EXPECT_EQ(pool_free(GameWorld::kTimelinePool), 64u);
    EXPECT_EQ(pool_free(GameWorld::kAnimationPool), 140u);
}

// With two records on one target, find and the set call reach the newer one; stopping removes the
// newer one first, and stopping with target 0 removes every record of the definition.
TEST_F(Timelines, TwoRecordsOnOneTargetActOnTheNewerAndStopZeroRemovesAll) {
    const uint32_t target = object(1), other = object(2);
    // No tracks: a second start on one object would take the first record's instance over.
    const uint32_t d = load(TimelineStream(-1, 4.0f).event(3.0f, 2, {S::word(7)}));
    const uint32_t older = start(d, target, 0.5f, 1.0f);
    const uint32_t newer = start(d, target, 1.5f, 1.0f);
    ASSERT_NE(older, newer);
    EXPECT_EQ(find(d, target), newer);
    // Sets time 2.0 and rate 1.0 on the newer record only; the older keeps its time of 0.5.
    Call(ram).args({d, target, 0, bits(2.0f), bits(1.0f)}).run(func_80024938);
    EXPECT_EQ(time(newer), 2.0f);
    EXPECT_EQ(time(older), 0.5f);
    Call(ram).args({d, target}).run(func_80024BF8);
    EXPECT_EQ(find(d, target), older);
    start(d, other, 0.0f, 1.0f);
    // A record whose target is 0 sits beside the per-object ones.
    start(d, 0, 0.0f, 1.0f);
    // Target 0 here removes the older record, the one on `other` and the one on target 0, leaving
    // the list empty and both pools full.
    Call(ram).args({d, 0}).run(func_80024BF8);
    EXPECT_EQ(ram.word(d + TimelineDefinition::kRecords), 0u);
    EXPECT_EQ(ram.word(world + GameWorld::kTimelineHead), 0u);
    EXPECT_EQ(pool_free(GameWorld::kTimelinePool), 64u);
    EXPECT_EQ(pool_free(GameWorld::kAnimationPool), 140u);
}

// Events at 1.0 and 3.0; a start at 2.5 forwards puts the index at 1, the event still to come at
// 3.0.
TEST_F(Timelines, RateChangeLeavesTimeAndIndexAndABackwardStartTakesTheEnd) {
    const uint32_t target = object(1);
    const uint32_t d = load(TimelineStream(-1, 4.0f).event(1.0f, 2, {S::word(1)}).event(3.0f, 2, {S::word(2)}));
    const uint32_t r = start(d, target, 2.5f, 1.0f);
    EXPECT_EQ(index(r), 1);
    // A rate change on an existing record touches only the rate: the time stays 2.5 and the index
    // stays 1, even though the direction flips.
    Call(ram).args({d, target, static_cast<uint32_t>(-1), bits(-1.0f)}).run(func_800249EC);
    EXPECT_EQ(time(r), 2.5f);
    EXPECT_EQ(index(r), 1);
    EXPECT_EQ(rate(r), -1.0f);
    const uint32_t fresh = object(3);
    // On a target without a record the same call starts one; at rate -1 it begins at the duration,
    // 4.0, with the index at the event count, 2.
    Call(ram).args({d, fresh, static_cast<uint32_t>(-1), bits(-1.0f)}).run(func_800249EC);
    const uint32_t back = find(d, fresh);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(time(back), 4.0f);
    EXPECT_EQ(index(back), 2);
    EXPECT_EQ(rate(back), -1.0f);
}

// The world's cursor points at the word holding the record a walk visits next; removing that
// record has to move the word on to the following record or the walk would step onto a freed node.
TEST_F(Timelines, RemovingTheRecordTheWalkVisitsNextMovesTheCursorOn) {
    const uint32_t d = load(TimelineStream(-1, 4.0f));
    const uint32_t a = start(d, object(1), 0, 1), b = start(d, object(2), 0, 1), c = start(d, object(3), 0, 1);
    EXPECT_EQ(ram.word(world + GameWorld::kTimelineHead), a);
    EXPECT_EQ(ram.word(a + TimelineRecord::kNewer), b);
    const uint32_t walk_word = 0x80500000;
    // The walk is set to visit b next.
    ram.set_word(walk_word, b);
    ram.set_word(world + GameWorld::kTimelineCursor, walk_word);
    Call(ram).args({b}).run(func_8002504C);
    // After b is removed the walk word holds c, and a and c are linked to each other directly.
    EXPECT_EQ(ram.word(walk_word), c);
    EXPECT_EQ(ram.word(a + TimelineRecord::kNewer), c);
    EXPECT_EQ(ram.word(c + TimelineRecord::kOlder), a);
    // The cursor is cleared before the test ends, so nothing later writes through the test's word.
    ram.set_word(world + GameWorld::kTimelineCursor, 0);
}

TEST_F(Timelines, ClosestTimeOnTheFirstPath) {
    S::Track t;
    t.target_id = 5;
    t.position = {{0, {0, 0, 0}}, {2.0f, {10, 0, 0}}};
    const uint32_t d = load(TimelineStream(-1, 2.0f).track(t));
    // Object 9 is not the track's target, yet the query still measures along track 5's path.
    const uint32_t o = object(9);
    const uint32_t p = 0x80500000, out_time = 0x80500010, out_point = 0x80500020;
    ram.set_f32(p, 5);
    ram.set_f32(p + 4, 3);
    ram.set_f32(p + 8, 0);
    Call(ram).args({d, o, p, out_time, out_point}).run(func_80024DB8);
    EXPECT_EQ(ram.f32(out_time), 1.0f);
    EXPECT_EQ(ram.f32(out_point), 5.0f);
}

TEST_F(Timelines, TwoLockHoldersKeepTheLockUntilBothLetGo) {
    TimelineStream s(-1, 1.0f);
    const uint32_t d = load(s);
    // Setting the definition's input-lock byte makes every record of it take a share of the
    // scripted lock.
    ram.set_byte(d + TimelineDefinition::kInputLock, 1);
    const uint32_t a = start(d, object(1), 0, 1), b = start(d, object(2), 0, 1);
    EXPECT_EQ(ram.word(input::kScriptedLockHolders), 2u);
    EXPECT_NE(ram.word(input::kInputLockFlags) & input::kScriptedLock, 0u);
    // Removing one holder drops the count to 1, and the lock flag stays set until the count
    // reaches 0.
    Call(ram).args({a}).run(func_8002504C);
    EXPECT_EQ(ram.word(input::kScriptedLockHolders), 1u);
    EXPECT_NE(ram.word(input::kInputLockFlags) & input::kScriptedLock, 0u);
    Call(ram).args({b}).run(func_8002504C);
    EXPECT_EQ(ram.word(input::kScriptedLockHolders), 0u);
    EXPECT_EQ(ram.word(input::kInputLockFlags) & input::kScriptedLock, 0u);
}

// An empty pool: the start writes nothing anywhere and takes no lock share.
TEST_F(Timelines, EmptyPoolsStartNothing) {
    // The track's target has to exist for the start to try to take an instance.
    object(5);
    const uint32_t d = load(TimelineStream(-1, 1.0f).track(line(5, 1.0f)));
    ram.set_byte(d + TimelineDefinition::kInputLock, 1);
    const uint32_t instances = world + GameWorld::kAnimationPool;
    // Drains the animation pool by taking nodes until the take returns 0.
    while (Call(ram).args({instances}).run(func_8007F524).v0u() != 0) {}
    // Without animation nodes the start still makes a record, just with no instance list.
    const uint32_t r = start(d, 0, 0, 1);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(ram.word(r + TimelineRecord::kInstances), 0u);   // the record runs without the track
    Call(ram).args({r}).run(func_8002504C);
    const uint32_t timelines = world + GameWorld::kTimelinePool;
    // Drains the timeline pool the same way; with no timeline node the start returns 0, links
    // nothing and leaves the lock holder count at 0.
    while (Call(ram).args({timelines}).run(func_8007F524).v0u() != 0) {}
    EXPECT_EQ(start(d, 0, 0, 1), 0u);
    EXPECT_EQ(ram.word(world + GameWorld::kTimelineHead), 0u);
    EXPECT_EQ(ram.word(input::kScriptedLockHolders), 0u);
}

// ---- Events ----

struct Paired { int32_t kind; float rate; const char* what; };

// A camera-path track is added so the camera kinds have a path to hold; the record is started at
// 0.5 on target 0.
TEST_F(Timelines, PairedKindsSwapTheirMeaningBackwards) {
    const uint32_t mover = object(5);
    S::Track camera_path;
    camera_path.target_id = MotionTrack::kCameraPath;
    camera_path.position = {{0, {0, 0, 0}}, {0, {1, 1, 1}}};
    const uint32_t d = load(TimelineStream(-1, 2.0f).track(line(5, 2.0f)).track(camera_path));
    const uint32_t r = start(d, 0, 0.5f, 1.0f);
    const uint32_t event = 0x80500000, stop = 0x80500020;
    // Sets the record's rate to choose the direction, writes a bare event of the given kind aimed
    // at object 5, clears the stop word and runs the interpreter once.
    auto run = [&](int32_t kind, float rate) {
        ram.set_f32(r + TimelineRecord::kRate, rate);
        ram.set_word(event + TimelineEvent::kKind, static_cast<uint32_t>(kind));
        ram.set_word(event + TimelineEvent::kArg0, 5);
        ram.set_word(stop, 0);
        Call(ram).args({r, event, stop}).run(func_800235DC);
    };
    // Asks the camera record whether this timeline holds it at the timeline camera priority; the
    // test expects that answer to match the record's own held byte.
    auto camera_held = [&] {
        return Call(ram).args({CameraRecord::kAddress, timeline_data::kCameraPriority, timeline_data::kCameraDescriptor, r, 0})
                   .run(func_8003C3C8).v0u() != 0;
    };
    struct Step { int32_t kind; float rate; bool listed, camera, lock; uint32_t drive; };
    // Each pair: the first kind forward turns a state on, the second forward turns it off, and
    // backwards each does the other's work.
    const Step steps[] = {
        {11, 1, false, false, false, 0}, {10, 1, true, false, false, 0}, {10, -1, false, false, false, 0},
        {11, -1, true, false, false, 0},
        {13, 1, true, true, false, 0}, {13, 1, true, true, false, 0}, {14, 1, true, false, false, 0},
        {14, -1, true, true, false, 0}, {13, -1, true, false, false, 0},
        {15, 1, true, false, true, 0}, {16, 1, true, false, false, 0}, {16, -1, true, false, true, 0},
        {15, -1, true, false, false, 0},
        {18, 1, true, false, false, 1}, {19, 1, true, false, false, 0}, {19, -1, true, false, false, 1},
        {18, -1, true, false, false, 0},
    };
    // The driving instance of object 5; the drive field in its flags is checked after each step.
    const uint32_t driving = ram.word(mover + GameObject::kTrackInstance);
    ASSERT_NE(driving, 0u);
    // Steps run in order and build on each other: each expects the listed, camera, lock and drive
    // states left behind by the steps before it.
    for (const Step& s : steps) {
        run(s.kind, s.rate);
        const std::string what = std::to_string(s.kind) + (s.rate > 0 ? " forward" : " backward");
        EXPECT_EQ(listed(mover), s.listed) << what;
        EXPECT_EQ(camera_held(), s.camera) << what;
        EXPECT_EQ(ram.byte(r + TimelineRecord::kCameraHeld) != 0, s.camera) << what;
        EXPECT_EQ(ram.byte(r + TimelineRecord::kLockHeld) != 0, s.lock) << what;
        EXPECT_EQ(ram.word(input::kScriptedLockHolders), s.lock ? 1u : 0u) << what;
        EXPECT_EQ(ram.word(driving + TrackInstance::kFlags) >> DriveField::kShift, s.drive) << what;
    }
    // Kind 12 at -0.5: time 0, rate 0, index as it was.
    ram.set_word(r + TimelineRecord::kEventIndex, 7);
    // Event time -0.5 for kind 12: the test expects time 0 and rate 0 afterwards, with the index
    // left at the 7 planted above.
    ram.set_f32(event + TimelineEvent::kTime, -0.5f);
    run(12, 1);
    EXPECT_EQ(time(r), 0.0f);
    EXPECT_EQ(rate(r), 0.0f);
    EXPECT_EQ(index(r), 7);
}

// Three events have negative times and count as start events; the end event (kind 9) among them
// removes the record while it is still starting.
TEST_F(Timelines, EndAmongStartEventsRemovesTheRecordDuringItsStart) {
    const uint32_t d = load(TimelineStream(-1, 1.0f)
                                .event(-1.0f, 2, {S::word(4)})
                                .event(-0.5f, 9)
                                .event(-0.2f, 2, {S::word(5)})
                                .event(0.5f, 2, {S::word(6)}));
    EXPECT_EQ(ram.word(d + TimelineDefinition::kStartEventCount), 3u);
    EXPECT_EQ(start(d, object(1), 0, 1), 0u);
    // Start events run in time order until the end: "music 4", then message 9 to the target; the
    // -0.2 and 0.5 events never run, and the start returns 0.
    EXPECT_EQ(trace, (std::vector<std::string>{"music 4", "to 1: 9 " + hex(d)}));
    EXPECT_EQ(pool_free(GameWorld::kTimelinePool), 64u);
}

// ---- Advance ----

TEST_F(Timelines, AdvanceMovesByRateAndFactor) {
    const uint32_t d = load(TimelineStream(-1, 4.0f));
    // With every factor set to 1, one advance moves the time by dt*rate: 1.0 + 0.1*0.5 = 1.05.
    const uint32_t r = start(d, object(1), 1.0f, 0.5f);
    advance(r, 0.1f);
    EXPECT_EQ(time(r), 1.0f + (0.1f * 0.5f) * 1.0f);
}

TEST_F(Timelines, HoldStopsAtTheEndAndTellsTheTargetOnTheNextFrame) {
    const uint32_t target = object(1);
    const uint32_t d = load(TimelineStream(-1, 2.0f).event(2.0f, 2, {S::word(9)}));
    // The run starts 0.05 before the duration of 2.0, with an event placed exactly at the end.
    const uint32_t r = start(d, target, 1.95f, 1.0f);
    trace.clear();
    // The crossing frame: the events the step passed fire, the time stops at the duration and
    // nothing is sent.
    advance(r, 0.1f);
    // 1.95 + 0.1 = 2.05 is clamped to 2.0, the event at 2.0 fires, and the rate stays 1 for this
    // frame.
    EXPECT_EQ(time(r), 2.0f);
    EXPECT_EQ(rate(r), 1.0f);
    EXPECT_EQ(trace, (std::vector<std::string>{"music 9"}));
    // The next frame: rate 0 and message 8 with the definition.
    advance(r, 0.1f);
    // Only on the frame after reaching the end is the rate set to 0 and message 8 sent with the
    // definition.
    EXPECT_EQ(time(r), 2.0f);
    EXPECT_EQ(rate(r), 0.0f);
    EXPECT_EQ(trace, (std::vector<std::string>{"music 9", "to 1: 8 " + hex(d)}));
    // From then on it is idle.
    advance(r, 0.1f);
    EXPECT_EQ(time(r), 2.0f);
    EXPECT_EQ(trace.size(), 2u);
}

TEST_F(Timelines, WrapReflectAndBackwardWrap) {
    const uint32_t mover = object(5);
    const uint32_t d = load(TimelineStream(-1, 2.0f).track(line(5, 2.0f))
                                .event(-1.0f, 1).event(0.02f, 2, {S::word(1)}).event(1.97f, 2, {S::word(2)}));
    // The first track's open-position flag is required for the wrap cases, whose object has to
    // jump to the wrapped position at once.
    ASSERT_NE(ram.word(ram.word(d + TimelineDefinition::kTracks) + MotionTrack::kFlags) & MotionTrack::kOpenPosition, 0u);
    struct Case { int32_t mode; float from, rate; float time, new_rate; int32_t index; std::vector<std::string> calls; };
    const std::vector<Case> cases = {
        // 2.05 of 2.0 wraps to 0.05: back to the first timed event, which fires in the same frame.
        {TimelineDefinition::kEndWrap, 1.99f, 1.0f, 2.05f - 2.0f, 1.0f, 2, {"music 1", "to 900: 10 "}},
        // 2.05 reflects to 1.95 at rate -1: the event at 1.97 fires backwards; no message.
        {TimelineDefinition::kEndReflect, 1.99f, 1.0f, 2.0f * 2.0f - 2.05f, -1.0f, 2, {"music 2"}},
        // -0.1 wraps to L - 0.1 with the index at the event count, then fires backwards from there.
        {TimelineDefinition::kEndWrap, 0.03f, -1.0f, (0.03f - 0.13f) + 2.0f, -1.0f, 2, {"music 1", "music 2", "to 900: 10 "}},
    };
    // The cases share one definition: each sets the end mode, starts on target 0 and removes its
    // record at the end, so no record carries over.
    for (const Case& c : cases) {
        ram.set_word(d + TimelineDefinition::kEndMode, static_cast<uint32_t>(c.mode));
        const uint32_t r = start(d, 0, c.from, c.rate);
        trace.clear();
        // Zeroed so the position check sees only what this advance wrote.
        set_vec_zero(mover + GameObject::kLocalPosition);
        // Forward cases step 0.06 (1.99 to 2.05) and the backward case steps 0.13 (0.03 to -0.10).
        advance(r, c.rate > 0 ? 0.06f : 0.13f);
        EXPECT_FLOAT_EQ(time(r), c.time) << c.mode;
        EXPECT_EQ(rate(r), c.new_rate) << c.mode;
        EXPECT_EQ(index(r), c.index) << c.mode;
        std::vector<std::string> expected = c.calls;
        // The definition's address is known only at run time, so it is appended to an expected
        // message line here.
        if (!expected.empty() && expected.back().rfind("to ", 0) == 0) expected.back() += hex(d);
        EXPECT_EQ(trace, expected) << c.mode;
        if (c.mode == TimelineDefinition::kEndWrap) {
            // The open path moved the object at once, and the instance lost its velocity.
            const uint32_t instance = ram.word(mover + GameObject::kTrackInstance);
            // Wrapping poses the object straight away: for example, time 0.05 gives x = 10 * 0.05
            // = 0.5.
            EXPECT_FLOAT_EQ(ram.f32(mover + GameObject::kLocalPosition), 10.0f * c.time) << c.mode;
            EXPECT_EQ(ram.f32(instance + TrackInstance::kVelocity), 0.0f) << c.mode;
        }
        Call(ram).args({r}).run(func_8002504C);
    }
}

// A frozen target keeps its timeline still; after that, a distance rule scales the step.
TEST_F(Timelines, FrozenObjectKeepsTheTimeAndDistanceRulePaces) {
    const uint32_t mover = object(5);
    const uint32_t d = load(TimelineStream(-1, 10.0f).track(line(5, 10.0f)));
    const uint32_t r = start(d, 0, 1.0f, 1.0f);
    ram.set_word(mover + GameObject::kFlags, GameObject::kFlagFrozen);
    advance(r, 0.1f);
    EXPECT_EQ(time(r), 1.0f);
    ram.set_word(mover + GameObject::kFlags, 0);
    // Distance rule near 10, far 50; the object lags 30 behind its instance's position.
    const uint32_t rule = 0x80500000;
    ram.set_half(rule + TimelineEvent::kHalf2, 10);
    ram.set_half(rule + TimelineEvent::kHalf3, 50);
    const uint32_t instance = ram.word(r + TimelineRecord::kInstances);
    // Pacing measures the object against this instance; the object is placed 30 ahead of the
    // instance's x.
    ram.set_word(r + TimelineRecord::kPacedInstance, instance);
    ram.set_word(r + TimelineRecord::kDistanceRule, rule);
    ram.set_f32(mover + GameObject::kLocalPosition, ram.f32(instance + TrackInstance::kPosition) + 30.0f);
    advance(r, 0.1f);
    // Factor = ((30 - 50) / (10 - 50)) * 0.6 + 0.1 = 0.5*0.6 + 0.1 = 0.4, so the time becomes 1.0
    // + 0.1*0.4 = 1.04.
    const float factor = (static_cast<float>(30 - 50) / static_cast<float>(10 - 50)) * kSlope + kOffset;
    EXPECT_EQ(time(r), 1.0f + (0.1f * 1.0f) * factor);
}

// ---- End to end ----

// A definition read from a cartridge chunk by the real loader, linked to an object, started by its
// home transform's deferred call and advanced step by step to its end event.
TEST_F(Timelines, LinkedDefinitionFromTheCartridgeRunsToItsEnd) {
    // A DMA message queue is needed before anything can be read from the cartridge.
    osCreateMesgQueue(ram, static_cast<int32_t>(boot::kDmaQueue), static_cast<int32_t>(boot::kDmaQueueBuffer), 1);
    ram.set_word(kLevelRequestWord, 0xFFFFFFFF);
    // -999 marks "use the default rate"; a link carrying it starts at the default of 1.0, and the
    // start writes that 1.0 back into the link.
    ram.set_f32(object_data::kRateMarker, -999.0f);
    ram.set_f32(object_data::kDefaultRate, 1.0f);
    quorix_test::place_function(function_address::func_8001E248, func_8001E248);
    // Object 6 starts unlisted, so its later listing shows that the kind 10 event ran.
    const uint32_t host = object(1), a = object(5), b = object(6, false);
    // The nested definition ends itself among its start events.
    const uint32_t nested = load(TimelineStream(-1, 1.0f).event(-1.0f, 2, {S::word(77)}).event(-0.5f, 9));
    ram.set_word(nested + GameObject::kId, 700);
    attach(nested);
    // Counted now so the end of the test can show every node taken from this pool was returned.
    const uint32_t free_nodes20 = pool_free(GameWorld::kNodes20Pool);

    S::Track ta, tb, camera;
    ta.target_id = 5;
    // Per the comment below, the last key of every channel sits at the duration, so x rises 0 to
    // 30 over 0 to 1.5 and then y rises 0 to 60 up to 4.0.
    ta.position = {{0, {0, 0, 0}}, {1.5f, {30, 0, 0}}, {0, {30, 60, 0}}};
    ta.rotation = {{0, {0, 0, 0}}, {0, {0, 0, 1.0f}}};
    tb.target_id = 6;
    // Object 6 moves in z from 1 at time 0 to 91 at the duration.
    tb.position = {{0, {1, 1, 1}}, {0, {1, 1, 91}}};
    tb.rotation = {{0, {0, 0, 0.5f}}, {0, {0, 0, -0.5f}}};
    camera.target_id = MotionTrack::kCameraPath;
    camera.position = {{0, {0, 0, 50}}, {0, {0, 0, 60}}};
    const float kLength = 4.0f;
    const std::vector<uint8_t> stream = TimelineStream(-1, kLength).track(ta).track(tb).track(camera)
        .event(0.2f, 0, {S::half(0x8000 | 12), S::half(0), S::half(0), S::half(0)})
        .event(0.5f, 10, {S::word(6)})
        .event(0.8f, 13)
        .event(1.2f, 26, {S::half(700), S::half(0x3039), S::word(0), S::word(bits(1.0f))})
        .event(1.6f, 1)
        .event(2.98f, 9)
        .bytes();
    quorix_test::CartridgeImage image;
    // The stream is wrapped as a tagged chunk at ROM offset 0x30000, where the cursor below
    // points.
    image.put_bytes(0x30000, quorix_test::chunk(0x54494D45, stream));
    mivora::set_rom_contents(std::vector<uint8_t>(image.bytes()));
    const uint32_t cursor = 0x80500000, payload = 0x80500004;
    ram.set_word(cursor, 0x30000);
    Call(ram).run(push_second_heap_state);
    // Reads the chunk at the cursor's ROM offset onto the second heap and stores the payload's
    // address in the payload word.
    Call(ram).args({cursor, payload}).run(func_80085584);
    const uint32_t d = new_object(kDefinitionClass, 0, 800);
    Call(ram).args({d, 0, ram.word(payload)}).run(func_80021174);
    ASSERT_EQ(ram.word(d + TimelineDefinition::kTrackCount), 3u);

    const uint32_t link = 0x80500100;
    // The link names the definition, target id 0, start time 0 and the default-rate marker.
    ram.set_word(link + TrackLink::kTarget, d);
    ram.set_word(link + TrackLink::kTargetId, 0);
    ram.set_f32(link + TrackLink::kStartTime, 0.0f);
    ram.set_f32(link + TrackLink::kRate, -999.0f);
    ram.set_word(link + TrackLink::kFindStart, 0);
    ram.set_word(host + GameObject::kTrackLink, link);
    // The home transform only queues the start: find still reports no record until the world's
    // deferred calls run.
    Call(ram).args({host}).run(func_8001E198);
    EXPECT_EQ(find(d, host), 0u);                   // queued, not yet started
    Call(ram).args({world}).run(func_8008CE0C);
    const uint32_t r = find(d, host);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(ram.f32(link + TrackLink::kRate), 1.0f);   // the default rate, stored back
    const uint32_t ia = ram.word(a + GameObject::kTrackInstance), ib = ram.word(b + GameObject::kTrackInstance);
    ASSERT_NE(ia, 0u);
    ASSERT_NE(ib, 0u);

    // The expected pose of track a from its planted keys at time t (linear position, stepped
    // rotation about z); the last key of every channel sits at the duration.
    auto check_pose = [&](float t, int step) {
        // Example: t = 0.75 lies in the first segment, s = 0.5, x = 15; the rotation angle is t/4
        // radians about z, and object 6's z is 1 + 90*t/4.
        const bool first = t < 1.5f;
        const float t0 = first ? 0.0f : 1.5f, t1 = first ? 1.5f : kLength;
        const float s = (t - t0) / (t1 - t0), l = 1.0f - s;
        const Vec p0 = first ? Vec{0, 0, 0} : Vec{30, 0, 0}, p1 = first ? Vec{30, 0, 0} : Vec{30, 60, 0};
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(ram.f32(ia + TrackInstance::kPosition + 4 * i), p0[i] * l + p1[i] * s) << step;
        }
        const float angle = (t / kLength) * 1.0f;
        EXPECT_NEAR(ram.f32(ia + TrackInstance::kRotation + Mtx3f::at(0, 0)), std::cos(angle), 2e-5f) << step;
        EXPECT_NEAR(ram.f32(ia + TrackInstance::kRotation + Mtx3f::at(0, 1)), std::sin(angle), 2e-5f) << step;
        const float sb = t / kLength;
        EXPECT_EQ(ram.f32(ib + TrackInstance::kPosition + 8), 1.0f * (1.0f - sb) + 91.0f * sb) << step;
    };
    trace.clear();
    // 90 steps of 1/30 pass the end at 2.98 only on the last step: after 89 the time is about
    // 2.967, and the 90th advance crosses 2.98.
    const float dt = 1.0f / 30.0f;
    float t = 0.0f;
    int steps = 0;
    check_pose(t, 0);
    // The loop also stops once the record is gone, so steps == 90 shows the end came on exactly
    // the 90th advance.
    for (; steps < 90 && find(d, host) != 0; steps++) {
        if (steps == 45 || steps == 89) check_pose(t, steps);
        // At t = 1.0 the events at 0.2, 0.5 and 0.8 have run: object 6 is listed, the camera is
        // held and the held sound's handle is 0x5000 + 12.
        if (steps == 30) {
            EXPECT_TRUE(listed(b));
            EXPECT_EQ(ram.byte(r + TimelineRecord::kCameraHeld), 1u);
            EXPECT_EQ(ram.word(r + TimelineRecord::kHeldSound), 0x5000u + 12);
        }
        advance(r, dt);
        // The time is accumulated with the same float expression the advance uses, so the pose
        // checks can compare exactly.
        t = t + (dt * 1.0f) * 1.0f;
    }
    EXPECT_EQ(steps, 90);
    // The held sound, the nested definition's music and its self-removal message, then at the end
    // the sound's release and message 9 to the host.
    EXPECT_EQ(trace, (std::vector<std::string>{"sound 12 held 1", "music 77", "to 700: 9 " + hex(nested),
                                               "release sound " + hex(0x5000 + 12), "to 1: 9 " + hex(d)}));
    EXPECT_EQ(find(d, host), 0u);
    EXPECT_EQ(ram.word(world + GameWorld::kTimelineHead), 0u);
    EXPECT_EQ(ram.word(a + GameObject::kTrackInstance), 0u);
    // After the end the camera no longer counts this record as holding it.
    EXPECT_EQ(Call(ram).args({CameraRecord::kAddress, timeline_data::kCameraPriority, timeline_data::kCameraDescriptor, r, 0})
                  .run(func_8003C3C8).v0u(), 0u);
    EXPECT_EQ(pool_free(GameWorld::kTimelinePool), 64u);
    EXPECT_EQ(pool_free(GameWorld::kAnimationPool), 140u);
    EXPECT_EQ(pool_free(GameWorld::kNodes20Pool), free_nodes20);
}

// ---- Linked starts, instances and the event-index search ----

TEST_F(Timelines, LinkedStartTakesTheStillRateForEndModeThreeAndRemembersIt) {
    // The end mode here is hold-still, whose linked start takes rate 0 instead of the default 1.0
    // and writes 0 back into the link.
    ram.set_f32(object_data::kRateMarker, -999.0f);
    ram.set_f32(object_data::kDefaultRate, 1.0f);
    const uint32_t host = object(1);
    const uint32_t d = load(TimelineStream(-1, 2.0f));
    const uint32_t link = 0x80500100;
    ram.set_word(link + TrackLink::kTarget, d);
    ram.set_f32(link + TrackLink::kStartTime, 0.5f);
    ram.set_f32(link + TrackLink::kRate, -999.0f);
    ram.set_word(link + TrackLink::kFindStart, 0);
    ram.set_word(host + GameObject::kTrackLink, link);
    ram.set_word(d + TimelineDefinition::kEndMode, TimelineDefinition::kEndHoldStill);
    // Called directly rather than through the queue, so the record exists right after the call.
    Call(ram).args({host}).run(func_8001E248);
    const uint32_t r = find(d, host);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(rate(r), 0.0f);
    EXPECT_EQ(time(r), 0.5f);
    EXPECT_EQ(ram.f32(link + TrackLink::kRate), 0.0f);
}

TEST_F(Timelines, RemovingTheLastInstanceRemovesTheTimeline) {
    const uint32_t a = object(5), b = object(6);
    const uint32_t d = load(TimelineStream(-1, 2.0f).track(line(5, 2.0f)).track(line(6, 2.0f)));
    const uint32_t r = start(d, 0, 0, 1);
    const uint32_t ia = ram.word(a + GameObject::kTrackInstance), ib = ram.word(b + GameObject::kTrackInstance);
    // Releasing one of two instances keeps the record, with the remaining instance heading its
    // list.
    Call(ram).args({ia, 3}).run(func_80021E48);
    EXPECT_EQ(find(d, 0), r);
    EXPECT_EQ(ram.word(r + TimelineRecord::kInstances), ib);
    EXPECT_EQ(ram.word(a + GameObject::kTrackInstance), 0u);
    trace.clear();
    // Releasing the last instance removes the whole timeline and sends message 9 to the definition
    // (id 900), since the record's target is 0.
    Call(ram).args({ib, 3}).run(func_80021E48);
    EXPECT_EQ(find(d, 0), 0u);
    EXPECT_EQ(trace, std::vector<std::string>{"to 900: 9 " + hex(d)});
    EXPECT_EQ(pool_free(GameWorld::kTimelinePool), 64u);
    EXPECT_EQ(pool_free(GameWorld::kAnimationPool), 140u);
}

TEST_F(Timelines, EventIndexForTimeAndRateBothWays) {
    // Start event at -1, timed events at 1, 2, 2, 3.
    const uint32_t d = load(TimelineStream(-1, 4.0f).event(-1.0f, 1).event(1.0f, 1).event(2.0f, 1).event(2.0f, 1).event(3.0f, 1));
    const uint32_t r = start(d, object(1), 0, 1);
    struct Case { float time, rate; int32_t index; };
    const Case cases[] = {
        {0.0f, 1, 1}, {1.0f, 1, 1}, {1.5f, 1, 2}, {2.0f, 1, 2}, {3.5f, 1, 5},
        {3.5f, -1, 5}, {3.0f, -1, 5}, {2.5f, -1, 4}, {2.0f, -1, 4}, {0.5f, -1, 1}, {1.0f, -1, 2},
    };
    for (const Case& c : cases) {
        ram.set_f32(r + TimelineRecord::kTime, c.time);
        ram.set_f32(r + TimelineRecord::kRate, c.rate);
        // Recomputes the index from the planted time and rate.
        Call(ram).args({r}).run(func_80023418);
        EXPECT_EQ(index(r), c.index) << c.time << " " << c.rate;
    }
}

TEST_F(Timelines, EvaluationVelocitiesShapesAndBlendWeights) {
    const uint32_t mover = object(5);
    S::Track t = line(5, 2.0f);
    t.shape = {{0, {2, 2, 2}, {0, 0, 0}}, {0, {4, 4, 4}, {0, 0, 0}}};
    // Channel 70 goes from weight 0 to 1; channel 71 reaches only 0.0005, so at any time its
    // weight stays under the 1e-3 cutoff.
    t.values = {{70, 1, {{0, 0.0f}, {0, 1.0f}}}, {71, 1, {{0, 0.0f}, {0, 0.0005f}}}};
    const uint32_t d = load(TimelineStream(-1, 2.0f).track(t));
    // Vertex storage is required before shape and blend values are written to the object.
    Call(ram).args({mover}).run(alloc_vertex_data_storage);
    const uint32_t r = start(d, 0, 0, 1);
    const uint32_t i = ram.word(mover + GameObject::kTrackInstance);
    // The start evaluated with dt 0: no velocity.
    EXPECT_EQ(ram.f32(i + TrackInstance::kVelocity), 0.0f);
    // A step of 0.5 s moves 5 units: velocity 10; not drawn and a step above the undrawn bound:
    // the shape stays at its start value and no blend happens.
    trace.clear();
    ram.set_f32(r + TimelineRecord::kTime, 0.5f);
    // Time 0.5 puts x at 5, so a 0.5 s step gives velocity (5 - 0) / 0.5 = 10.
    Call(ram).args({i, bits(0.5f)}).run(func_80023084);
    EXPECT_EQ(ram.f32(i + TrackInstance::kVelocity), (5.0f - 0.0f) * (1.0f / 0.5f));
    EXPECT_EQ(ram.f32(i + TrackInstance::kShape), 2.0f);
    EXPECT_TRUE(trace.empty());
    // Drawn: the shape follows and the blend receives only the weight above the threshold.
    ram.set_word(mover + GameObject::kFlags, GameObject::kFlagDrawn);
    // Drawn, at s = 0.25 the shape is 0.75*2 + 0.25*4 = 2.5, channel 70 passes weight 0.25, and
    // channel 71's 0.000125 is dropped.
    Call(ram).args({i, bits(0.5f)}).run(func_80023084);
    EXPECT_EQ(ram.f32(i + TrackInstance::kShape), 0.75f * 2.0f + 0.25f * 4.0f);
    EXPECT_EQ(trace, std::vector<std::string>{"morph target 00000000 " + hex(bits(0.75f * 0.0f + 0.25f * 1.0f))});
}

// A cubic value channel sums its four terms in the game's order.
TEST_F(Timelines, CubicValueChannelSumsItsTermsInOrder) {
    const uint32_t mover = object(5);
    S::Track t = line(5, 3.0f);
    // One channel with cubic keys; the expected sum below follows the game's term order so float
    // rounding matches exactly.
    t.values = {{70, 2, {{0, 0.3f, 0.0f, 1.7f}, {0, 2.2f, -0.9f, 0.0f}}}};
    const uint32_t d = load(TimelineStream(-1, 3.0f).track(t));
    Call(ram).args({mover}).run(alloc_vertex_data_storage);
    ram.set_word(mover + GameObject::kFlags, GameObject::kFlagDrawn);
    const uint32_t r = start(d, 0, 0, 1);
    trace.clear();
    const float time = 1.3f;
    ram.set_f32(r + TimelineRecord::kTime, time);
    Call(ram).args({ram.word(mover + GameObject::kTrackInstance), bits(0.5f)}).run(func_80023084);
    // Example: s = 1.3/3 ≈ 0.433 and l ≈ 0.567, with k = 3 from the cubic constant written in
    // SetUp.
    const float span = 3.0f, s = time / span, l = 1.0f - s, k = 3.0f;
    const float ksl2 = k * s * l * l, ks2l = k * s * s * l;
    float v = (ksl2 + l * l * l) * 0.3f;
    v = v + (span * 1.7f * ksl2) / k;
    v = v + (ks2l + s * s * s) * 2.2f;
    v = v + (span * -0.9f * ks2l) / k;
    EXPECT_EQ(trace, std::vector<std::string>{"morph target 00000000 " + hex(bits(v))});
}

} // namespace
