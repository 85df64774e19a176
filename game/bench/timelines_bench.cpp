// Timelines under load: one world step of 64 running timelines, each driving two objects by
// cubic (kind-2) rotation tracks, against the 33.3 ms frame (goal: under 1%, reported as the
// counter frame_share); and one kind-2 rotation evaluation through the game's routines against
// the same formula on host float arrays (reported).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "quorix_game/animation.h"
#include "quorix_game/functions.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/timeline_stream.h"
#define QUORIX_TEST_LINKS_SCRIPTED_LOCK
#include "world_services_fakes.h"

// Times one world step of 64 timelines and one kind-2 rotation evaluation through game routines on
// fake RAM, and the same rotation formula on host floats. The stub for func_8006C7F4 always
// returns 0 in r2. Scene fills key-size tables and float and double constants, registers two
// classes with recorder slots, encodes a two-track timeline stream into second-heap memory, and
// builds a definition object from it with func_80021174. AdvanceSixtyFourTimelines creates objects
// and records before its timed loop, then steps each record by one 1/30 s frame through
// func_8002526C. RotationKindTwoEvaluation calls func_8002243C on the definition's track pointer.
extern "C" void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::TimelineStream;

// Base addresses of the two classes, and of the recorder area where slot and lookup functions are
// placed at offsets 0, 0x10, 0x20, 0x30 and 0x40.
constexpr uint32_t kDefinitionClass = 0x80600000, kObjectClass = 0x80600100, kRecorders = 0x80700000;
// One frame at 30 Hz. It is used both as the step passed to every timeline and as the unit of
// frame_share.
constexpr double kFrameSeconds = 1.0 / 30.0;

// Routine arguments travel as 32-bit register words, so float arguments are passed as their bit
// pattern.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// A world with the constants the timelines read, and a definition of two kind-2 rotation tracks.
struct Scene : quorix_test::WorldFixture {
    Scene() {
        const uint32_t tables[] = {animation_data::kPositionKeySizes, animation_data::kRotationKeySizes,
                                   animation_data::kShapeKeySizes, animation_data::kValueKeySizes};
        // Entry k of each table is written at table + 4*k; for example, entry 2 of the rotation
        // table is 40.
        const uint32_t sizes[4][4] = {{16, 16, 40, 36}, {28, 28, 40, 36}, {40, 40, 0, 0}, {8, 8, 16, 0}};
        for (int t = 0; t < 4; t++) {
            for (uint32_t k = 0; k < 4; k++) ram.set_word(tables[t] + 4 * k, sizes[t][k]);
        }
        for (uint32_t a : {animation_data::kRotationUnit, animation_data::kIncomingUnit, animation_data::kIncomingDivisor,
                           track_data::kVelocityScale, timeline_data::kFreeFactor, timeline_data::kFactorAboveBound}) {
            ram.set_f32(a, 1.0f);
        }
        // Matches k = 3 in RotationKindTwoHostFloats.
        ram.set_f32(animation_data::kRotationCubic, 3.0f);
        for (uint32_t a : {animation_data::kOutgoingThreshold, animation_data::kIncomingThreshold, track_data::kVelocityStep,
                           track_data::kAngularStep, timeline_data::kIdleRate}) {
            ram.set_f32(a, 1e-4f);
        }
        for (uint32_t a : {track_data::kUndrawnStep, timeline_data::kStillStep, timeline_data::kIdleFactor}) ram.set_f32(a, 1e-3f);
        ram.set_f32(timeline_data::kEndSnap, 1e-3f);
        mivora::write_f64(ram, timeline_data::kFactorBound, 1.0);
        mivora::write_f64(ram, timeline_data::kEndWindow, 1e-4);
        mivora::write_f64(ram, timeline_data::kStartWindow, 1e-4);
        mivora::write_f64(ram, animation_data::kOpenPositionPath, 0.5);
        mivora::write_f64(ram, animation_data::kOpenRotationPath, 0.5);
        ram.set_word(timeline_data::kActivityWord, 0xFFFFFFFF);
        // The initialiser and release entries hold RAM addresses of placed functions, so the game
        // can call them through the descriptor.
        ram.set_word(InstanceDescriptor::kAddress + InstanceDescriptor::kInitialiser,
                     quorix_test::place_function(function_address::func_8001DE50, func_8001DE50));
        ram.set_word(InstanceDescriptor::kAddress + InstanceDescriptor::kRelease,
                     quorix_test::place_function(function_address::func_80021E48, func_80021E48));
        auto quiet = [](uint8_t*, mivora_context*) {};
        // The notice slot stores r5 into the kTrackInstance field of the object passed in r4, so
        // each bound object keeps its track instance.
        auto notice = [](uint8_t* rdram, mivora_context* ctx) {
            mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r4) + GameObject::kTrackInstance, static_cast<uint32_t>(ctx->r5));
        };
        // The instance size 0x130 given to the object class is the stride the lookup below scans
        // by.
        quorix_test::ClassBuilder(ram, kDefinitionClass).id(40).instance_size(0x44).slot(ObjectClass::kMessage, quiet, kRecorders);
        quorix_test::ClassBuilder(ram, kObjectClass).id(20).instance_size(0x130)
            .slot(ObjectClass::kMessage, kRecorders).slot(ObjectClass::kAnimationNotice, notice, kRecorders + 0x10)
            .slot(ObjectClass::kSetPosition, obj_setter_position, kRecorders + 0x30)
            .slot(ObjectClass::kSetRotation, obj_setter_rotation, kRecorders + 0x40);
        TimelineStream::Track track;
        track.position = {};
        track.rotation_kind = 2;
        // Each key holds a time, a value and two vectors. The host version uses key 0's value and
        // third vector, key 1's value and second vector, and the middle key's time of 5.
        track.rotation = {{0, {0, 0, 0.1f}, {0, 0, 0}, {0.2f, 0, 0.3f}},
                          {5.0f, {0.4f, 0, 1.0f}, {0, 0.3f, 0.2f}, {0.1f, 0.2f, 0}},
                          {0, {0.2f, 0.5f, 2.0f}, {0.3f, 0, 0.1f}, {0, 0, 0}}};
        std::vector<uint8_t> bytes;
        {
            // Both tracks carry the same keys and differ only in target id. The stream is scoped
            // so that only its copied bytes outlive it.
            TimelineStream s(-1, 10.0f);
            track.target_id = 1;
            s.track(track);
            track.target_id = 2;
            s.track(track);
            bytes = s.bytes();
        }
        Call(ram).run(push_second_heap_state);
        // The allocation is sized exactly to the encoded stream, and the bytes are copied in
        // before func_80021174 reads them.
        const uint32_t data = Call(ram).args({static_cast<uint32_t>(bytes.size())}).run(alloc_second_heap).v0u();
        ram.set_bytes(data, bytes);
        definition = new_object(kDefinitionClass);
        Call(ram).args({definition, 0, data}).run(func_80021174);
        // Set after func_80021174, so kEndWrap replaces whatever end mode it stored.
        ram.set_word(definition + TimelineDefinition::kEndMode, TimelineDefinition::kEndWrap);
    }
    uint32_t definition = 0;
};

