// Laying and taking up track pieces while the player controls the puzzle: the stick moves a cursor
// over the grid and each step lays a piece chosen by the last piece's kind, the turn and the
// buttons held; stepping back, or a button, takes the last piece up. A cell holds a second piece
// only where the crossing table allows. Also the piece templates' load, the clone of a template
// into a pool record, a piece's placement on the grid and its draw.
#include <cstdio>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/input.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/memory.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/path.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "track_puzzle/track_puzzle_private.h"

using namespace quorix::game;
using namespace quorix::game::kit;
using namespace quorix::game::puzzle_detail;
namespace P = quorix::game::TrackPuzzle;
namespace Piece = quorix::game::TrackPiece;

namespace {

constexpr uint32_t kDrawSite = 0x8003265C;

int32_t field(const uint8_t* rdram, uint32_t object, uint32_t offset) { return read_s32(rdram, object + offset); }

// The crossing table allows template a (new) and b (existing) in one cell at relative
// orientation s, in either order.
bool may_cross(const uint8_t* rdram, int32_t s, int32_t a, int32_t b) {
    for (int32_t i = 0; i < PieceCrossing::kCount; i++) {
        const uint32_t e = puzzle_data::kCrossings + PieceCrossing::kSize * static_cast<uint32_t>(i);
        const int32_t rel = read_s32(rdram, e + PieceCrossing::kRelative), ea = read_s32(rdram, e + PieceCrossing::kA),
                      eb = read_s32(rdram, e + PieceCrossing::kB);
        if ((rel == s && ea == a && eb == b) || (rel == ((-s) & 3) && ea == b && eb == a)) {
            return true;
        }
    }
    return false;
}

uint32_t second_piece(const uint8_t* rdram, uint32_t puzzle) {
    return read_u32(rdram, read_u32(rdram, puzzle + P::kFirst) + Piece::kNext);
}

void rebuild(uint8_t* rdram, mivora_context* ctx, uint32_t puzzle) { call(rdram, ctx, func_8003202C, {puzzle}); }

} // namespace

// Takes the last piece up (a0 puzzle): never the two start pieces. The cursor goes back to its
// cell, the record is freed, the route is no longer closed.
GAME_FUNCTION(0x800338D8, func_800338D8) {
    const uint32_t puzzle = a0(ctx);
    const uint32_t last = read_u32(rdram, puzzle + P::kHead);
    if (last == second_piece(rdram, puzzle)) {
        return;
    }
    const uint32_t previous = read_u32(rdram, last + Piece::kPrevious);
    write_u32(rdram, puzzle + P::kHead, previous);
    write_u32(rdram, previous + Piece::kNext, 0);
    write_s32(rdram, puzzle + P::kColumn, field(rdram, last, Piece::kColumn));
    write_s32(rdram, puzzle + P::kRow, field(rdram, last, Piece::kRow));
    call(rdram, ctx, func_8008C590, {world_of(rdram, puzzle), last});
    write_s32(rdram, last + Piece::kWaypointCount, 0);
    write_s32(rdram, read_u32(rdram, puzzle + P::kRoute) + TrackPath::kLooped, 0);
    call(rdram, ctx, play_sound, {static_cast<uint32_t>(puzzle_data::kTakeUpSound), 0, 128, 128});
}

