// The track puzzle object: a controllable actor owning a grid on which the player lays track
// pieces, its fixed pool of piece records, its loading, the five stages (parts to place, track to
// build, markers to pass, finished), its update and control change, and the drawing of its cursor
// and marker highlights as a display list of its own.
#include <cstdio>

#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/graphics.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/memory.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "track_puzzle/track_puzzle_private.h"

using namespace quorix::game;
using namespace quorix::game::kit;
using namespace quorix::game::puzzle_detail;
namespace P = quorix::game::TrackPuzzle;
namespace Piece = quorix::game::TrackPiece;
namespace Marker = quorix::game::SequenceMarker;

namespace {

constexpr uint32_t kEntrySite = 0x8003386C;
constexpr uint32_t kDisplayHead = DisplayListHead::kAreaSize;

void attach(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle, uint32_t object) {
    if (object != 0) call(rdram, ctx, func_8008C148, {world_of(rdram, puzzle), object});
}
void detach(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle, uint32_t object) {
    if (object != 0) call(rdram, ctx, func_8008C590, {world_of(rdram, puzzle), object});
}
uint32_t stage_object(const uint8_t* rdram, uint32_t puzzle, int32_t k) {
    return read_u32(rdram, puzzle + P::kStageObjects + 4u * static_cast<uint32_t>(k));
}
uint32_t host(const uint8_t* rdram, uint32_t puzzle, int32_t k) {
    return read_u32(rdram, puzzle + P::kTimelineHosts + 4u * static_cast<uint32_t>(k));
}
// Object 117 joins the world unless it is in it already (its body index is not negative).
void attach_if_out(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle, uint32_t object) {
    if (object != 0 && call(rdram, ctx, func_800830C0, {object}) == 0) attach(rdram, ctx, puzzle, object);
}
void start_timeline(uint8_t* rdram, mivora_context* ctx, uint32_t timeline_host) {
    if (timeline_host != 0) call(rdram, ctx, func_800249EC, {timeline_host, 0, static_cast<uint32_t>(-1), f32_bits(1.0f)});
}

// Inserts a marker into the puzzle's list by ascending object id.
void insert_marker(uint8_t* rdram, uint32_t puzzle, uint32_t marker) {
    const auto id = read_s32(rdram, marker + GameObject::kId);
    uint32_t link = puzzle + P::kMarkers;
    while (read_u32(rdram, link) != 0 && read_s32(rdram, read_u32(rdram, link) + GameObject::kId) < id) {
        link = read_u32(rdram, link) + Marker::kNext;
    }
    write_u32(rdram, marker + Marker::kNext, read_u32(rdram, link));
    write_u32(rdram, link, marker);
}

// The collectible parts whose save bit is set take their slots, in part-number order.
void place_saved_parts(uint8_t* rdram, mivora_context* ctx) {
    write_s32(rdram, puzzle_data::kPartsPlaced, 0);
    uint32_t by_number[PuzzlePart::kParts] = {};
    for (uint32_t part = read_u32(rdram, puzzle_data::kFirstPart); part != 0; part = read_u32(rdram, part + PuzzlePart::kNext)) {
        const auto number = read_s32(rdram, part + PuzzlePart::kNumber);
        // Numbers outside 1..4 name no entry of the four (the game wrote around its table).
        if (number >= 1 && number <= PuzzlePart::kParts) by_number[number - 1] = part;
    }
    uint32_t slot = read_u32(rdram, puzzle_data::kFirstSlot);
    for (int32_t k = 0; k < PuzzlePart::kParts; k++) {
        const uint32_t part = by_number[k];
        if (part == 0 || (read_u32(rdram, prop_progress::kUnlockWord) & console_bit(PuzzlePart::kProgressBitBase + k + 1)) == 0) {
            continue;
        }
        if (slot == 0) {
            std::fprintf(stderr, "[puzzle] No slot left for collectible part %d\n", k + 1);
            break;
        }
        write_s32(rdram, part + PuzzlePart::kPlacedValue, PuzzlePart::kPlaced);
        call_class_slot(rdram, ctx, part, ObjectClass::kSetPosition, {slot + PartSlot::kPosition});
        write_u32(rdram, part + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
        write_u32(rdram, part + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
        write_u32(rdram, part + PuzzlePart::kSlot, slot);
        write_u32(rdram, slot + PartSlot::kOccupant, part);
        write_s32(rdram, puzzle_data::kPartsPlaced, read_s32(rdram, puzzle_data::kPartsPlaced) + 1);
        call(rdram, ctx, func_800836F0, {part, 4});
        write_u32(rdram, part + PhysicsBody::kSolverFlags,
                  read_u32(rdram, part + PhysicsBody::kSolverFlags) & ~PhysicsBody::kFlagStateOne);
        slot = read_u32(rdram, slot + PartSlot::kNext);
    }
}

} // namespace

namespace quorix::game::puzzle_detail {

uint32_t take_record(uint8_t* rdram, uint32_t puzzle) {
    const int32_t n = pool_size(rdram, puzzle);
    auto i = read_s32(rdram, puzzle + P::kPoolCursor);
    if (read_s32(rdram, pool_record(rdram, puzzle, i) + Piece::kWaypointCount) == 0) {
        return pool_record(rdram, puzzle, i);
    }
    for (int32_t step = 1; step <= n; step++) {
        i = (i + 1) % n;
        write_s32(rdram, puzzle + P::kPoolCursor, i);
        if (read_s32(rdram, pool_record(rdram, puzzle, i) + Piece::kWaypointCount) == 0 || step == n) {
            break;
        }
    }
    return pool_record(rdram, puzzle, i);
}

uint32_t lay_piece(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle, int32_t index) {
    const uint32_t record = take_record(rdram, puzzle);
    const uint32_t templ = read_u32(rdram, read_u32(rdram, puzzle + P::kTemplates) + 4u * static_cast<uint32_t>(index));
    call_class_slot(rdram, ctx, record, Piece::kSlotClone, {templ});
    call(rdram, ctx, func_8008C148, {world_of(rdram, puzzle), record});
    return record;
}

void show_markers(uint8_t* rdram, uint32_t puzzle, bool shown) {
    for (uint32_t m = read_u32(rdram, puzzle + P::kMarkers); m != 0; m = read_u32(rdram, m + Marker::kNext)) {
        const uint32_t flags = read_u32(rdram, m + GameObject::kFlags);
        write_u32(rdram, m + GameObject::kFlags, shown ? flags & ~GameObject::kFlagHidden : flags | GameObject::kFlagHidden);
    }
}

} // namespace quorix::game::puzzle_detail

// Constructor (a0 puzzle, a1, a2 for the actor constructor): a 6 x 4 grid of the game's cell size.
GAME_FUNCTION(0x80032454, func_80032454) {
    const uint32_t puzzle = a0(ctx);
    call(rdram, ctx, func_8006C090, {puzzle, a1(ctx), a2(ctx)});
    write_s32(rdram, puzzle + P::kColumns, P::kInitialColumns);
    write_s32(rdram, puzzle + P::kRows, P::kInitialRows);
    write_u32(rdram, puzzle + P::kCellWidth, read_u32(rdram, puzzle_data::kCellSize));
    write_u32(rdram, puzzle + P::kCellDepth, read_u32(rdram, puzzle_data::kCellSize));
    write_u32(rdram, puzzle + PhysicsBody::kSolverFlags, read_u32(rdram, puzzle + PhysicsBody::kSolverFlags) | P::kFlagPathDriving);
}

// The ring search (a0 puzzle -> v0 a record of the pool).
GAME_FUNCTION(0x800324A8, func_800324A8) { set_v0(ctx, take_record(rdram, a0(ctx))); }

// Builds a piece record in place (a0 world, a1 value, a2 620-byte record): cleared, of the piece
// class, constructed, then out of the world again.
GAME_FUNCTION(0x80032564, func_80032564) {
    const uint32_t world = a0(ctx), value = a1(ctx), record = a2(ctx);
    zero_words(rdram, record, Piece::kSize / 4);
    write_u32(rdram, record + GameObject::kClass, Piece::kClass);
    call_address(rdram, ctx, read_u32(rdram, Piece::kClass + ObjectClass::kConstruct), {record, world, value});
    call(rdram, ctx, func_8008C590, {world, record});
}

// Frees a pool record (a1).
GAME_FUNCTION(0x800338D0, func_800338D0) { write_s32(rdram, a1(ctx) + Piece::kWaypointCount, 0); }

// Edge latch (a0 word A, a1 word B): B takes A's value; A becomes 1 exactly when it rose from B's.
GAME_FUNCTION(0x800338B0, func_800338B0) {
    const uint32_t at_a = a0(ctx), at_b = a1(ctx);
    const uint32_t a = read_u32(rdram, at_a), b = read_u32(rdram, at_b);
    write_u32(rdram, at_b, a);
    write_u32(rdram, at_a, a != 0 && b == 0 ? 1 : 0);
}

// Load (a0 puzzle): fixed in place; the pool built; children sorted into the train, the mount
// parts, the grid origin, the markers (by id) and the piece templates; the stage objects and
// timeline hosts found; the saved parts placed; then the stage the save and the level flags give.
GAME_FUNCTION(0x80032E24, func_80032E24) {
    const uint32_t puzzle = a0(ctx);
    const uint32_t world = world_of(rdram, puzzle);
    write_u32(rdram, puzzle + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
    write_u32(rdram, puzzle + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
    write_u32(rdram, puzzle + P::kStepTime, read_u32(rdram, puzzle_data::kStepRepeat));
    write_u32(rdram, puzzle + GameObject::kRadius, read_u32(rdram, puzzle_data::kCullRadius));
    write_u32(rdram, puzzle + P::kMountPartA, 0);
    write_u32(rdram, puzzle + P::kMountPartB, 0);
    write_s32(rdram, puzzle + P::kWord244, 2);
    call(rdram, ctx, func_80083734, {puzzle});

    const int32_t n = pool_size(rdram, puzzle);
    write_s32(rdram, puzzle + P::kPoolCursor, 0);
    write_u32(rdram, puzzle + P::kPool, call(rdram, ctx, main_alloc_nozero, {Piece::kSize * static_cast<uint32_t>(n)}));
    for (int32_t i = 0; i < n; i++) {
        call(rdram, ctx, func_80032564, {world, 0, pool_record(rdram, puzzle, i)});
    }
    write_s32(rdram, puzzle + P::kTemplateCount, P::kTemplateSlots);
    write_u32(rdram, puzzle + P::kTemplates, call(rdram, ctx, main_alloc_bzero, {P::kTemplateBytes}));
    write_u32(rdram, puzzle + P::kMarkers, 0);
    write_s32(rdram, puzzle + P::kMarkerCount, 0);

    for (int32_t c = child_count(rdram, puzzle) - 1; c >= 0; c--) {
        const uint32_t ch = child(rdram, puzzle, c);
        const auto id = read_s32(rdram, ch + GameObject::kId);
        if (id == P::kMountPartAId) {
            write_u32(rdram, puzzle + P::kMountPartA, ch);
        } else if (id == P::kMountPartBId) {
            write_u32(rdram, puzzle + P::kMountPartB, ch);
        } else if (id == P::kOriginId) {
            call(rdram, ctx, func_8006B430, {ch, puzzle + P::kOrigin});
            call(rdram, ctx, func_8008C590, {world, ch});
        } else if (id == P::kTrainId) {
            write_u32(rdram, puzzle + P::kTrain, ch);
            write_u32(rdram, ch + TrackTrain::kPuzzle, puzzle);
            call_class_slot(rdram, ctx, ch, prop_slots::kHolder, {0});
            write_u32(rdram, ch + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
            write_u32(rdram, ch + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
            StackFrame frame(rdram, ctx, 0x28);
            const uint32_t v = frame.at(0x18);
            store_vec3(rdram, v, scale(load_vec3(rdram, ch + PhysicsBody::kLinearAxis), read_f32(rdram, puzzle_data::kTrainVelocityScale)));
            call_class_slot(rdram, ctx, ch, ObjectClass::kSetVelocity, {v});
            const uint32_t part_a = call_class_slot(rdram, ctx, ch, ObjectClass::kLookup, {static_cast<uint32_t>(P::kTrainPartA)});
            const uint32_t part_b = call_class_slot(rdram, ctx, ch, ObjectClass::kLookup, {static_cast<uint32_t>(P::kTrainPartB)});
            call_with_stack(rdram, ctx, func_80084A00, {ch + TrackTrain::kMount, ch, part_a, part_b, math_data::kZeroVector});
        } else if (call(rdram, ctx, func_80050840, {ch, static_cast<uint32_t>(P::kMarkerClass)}) != 0) {
            write_u32(rdram, ch + Marker::kPuzzle, puzzle);
            insert_marker(rdram, puzzle, ch);
            write_u32(rdram, ch + GameObject::kFlags, read_u32(rdram, ch + GameObject::kFlags) | GameObject::kFlagHidden);
            write_u32(rdram, ch + Marker::kDueWord, read_u32(rdram, ch + Marker::kDueWord) & ~Marker::kDue);
            write_s32(rdram, puzzle + P::kMarkerCount, read_s32(rdram, puzzle + P::kMarkerCount) + 1);
        } else if (id >= P::kFirstTemplateId && id <= P::kLastTemplateId) {
            // Only ids 118..137 are templates; another child has no slot of the 20.
            write_u32(rdram, ch + Piece::kPuzzle, puzzle);
            call_class_slot(rdram, ctx, ch, prop_slots::kHolder, {0});
            call(rdram, ctx, func_80050D5C, {ch});
            const auto waypoints = read_s32(rdram, ch + Piece::kWaypointCount);
            if (waypoints > read_s32(rdram, puzzle_data::kLargestWaypoints)) write_s32(rdram, puzzle_data::kLargestWaypoints, waypoints);
            zero_words(rdram, ch + GameObject::kLocalPosition, 3);
            zero_words(rdram, ch + GameObject::kWorldPosition, 3);
            write_u32(rdram, read_u32(rdram, puzzle + P::kTemplates) + 4u * static_cast<uint32_t>(id - P::kFirstTemplateId), ch);
            write_u32(rdram, ch + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
            write_u32(rdram, ch + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
            write_s32(rdram, ch + Piece::kTemplate, id - P::kFirstTemplateId);
        }
    }
    int32_t index = 0;
    for (uint32_t m = read_u32(rdram, puzzle + P::kMarkers); m != 0; m = read_u32(rdram, m + Marker::kNext)) {
        write_s32(rdram, m + Marker::kIndex, index++);
    }
    for (int32_t k = 0; k < 4; k++) {
        const uint32_t o = call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(P::kFirstStageId + k)});
        write_u32(rdram, puzzle + P::kStageObjects + 4u * static_cast<uint32_t>(k), o);
        detach(rdram, ctx, puzzle, o);
    }
    for (int32_t k = 0; k < 3; k++) {
        write_u32(rdram, puzzle + P::kTimelineHosts + 4u * static_cast<uint32_t>(k),
                  call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(P::kFirstHostId + k)}));
    }
    place_saved_parts(rdram, ctx);

    start_timeline(rdram, ctx, host(rdram, puzzle, 0));
    int32_t stage = 1;
    if (read_s32(rdram, puzzle_data::kPartsPlaced) == PuzzlePart::kParts) {
        stage = 2;
        if (host(rdram, puzzle, 0) != 0) call(rdram, ctx, func_80024A7C, {host(rdram, puzzle, 0), 0});
    }
    if (call(rdram, ctx, func_80042A28, {static_cast<uint32_t>(marker_data::kFlagRoute)}) != 0) {
        stage = 3;
        start_timeline(rdram, ctx, host(rdram, puzzle, 1));
        if (host(rdram, puzzle, 1) != 0) call(rdram, ctx, func_80024A7C, {host(rdram, puzzle, 1), 0});
    }
    if (call(rdram, ctx, func_80042A28, {static_cast<uint32_t>(marker_data::kFlagFinished)}) != 0) {
        stage = 4;
        if (host(rdram, puzzle, 2) != 0) call(rdram, ctx, func_80024B0C, {host(rdram, puzzle, 2), 0, static_cast<uint32_t>(-1)});
    }
    call(rdram, ctx, func_80032A20, {puzzle, static_cast<uint32_t>(stage)});
}

// Raises the stage (a0 puzzle, a1 stage): nothing at or below the current stage or above 4;
// otherwise the objects of the stage come and go, the track starts where needed, markers show
// in stage 3 and hide in stage 4.
GAME_FUNCTION(0x80032A20, func_80032A20) {
    const uint32_t puzzle = a0(ctx);
    const auto s = static_cast<int32_t>(a1(ctx));
    const auto l = read_s32(rdram, puzzle + P::kStage);
    if (!(l < s && s <= P::kStages)) {
        return;
    }
    switch (s) {
    case 1:
        if (read_u32(rdram, puzzle + P::kTrain) != 0) call(rdram, ctx, func_80050D5C, {read_u32(rdram, puzzle + P::kTrain)});
        attach(rdram, ctx, puzzle, stage_object(rdram, puzzle, 0));
        break;
    case 2:
        if (l == 1) detach(rdram, ctx, puzzle, stage_object(rdram, puzzle, 0));
        attach_if_out(rdram, ctx, puzzle, stage_object(rdram, puzzle, 3));
        attach(rdram, ctx, puzzle, stage_object(rdram, puzzle, 1));
        call(rdram, ctx, func_8003269C, {puzzle});
        if (l != 0) start_timeline(rdram, ctx, host(rdram, puzzle, 0));
        break;
    case 3:
        if (l == 0) call(rdram, ctx, func_8003269C, {puzzle});
        show_markers(rdram, puzzle, true);
        if (l == 2) detach(rdram, ctx, puzzle, stage_object(rdram, puzzle, 1));
        attach_if_out(rdram, ctx, puzzle, stage_object(rdram, puzzle, 3));
        attach(rdram, ctx, puzzle, stage_object(rdram, puzzle, 2));
        break;
    case 4:
        if (l != 0) {
            detach(rdram, ctx, puzzle, stage_object(rdram, puzzle, 2));
        } else {
            call(rdram, ctx, func_8003269C, {puzzle});
            attach_if_out(rdram, ctx, puzzle, stage_object(rdram, puzzle, 3));
        }
        show_markers(rdram, puzzle, false);
        break;
    default:
        break;
    }
    write_s32(rdram, puzzle + P::kStage, s);
}

// The start of the track (a0 puzzle): the train into the world in stage 1, the puzzle's mount
// record, the start and station pieces at columns 2 and 3 of row 0, the cursor after them, the
// route record sized for the pool's largest route, and the first route.
GAME_FUNCTION(0x8003269C, func_8003269C) {
    const uint32_t puzzle = a0(ctx);
    if (read_s32(rdram, puzzle + P::kStage) == 1) attach(rdram, ctx, puzzle, read_u32(rdram, puzzle + P::kTrain));
    call_with_stack(rdram, ctx, func_80084A00,
                    {puzzle + P::kMount, puzzle, read_u32(rdram, puzzle + P::kMountPartA), read_u32(rdram, puzzle + P::kMountPartB),
                     math_data::kZeroVector});
    const uint32_t first = lay_piece(rdram, ctx, puzzle, P::kStartTemplate);
    call_with_stack(rdram, ctx, func_8003451C, {first, 2, 0, 1, 1});
    write_s32(rdram, first + Piece::kEntry, 0);
    write_s32(rdram, first + Piece::kKind, 1);
    write_u32(rdram, puzzle + P::kFirst, first);
    write_u32(rdram, puzzle + P::kHead, first);
    const uint32_t second = lay_piece(rdram, ctx, puzzle, P::kStationTemplate);
    call_with_stack(rdram, ctx, func_8003451C, {second, 3, 0, 1, 1});
    write_s32(rdram, second + Piece::kEntry, 0);
    write_s32(rdram, second + Piece::kKind, 1);
    write_u32(rdram, first + Piece::kNext, second);
    write_u32(rdram, second + Piece::kPrevious, first);
    write_u32(rdram, puzzle + P::kHead, second);
    write_s32(rdram, puzzle + P::kColumn, P::kCursorStartColumn);
    write_s32(rdram, puzzle + P::kRow, 0);
    const uint32_t route = call(rdram, ctx, main_alloc_bzero, {P::kRouteBytes});
    write_u32(rdram, puzzle + P::kRoute, route);
    call(rdram, ctx, func_800512BC,
         {route, static_cast<uint32_t>(pool_size(rdram, puzzle) * read_s32(rdram, puzzle_data::kLargestWaypoints))});
    call(rdram, ctx, func_8003202C, {puzzle});
}

// Update (a0 puzzle, a1 f32 dt): the body update (and the mount service from stage 2); in stage 1
// the placed parts are counted and recorded, and the fourth raises stage 2; in stage 2 level
// flag 6 raises stage 3.
GAME_FUNCTION(0x80033FFC, func_80033FFC) {
    const uint32_t puzzle = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_80080E80, {puzzle, dt});
    const auto stage = read_s32(rdram, puzzle + P::kStage);
    if (stage >= 2) call(rdram, ctx, func_80084E14, {puzzle + P::kMount, dt});
    if (stage == 1) {
        int32_t count = 0;
        for (uint32_t slot = read_u32(rdram, puzzle_data::kFirstSlot); slot != 0; slot = read_u32(rdram, slot + PartSlot::kNext)) {
            const uint32_t occupant = read_u32(rdram, slot + PartSlot::kOccupant);
            if (occupant == 0) continue;
            count++;
            const int32_t bit = PuzzlePart::kProgressBitBase + read_s32(rdram, occupant + PuzzlePart::kNumber);
            write_u32(rdram, prop_progress::kUnlockWord, read_u32(rdram, prop_progress::kUnlockWord) | console_bit(bit));
        }
        if (count != read_s32(rdram, puzzle_data::kPartsPlaced) && count == PuzzlePart::kParts) {
            call(rdram, ctx, func_80032A20, {puzzle, 2});
        }
        write_s32(rdram, puzzle_data::kPartsPlaced, count);
    } else if (stage == 2 && call(rdram, ctx, func_80042A28, {static_cast<uint32_t>(marker_data::kFlagRoute)}) != 0) {
        call(rdram, ctx, func_80032A20, {puzzle, 3});
    }
}

// Control change (a0 puzzle, a1 gained, a2 other): the markers' scale words kept and cut to a
// sixth while controlled (the first eight: the save area holds eight), and back on losing it;
// the camera's request flag; the actor's control change.
GAME_FUNCTION(0x80033958, func_80033958) {
    const uint32_t puzzle = a0(ctx), gained = a1(ctx), other = a2(ctx);
    uint32_t slot = puzzle_data::kSavedScales;
    int32_t saved = 0;
    for (uint32_t m = read_u32(rdram, puzzle + P::kMarkers); m != 0 && saved < P::kMarkersSaved;
         m = read_u32(rdram, m + Marker::kNext), slot += 2, saved++) {
        if (gained != 0) {
            const uint16_t scale_word = read_u16(rdram, m + Marker::kScale);
            write_u16(rdram, slot, scale_word);
            write_u16(rdram, m + Marker::kScale, static_cast<uint16_t>(scale_word / 6u));
        } else {
            write_u16(rdram, m + Marker::kScale, read_u16(rdram, slot));
        }
    }
    call(rdram, ctx, func_8003CA8C, {CameraRecord::kAddress, 0});
    call(rdram, ctx, func_8006C1E4, {puzzle, gained, other});
}

// Draw (a0 puzzle, a1 camera): the standard draw; while controlled the cursor quad and, in stage
// 3, a highlight under each marker, as one display list in the render list.
MOD_PROTECTED(func_80033468);
GAME_FUNCTION(0x80033468, func_80033468) {
    const uint32_t puzzle = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {puzzle, camera});
    if ((read_u32(rdram, puzzle + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagPlayer) == 0) {
        return;
    }
    write_u32(rdram, DisplayListHead::kRenderStateCache, 0);
    const uint32_t start = read_u32(rdram, DisplayListHead::kWriteCursor);
    StackFrame frame(rdram, ctx, 0x40);
    const uint32_t centre = frame.at(0x20), point = frame.at(0x2C);
    const Vec3 origin = load_vec3(rdram, puzzle + P::kOrigin);
    const float w = read_f32(rdram, puzzle + P::kCellWidth), d = read_f32(rdram, puzzle + P::kCellDepth);
    store_vec3(rdram, centre, {static_cast<float>(read_s32(rdram, puzzle + P::kColumn)) * w + origin[0],
                               static_cast<float>(read_s32(rdram, puzzle + P::kRow)) * d + origin[1],
                               origin[2] + read_f32(rdram, puzzle_data::kCursorLift)});
    call_with_stack(rdram, ctx, func_8006EF70,
                    {centre, kUnitY, kUnitX, camera, f32_bits(w), f32_bits(d), read_u32(rdram, puzzle_data::kCursorColour)});
    if (read_s32(rdram, puzzle + P::kStage) == 3) {
        for (uint32_t m = read_u32(rdram, puzzle + P::kMarkers); m != 0; m = read_u32(rdram, m + Marker::kNext)) {
            store_vec3(rdram, point, {0.0f, 0.0f, -read_f32(rdram, m + GameObject::kRadius)});
            call(rdram, ctx, func_8001FDB4, {m, 0, point, centre});
            write_f32(rdram, centre + Vec3f::kZ, read_f32(rdram, centre + Vec3f::kZ) - read_f32(rdram, puzzle_data::kMarkerLower));
            call_with_stack(rdram, ctx, func_8006EF70,
                            {centre, kUnitZ, kUnitX, camera, read_u32(rdram, puzzle_data::kMarkerWidth),
                             read_u32(rdram, puzzle_data::kMarkerDepth), read_u32(rdram, puzzle_data::kMarkerColour)});
        }
    }
    append_command(rdram, kDisplayHead, puzzle_data::kEndOfList, 0);
    const uint32_t config = read_u32(rdram, DisplayListHead::kRenderStateCache);
    const uint32_t b0 = config >> 24, b1 = (config >> 16) & 0xFF, b2 = (config >> 8) & 0xFF;
    const bool complete = (b0 >> 4) != 0 && (b0 & 0xF) != 0 && b1 != 0 && b2 != 0;
    quorix_presentation_callsite(ctx, function_address::add_render_entry, kEntrySite);
    call_with_stack(rdram, ctx, add_render_entry, {start, 0, 0, 0, complete ? config : 0, 255});
}
