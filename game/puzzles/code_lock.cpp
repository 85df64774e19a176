// The digit code lock: a hidden body that watches four dials and opens once the digit each dial
// shows (the key index of its running timeline) equals its code's digit. Opening sets the lock's
// bit of the packed progress word and plays its opening timeline.
#include "puzzles/puzzles_private.h"

namespace quorix::game {
namespace {

using namespace level_games;
namespace L = DigitCodeLock;

uint32_t dial(const uint8_t* rdram, uint32_t lock, int32_t k) { return read_u32(rdram, lock + L::kDials + 4 * static_cast<uint32_t>(k)); }

// The digit a dial shows, or false when it shows none. A missing dial, or one whose timeline is
// not running, shows no digit (the game read the key index through a null record).
bool shown_digit(const uint8_t* rdram, uint32_t d, int32_t& digit) {
    if (d == 0) return false;
    const uint32_t definition = read_u32(rdram, d + L::kDialTimeline);
    if (definition == 0) return false;
    const uint32_t record = read_u32(rdram, definition + TimelineDefinition::kRecords);
    if (record == 0) return false;
    digit = read_s32(rdram, record + TimelineRecord::kEventIndex);
    return true;
}

void open(uint8_t* rdram, mivora_context* ctx, uint32_t lock) {
    write_u32(rdram, menu_words::kPackedProgress, read_u32(rdram, menu_words::kPackedProgress) | code_lock_data::kOpenBit);
    play_timeline(rdram, ctx, read_u32(rdram, lock + L::kOpeningTimeline), 0, -1, 1.0f);
    write_s32(rdram, lock + L::kState, L::kOpen);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace L = DigitCodeLock;

// Set-up: binds the dials and the opening timeline, splits the code into four digits (a code of
// 10000 or more keeps its whole thousands part in the first digit, as the game does), hands each
// dial to the world and, when the lock's bit is already set, shows the opening's end at once.
GAME_FUNCTION(0x8003CD50, func_8003CD50) {
    const uint32_t lock = a0(ctx);
    call(rdram, ctx, func_80083734, {lock});
    bind(rdram, ctx, lock, L::kBindingCount, code_lock_data::kBindings);
    const int32_t c = read_s32(rdram, lock + L::kCode);
    write_u16(rdram, lock + L::kDigits + 6, static_cast<uint16_t>(c % 10));
    write_u16(rdram, lock + L::kDigits + 4, static_cast<uint16_t>((c / 10) % 10));
    write_u16(rdram, lock + L::kDigits + 2, static_cast<uint16_t>((c / 100) % 10));
    write_u16(rdram, lock + L::kDigits + 0, static_cast<uint16_t>(c / 1000));
    write_s32(rdram, lock + L::kCode, c / 1000);
    for (int32_t k = 0; k < L::kDialCount; k++) {
        const uint32_t d = dial(rdram, lock, k);
        if (d != 0) call_class_slot(rdram, ctx, d, level_slots::kReparent, {0});
    }
    write_s32(rdram, lock + L::kState, L::kUnset);
    write_u32(rdram, lock + PhysicsBody::kSolverFlags, read_u32(rdram, lock + PhysicsBody::kSolverFlags) | PhysicsBody::kFlagSelfActive);
    write_u32(rdram, lock + GameObject::kFlags, read_u32(rdram, lock + GameObject::kFlags) | GameObject::kFlagHidden);
    if ((read_u32(rdram, menu_words::kPackedProgress) & code_lock_data::kOpenBit) != 0) {
        call(rdram, ctx, func_80024B0C, {read_u32(rdram, lock + L::kOpeningTimeline), 0, 0xFFFFFFFF});
    }
}

// Update: the body's update, then the four dials against the digits in order; all four matching
// open a lock that is not open yet (a lock found open at set-up still has state -1 and opens again).
GAME_FUNCTION(0x8003CF04, func_8003CF04) {
    const uint32_t lock = a0(ctx);
    const uint32_t dt = a1(ctx);
    call(rdram, ctx, func_80080E80, {lock, dt});
    for (int32_t k = 0; k < L::kDialCount; k++) {
        int32_t digit = 0;
        if (!shown_digit(rdram, dial(rdram, lock, k), digit) ||
            digit != static_cast<int16_t>(read_u16(rdram, lock + L::kDigits + 2 * static_cast<uint32_t>(k)))) {
            return;
        }
    }
    if (read_s32(rdram, lock + L::kState) != L::kOpen) open(rdram, ctx, lock);
}

// State setter: a new state other than 0 is stored; 0 opens the lock as the update does.
GAME_FUNCTION(0x8003CCE0, func_8003CCE0) {
    const uint32_t lock = a0(ctx);
    const auto n = static_cast<int32_t>(a1(ctx));
    const int32_t old = read_s32(rdram, lock + L::kState);
    if (old != n) {
        if (n != L::kOpen) {
            write_s32(rdram, lock + L::kState, n);
        } else {
            open(rdram, ctx, lock);
        }
    }
    set_v0(ctx, static_cast<uint32_t>(old));
}
