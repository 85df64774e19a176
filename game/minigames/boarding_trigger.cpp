// The piece sensor of the timed collection: its re-parent slot remembers its game, and its contact
// callback decides whether a player's ball has boarded the pop-up piece of its slot.
#include "minigames/minigames_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace B = BoardingTrigger;
namespace U = PopUpPiece;

// Re-parent slot of the piece sensor: remembers its game (its parent), then re-parents keeping its pose.
GAME_FUNCTION(0x80067108, func_80067108) {
    const uint32_t sensor = a0(ctx);
    write_u32(rdram, sensor + PieceSensor::kGame, read_u32(rdram, sensor + GameObject::kParent));
    call(rdram, ctx, func_800824A0, {sensor, a1(ctx)});
}

// Contact callback of the boarding type (a1 contact, a2 own side): while the slot's piece rests at
// its base and its game runs, a player's ball on or above the piece's top within the boarding
// distance of the top's centre boards it (state 1); one below the top makes it rise (state 2). A
// slot outside 0..3, a missing manager or an empty slot does nothing.
GAME_FUNCTION(0x8006712C, func_8006712C) {
    const uint32_t owner = a0(ctx);
    const uint32_t toucher = other_root(rdram, a1(ctx), a2(ctx));
    const int32_t slot = read_s32(rdram, owner + B::kSlot);
    const uint32_t manager = read_u32(rdram, owner + B::kManager);
    if (manager == 0 || slot < 0 || slot >= TimedCollection::kPieceCount) {
        static bool logged = false;
        log_once(logged, "[minigames] A boarding trigger without a manager or with a slot outside 0..3 does nothing");
        return;
    }
    const uint32_t piece = read_u32(rdram, manager + TimedCollection::kPieces + 4 * static_cast<uint32_t>(slot));
    if (piece == 0) return;
    const uint32_t linked = read_u32(rdram, piece + U::kGame);
    if (linked == 0 || read_s32(rdram, linked + TimedCollection::kPhase) != TimedCollection::kRunning ||
        read_s32(rdram, piece + U::kState) != U::kAtBase || !is_class(rdram, ctx, toucher, ChallengePad::kPlayerBallClass)) {
        return;
    }
    const float height = read_f32(rdram, piece + PhysicsBody::kBoundsHigh + 8);
    StackFrame frame(rdram, ctx, 32);
    const uint32_t q = frame.at(16);
    const Vec3 p = load_vec3(rdram, piece + GameObject::kWorldPosition);
    store_vec3(rdram, q, {p[0], p[1], height});
    call(rdram, ctx, vec3f_dist, {toucher + GameObject::kWorldPosition, q});
    const float d = f0(ctx);
    if (read_f32(rdram, toucher + GameObject::kWorldPosition + 8) >= height && d < read_f32(rdram, B::kBoardingDistance)) {
        write_u32(rdram, piece + U::kBall, toucher);
        call(rdram, ctx, func_80066F24, {piece, static_cast<uint32_t>(U::kHolding)});
    } else {
        call(rdram, ctx, func_80066F24, {piece, static_cast<uint32_t>(U::kRising)});
    }
}
