// The track puzzle's fixture: the game data the puzzle, its pieces, the route and the train read;
// the piece class at its game-data address and the templates' class; a puzzle of the real constructor with 20 templates
// (each with its path child and, when asked, keys), the train with its two parts, the grid
// origin, the mount parts and markers as its children; the collectible parts and their slots; the
// level flags. Include after lower_object_fakes.h.
#pragma once

#include <numbers>
#include <vector>

#include "lower_world.h"
#include "quorix_game/camera.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/path.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/track_puzzle.h"

namespace puzzle_test {

using namespace lower_test;
namespace P = quorix::game::TrackPuzzle;
namespace Piece = quorix::game::TrackPiece;
namespace T = quorix::game::TrackTrain;
namespace Marker = quorix::game::SequenceMarker;

inline constexpr float kCell = 4.0f;
// The fixture's templates: 0 straight, 1 left turn, 2 right turn, 3 a short straight that may
// cross 0; 17 and 18 the start and the station (straight along local y, used reversed).
inline constexpr int32_t kStraight = 0, kLeft = 1, kRight = 2, kShort = 3;
inline constexpr uint32_t kRecord = 0x80760000;   // the current level record
inline constexpr uint32_t kSlots = 0x80761000;    // part slots, 0x40 apart

// The stick that steps in direction e (with the camera looking along x).
inline std::array<float, 2> stick_for(int32_t e) {
    static constexpr float xs[4] = {0, -1, 0, 1}, ys[4] = {1, 0, -1, 0};
    return {xs[e & 3], ys[e & 3]};
}

struct PuzzleOptions {
    int32_t markers = 3;
    std::vector<int32_t> keys_per_template = {};   // keys on template 0.. (each at waypoint 1)
    bool with_train = true;
    bool stage_objects = false;
    std::vector<int32_t> extra_children = {};       // further piece-class children by id
};

class PuzzleWorld : public LowerWorld {
protected:
    void SetUp() override {
        LowerWorld::SetUp();
        plant_data();
        plant_classes();
        ram.set_word(save_data_record(), kRecord);
        for (uint32_t i = 0; i < LevelProgress::kSize; i += 4) ram.set_word(kRecord + i, 0);
    }
    static uint32_t save_data_record() { return progress::kCurrentRecordWord; }