// Control input (a0 puzzle, a1 ControllerState, a2 f32 dt): the buttons take pieces up (all three
// together back to the start pieces); the stick steps the cursor, at once on the first deflection
// and then at the repeat delay, laying or (stepping back) taking up a piece; each change rebuilds
// the route.
GAME_FUNCTION(0x80033A24, func_80033A24) {
    const uint32_t puzzle = a0(ctx), controller = a1(ctx);
    call(rdram, ctx, func_8006C39C, {puzzle, controller, a2(ctx)});
    const uint16_t pressed = read_u16(rdram, controller + ControllerState::kPressed);
    const uint16_t held = read_u16(rdram, controller + ControllerState::kHeld);
    if ((pressed & puzzle_data::kButtonsAll) != 0) {
        if ((held & puzzle_data::kButtonsAll) == puzzle_data::kButtonsAll) {
            call(rdram, ctx, clear_buttons_pressed, {controller, puzzle_data::kButtonsAll});
            while (read_u32(rdram, puzzle + P::kHead) != second_piece(rdram, puzzle)) {
                call(rdram, ctx, func_800338D8, {puzzle});
            }
            rebuild(rdram, ctx, puzzle);
            return;
        }
        if ((pressed & puzzle_data::kButtonTakeUp) != 0) {
            call(rdram, ctx, clear_buttons_pressed, {controller, puzzle_data::kButtonTakeUp});
            call(rdram, ctx, func_800338D8, {puzzle});
            rebuild(rdram, ctx, puzzle);
            return;
        }
    }
    const float now = game_time(rdram);
    const float threshold = read_f32(rdram, puzzle_data::kStickThreshold);
    const float idle = read_f32(rdram, puzzle_data::kIdleStep);
    if (!(std::fabs(read_f32(rdram, controller + ControllerState::kStickX)) > threshold ||
          std::fabs(read_f32(rdram, controller + ControllerState::kStickY)) > threshold)) {
        write_f32(rdram, puzzle + P::kStepTime, idle);
        return;
    }
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t heading_at = frame.at(0x18);
    call(rdram, ctx, func_8003C364, {CameraRecord::kAddress, controller, heading_at});
    const float h = read_f32(rdram, heading_at);
    int32_t e;
    if (std::fabs(h) > read_f32(rdram, puzzle_data::kStraightAbove)) e = 2;
    else if (std::fabs(h) < read_f32(rdram, puzzle_data::kStraightBelow)) e = 0;
    else e = h > 0.0f ? 1 : 3;
    if (read_f32(rdram, puzzle + P::kStepTime) == idle) {
        write_f32(rdram, puzzle + P::kStepTime, now);
    }
    if (!(now >= read_f32(rdram, puzzle + P::kStepTime))) {
        return;
    }
    const uint32_t last = read_u32(rdram, puzzle + P::kHead);
    if (field(rdram, last, Piece::kEntry) == ((e + 2) & 3)) {
        call(rdram, ctx, func_800338D8, {puzzle});
    } else {
        const int32_t column = field(rdram, puzzle, P::kColumn), row = field(rdram, puzzle, P::kRow);
        const int32_t next_column = column + read_s32(rdram, puzzle_data::kStepX + 4u * static_cast<uint32_t>(e));
        const int32_t next_row = row + read_s32(rdram, puzzle_data::kStepY + 4u * static_cast<uint32_t>(e));
        if (next_column < 0 || next_column >= field(rdram, puzzle, P::kColumns) || next_row < 0 ||
            next_row >= field(rdram, puzzle, P::kRows)) {
            return;
        }
        const int32_t kind = field(rdram, last, Piece::kKind);
        const bool b_held = (held & puzzle_data::kButtonB) != 0;
        const int32_t buttons = ((held & puzzle_data::kButtonA) != 0 ? 1 : 0) + ((kind == 1) != b_held ? 2 : 0);
        const int32_t turn = (e - field(rdram, last, Piece::kEntry)) & 3;
        const uint32_t choice = puzzle_data::kChoices + PieceChoice::kKindStride * static_cast<uint32_t>(kind) +
                                PieceChoice::kTurnStride * static_cast<uint32_t>(turn) + PieceChoice::kSize * static_cast<uint32_t>(buttons);
        const int32_t templ = read_s32(rdram, choice + PieceChoice::kTemplate);
        const int32_t orientation = (e + read_s32(rdram, choice + PieceChoice::kTurn)) & 3;
        for (uint32_t piece = read_u32(rdram, puzzle + P::kFirst); piece != 0; piece = read_u32(rdram, piece + Piece::kNext)) {
            if (field(rdram, piece, Piece::kColumn) != column || field(rdram, piece, Piece::kRow) != row) continue;
            if (!may_cross(rdram, (orientation - field(rdram, piece, Piece::kOrientation)) & 3, templ,
                           field(rdram, piece, Piece::kTemplate))) {
                return;
            }
        }
        const uint32_t laid = lay_piece(rdram, ctx, puzzle, templ);
        write_s32(rdram, laid + Piece::kEntry, e);
        write_s32(rdram, laid + Piece::kKind, read_s32(rdram, choice + PieceChoice::kKind));
        call_with_stack(rdram, ctx, func_8003451C,
                        {laid, static_cast<uint32_t>(column), static_cast<uint32_t>(row), static_cast<uint32_t>(orientation),
                         read_u32(rdram, choice + PieceChoice::kReversed)});
        write_s32(rdram, puzzle + P::kColumn, next_column);
        write_s32(rdram, puzzle + P::kRow, next_row);
        write_u32(rdram, last + Piece::kNext, laid);
        write_u32(rdram, laid + Piece::kPrevious, last);
        write_u32(rdram, puzzle + P::kHead, laid);
        call(rdram, ctx, play_sound, {static_cast<uint32_t>(puzzle_data::kLaySound), 0, 128, 128});
    }
    rebuild(rdram, ctx, puzzle);
    write_f32(rdram, puzzle + P::kStepTime, read_f32(rdram, puzzle + P::kStepTime) + read_f32(rdram, puzzle_data::kRepeatDelay));
}

