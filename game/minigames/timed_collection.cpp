// The timed collection on a challenge pad: four pop-up pieces must each be made to count within a
// 60-second countdown. The controller announces the game, runs the countdown on the countdown HUD
// element, reports every piece counted and awards trial bit 2 once all four are in; a countdown
// that runs out first loses the game.
#include "minigames/minigames_private.h"

namespace quorix::game::level_games {

// Counts a piece while the game runs (the controller's counting and the piece's state 3 share it).
// A piece whose index is outside 0..3 counts nothing (it would set a bit of no piece).
void count_piece(uint8_t* rdram, mivora_context* ctx, uint32_t game, uint32_t piece) {
    if (pad_state(rdram, game) != ChallengePad::kRunning) return;
    const int32_t index = read_s32(rdram, piece + PopUpPiece::kIndex);
    if (index < 0 || index >= TimedCollection::kPieceCount) {
        std::fprintf(stderr, "[minigames] Timed collection %08X: piece %08X has index %d; not counted\n", game, piece, index);
        return;
    }
    const uint8_t mask = static_cast<uint8_t>(read_u8(rdram, game + TimedCollection::kCounted) | (1u << index));
    write_u8(rdram, game + TimedCollection::kCounted, mask);
    if (mask == 0xF) {
        call(rdram, ctx, func_80066614, {game, static_cast<uint32_t>(TimedCollection::kAllCounted)});
        return;
    }
    text(rdram, ctx, 167 + index);
    sound(rdram, ctx, 18);
    call_class_slot(rdram, ctx, game, level_slots::kSetStateA8);
}

} // namespace quorix::game::level_games

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace P = ChallengePad;
namespace T = TimedCollection;
namespace D = collection_data;

namespace {
void tell_pieces(uint8_t* rdram, mivora_context* ctx, uint32_t game, uint32_t value) {
    for (int32_t i = 0; i < T::kPieceCount; i++) {
        const uint32_t piece = read_u32(rdram, game + T::kPieces + 4 * static_cast<uint32_t>(i));
        if (piece != 0) call_class_slot(rdram, ctx, piece, level_slots::kSetStateA8, {value});
    }
}
void set_phase(uint8_t* rdram, mivora_context* ctx, uint32_t game, int32_t p) { call(rdram, ctx, func_80066614, {game, static_cast<uint32_t>(p)}); }
void end_game(uint8_t* rdram, mivora_context* ctx, uint32_t game) {
    if (pad_state(rdram, game) != P::kOver) {
        set_phase(rdram, ctx, game, T::kIdle);
        call(rdram, ctx, func_8006409C, {game, static_cast<uint32_t>(P::kOver)});
    }
}
// v0 of a moment in [now, now + dt], both ends included.
bool in_step(float moment, float now, float dt) { return now <= moment && moment <= now + dt; }
} // namespace

// The game's pad setter (slot +0xAC): a starting game releases three members, announces and
// pushes song 4; any other state goes idle. Then the common setter.
GAME_FUNCTION(0x80066594, func_80066594) {
    const uint32_t game = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    if (n != pad_state(rdram, game)) {
        if (n == P::kRunning) {
            write_s32(rdram, game + P::kToRelease, T::kReleased);
            set_phase(rdram, ctx, game, T::kAnnouncing);
            call(rdram, ctx, func_800912A4, {T::kSong, 0xFFFFFFFF});
            write_s32(rdram, game + P::kSongPushed, 1);
        } else {
            set_phase(rdram, ctx, game, T::kIdle);
        }
    }
    call(rdram, ctx, func_8006409C, {game, static_cast<uint32_t>(n)});
}

// Phase setter: the announcement (pieces told 4, text 163, countdown set to 60 s), the run (text
// 166, countdown started), time out (text 171) and all counted (trial bit 2, countdown stopped)
// end the pad's game; idle tells the pieces 2 and stops the countdown.
GAME_FUNCTION(0x80066614, func_80066614) {
    const uint32_t game = a0(ctx);
    const auto p = static_cast<int32_t>(a1(ctx));
    if (p == read_s32(rdram, game + T::kPhase)) return;
    switch (p) {
    case T::kAnnouncing:
        tell_pieces(rdram, ctx, game, 4);
        text(rdram, ctx, 163);
        call_class_slot(rdram, ctx, hud::kElementDA8, HudElement::kSlotSetValue, {f32_bits(T::kCountdownSeconds)});
        write_u8(rdram, game + T::kCounted, 0);
        break;
    case T::kRunning:
        text(rdram, ctx, 166);
        call(rdram, ctx, func_800766E8, {hud::kElementDA8});
        break;
    case T::kTimeOut:
        text(rdram, ctx, 171);
        end_game(rdram, ctx, game);
        break;
    case T::kAllCounted:
        award_trial(rdram, ctx, TrialReward::kCollectionBit);
        end_game(rdram, ctx, game);
        call(rdram, ctx, func_80076708, {hud::kElementDA8});
        break;
    case T::kIdle:
        tell_pieces(rdram, ctx, game, 2);
        call(rdram, ctx, func_80076708, {hud::kElementDA8});
        break;
    default:
        break;
    }
    write_s32(rdram, game + T::kPhase, p);
    write_f32(rdram, game + T::kPhaseTime, game_time(rdram));
}

// Update: the pad's update; while the game runs, the announcement's two texts each in the one
// update whose step holds its moment, then the run; a countdown that has run out plays 33 and
// times the game out.
GAME_FUNCTION(0x80066430, func_80066430) {
    const uint32_t game = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_80063E0C, {game, f32_bits(dt)});
    if (pad_state(rdram, game) != P::kRunning) return;
    const float start = read_f32(rdram, game + T::kPhaseTime);
    const float now = game_time(rdram);
    switch (read_s32(rdram, game + T::kPhase)) {
    case T::kAnnouncing:
        if (in_step(start + read_f32(rdram, D::kFirstMoment), now, dt)) {
            text(rdram, ctx, 164);
        } else if (in_step(start + 2.0f * read_f32(rdram, D::kSecondHalf), now, dt)) {
            text(rdram, ctx, 165);
        } else if (now + dt >= start + read_f32(rdram, D::kRunAt)) {
            set_phase(rdram, ctx, game, T::kRunning);
        }
        break;
    case T::kRunning:
        if (read_s32(rdram, hud::kElementDA8 + HudElement::kStep) == 0) {
            sound(rdram, ctx, 33);
            set_phase(rdram, ctx, game, T::kTimeOut);
        }
        break;
    default:
        break;
    }
}

// Counts a piece (a1) for the game (a0).
GAME_FUNCTION(0x80066884, func_80066884) { count_piece(rdram, ctx, a0(ctx), a1(ctx)); }
