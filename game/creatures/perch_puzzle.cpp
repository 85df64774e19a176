// The perches the creatures jump onto, and the puzzle controller that counts the occupied ones:
// it keeps each numbered creature's perch in the save's unlock word, plays one indicator
// timeline per occupied perch, one after another, and on a reload puts the recorded creatures
// back on perches at once.
#include <array>

#include "percher_private.h"

#include "quorix_game/animation.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/transform.h"

using namespace quorix::game;
using namespace quorix::game::percher;
namespace D = percher_data;
namespace K = PerchPuzzleController;

namespace {

uint32_t indicator(const uint8_t* rdram, uint32_t controller, int32_t i) {
    return read_u32(rdram, controller + K::kIndicators + 4u * static_cast<uint32_t>(i));
}

// Puts a recorded creature on the perch at once: state 10, at the perch's position, fixed.
void restore_on_perch(uint8_t* rdram, mivora_context* ctx, uint32_t controller, uint32_t creature, uint32_t perch) {
    write_s32(rdram, creature + C::kState, C::kPerched);
    call_class_slot(rdram, ctx, creature, ObjectClass::kSetPosition, {perch + CreaturePerch::kPosition});
    write_u32(rdram, creature + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
    write_u32(rdram, creature + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
    write_u32(rdram, creature + C::kPerch, perch);
    write_u32(rdram, perch + CreaturePerch::kOccupant, creature);
    write_s32(rdram, controller + K::kOccupied, read_s32(rdram, controller + K::kOccupied) + 1);
    write_u32(rdram, creature + PhysicsBody::kSolverFlags, read_u32(rdram, creature + PhysicsBody::kSolverFlags) & ~C::kBodyFree);
    call(rdram, ctx, func_800836F0, {creature, static_cast<uint32_t>(PhysicsBody::kStateOther)});
}

} // namespace

// Perch messages: 4 joins the perch list, 5 leaves it (argument = the perch itself).
GAME_FUNCTION(0x8007985C, func_8007985C) {
    const uint32_t perch = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (argument != perch) return;
    if (message == C::kMessageJoin) push_front(rdram, D::kPerchList, perch, CreaturePerch::kNext);
    if (message == C::kMessageLeave) unlink(rdram, D::kPerchList, perch, CreaturePerch::kNext);
}

// Controller set-up: the object's set-up, the four indicators, hidden; with perch bits in the
// save, the numbered creatures go back onto the perches in list order and their indicators show
// their end at once.
GAME_FUNCTION(0x800798D0, func_800798D0) {
    const uint32_t controller = a0(ctx);
    call(rdram, ctx, func_8001E198, {controller});
    call(rdram, ctx, func_80050E24, {controller, static_cast<uint32_t>(K::kIndicatorCount), D::kIndicatorBindings});
    write_s32(rdram, controller + K::kOccupied, 0);
    write_u32(rdram, controller + GameObject::kFlags, read_u32(rdram, controller + GameObject::kFlags) | K::kFlagHidden);
    const uint32_t bits = read_u32(rdram, progress::kUnlockBits);
    if ((bits & K::kPerchBits) == 0) return;

    // A creature numbered n takes slot n - 1 (the later of two alike wins); one without a number
    // takes the next free-running slot. Numbers outside 1..4 take no slot (their bit would be one
    // of the save's other bits), and free-running slots stop at the fourth.
    std::array<uint32_t, K::kPerchNumbers> slots{};
    size_t free_running = 0;
    for (uint32_t c = read_u32(rdram, D::kCreatureList); c != 0; c = read_u32(rdram, c + C::kNext)) {
        const int32_t n = read_s32(rdram, c + C::kNumber);
        if (numbered(n)) {
            slots[static_cast<size_t>(n - 1)] = c;
        } else if (n == 0 && free_running < slots.size()) {
            slots[free_running++] = c;
        }
    }
    uint32_t perch = read_u32(rdram, D::kPerchList);
    for (const uint32_t c : slots) {
        // An empty slot, and a creature past the end of the perch list, are skipped.
        if (c == 0) continue;
        const int32_t n = read_s32(rdram, c + C::kNumber);
        if (!numbered(n) || (bits & perch_bit(n)) == 0 || perch == 0) continue;
        const uint32_t here = perch;
        perch = read_u32(rdram, here + CreaturePerch::kNext);
        restore_on_perch(rdram, ctx, controller, c, here);
    }
    const int32_t occupied = read_s32(rdram, controller + K::kOccupied);
    write_s32(rdram, controller + K::kStarted, occupied);
    for (int32_t i = 0; i < occupied && i < K::kIndicatorCount; i++) {
        call(rdram, ctx, func_80024B0C, {indicator(rdram, controller, i), 0, static_cast<uint32_t>(-1)});
    }
}

// Controller update: the object's step, the occupied perches counted and their numbers kept in
// the save, and the next indicator started when the count moved on and none is playing.
GAME_FUNCTION(0x80079AA4, func_80079AA4) {
    const uint32_t controller = a0(ctx);
    func_8001E330(rdram, ctx);
    int32_t count = 0;
    for (uint32_t p = read_u32(rdram, D::kPerchList); p != 0; p = read_u32(rdram, p + CreaturePerch::kNext)) {
        const uint32_t occupant = read_u32(rdram, p + CreaturePerch::kOccupant);
        if (occupant == 0) continue;
        count++;
        if (const int32_t n = read_s32(rdram, occupant + C::kNumber); numbered(n)) {
            write_u32(rdram, progress::kUnlockBits, read_u32(rdram, progress::kUnlockBits) | perch_bit(n));
        }
    }
    write_s32(rdram, controller + K::kOccupied, count);
    const int32_t started = read_s32(rdram, controller + K::kStarted);
    // There are four indicators: a fifth occupied perch starts none.
    if (count == started || read_u32(rdram, controller + K::kPlaying) != 0 || started < 0 || started >= K::kIndicatorCount) return;
    const uint32_t definition = indicator(rdram, controller, started);
    write_s32(rdram, controller + K::kStarted, started + 1);
    write_u32(rdram, controller + K::kPlaying, definition);
    // An indicator the level did not bind is passed over (nothing to start or listen to).
    if (definition == 0) return;
    call(rdram, ctx, func_800249EC, {definition, 0, 0, f32_bits(1.0f)});
    call(rdram, ctx, func_80050B78, {definition, controller});
}

// Controller messages: 8, the playing indicator has ended, lets the next one start.
GAME_FUNCTION(0x80079B84, func_80079B84) {
    const uint32_t controller = a0(ctx), message = a1(ctx);
    if (message == TimelineMessage::kStopped) write_u32(rdram, controller + K::kPlaying, 0);
}