// The crossing test (a0 relative orientation, a1 template A (new), a2 template B -> v0 1 when they
// may share a cell).
GAME_FUNCTION(0x80031FB0, func_80031FB0) {
    set_v0(ctx, may_cross(rdram, static_cast<int32_t>(a0(ctx)), static_cast<int32_t>(a1(ctx)), static_cast<int32_t>(a2(ctx))) ? 1 : 0);
}

// Places a piece (a0 piece, a1 column, a2 row, a3 orientation, sp+16 reversed -> v0 1): at its
// cell of the grid, turned by the orientation's quarter turns; the route counts as closed when the
// piece entering the cell left of the start (column 1, row 0) is a kind-0 piece entered in
// direction 0, and as open after any other placement.
GAME_FUNCTION(0x8003451C, func_8003451C) {
    const uint32_t piece = a0(ctx);
    const auto column = static_cast<int32_t>(a1(ctx)), row = static_cast<int32_t>(a2(ctx)),
               orientation = static_cast<int32_t>(a3(ctx));
    const uint32_t reversed = stack_arg(rdram, ctx, 16);
    const uint32_t puzzle = read_u32(rdram, piece + Piece::kPuzzle);
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t position = frame.at(0x18), turn = frame.at(0x24);
    const Vec3 origin = load_vec3(rdram, puzzle + P::kOrigin);
    store_vec3(rdram, position, {static_cast<float>(column) * read_f32(rdram, puzzle + P::kCellWidth) + origin[0],
                                 static_cast<float>(row) * read_f32(rdram, puzzle + P::kCellDepth) + origin[1], origin[2]});
    call_class_slot(rdram, ctx, piece, ObjectClass::kSetPosition, {position});
    const float angle = static_cast<float>(orientation) * read_f32(rdram, puzzle_data::kTurnAngleA) *
                        read_f32(rdram, puzzle_data::kTurnAngleB);
    store_vec3(rdram, turn, scale(load_vec3(rdram, kUnitZ), angle));
    call(rdram, ctx, obj_rotate_axis_angle, {piece, turn});
    write_s32(rdram, piece + Piece::kOrientation, orientation);
    write_s32(rdram, piece + Piece::kColumn, column);
    write_s32(rdram, piece + Piece::kRow, row);
    write_u32(rdram, piece + Piece::kReversed, reversed);
    const uint32_t route = read_u32(rdram, puzzle + P::kRoute);
    if (route != 0) {
        const bool closes = column == 1 && row == 0 && field(rdram, piece, Piece::kEntry) == 0 && field(rdram, piece, Piece::kKind) == 0;
        write_s32(rdram, route + TrackPath::kLooped, closes ? 1 : 0);
    }
    set_v0(ctx, 1);
}

