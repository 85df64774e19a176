// The five-dial colour puzzle: dials take their colours from paint, targets show the wanted ones,
// and the target next to dial 0 gives the alignment. The manager shows one indicator per dial
// matching its target in the current alignment, plays a cue whenever the best count over all five
// alignments changes, and starts the reward timeline once when all five indicators show.
#include <cstdio>

#include "paint/paint_private.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::paint;
namespace Mgr = DialPuzzleManager;
namespace Mem = DialPuzzleMember;
namespace D = dial_puzzle_data;

namespace {

uint32_t slot_word(uint32_t manager, uint32_t array, int32_t slot) { return manager + array + 4u * static_cast<uint32_t>(slot); }

// The common start of the member set-ups: the body's set-up and the manager (id 273). Returns
// the member's slot when it is one of the five and the manager exists, else -1 (mended: a slot
// outside 0..4 wrote over the manager's other fields).
int32_t member_setup(uint8_t* rdram, mivora_context* ctx, uint32_t member) {
    call(rdram, ctx, func_80083734, {member});
    const uint32_t manager = find(rdram, ctx, member, Mgr::kId);
    write_u32(rdram, member + Mem::kManager, manager);
    const int32_t slot = read_s32(rdram, member + Mem::kSlot);
    if (slot < 0 || slot >= Mgr::kSlots) {
        std::fprintf(stderr, "[paint] Dial puzzle member 0x%08X has slot %d outside 0..4: not registered\n", member, slot);
        return -1;
    }
    if (manager == 0) {
        std::fprintf(stderr, "[paint] Dial puzzle member 0x%08X finds no manager: not registered\n", member);
    }
    return slot;
}

int32_t start_tint(const uint8_t* rdram, uint32_t table, int32_t slot) { return read_s32(rdram, table + 4u * static_cast<uint32_t>(slot)); }

// Whether dial k shows the tint of target t; a missing dial or target matches nothing.
bool matches(const uint8_t* rdram, uint32_t manager, int32_t k, int32_t t) {
    const uint32_t dial = read_u32(rdram, slot_word(manager, Mgr::kDials, k));
    const uint32_t target = read_u32(rdram, slot_word(manager, Mgr::kTargets, t % Mgr::kSlots));
    return dial != 0 && target != 0 && read_s32(rdram, dial + Mem::kTint) == read_s32(rdram, target + Mem::kTint);
}

// Horizontal distance between two objects (z taken as 0), by the game's vector routine.
float flat_distance(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b) {
    StackFrame frame(rdram, ctx, 48);
    const uint32_t pa = frame.at(16), pb = frame.at(32);
    kit::copy_words(rdram, pa, a + GameObject::kWorldPosition, 2);
    kit::copy_words(rdram, pb, b + GameObject::kWorldPosition, 2);
    write_f32(rdram, pa + 8, 0.0f);
    write_f32(rdram, pb + 8, 0.0f);
    call(rdram, ctx, vec3f_dist, {pa, pb});
    return f0(ctx);
}

} // namespace

// Set-up of a plain member: the body's set-up and its manager.
GAME_FUNCTION(0x80069CF0, func_80069CF0) { member_setup(rdram, ctx, a0(ctx)); }

// Member messages: the body's handler, then a finished tint of this member becomes its tint.
GAME_FUNCTION(0x80069D28, func_80069D28) {
    const uint32_t member = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_80084704, {member, message, argument});
    if (message == tint_data::kMessageRangeDone && read_u32(rdram, argument) == member) {
        write_s32(rdram, member + Mem::kTint, read_s32(rdram, argument + 4));
    }
}

// Dial set-up: registered in its slot and tinted with its starting colour.
GAME_FUNCTION(0x80069D88, func_80069D88) {
    const uint32_t dial = a0(ctx);
    const int32_t slot = member_setup(rdram, ctx, dial);
    if (slot < 0) return;
    if (const uint32_t manager = read_u32(rdram, dial + Mem::kManager); manager != 0) {
        write_u32(rdram, slot_word(manager, Mgr::kDials, slot), dial);
    }
    tint_now(rdram, ctx, dial, start_tint(rdram, D::kStartTints, slot));
}

// Indicator set-up: registered in its slot and hidden.
GAME_FUNCTION(0x80069DF8, func_80069DF8) {
    const uint32_t indicator = a0(ctx);
    const int32_t slot = member_setup(rdram, ctx, indicator);
    if (slot < 0) return;
    if (const uint32_t manager = read_u32(rdram, indicator + Mem::kManager); manager != 0) {
        write_u32(rdram, slot_word(manager, Mgr::kIndicators, slot), indicator);
    }
    set_hidden(rdram, indicator, true);
}