    void plant_data() {
        ram.set_f32(puzzle_data::kCellSize, kCell);
        ram.set_f32(puzzle_data::kIdleStep, -1.0f);
        ram.set_f32(puzzle_data::kStepRepeat, -1.0f);
        ram.set_f32(puzzle_data::kRepeatDelay, 0.25f);
        ram.set_f32(puzzle_data::kStickThreshold, 0.5f);
        ram.set_f32(puzzle_data::kStraightAbove, 3 * std::numbers::pi_v<float> / 4);
        ram.set_f32(puzzle_data::kStraightBelow, std::numbers::pi_v<float> / 4);
        ram.set_f32(puzzle_data::kTurnAngleA, std::numbers::pi_v<float> / 2);
        ram.set_f32(puzzle_data::kTurnAngleB, 1.0f);
        ram.set_f32(puzzle_data::kKeyNearest, 0.5f);
        ram.set_f32(puzzle_data::kMarkerReach, 1.5f);
        ram.set_word(puzzle_data::kLargestWaypoints, 0);
        const int32_t dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
        for (uint32_t e = 0; e < 4; e++) {
            set_s32(puzzle_data::kStepX + 4 * e, dx[e]);
            set_s32(puzzle_data::kStepY + 4 * e, dy[e]);
        }
        // The choice table: the turn picks the template; the buttons change nothing; new pieces are
        // of kind 0 and used forwards.
        for (uint32_t kind = 0; kind < 2; kind++) {
            for (uint32_t turn = 0; turn < 4; turn++) {
                const int32_t templ = turn == 1 ? kLeft : (turn == 3 ? kRight : kStraight);
                for (uint32_t b = 0; b < 4; b++) {
                    const uint32_t e = puzzle_data::kChoices + PieceChoice::kKindStride * kind + PieceChoice::kTurnStride * turn +
                                       PieceChoice::kSize * b;
                    ram.set_words(e, {static_cast<uint32_t>(templ), 0, 0, 0});
                }
            }
        }
        // Crossings: a straight over a straight at a quarter turn, and the short straight over a
        // straight at relative orientation 1 (listed one way only).
        for (uint32_t i = 0; i < PieceCrossing::kCount; i++) ram.set_words(puzzle_data::kCrossings + PieceCrossing::kSize * i, {9, 0, 0});
        ram.set_words(puzzle_data::kCrossings, {1, kStraight, kStraight});
        ram.set_words(puzzle_data::kCrossings + PieceCrossing::kSize, {3, kStraight, kStraight});
        ram.set_words(puzzle_data::kCrossings + 2 * PieceCrossing::kSize, {1, kShort, kStraight});
        // The camera looks along x: stick up steps in direction 0.
        set_vec(CameraRecord::kAddress + CameraRecord::kForward, {1, 0, 0});
        // Routes: points closer than 1e-3 merge; plain scales.
        set_f64(track_data::kMinimumSpacing, 1e-3);
        for (uint32_t unit : {track_data::kDirectionScale, track_data::kPositionScale, track_data::kProjectionScale,
                              track_data::kUpdateScale, track_data::kDriveScale, track_data::kAttachScale}) {
            ram.set_f32(unit, 1.0f);
        }
        // The train: R = 3, X = 1, the stop point at 6, a ramp of 1 s, the stop tolerance 0.05,
        // the slow zone at 1, the low speed 2, the brake zone 4, the rider leaves after 1 s.
        ram.set_f32(train_data::kTopSpeed, 3.0f);
        ram.set_f32(train_data::kUnit, 1.0f);
        ram.set_f32(train_data::kStopDistance, 6.0f);
        ram.set_f32(train_data::kRampTime, 1.0f);
        set_f64(train_data::kStopTolerance, 0.05);
        ram.set_f32(train_data::kSlowSpeed, 1.0f);
        ram.set_f32(train_data::kLowSpeed, 2.0f);
        ram.set_f32(train_data::kBrakeZone, 4.0f);
        ram.set_f32(train_data::kRiderLeaves, 1.0f);
        ram.set_f32(train_data::kVelocityScale, 1.0f);
        ram.set_f32(train_data::kEntryTurnA, std::numbers::pi_v<float> / 2);
        ram.set_f32(train_data::kEntryTurnB, 1.0f);
        ram.set_f32(train_data::kReversedTurn, std::numbers::pi_v<float>);
        for (uint32_t d : {train_data::kSoundSpan, train_data::kRunPitchSpan, train_data::kSoundVolumeDivisor,
                           train_data::kRunVolumeDivisor}) {
            ram.set_f32(d, 1.0f);
        }
    }

    void plant_classes() {
        const auto nothing_at = function(nothing);
        piece_class = quorix_test::lower::body_class(ram, TrackPiece::kClass, kAnyBody, 50, 0, TrackPiece::kSize)
                          .slot(ObjectClass::kConstruct, func_8007F580, function_address::func_8007F580)
                          .slot(Piece::kSlotClone, func_800344C0, function(func_800344C0))
                          .slot(prop_slots::kHolder, nothing, nothing_at)
                          .address();
        // The templates' own class: its set-up (also run when a template leaves the world) is the
        // template load; clones keep the piece class of their records.
        template_class = body_class(17, 54, 0, TrackPiece::kSize)
                             .slot(ObjectClass::kConstruct, func_8007F580, function_address::func_8007F580)
                             .slot(ObjectClass::kSetUp, func_80034294, function(func_80034294))
                             .slot(prop_slots::kHolder, nothing, nothing_at)
                             .address();
        puzzle_class = body_class(10, 51, 0, 0x330)
                           .slot(ObjectClass::kConstruct, func_80032454, function(func_80032454))
                           .slot(ObjectClass::kSetUp, func_80032E24, function(func_80032E24))
                           .slot(ObjectClass::kTick, func_80033FFC, function(func_80033FFC))
                           .slot(ObjectClass::kControlInput, func_80033A24, function(func_80033A24))
                           .address();
        train_class = body_class(11, 52, 0, 0x2D0)
                          .slot(ObjectClass::kConstruct, func_80034664, function(func_80034664))
                          .slot(ObjectClass::kTick, func_80034A00, function(func_80034A00))
                          .slot(prop_slots::kHolder, nothing, nothing_at)
                          .address();
        marker_class = body_class(12, P::kMarkerClass)
                           .slot(ObjectClass::kConstruct, func_8007F580, function_address::func_8007F580)
                           .slot(ObjectClass::kTick, func_80032C74, function(func_80032C74))
                           .address();
        part_class = body_class(13, 53).slot(ObjectClass::kConstruct, func_8007F580, function_address::func_8007F580).address();
        key_class = quorix_test::ClassBuilder(ram, class_at(14)).parent(kAnyObject).id(P::kKeyClass).instance_size(0x130)
                        .slot(ObjectClass::kMessage, nothing, nothing_at)
                        .slot(ObjectClass::kPostUpdate, func_800508A4, function_address::func_800508A4).address();
        plain_class = quorix_test::ClassBuilder(ram, class_at(15)).parent(kAnyObject).id(30).instance_size(0x130)
                          .slot(ObjectClass::kMessage, nothing, nothing_at)
                          .slot(ObjectClass::kPostUpdate, func_800508A4, function_address::func_800508A4).address();
    }
    static void nothing(uint8_t*, mivora_context*) {}