void AdvanceSixtyFourTimelines(benchmark::State& state) {
    Scene scene;
    std::vector<uint32_t> records;
    for (int i = 0; i < 64; i++) {
        // Each record binds its own pair of objects (ids 1 and 2 under its target).
        const uint32_t target = scene.new_object(kObjectClass, 0, 100 + i);
        const uint32_t first = scene.new_object(kObjectClass, target, 1), second = scene.new_object(kObjectClass, target, 2);
        (void)first;
        (void)second;
        auto lookup = [](uint8_t* rdram, mivora_context* ctx) {
            // The children of the target carry the ids.
            const auto t = static_cast<uint32_t>(ctx->r4);
            ctx->r2 = 0;
            // Checks only T+0x130 and T+0x260 for a target at T, so it assumes both children
            // follow their target at the 0x130 stride. If neither id matches, r2 stays 0.
            for (uint32_t c = t + 0x130; c < t + 0x130 * 3; c += 0x130) {
                if (mivora::read_s32(rdram, c + GameObject::kId) == static_cast<int32_t>(ctx->r5)) ctx->r2 = c;
            }
        };
        // The lambda captures nothing, so placing it again on every pass installs the same
        // function at the same address.
        scene.ram.set_word(kObjectClass + ObjectClass::kLookup, quorix_test::place_function(kRecorders + 0x20, lookup));
        // Each timeline gets a distinct fourth argument, 0.05*i (3.15 for i = 63).
        Call(scene.ram).args({scene.definition, target, static_cast<uint32_t>(-1), bits(0.05f * static_cast<float>(i)), bits(1.0f)})
            .run(func_80024508);
        records.push_back(Call(scene.ram).args({scene.definition, target}).run(func_8002490C).v0u());
    }
    // One context is reused for every call, with the stack pointer set once; only the step routine
    // runs inside the loop.
    mivora_context ctx{};
    ctx.r29 = quorix_test::sign_extend(quorix_test::kTestStackTop);
    const uint32_t dt = bits(static_cast<float>(kFrameSeconds));
    for (auto _ : state) {
        for (uint32_t r : records) {
            // Registers hold 32-bit values sign-extended to 64 bits, so the record address and the
            // step bits are extended before each call.
            ctx.r4 = quorix_test::sign_extend(r);
            ctx.r5 = quorix_test::sign_extend(dt);
            func_8002526C(scene.ram, &ctx);
        }
    }
    // kIsRate divides the value by elapsed time, and kInvert flips that, giving elapsed time
    // divided by iterations times the frame length. For example, 333 µs per step reports 0.01, the
    // 1% goal.
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);   // time per step / frame
}
BENCHMARK(AdvanceSixtyFourTimelines);

