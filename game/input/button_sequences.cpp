// Button sequences: while the game clock is stopped (the pause screen) the game watches the
// controller for listed sequences of held-button combinations; a completed one ends the pause
// and runs its callback. The callbacks of the game's sequences that live here set effect bits
// other subsystems test, reload the level, or test a completion condition of the save data.
#include "quorix_game/class_slots.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/save.h"

DECLARE_GAME_FUNCTION(play_sound);     // a0 sound, a1 owner, a2 volume, a3 pan
DECLARE_GAME_FUNCTION(func_8007F368);  // a1 = 0: the frame clock runs again
DECLARE_GAME_FUNCTION(func_80078170);  // a0 scene-request record, a1 state
DECLARE_GAME_FUNCTION(func_80061ED0);  // re-applies the HUD set of the current game mode
DECLARE_GAME_FUNCTION(func_8007F378);  // silences the music and reloads the current level
DECLARE_GAME_FUNCTION(func_8007A2BC);  // a0 message element, a1 message id, a2, a3, fifth

namespace quorix::game {
namespace {

constexpr uint32_t kCurrentWorldWord = world::kCurrentWorldWord;
constexpr uint32_t kMessageBox = hud::kMessageBox;
constexpr uint32_t kMenuPanel = MenuPanel::kAddress;
constexpr uint32_t kSceneRequest = SceneRequest::kAddress;
constexpr uint32_t kHudSlotSequenceDone = 0x14;

constexpr uint32_t kSoundSequenceDone = 18, kSoundConditionUnmet = 19;
constexpr uint32_t kFullVolume = 128, kCentrePan = 128;
constexpr uint32_t kConditionMessage = 258;
constexpr int32_t kConditionLevel = 44;

// The order in which the game's start-up adds its records, by their place in the record array
// (two pairs of them out of address order).
constexpr uint32_t kAddOrder[ButtonSequence::kRecordCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 12, 13, 16};

bool listed(const uint8_t* rdram, uint32_t record) {
    for (uint32_t r = read_u32(rdram, input::kSequenceListHead); r != 0; r = read_u32(rdram, r + ButtonSequence::kNext)) {
        if (r == record) {
            return true;
        }
    }
    return false;
}

uint16_t entry(const uint8_t* rdram, uint32_t record, int32_t index) {
    return read_u16(rdram, read_u32(rdram, record + ButtonSequence::kButtons) + 2 * static_cast<uint32_t>(index));
}

void add_sequence(uint8_t* rdram, uint32_t record) {
    if (listed(rdram, record)) {
        return;
    }
    write_u32(rdram, record + ButtonSequence::kNext, read_u32(rdram, input::kSequenceListHead));
    write_u32(rdram, input::kSequenceListHead, record);
    // A sequence whose first combination is already held starts one step in.
    const bool first_held = read_u16(rdram, input::kLiveController + ControllerState::kHeld) == entry(rdram, record, 0);
    write_s32(rdram, record + ButtonSequence::kProgress, first_held ? 1 : 0);
}

void set_effect_bits(uint8_t* rdram, mivora_context* ctx, uint32_t bits) {
    write_u32(rdram, input::kEffectWord, read_u32(rdram, input::kEffectWord) | (bits & ~input::kEffectReloadLevel));
    if (bits & input::kEffectReloadLevel) {
        call(rdram, ctx, func_8007F378);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Adds a sequence record to the watched list (at its head) unless it is listed already.
GAME_FUNCTION(0x8004EC08, func_8004EC08) {
    const uint32_t record = a0(ctx);
    add_sequence(rdram, record);
}

// Marks a record for removal at the next per-frame service (usable as a sequence callback
// whose argument is a record).
GAME_FUNCTION(0x8004EC64, func_8004EC64) {
    const uint32_t record = a0(ctx);
    write_s32(rdram, record + ButtonSequence::kRemove, 1);
}

// Starts every listed sequence over; the clock's setter calls it whenever it stops the clock.
GAME_FUNCTION(0x8004EC70, func_8004EC70) {
    for (uint32_t r = read_u32(rdram, input::kSequenceListHead); r != 0; r = read_u32(rdram, r + ButtonSequence::kNext)) {
        write_s32(rdram, r + ButtonSequence::kProgress, 0);
    }
}

// Advances every unfinished listed sequence by the new held combination (only while the game
// clock is stopped). A mismatch starts the sequence over; the mismatching input is not tried
// against the first entry again, so it never starts a new match by itself.
GAME_FUNCTION(0x8004EC98, func_8004EC98) {
    if (read_s32(rdram, FrameClock::kAddress + FrameClock::kRunning) != 0) {
        return;
    }
    const uint16_t held = read_u16(rdram, input::kLiveController + ControllerState::kHeld);
    for (uint32_t r = read_u32(rdram, input::kSequenceListHead); r != 0; r = read_u32(rdram, r + ButtonSequence::kNext)) {
        const int32_t progress = read_s32(rdram, r + ButtonSequence::kProgress);
        if (progress >= read_s32(rdram, r + ButtonSequence::kLength)) {
            continue;
        }
        write_s32(rdram, r + ButtonSequence::kProgress, held == entry(rdram, r, progress) ? progress + 1 : 0);
    }
}

// Per-frame service: unlinks records marked for removal and fires a completed sequence (ends
// the pause, restores the HUD, runs the callback). All progress is reset after a completion, so
// at most one sequence fires per frame.
GAME_FUNCTION(0x8004ED04, func_8004ED04) {
    uint32_t link = input::kSequenceListHead;
    uint32_t record = read_u32(rdram, link);
    while (record != 0) {
        if (read_s32(rdram, record + ButtonSequence::kRemove) != 0) {
            write_u32(rdram, link, read_u32(rdram, record + ButtonSequence::kNext));
            write_s32(rdram, record + ButtonSequence::kProgress, 0);
            write_s32(rdram, record + ButtonSequence::kRemove, 0);
            write_u32(rdram, record + ButtonSequence::kNext, 0);
            record = read_u32(rdram, link);
            continue;
        }
        if (read_s32(rdram, record + ButtonSequence::kProgress) >= read_s32(rdram, record + ButtonSequence::kLength)) {
            call(rdram, ctx, play_sound, {kSoundSequenceDone, 0, kFullVolume, kCentrePan});
            call(rdram, ctx, func_8007F368, {kCurrentWorldWord, 0});
            call(rdram, ctx, func_8004E574, {input::kPauseLock});
            call_class_slot(rdram, ctx, kMessageBox, kHudSlotSequenceDone);
            call_class_slot(rdram, ctx, kMenuPanel, kHudSlotSequenceDone);
            call(rdram, ctx, func_80078170, {kSceneRequest, 0});
            call(rdram, ctx, func_80061ED0);
            call_address(rdram, ctx, read_u32(rdram, record + ButtonSequence::kCallback),
                         {read_u32(rdram, record + ButtonSequence::kArgument)});
            if (read_s32(rdram, record + ButtonSequence::kOneShot) != 0) {
                write_s32(rdram, record + ButtonSequence::kRemove, 1);
            }
            call(rdram, ctx, func_8004EC70);
        }
        link = record + ButtonSequence::kNext;
        record = read_u32(rdram, link);
    }
}

// Sequence callback: clears every effect bit and reloads the current level.
GAME_FUNCTION(0x8004EE5C, func_8004EE5C) {
    write_u32(rdram, input::kEffectWord, 0);
    call(rdram, ctx, func_8007F378);
}

// Sequence callback: sets effect bits; bit 0x4000 is not stored but reloads the current level
// (after the other bits are stored).
GAME_FUNCTION(0x8004EE84, func_8004EE84) {
    const uint32_t bits = a0(ctx);
    set_effect_bits(rdram, ctx, bits);
}

// Sequence callback: on level 44 with a particular pattern of progress bits, shows message 258;
// otherwise plays the refusal sound.
GAME_FUNCTION(0x8004EEC4, func_8004EEC4) {
    const uint32_t w64 = read_u32(rdram, progress::kBlock + progress::kBitsWord64);
    const uint32_t w68 = read_u32(rdram, progress::kBlock + progress::kBitsWord68);
    const bool holds = read_s32(rdram, progress::kCurrentLevel) == kConditionLevel && ((w64 >> 1) & 0x7) == 0x6 &&
                       (((w64 & 0x1) << 2) | (w68 >> 30)) == 0x6;
    if (holds) {
        StackFrame frame(rdram, ctx, 0x18);
        frame.stack_out(4, 0);
        call(rdram, ctx, func_8007A2BC, {kMessageBox, kConditionMessage, 0, 0});
    } else {
        call(rdram, ctx, play_sound, {kSoundConditionUnmet, 0, kFullVolume, kCentrePan});
    }
}

// Adds all of the game's 17 sequence records, each unless already listed.
GAME_FUNCTION(0x8004EF60, func_8004EF60) {
    for (uint32_t index : kAddOrder) {
        const uint32_t record = ButtonSequence::kFirstRecord + ButtonSequence::kSize * index;
        add_sequence(rdram, record);
    }
}