    // A plain object (not a body) under a parent.
    uint32_t plain(uint32_t object_class, uint32_t parent, int32_t id) { return make(object_class, func_80050868, parent, id); }

    // Waypoints in the piece's frame: straight along x, quarter circles, the short straight, and
    // the start pieces along y.
    static std::vector<Vec> waypoints(int32_t index) {
        const float h = kCell / 2;
        switch (index) {
        case kStraight:
            return {{-h, 0, 0}, {0, 0, 0}, {h, 0, 0}};
        case kLeft:
        case kRight: {
            // A quarter circle about (h, +-h): in at (0, h) moving -y (left) or at (0, -h) moving
            // +y (right), out at (h, 0) moving +x.
            std::vector<Vec> out;
            const float s = index == kLeft ? 1.0f : -1.0f;
            for (int k = 0; k <= 4; k++) {
                const float a = std::numbers::pi_v<float> * (1.0f + static_cast<float>(k) / 8);
                out.push_back({h + h * std::cos(a), s * (h + h * std::sin(a)), 0});
            }
            return out;
        }
        case kShort:
            return {{-h / 2, 0, 0}, {h / 2, 0, 0}};
        default:
            return {{0, -h, 0}, {0, 0, 0}, {0, h, 0}};
        }
    }

    // The puzzle and its children, then its load.
    using Options = PuzzleOptions;
    uint32_t build() { return build(PuzzleOptions{}); }
    uint32_t build(const PuzzleOptions& o) {
        puzzle = make(puzzle_class, func_80032454, 0, 100);
        plain_origin = plain(plain_class, puzzle, P::kOriginId);
        set_vec(plain_origin + neighbour::AnchorPoint::kPoint, {0, 0, 0});
        body(part_class, puzzle, P::kMountPartAId);
        body(part_class, puzzle, P::kMountPartBId);
        for (int32_t i = 0; i < 20; i++) {
            const int32_t id = P::kFirstTemplateId + i;
            const uint32_t t = make(template_class, func_8007F580, puzzle, id);
            templates.push_back(t);
            const uint32_t path = plain(plain_class, t, id + 20);
            const auto points = waypoints(i);
            const uint32_t array = Call(ram).args({12u * static_cast<uint32_t>(points.size())}).run(main_alloc_bzero).v0u();
            for (size_t k = 0; k < points.size(); k++) set_vec(array + 12 * static_cast<uint32_t>(k), points[k]);
            ram.set_word(path + PathRecord::kCount, static_cast<uint32_t>(points.size()));
            ram.set_word(path + PathRecord::kPoints, array);
            const int32_t keys = static_cast<size_t>(i) < o.keys_per_template.size() ? o.keys_per_template[static_cast<size_t>(i)] : 0;
            for (int32_t k = 0; k < keys; k++) {
                const uint32_t key = plain(key_class, t, 900 + k);
                set_vec(key + neighbour::AnchorPoint::kPoint, points[1]);
                for (uint32_t m = 0; m < 9; m++) ram.set_f32(key + neighbour::AnchorPoint::kRotation + 4 * m, m % 4 == 0 ? 1.0f : 0.0f);
            }
        }
        if (o.with_train) {
            train = make(train_class, func_80034664, puzzle, P::kTrainId);
            body(part_class, train, P::kTrainPartA);
            body(part_class, train, P::kTrainPartB);
        }
        // Markers in reverse id order: the list sorts them.
        for (int32_t m = o.markers - 1; m >= 0; m--) {
            markers.insert(markers.begin(), body(marker_class, puzzle, 300 + m));
        }
        for (int32_t id : o.extra_children) extras.push_back(make(template_class, func_8007F580, puzzle, id));
        if (o.stage_objects) {
            for (int32_t k = 0; k < 4; k++) stage_objects.push_back(body(part_class, 0, P::kFirstStageId + k));
        }
        Call(ram).args({puzzle}).run(func_80032E24);
        return puzzle;
    }

