// Sequence markers: in stage 3 the player rides the train past them, and they must be reached in
// list order (ascending object id). The marker due next carries a flag; reaching it hides it,
// passes the flag on and shows a count; reaching a later one first spoils the run; the last one
// finishes the puzzle.
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "track_puzzle/track_puzzle_private.h"

using namespace quorix::game;
using namespace quorix::game::kit;
using namespace quorix::game::puzzle_detail;
namespace P = quorix::game::TrackPuzzle;
namespace Marker = quorix::game::SequenceMarker;

namespace quorix::game::puzzle_detail {

void count_message(uint8_t* rdram, mivora_context* ctx, uint32_t marker) {
    const uint32_t puzzle = read_u32(rdram, marker + Marker::kPuzzle);
    const auto index = read_s32(rdram, marker + Marker::kIndex);
    write_s32(rdram, puzzle + P::kDue, index);
    write_s32(rdram, marker_data::kLeft, read_s32(rdram, puzzle + P::kMarkerCount) - index);
    write_s32(rdram, marker_data::kIndex, index);
    const int32_t message = index == 0 ? marker_data::kFirstMessage : marker_data::kLaterMessage;
    call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, static_cast<uint32_t>(message), 0, marker_data::kLeft, 0});
}

} // namespace quorix::game::puzzle_detail

namespace {

void make_due(uint8_t* rdram, uint32_t marker) {
    write_u32(rdram, marker + Marker::kDueWord, read_u32(rdram, marker + Marker::kDueWord) | Marker::kDue);
}
void retire(uint8_t* rdram, uint32_t marker) {
    write_u32(rdram, marker + Marker::kDueWord, read_u32(rdram, marker + Marker::kDueWord) & ~Marker::kDue);
    write_u32(rdram, marker + GameObject::kFlags, read_u32(rdram, marker + GameObject::kFlags) | GameObject::kFlagHidden);
}

} // namespace

// Marker update (a0 marker, further arguments of the slot): the orientation step; then, while the
// puzzle runs its markers (stage 3, run not spoilt, train running) and the player is near, the due
// marker passes the flag on (or finishes the puzzle) and a later one spoils the run.
GAME_FUNCTION(0x80032C74, func_80032C74) {
    const uint32_t marker = a0(ctx);
    func_8001E330(rdram, ctx);
    const uint32_t puzzle = read_u32(rdram, marker + Marker::kPuzzle);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (puzzle == 0 || player == 0 || read_s32(rdram, puzzle + P::kStage) != 3 || read_s32(rdram, puzzle + P::kRunResult) < 0) {
        return;
    }
    const uint32_t train = read_u32(rdram, puzzle + P::kTrain);
    if (train == 0 || read_s32(rdram, train + TrackTrain::kState) != TrackTrain::kRunning) {
        return;
    }
    const float distance = call_for_f0(rdram, ctx, vec3f_dist, {player + GameObject::kWorldPosition, marker + GameObject::kWorldPosition});
    if (!(distance < read_f32(rdram, puzzle_data::kMarkerReach))) {
        return;
    }
    if ((read_u32(rdram, marker + Marker::kDueWord) & Marker::kDue) != 0) {
        call(rdram, ctx, play_sound, {static_cast<uint32_t>(marker_data::kReachSound), 0, 128, 128});
        const uint32_t next = read_u32(rdram, marker + Marker::kNext);
        if (next != 0) {
            make_due(rdram, next);
            retire(rdram, marker);
            count_message(rdram, ctx, next);
        } else {
            call(rdram, ctx, func_80032A20, {puzzle, static_cast<uint32_t>(P::kStages)});
        }
    } else if (read_s32(rdram, puzzle + P::kDue) < read_s32(rdram, marker + Marker::kIndex)) {
        write_u32(rdram, puzzle + P::kRunResult, read_u32(rdram, puzzle + P::kRunResult) | Marker::kDue);
        call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, static_cast<uint32_t>(marker_data::kWrongMessage), 0, 0, 0});
        call(rdram, ctx, play_sound, {static_cast<uint32_t>(marker_data::kWrongSound), 0, 128, 128});
    }
}

// Makes a marker due (a0 marker or 0; a1 marker to retire or 0) with its count message.
GAME_FUNCTION(0x80032974, func_80032974) {
    const uint32_t marker = a0(ctx), old = a1(ctx);
    if (marker == 0) {
        return;
    }
    make_due(rdram, marker);
    if (old != 0) {
        retire(rdram, old);
    }
    count_message(rdram, ctx, marker);
}