// Template load (a0 template): its keys (children of class 20: a point and a rotation vector,
// at most 20; further ones are ignored) and its path (the child of id + 20) give the waypoints
// and each key's nearest waypoint; keys and path leave the world. Without its path it has no
// waypoints.
GAME_FUNCTION(0x80034294, func_80034294) {
    const uint32_t templ = a0(ctx);
    const uint32_t world = world_of(rdram, templ);
    const auto id = read_s32(rdram, templ + GameObject::kId);
    const int32_t path_id = id >= P::kFirstTemplateId && id <= P::kLastTemplateId ? id + 20 : -1;
    StackFrame frame(rdram, ctx, 0x10 + 2 * 12 * Piece::kKeyCapacity);
    const uint32_t points = frame.at(0x10), rotations = points + 12 * Piece::kKeyCapacity;
    uint32_t path = 0;
    // Keys leave the world, and with it the children array: walk a copy.
    std::vector<uint32_t> children;
    for (int32_t c = 0; c < child_count(rdram, templ); c++) children.push_back(child(rdram, templ, c));
    for (const uint32_t ch : children) {
        if (call(rdram, ctx, func_80050840, {ch, static_cast<uint32_t>(P::kKeyClass)}) != 0) {
            const int32_t k = read_s32(rdram, templ + Piece::kKeyCount);
            if (k >= Piece::kKeyCapacity) {
                std::fprintf(stderr, "[puzzle] Template %d has more than %d keys; key %d is ignored\n", id, Piece::kKeyCapacity,
                             read_s32(rdram, ch + GameObject::kId));
                continue;
            }
            copy_words(rdram, points + 12u * static_cast<uint32_t>(k), ch + neighbour::AnchorPoint::kPoint, 3);
            call(rdram, ctx, func_8005759C, {ch + neighbour::AnchorPoint::kRotation, rotations + 12u * static_cast<uint32_t>(k)});
            write_s32(rdram, templ + Piece::kKeyCount, k + 1);
            call(rdram, ctx, func_8008C590, {world, ch});
        } else if (read_s32(rdram, ch + GameObject::kId) == path_id) {
            path = ch;
        }
    }
    if (path != 0) {
        write_u32(rdram, templ + Piece::kWaypointCount, read_u32(rdram, path + PathRecord::kCount));
        write_u32(rdram, templ + Piece::kWaypoints, read_u32(rdram, path + PathRecord::kPoints));
        call(rdram, ctx, func_8008C590, {world, path});
    } else {
        write_s32(rdram, templ + Piece::kWaypointCount, 0);
        write_u32(rdram, templ + Piece::kWaypoints, 0);
    }
    call(rdram, ctx, func_80083734, {templ});
    const auto keys = static_cast<uint32_t>(read_s32(rdram, templ + Piece::kKeyCount));
    write_u32(rdram, templ + Piece::kKeyRotations, call(rdram, ctx, main_alloc_copy, {12 * keys, rotations}));
    const uint32_t nearest = call(rdram, ctx, main_alloc_nozero, {4 * keys});
    write_u32(rdram, templ + Piece::kKeyPoints, nearest);
    const auto waypoints = read_s32(rdram, templ + Piece::kWaypointCount);
    const uint32_t array = read_u32(rdram, templ + Piece::kWaypoints);
    for (uint32_t k = 0; k < keys; k++) {
        const Vec3 key = load_vec3(rdram, points + 12 * k);
        float best = read_f32(rdram, puzzle_data::kKeyNearest);
        int32_t found = -1;
        for (int32_t w = 0; w < waypoints; w++) {
            const float d = length(sub(load_vec3(rdram, array + 12u * static_cast<uint32_t>(w)), key));
            if (d < best) {
                best = d;
                found = w;
            }
        }
        write_s32(rdram, nearest + 4 * k, found);
    }
}

// Clone slot (a0 pool record, a1 template): the record becomes a copy of the template sharing its
// draw entries, unlinked from any chain.
GAME_FUNCTION(0x800344C0, func_800344C0) {
    const uint32_t record = a0(ctx), templ = a1(ctx);
    const uint32_t count = read_u32(rdram, templ + GameObject::kDrawEntryCount);
    write_u32(rdram, templ + GameObject::kDrawEntryCount, 0);
    call(rdram, ctx, func_80083224, {record, templ});
    write_u32(rdram, templ + GameObject::kDrawEntryCount, count);
    write_u32(rdram, record + GameObject::kDrawEntryCount, count);
    write_u32(rdram, record + GameObject::kDrawEntries, read_u32(rdram, templ + GameObject::kDrawEntries));
    write_u32(rdram, record + Piece::kPrevious, 0);
    write_u32(rdram, record + Piece::kNext, 0);
}

// Piece draw (a0 piece, a1 camera): while its puzzle is controlled, the model inside the view at
// the piece's own distance; otherwise the standard draw.
MOD_PROTECTED(func_800325D8);
GAME_FUNCTION(0x800325D8, func_800325D8) {
    const uint32_t piece = a0(ctx), camera = a1(ctx);
    const uint32_t puzzle = read_u32(rdram, piece + Piece::kPuzzle);
    if ((read_u32(rdram, puzzle + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagPlayer) == 0) {
        call(rdram, ctx, func_800261D0, {piece, camera});
        return;
    }
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t depth = frame.at(0x18), fade = frame.at(0x1C);
    if (call_with_stack(rdram, ctx, frustum_test,
                        {camera, piece + GameObject::kWorldPosition, read_u32(rdram, piece + GameObject::kRadius),
                         read_u32(rdram, puzzle_data::kPieceRenderDistance), depth, fade}) == 0) {
        quorix_presentation_callsite(ctx, function_address::func_8001ECEC, kDrawSite);
        call_with_stack(rdram, ctx, func_8001ECEC,
                        {piece, piece, camera, 0, 0, 0, read_u32(rdram, puzzle_data::kPieceDrawScale), read_u32(rdram, fade)});
    }
    call(rdram, ctx, func_80026334, {piece, camera});
}