// Target set-up: registered in its slot and tinted with the wanted colour (the alternative table
// when an object with id 168 is in the level).
GAME_FUNCTION(0x80069E50, func_80069E50) {
    const uint32_t target = a0(ctx);
    const int32_t slot = member_setup(rdram, ctx, target);
    if (slot < 0) return;
    if (const uint32_t manager = read_u32(rdram, target + Mem::kManager); manager != 0) {
        write_u32(rdram, slot_word(manager, Mgr::kTargets, slot), target);
    }
    const uint32_t table = find(rdram, ctx, target, Mgr::kAlternativeId) != 0 ? D::kAlternativeTints : D::kStartTints;
    tint_now(rdram, ctx, target, start_tint(rdram, table, slot));
}

// Manager set-up: listens to the targets, finds the reward, and a level already solved (flag 2)
// shows the reward's end at once.
GAME_FUNCTION(0x8006A004, func_8006A004) {
    const uint32_t manager = a0(ctx);
    call(rdram, ctx, func_80083734, {manager});
    for (int32_t k = 0; k < Mgr::kSlots; k++) {
        if (const uint32_t target = read_u32(rdram, slot_word(manager, Mgr::kTargets, k)); target != 0) {
            call(rdram, ctx, func_80050B78, {target, manager});
        }
    }
    const uint32_t reward = find(rdram, ctx, manager, Mgr::kRewardId);
    write_u32(rdram, manager + Mgr::kReward, reward);
    write_s32(rdram, manager + Mgr::kBest, 1);
    if (level_flag(rdram, ctx, Mgr::kSolvedLevelFlag)) {
        if (reward != 0) show_timeline_end(rdram, ctx, reward);
        write_s32(rdram, manager + Mgr::kBest, Mgr::kSlots);
        write_s32(rdram, manager + Mgr::kSolved, 1);
    }
}

// Manager messages: a finished tint recounts the best matches over all five alignments and cues
// a change (fewer 19, all five 20, more 18); then the body's handler.
GAME_FUNCTION(0x80069EE0, func_80069EE0) {
    const uint32_t manager = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (message == tint_data::kMessageRangeDone) {
        int32_t best = 0;
        for (int32_t i = 0; i < Mgr::kSlots; i++) {
            int32_t count = 0;
            for (int32_t k = 0; k < Mgr::kSlots; k++) count += matches(rdram, manager, k, i + k) ? 1 : 0;
            if (count > best) best = count;
        }
        const int32_t announced = read_s32(rdram, manager + Mgr::kBest);
        if (best != announced) {
            sound(rdram, ctx, best < announced ? Mgr::kCueFewer : (best == Mgr::kSlots ? Mgr::kCueAll : Mgr::kCueMore));
            write_s32(rdram, manager + Mgr::kBest, best);
        }
    }
    call(rdram, ctx, func_80084704, {manager, message, argument});
}

// Manager update: the alignment from the target next to dial 0, the indicators of the matching
// dials shown (each chiming once while its emitter plays), and the reward once all five show.
GAME_FUNCTION(0x8006A0C0, func_8006A0C0) {
    const uint32_t manager = a0(ctx), step = a1(ctx);
    call(rdram, ctx, func_80080E80, {manager, step});
    int32_t h = Mgr::kSlots;
    if (const uint32_t dial0 = read_u32(rdram, slot_word(manager, Mgr::kDials, 0)); dial0 != 0) {
        for (int32_t t = 0; t < Mgr::kSlots; t++) {
            const uint32_t target = read_u32(rdram, slot_word(manager, Mgr::kTargets, t));
            if (target != 0 && flat_distance(rdram, ctx, dial0, target) < read_f32(rdram, D::kAlignment)) {
                h = t;
                break;
            }
        }
    }
    int32_t shown = 0;
    for (int32_t k = 0; k < Mgr::kSlots; k++) {
        const uint32_t indicator = read_u32(rdram, slot_word(manager, Mgr::kIndicators, k));
        if (indicator == 0) continue;
        const bool show = h != Mgr::kSlots && matches(rdram, manager, k, h + k);
        set_hidden(rdram, indicator, !show);
        if (!show) continue;
        shown++;
        const uint32_t emitter = read_u32(rdram, indicator + Mem::kEmitter);
        const bool playing = emitter != 0 && (read_u32(rdram, emitter + SoundEmitter::kFlags) & SoundEmitter::kStarted) != 0 &&
                             read_u32(rdram, emitter + SoundEmitter::kFollowed) == indicator;
        if (!playing) {
            const uint32_t node = call_with_stack(rdram, ctx, func_8009067C,
                                                  {kit::world_of(rdram, manager), Mgr::kChimeSound, 0, indicator,
                                                   read_u32(rdram, D::kChimeFar), read_u32(rdram, D::kChimeNear),
                                                   read_u32(rdram, D::kChimeBase)});
            write_u32(rdram, indicator + Mem::kEmitter, node);
        }
    }
    if (shown == Mgr::kSlots && read_s32(rdram, manager + Mgr::kSolved) == 0) {
        if (const uint32_t reward = read_u32(rdram, manager + Mgr::kReward); reward != 0) play_timeline(rdram, ctx, reward);
        write_s32(rdram, manager + Mgr::kSolved, 1);
    }
}