void RotationKindTwoEvaluation(benchmark::State& state) {
    Scene scene;
    const uint32_t track = scene.ram.word(scene.definition + TimelineDefinition::kTracks);
    const uint32_t out = 0x80500000;
    mivora_context ctx{};
    ctx.r29 = quorix_test::sign_extend(quorix_test::kTestStackTop);
    float t = 1.0f;
    for (auto _ : state) {
        ctx.r4 = quorix_test::sign_extend(track);
        ctx.r5 = quorix_test::sign_extend(bits(t));
        ctx.r6 = quorix_test::sign_extend(out);
        func_8002243C(scene.ram, &ctx);
        // t sweeps from 1 to just past 9 in steps of 0.01, then restarts, so successive calls
        // evaluate different times.
        t = t < 9.0f ? t + 0.01f : 1.0f;
    }
    benchmark::DoNotOptimize(scene.ram.word(out));
}
BENCHMARK(RotationKindTwoEvaluation);

// The same kind-2 formula on host float arrays: Rodrigues rotations, products, angle and axis.
using M = std::array<float, 9>;
using V = std::array<float, 3>;
// Vectors with length up to 1e-6 return the identity, avoiding division by zero. The result is the
// transpose of the usual column-vector Rodrigues matrix; for example, element 1 is x*y*k + z*s.
M axis_angle(const V& v) {
    const float a = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (a <= 1e-6f) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float x = v[0] / a, y = v[1] / a, z = v[2] / a, c = std::cos(a), s = std::sin(a), k = 1 - c;
    return {c + x * x * k, x * y * k + z * s, x * z * k - y * s, x * y * k - z * s, c + y * y * k,
            y * z * k + x * s, x * z * k + y * s, y * z * k - x * s, c + z * z * k};
}
// Row-major 3x3 product a*b.
M mul(const M& a, const M& b) {
    M o{};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) o[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    return o;
}
// Forms a-transpose times b, the rotation carrying b0 to b1.
M transpose_mul(const M& a, const M& b) {
    M t{a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]};
    return mul(t, b);
}
V scaled(const V& v, float k) { return {v[0] * k, v[1] * k, v[2] * k}; }

void RotationKindTwoHostFloats(benchmark::State& state) {
    const V r0{0, 0, 0.1f}, r1{0.4f, 0, 1.0f}, out0{0.2f, 0, 0.3f}, in1{0, 0.3f, 0.2f};
    float t = 1.0f;
    for (auto _ : state) {
        // s is the fraction of the 5-unit segment. For t = 2.5, s = l = 0.5: the outgoing weight
        // is s*l² = 0.125, the incoming weight is -3*s²*l = -0.375, and the final angle weight is
        // 3*s²*l + s³ = 0.5.
        const float s = t / 5.0f, l = 1 - s, k = 3.0f;
        const M a0 = axis_angle(r0), a1 = axis_angle(r1);
        const M b0 = mul(a0, axis_angle(scaled(out0, (k * s * l * l) / k)));
        const M b1 = mul(a1, axis_angle(scaled(in1, -(k * s * s * l))));
        const M d = transpose_mul(b0, b1);
        // Rounding can push the trace-derived cosine outside [-1, 1], where acos would return NaN,
        // so it is clamped first.
        const float c = std::clamp((d[0] + d[4] + d[8] - 1) * 0.5f, -1.0f, 1.0f);
        const float angle = std::acos(c);
        V axis{d[5] - d[7], d[6] - d[2], d[1] - d[3]};
        const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // A zero antisymmetric part falls back to the z axis.
        axis = n > 0 ? scaled(axis, 1 / n) : V{0, 0, 1};
        // The result is b0 rotated by the weighted fraction of the relative angle about the
        // extracted axis.
        const M out = mul(b0, axis_angle(scaled(axis, (k * s * s * l + s * s * s) * angle)));
        benchmark::DoNotOptimize(out);
        t = t < 4.0f ? t + 0.01f : 1.0f;
    }
}
BENCHMARK(RotationKindTwoHostFloats);

} // namespace
