// The track puzzle's route rebuild over a chain of all 39 pool records of a 6 x 4 grid, every
// piece cloned from a template of 16 waypoints and 2 keys (the largest waypoint count of the
// level, so the route record is sized for 39 x 16 points), half of them reversed, against the
// 33.3 ms of a 30 Hz frame (goal: under 3%). The pieces stand end to end in a row (each piece's
// last point meets the next one's first, and the builder merges the pair): 624 points, 117 keys
// handed over. The rebuild runs on the second heap and hands the points to the landed route
// builder; every iteration starts from the same RAM image.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "lower_object_fakes.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/path.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/track_puzzle.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"

extern "C" void func_800875E8(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
namespace P = TrackPuzzle;
namespace Piece = TrackPiece;

constexpr uint32_t kAnyObject = 0x80700000, kAnyBody = 0x80700100, kPuzzleClass = 0x80700200, kFunctions = 0x80708000;
constexpr int kWaypoints = 16, kKeys = 2, kPieces = 39;
constexpr float kCell = 4.0f;

void quiet(uint8_t*, mivora_context*) {}

struct Scene {
    Scene() {
        auto& ram = fixture.ram;
        quorix_test::lower::plant_axes(ram);
        quorix_test::lower::plant_base_classes(ram, kAnyObject, kAnyBody);
        ram.set_f32(puzzle_data::kCellSize, kCell);
        ram.set_f32(puzzle_data::kTurnAngleA, std::numbers::pi_v<float> / 2);
        ram.set_f32(puzzle_data::kTurnAngleB, 1.0f);
        ram.set_f32(train_data::kReversedTurn, std::numbers::pi_v<float>);
        ram.set_f32(train_data::kEntryTurnA, std::numbers::pi_v<float> / 2);
        ram.set_f32(train_data::kEntryTurnB, 1.0f);
        mivora::write_f64(ram, track_data::kMinimumSpacing, 1e-3);
        for (uint32_t unit : {track_data::kDirectionScale, track_data::kPositionScale, track_data::kAttachScale}) ram.set_f32(unit, 1.0f);
        write_s32(ram, puzzle_data::kLargestWaypoints, kWaypoints);
        quorix_test::lower::body_class(ram, TrackPiece::kClass, kAnyBody, 50, 0, TrackPiece::kSize)
            .slot(ObjectClass::kConstruct, func_8007F580, function_address::func_8007F580)
            .slot(Piece::kSlotClone, func_800344C0, quorix_test::place_function(kFunctions, func_800344C0))
            .slot(ObjectClass::kMessage, quiet, kFunctions + 0x10);
        quorix_test::lower::body_class(ram, kPuzzleClass, kAnyBody, 51, 0, 0x330)
            .slot(ObjectClass::kConstruct, func_80032454, quorix_test::place_function(kFunctions + 0x20, func_80032454))
            .slot(ObjectClass::kMessage, quiet, kFunctions + 0x30);

        const uint32_t world = fixture.world;
        puzzle = object(kPuzzleClass, func_80032454);
        // The template: a gentle arc of 16 waypoints across a cell, keys at waypoints 5 and 10.
        const uint32_t templ = object(TrackPiece::kClass, func_8007F580);
        Call(ram).args({world, templ}).run(func_8008C590);
        const uint32_t points = alloc(12 * kWaypoints);
        for (int w = 0; w < kWaypoints; w++) {
            const float s = static_cast<float>(w) / (kWaypoints - 1);
            const float p[3] = {(s - 0.5f) * kCell, 0.3f * std::sin(s * std::numbers::pi_v<float>), 0.0f};
            for (uint32_t k = 0; k < 3; k++) write_f32(ram, points + 12 * static_cast<uint32_t>(w) + 4 * k, p[k]);
        }
        const uint32_t rotations = alloc(12 * kKeys), nearest = alloc(4 * kKeys);
        for (uint32_t k = 0; k < kKeys; k++) {
            write_f32(ram, rotations + 12 * k + 8, 0.1f * static_cast<float>(k + 1));
            write_s32(ram, nearest + 4 * k, 5 * static_cast<int32_t>(k + 1));
        }
        write_s32(ram, templ + Piece::kWaypointCount, kWaypoints);
        write_u32(ram, templ + Piece::kWaypoints, points);
        write_u32(ram, templ + Piece::kKeyRotations, rotations);
        write_s32(ram, templ + Piece::kKeyCount, kKeys);
        write_u32(ram, templ + Piece::kKeyPoints, nearest);
        write_u32(ram, templ + Piece::kPuzzle, puzzle);

        // The pool, the template table and the route record as the load and the start make them.
        write_u32(ram, puzzle + P::kPool, alloc(TrackPiece::kSize * kPieces));
        for (int i = 0; i < kPieces; i++) Call(ram).args({world, 0, record(i)}).run(func_80032564);
        write_u32(ram, puzzle + P::kTemplates, alloc(P::kTemplateBytes));
        write_u32(ram, read_u32(ram, puzzle + P::kTemplates), templ);
        const uint32_t route = alloc(P::kRouteBytes);
        for (uint32_t i = 0; i < P::kRouteBytes; i += 4) write_u32(ram, route + i, 0);
        write_u32(ram, puzzle + P::kRoute, route);
        Call(ram).args({route, static_cast<uint32_t>(kPieces * kWaypoints)}).run(func_800512BC);

        // The chain: record i cloned, in the world, at column i of row 0; odd ones reversed.
        uint32_t previous = 0;
        for (int i = 0; i < kPieces; i++) {
            const uint32_t r = record(i);
            Call(ram).args({r, templ}).run(func_800344C0);
            write_u32(ram, r + Piece::kPuzzle, puzzle);
            write_s32(ram, r + GameObject::kId, i == 0 ? P::kStartPieceId : (i == 1 ? P::kStationPieceId : P::kFirstTemplateId));
            Call(ram).args({world, r}).run(func_8008C148);
            // A reversed piece is turned half round, so the route runs on along the row.
            Call(ram).args({r, static_cast<uint32_t>(i), 0, static_cast<uint32_t>(2 * (i % 2)), static_cast<uint32_t>(i % 2)}).run(func_8003451C);
            if (previous != 0) {
                write_u32(ram, previous + Piece::kNext, r);
                write_u32(ram, r + Piece::kPrevious, previous);
            } else {
                write_u32(ram, puzzle + P::kFirst, r);
            }
            previous = r;
        }
        write_u32(ram, puzzle + P::kHead, previous);
        snapshot.assign(ram.rdram(), ram.rdram() + kImageBytes);
    }
    uint32_t object(uint32_t object_class, mivora_func_t* constructor) {
        auto& ram = fixture.ram;
        const uint32_t o = alloc(read_u32(ram, object_class + ObjectClass::kInstanceSize), true);
        write_u32(ram, o + GameObject::kClass, object_class);
        Call(ram).args({o, fixture.world, 0}).run(constructor);
        return o;
    }
    uint32_t alloc(uint32_t bytes, bool zero = false) {
        return Call(fixture.ram).args({bytes}).run(zero ? main_alloc_bzero : main_alloc_nozero).v0u();
    }
    uint32_t record(int i) const { return read_u32(fixture.ram, puzzle + P::kPool) + TrackPiece::kSize * static_cast<uint32_t>(i); }

    static constexpr size_t kImageBytes = 8u << 20;
    quorix_test::WorldFixture fixture;
    std::vector<uint8_t> snapshot;
    uint32_t puzzle = 0;
};

void RouteRebuildOf39Pieces(benchmark::State& state) {
    Scene scene;
    double seconds = 0.0;
    for (auto _ : state) {
        std::memcpy(scene.fixture.ram.rdram(), scene.snapshot.data(), Scene::kImageBytes);
        const auto start = std::chrono::steady_clock::now();
        Call(scene.fixture.ram).args({scene.puzzle}).run(func_8003202C);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto& ram = scene.fixture.ram;
    const uint32_t route = read_u32(ram, scene.puzzle + P::kRoute);
    state.counters["pieces"] = kPieces;
    state.counters["route_points"] = read_s32(ram, route + TrackPath::kCount);
    state.counters["route_length"] = read_f32(ram, route + TrackPath::kTotal);
    state.counters["ms_per_rebuild"] = 1e3 * seconds / static_cast<double>(state.iterations());
    state.counters["percent_of_33ms"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 33.3e-3;
}
BENCHMARK(RouteRebuildOf39Pieces)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