    // Level flag n of the current record.
    void set_flag(int32_t n) { ram.set_half(kRecord + LevelProgress::kFlags, static_cast<uint16_t>(ram.half(kRecord + LevelProgress::kFlags) | (1u << n))); }

    // Four collectible parts (numbers 1..4) and `slots` slots; the save word's bits as given.
    void plant_parts(int32_t slots, uint32_t save_bits, std::vector<int32_t> numbers = {1, 2, 3, 4}) {
        uint32_t previous = 0;
        for (int32_t n : numbers) {
            const uint32_t part = body(part_class, 0, 400 + n);
            set_s32(part + PuzzlePart::kNumber, n);
            ram.set_word(part + PuzzlePart::kNext, previous);
            previous = part;
            parts.push_back(part);
        }
        ram.set_word(puzzle_data::kFirstPart, previous);
        uint32_t next = 0;
        for (int32_t s = slots - 1; s >= 0; s--) {
            const uint32_t slot = kSlots + 0x40u * static_cast<uint32_t>(s);
            for (uint32_t i = 0; i < 0x40; i += 4) ram.set_word(slot + i, 0);
            set_vec(slot + PartSlot::kPosition, {10.0f + static_cast<float>(s), 0, 0});
            ram.set_word(slot + PartSlot::kNext, next);
            next = slot;
        }
        ram.set_word(puzzle_data::kFirstSlot, next);
        ram.set_word(prop_progress::kUnlockWord, save_bits);
    }

    // The chain from the first piece, as (column, row) pairs.
    std::vector<std::pair<int32_t, int32_t>> chain() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (uint32_t p = ram.word(puzzle + P::kFirst); p != 0; p = ram.word(p + Piece::kNext)) {
            out.emplace_back(s32(p + Piece::kColumn), s32(p + Piece::kRow));
        }
        return out;
    }
    uint32_t route() const { return ram.word(puzzle + P::kRoute); }
    int32_t closed() const { return static_cast<int32_t>(ram.word(route() + TrackPath::kLooped)); }
    int32_t stage() const { return static_cast<int32_t>(ram.word(puzzle + P::kStage)); }
    uint32_t record(int32_t i) const { return ram.word(puzzle + P::kPool) + Piece::kSize * static_cast<uint32_t>(i); }

    // One control-input call with the stick towards direction e (or at rest with e < 0) and the
    // buttons held and pressed.
    void steer(int32_t e, uint16_t held = 0, uint16_t pressed = 0) {
        const auto s = e < 0 ? std::array<float, 2>{0, 0} : stick_for(e);
        quorix_test::lower::write_controller(ram, controller, s[0], s[1], held, pressed);
        Call(ram).args({puzzle, controller, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_80033A24);
    }

    uint32_t piece_class = 0, template_class = 0, puzzle_class = 0, train_class = 0, marker_class = 0, part_class = 0, key_class = 0, plain_class = 0;
    uint32_t puzzle = 0, train = 0, plain_origin = 0;
    std::vector<uint32_t> templates, markers, parts, stage_objects, extras;
    const uint32_t controller = kScratch + 0x3000;
};

} // namespace puzzle_test
